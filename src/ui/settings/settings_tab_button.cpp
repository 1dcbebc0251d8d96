// SPDX-License-Identifier: MIT
#include "settings_tab_button.h"

namespace folvia::ui {

namespace {

// Sets up a fixed-height sidebar button and describes its look, with the checked state standing
// for the selected tab.
constexpr int kHeight = 40;
constexpr int kIconSize = 18;

} // namespace

SettingsTabButton::SettingsTabButton(QString iconName, QString label, QWidget *parent)
    : QPushButton(label, parent), m_iconName(std::move(iconName))
{
    // setChecked does nothing on a button that is not checkable, so setSelected depends on this.
    setCheckable(true);
    setAutoDefault(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void SettingsTabButton::setSelected(bool selected)
{
    setChecked(selected);
}

QSize SettingsTabButton::sizeHint() const
{
    return QSize(160, kHeight);
}

ControlFace SettingsTabButton::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::settingsTab;
    face.glyph = m_iconName;
    face.glyphSize = kIconSize;
    face.selected = isChecked();
    return face;
}

} // namespace folvia::ui
