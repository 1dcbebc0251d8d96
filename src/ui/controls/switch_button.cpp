// SPDX-License-Identifier: MIT
#include "switch_button.h"

namespace folvia::ui {

// Sets up a check box as a fixed 40 by 22 switch that gives the style its look through
// controlFace.
SwitchButton::SwitchButton(QWidget *parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    return QSize(40, 22);
}

ControlFace SwitchButton::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::switchToggle;
    return face;
}

bool SwitchButton::hitButton(const QPoint &pos) const
{
    // The whole rectangle takes the click, not just the area the stock check box would accept.
    return rect().contains(pos);
}

} // namespace folvia::ui
