// SPDX-License-Identifier: MIT
#include "../table/table_fixture.h"

#include "../../ai/chat_test_harness.h"
#include "../controls/renderer_checks.h"

#include <fakes/fake_http_server.h>
#include <fakes/file_open_watch.h>

#include <ui/authoring/cell_overlay.h>
#include <ui/authoring/floating_cell_editor.h>
#include <ui/authoring/items_page_authoring.h>
#include <ui/controls/icon_button.h>
#include <ui/main/authoring_items_page.h>
#include <ui/table/column_header_menu.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <ai/ai_column_run.h>
#include <ai/ai_service_run_backend.h>
#include <ai/chat_model_catalogue.h>
#include <ai/prompts_provider.h>
#include <ai/vector_store_ops.h>

#include <storage/vector_store.h>

#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::itemKey;
using test::ui::kReadingList;

// Drives the items table page with synthesised mouse and key events and checks the outcome in its
// model, proxy and state. PageRig builds and shows the page, either alone or with its authoring
// screens. The titles are read through the proxy, row by row, so they come in the order the user
// sees, after sorting and filtering. Each test seeds the items, fills the collections and selects
// one before it builds the rig, then waits for columnsEditable() before it adds a column. The
// restart test destroys its first page, makes a new store over the same environment and builds a
// second page from what was saved.
QStringList shownTitles(const ItemsTable &page)
{
    QStringList titles;
    for (int r = 0; r < page.proxy().rowCount(); ++r)
        titles << page.proxy().index(r, ItemsTableModel::kTitleColumn).data().toString();
    return titles;
}

// Owns the page and shows it on construction. The environment is taken by reference and has to
// outlive the rig, because the page is built from its services and its cells.
struct PageRig {
    // The page alone.
    explicit PageRig(test::ui::TableEnv &env)
    {
        // This way screens stays null, so a test that looks at cell editors has to use the other
        // constructor.
        page = std::make_unique<ItemsTable>(env.services(), &env.cells, nullptr);
        show();
    }
    // The page with its authoring screens, as the program shows it.
    PageRig(test::ui::TableEnv &env, AuthoringServices authoring)
    {
        // The page goes to the unique_ptr, while the authoring object's address comes back through
        // the last argument. Default member values are set before the constructor body runs, so
        // the nullptr of screens cannot overwrite that address.
        page.reset(createAuthoringItemsTable(env.services(), authoring, {}, {}, nullptr, &screens));
        show();
    }
    void show()
    {
        // The size is set before showing, so the page is first laid out at the size that later
        // cell rectangles and grabs rely on.
        page->resize(1280, 800);
        page->show();
    }
    std::unique_ptr<ItemsTable> page;
    // Null for a page built alone; the rig never deletes it.
    ItemsPageAuthoring *screens = nullptr;
};

// The way a user works: a custom AI column is added and run against a chat
// server, a cell is edited by hand, the rows are sorted and searched and the
// view mode is switched; after a restart everything is as it was left.
TEST(ItemsTablePage, AColumnRunEditSortSearchAndViewModeSurviveARestart)
{
    // Declared first and therefore destroyed last: the vector store, the runner and both pages
    // below are built from its parts.
    test::ui::TableEnv env;
    env.seed(kReadingList, 12);
    env.lib.fill(test::ui::nestedCollections());
    env.select(kReadingList);

    test::ChatHarness h;
    h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
    h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
    h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
    storage::VectorStore vectors{env.lib.paths, env.lib.sleeper, env.clock};
    ai::VectorStoreOps ops{vectors, env.lib.db, env.lib.notifications};
    h.service->setItemSources(env.lib.db, ops);
    ai::AIServiceRunBackend backend{*h.service};
    ai::AiColumnRunner runner{backend, *env.store, env.cells, env.lib.notifications, env.lib.sleeper};
    ai::PromptsProvider prompts{h.preferences, h.errorLog};
    const AuthoringServices authoring{*h.service, backend,       prompts,    *env.store,           env.cells,
                                      runner,     env.lib.state, env.lib.db, env.lib.notifications};

    const QString model = ai::ChatModelCatalogue::modelsOf(QStringLiteral("OpenAI")).front();
    {
        // The inner block ends the first page's life before the store is replaced, so the second
        // page can take nothing over from it in memory.
        PageRig rig(env, authoring);
        ItemsTable &page = *rig.page;
        ASSERT_TRUE(waitUntil([&] { return page.shownView() == "table" && page.state().columnsEditable(); }));
        EXPECT_EQ(page.toolbar()->title(), "Reading list");
        EXPECT_EQ(page.model().rows(), env.lib.state.items());
        EXPECT_EQ(page.proxy().rowCount(), 12);

        ai::CustomColumn column = test::ui::textColumn(QStringLiteral("Key findings"));
        column.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), model, false, {false, false, true, false});
        const ai::ColumnPtr added = page.state().addColumn(column);
        // Three fixed columns and the new one make 4, which puts the custom column at index 3.
        ASSERT_EQ(page.model().columnCount(), 4);
        EXPECT_EQ(page.mainHeader()->sectionSize(3), 200);

        // The server gives the same answer to every request, so the run leaves one known text in
        // each of the 12 cells, with its asterisks kept as typed.
        h.server(test::ChatProvider::OpenAI).setReply(QStringLiteral("Finding **one**"));
        ai::AiColumnRun columnRun;
        columnRun.collectionId = kReadingList;
        columnRun.column = added;
        for (int i = 0; i < 12; ++i)
            columnRun.itemKeys << itemKey(i);
        run(runner.runAiColumnBatch(columnRun));
        const int column3 = page.model().columnOfKey(QStringLiteral("key_findings"));
        ASSERT_EQ(column3, 3);
        // Rows are looked up by item key in the source model, so these checks hold whatever order
        // the proxy shows.
        EXPECT_EQ(page.model().cellText(page.model().rowOfItem(itemKey(5)), column3), "Finding **one**");

        // A press on the cell opens its floating editor; the text typed over
        // the cell's is saved with Control+Enter.
        const QRect cell = page.cellRect(itemKey(1), QStringLiteral("key_findings"));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(page.mainView()->viewport(), Qt::LeftButton, {}, cell.center());
        // The overlay is tested before its inner editor is asked for, so the condition can be
        // polled while neither exists yet.
        ASSERT_TRUE(waitUntil([&] { return rig.screens->cellEditor() && rig.screens->cellEditor()->editor(); }));
        FloatingCellEditor *editor = rig.screens->cellEditor()->editor();
        EXPECT_EQ(editor->text(), "Finding **one**");
        // The mode button is pressed only when the editor did not open for editing, so the test
        // does not depend on the mode it starts in.
        if (!editor->isEditing())
            QTest::mouseClick(editor->modeButton(), Qt::LeftButton);
        ASSERT_TRUE(editor->isEditing());
        QPlainTextEdit *field = editor->textField();
        field->setFocus();
        // Control+A selects the old answer, so the typed text replaces it instead of being added
        // to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("Edited by hand"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        // The editor's closing is the signal to go on; the model is read only after it.
        ASSERT_TRUE(waitUntil([&] { return rig.screens->cellEditor() == nullptr; }));
        EXPECT_EQ(page.model().cellText(page.model().rowOfItem(itemKey(1)), column3), "Edited by hand");

        // Sorting orders the same rows without reading them again or cancelling runs.
        const auto rowsBefore = env.lib.state.items();
        run(page.handleColumnMenuAction(QStringLiteral("sort_desc"), QStringLiteral("title")));
        // The titles run from "Paper 000" to "Paper 011", so descending order puts 011 first.
        EXPECT_EQ(shownTitles(page).front(), "Paper 011");
        EXPECT_EQ(env.lib.state.items(), rowsBefore);
        EXPECT_FALSE(runner.batchProcessingCancelled());

        // The search finds the edited text, 300 ms after the last key.
        TableSearchBar *search = page.toolbar()->searchBar();
        search->expand();
        QTest::keyClicks(search->field(), QStringLiteral("by hand"));
        // Read straight after the last key, while the delay is still running: a filter applied on
        // every key would already show 1 row here.
        EXPECT_EQ(page.proxy().rowCount(), 12);
        ASSERT_TRUE(waitUntil([&] { return page.proxy().rowCount() == 1; }));
        // Only the cell of item 1 was edited; the other 11 hold "Finding **one**", which does not
        // contain "by hand".
        EXPECT_EQ(shownTitles(page), QStringList{"Paper 001"});
        QTest::mouseClick(search->findChild<QWidget *>(QStringLiteral("searchClear")), Qt::LeftButton);
        // Clearing is checked without a wait, so it has to bring the rows back at once and not
        // after the typing delay.
        EXPECT_EQ(page.proxy().rowCount(), 12);

        QTest::mouseClick(page.toolbar()->button(QStringLiteral("toolbarView")), Qt::LeftButton);
        EXPECT_EQ(page.state().viewMode(), ViewMode::expanded);
        EXPECT_EQ(page.mainView()->verticalHeader()->defaultSectionSize(), 300);
        // Both preferences have to be stored before the block ends, or the second page could start
        // without them. The sort order is kept under a key that ends in the collection's key.
        ASSERT_TRUE(waitUntil([&] {
            return run(env.lib.preferences.getString(QStringLiteral("viewMode"))) ==
                       std::optional<QString>("expanded") &&
                   run(env.lib.preferences.getString(QStringLiteral("sort_prefs_AAAA1111"))).has_value();
        }));
        EXPECT_TRUE(page.toolbar()->button(QStringLiteral("toolbarExport"))->isEnabled());
    }

    // The first runner was built on the old store, so the restart needs a new runner as well as a
    // new store. The preferences and cells of the environment stay and supply the saved values.
    env.makeStore();
    ai::AiColumnRunner restarted{backend, *env.store, env.cells, env.lib.notifications, env.lib.sleeper};
    PageRig rig(env, AuthoringServices{*h.service, backend, prompts, *env.store, env.cells, restarted, env.lib.state,
                                       env.lib.db, env.lib.notifications});
    ItemsTable &page = *rig.page;
    // View mode, sort order and columns are waited for together, because the checks below would
    // fail on a page that has restored only some of them.
    ASSERT_TRUE(waitUntil([&] {
        return page.state().columnsEditable() && page.state().viewMode() == ViewMode::expanded &&
               !page.state().sortAscending();
    }));
    ASSERT_EQ(page.model().columnCount(), 4);
    EXPECT_EQ(page.model().headerData(3, Qt::Horizontal).toString(), "Key findings");
    EXPECT_EQ(page.model().cellText(page.model().rowOfItem(itemKey(1)), 3), "Edited by hand");
    // Item 7 was never edited, so it proves that the answer of the run itself was saved, beside
    // the hand edit of item 1.
    EXPECT_EQ(page.model().cellText(page.model().rowOfItem(itemKey(7)), 3), "Finding **one**");
    EXPECT_EQ(shownTitles(page).front(), "Paper 011");
    EXPECT_EQ(page.mainView()->verticalHeader()->defaultSectionSize(), 300);
}

// The column menu: sort entries for every column, edit and delete only for
// custom ones; deleting asks first and removes the column from the store.
TEST(ItemsTablePage, ColumnMenuSortsPinsAndDeletes)
{
    test::ui::TableEnv env;
    env.seed(kReadingList, 6);
    env.lib.fill(test::ui::nestedCollections());
    env.select(kReadingList);
    PageRig rig(env);
    ItemsTable &page = *rig.page;
    ASSERT_TRUE(waitUntil([&] { return page.state().columnsEditable(); }));
    page.state().addColumn(test::ui::textColumn(QStringLiteral("Sources"))); // a custom column named like a fixed one
    ASSERT_EQ(page.model().columnCount(), 4);

    // The fixed Sources column and the custom one share a title, so the menu has to go by the
    // column and not by its header text: no delete entry for the first, one for index 3.
    page.showColumnMenu(ItemsTableModel::kSourcesColumn, QPoint(300, 100));
    ASSERT_NE(page.columnMenu(), nullptr);
    EXPECT_EQ(page.columnMenu()->entry(QStringLiteral("delete")), nullptr);
    page.showColumnMenu(3, QPoint(300, 100));
    ASSERT_NE(page.columnMenu(), nullptr);
    ASSERT_NE(page.columnMenu()->entry(QStringLiteral("delete")), nullptr);
    QTest::mouseClick(page.columnMenu()->entry(QStringLiteral("delete")), Qt::LeftButton);
    QWidget *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The confirmation is looked for among the application's widgets, since the page offers no
        // access to it here. The visibility test skips hidden buttons of the same name.
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->objectName() == QLatin1String("confirmButton") && w->isVisible())
                confirm = w;
        }
        return confirm != nullptr;
    }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().columnCount() == 3; }));
    // Pending writes are finished first, so the stored text is the final one: an empty list, which
    // differs from having no entry.
    run(env.store->flushAll());
    EXPECT_EQ(env.storedColumns(kReadingList), std::optional<QString>("[]"));

    // Pinning Title puts it into the frozen pane, which scrolls with the body.
    page.state().togglePin(QStringLiteral("Title"));
    EXPECT_TRUE(page.frozenView()->isVisibleTo(&page));
    // A pinned column is hidden in the body and shown in the frozen pane, so it appears once. The
    // shared selection model keeps a selected row selected in both.
    EXPECT_TRUE(page.mainView()->isColumnHidden(ItemsTableModel::kTitleColumn));
    EXPECT_FALSE(page.frozenView()->isColumnHidden(ItemsTableModel::kTitleColumn));
    EXPECT_EQ(page.frozenView()->selectionModel(), page.mainView()->selectionModel());
    // Six rows of 300 need 1800, far more than a page 400 high, so the bars have room for the
    // value 250.
    page.state().setViewMode(ViewMode::expanded);
    page.resize(900, 400);
    // A scroll bar cuts values to its range, so the resize has to be worked off before the value
    // is set.
    QCoreApplication::processEvents();
    page.mainView()->verticalScrollBar()->setValue(250);
    EXPECT_EQ(page.frozenView()->verticalScrollBar()->value(), 250);
}

// Outside texts are drawn inert and never break the painting: HTML, links,
// right-to-left text, emoji and a text of a megabyte.
// Stands in for the platform's opener of the schemes a text can name.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kSchemes[] = {"http", "https", "file"};
    LinkCatcher()
    {
        // Qt calls the handler by its name, so handle has to stay a slot that takes a QUrl.
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
    }
    ~LinkCatcher() override
    {
        // Handlers are registered for the whole process, so they are taken back here; otherwise
        // links opened in later tests would still be sent to this object.
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void handle(const QUrl &url) { urls.append(url); }
};

// Titles and answers are data: markup in them is shown as typed, a picture
// they name (a real file, a loopback server) is neither fetched nor drawn,
// a press on a link's text opens nothing, and a megabyte title paints.
TEST(ItemsTablePage, HostileTextsPaintInertly)
{
    const test::RedPicture picture;
    test::FakeHttpServer server;
    const QString remote = server.url(QStringLiteral("/x.png")).toString();
    test::ui::TableEnv env;
    // One million letters and the 8 characters of " **end**" give 1,000,008, the size compared at
    // the end.
    const QString huge = QString(1'000'000, QLatin1Char('x')) + QStringLiteral(" **end**");
    const QStringList titles{
        QStringLiteral("<img src=\"%1\"><img src=\"%2\"><b>bold</b>").arg(remote, picture.fileUrl()),
        QStringLiteral("[click](%1) and <a href=\"%1\">anchor</a>").arg(picture.fileUrl()),
        QString::fromUtf8("שלום עולם مرحبا"), QString::fromUtf8("😀👩‍🔬🏳️‍🌈"), huge};
    env.seed(kReadingList, static_cast<int>(titles.size()), [&](int i) { return titles[i]; });
    env.lib.fill(test::ui::nestedCollections());
    env.select(kReadingList);
    PageRig rig(env);
    ItemsTable &page = *rig.page;
    ASSERT_TRUE(waitUntil([&] { return page.state().columnsEditable(); }));
    const ai::ColumnPtr column = page.state().addColumn(test::ui::textColumn(QStringLiteral("Answer")));
    // The same texts go into the custom column too, so title cells and answer cells are both put
    // to the test.
    for (int i = 0; i < titles.size(); ++i)
        page.state().saveCellEdit(itemKey(i), column->name, titles[i]);
    // Watching begins after the picture and the rows exist, so just the painting and the presses
    // are counted. A watch that failed to start would report no touches and prove nothing, hence
    // the assertion.
    test::FileOpenWatch watch({picture.path()});
    ASSERT_TRUE(watch.isWatching());
    LinkCatcher catcher;
    for (ViewMode mode : {ViewMode::compact, ViewMode::comfortable, ViewMode::expanded}) {
        page.state().setViewMode(mode);
        const QImage image = page.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The local picture is red, so a single red pixel would mean that it was drawn.
        EXPECT_EQ(test::redPixels(image), 0);
    }
    for (const QString &key : {QStringLiteral("title"), column->name}) {
        SCOPED_TRACE(key.toStdString());
        const QRect cell = page.cellRect(itemKey(1), key);
        ASSERT_TRUE(cell.isValid());
        // Item 1 holds the link text. The point lies 8 past the inset, on the first letters and
        // not in the empty margin.
        const QPoint onLink(cell.left() + page.state().rowMetrics().inset + 8, cell.center().y());
        QTest::mouseClick(page.mainView()->viewport(), Qt::LeftButton, {}, onLink);
        // Anything the press has queued gets its chance to run before the handlers and the server
        // are checked.
        test::processEvents();
    }
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(watch.touches(), 0) << watch.touchedFiles().join(u' ').toStdString();
    EXPECT_EQ(page.model().cellText(page.model().rowOfItem(itemKey(4)), 3).size(), huge.size());
}

} // namespace
} // namespace folvia::ui

#include "items_table_page_test.moc"
