// SPDX-License-Identifier: MIT
#include "../controls/ui_test_support.h"

#include <support/service_doubles.h>
#include <support/temp_workspace.h>

#include <ui/controls/spinner.h>
#include <ui/frame/database_upgrade_screen.h>

#include <storage/error_log.h>
#include <storage/notification_manager.h>
#include <storage/workspace_paths.h>

#include <platform/key_value_store.h>
#include <platform/sqlite/database.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace folvia;
using namespace std::chrono_literals;
using ui::DatabaseUpgradeScreen;
namespace status = storage::upgrade_status;

namespace {

using folvia::test::RecordingErrorLog;

// A sleeper whose waits end when the test says so.
class HeldSleeper final : public platform::Sleeper {
public:
    // Records the asked duration before suspending, so a test can read it from waits while the
    // wait is still held. The coroutine then stays suspended until the test completes release; no
    // real time passes here.
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        auto waiting = release.wait();
        co_await std::move(waiting);
    }
    std::vector<std::chrono::milliseconds> waits;
    platform::Completer<> release;
};

// Gives each test a temporary workspace, a held sleeper and a window that owns the screen. The
// sleeper and the notifications are declared before the window, so they are destroyed after it and
// the screen never outlives what it was built with.
struct UpgradeScreenFixture : ::testing::Test, test::TempWorkspace {
    RecordingErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    HeldSleeper sleeper;
    int upgradedCalls = 0;
    QStringList statuses;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    // Builds the state an upgrade starts from: a workspace folder stored under the database
    // directory key, holding an index database of schema version 2 with two empty tables. It must
    // run before makeScreen, because the upgrade is already under way when the screen is returned.
    QString setWorkspaceWithIndex()
    {
        const QString folder = root.file(QStringLiteral("workspace"));
        QDir().mkpath(folder);
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), folder);
        platform::sqlite::Schema schema;
        schema.version = 2;
        auto opening =
            platform::sqlite::Database::open(QDir(folder).filePath(QStringLiteral("folvia_index.db")), schema);
        auto db = test::run(std::move(opening));
        auto making = db->run([](platform::sqlite::Connection &c) {
            c.execute("CREATE TABLE items (item_key TEXT PRIMARY KEY, vector_value TEXT)");
            c.execute("CREATE TABLE vectors_abstract (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
                      "parent_key TEXT, group_id TEXT, content_type TEXT)");
        });
        test::run(std::move(making));
        // The connection is closed before the screen exists, so the fixture holds no handle on the
        // index file while the upgrade works on it.
        test::run(db->close());
        return folder;
    }

    // Creates the screen as a child of the current window, which owns it. The copier is the seam
    // for tests: one passes a truncating copy to force a failure, another a copy that blocks until
    // released. The recording of statuses is connected after construction, so it holds only what
    // is emitted from then on.
    DatabaseUpgradeScreen *
    makeScreen(storage::WorkspaceUpgrade::FileCopier copier = &storage::WorkspaceUpgrade::copyFileDurably)
    {
        window->resize(800, 600);
        auto *screen = new DatabaseUpgradeScreen(
            paths, notifications, sleeper, [this] { ++upgradedCalls; }, window.get(), std::move(copier));
        screen->resize(window->size());
        QObject::connect(screen, &DatabaseUpgradeScreen::statusChanged,
                         [this](const QString &s) { statuses.append(s); });
        window->show();
        return screen;
    }

    // Returns at once when the upgrade has already ended. The spy is created before isUpgrading is
    // asked and no events run in between, so the signal cannot slip past. A timeout after 10
    // seconds ends only this helper; the calling test goes on to its own checks.
    void waitFinished(DatabaseUpgradeScreen *screen)
    {
        QSignalSpy finished(screen, &DatabaseUpgradeScreen::upgradeFinished);
        if (screen->isUpgrading()) {
            ASSERT_TRUE(finished.wait(10000));
        }
    }
};

TEST_F(UpgradeScreenFixture, ShowsProgressThenRestartsASecondAfterSuccess)
{
    setWorkspaceWithIndex();
    auto *screen = makeScreen();
    EXPECT_TRUE(screen->isUpgrading());
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Please wait while we upgrade your database.")));

    waitFinished(screen);
    EXPECT_EQ(screen->statusText(), status::kComplete);
    EXPECT_FALSE(screen->spinner()->isVisible());
    EXPECT_EQ(statuses, (QStringList{status::kCreatingVectors, status::kCleaningUp, status::kComplete}));
    // The success is already on screen here, but the restart callback waits behind the one
    // recorded sleep of 1000 ms, which the test has not released yet.
    EXPECT_EQ(upgradedCalls, 0);
    ASSERT_EQ(sleeper.waits, std::vector<std::chrono::milliseconds>{1000ms});

    sleeper.release.complete();
    ASSERT_TRUE(test::waitUntil([&] { return upgradedCalls == 1; }));
    // Lets queued work run after the first call, so a second restart would show up in the count
    // below.
    test::settle();
    EXPECT_EQ(upgradedCalls, 1);
    EXPECT_TRUE(notifications.notifications().isEmpty());
}

TEST_F(UpgradeScreenFixture, NoWorkspaceFolderShowsTheErrorWithoutSpinnerOrNotification)
{
    auto *screen = makeScreen();
    waitFinished(screen);
    EXPECT_EQ(screen->statusText(), status::kNoDirectory);
    EXPECT_FALSE(screen->isUpgrading());
    EXPECT_FALSE(screen->spinner()->isVisible());
    test::settle();
    EXPECT_TRUE(notifications.notifications().isEmpty());
    EXPECT_TRUE(sleeper.waits.empty());
    EXPECT_EQ(upgradedCalls, 0);
}

TEST_F(UpgradeScreenFixture, AFailureShowsTheErrorAndOneNotification)
{
    setWorkspaceWithIndex();
    // The copier leaves a 10 byte file and truthfully reports 10, so the shortfall can only be
    // found by comparing with the size of the source.
    auto truncating = [](const QString &from, const QString &to) -> qint64 {
        QFile::copy(from, to);
        QFile(to).resize(10);
        return 10;
    };
    auto *screen = makeScreen(truncating);
    waitFinished(screen);
    // Only the start of the text is compared, because the sizes that follow depend on the database
    // file.
    EXPECT_TRUE(screen->statusText().startsWith(
        status::kErrorPrefix + QStringLiteral("Exception: Vector database copy incomplete: expected ")));
    EXPECT_FALSE(screen->isUpgrading());
    // The notification may arrive after upgradeFinished, so it is polled for; settling afterwards
    // gives a duplicate time to appear before the count is checked.
    ASSERT_TRUE(test::waitUntil([&] { return !notifications.notifications().isEmpty(); }));
    test::settle();
    const auto shown = notifications.notifications();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->message().startsWith(status::kNotificationPrefix +
                                                    QStringLiteral("Exception: Vector database copy incomplete: ")));
    EXPECT_EQ(errorLog.messages.size(), 1);
    EXPECT_TRUE(sleeper.waits.empty());
}

TEST_F(UpgradeScreenFixture, AScreenClosedDuringTheWaitNavigatesNowhere)
{
    setWorkspaceWithIndex();
    QPointer<DatabaseUpgradeScreen> screen(makeScreen());
    waitFinished(screen);
    ASSERT_EQ(sleeper.waits.size(), 1u);
    // Deleting the screen takes it out of the window's children, so the window will not delete it
    // again. Completing the held sleep afterwards resumes the wait with its screen gone, and the
    // callback must stay uncalled.
    delete screen.data();
    sleeper.release.complete();
    test::settle();
    EXPECT_EQ(upgradedCalls, 0);
}

TEST_F(UpgradeScreenFixture, ReadsInBothThemesAndSizes)
{
    setWorkspaceWithIndex();
    for (const auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        test::ScopedTheme theme(mode);
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            // The copy is held on its worker so the picture shows a running upgrade.
            auto release = std::make_shared<std::atomic<bool>>(false);
            // The flag is shared by value with the copier, so it stays alive for the worker even
            // if the round is left early.
            auto heldCopy = [release](const QString &from, const QString &to) {
                while (!release->load())
                    QThread::msleep(5);
                return storage::WorkspaceUpgrade::copyFileDurably(from, to);
            };
            window = std::make_unique<QWidget>();
            window->setAutoFillBackground(true);
            auto *screen = makeScreen(heldCopy);
            // makeScreen has set the window to 800 by 600, so the size of this round is applied
            // afterwards to both window and screen.
            window->resize(size);
            screen->resize(size);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            test::settle();
            test::expectScreenReads(window.get(), QStringLiteral("frame_upgrade_%1_%2x%3")
                                                      .arg(QLatin1String(test::themeName(mode)))
                                                      .arg(size.width())
                                                      .arg(size.height()));
            release->store(true);
            waitFinished(screen);
            sleeper.release.complete();
            test::settle();
            // The next round upgrades the same workspace again.
            QFile::remove(QDir(*paths.databaseDirectory()).filePath(QStringLiteral("folvia_vectors.db")));
            // The old completer has been completed; a fresh one lets the next round hold its own
            // wait.
            sleeper.release = platform::Completer<>();
        }
    }
}

} // namespace
