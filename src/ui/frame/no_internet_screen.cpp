// SPDX-License-Identifier: MIT
#include "no_internet_screen.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/start_checks.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>
#include <ui/theme/theme_state.h>

#include <platform/async.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Draws the offline notice and runs its retry. A stacked widget holds two pages, the message with
// its button and a spinner, and setRetrying() switches between them. The button starts
// retryConnection(), which asks the checks whether the machine is online and, if so, gathers new
// start facts for the restart callback. The screen can be gone after a wait, so the coroutine
// tests a QPointer before it touches the screen again.
constexpr int kIconSize = 60;
constexpr int kPanelPadding = 32;

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

NoInternetScreen::NoInternetScreen(StartChecks &checks, RestartAction restart, QWidget *parent)
    : QWidget(parent), m_checks(&checks), m_restart(std::move(restart)), m_panel(new GlassPanel),
      m_content(new QStackedWidget), m_spinner(new Spinner), m_icon(new QLabel), m_title(new QLabel),
      m_message(new QLabel), m_retryButton(nullptr)
{
    setObjectName(QStringLiteral("noInternetScreen"));

    auto *outer = new QGridLayout(this);
    outer->addWidget(m_panel, 0, 0, Qt::AlignCenter);
    m_panel->setShowBorder(true);
    m_panel->setPadding(QMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding));

    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    m_spinner->setDiameter(36);
    m_spinner->setStrokeWidth(4);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_icon->setText(QStringLiteral("wifi_off"));
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setFont(iconFont(kIconSize));
    m_icon->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(m_icon, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(16);
    m_title->setText(QStringLiteral("No Internet Connection"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(24, 700));
    m_title->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(8);
    m_message->setText(QStringLiteral("Please check your connection and try again"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(appFont(16));
    m_message->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(m_message, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(24);
    // The callback holds a guarded pointer, so a call that comes after the screen is deleted does
    // nothing.
    QPointer<NoInternetScreen> self(this);
    m_retryButton = primaryButton(QStringLiteral("RETRY CONNECTION"), [self] {
        if (self)
            platform::spawn(self->retryConnection(), self, QStringLiteral("Error retrying the connection: "));
    });
    m_retryButton->setObjectName(QStringLiteral("retryConnectionButton"));
    m_retryButton->setMinimumHeight(40);
    m_retryButton->setMinimumWidth(200);
    columnLayout->addWidget(m_retryButton, 0, Qt::AlignHCenter);

    // The order of these two calls fixes the page numbers that setRetrying() uses: 0 is the
    // message, 1 the spinner.
    m_content->addWidget(column);
    m_content->addWidget(spinnerPage);
    m_content->setCurrentIndex(0);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setChild(m_content);

    applyColours();
    // Without a theme state the colours set just above stay. The connection has this screen as its
    // context, so it ends with the screen.
    if (ThemeState *theme = currentThemeState())
        connect(theme, &ThemeState::changed, this, [this] { applyColours(); });
}

void NoInternetScreen::applyColours()
{
    // "errorForeground" is in neither palette, so the icon takes the default
    // text colour of the application palette.
    const QColor defaultIcon = palette().color(QPalette::WindowText);
    setTextColour(m_icon, currentPalette().color(u"errorForeground", defaultIcon));
    const QColor foreground = paletteColor(u"foreground", defaultIcon);
    setTextColour(m_title, foreground);
    setTextColour(m_message, withOpacity(foreground, 0.8));
    m_spinner->setColor(paletteColor(u"primary", defaultIcon));
    update();
}

void NoInternetScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Qt::black, 0.5));
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel is a direct child, so its geometry is already in this widget's coordinates.
    // Children are painted after their parent, which puts the panel on top of its shadow.
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
}

void NoInternetScreen::setRetrying(bool retrying)
{
    // An unchanged state emits no signal. On a change the flag and the page are set first, so a
    // listener that calls isRetrying() sees the new value.
    if (m_retrying == retrying)
        return;
    m_retrying = retrying;
    m_content->setCurrentIndex(retrying ? 1 : 0);
    emit retryingChanged(retrying);
}

QCoro::Task<> NoInternetScreen::retryConnection()
{
    QPointer<NoInternetScreen> self(this);
    // Everything the retry needs after a wait is copied now: the screen may
    // be gone by then.
    StartChecks *checks = m_checks;
    // The copy lives in the coroutine, so the callback stays valid even if running it deletes the
    // screen. The checks are held by plain pointer and must outlive the whole retry.
    RestartAction restart = m_restart;
    // The spinner page now covers the button, so it cannot be pressed again while this retry runs.
    setRetrying(true);
    // A failure is kept here instead of leaving at once, so that the spinner is cleared on every
    // path before the error goes on to the caller.
    std::exception_ptr failure;
    try {
        const bool online = co_await checks->checkInternetConnection();
        if (online && self) {
            const StartFacts facts = co_await computeStartFacts(*checks, true);
            // Tested again because gathering the facts was a second wait; an empty callback is
            // skipped.
            if (self && restart)
                restart(facts);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setRetrying(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace folvia::ui
