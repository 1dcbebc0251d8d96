// SPDX-License-Identifier: MIT
#pragma once

#include <support/side_connection.h>
#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <storage/error_log.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <utility>

namespace folvia::test::aiprefs {

using folvia::test::PlainProtector;
using folvia::test::RecordingErrorLog;

// A preferences store on a fresh folder, with a side door to the raw rows.
class PreferencesFixture : public TempWorkspace {
private:
    // Runs op on a second connection to the store's database file and blocks until its result is
    // there. The helpers below go through here, so they see and change rows without the store
    // taking part.
    template <typename F> auto onFile(F op)
    {
        auto db = run(platform::sqlite::Database::open(*store.databasePath(), sideConnection()));
        // Closes the database in a destructor, so the close also happens when op throws. The
        // return value is built before the destructor runs.
        struct Closer {
            std::shared_ptr<platform::sqlite::Database> db;
            ~Closer() { run(db->close()); }
        } closer{db};
        return run(db->run(std::move(op)));
    }

public:
    // The store is a member and therefore already constructed when this body runs, so tests begin
    // with an initialised store.
    PreferencesFixture() { run(store.init()); }

    // The stored value and tag of the key's row, whatever its tag.
    std::optional<std::pair<QString, QString>> rawRow(const QString &key)
    {
        auto rows = onFile([key](platform::sqlite::Connection &c) {
            return c.query("SELECT value, type FROM preferences WHERE key = ?", key);
        });
        if (rows.empty())
            return std::nullopt;
        // A NULL column becomes an empty string, so nullopt from this method means that the row is
        // missing.
        return std::pair{platform::sqlite::toOptionalText(rows.front().at(0)).value_or(QString()),
                         platform::sqlite::toOptionalText(rows.front().at(1)).value_or(QString())};
    }

    std::optional<QString> raw(const QString &key)
    {
        auto row = rawRow(key);
        if (!row)
            return std::nullopt;
        return row->first;
    }

    // Writes the row past the store and replaces one with the same key. Being an INSERT, it also
    // fires insert triggers, so plant a row before installing a trigger on its key.
    void plant(const QString &key, const QString &value, const QString &tag)
    {
        onFile([key, value, tag](platform::sqlite::Connection &c) {
            c.execute("INSERT OR REPLACE INTO preferences(key, value, type) VALUES (?, ?, ?)", key, value, tag);
        });
    }

    // Installs a trigger; writes of some rows then fail like a full disk.
    void execScript(std::string sql)
    {
        onFile([sql](platform::sqlite::Connection &c) { c.execScript(sql); });
    }

    PlainProtector protector;
    RecordingSleeper sleeper;
    // Built from the protector and sleeper, so it has to stay declared after them.
    storage::PreferencesStore store{paths, protector, sleeper};
    RecordingErrorLog errorLog;
};

} // namespace folvia::test::aiprefs
