// SPDX-License-Identifier: MIT
#pragma once

#include <fakes/fake_zotero_server.h>
#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/errors.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace folvia::test::library {

using folvia::test::NullErrorLog;
using folvia::test::PlainProtector;

// The AI engine as the state sees it: records the calls, and can hold the
// embedding-key test of the next selection until the test releases it.
class RecordingHooks final : public zotero::AiEngineHooks {
public:
    QCoro::Task<> cancelVectorProcessing(zotero::ZoteroLibraryState &) override
    {
        ++vectorCancels;
        co_return;
    }
    QCoro::Task<> ensureSimilarityReady(zotero::ZoteroLibraryState &) override
    {
        if (auto held = std::exchange(holdNextReady, std::nullopt)) {
            auto waiting = held->wait();
            co_await std::move(waiting);
        }
    }
    QCoro::Task<> processCollectionVectors(zotero::ZoteroLibraryState &state) override
    {
        vectorRuns.append(state.selectedKey().value_or(QStringLiteral("<none>")));
        co_return;
    }
    void cancelAiBatches() override { ++aiCancels; }
    QCoro::Task<bool> hasVectors(QString itemKey, QString contentType, QString groupId) override
    {
        co_return vectors.contains(itemKey + u'/' + contentType + u'/' + groupId);
    }
    QCoro::Task<> loadCollectionColumns(QString collectionId) override
    {
        columnLoads.append(collectionId);
        if (auto held = std::exchange(holdColumns, std::nullopt)) {
            auto waiting = held->wait();
            co_await std::move(waiting);
        }
        if (columnsError)
            throw platform::AppError(*columnsError);
        co_return;
    }

    int vectorCancels = 0;
    int aiCancels = 0;
    QStringList vectorRuns;
    QSet<QString> vectors; // "key/type/group"
    QStringList columnLoads;
    // The failure the next column loads give, if any.
    std::optional<QString> columnsError;
    // Holds the next column load until the test releases it.
    std::optional<platform::Completer<>> holdColumns;
    std::optional<platform::Completer<>> holdNextReady;
};

// A library state wired to a fresh fake Zotero server, fresh databases and a
// recording sleeper, with the fake's credentials stored.
struct LibraryEnv : PreferencesWorkspace {
    LibraryEnv()
    {
        run(preferences.setString(storage::prefs::kApi.key(), QString::fromLatin1(FakeZoteroServer::kApiKey)));
        run(preferences.setString(storage::prefs::kUserId.key(), QString::fromLatin1(FakeZoteroServer::kUserId)));
        run(state.loadCredentials());
    }

    ~LibraryEnv()
    {
        // Fetches and selections still running must end before the services go.
        run(state.whenSyncIdle());
        run(state.fullTexts().whenIdle());
        processEvents();
    }

    // The notifications shown so far (cards appear after the current event).
    QStringList shown()
    {
        processEvents();
        QStringList all;
        for (const auto &n : notifications.notifications())
            all.append(n->message());
        return all;
    }

    std::vector<platform::sqlite::SqlRow> rows(const char *sql)
    {
        return run(db.withRetry([sql](platform::sqlite::Connection &c) { return c.query(sql); }));
    }

    std::optional<QString> preference(const QString &key) { return run(preferences.getString(key)); }
    std::optional<bool> flag(const QString &key) { return run(preferences.getBool(key)); }

    int requestsTo(const QString &pathPart) const
    {
        int n = 0;
        for (const auto &request : server.http().requests())
            n += request.path.contains(pathPart) ? 1 : 0;
        return n;
    }

    storage::IndexDatabase db{paths, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    mutable FakeZoteroServer server;
    platform::HttpClient http;
    platform::DeploymentSettings settings = server.settings();
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    RecordingHooks hooks;
    zotero::ZoteroLibraryState state{client, db, preferences, notifications, hooks, sleeper};
};

} // namespace folvia::test::library
