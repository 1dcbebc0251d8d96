// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace folvia::ui {

// One button of the table toolbar, 40 high: an icon in its accent colour and
// a label, framed in the accent colour while hovered (or while active, as
// SYNC while it syncs). The filled style is ADD COLUMN's purple gradient
// with a white icon and label.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(QString glyph, const QString &label, QColor accent, QWidget *parent = nullptr);

    void setGlyph(QString glyph);
    void setFilled(bool filled);
    void setActive(bool active);
    // Turns the icon (degrees), for SYNC's spinner.
    void setIconAngle(qreal degrees);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_glyph;
    QColor m_accent;
    bool m_filled = false;
    bool m_active = false;
    bool m_hovered = false;
    qreal m_angle = 0;
};

} // namespace folvia::ui
