// SPDX-License-Identifier: MIT
#include "updater.h"

#include "installer_launcher.h"
#include "installer_verifier.h"
#include "update_manifest.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/standard_folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace folvia::update {
namespace {

// Drives an update from the version check to the start of the installer, as coroutines that share
// one status. A check keeps a newer version in m_latest and then reads its changelog; startUpdate
// builds the installer's address and file name from that version, downloads to the part file and
// hands over to launchInstaller, which renames, verifies and starts it. The object may be
// destroyed while a coroutine is suspended, so a QPointer is tested after the manifest, download
// and verification awaits before members are used again.
const QString kChangelogFallback = QStringLiteral("Unable to fetch changelog at this time.");

// The text after the address's last ".".
QString extensionOf(const QUrl &url)
{
    // The path leaves out the query, so "/files/setup.exe?build=1.2" still gives "exe".
    const QString path = url.path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

} // namespace

// The services hold references to the HTTP client, the verifier and the launcher, so those must
// outlive the updater.
Updater::Updater(UpdaterServices services, SemanticVersion running, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_running(std::move(running))
{
}

// Suspended coroutines are not cancelled here; they find their QPointer null when they resume.
Updater::~Updater() = default;

void Updater::setStatus(UpdateStatus status)
{
    if (m_status == status)
        return;
    // Stored before the signal, so a slot that calls status() reads the new value.
    m_status = status;
    emit statusChanged(status);
}

void Updater::fail(const QString &what, const QString &detail)
{
    platform::debugLog(what + detail);
    setStatus(UpdateStatus::error);
}

std::optional<QUrl> Updater::downloadPage() const
{
    if (!m_services.location)
        return std::nullopt;
    const QUrl &page = m_services.location->base();
    const QString scheme = page.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    return page;
}

QString Updater::installerDownloadPath(const QString &version, const QString &extension) const
{
    if (m_services.downloadsFolder.isEmpty())
        return QString();
    // Version "1.4.0" and extension "exe" give "FOLVIA-1.4.0.exe"; the empty text above tells
    // startUpdate that there is no folder.
    return platform::joinPath(m_services.downloadsFolder,
                              QStringLiteral("FOLVIA-") + version + QLatin1Char('.') + extension);
}

QCoro::Task<> Updater::checkForUpdate()
{
    QPointer<Updater> self(this);
    setStatus(UpdateStatus::checking);
    if (!m_services.location) {
        platform::debugLog(QStringLiteral("Error fetching version: no update location is configured"));
        co_return;
    }

    std::optional<QString> tag;
    try {
        auto fetching = fetchUpdateManifest(m_services.http, m_services.location->manifestUrl());
        const UpdateManifest manifest = co_await std::move(fetching);
        tag = manifest.tagName();
    } catch (...) {
        platform::debugLog(QStringLiteral("Error fetching version: "), std::current_exception());
    }
    // The QPointer comes first: with the updater gone, a tag that was read has no use.
    if (!self || !tag)
        co_return;

    std::optional<SemanticVersion> version = SemanticVersion::parse(*tag);
    if (!version) {
        platform::debugLog(QStringLiteral("Error checking for update: the manifest's version is not valid"));
        setStatus(UpdateStatus::error);
        co_return;
    }
    // Strictly newer: a manifest that names the running version itself ends in upToDate.
    if (!(*version > m_running)) {
        setStatus(UpdateStatus::upToDate);
        co_return;
    }

    // Kept from here on, so that startUpdate can try again from the error status.
    m_latest = std::move(version);
    // Collected in a local, because the catch block may run after the updater is gone. A changelog
    // that cannot be read does not hold back the update; the fallback text takes its place.
    QString changelog;
    try {
        auto fetching = fetchUpdateManifest(m_services.http, m_services.location->manifestUrl());
        const UpdateManifest manifest = co_await std::move(fetching);
        changelog = manifest.changelog();
    } catch (...) {
        platform::debugLog(QStringLiteral("Error fetching changelog: "), std::current_exception());
        changelog = kChangelogFallback;
    }
    if (!self)
        co_return;
    m_changelog = changelog;
    setStatus(UpdateStatus::available);
}

QCoro::Task<> Updater::startUpdate()
{
    QPointer<Updater> self(this);
    if (m_status == UpdateStatus::readyToInstall) {
        auto launching = launchInstaller();
        co_await std::move(launching);
        co_return;
    }
    const bool canStart =
        m_status == UpdateStatus::available || (m_status == UpdateStatus::error && m_latest.has_value());
    // An installer that cannot be checked here is never fetched.
    if (!canStart || !m_services.location || !m_services.installs)
        co_return;

    setStatus(UpdateStatus::downloading);
    const QUrl url = m_services.location->installerUrl(*m_latest);
    // Tested before anything is requested, so an address on another host is never contacted.
    if (!m_services.location->isOnHost(url)) {
        fail(QStringLiteral("Error downloading update: "),
             QStringLiteral("the installer address is not on the update host"));
        co_return;
    }
    const QString path = installerDownloadPath(m_latest->text(), extensionOf(url));
    if (path.isEmpty() || !QFileInfo(m_services.downloadsFolder).isDir()) {
        fail(QStringLiteral("Error downloading update: "), QStringLiteral("there is no Downloads folder"));
        co_return;
    }
    m_downloadedFile = path;

    // The failure is kept as text because fail() uses members, which may be touched only after the
    // QPointer test below.
    std::optional<QString> failure;
    try {
        auto downloading = downloadToFile(m_services.http, url, partPath(path), m_services.limits);
        co_await std::move(downloading);
    } catch (...) {
        failure = platform::printable(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        fail(QStringLiteral("Error downloading update: "), *failure);
        co_return;
    }
    // Must come before the call below, since launchInstaller returns at once in any other status.
    setStatus(UpdateStatus::readyToInstall);
    auto launching = launchInstaller();
    co_await std::move(launching);
}

QCoro::Task<> Updater::launchInstaller()
{
    // m_launching turns away a second call while the first one waits for the verifier; the status
    // stays readyToInstall all that time.
    if (m_status != UpdateStatus::readyToInstall || m_launching || !m_latest)
        co_return;
    QPointer<Updater> self(this);
    m_launching = true;
    const QString finalPath = QFileInfo(m_downloadedFile).absoluteFilePath();
    const QString part = partPath(finalPath);
    if (!QFileInfo(part).isFile()) {
        // Cleared before fail() emits the status, so that a new attempt begun by a listener is not
        // turned away.
        m_launching = false;
        fail(QStringLiteral("Error starting update: "), QStringLiteral("the installer file is missing"));
        co_return;
    }

    // The file takes its final name before it is checked: a file held open
    // against writes and deletes cannot be renamed any more, and the checked
    // file is started under the name it was checked under.
    QFile::remove(finalPath);
    // QFile::rename does not overwrite, so a file left under the final name is removed first.
    if (!QFile::rename(part, finalPath)) {
        m_launching = false;
        QFile::remove(part);
        fail(QStringLiteral("Error starting update: "), QStringLiteral("the installer file cannot be renamed"));
        co_return;
    }

    // The job captures the verifier's address and copies of the path and version, not the updater,
    // so it can finish after the updater is gone. The verifier must live until then.
    const InstallerVerifier *verifier = &m_services.verifier;
    const SemanticVersion offered = *m_latest;
    auto verifying = QtConcurrent::run(platform::backgroundPool(),
                                       [verifier, finalPath, offered] { return verifier->verify(finalPath, offered); });
    const Verification verification = co_await std::move(verifying);
    // The hold may be null. It is released before each removal below, because a file held against
    // deletes could not be removed.
    auto letGo = [&verification] {
        if (verification.hold)
            verification.hold->release();
    };
    if (!self) {
        // Nobody is left to start it.
        letGo();
        QFile::remove(finalPath);
        co_return;
    }
    m_launching = false;
    if (!verification.trusted) {
        letGo();
        QFile::remove(finalPath);
        fail(QStringLiteral("Error starting update: "), verification.reason);
        co_return;
    }

    // Started while the checked file is still held, so it is the file that
    // was checked.
    const bool launched = m_services.launcher.launch(finalPath);
    letGo();
    if (!launched) {
        QFile::remove(finalPath);
        fail(QStringLiteral("Error starting update: "), QStringLiteral("the installer could not be started"));
        co_return;
    }
    // An empty std::function would throw when called, so without a handler the program simply goes
    // on.
    if (m_services.exitApplication)
        m_services.exitApplication(0);
}

} // namespace folvia::update
