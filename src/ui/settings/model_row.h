// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/control_face.h>

#include <QPushButton>
#include <QString>

#include <optional>

namespace folvia::ui {

// One chat model in the Models tab: a check box and the model id. While its
// provider is set up it shows a hover background and reports taps on the box
// and on the rest of the row; otherwise it is drawn faded and ignores them.
// A stock push button (the style draws its hover fill and focus mark): Tab
// reaches it, Space or Return ticks it, its model id is its name.
class ModelRow : public QPushButton, public StyledControl {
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
    ControlFace controlFace() const override;

    static constexpr int kHeight = 34;

signals:
    // The box's new value.
    void boxTapped(bool ticked);
    void rowTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void updateToolTip();
    void tapped();

    QString m_model;
    bool m_ticked = false;
    bool m_active = false;
    // Where the release of the last click fell, to tell the box from the row.
    std::optional<QPoint> m_release;
};

} // namespace folvia::ui
