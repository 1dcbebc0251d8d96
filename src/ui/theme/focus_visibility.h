// SPDX-License-Identifier: MIT
#pragma once

class QApplication;
class QWidget;

namespace folvia::ui {

// Whether the focused control shows the focus mark: after a key press and
// until the next pointer press, as a desktop user expects (a click focuses
// without marking, Tab marks). Starts listening to the application's input
// on the first call; later calls do nothing.
void followKeyboardFocus(QApplication &app);

// Whether focus is being moved from the keyboard now.
bool keyboardFocusVisible();

// Whether `widget` has focus and shows it by the mark.
bool showsFocusMark(const QWidget *widget);

} // namespace folvia::ui
