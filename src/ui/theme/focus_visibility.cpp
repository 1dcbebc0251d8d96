// SPDX-License-Identifier: MIT
#include <ui/theme/focus_visibility.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace folvia::ui {

namespace {

bool g_keyboard = false;

bool isModifierOnly(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

void setKeyboard(bool keyboard)
{
    if (g_keyboard == keyboard)
        return;
    g_keyboard = keyboard;
    // Stock widgets drawn by Fusion ask their window for the same state.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
    if (QWidget *focused = QApplication::focusWidget())
        focused->update();
}

class InputModality final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Every key press reaches the filter once per receiver along its
            // way up; only the state change costs anything.
            if (!isModifierOnly(static_cast<QKeyEvent *>(event)->key()))
                setKeyboard(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setKeyboard(false);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void followKeyboardFocus(QApplication &app)
{
    static QPointer<InputModality> modality;
    if (modality)
        return;
    modality = new InputModality(&app);
    app.installEventFilter(modality);
}

bool keyboardFocusVisible()
{
    return g_keyboard;
}

bool showsFocusMark(const QWidget *widget)
{
    return g_keyboard && widget && widget->hasFocus();
}

} // namespace folvia::ui
