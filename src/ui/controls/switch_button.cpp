// SPDX-License-Identifier: MIT
#include "switch_button.h"

#include "control_style.h"

#include <QPainter>

namespace folvia::ui {

namespace {

constexpr QRgb kAccentFallback = 0xFF007AFF;
constexpr QRgb kOffFallback = 0xFF9E9E9E;

} // namespace

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchButton::sizeHint() const
{
    return QSize(40, 22);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor on = paletteColor(u"primary", QColor::fromRgba(kAccentFallback));
    const QColor off = withOpacity(paletteColor(u"grayText", QColor::fromRgba(kOffFallback)), 0.5);
    painter.setPen(hasFocus() ? QPen(paletteColor(u"focusBorder", on), 1.5) : Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace folvia::ui
