// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace folvia::platform {
class HttpClient;
}

namespace folvia::update {

// The update manifest, versions.json: a JSON object whose member "tag_name"
// names the newest version and "body" holds its changelog. Other members
// (an address among them) are ignored.
class UpdateManifest {
public:
    static constexpr qint64 kByteLimit = 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(30);

    // Throws UpdateError when the text is not a JSON object.
    static UpdateManifest parse(const QByteArray &bytes);

    // Throws UpdateError when the member is missing or not a string.
    QString tagName() const;
    QString changelog() const;

private:
    QString stringMember(const char *name) const;

    nlohmann::json m_json;
};

// Reads the manifest at the address. The status is not examined: whatever
// body comes back must be the manifest. A body over kByteLimit, an answer
// that does not come within kTimeout, a transport failure or a body that is
// not a JSON object throws.
QCoro::Task<UpdateManifest> fetchUpdateManifest(platform::HttpClient &http, QUrl url);

} // namespace folvia::update
