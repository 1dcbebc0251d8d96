// SPDX-License-Identifier: MIT
#pragma once

#include <support/side_connection.h>
#include <support/service_doubles.h>
#include <support/test_support.h>

#include <ai/ai_service.h>
#include <ai/prompts_provider.h>
#include <ai/similarity_service.h>

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace folvia::test::authoring {

// The services the authoring screens and the model selector use, over a
// workspace folder. Two environments on the same folder are the program
// before and after a restart. No request leaves the machine: the screens
// only read and write preferences.
struct AuthoringEnv {
    explicit AuthoringEnv(const QString &rootPath) : root(rootPath) { run(preferences.init()); }
    ~AuthoringEnv()
    {
        // Stores the screens started and did not wait for end before the
        // database goes: its worker runs operations in order.
        run(preferences.getString(QStringLiteral("custom_prompts")));
        processEvents();
    }

    // Runs op on a connection of its own to the preferences file.
    template <typename F> auto onFile(F op)
    {
        auto db = run(platform::sqlite::Database::open(*preferences.databasePath(), sideConnection()));
        struct Closer {
            std::shared_ptr<platform::sqlite::Database> db;
            ~Closer() { run(db->close()); }
        } closer{db};
        return run(db->run(std::move(op)));
    }

    // The raw stored text of a preference, whatever its type.
    std::optional<QString> raw(const QString &key)
    {
        auto rows = onFile([key](platform::sqlite::Connection &c) {
            return c.query("SELECT value FROM preferences WHERE key = ?", key);
        });
        if (rows.empty())
            return std::nullopt;
        return platform::sqlite::toOptionalText(rows.front().at(0));
    }

    void plant(const QString &key, const QString &value, const QString &type)
    {
        onFile([key, value, type](platform::sqlite::Connection &c) {
            c.execute("INSERT OR REPLACE INTO preferences (key, value, type) VALUES (?, ?, ?)", key, value, type);
            return 0;
        });
    }

    // Makes every later write of the preferences fail, or lets them through again.
    void failWrites(bool fail)
    {
        onFile([fail](platform::sqlite::Connection &c) {
            if (fail)
                c.execute("CREATE TRIGGER IF NOT EXISTS refuse_writes BEFORE INSERT ON preferences "
                          "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
            else
                c.execute("DROP TRIGGER IF EXISTS refuse_writes");
            return 0;
        });
    }

    // The shown notifications' texts, oldest first.
    QStringList shown() const
    {
        QStringList texts;
        for (const auto &notification : notifications.notifications())
            texts.push_back(notification->message());
        return texts;
    }

    QString root;
    platform::StandardFolders folders = platform::StandardFolders::under(root);
    platform::SettingsKeyValueStore keyValues{root + QStringLiteral("/settings.ini")};
    storage::WorkspacePaths paths{keyValues, folders};
    PlainProtector protector;
    RecordingSleeper sleeper;
    storage::PreferencesStore preferences{paths, protector, sleeper};
    RecordingErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    platform::DeploymentSettings settings;
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::AIService ai{http, settings, preferences, keyValues, notifications, similarity};
    ai::PromptsProvider prompts{preferences, errorLog};
};

inline QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result.push_back(QString::fromUtf8(name));
    return result;
}

} // namespace folvia::test::authoring
