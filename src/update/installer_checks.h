// SPDX-License-Identifier: MIT
#pragma once

#include "semantic_version.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace folvia::update {

// The pieces of the installer check that do not depend on the platform.

// The pinned publisher as the verifier compares it: the SHA-256 thumbprint
// of the signing certificate in 64 lower-case hex digits, with the spaces
// and colons that certificate viewers put between the bytes left out.
// Empty when the pin is anything else (too short or long, not hex), which
// trusts nothing.
QByteArray normalisedThumbprint(const QString &pin);

// The four numbers of a Windows executable's version resource
// (VS_FIXEDFILEINFO's file version: major, minor, patch, build).
struct FileVersion {
    quint32 major = 0;
    quint32 minor = 0;
    quint32 patch = 0;
    quint32 build = 0;
};

// "1.2.3.4".
QString fileVersionText(const FileVersion &version);

// Whether an installer is the build of the offered version: its file
// version's first three numbers are the offered version's (the fourth,
// which Semantic Versioning has no place for, does not count), and its
// product version text, when it has one that reads as a version, is the
// offered version (pre-release included, build metadata aside). So an older
// installer, validly signed, cannot be served as a newer one.
bool installerVersionMatches(const FileVersion &file, const std::optional<QString> &productVersion,
                             const SemanticVersion &offered);

} // namespace folvia::update
