// SPDX-License-Identifier: MIT
#pragma once

#include <fakes/fake_zotero_server.h>
#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <zotero/zotero_api_client.h>

#include <storage/error_log.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace folvia::test::zotero_client {

// Reversible and marked, so a stored credential is visibly not in the clear.
class MarkingProtector final : public platform::CredentialProtector {
public:
    static inline const QString kMarker = QStringLiteral("test-protected:");

    QString protect(const QString &plain) override { return kMarker + QString::fromLatin1(plain.toUtf8().toBase64()); }
    std::optional<QString> unprotect(const QString &stored) override
    {
        if (!isProtected(stored))
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(stored.mid(kMarker.size()).toLatin1()));
    }
    bool isProtected(const QString &stored) const override { return stored.startsWith(kMarker); }
};

using folvia::test::NullErrorLog;

struct Shown {
    QString message;
    storage::NotificationType type;
    std::chrono::milliseconds duration;
};

// Everything a Zotero client needs, wired to a fresh fake server, a fresh
// preferences database and a recording sleeper.
struct ZoteroClientEnv : TempWorkspace {
    ZoteroClientEnv()
    {
        client.setCredentials(QString::fromLatin1(FakeZoteroServer::kApiKey),
                              QString::fromLatin1(FakeZoteroServer::kUserId));
    }

    // The notifications shown so far (they appear after the current event).
    std::vector<Shown> shown()
    {
        processEvents();
        std::vector<Shown> all;
        for (const auto &n : notifications.notifications())
            all.push_back({n->message(), n->type(), n->duration()});
        return all;
    }

    std::optional<QString> preference(const QString &key) { return run(preferences.getString(key)); }

    // The request targets (path and query) the server saw, in order.
    std::vector<QByteArray> targets() const
    {
        std::vector<QByteArray> all;
        for (const auto &request : server.http().requests())
            all.push_back(request.target);
        return all;
    }

    MarkingProtector protector;
    RecordingSleeper sleeper;
    storage::PreferencesStore preferences{paths, protector, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    mutable FakeZoteroServer server;
    platform::HttpClient http;
    platform::DeploymentSettings settings = server.settings();
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
};

} // namespace folvia::test::zotero_client
