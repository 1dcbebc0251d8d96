// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

class QApplication;

namespace folvia::ui {

class ThemeState;

// Keeps the application look in step with the theme: applies it at once,
// then again after every change of the state and, in mode `system`, after
// the platform reports a theme change. Bursts of changes within one event
// loop turn are applied once, and a change that keeps the colours in effect
// is not applied again.
class ThemeApplier : public QObject {
    Q_OBJECT
public:
    ThemeApplier(QApplication &app, ThemeState &state, QObject *parent = nullptr);
    ~ThemeApplier() override;

    // How many times the look has been applied (for tests and diagnostics).
    int applyCount() const { return m_applyCount; }

signals:
    // After the palette and stylesheet were replaced.
    void applied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleApply();
    void applyNow();

    QApplication *m_app;
    QPointer<ThemeState> m_state;
    bool m_pending = false;
    bool m_platformChanged = false;
    int m_applyCount = 0;
};

} // namespace folvia::ui
