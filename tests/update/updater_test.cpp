// SPDX-License-Identifier: MIT
#include <update/installer_verifier.h>
#include <update/update_error.h>
#include <update/update_manifest.h>
#include <update/updater.h>

#include <platform/debug_log.h>
#include <platform/http_client.h>

#include <fakes/fake_update_server.h>
#include <fakes/update_doubles.h>
#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia;
using namespace std::chrono_literals;
using test::FakeUpdateServer;
using update::UpdateStatus;
using ManifestFault = FakeUpdateServer::ManifestFault;
using InstallerFault = FakeUpdateServer::InstallerFault;

namespace {

// Drives the updater against a fake server through a whole update: read the manifest, compare
// versions, download the installer, verify it, start it and end the program. The launcher and the
// exit callback only record, so no installer really runs and the test process goes on. Status
// changes are collected in one list, which tests clear after the check when they want the statuses
// of the press alone. A check comes before each press, because it supplies the offer that the
// download acts on.
constexpr qint64 kInstallerBytes = 3 * 1024 * 1024 + 17;

class UpdaterTest : public ::testing::Test {
protected:
    // The updater does not create this folder itself: without it a press ends in an error, as a
    // later test shows.
    void SetUp() override { QDir().mkpath(downloads); }

    // The verifier is passed by reference. Tests with a local one declare it before the updater,
    // so that it is destroyed after it.
    std::unique_ptr<update::Updater> makeUpdater(const char *running, const update::InstallerVerifier &verifier,
                                                 update::DownloadLimits limits = {})
    {
        update::UpdaterServices services{
            http,  update::UpdateLocation::fromBase(server.base()), downloads, verifier, launcher, exits.callback(),
            limits};
        // Set by name after the positional list, which ends at the limits.
        services.installs = installs;
        auto updater = std::make_unique<update::Updater>(std::move(services),
                                                         *update::SemanticVersion::parse(QString::fromLatin1(running)));
        // Connected before the updater is handed out, so the first status change is caught as
        // well. The lambda uses the fixture, so the updater must not outlive it.
        QObject::connect(updater.get(), &update::Updater::statusChanged,
                         [this](UpdateStatus status) { seen.push_back(status); });
        return updater;
    }

    // Lists visible files under whatever name, so a partial download left behind shows up as well
    // as a finished one.
    QStringList downloadedFiles() const { return QDir(downloads).entryList(QDir::Files); }

    // The installer on disk holds exactly what the server sent.
    static bool holdsInstaller(const QString &path, qint64 size)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != size)
            return false;
        qint64 offset = 0;
        while (!file.atEnd()) {
            // Reads 1 MiB at a time and compares each byte by its position in the whole file. For
            // the large installer, 3145745 bytes, that is three full pieces and a last one of 17
            // bytes.
            const QByteArray piece = file.read(1 << 20);
            for (qsizetype i = 0; i < piece.size(); ++i) {
                if (piece.at(i) != test::GeneratedBody::patternByte(offset + i))
                    return false;
            }
            offset += piece.size();
        }
        return true;
    }

    FakeUpdateServer server;
    platform::HttpClient http;
    test::TempFolder home;
    // Built from the temporary folder, so it must stay declared after it. This only forms the
    // path; SetUp makes the folder.
    QString downloads = home.file(QStringLiteral("Downloads"));
    test::AcceptingVerifier accepting;
    update::FailClosedVerifier failClosed;
    test::RecordingLauncher launcher;
    test::RecordingExit exits;
    std::vector<UpdateStatus> seen;
    // The installer flow, as on Windows; elsewhere only the offer.
    bool installs = true;
};

} // namespace

TEST_F(UpdaterTest, ANewerVersionIsOfferedWithItsChangelog)
{
    struct Case {
        const char *running;
        const char *manifest;
        UpdateStatus status;
    };
    // The offer follows version precedence: 1.10.0 is newer than 1.9.0, a release is newer than
    // its own beta, and 1.2.0+build.7 is no newer than 1.2.0 because build metadata does not
    // count.
    const Case cases[] = {
        {"1.9.0", "1.10.0", UpdateStatus::available},     {"0.0.0", "0.0.1", UpdateStatus::available},
        {"1.2.0-beta", "1.2.0", UpdateStatus::available}, {"1.2.0", "1.2.0", UpdateStatus::upToDate},
        {"1.2.0", "1.2.0-beta", UpdateStatus::upToDate},  {"1.2.0", "1.2.0+build.7", UpdateStatus::upToDate},
        {"2.0.0", "1.99.99", UpdateStatus::upToDate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.running) + " -> " + c.manifest);
        // The list belongs to the fixture and is shared by all rows, so without this front() would
        // return the first row's status.
        seen.clear();
        server.setManifest(QString::fromLatin1(c.manifest), QStringLiteral("<b>New</b> things"));
        auto updater = makeUpdater(c.running, failClosed);
        EXPECT_EQ(updater->status(), UpdateStatus::idle);
        test::run(updater->checkForUpdate());
        EXPECT_EQ(updater->status(), c.status);
        EXPECT_EQ(seen.front(), UpdateStatus::checking);
        if (c.status == UpdateStatus::available) {
            EXPECT_EQ(updater->latestVersionText(), QString::fromLatin1(c.manifest));
            EXPECT_EQ(updater->changelog(), "<b>New</b> things");
            const auto texts = update::updateChipTexts(updater->status(), updater->latestVersionText());
            EXPECT_EQ(texts.label, "Update available");
            EXPECT_EQ(texts.tooltip, QStringLiteral("Update to version ") + QString::fromLatin1(c.manifest));
        } else {
            EXPECT_FALSE(updater->latestVersion());
            EXPECT_FALSE(update::updateChipTexts(updater->status(), QString()).isShown());
        }
    }
    // Checking alone must not fetch an installer, not even for the rows that end with an offer.
    EXPECT_EQ(server.installerRequests(), 0);
}

TEST_F(UpdaterTest, AnUnreadableManifestShowsNothingAndStaysChecking)
{
    const ManifestFault faults[] = {ManifestFault::NotJson, ManifestFault::MissingFields, ManifestFault::WrongTypes,
                                    ManifestFault::Huge, ManifestFault::Unreachable};
    for (ManifestFault fault : faults) {
        SCOPED_TRACE(int(fault));
        // A fresh capture for each fault, so the message found below comes from this fault and not
        // from an earlier one.
        platform::DebugLogCapture log;
        server.setManifestFault(fault);
        auto updater = makeUpdater("1.0.0", accepting);
        test::run(updater->checkForUpdate());
        // A manifest that cannot be read leaves the status at checking. One that can be read but
        // names an invalid version gives the error status instead, as a later test shows.
        EXPECT_EQ(updater->status(), UpdateStatus::checking);
        EXPECT_TRUE(log.contains(QStringLiteral("Error fetching version: ")));
        EXPECT_FALSE(updater->latestVersion());
        // With no offer to act on, a press returns without changing the status or asking for an
        // installer.
        test::run(updater->startUpdate());
        EXPECT_EQ(updater->status(), UpdateStatus::checking);
    }
    EXPECT_EQ(server.installerRequests(), 0);
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(UpdaterTest, AManifestOverTheLimitIsNotReadToItsEnd)
{
    server.setManifestFault(ManifestFault::Huge);
    try {
        // Calls the fetch directly, because the updater would log the failure instead of throwing
        // it.
        test::run(update::fetchUpdateManifest(http, server.http().url("/downloads/versions.json")));
        FAIL() << "a 100 MB manifest was accepted";
    } catch (const update::UpdateError &error) {
        // The wording shows that the size limit ended the read, and not a later failure to parse
        // the content.
        EXPECT_TRUE(error.message().contains("larger than")) << error.message().toStdString();
    }
}

TEST_F(UpdaterTest, AnInvalidVersionShowsTheErrorChipWhosePressDoesNothing)
{
    for (const char *tag : {"v1.4.2", "1.4", "01.4.2", "1.4.2-", ""}) {
        SCOPED_TRACE(tag);
        server.setManifest(QString::fromLatin1(tag));
        // An installer is available under 1.4.2, the version most of these tags resemble. If a tag
        // were wrongly accepted in that form, the request count would show the download.
        server.setInstaller(QStringLiteral("1.4.2"), 100);
        auto updater = makeUpdater("1.0.0", accepting);
        test::run(updater->checkForUpdate());
        EXPECT_EQ(updater->status(), UpdateStatus::error);
        EXPECT_EQ(update::updateChipTexts(updater->status(), QString()).label, "Error. Try Again.");
        // This error comes from the check, so there is no offer and a press does nothing. After a
        // failed download the same error status does allow another try.
        test::run(updater->startUpdate());
        EXPECT_EQ(updater->status(), UpdateStatus::error);
    }
    EXPECT_EQ(server.installerRequests(), 0);
}

TEST_F(UpdaterTest, AFailedChangelogReadKeepsTheOfferWithAFallbackText)
{
    // The first read names the version; the second (the changelog) fails.
    server.http().enqueue("GET", "/downloads/versions.json",
                          test::FakeResponse::json(200, {{"tag_name", "2.0.0"}, {"body", "Notes"}}));
    // Answers after the queued response is used up. It lacks the body field, so the changelog read
    // fails while the version from the first read stands.
    server.http().on("GET", "/downloads/versions.json", test::FakeResponse::json(200, {{"tag_name", "2.0.0"}}));
    platform::DebugLogCapture log;
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->changelog(), "Unable to fetch changelog at this time.");
    EXPECT_TRUE(log.contains(QStringLiteral("Error fetching changelog: ")));
}

TEST_F(UpdaterTest, TheFailingClosedVerifierStartsNothingAndLeavesNoFile)
{
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), kInstallerBytes);
    // Four hex digits are far too few for the 64 of a SHA-256 thumbprint, so this pin can match no
    // certificate.
    const auto platformVerifier = update::makePlatformVerifier(QStringLiteral("00ff"));
    auto updater = makeUpdater("1.0.0", *platformVerifier);
    test::run(updater->checkForUpdate());
    ASSERT_EQ(updater->status(), UpdateStatus::available);
    seen.clear();

    test::run(updater->startUpdate());
    // readyToInstall comes before the verdict of the verifier: it says that the download is
    // complete, not that the installer was accepted.
    EXPECT_EQ(seen, (std::vector{UpdateStatus::downloading, UpdateStatus::readyToInstall, UpdateStatus::error}));
    EXPECT_TRUE(launcher.launched.isEmpty());
    EXPECT_TRUE(exits.codes.empty());
    EXPECT_TRUE(downloadedFiles().isEmpty()) << downloadedFiles().join(", ").toStdString();
    // The path is still reported after the file has been removed, so it is no sign that a file
    // exists.
    EXPECT_EQ(updater->downloadedFile(), QDir(downloads).filePath("FOLVIA-2.0.0.exe"));

    // Pressing the error chip downloads again, and fails closed again.
    test::run(updater->startUpdate());
    // The second press made a request of its own; nothing from the first download was reused.
    EXPECT_EQ(server.installerRequests(), 2);
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(UpdaterTest, AVerifiedInstallerIsStartedFromItsFinalNameThenTheProgramEnds)
{
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), kInstallerBytes);
    // An earlier download of the same version is replaced.
    QFile earlier(QDir(downloads).filePath("FOLVIA-2.0.0.exe"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("old installer");
    earlier.close();

    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    seen.clear();
    // The launcher asks this at the moment of the start, which records whether the verifier still
    // held the file then.
    launcher.heldWhenLaunched = [this] { return accepting.holding(); };
    test::run(updater->startUpdate());

    const QString expected = QFileInfo(QDir(downloads).filePath("FOLVIA-2.0.0.exe")).absoluteFilePath();
    // readyToInstall is the last status on success, as the program ends right after the start.
    EXPECT_EQ(seen, (std::vector{UpdateStatus::downloading, UpdateStatus::readyToInstall}));
    EXPECT_EQ(accepting.calls(), 1);
    // The file is checked under the name it is started from, against the
    // offered version, and held from its check until it has been started.
    EXPECT_EQ(accepting.paths(), QStringList{expected});
    EXPECT_EQ(accepting.offered(), QStringList{"2.0.0"});
    EXPECT_EQ(launcher.launched, QStringList{expected});
    EXPECT_EQ(launcher.existedWhenLaunched, std::vector<bool>{true});
    EXPECT_EQ(launcher.heldDuringLaunch, std::vector<bool>{true});
    // The hold must end once the installer has been started; it covers the time from check to
    // start and no more.
    EXPECT_FALSE(accepting.holding());
    EXPECT_EQ(exits.codes, std::vector<int>{0});
    EXPECT_TRUE(holdsInstaller(expected, kInstallerBytes));
    // One file in all: the old installer was replaced and no partial download stayed beside it.
    EXPECT_EQ(downloadedFiles(), QStringList{"FOLVIA-2.0.0.exe"});
    const auto request = server.http().lastRequest();
    ASSERT_TRUE(request);
    // The name on the server is spelled Folvia and the local one FOLVIA, so the two must not be
    // built from one string.
    EXPECT_EQ(request->path, "/downloads/Folvia-2.0.0.exe");
}

TEST_F(UpdaterTest, AnInstallerTheVerifierRefusesIsRemovedFromUnderItsFinalName)
{
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), 1000);
    test::RefusingVerifier refusing;
    platform::DebugLogCapture log;
    auto updater = makeUpdater("1.0.0", refusing);
    test::run(updater->checkForUpdate());
    test::run(updater->startUpdate());
    EXPECT_EQ(refusing.calls(), 1);
    // The file was there when it was checked, so the empty folder below is the result of removing
    // it after the refusal.
    EXPECT_TRUE(refusing.existedWhenChecked.load());
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_TRUE(launcher.launched.isEmpty());
    // Nothing was started, so the program must keep running.
    EXPECT_TRUE(exits.codes.empty());
    EXPECT_TRUE(downloadedFiles().isEmpty()) << downloadedFiles().join(", ").toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the installer's version is not the offered one")));
}

TEST_F(UpdaterTest, AnInstallerThatCannotBeStartedIsRemovedAndShowsTheError)
{
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), 1000);
    launcher.succeeds = false;
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    test::run(updater->startUpdate());
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    // The launcher records the attempt even though it fails, so this shows that the error came
    // from the start itself and not from an earlier step.
    EXPECT_EQ(launcher.launched.size(), 1);
    EXPECT_TRUE(exits.codes.empty());
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(UpdaterTest, AFailedDownloadShowsTheErrorLeavesNothingAndAPressDownloadsAgain)
{
    struct Case {
        InstallerFault fault;
        const char *what;
        // A cut connection reaches the client either as a network failure or,
        // when the close is read as the end of the answer, as a short body.
        const char *orWhat = nullptr;
    };
    const Case cases[] = {
        {InstallerFault::NotFound, "status 404"},
        {InstallerFault::Stalls, "timed out"},
        {InstallerFault::Cut, "Network request failed", "the installer download ended after 524288 of 1048576 bytes"},
        {InstallerFault::AnnouncedTooLarge, "announced"},
        {InstallerFault::GrowsTooLarge, "larger than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the stall needs a short silence limit; every other download
        // gets one no loaded machine reaches, so it ends by its own fault.
        update::DownloadLimits limits;
        // 2 MiB leaves room for the ordinary 1 MiB body, so the missing, stalled and cut downloads
        // do not fail by size.
        limits.maxBytes = 2 * 1024 * 1024;
        limits.inactivity = c.fault == InstallerFault::Stalls ? 300ms : 30s;
        platform::DebugLogCapture log;
        server.setManifest(QStringLiteral("2.0.0"));
        // The growing body is 3 times 2 MiB, or 6 MiB, well past the limit; the other faults are
        // set on 1 MiB.
        const qint64 size = c.fault == InstallerFault::GrowsTooLarge ? 3 * limits.maxBytes : 1024 * 1024;
        server.setInstaller(QStringLiteral("2.0.0"), size, c.fault);
        auto updater = makeUpdater("1.0.0", accepting, limits);
        test::run(updater->checkForUpdate());
        seen.clear();
        test::run(updater->startUpdate());
        // No readyToInstall in between: the failure falls within the download, so the verifier is
        // not called at all.
        EXPECT_EQ(seen, (std::vector{UpdateStatus::downloading, UpdateStatus::error}));
        EXPECT_TRUE(log.contains(QStringLiteral("Error downloading update: ")));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.what)) ||
                    (c.orWhat && log.contains(QString::fromLatin1(c.orWhat))))
            << log.lines().join("\n").toStdString();
        EXPECT_TRUE(downloadedFiles().isEmpty()) << downloadedFiles().join(", ").toStdString();
        EXPECT_EQ(accepting.calls(), 0);

        // Replaces the faulty answer with a good one of 1000 bytes. The same updater is pressed
        // again without a new check, so the offer must have outlived the failure.
        server.setInstaller(QStringLiteral("2.0.0"), 1000);
        seen.clear();
        test::run(updater->startUpdate());
        // ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), UpdateStatus::downloading);
        // The stall's retry runs under the same short silence limit, which a
        // loaded machine may reach: there it is enough that it downloads again.
        if (c.fault != InstallerFault::Stalls) {
            EXPECT_EQ(updater->status(), UpdateStatus::readyToInstall);
            EXPECT_EQ(launcher.launched.size(), 1);
            EXPECT_EQ(exits.codes, std::vector<int>{0});
        }
        // The doubles and the folder are shared by all rows. Without this reset the next row would
        // see this row's launch, exit code and installer, and its exact counts and its
        // empty-folder check would fail.
        launcher.launched.clear();
        launcher.existedWhenLaunched.clear();
        exits.codes.clear();
        QFile::remove(QDir(downloads).filePath("FOLVIA-2.0.0.exe"));
        server.http().clearRequests();
        accepting.reset();
    }
}

TEST_F(UpdaterTest, TheInstallerComesOnlyFromTheConfiguredHost)
{
    test::FakeHttpServer elsewhere;
    elsewhere.on("GET", "/evil.exe", test::FakeResponse::text(200, "evil"));
    // The manifest names a foreign address in several places. The updater must ignore them all and
    // build the address from its configured base and the version.
    server.setManifestJson(
        {{"tag_name", "2.0.0"},
         {"body", "Notes"},
         {"url", elsewhere.url("/evil.exe").toString().toStdString()},
         {"installer", elsewhere.url("/evil.exe").toString().toStdString()},
         {"assets", {{{"browser_download_url", elsewhere.url("/evil.exe").toString().toStdString()}}}}});
    server.setInstaller(QStringLiteral("2.0.0"), 1000);
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    test::run(updater->startUpdate());
    // Counts every request to the other server, so even a probe that downloads nothing would be
    // noticed.
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(server.installerRequests(), 1);
    ASSERT_EQ(launcher.launched.size(), 1);
    EXPECT_TRUE(launcher.launched.front().endsWith("FOLVIA-2.0.0.exe"));
}

TEST_F(UpdaterTest, PressesWhileDownloadingAreIgnored)
{
    server.setManifest(QStringLiteral("2.0.0"));
    auto gate = std::make_shared<test::FakeGate>();
    test::GeneratedBody body;
    body.size = 1000;
    // The gate holds the answer back, which keeps the download unfinished for as long as the test
    // needs.
    server.http().on("GET", "/downloads/Folvia-2.0.0.exe", test::FakeResponse::streamed(200, body).heldBy(gate));
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());

    // The task starts on this call and is kept without being awaited, so the second press meets a
    // running download.
    auto first = updater->startUpdate();
    // Waits until the request has reached the gate; without this the checks below could run before
    // the download is under way.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    EXPECT_EQ(updater->status(), UpdateStatus::downloading);
    EXPECT_EQ(update::updateChipTexts(updater->status(), QString()).tooltip, "Please Wait...");
    // Returns while the gate is still closed, so an ignored press does not wait for the first one.
    // The direct launch below must also do nothing, since there is no complete file yet.
    test::run(updater->startUpdate());
    test::run(updater->launchInstaller());
    // Must come before the first task is run to its end, which would otherwise wait on the closed
    // gate.
    gate->open();
    test::run(std::move(first));
    EXPECT_EQ(server.installerRequests(), 1);
    EXPECT_EQ(launcher.launched.size(), 1);
}

TEST_F(UpdaterTest, NoDownloadsFolderOrNoLocationMeansNoDownload)
{
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), 1000);
    // Undoes what SetUp made. The check still succeeds, as it needs no folder, and the press fails
    // before it asks the server for anything.
    QDir(downloads).removeRecursively();
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    test::run(updater->startUpdate());
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_EQ(server.installerRequests(), 0);

    platform::DebugLogCapture log;
    // Built by hand because makeUpdater takes its location from the server. With no location the
    // check ends like one whose manifest cannot be read: the status stays at checking and the
    // failure is logged.
    update::UpdaterServices services{http, std::nullopt, downloads, accepting, launcher, exits.callback(), {}};
    update::Updater unconfigured(std::move(services), *update::SemanticVersion::parse(u"1.0.0"));
    test::run(unconfigured.checkForUpdate());
    EXPECT_EQ(unconfigured.status(), UpdateStatus::checking);
    EXPECT_TRUE(log.contains(QStringLiteral("Error fetching version: ")));
}

// Where the installer cannot be checked, a newer version is only reported:
// the chip names it, a press on "Update Now"'s place starts nothing, and
// nothing is downloaded; the download page is the location itself.
TEST_F(UpdaterTest, WhereUpdatesAreNotInstalledTheVersionIsOnlyOffered)
{
    // Must be set before makeUpdater, which copies the flag into the services.
    installs = false;
    server.setManifest(QStringLiteral("2.0.0"), QStringLiteral("notes"));
    auto updater = makeUpdater("1.0.0", accepting);
    test::run(updater->checkForUpdate());
    ASSERT_EQ(updater->status(), UpdateStatus::available);
    // The third argument selects the texts for an offer that is only reported; with installing
    // switched on the label would be "Update available".
    const auto texts = update::updateChipTexts(updater->status(), updater->latestVersionText(), updater->installs());
    EXPECT_EQ(texts.label, "Version 2.0.0 available");
    EXPECT_EQ(texts.tooltip, "Open the download page of version 2.0.0");

    test::run(updater->startUpdate());
    // The press leaves the offer standing and does not turn it into an error, although an
    // accepting verifier was supplied.
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(server.installerRequests(), 0);
    EXPECT_TRUE(downloadedFiles().isEmpty());
    ASSERT_TRUE(updater->downloadPage().has_value());
    EXPECT_EQ(*updater->downloadPage(), update::UpdateLocation::fromBase(server.base())->base());
}
