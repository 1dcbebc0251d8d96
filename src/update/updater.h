// SPDX-License-Identifier: MIT
#pragma once

#include "installer_download.h"
#include "semantic_version.h"
#include "update_location.h"
#include "update_status.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::platform {
class HttpClient;
}

namespace folvia::update {

class InstallerLauncher;
class InstallerVerifier;

// Whether updates are installed on this platform: only where the installer
// can be checked (Windows, Authenticode). Elsewhere the updater only tells
// which version is available and where to get it.
constexpr bool installsUpdatesHere()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

struct UpdaterServices {
    platform::HttpClient &http;
    // No value: no usable download location is configured, so no check finds anything.
    std::optional<UpdateLocation> location;
    // The user's Downloads folder; empty when there is none.
    QString downloadsFolder;
    const InstallerVerifier &verifier;
    InstallerLauncher &launcher;
    // Ends the program with an exit code once the installer has started.
    std::function<void(int)> exitApplication;
    DownloadLimits limits;
    // Downloads and starts installers; otherwise a newer version is only
    // reported, with its download page, and nothing is downloaded.
    bool installs = installsUpdatesHere();
};

// The update check and the installer flow:
//   idle → checking → upToDate | available | error (or it stays checking when
//   no version could be read); available → downloading → readyToInstall →
//   the program ends; downloading → error on a failed download;
//   readyToInstall → error when the installer cannot be started; error →
//   downloading again when a newer version is known.
// The installer is streamed to "<file>.part" beside its final name, renamed
// to its final name, checked by the verifier against the offered version and
// started while the verifier still holds it; a file that fails anywhere on
// the way is removed.
class Updater : public QObject {
    Q_OBJECT
public:
    Updater(UpdaterServices services, SemanticVersion running, QObject *parent = nullptr);
    ~Updater() override;

    UpdateStatus status() const { return m_status; }
    const SemanticVersion &runningVersion() const { return m_running; }
    const std::optional<SemanticVersion> &latestVersion() const { return m_latest; }
    QString latestVersionText() const { return m_latest ? m_latest->text() : QString(); }
    const QString &changelog() const { return m_changelog; }
    // The final path of the installer, once chosen.
    const QString &downloadedFile() const { return m_downloadedFile; }

    // Reads the manifest and compares its version with the running one.
    QCoro::Task<> checkForUpdate();
    // Downloads the newer version's installer and starts it; in
    // readyToInstall it starts the downloaded one. Does nothing in other
    // states, in error while no newer version is known, or where updates
    // are not installed.
    QCoro::Task<> startUpdate();
    // Checks and starts the downloaded installer, then ends the program.
    // Acts only in readyToInstall.
    QCoro::Task<> launchInstaller();

    // The installer's address and its file for a version text ("FOLVIA-" +
    // version + "." + extension in the Downloads folder).
    QString installerDownloadPath(const QString &version, const QString &extension) const;

    static QString partPath(const QString &path) { return path + QStringLiteral(".part"); }

    bool installs() const { return m_services.installs; }
    // The page where the user downloads the newer version by hand: the
    // download location itself, an http or https address; none without one.
    std::optional<QUrl> downloadPage() const;

signals:
    void statusChanged(folvia::update::UpdateStatus status);

private:
    void setStatus(UpdateStatus status);
    void fail(const QString &what, const QString &detail);

    UpdaterServices m_services;
    SemanticVersion m_running;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<SemanticVersion> m_latest;
    QString m_changelog;
    QString m_downloadedFile;
    bool m_launching = false;
};

} // namespace folvia::update
