// SPDX-License-Identifier: MIT
#include "settings_test_support.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/settings/update_chip.h>
#include <ui/settings/update_dialog.h>

#include <platform/debug_log.h>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using namespace std::chrono_literals;
using folvia::test::settings::UpdateEnv;
using folvia::ui::UpdateDialog;
using folvia::update::UpdateStatus;
using Verifier = UpdateEnv::Verifier;

namespace {

// Runs the dialog against a scripted server, with the launcher, the exit and the opened pages
// recorded by env instead of taking effect. A test sets the manifest first, because make starts
// the check, then waits for settled, presses the chip and reads what env recorded. The dialog
// works asynchronously, so results are polled for with waitUntil, and settle or processEvents
// comes before a check that nothing happened.
class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 600);
        window.show();
        // The visibility checks and mouse clicks need an exposed window. A fatal failure in SetUp
        // also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    UpdateDialog *make(Verifier verifier, update::ApplicationVersionReader reader, update::DownloadLimits limits = {})
    {
        // The window owns the dialog as its parent. Tests that make several dialogs delete each
        // one themselves at the end of its round.
        auto *dialog = new UpdateDialog(env.services(verifier, std::move(reader), limits), &window);
        dialog->move(UpdateDialog::kLeftInset, window.height() - UpdateDialog::kBottomInset - 34);
        return dialog;
    }
    UpdateDialog *make(Verifier verifier, const char *running)
    {
        return make(verifier, test::settings::versionReader(QString::fromLatin1(running)));
    }

    // The updater is null until the running version has been read, and a null one counts as not
    // settled. Do not wait on this where the check ends without a result: an unreadable manifest
    // leaves the status at checking, so the wait would time out.
    static bool settled(UpdateDialog *dialog)
    {
        auto *updater = dialog->updater();
        return updater && updater->status() != UpdateStatus::idle && updater->status() != UpdateStatus::checking;
    }

    void press(UpdateDialog *dialog) { QTest::mouseClick(dialog->chip(), Qt::LeftButton); }

    // Declared before the window so that it is destroyed after it: the dialog, a child of the
    // window, was built on services from env.
    UpdateEnv env;
    QWidget window;
};

} // namespace

TEST_F(UpdateDialogTest, NothingIsShownUntilANewerVersionIsKnown)
{
    env.server.setManifest(QStringLiteral("1.10.0"), QStringLiteral("Faster tables"));
    // Keeps the version read pending until answer is completed, so the state before it can be
    // looked at for as long as needed.
    test::settings::HeldVersion version;
    UpdateDialog *dialog = make(Verifier::failClosed, version.reader());
    test::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->updater(), nullptr);
    // The order matters here: the running version comes first, and the manifest is not requested
    // without it.
    EXPECT_EQ(env.server.manifestRequests(), 0);

    // The versions compare number by number: 10 is above 9, so 1.10.0 is newer. Compared as text,
    // 1.9.0 would rank higher and no update would be offered.
    version.answer.complete(QStringLiteral("1.9.0"));
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
    EXPECT_EQ(dialog->updater()->status(), UpdateStatus::available);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->chip()->label(), "Update available");
    EXPECT_EQ(dialog->chip()->tooltipText(), "Update to version 1.10.0");
    EXPECT_EQ(dialog->chip()->toolTip(), ui::plainToolTip(QStringLiteral("Update to version 1.10.0")));
}

TEST_F(UpdateDialogTest, TheRunningVersionDecidesWhetherAnythingIsChecked)
{
    // One row of the table. Where checked is false no updater is made, so the row's status is not
    // compared.
    struct Case {
        const char *running;
        const char *manifest;
        bool checked;
        UpdateStatus status;
        int manifestReads; // the version, then the changelog of a newer one
    };
    // A pre-release such as 1.2.0-beta does not count as newer than 1.2.0. An empty running
    // version is compared as 0.0.0, so 0.0.1 is an update, while text that is no version stops
    // everything before the first request.
    const Case cases[] = {
        {"1.2.0", "1.2.0", true, UpdateStatus::upToDate, 1},
        {"1.2.0", "1.2.0-beta", true, UpdateStatus::upToDate, 1},
        {"", "0.0.1", true, UpdateStatus::available, 2}, // no version recorded: 0.0.0
        {"not a version", "9.0.0", false, UpdateStatus::idle, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.running);
        // The server is the same for all rows, and the request count below is compared with an
        // absolute number, so earlier requests must go.
        env.server.http().clearRequests();
        env.server.setManifest(QString::fromLatin1(c.manifest));
        UpdateDialog *dialog = make(Verifier::failClosed, c.running);
        if (c.checked) {
            ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
            EXPECT_EQ(dialog->updater()->status(), c.status);
            EXPECT_EQ(dialog->isVisible(), c.status == UpdateStatus::available);
        } else {
            // There is no event to wait for when nothing should happen, so the test gives a
            // wrongly started check time to show itself.
            test::settle();
            EXPECT_EQ(dialog->updater(), nullptr);
            EXPECT_FALSE(dialog->isVisible());
        }
        // Read without a further wait: for a newer version both requests, version and changelog,
        // must have been made by the time the status is available.
        EXPECT_EQ(env.server.manifestRequests(), c.manifestReads);
        delete dialog;
    }
}

TEST_F(UpdateDialogTest, AVersionThatCannotBeReadShowsNothing)
{
    // Set up before the dialog, so that no line is missed. The log is the sign that the failure
    // was handled, since nothing visible changes.
    platform::DebugLogCapture log;
    env.server.setManifest(QStringLiteral("9.0.0"));
    test::settings::HeldVersion version;
    UpdateDialog *dialog = make(Verifier::failClosed, version.reader());
    version.answer.fail(std::make_exception_ptr(platform::AppError(QStringLiteral("no package info"))));
    // Without this wait the checks below would pass simply because the failure had not arrived
    // yet.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Error getting package info: ")); }));
    EXPECT_EQ(dialog->updater(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(env.server.manifestRequests(), 0);
}

TEST_F(UpdateDialogTest, AnUnreadableManifestShowsNothing)
{
    using Fault = test::FakeUpdateServer::ManifestFault;
    for (Fault fault : {Fault::NotJson, Fault::MissingFields, Fault::Huge, Fault::Unreachable}) {
        SCOPED_TRACE(int(fault));
        // A fresh capture for each fault: the line logged in the previous round would otherwise
        // end the wait at once.
        platform::DebugLogCapture log;
        env.server.setManifestFault(fault);
        UpdateDialog *dialog = make(Verifier::accepting, "1.0.0");
        ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Error fetching version: ")); }));
        test::processEvents();
        // The failure is logged but does not move the status to error, so the chip stays hidden
        // and the user is not told.
        EXPECT_EQ(dialog->updater()->status(), UpdateStatus::checking);
        EXPECT_FALSE(dialog->isVisible());
        delete dialog;
    }
}

TEST_F(UpdateDialogTest, AnInvalidManifestVersionShowsAnErrorChipThatDoesNothing)
{
    env.server.setManifest(QStringLiteral("v1.4.2"));
    // The installer is offered under the number without the "v", so that a dialog which dropped
    // the prefix and went on would find a file and be caught by the request count.
    env.server.setInstaller(QStringLiteral("1.4.2"), 100);
    UpdateDialog *dialog = make(Verifier::accepting, "1.0.0");
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
    EXPECT_EQ(dialog->chip()->label(), "Error. Try Again.");
    EXPECT_EQ(dialog->chip()->tooltipText(), "There was an issue with the update. Please try again.");
    // Unlike the error after a failed download, this one has no valid version to fetch, so a press
    // must neither ask nor download.
    press(dialog);
    test::settle();
    EXPECT_EQ(dialog->updater()->status(), UpdateStatus::error);
    EXPECT_EQ(env.server.installerRequests(), 0);
    EXPECT_EQ(test::settings::openConfirmDialog(window), nullptr);
}

TEST_F(UpdateDialogTest, TheDialogOffersTheVersionAndItsChangelogAndLaterKeepsTheChip)
{
    env.server.setManifest(QStringLiteral("2.0.0"), QStringLiteral("<b>Bold</b> <img src=x> notes"));
    UpdateDialog *dialog = make(Verifier::accepting, "1.0.0");
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));

    // Two rounds, because Later must leave the chip able to ask the same question again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press(dialog);
        ui::ConfirmDialog *question = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (question = test::settings::openConfirmDialog(window)) != nullptr; }));
        EXPECT_EQ(question->confirmButton()->text(), "Update Now");
        EXPECT_EQ(question->cancelButton()->text(), "Later");
        auto *intro = question->findChild<QLabel *>("updateIntro");
        auto *version = question->findChild<QLabel *>("updateVersion");
        auto *heading = question->findChild<QLabel *>("updateChangelogHeading");
        auto *changelog = question->findChild<QLabel *>("updateChangelog");
        ASSERT_TRUE(intro && version && heading && changelog);
        EXPECT_EQ(intro->text(), "A new version is available!");
        EXPECT_EQ(version->text(), "Version: 2.0.0");
        EXPECT_EQ(heading->text(), "What's new:");
        EXPECT_EQ(changelog->text(), "<b>Bold</b> <img src=x> notes");
        // A label left to detect the format would render the tags as rich text. As plain text the
        // server's markup stays visible characters.
        EXPECT_EQ(changelog->textFormat(), Qt::PlainText);
        QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
        // The next round looks for an open question, so the old one must be gone first or it would
        // be taken for the new one.
        ASSERT_TRUE(test::waitUntil([&] { return test::settings::openConfirmDialog(window) == nullptr; }));
        EXPECT_EQ(dialog->updater()->status(), UpdateStatus::available);
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(env.server.installerRequests(), 0);
}

TEST_F(UpdateDialogTest, UpdateNowWithTheFailingClosedVerifierEndsInTheErrorChip)
{
    env.server.setManifest(QStringLiteral("2.0.0"));
    // Holds back the installer's answer, so the downloading state lasts until the test opens the
    // gate.
    auto gate = std::make_shared<test::FakeGate>();
    test::GeneratedBody body;
    body.size = 200 * 1024;
    // Registered by hand instead of through setInstaller, so that the response can be tied to the
    // gate.
    env.server.http().on("GET", "/downloads/Folvia-2.0.0.exe", test::FakeResponse::streamed(200, body).heldBy(gate));
    UpdateDialog *dialog = make(Verifier::failClosed, "1.0.0");
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
    std::vector<UpdateStatus> seen;
    // Connected after the check has settled, so the list starts with the changes that the press
    // brings about.
    QObject::connect(dialog->updater(), &update::Updater::statusChanged, [&](UpdateStatus s) { seen.push_back(s); });

    press(dialog);
    ui::ConfirmDialog *question = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (question = test::settings::openConfirmDialog(window)) != nullptr; }));
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);

    // From here the request is in and the answer is held, so the chip can be read without racing
    // the end of the download.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    EXPECT_EQ(dialog->chip()->label(), "Downloading...");
    EXPECT_EQ(dialog->chip()->tooltipText(), "Please Wait...");
    EXPECT_TRUE(dialog->chip()->spinner()->isVisible());
    press(dialog); // ignored while downloading
    test::settle();
    EXPECT_EQ(test::settings::openConfirmDialog(window), nullptr);

    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->updater()->status() == UpdateStatus::error; }));
    // The verifier runs on the finished file, so readyToInstall is reached before its refusal
    // turns the status to error.
    EXPECT_EQ(seen, (std::vector{UpdateStatus::downloading, UpdateStatus::readyToInstall, UpdateStatus::error}));
    EXPECT_EQ(dialog->chip()->label(), "Error. Try Again.");
    EXPECT_FALSE(dialog->chip()->spinner()->isVisible());
    EXPECT_TRUE(env.launcher.launched.isEmpty());
    EXPECT_TRUE(env.exits.codes.empty());
    // A refused file is removed as well as not launched.
    EXPECT_TRUE(env.downloadedFiles().isEmpty());
    EXPECT_EQ(env.server.installerRequests(), 1);

    // A press on the error chip downloads again.
    press(dialog);
    // The retry goes straight to the server without asking the question again.
    ASSERT_TRUE(test::waitUntil([&] { return env.server.installerRequests() == 2; }));
    // The retry passes through the same three states, so 3 changes from the first attempt and 3
    // from this one make 6. The last must be error again, as the verifier still refuses.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 6 && seen.back() == UpdateStatus::error; }));
    EXPECT_TRUE(env.downloadedFiles().isEmpty());
}

TEST_F(UpdateDialogTest, AVerifiedInstallerIsStartedAndTheProgramEnds)
{
    env.server.setManifest(QStringLiteral("2.0.0"));
    env.server.setInstaller(QStringLiteral("2.0.0"), 300 * 1024);
    // The held verifier leaves its check pending until release, which makes the short time between
    // download and launch observable.
    UpdateDialog *dialog = make(Verifier::held, "1.0.0");
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
    press(dialog);
    ui::ConfirmDialog *question = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (question = test::settings::openConfirmDialog(window)) != nullptr; }));
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);

    // One waiting check means the download is complete and its file has been handed to the
    // verifier.
    ASSERT_TRUE(test::waitUntil([&] { return env.held.waiting() == 1; }));
    EXPECT_EQ(dialog->chip()->label(), "Ready to install");
    EXPECT_EQ(dialog->chip()->tooltipText(), "Click to Install");
    press(dialog); // the check under way is not started twice
    test::settle();
    EXPECT_EQ(env.held.waiting(), 1);
    EXPECT_TRUE(env.launcher.launched.isEmpty());

    env.held.release();
    // The exit is the last step, so once a code is recorded the launch can be checked without
    // another wait.
    ASSERT_TRUE(test::waitUntil([&] { return !env.exits.codes.empty(); }));
    EXPECT_EQ(env.exits.codes, std::vector<int>{0});
    EXPECT_EQ(env.held.calls(), 1);
    // The saved name is spelled in capitals, unlike the served path /downloads/Folvia-2.0.0.exe,
    // and the comparison below is case-sensitive.
    const QString expected = QDir(env.downloads).absoluteFilePath("FOLVIA-2.0.0.exe");
    EXPECT_EQ(env.launcher.launched, QStringList{expected});
    // The path alone would not show that there was a file behind it at the moment of launch. The
    // size check then shows that it is complete and still there afterwards.
    EXPECT_EQ(env.launcher.existedWhenLaunched, std::vector<bool>{true});
    EXPECT_EQ(QFileInfo(expected).size(), 300 * 1024);
}

TEST_F(UpdateDialogTest, AFailedDownloadShowsTheErrorChipAndAPressDownloadsAgain)
{
    using Fault = test::FakeUpdateServer::InstallerFault;
    for (Fault fault : {Fault::NotFound, Fault::Stalls, Fault::Cut, Fault::AnnouncedTooLarge, Fault::GrowsTooLarge}) {
        SCOPED_TRACE(int(fault));
        // Only the stall needs a short silence limit; every other download
        // gets one no loaded machine reaches, so it ends by its own fault.
        update::DownloadLimits limits;
        limits.maxBytes = 1024 * 1024;
        limits.inactivity = fault == Fault::Stalls ? 300ms : 30s;
        env.server.setManifest(QStringLiteral("2.0.0"));
        // A stall or a cut must come within the allowed size, or the size
        // announced in the headers refuses the download before either.
        const bool midway = fault == Fault::Stalls || fault == Fault::Cut;
        // With a limit of 1048576 bytes, a stall or a cut gets a file of 524288 bytes and the
        // other faults one of 2097152, twice what is allowed.
        env.server.setInstaller(QStringLiteral("2.0.0"), midway ? limits.maxBytes / 2 : 2 * limits.maxBytes, fault);
        UpdateDialog *dialog = make(Verifier::accepting, test::settings::versionReader("1.0.0"), limits);
        ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
        // Starts the download directly, without the question, and returns when the attempt has
        // ended, so the chip is read with no further wait.
        test::run(dialog->updater()->startUpdate());
        EXPECT_EQ(dialog->chip()->label(), "Error. Try Again.");
        EXPECT_TRUE(env.downloadedFiles().isEmpty());
        EXPECT_TRUE(env.launcher.launched.isEmpty());

        // The same path now serves 1000 bytes without a fault, far below the limit, so the retry
        // can succeed.
        env.server.setInstaller(QStringLiteral("2.0.0"), 1000);
        std::vector<UpdateStatus> seen;
        QObject::connect(dialog->updater(), &update::Updater::statusChanged,
                         [&](UpdateStatus s) { seen.push_back(s); });
        // The server's count runs on from round to round, so the retry is measured against the
        // count just before the press.
        const int requested = env.server.installerRequests();
        press(dialog);
        // At least one: Qt may send a GET again on a fresh connection when
        // the kept-alive one it chose closes before any byte of the answer.
        ASSERT_TRUE(test::waitUntil([&] { return env.server.installerRequests() > requested; }))
            << env.server.installerRequests() << " installer requests, " << requested << " before the press; status "
            << int(dialog->updater()->status()) << ", " << seen.size() << " changes";
        // Fatal, because front() on an empty vector is undefined behaviour.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), UpdateStatus::downloading);
        if (fault == Fault::Stalls) {
            // The retry runs under the same short silence limit, which a
            // loaded machine may reach: it is enough that it downloads again.
            ASSERT_TRUE(test::waitUntil([&] { return dialog->updater()->status() != UpdateStatus::downloading; }));
            // The retry may have ended in an error or gone on to verify and launch. Its remaining
            // work should be over before the records are cleared.
            test::settle();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !env.exits.codes.empty(); }));
            EXPECT_EQ(env.launcher.launched.size(), 1);
        }
        // These records outlive the round. A leftover exit code would end the next round's wait at
        // once, and a leftover launch would fail its check that nothing was started.
        env.launcher.launched.clear();
        env.launcher.existedWhenLaunched.clear();
        env.exits.codes.clear();
        // A successful retry leaves its installer behind, and the next fault expects an empty
        // folder. The folder itself is put back for the next download.
        QDir(env.downloads).removeRecursively();
        QDir().mkpath(env.downloads);
        delete dialog;
    }
}

// Off Windows the installer cannot be checked: the chip says which version
// is available and the dialog opens its download page; nothing is fetched.
TEST_F(UpdateDialogTest, WhereUpdatesAreNotInstalledTheDialogOpensTheDownloadPage)
{
    // Set before make, which takes the dialog's services from env.
    env.installs = false;
    env.server.setManifest(QStringLiteral("2.0.0"), QStringLiteral("notes"));
    UpdateDialog *dialog = make(Verifier::accepting, "1.0.0");
    ASSERT_TRUE(test::waitUntil([&] { return settled(dialog); }));
    EXPECT_EQ(dialog->chip()->label(), "Version 2.0.0 available");
    EXPECT_TRUE(dialog->isVisible());

    press(dialog);
    ui::ConfirmDialog *question = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (question = test::settings::openConfirmDialog(window)) != nullptr; }));
    EXPECT_EQ(question->confirmButton()->text(), "Open Download Page");
    auto *version = question->findChild<QLabel *>("updateVersion");
    auto *note = question->findChild<QLabel *>("updateManualNote");
    ASSERT_TRUE(version && note);
    EXPECT_EQ(version->text(), "Version: 2.0.0");
    EXPECT_EQ(note->text(), UpdateDialog::kManualUpdateNote);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !env.openedPages.isEmpty(); }));
    // The page opened is the base address of the update location, not the path of an installer.
    EXPECT_EQ(env.openedPages, QList<QUrl>{update::UpdateLocation::fromBase(env.server.base())->base()});
    // Opening the page changes no state, so the update stays on offer.
    EXPECT_EQ(dialog->updater()->status(), UpdateStatus::available);
    EXPECT_EQ(env.server.installerRequests(), 0);
    EXPECT_TRUE(env.downloadedFiles().isEmpty());
}
