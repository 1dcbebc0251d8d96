// SPDX-License-Identifier: MIT
#include "update_status.h"

namespace folvia::update {

// Turns an update status into the words shown for it: the chip's label and tooltip, and a plain
// name. Both functions are pure lookups that keep no state, and their switches have no default
// case, so a new enumerator needs its own case in each.
UpdateChipTexts updateChipTexts(UpdateStatus status, const QString &latestVersion, bool installs)
{
    switch (status) {
    case UpdateStatus::available:
        // Without installing, the label itself carries the number, as in "Version 1.4.0
        // available"; otherwise the number appears in the tooltip.
        if (!installs)
            return {QStringLiteral("Version ") + latestVersion + QStringLiteral(" available"),
                    QStringLiteral("Open the download page of version ") + latestVersion};
        return {QStringLiteral("Update available"), QStringLiteral("Update to version ") + latestVersion};
    case UpdateStatus::downloading:
        return {QStringLiteral("Downloading..."), QStringLiteral("Please Wait...")};
    case UpdateStatus::readyToInstall:
        return {QStringLiteral("Ready to install"), QStringLiteral("Click to Install")};
    case UpdateStatus::error:
        return {QStringLiteral("Error. Try Again."),
                QStringLiteral("There was an issue with the update. Please try again.")};
    case UpdateStatus::idle:
    case UpdateStatus::checking:
    case UpdateStatus::upToDate:
        break;
    }
    // Empty texts make isShown() false, which hides the chip.
    return {};
}

QString statusName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::idle:
        return QStringLiteral("idle");
    case UpdateStatus::checking:
        return QStringLiteral("checking");
    case UpdateStatus::upToDate:
        return QStringLiteral("upToDate");
    case UpdateStatus::available:
        return QStringLiteral("available");
    case UpdateStatus::downloading:
        return QStringLiteral("downloading");
    case UpdateStatus::readyToInstall:
        return QStringLiteral("readyToInstall");
    case UpdateStatus::error:
        return QStringLiteral("error");
    }
    // Reached just by a value outside the enumerators.
    return QString();
}

} // namespace folvia::update
