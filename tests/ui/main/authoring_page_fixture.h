// SPDX-License-Identifier: MIT
#pragma once

#include "../../ai/chat_test_harness.h"
#include "../table/table_fixture.h"

#include <ui/authoring/ai_column_panel.h>
#include <ui/authoring/column_editor_dialog.h>
#include <ui/authoring/items_page_authoring.h>
#include <ui/authoring/prompt_palette.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/main/authoring_items_page.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>

#include <ai/ai_column_run.h>
#include <ai/ai_service_run_backend.h>
#include <ai/prompts_provider.h>
#include <ai/vector_store_ops.h>

#include <platform/async.h>

#include <storage/vector_store.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace folvia::test::authoring {

using test::ui::kReadingList;
using test::ui::kThesis;

// The first widget of that type shown in the window, or null.
template <typename T> T *shownIn(QWidget *window)
{
    if (!window)
        return nullptr;
    for (T *widget : window->findChildren<T *>())
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// The authoring services over a test library, as the program's root
// context gives them to the main window: an AI service whose chat providers
// are fakes on 127.0.0.1, the column store, the cells being filled and the
// AI-column runs. Goes before the library it works on.
struct AuthoringStack {
    explicit AuthoringStack(test::ui::UiLibraryEnv &library) : lib(library) {}
    // What the page started with these services ends before they go: the
    // prompts' read (the worker runs operations in order), the library's
    // loads and the column writes.
    ~AuthoringStack()
    {
        run(h.preferences.getString(storage::prefs::kCustomPrompts.key()));
        lib.settle();
        run(store.flushAll());
    }

    folvia::ui::AuthoringServices services()
    {
        return {*h.service, backend, prompts, store, cells, runner, lib.state, lib.db, lib.notifications};
    }

    test::ui::UiLibraryEnv &lib;
    ChatHarness h;
    ManualClock clock;
    RecordingSleeper writeSleeper;
    ai::ColumnStore store{lib.db, clock, writeSleeper};
    ai::AIServiceRunBackend backend{*h.service};
    ai::PromptsProvider prompts{h.preferences, h.errorLog};
    ai::TableCells cells;
    ai::AiColumnRunner runner{backend, store, cells, lib.notifications, lib.sleeper};
};

// An items page with its authoring screens over a library whose items are
// in the index database, an AI service whose five chat providers are fakes
// on 127.0.0.1, and the column store. Every item has an abstract, so every
// run has a source to send.
struct AuthoringRig {
    AuthoringRig()
    {
        h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
        h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
        h.service->setItemSources(env.lib.db, ops);
        env.lib.fill(test::ui::nestedCollections());
        makeRunner();
    }
    ~AuthoringRig()
    {
        closePage();
        run(env.store->flushAll());
    }

    // The page goes once the runs its screens started have ended, before
    // the services they use.
    void closePage()
    {
        if (page)
            run(platform::whenSpawnedTasksEnd(page.get(), std::chrono::seconds(10)));
        page.reset();
        processEvents();
    }

    void makeRunner()
    {
        runner = std::make_unique<ai::AiColumnRunner>(backend, *env.store, env.cells, env.lib.notifications,
                                                      env.lib.sleeper);
    }

    // Items first..first+count-1 of a collection, each with an abstract.
    void seed(const QString &collection, int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i) {
            storage::ItemRecord item;
            item.itemKey = test::ui::itemKey(i);
            item.collections = QStringLiteral("[\"%1\"]").arg(collection);
            item.groupId = QString(QLatin1String(""));
            item.title = QStringLiteral("Paper %1").arg(i, 3, 10, QLatin1Char('0'));
            item.author = QStringLiteral("Author %1").arg(i % 7);
            item.year = QString::number(2000 + i % 25);
            item.itemType = QStringLiteral("journalArticle");
            item.abstract = QStringLiteral("The abstract of item %1").arg(i);
            run(env.lib.db.upsertItem(item));
        }
        run(env.lib.preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
    }

    folvia::ui::AuthoringServices services()
    {
        return {*h.service, backend,       prompts,    *env.store,           env.cells,
                *runner,    env.lib.state, env.lib.db, env.lib.notifications};
    }

    // Shows the page on the selected collection and waits for its columns.
    folvia::ui::ItemsTable &openPage()
    {
        page.reset(folvia::ui::createAuthoringItemsTable(
            env.services(), services(), {}, [this](int tab) { settingsTabs.push_back(tab); }, nullptr, &authoring));
        page->resize(1280, 800);
        page->show();
        EXPECT_TRUE(waitUntil([this] { return page->state().columnsEditable(); }));
        return *page;
    }

    // The program quits and starts again on the same workspace.
    // Another collection is shown; as in the program, the selection cancels
    // the AI-column runs (the test library's hooks do not).
    void selectCollection(const QString &collection)
    {
        runner->cancelAiBatches();
        env.select(collection);
    }

    void restart()
    {
        closePage();
        runner.reset();
        env.makeStore();
        makeRunner();
    }

    folvia::ui::ItemsPageAuthoring &screens() { return *authoring; }
    folvia::ui::ColumnEditorDialog *editor() { return shownIn<folvia::ui::ColumnEditorDialog>(page.get()); }
    folvia::ui::ConfirmDialog *confirm() { return shownIn<folvia::ui::ConfirmDialog>(page.get()); }
    folvia::ui::PromptPalette *palette() { return shownIn<folvia::ui::PromptPalette>(page.get()); }

    // The text the page shows in a custom cell.
    QString cellText(const QString &itemKey, const QString &columnName) const
    {
        const folvia::ui::ItemsTableModel &model = page->model();
        return model.cellText(model.rowOfItem(itemKey), model.columnOfKey(columnName));
    }

    void savePrompts(QList<ai::CustomPrompt> list) { EXPECT_TRUE(run(prompts.savePrompts(std::move(list)))); }

    test::ui::TableEnv env;
    ChatHarness h;
    storage::VectorStore vectors{env.lib.paths, env.lib.sleeper, env.clock};
    ai::VectorStoreOps ops{vectors, env.lib.db, env.lib.notifications};
    ai::AIServiceRunBackend backend{*h.service};
    ai::PromptsProvider prompts{h.preferences, h.errorLog};
    std::unique_ptr<ai::AiColumnRunner> runner;
    std::unique_ptr<folvia::ui::ItemsTable> page;
    folvia::ui::ItemsPageAuthoring *authoring = nullptr;
    std::vector<int> settingsTabs;
};

} // namespace folvia::test::authoring
