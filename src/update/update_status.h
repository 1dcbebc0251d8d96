// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::update {

enum class UpdateStatus {
    idle,           // created, no check yet
    checking,       // the manifest is being read, or no version could be read from it
    upToDate,       // the manifest's version is not newer
    available,      // a newer version and its changelog are known
    downloading,    // the installer is being downloaded
    readyToInstall, // the installer is on disk and is being started
    error,          // the manifest's version was invalid, or the download or the start failed
};

// What the update chip shows in a status; empty texts where it shows nothing.
struct UpdateChipTexts {
    QString label;
    QString tooltip;
    bool isShown() const { return !label.isEmpty(); }
};

// `latestVersion` is the newer version's text, used by the tooltip of
// `available`.
// installs: whether this platform installs updates; where it does not, a
// newer version is reported by its number and the chip leads to its
// download page.
UpdateChipTexts updateChipTexts(UpdateStatus status, const QString &latestVersion, bool installs = true);

QString statusName(UpdateStatus status);

} // namespace folvia::update
