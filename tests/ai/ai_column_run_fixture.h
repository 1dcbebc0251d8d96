// SPDX-License-Identifier: MIT
#pragma once

#include "fake_run_backend.h"

#include <ai/ai_column_run.h>
#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/workspace_paths.h>

#include <support/service_doubles.h>
#include <support/test_support.h>

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace folvia::test {

// An AI-column runner over a fresh columns database and a scripted backend;
// every wait is recorded, none is waited.
inline const QString kCollection = QStringLiteral("COLL0001");
// A second collection, for tests where two collections must be kept apart.
inline const QString kOther = QStringLiteral("COLL0002");

// The internal name is derived from the display name, so "My Notes" is found as "my_notes". Of the
// four source flags the third, the abstract, is on.
inline ai::CustomColumn aiColumn(const QString &displayName, bool overwrite = false)
{
    ai::CustomColumn c;
    c.displayName = displayName;
    c.name = ai::deriveColumnName(displayName);
    c.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), overwrite,
                                     {false, false, true, false});
    return c;
}

// keys(3) gives K0, K1, K2; keys(0) gives an empty list.
inline QStringList keys(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("K%1").arg(i));
    return list;
}

class AiColumnRunTest : public ::testing::Test {
protected:
    AiColumnRunTest()
    {
        // The workspace folder must exist and be named in the settings before makeStore opens the
        // database in it.
        QDir().mkpath(root.file(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey),
                            root.file(QStringLiteral("workspace")));
        makeStore();
    }

    // Also plays the program's restart: pending writes are flushed, then runner and store go
    // before the database they use is replaced. Sets loaded earlier belong to the old store, so a
    // test has to load again afterwards.
    void makeStore()
    {
        runner.reset();
        if (store)
            run(store->flushAll());
        store.reset();
        database = std::make_unique<storage::IndexDatabase>(paths, dbSleeper);
        store = std::make_unique<ai::ColumnStore>(*database, clock, writeSleeper);
        runner = std::make_unique<ai::AiColumnRunner>(backend, *store, cells, notifications, runSleeper);
    }

    ai::ColumnSet *load(const QString &id = kCollection) { return run(store->load(id)); }

    // The callbacks write into this fixture's lists, so the run must end before the fixture does.
    // The local variable hides the helper function run, which cannot be called in here.
    ai::AiColumnRun request(ai::ColumnPtr column, QStringList itemKeys, std::optional<QString> collection = kCollection)
    {
        ai::AiColumnRun run;
        run.collectionId = std::move(collection);
        run.column = std::move(column);
        run.itemKeys = std::move(itemKeys);
        run.groupId = QStringLiteral("4711");
        run.onProcessingChanged = [this](const QString &key, bool on) { processing.push_back({key, on}); };
        run.onValueChanged = [this](const QString &key, const QString &answer) { valued.push_back({key, answer}); };
        return run;
    }

    // Gives the keys in the order they were unmarked; a key unmarked twice appears twice.
    QStringList reportedOff() const
    {
        QStringList off;
        for (const auto &[key, on] : processing)
            if (!on)
                off.append(key);
        return off;
    }

    // Declared first because the members below take their paths from it, and so destroyed after
    // them.
    TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    RecordingSleeper dbSleeper;
    RecordingSleeper writeSleeper;
    // Kept apart from the other two sleepers, so its list holds the runner's pauses without any
    // database or store waits.
    RecordingSleeper runSleeper;
    ManualClock clock;
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    ai::TableCells cells;
    FakeRunBackend backend;
    std::unique_ptr<storage::IndexDatabase> database;
    std::unique_ptr<ai::ColumnStore> store;
    std::unique_ptr<ai::AiColumnRunner> runner;
    std::vector<std::pair<QString, bool>> processing;
    std::vector<std::pair<QString, QString>> valued;
};

} // namespace folvia::test
