// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/first_screen.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QStackedWidget;

namespace folvia::ui {

class GlassPanel;
class Spinner;
class StartChecks;
class ThemedButton;

// Shown while the machine is offline: a dimmed window with a bordered glass
// panel that says so and offers a retry. Once the machine is online again,
// the retry works out the start facts afresh and hands them to restart,
// which starts the interface over.
class NoInternetScreen : public QWidget {
    Q_OBJECT
public:
    using RestartAction = std::function<void(StartFacts)>;

    NoInternetScreen(StartChecks &checks, RestartAction restart, QWidget *parent = nullptr);

    // The button's action. Offline: the screen stays as it was, nothing is
    // shown. Online (and the screen still there): the facts are computed the
    // way the start computes them and restart is called with them. The
    // spinner shows while it runs; a failure clears it and is raised.
    QCoro::Task<> retryConnection();

    bool isRetrying() const { return m_retrying; }
    ThemedButton *retryButton() const { return m_retryButton; }
    Spinner *spinner() const { return m_spinner; }

signals:
    void retryingChanged(bool retrying);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setRetrying(bool retrying);
    void applyColours();

    StartChecks *m_checks;
    RestartAction m_restart;
    bool m_retrying = false;
    GlassPanel *m_panel;
    QStackedWidget *m_content;
    Spinner *m_spinner;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
    ThemedButton *m_retryButton;
};

} // namespace folvia::ui
