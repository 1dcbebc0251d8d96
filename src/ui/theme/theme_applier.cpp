// SPDX-License-Identifier: MIT
#include <ui/theme/theme_applier.h>

#include <ui/theme/application_theme.h>
#include <ui/theme/palette.h>
#include <ui/theme/theme_state.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace folvia::ui {

ThemeApplier::ThemeApplier(QApplication &app, ThemeState &state, QObject *parent)
    : QObject(parent), m_app(&app), m_state(&state)
{
    connect(&state, &ThemeState::changed, this, &ThemeApplier::scheduleApply);
    app.installEventFilter(this);
    applyNow();
}

ThemeApplier::~ThemeApplier()
{
    m_app->removeEventFilter(this);
}

bool ThemeApplier::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ThemeChange to every window when the platform's theme
    // changes; one is enough to re-read the appearance.
    if (event->type() == QEvent::ThemeChange && m_state && m_state->themeMode() == ThemeMode::system) {
        m_platformChanged = true;
        scheduleApply();
    }
    return QObject::eventFilter(watched, event);
}

void ThemeApplier::scheduleApply()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &ThemeApplier::applyNow);
}

void ThemeApplier::applyNow()
{
    m_pending = false;
    // A change that leaves the same colours in effect (a mode chosen again,
    // the settings' second notice of one choice) has nothing to repaint.
    if (!m_platformChanged && appliedApplicationPalette() == &currentPalette())
        return;
    m_platformChanged = false;
    applyApplicationTheme(*m_app);
    ++m_applyCount;
    emit applied();
}

} // namespace folvia::ui
