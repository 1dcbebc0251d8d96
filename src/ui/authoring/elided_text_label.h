// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

namespace folvia::ui {

// One line of outside text, cut with an ellipsis to the width it is given.
// Line breaks show as spaces; the text is never read as markup. However long
// the text, the label asks only for one line of height and no width.
class ElidedTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedTextLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // The text as painted at the current width.
    QString shownText() const;
    void setColorKey(QString key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
    QString m_oneLine;
    mutable QString m_elided;
    mutable int m_elidedWidth = -1;
    QString m_colorKey = QStringLiteral("text");
    bool m_pressed = false;
};

} // namespace folvia::ui
