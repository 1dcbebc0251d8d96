// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

namespace folvia::ui {

// One chat model in the Models tab: a check box and the model id. While its
// provider is set up it shows a hover background and reports taps on the box
// and on the rest of the row; otherwise it is drawn faded and ignores them.
class ModelRow : public QWidget {
    Q_OBJECT
public:
    explicit ModelRow(QString model, QWidget *parent = nullptr);

    const QString &model() const { return m_model; }
    bool isTicked() const { return m_ticked; }
    bool isActive() const { return m_active; }
    void setTicked(bool ticked);
    void setActive(bool active);
    // Where the check box is drawn, in the row's coordinates.
    QRect boxRect() const;

    QSize sizeHint() const override;

    static constexpr int kHeight = 34;

signals:
    // The box's new value.
    void boxTapped(bool ticked);
    void rowTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    QString m_model;
    bool m_ticked = false;
    bool m_active = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace folvia::ui
