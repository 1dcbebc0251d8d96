// SPDX-License-Identifier: MIT
#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace folvia::test {

// The maker's download location on 127.0.0.1: the manifest versions.json
// and the installers Folvia-<version>.exe under /downloads, each with
// scripted faults. Installer bodies are generated while they are sent, so a
// large one never sits in memory here either.
class FakeUpdateServer {
public:
    enum class ManifestFault {
        None,
        NotJson,       // a body that is not JSON
        MissingFields, // a JSON object without "tag_name" and "body"
        WrongTypes,    // "tag_name" a number, "body" a list
        Huge,          // a valid manifest of 100 MB
        Unreachable,   // every request dropped without an answer
    };
    enum class InstallerFault {
        None,
        NotFound,          // 404
        Stalls,            // half the body, then nothing more (the connection stays open)
        Cut,               // half the body, then the connection closes
        AnnouncedTooLarge, // Content-Length far above any limit
        GrowsTooLarge,     // sent chunked, so no length is announced: only the size limit stops it
    };

    static constexpr qint64 kHugeManifestBytes = qint64(100) * 1024 * 1024;

    FakeUpdateServer();

    FakeHttpServer &http() { return m_http; }
    // The base address to configure: http://127.0.0.1:PORT/downloads
    QString base() const;
    QUrl installerUrl(const QString &version) const;

    // A manifest naming that version and changelog.
    void setManifest(const QString &tagName, const QString &changelog = QStringLiteral("Fixes and improvements."));
    // Any JSON as the manifest (unknown members, other hosts' addresses).
    void setManifestJson(const nlohmann::ordered_json &manifest);
    void setManifestFault(ManifestFault fault);

    // The installer of that version: `size` pattern bytes (see GeneratedBody).
    void setInstaller(const QString &version, qint64 size, InstallerFault fault = InstallerFault::None);

    int manifestRequests() const;
    int installerRequests() const;

private:
    int countPath(const QString &path) const;

    FakeHttpServer m_http;
};

} // namespace folvia::test
