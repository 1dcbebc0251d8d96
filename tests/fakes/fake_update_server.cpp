// SPDX-License-Identifier: MIT
#include "fake_update_server.h"

#include <algorithm>
#include <cstring>

namespace folvia::test {
namespace {

// Answers for a manifest and for installers on one fake HTTP server by registering a prepared
// FakeResponse for each path under a shared folder. The setters turn their arguments into such a
// response and hand it to m_http.on; the fault cases differ only in the response they build. The
// counters work from the other end and read back the requests the server has recorded. Nothing is
// registered by the constructor, so a test calls a setter for a path before the program under test
// asks for it.
const QString kFolder = QStringLiteral("/downloads");
const QString kManifestPath = kFolder + QStringLiteral("/versions.json");

} // namespace

FakeUpdateServer::FakeUpdateServer() = default;

QString FakeUpdateServer::base() const
{
    return m_http.baseUrl().toString() + kFolder;
}

QUrl FakeUpdateServer::installerUrl(const QString &version) const
{
    return m_http.url(kFolder + QStringLiteral("/Folvia-") + version + QStringLiteral(".exe"));
}

void FakeUpdateServer::setManifest(const QString &tagName, const QString &changelog)
{
    setManifestJson({{"tag_name", tagName.toStdString()}, {"body", changelog.toStdString()}});
}

void FakeUpdateServer::setManifestJson(const nlohmann::ordered_json &manifest)
{
    m_http.on("GET", kManifestPath, FakeResponse::json(200, manifest));
}

void FakeUpdateServer::setManifestFault(ManifestFault fault)
{
    switch (fault) {
    case ManifestFault::None:
        // Puts a sound manifest of version 1.0.0 in place; it does not bring back one set earlier
        // through setManifest.
        setManifest(QStringLiteral("1.0.0"));
        return;
    case ManifestFault::NotJson:
        m_http.on("GET", kManifestPath, FakeResponse::text(200, "<html>Moved</html>", "text/html"));
        return;
    case ManifestFault::MissingFields:
        setManifestJson({{"name", "Folvia"}, {"assets", nlohmann::ordered_json::array()}});
        return;
    case ManifestFault::WrongTypes:
        setManifestJson({{"tag_name", 2}, {"body", nlohmann::ordered_json::array({"a"})}});
        return;
    case ManifestFault::Huge: {
        static const QByteArray prefix = R"({"tag_name":"99.0.0","body":")";
        static const QByteArray suffix = R"("})";
        GeneratedBody body;
        body.size = kHugeManifestBytes;
        // Each byte is worked out from its offset alone, so the body can be produced in pieces of
        // any size. The 29 bytes of prefix come first, the 2 of suffix take offsets 104857598 and
        // 104857599, and the rest is filler inside the "body" string. The size is captured by copy
        // because body is a local variable; the two static arrays need no capture.
        body.fill = [size = body.size](qint64 offset, char *out, qint64 n) {
            for (qint64 i = 0; i < n; ++i) {
                const qint64 at = offset + i;
                if (at < prefix.size())
                    out[i] = prefix.at(at);
                else if (at >= size - suffix.size())
                    out[i] = suffix.at(at - (size - suffix.size()));
                else
                    out[i] = 'x';
            }
        };
        m_http.on("GET", kManifestPath, FakeResponse::streamed(200, body, "application/json"));
        return;
    }
    case ManifestFault::Unreachable:
        m_http.on("GET", kManifestPath, FakeResponse::dropped());
        return;
    }
}

void FakeUpdateServer::setInstaller(const QString &version, qint64 size, InstallerFault fault)
{
    // Built the same way as in installerUrl, and installerRequests counts by the same prefix, so a
    // change of the name pattern has to reach all three.
    const QString path = kFolder + QStringLiteral("/Folvia-") + version + QStringLiteral(".exe");
    GeneratedBody body;
    body.size = size;
    switch (fault) {
    case InstallerFault::None:
        break;
    case InstallerFault::NotFound:
        m_http.on("GET", path, FakeResponse::text(404, "Not Found"));
        return;
    case InstallerFault::Stalls:
        body.stallAfter = size / 2;
        break;
    case InstallerFault::Cut:
        body.dropAfter = size / 2;
        break;
    case InstallerFault::AnnouncedTooLarge: {
        FakeResponse response = FakeResponse::streamed(200, body);
        // The cast comes before the shift because 1 << 40 does not fit a 32-bit int; the announced
        // length is 1099511627776.
        response.withHeader("Content-Length", QByteArray::number(qint64(1) << 40));
        body.stallAfter = 0; // only a refusal at the headers ends it quickly
        // The response was built before stallAfter was set, so the changed body has to be stored
        // in it again.
        response.generated = body;
        m_http.on("GET", path, response);
        return;
    }
    case InstallerFault::GrowsTooLarge:
        body.chunked = true;
        break;
    }
    m_http.on("GET", path, FakeResponse::streamed(200, body));
}

int FakeUpdateServer::countPath(const QString &path) const
{
    const auto requests = m_http.requests();
    return static_cast<int>(
        std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest &r) { return r.path == path; }));
}

int FakeUpdateServer::manifestRequests() const
{
    return countPath(kManifestPath);
}

int FakeUpdateServer::installerRequests() const
{
    const auto requests = m_http.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const RecordedRequest &r) {
        // Matches by prefix, so requests for different versions add up in one count.
        return r.path.startsWith(kFolder + QStringLiteral("/Folvia-"));
    }));
}

} // namespace folvia::test
