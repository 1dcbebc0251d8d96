// SPDX-License-Identifier: MIT
#pragma once

#include "../main/ui_library_fixture.h"

#include <ui/table/items_table.h>

#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <storage/index_writers.h>
#include <storage/preference_keys.h>

#include <platform/sqlite/connection.h>

#include <memory>

namespace folvia::test::ui {

inline const QString kReadingList = QStringLiteral("AAAA1111");
inline const QString kThesis = QStringLiteral("EEEE5555");

// An item key of eight characters: "K" and the number.
inline QString itemKey(int i)
{
    return QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
}

// A library with collections, items stored in the index database and the
// column store over it; nothing is selected until the test selects.
struct TableEnv {
    TableEnv() { makeStore(); }
    // A column load still going resumes on the store: it ends first.
    ~TableEnv() { lib.settle(); }

    void makeStore()
    {
        if (store)
            run(store->flushAll());
        store = std::make_unique<ai::ColumnStore>(lib.db, clock, writeSleeper);
    }

    // Items 0..count-1 of a collection, with titles from `title`.
    void seed(const QString &collection, int count, const std::function<QString(int)> &title = {}, int offset = 0)
    {
        for (int i = offset; i < offset + count; ++i) {
            storage::ItemRecord item;
            item.itemKey = itemKey(i);
            item.collections = QStringLiteral("[\"%1\"]").arg(collection);
            // The personal library's rows have an empty group id, not NULL.
            item.groupId = QString(QLatin1String(""));
            item.title = title ? title(i) : QStringLiteral("Paper %1").arg(i, 3, 10, QLatin1Char('0'));
            item.author = QStringLiteral("Author %1").arg(i % 7);
            item.year = QString::number(2000 + i % 25);
            item.itemType = QStringLiteral("journalArticle");
            item.abstract = i % 3 == 0 ? QString() : QStringLiteral("The abstract of item %1").arg(i);
            run(lib.db.upsertItem(item));
        }
        run(lib.preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
    }

    void select(const QString &collection) { run(lib.state.selectCollection(collection)); }

    ai::ColumnSet *columns(const QString &collection) { return run(store->load(collection)); }

    // The stored list of a collection, or none.
    std::optional<QString> storedColumns(const QString &collection)
    {
        auto db = run(lib.db.getColumnsDatabase());
        return run(db->run([collection](platform::sqlite::Connection &c) -> std::optional<QString> {
            auto rows = c.query("SELECT column_config FROM custom_columns WHERE collection_id = ?", collection);
            if (rows.empty())
                return std::nullopt;
            return rows.front().text(QStringLiteral("column_config"));
        }));
    }

    void storeRawColumns(const QString &collection, const QString &text)
    {
        auto db = run(lib.db.getColumnsDatabase());
        run(db->run([collection, text](platform::sqlite::Connection &c) {
            c.execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES (?, ?)", collection,
                      text);
        }));
    }

    folvia::ui::ItemsTableServices services()
    {
        return folvia::ui::ItemsTableServices{lib.state, lib.preferences, lib.notifications, store.get()};
    }

    UiLibraryEnv lib;
    ManualClock clock;
    RecordingSleeper writeSleeper;
    ai::TableCells cells;
    std::unique_ptr<ai::ColumnStore> store;
};

// A custom column of plain text cells, or an AI column.
inline ai::CustomColumn textColumn(const QString &displayName, double width = 200.0)
{
    ai::CustomColumn column;
    column.displayName = displayName;
    column.name = ai::deriveColumnName(displayName);
    column.width = width;
    column.aiConfig = ai::disabledAiConfig();
    return column;
}

} // namespace folvia::test::ui
