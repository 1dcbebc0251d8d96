// SPDX-License-Identifier: MIT
#pragma once

#include "semantic_version.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace folvia::update {

// The maker's download location: one base address under which the update
// manifest and the installers live. Every address the updater asks for is
// derived from this base and a validated version, never taken from the
// manifest.
class UpdateLocation {
public:
    // No value when the base is missing or not acceptable: it must be https,
    // or http on this machine's loopback (local runs and tests), without user
    // info, query or fragment.
    static std::optional<UpdateLocation> fromBase(const QString &base);

    const QUrl &base() const { return m_base; }
    // The base followed by "/versions.json".
    QUrl manifestUrl() const;
    // The base followed by "/Folvia-" + the version + ".exe".
    QUrl installerUrl(const SemanticVersion &version) const;
    // Whether the address has the base's scheme, host and port.
    bool isOnHost(const QUrl &url) const;

private:
    explicit UpdateLocation(QUrl base) : m_base(std::move(base)) {}
    QUrl under(const QString &name) const;

    QUrl m_base;
};

} // namespace folvia::update
