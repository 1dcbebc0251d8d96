// SPDX-License-Identifier: MIT
#pragma once

#include <fakes/fake_zotero_server.h>
#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include "../controls/ui_test_support.h"

#include <ui/state/writer_window_toggle.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_state.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/url_opener.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace folvia::test::ui {

using folvia::test::NullErrorLog;
using folvia::test::PlainProtector;

// Opens nothing: keeps every address it is handed, in order.
class RecordingUrlOpener final : public zotero::UrlOpener {
public:
    bool canOpen(const QUrl &) override { return true; }
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

inline zotero::CollectionEntry collection(QString key, QString name, std::optional<QString> parent = std::nullopt,
                                          int level = 0, bool hasChildren = false)
{
    zotero::CollectionEntry e;
    e.key = std::move(key);
    e.name = std::move(name);
    e.parentCollection = std::move(parent);
    e.level = level;
    e.hasChildren = hasChildren;
    return e;
}

inline zotero::GroupEntry group(QString id, QString name, std::vector<zotero::CollectionEntry> collections = {})
{
    zotero::GroupEntry g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.collections = std::move(collections);
    g.numCollections = static_cast<qint64>(g.collections.size());
    return g;
}

// A nested personal library and two group libraries, one with collections.
inline std::vector<zotero::CollectionEntry> nestedCollections()
{
    return {collection("AAAA1111", "Reading list", std::nullopt, 0, true),
            collection("BBBB2222", "Machine learning", "AAAA1111", 1, true),
            collection("CCCC3333", "Transformers and attention mechanisms in depth", "BBBB2222", 2),
            collection("DDDD4444", "Surveys", "AAAA1111", 1),
            collection("EEEE5555", "Thesis"),
            collection("FFFF6666", "Teaching", std::nullopt, 0, true),
            collection("GGGG7777", "Seminar 2026", "FFFF6666", 1)};
}

inline std::vector<zotero::GroupEntry> sampleGroups()
{
    return {group("123456", "Lab group",
                  {collection("HHHH8888", "Shared papers", std::nullopt, 0, true),
                   collection("IIII9999", "Drafts", "HHHH8888", 1)}),
            group("654321", "Reading club")};
}

// A library state over fresh databases and a fake Zotero server on
// 127.0.0.1; no credentials are stored unless the test stores them, so a
// load ends at once and the lists stay as the test sets them.
struct UiLibraryEnv : PreferencesWorkspace {
    ~UiLibraryEnv() { settle(); }

    // Loads, selections and indexing runs still going end, so the services
    // they use may go away; a fixture whose own services are used by them
    // calls it before they go.
    void settle()
    {
        // A run may start the next step (a re-selection, a group run) only
        // after a short pause, so the state has to stay quiet for a while.
        auto busy = [this] {
            return state.isInitializing() || state.isIndexing() || state.isLoadingItems() || state.isSyncing() ||
                   state.isIndexingLibrary();
        };
        for (int quiet = 0, i = 0; quiet < 5 && i < 1000; ++i) {
            processEvents(std::chrono::milliseconds(10));
            quiet = busy() ? 0 : quiet + 1;
        }
        run(state.whenSyncIdle());
        run(state.cancelPendingSelection());
        // Overtaken selections still finish their reads; each round lets the
        // next read of such a chain through the database's worker.
        for (int round = 0; round < 8; ++round) {
            run(db.withRetry([](platform::sqlite::Connection &c) { return c.query("SELECT 1"); }));
            processEvents(std::chrono::milliseconds(5));
        }
        run(state.fullTexts().whenIdle());
        // Reads and writes of the preferences that screens started and did
        // not wait for (folder colours) finish before the database goes:
        // the worker runs operations in order.
        run(preferences.getString(QStringLiteral("folder_colors")));
        processEvents(std::chrono::milliseconds(10));
    }

    void storeCredentials()
    {
        run(preferences.setString(storage::prefs::kApi.key(), QString::fromLatin1(FakeZoteroServer::kApiKey)));
        run(preferences.setString(storage::prefs::kUserId.key(), QString::fromLatin1(FakeZoteroServer::kUserId)));
    }

    void fill(std::vector<zotero::CollectionEntry> collections, std::vector<zotero::GroupEntry> groups = {})
    {
        state.setCollections(std::move(collections));
        state.setGroups(std::move(groups));
    }

    storage::IndexDatabase db{paths, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    mutable FakeZoteroServer server;
    platform::HttpClient http;
    platform::DeploymentSettings settings = server.settings();
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState state{client, db, preferences, notifications, hooks, sleeper};
};

// Makes a theme mode current for the test's lifetime.
struct CurrentTheme {
    explicit CurrentTheme(platform::KeyValueStore &store, int modeIndex = 1)
        : theme(folvia::ui::ThemeState::create(store, modeIndex))
    {
        folvia::ui::loadBundledFonts();
        folvia::ui::setCurrentThemeState(theme.get());
        folvia::ui::applyApplicationTheme(*qApp);
    }
    ~CurrentTheme()
    {
        folvia::ui::setCurrentThemeState(nullptr);
        folvia::ui::applyApplicationTheme(*qApp);
    }
    std::unique_ptr<folvia::ui::ThemeState> theme;
};

// Writes the widget to screenshotDir()/<name>.png.
inline void screenshot(QWidget &widget, const QString &name)
{
    folvia::test::expectScreenReads(&widget, name);
}

} // namespace folvia::test::ui
