// SPDX-License-Identifier: MIT
#include "database_upgrade_screen.h"

#include <ui/controls/control_style.h>
#include <ui/controls/spinner.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_state.h>

#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/errors.h>

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Shows a spinner, a heading and a note while a workspace upgrade runs, then reports how it ended.
// The constructor builds the layout and queues a zero timer, which starts the runUpgrade
// coroutine. Progress and end texts go through setStatus, which updates the widgets and signals a
// changed text. Success emits upgradeFinished(true), waits for a delay and calls onUpgraded; an
// error or a missing workspace folder emits upgradeFinished(false) and leaves its text on the
// screen.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

DatabaseUpgradeScreen::DatabaseUpgradeScreen(storage::WorkspacePaths &paths,
                                             storage::NotificationManager &notifications, platform::Sleeper &sleeper,
                                             std::function<void()> onUpgraded, QWidget *parent,
                                             storage::WorkspaceUpgrade::FileCopier copier)
    : QWidget(parent), m_spinner(new Spinner), m_heading(new QLabel), m_note(new QLabel)
{
    setObjectName(QStringLiteral("databaseUpgradeScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    m_spinner->setDiameter(36);
    m_spinner->setStrokeWidth(4);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(appFont(24, 700));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    // Written directly, not through setStatus, as nothing can be connected to the screen yet. A
    // later report of this same text emits no statusChanged.
    m_heading->setText(storage::upgrade_status::kChecking);
    layout->addWidget(m_heading);
    layout->addSpacing(16);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(appFont(16));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setText(QStringLiteral("Please wait while we upgrade your database."));
    layout->addWidget(m_note);
    layout->addStretch(1);

    applyColours();
    // Without a theme state, the colours applied just above stay.
    if (ThemeState *theme = currentThemeState())
        connect(theme, &ThemeState::changed, this, [this] { applyColours(); });

    // Started after the current event, so whoever made the screen can listen
    // to its first status.
    auto upgrade = std::make_shared<storage::WorkspaceUpgrade>(paths, std::move(copier));
    QTimer::singleShot(
        0, this,
        [this, upgrade, notifications = &notifications, sleeper = &sleeper, onUpgraded = std::move(onUpgraded)] {
            QPointer<DatabaseUpgradeScreen> self(this);
            // The guarded pointer, the upgrade and the callback are passed by value into the
            // coroutine's frame, because the lambda's captures do not last until the upgrade ends.
            // The notifications and the sleeper are bare pointers and must outlive the run.
            auto running = runUpgrade(self, upgrade, notifications, sleeper, onUpgraded);
            platform::spawn(std::move(running), this, QStringLiteral("Error in the database upgrade: "));
        });
}

QString DatabaseUpgradeScreen::statusText() const
{
    return m_heading->text();
}

void DatabaseUpgradeScreen::applyColours()
{
    // Text without a colour of its own is the palette's "text", readable on
    // "background" in both themes.
    const QColor text = paletteColor(u"text", palette().color(QPalette::WindowText));
    setTextColour(m_heading, text);
    setTextColour(m_note, text);
    m_spinner->setColor(paletteColor(u"primary", text));
}

void DatabaseUpgradeScreen::setStatus(const QString &status, bool upgrading)
{
    m_upgrading = upgrading;
    // Hiding the spinner also stops its timer, through its hideEvent.
    m_spinner->setVisible(upgrading);
    if (m_heading->text() != status) {
        m_heading->setText(status);
        emit statusChanged(status);
    }
}

QCoro::Task<> DatabaseUpgradeScreen::runUpgrade(QPointer<DatabaseUpgradeScreen> screen,
                                                std::shared_ptr<storage::WorkspaceUpgrade> upgrade,
                                                storage::NotificationManager *notifications, platform::Sleeper *sleeper,
                                                std::function<void()> onUpgraded)
{
    // Holds the guarded pointer, so a report that arrives after the screen is destroyed is
    // dropped.
    auto status = [screen](const QString &text) {
        if (screen)
            screen->setStatus(text, true);
    };
    std::exception_ptr failure;
    auto outcome = storage::WorkspaceUpgrade::Outcome::Completed;
    try {
        auto running = upgrade->run(status);
        outcome = co_await std::move(running);
    } catch (...) {
        // Kept for after the block, so that one test of the screen covers success and failure
        // alike.
        failure = std::current_exception();
    }
    // With the screen gone the run ends silently: no notification, no signal and no onUpgraded,
    // even after an error.
    if (!screen)
        co_return;
    if (failure) {
        const QString text = platform::printable(failure);
        // The final status is set before upgradeFinished, so a listener already finds the end text
        // and a hidden spinner.
        screen->setStatus(storage::upgrade_status::kErrorPrefix + text, false);
        notifications->show(storage::upgrade_status::kNotificationPrefix + text, storage::NotificationType::error);
        emit screen->upgradeFinished(false);
        co_return;
    }
    if (outcome == storage::WorkspaceUpgrade::Outcome::NoWorkspaceFolder) {
        screen->setStatus(storage::upgrade_status::kNoDirectory, false);
        emit screen->upgradeFinished(false);
        co_return;
    }
    screen->setStatus(storage::upgrade_status::kComplete, false);
    emit screen->upgradeFinished(true);
    co_await sleeper->sleepFor(kNavigationDelay);
    // The screen may have been destroyed during the delay, so it is tested again; an empty
    // callback is skipped.
    if (screen && onUpgraded)
        onUpgraded();
}

} // namespace folvia::ui
