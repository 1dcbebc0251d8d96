// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include "../controls/renderer_checks.h"

#include <ui/authoring/cell_overlay.h>
#include <ui/authoring/editor_ai_panel.h>
#include <ui/authoring/editor_history.h>
#include <ui/authoring/floating_cell_editor.h>
#include <ui/authoring/markdown_preview.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/themed_button.h>
#include <ui/table/items_proxy_model.h>

#include <fakes/fake_http_server.h>
#include <fakes/file_open_watch.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <semaphore>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::authoring::AuthoringRig;
using test::authoring::kReadingList;
using test::ui::itemKey;

// Tests the floating cell editor from whole sessions on an items page down to its history and
// geometry functions. Most tests build an EditorRig, which plants a text in one custom column
// cell, and open the editor over it. They then type, drag or click and check the editor, the cell
// and the stored preferences. Opening, saving, closing and AI answers finish asynchronously, so
// tests wait for a visible sign of the end before they check. Two tests hold the preferences'
// worker to look at the editor before its stored settings arrive.
void sendMouseAt(QWidget *widget, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses at the widget's centre, moves the pointer by each step in turn
// (the widget may move with it), releases.
void drag(QWidget *widget, const std::vector<QPointF> &steps)
{
    // Kept in global coordinates from here on. The widget may move under the pointer, so
    // sendMouseAt works out the local point anew for each event, where a local point kept from the
    // press would drift with the widget.
    QPointF at = widget->mapToGlobal(QPointF(widget->width() / 2.0, widget->height() / 2.0));
    sendMouseAt(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (QPointF step : steps) {
        at += step;
        sendMouseAt(widget, QEvent::MouseMove, at, Qt::LeftButton);
    }
    sendMouseAt(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// An items page with a custom column "Notes draft" whose second item holds a text.
struct EditorRig : AuthoringRig {
    // The order matters: the page needs the seeded and selected list, the column needs the page,
    // and the cell text needs the column's name. The events processed at the end let queued work
    // run before a test opens the editor.
    explicit EditorRig(const QString &opening = QStringLiteral("First draft"))
    {
        seed(kReadingList, 4);
        env.select(kReadingList);
        openPage();
        column = page->state().addColumn(test::ui::textColumn(QStringLiteral("Notes draft")));
        page->state().saveCellEdit(itemKey(1), column->name, opening);
        test::processEvents();
    }

    // What an open editor started (the model choice waits for the AI
    // service to start) ends before the services go.
    ~EditorRig()
    {
        // Closed before the wait, so that an open editor starts nothing further. This runs in the
        // derived destructor because the services belong to the base rig, which is destroyed only
        // afterwards.
        if (screens().cellEditor())
            screens().cellEditor()->close();
        run(platform::whenSpawnedTasksEnd(nullptr, std::chrono::seconds(10)));
        test::processEvents();
    }

    // Opens the cell through the page, as a user's request would, and waits until both the overlay
    // and its editor exist. The returned pointer is good only while that overlay is open, so a
    // test that closes the editor calls this again for a new one.
    FloatingCellEditor *open(const QString &key = itemKey(1))
    {
        page->openCellEditor(key, column->name);
        EXPECT_TRUE(waitUntil([this] { return screens().cellEditor() && screens().cellEditor()->editor(); }));
        FloatingCellEditor *editor = screens().cellEditor()->editor();
        // Settled once the stored mode has been read (after the geometry).
        EXPECT_TRUE(waitUntil([editor] { return editor->textSize() == 14; }));
        return editor;
    }

    // Waits for the read to finish and gives an empty optional for a key that was never stored,
    // which lets a test compare "not stored" directly.
    std::optional<double> stored(const char *key) { return run(h.preferences.getDouble(QString::fromLatin1(key))); }

    // The messages of the notifications held at the moment of the call; a test that expects one
    // calls this repeatedly from waitUntil.
    QStringList pageNotices() const
    {
        QStringList texts;
        for (const auto &notification : env.lib.notifications.notifications())
            texts.push_back(notification->message());
        return texts;
    }

    // Set in the constructor body once the page exists. Tests address the cell by an item key
    // together with this column's name.
    ai::ColumnPtr column;
};

// Each character is sent as a key event of its own, and the editor records each as its own undo
// step: after "!!", one undo leaves "!".
void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Takes one cell through a full session. The text left by each stage is the input of the next, so
// the stages cannot be reordered without changing the expected strings.
TEST(FloatingCellEditor, EditsUndoesRunsTheAiPanelInAppendAndReplaceAndSaves)
{
    EditorRig rig;
    // The blanks and line breaks around the answer are there to show that appending trims it.
    rig.h.server(test::ChatProvider::OpenAI).setReply(QStringLiteral("  It studies sparse attention.  \n"));
    FloatingCellEditor *editor = rig.open();
    EXPECT_EQ(rig.page->state().activeEditorCell(), (CellRef{itemKey(1), rig.column->name}));
    editor->setEditing(true);
    EXPECT_EQ(editor->text(), QStringLiteral("First draft"));
    // With only the opening text in the history there is nothing to undo, so the button stays
    // hidden until the first change.
    EXPECT_FALSE(editor->undoButton()->isVisible());

    // Typing, undoing back to the opening text, and typing again.
    QPlainTextEdit *field = editor->textField();
    field->moveCursor(QTextCursor::End);
    typeInto(field, QStringLiteral("!!"));
    EXPECT_EQ(editor->text(), QStringLiteral("First draft!!"));
    EXPECT_TRUE(editor->undoButton()->isVisible());
    QTest::mouseClick(static_cast<QAbstractButton *>(editor->undoButton()), Qt::LeftButton);
    EXPECT_EQ(editor->text(), QStringLiteral("First draft!"));
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("First draft"));
    EXPECT_FALSE(editor->undoButton()->isVisible());
    // One undo too many: the opening text is the floor and stays as it is.
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("First draft"));
    field->moveCursor(QTextCursor::End);
    // The two trailing blanks, and the line break after them, prepare the append below. It strips
    // them and then puts one blank line before the question heading, so "First draft v2  \n"
    // continues as "First draft v2\n\n## Q: ...".
    typeInto(field, QStringLiteral(" v2  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(editor->text(), QStringLiteral("First draft v2  \n"));

    // Tab opens the panel; the item has an abstract, which goes along.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(editor->aiPanelShown());
    EditorAiPanel *panel = editor->aiPanel();
    // The abstract is found asynchronously. Sending before its chip is included would leave it out
    // of the request that is checked below.
    ASSERT_TRUE(waitUntil([panel] { return panel->isIncluded(EditorSource::abstract); }));
    QTest::mouseClick(panel->modeSegment(true), Qt::LeftButton);
    EXPECT_TRUE(panel->appendMode());
    typeInto(panel->instructionField(), QStringLiteral("What does it study?"));
    QTest::keyClick(panel->instructionField(), Qt::Key_Return);
    // The panel closes itself once the answer is in the text, so its closing serves as the sign
    // that the run has ended.
    ASSERT_TRUE(waitUntil([editor] { return !editor->aiPanelShown(); }));
    const QString appended =
        QStringLiteral("First draft v2\n\n## Q: What does it study?\n\nIt studies sparse attention.");
    EXPECT_EQ(editor->text(), appended);
    EXPECT_TRUE(panel->instructionField()->toPlainText().isEmpty());
    const auto sent = rig.h.server(test::ChatProvider::OpenAI).lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->body.contains("What does it study?"));
    EXPECT_TRUE(sent->body.contains("The abstract of item 1"));

    // Replace keeps the answer as received; Undo brings the appended text back.
    rig.h.server(test::ChatProvider::OpenAI).setReply(QStringLiteral("A rewritten cell.\n"));
    // The panel is the same object as before, now with an empty instruction field, so the pointer
    // taken above stays in use.
    editor->setAiPanelShown(true);
    QTest::mouseClick(panel->modeSegment(false), Qt::LeftButton);
    typeInto(panel->instructionField(), QStringLiteral("Rewrite it"));
    QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
    // The trailing line break survives here, unlike in the appended answer.
    ASSERT_TRUE(waitUntil([editor] { return editor->text() == QStringLiteral("A rewritten cell.\n"); }));
    editor->undo();
    EXPECT_EQ(editor->text(), appended);
    // Puts the answer back after the undo, with its line break, so that the save below has
    // something to trim.
    editor->setText(QStringLiteral("A rewritten cell.\n"));
    EXPECT_EQ(run(rig.h.preferences.getString(QStringLiteral("editor_response_mode"))), QStringLiteral("Replace"));

    // Control+Enter saves the trimmed text; the cell, the stored list and the
    // search have it.
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    // The overlay goes away only after the save, so the cell and the stored list can be read
    // without a further wait.
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), QStringLiteral("A rewritten cell."));
    EXPECT_FALSE(rig.page->state().activeEditorCell());
    const std::optional<QString> stored = rig.env.storedColumns(kReadingList);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(QStringLiteral("A rewritten cell.")));
    // Of the four seeded items only the edited one holds this word, so the proxy must shrink to
    // exactly one row.
    rig.page->state().setSearchText(QStringLiteral("rewritten"));
    ASSERT_TRUE(waitUntil([&] { return rig.page->proxy().rowCount() == 1; }));
    EXPECT_EQ(rig.page->proxy().index(0, 0).data(ItemsTableModel::ItemKeyRole).toString(), itemKey(1));
}

TEST(FloatingCellEditor, SettlesOnTheStoredGeometryClampedIntoTheWindow)
{
    struct Case {
        const char *name;
        std::optional<double> left, top, width, height;
        QSize window;
        EditorGeometry expected;
    };
    // The position is clamped and the size is kept. In the 1000x600 window a 500x300 editor may
    // start at most at 1000-500=500 and 600-300=300, so 900,700 becomes 500,300. In the 600 wide
    // window the limit would be 600-700=-100, and the left edge stops at 0 instead. The top of 50
    // is below its limit of 400 and stays.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, {}, QSize(1280, 800), {QPointF(300, 200), 600, 400}},
        {"outside a smaller window", 900, 700, 500, 300, QSize(1000, 600), {QPointF(500, 300), 500, 300}},
        {"window narrower than the editor", 100, 50, 700, 300, QSize(600, 700), {QPointF(0, 50), 700, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that preferences planted for one cannot reach the next.
        EditorRig rig;
        rig.page->resize(c.window);
        // Leaves a key without a value unwritten, so that the first case really finds nothing
        // stored.
        auto plant = [&](const char *key, std::optional<double> value) {
            if (value)
                run(rig.h.preferences.setDouble(QString::fromLatin1(key), *value));
        };
        // Planted before the editor opens, because it reads the stored geometry while opening.
        plant("editor_position_left", c.left);
        plant("editor_position_top", c.top);
        plant("editor_width", c.width);
        plant("editor_height", c.height);
        FloatingCellEditor *editor = rig.open();
        EXPECT_EQ(editor->editorGeometry(), c.expected);
        // The widget takes whole pixels, while the editor's own geometry keeps fractions; both
        // must describe the same place.
        EXPECT_EQ(editor->geometry(),
                  QRect(c.expected.position.toPoint(), QSize(qRound(c.expected.width), qRound(c.expected.height))));
        EXPECT_FALSE(editor->isEditing());
        // The clamped place is not stored.
        EXPECT_EQ(rig.stored("editor_position_left"), c.left);
    }
}

// Until the stored geometry arrives the editor is 400x400, not the 600x400 it settles on when
// nothing is stored. Its start position is clamped against that smaller size.
TEST(FloatingCellEditor, OpensInsideTheWindowBeforeTheStoredGeometryIsRead)
{
    struct Case {
        const char *name;
        QPointF start;
        QSize window;
        QPointF expected;
    };
    // With a 400x400 editor in a 1280x800 window the largest start is 880,400, so 1100,700 is
    // pulled back to it and -40 is raised to 0. A window 300 high cannot hold the editor, so the
    // top becomes 0 and the editor reaches past the lower edge.
    const Case cases[] = {
        {"below a cell at the bottom right", QPointF(1100, 700), QSize(1280, 800), QPointF(880, 400)},
        {"left of the window", QPointF(-40, 120), QSize(1280, 800), QPointF(0, 120)},
        {"window lower than the editor", QPointF(200, 100), QSize(1280, 300), QPointF(200, 0)},
        {"well inside", QPointF(250, 180), QSize(1280, 800), QPointF(250, 180)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.page->resize(c.window);
        test::processEvents();
        FloatingCellEditorInputs inputs;
        inputs.initialText = QStringLiteral("First draft");
        inputs.startPosition = c.start;
        // The preferences' worker is held, so the editor shows as it opens,
        // before the stored geometry is read.
        std::binary_semaphore held(0);
        // The callback blocks on the semaphore while it runs on the worker, so reads of the
        // preferences wait behind it. The semaphore is captured by reference and has to outlive
        // the task.
        auto holding = rig.h.preferences.withDatabase([&held](storage::PreferencesTransaction &) { held.acquire(); });
        // Opened directly instead of through the page, because the test has to choose the start
        // position itself.
        CellOverlay *overlay = CellOverlay::open(rig.page.get(), inputs,
                                                 EditorAiServices{*rig.h.service, rig.env.lib.db, rig.env.lib.state});
        const FloatingCellEditor *editor = overlay->editor();
        EXPECT_EQ(editor->geometry(), QRect(c.expected.toPoint(), QSize(400, 400)));
        EXPECT_EQ(editor->editorGeometry().position, c.expected);
        // Released before the task is awaited. The other way round, run() would wait for a
        // callback that is itself waiting for this release.
        held.release();
        run(std::move(holding));
        // This overlay was opened directly, whereas the rig's destructor closes the one that
        // screens() reports. The tasks it started are waited for as well, before the rig of this
        // case goes.
        overlay->close();
        run(platform::whenSpawnedTasksEnd(nullptr, std::chrono::seconds(10)));
    }
}

// Compares two renderings instead of fixed colours, so the test holds for both themes and for
// changed shades as long as the page still shows through.
TEST(FloatingCellEditor, ThePageShowsThroughTheDimmingLayers)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(test::themeName(mode));
        test::ScopedTheme theme(mode);
        EditorRig rig;
        rig.open();
        CellOverlay *overlay = rig.screens().cellEditor();
        // The layers painted over a black and over a white page, away from
        // the editor: an opaque layer would give the same colour on both.
        auto over = [overlay](QColor page) {
            QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(page);
            // The empty flags leave out the child widgets and the window background, both of which
            // Qt draws by default. What remains is the overlay's own painting over the filled
            // image. Only the top left 40x40 is drawn, and the pixel read at 10,10 lies inside it.
            overlay->render(&image, QPoint(), QRegion(0, 0, 40, 40), QWidget::RenderFlags());
            return image.pixelColor(10, 10);
        };
        const QColor onBlack = over(Qt::black);
        const QColor onWhite = over(Qt::white);
        // Lightness runs from 0 to 255. With no layer at all the difference would be 255, with an
        // opaque one 0; more than 20 means that at least about a twelfth of the page's contrast
        // gets through.
        EXPECT_GT(onWhite.lightness() - onBlack.lightness(), 20)
            << onBlack.name().toStdString() << " " << onWhite.name().toStdString();
    }
}

TEST(FloatingCellEditor, DragsClampAndStoreOnlyWhenTheyEnd)
{
    EditorRig rig;
    FloatingCellEditor *editor = rig.open();
    ASSERT_EQ(editor->editorGeometry(), (EditorGeometry{QPointF(300, 200), 600, 400}));
    // The count is taken after the editor has settled, so the difference below covers the drag
    // alone.
    const int writesBefore = editor->preferenceWrites();

    // Up past the top limit and far to the right: stops at 70 and 50 inside.
    std::vector<QPointF> steps(40, QPointF(40, -20));
    // The pointer travels 40 steps of 40,-20, that is 1600 right and 800 up. From 300,200 this
    // passes both limits: the left edge stops at 1280-50=1230 and the top at 70.
    drag(editor->header(), steps);
    EXPECT_EQ(editor->editorGeometry().position, QPointF(1280 - 50, 70));
    // Two writes, the left and the top, for forty moves: nothing is written while the drag is
    // going on.
    EXPECT_EQ(editor->preferenceWrites() - writesBefore, 2);
    // The write itself finishes later than the release, so the stored value has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return rig.stored("editor_position_left") == 1230.0; }));
    EXPECT_EQ(rig.stored("editor_position_top"), 70.0);

    // The top-left handle to the right beyond the minimum width: the width
    // stays 300 while the window follows the pointer.
    editor->dragMoveBy(QPointF(-1000, 100));
    editor->endDrag();
    const QPointF before = editor->editorGeometry().position;
    // Ten steps of 50 move the left edge by 500. The width would go from 600 to 100 and is held at
    // 300, yet the position still takes the full 500, from 230 to 730.
    drag(rig.screens().cellEditor()->handle(ResizeCorner::topLeft), std::vector<QPointF>(10, QPointF(50, 0)));
    EXPECT_EQ(editor->editorGeometry().width, 300);
    EXPECT_EQ(editor->editorGeometry().position, before + QPointF(500, 0));
    // The handle is centred on the corner, so its own top left lies half its size further out. It
    // must have moved along with the editor.
    EXPECT_EQ(rig.screens().cellEditor()->handle(ResizeCorner::topLeft)->geometry().topLeft(),
              editor->geometry().topLeft() - QPoint(CellOverlay::kHandleSize / 2, CellOverlay::kHandleSize / 2));
    ASSERT_TRUE(waitUntil([&] { return rig.stored("editor_width") == 300.0; }));
    EXPECT_EQ(rig.stored("editor_position_left"), before.x() + 500);
}

TEST(FloatingCellEditor, KeyboardSavesTogglesThePanelAndCancels)
{
    EditorRig rig;
    FloatingCellEditor *editor = rig.open();
    editor->setEditing(true);
    QPlainTextEdit *field = editor->textField();

    // Shift+Tab passes on; Tab opens; Tab in the instruction closes once.
    QTest::keyClick(field, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(editor->aiPanelShown());
    // Sent to the editor itself and not to the text field: Tab opens the panel from either.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(editor->aiPanelShown());
    EXPECT_FALSE(editor->tabBadge()->isVisible());
    // If the key also travelled on to the editor, the panel would open again at once; a closed
    // panel shows that the key was handled a single time.
    QTest::keyClick(editor->aiPanel()->instructionField(), Qt::Key_Tab);
    EXPECT_FALSE(editor->aiPanelShown());
    EXPECT_TRUE(editor->tabBadge()->isVisible());

    // Control pressed and released, then Enter: a line break, no save.
    field->selectAll();
    // Typed over the selection, so the three blanks replace the whole text.
    QTest::keyClicks(field, QStringLiteral("   "));
    // Guards against a Control state that outlives the key's release: the plain Return after it
    // would then save and close.
    QTest::keyClick(field, Qt::Key_Control);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(editor->text(), QStringLiteral("   \n"));
    EXPECT_TRUE(rig.screens().cellEditor());

    // Cancel drops the text but stores the place.
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), QStringLiteral("First draft"));
    // The editor was never dragged, so this is the place it settled on; closing writes it even
    // when the text is dropped.
    EXPECT_EQ(rig.stored("editor_position_left"), 300.0);
    EXPECT_FALSE(rig.page->state().activeEditorCell());

    // A blank-only text saves the empty text.
    editor = rig.open();
    // Holds blanks, a line break and a tab, which trimming reduces to nothing. An empty result is
    // a valid save and overwrites "First draft".
    editor->setText(QStringLiteral(" \n\t "));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), QString());

    // A press outside closes without storing.
    editor = rig.open();
    // The cell is empty since the save above, so a text wrongly stored by this close would show up
    // in the check.
    editor->setText(QStringLiteral("never stored"));
    CellOverlay *overlay = rig.screens().cellEditor();
    // The point 5,5 lies on the overlay itself, well away from the editor at 300,200.
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), QString());
    EXPECT_FALSE(rig.page->state().activeEditorCell());

    // Escape in the text field closes it the same way.
    editor = rig.open();
    editor->setEditing(true);
    // The field takes the focus, so Escape has to work from the place where a user would be
    // typing.
    editor->textField()->setFocus();
    editor->setText(QStringLiteral("dropped by Escape"));
    QTest::keyClick(editor->textField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), QString());
    EXPECT_FALSE(rig.page->state().activeEditorCell());
}

// The editor opens for editing and reads the stored mode (the preview,
// when none is stored) afterwards: a user who has begun to type by then
// stays in the text, and a switch to the preview leaves the focus on a
// control that takes the keyboard.
TEST(FloatingCellEditor, TypingBeforeTheStoredModeIsReadKeepsTheText)
{
    EditorRig rig;
    std::binary_semaphore held(0);
    // Blocks the worker as in the test of the opening position, so the typing below surely comes
    // before the stored mode is read.
    auto holding = rig.h.preferences.withDatabase([&held](storage::PreferencesTransaction &) { held.acquire(); });
    FloatingCellEditorInputs inputs;
    inputs.initialText = QStringLiteral("First draft");
    CellOverlay *overlay =
        CellOverlay::open(rig.page.get(), inputs, EditorAiServices{*rig.h.service, rig.env.lib.db, rig.env.lib.state});
    FloatingCellEditor *editor = overlay->editor();
    test::processEvents();
    // If the editor did not open for editing, nothing is typed and the expected text further down
    // fails, instead of keys going to a hidden field.
    if (editor->isEditing()) {
        editor->textField()->moveCursor(QTextCursor::End);
        typeInto(editor->textField(), QStringLiteral(" and more"));
    }
    held.release();
    run(std::move(holding));
    // The text size reaches 14 once the stored settings have been applied, so from here on a
    // switch to the preview would already have happened.
    ASSERT_TRUE(waitUntil([&] { return editor->textSize() == 14; }));
    EXPECT_TRUE(editor->isEditing());
    EXPECT_TRUE(editor->textField()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor->textField());
    EXPECT_EQ(editor->text(), QStringLiteral("First draft and more"));

    // The text field disappears with this switch. Unless the focus moves to the editor, the Tab
    // sent to the focus widget below would reach nothing that opens the panel.
    QTest::mouseClick(editor->modeButton(), Qt::LeftButton);
    ASSERT_FALSE(editor->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(editor->aiPanelShown());
}

TEST(FloatingCellEditor, AFailedSaveShowsTheFailureAndKeepsTheText)
{
    EditorRig rig;
    // Writes out what the rig's own cell edit left pending. Otherwise the trigger could refuse
    // that write, and the notice would not come from the Save under test.
    run(rig.env.store->flushAll());
    auto db = run(rig.env.lib.db.getColumnsDatabase());
    // Makes SQLite itself refuse each insert into the table, so the failure takes the same way
    // through the store as a real write error.
    run(db->run([](platform::sqlite::Connection &c) {
        c.execute("CREATE TRIGGER refuse_columns BEFORE INSERT ON custom_columns "
                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        return 0;
    }));
    FloatingCellEditor *editor = rig.open();
    editor->setText(QStringLiteral("Edited but not stored"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.pageNotices().contains(QStringLiteral("Unable to save data.")); }));
    // Gives a close that might still be queued the chance to run, before the overlay is checked to
    // be open.
    test::processEvents();
    ASSERT_TRUE(rig.screens().cellEditor());
    // The same object, not a new editor opened again with the old text.
    EXPECT_EQ(rig.screens().cellEditor()->editor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Edited but not stored"));

    // Once writes go through again, the same Save stores it.
    run(db->run([](platform::sqlite::Connection &c) {
        c.execute("DROP TRIGGER refuse_columns");
        return 0;
    }));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    const std::optional<QString> stored = rig.env.storedColumns(kReadingList);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(QStringLiteral("Edited but not stored")));
}

// A cell of many sections opens, takes typing at its end, previews and is
// saved whole. (The megabyte cell is the floating editor benchmark's.)
TEST(FloatingCellEditor, ALongCellOpensEditsPreviewsAndSaves)
{
    QString big;
    // One section has 67 characters, so the loop ends after 299 of them with 20,033.
    while (big.size() < 20'000)
        big += QStringLiteral("## Section\nSome **bold** words and `code` in a long line of text.\n\n");
    EditorRig rig(big);
    FloatingCellEditor *editor = rig.open();
    editor->setEditing(true);
    QPlainTextEdit *field = editor->textField();
    field->moveCursor(QTextCursor::End);
    typeInto(field, QStringLiteral("END"));
    EXPECT_TRUE(editor->text().endsWith(QStringLiteral("END")));
    editor->setEditing(false);
    EXPECT_EQ(editor->preview()->isVisible(), true);
    EXPECT_TRUE(editor->preview()->toPlainText().endsWith(QStringLiteral("END")));
    // A text of this length fits into the first part, so the end typed above must be visible
    // without asking for more.
    EXPECT_FALSE(editor->preview()->hasMore());
    // Each history entry is a whole text, so every typed character can add another 20,000
    // characters; the bound covers their sum.
    EXPECT_LE(editor->history().characters(), EditorHistory::kMaxCharacters);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    // The expected value is trimmed because saving trims. The text begins with a heading and ends
    // in "END", so nothing is actually cut here.
    EXPECT_EQ(rig.cellText(itemKey(1), rig.column->name), (big + QStringLiteral("END")).trimmed());
}

// An unbroken run in the text, pasted or set, makes the field wrap anywhere
// (Qt's word wrap takes time quadratic in such a run), and the preview of a
// long text shows a part at a time; its "Show more" button does not switch
// to editing.
TEST(FloatingCellEditor, LongRunsWrapAnywhereAndThePreviewShowsAPartAtATime)
{
    EditorRig rig(QStringLiteral("Short words only"));
    FloatingCellEditor *editor = rig.open();
    editor->setEditing(true);
    QPlainTextEdit *field = editor->textField();
    EXPECT_EQ(field->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A run of 5,000 characters without a break arrives in one step, as one paste.
    QGuiApplication::clipboard()->setText(QString(5'000, u'y'));
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(editor->text().endsWith(QString(5'000, u'y')));
    EXPECT_EQ(field->wordWrapMode(), QTextOption::WrapAnywhere);
    // A single undo takes back the whole paste, and the wrap mode is chosen again for the text
    // that is left.
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("Short words only"));
    EXPECT_EQ(field->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // The run has 250,000 characters, long enough to need several parts in the preview. The letter
    // z appears nowhere else in the text, which makes the count at the end exact.
    const QString line(250'000, u'z');
    editor->setText(QStringLiteral("# Long\n\n") + line + QStringLiteral("\n\nthe end\n"));
    EXPECT_EQ(field->wordWrapMode(), QTextOption::WrapAnywhere);
    editor->setEditing(false);
    MarkdownPreview *preview = editor->preview();
    ASSERT_TRUE(preview->isVisible());
    preview->grab();
    EXPECT_LE(preview->shownCharacters(), BoundedTextBrowser::kPartCharacters);
    ASSERT_TRUE(preview->moreBar()->isVisible());
    int presses = 0;
    // The limit of ten ends the loop if the preview should go on reporting more.
    while (preview->hasMore() && presses < 10) {
        QTest::mouseClick(preview->showMoreButton(), Qt::LeftButton);
        ++presses;
    }
    // Two presses after the first part, so the text comes in three.
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(editor->isEditing());
    // The breaks put into the long run for display are taken out first. The count must then give
    // 250,000 again, so no character is lost or doubled where two parts meet.
    const QString shown = withoutInsertedBreaks(preview->toPlainText());
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the end")));
    EXPECT_EQ(shown.count(u'z'), line.size());
}

// The preview loads nothing: a real picture named by URL, by path and as
// embedded data, and a loopback source, show as placeholders; the picture
// file is never opened, the server hears nothing, no red is painted and the
// preview is not a picture's height. Raw HTML and links are inert.
TEST(FloatingCellEditor, PreviewIsInertAndFetchesNothing)
{
    const test::RedPicture picture;
    test::FakeHttpServer server;
    // The prefix match answers any path, so a request for any address on this server would succeed
    // and be recorded.
    server.on("GET", QStringLiteral("/"), test::FakeResponse::text(200, QByteArrayLiteral("x")),
              test::FakeHttpServer::Match::Prefix);
    const QString remote = server.url(QStringLiteral("/pixel.png")).toString();
    // The four values are filled in by a single arg call, which replaces all markers in one pass;
    // a percent sign inside an address or path is therefore not taken for another marker.
    const QString text = QStringLiteral("# Title\n\n<img src=\"%1\"> <script>alert(1)</script> <b>raw</b>\n\n"
                                        "![local](%2) ![by path](%3) ![remote](%1) ![embedded](%4)\n\n"
                                        "[a link](%1) and <a href=\"%1\">html link</a>\n\n> quoted\n\n- item\n")
                             .arg(remote, picture.fileUrl(), picture.path(), picture.dataUrl());
    test::FileOpenWatch watch({picture.path()});
    // Without a working watch, a count of zero touches would prove nothing.
    ASSERT_TRUE(watch.isWatching());
    MarkdownPreview preview;
    preview.resize(500, 400);
    bool pressed = false;
    preview.setOnPressed([&] { pressed = true; });
    preview.setMarkdownText(text, 14);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Painting is what would make the document ask for its pictures, and the events processed
    // after it give a queued request time to go out. Only then do the checks for zero mean
    // something.
    const QImage painted = preview.grab().toImage();
    test::processEvents();
    EXPECT_EQ(test::redPixels(painted), 0);
    EXPECT_LT(preview.document()->size().height(), test::RedPicture::kHeight / 3.0);
    // One for each of the four Markdown pictures. The raw img element at the top adds none, since
    // it is kept as plain text.
    EXPECT_EQ(test::placeholderTexts(*preview.document()).size(), 4);
    EXPECT_EQ(watch.touches(), 0) << watch.touchedFiles().join(u' ').toStdString();
    EXPECT_EQ(server.requests().size(), 0u);
    const QString html = preview.document()->toHtml();
    // Raw HTML is not read as HTML: no element of it reaches the document.
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>raw")));
    EXPECT_FALSE(html.contains(QStringLiteral("html link</a>")));
    EXPECT_EQ(preview.textInteractionFlags(), Qt::NoTextInteraction);
    // Asks for the picture directly, past the layout. The answer is a value, not null, but holds
    // no bytes, so no picture can be made from it.
    const QVariant answer = preview.loadResource(QTextDocument::ImageResource, QUrl(picture.fileUrl()));
    EXPECT_FALSE(answer.isNull());
    EXPECT_TRUE(answer.toByteArray().isEmpty());
    // The preview takes no text interaction, yet a press is still reported to its owner. The
    // counts are checked once more afterwards, because the click must not fetch anything either.
    QTest::mouseClick(preview.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(watch.touches(), 0);
}

TEST(EditorAiPanel, ChipsInputAndRestoredChoices)
{
    EditorRig rig;
    // A stale stored model falls back to the first enabled one; a mode
    // that differs from "Append" only in case means Replace.
    run(rig.h.preferences.setString(QStringLiteral("selected_model"), QStringLiteral("retired-model")));
    run(rig.h.preferences.setStringList(QStringLiteral("selected_models"),
                                        {QStringLiteral("claude-3-5-sonnet-latest"), QStringLiteral("gpt-4o")}));
    run(rig.h.preferences.setString(QStringLiteral("editor_response_mode"), QStringLiteral("append")));
    FloatingCellEditor *editor = rig.open();
    EditorAiPanel *panel = editor->aiPanel();
    ASSERT_TRUE(waitUntil([panel] { return panel->selectedModel() == QStringLiteral("claude-3-5-sonnet-latest"); }));
    EXPECT_EQ(panel->selectedProvider(), QStringLiteral("Claude"));
    EXPECT_FALSE(panel->appendMode());
    // The fallback applies to this panel only and is not written back; the preference changes when
    // the user picks a model, as at the end of this test.
    EXPECT_EQ(run(rig.h.preferences.getString(QStringLiteral("selected_model"))), QStringLiteral("retired-model"));

    // The item has only an abstract.
    ASSERT_TRUE(waitUntil([panel] { return panel->isAvailable(EditorSource::abstract); }));
    EXPECT_TRUE(panel->isIncluded(EditorSource::abstract));
    EXPECT_EQ(panel->chip(0)->toolTip(), plainToolTip(QStringLiteral("Abstract")));
    // The chips 0 to 3 stand in the order of EditorSource, which is why the index can be cast;
    // chip 4 is Input.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(panel->isIncluded(static_cast<EditorSource>(i)));
        EXPECT_TRUE(panel->chip(i)->toolTip().contains(QStringLiteral(" (not available)")));
        EXPECT_FALSE(panel->chip(i)->isEnabled());
    }

    // Input stashes the chips and gives them back; a source chip ends Input.
    QTest::mouseClick(panel->chip(4), Qt::LeftButton);
    EXPECT_TRUE(panel->useInput());
    EXPECT_FALSE(panel->isIncluded(EditorSource::abstract));
    QTest::mouseClick(panel->chip(4), Qt::LeftButton);
    EXPECT_FALSE(panel->useInput());
    EXPECT_TRUE(panel->isIncluded(EditorSource::abstract));
    panel->toggleInput(true);
    // Called directly, since the chip of a missing source is disabled and could not be clicked.
    // Choosing a source ends Input without giving the stash back, so notes is included and the
    // abstract stays out.
    panel->toggleSource(EditorSource::notes, true);
    EXPECT_FALSE(panel->useInput());
    EXPECT_TRUE(panel->isIncluded(EditorSource::notes));
    EXPECT_FALSE(panel->isIncluded(EditorSource::abstract));

    // A model pick is stored with its provider.
    panel->chooseModel(QStringLiteral("gpt-4o"));
    // The provider is waited for and the model then read at once, which relies on the model being
    // stored no later than the provider.
    ASSERT_TRUE(waitUntil([&] {
        return run(rig.h.preferences.getString(QStringLiteral("selected_provider"))) == QStringLiteral("OpenAI");
    }));
    EXPECT_EQ(run(rig.h.preferences.getString(QStringLiteral("selected_model"))), QStringLiteral("gpt-4o"));
}

TEST(EditorAiPanel, ComposesAppendAndReplace)
{
    EditorRig rig;
    FloatingCellEditor *editor = rig.open();
    EditorAiPanel *panel = editor->aiPanel();
    struct Case {
        bool append;
        const char *current, *instruction, *answer, *expected;
    };
    // Appending trims the instruction and the answer and cuts the blanks at the end of the current
    // text: "Text  \n\n" becomes "Text", then a blank line and the heading. An empty text gets no
    // blank line in front. Replacing ignores the text and the instruction and keeps the answer
    // untouched, blanks and line break included.
    const Case cases[] = {
        {true, "", "  Why? ", " Because.\n", "## Q: Why?\n\nBecause."},
        {true, "Text  \n\n", "Why?", "Because.", "Text\n\n## Q: Why?\n\nBecause."},
        {false, "Text", "Why?", "  Because.\n", "  Because.\n"},
    };
    for (const Case &c : cases) {
        panel->setAppendMode(c.append);
        EXPECT_EQ(panel->composeResult(QString::fromUtf8(c.current), QString::fromUtf8(c.instruction),
                                       QString::fromUtf8(c.answer)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(EditorAiPanel, NoContentAndBlankAnswersLeaveTheTextAlone)
{
    EditorRig rig;
    FloatingCellEditor *editor = rig.open();
    EditorAiPanel *panel = editor->aiPanel();
    // The test switches this chip off next, so it must have been included first; an abstract that
    // arrived later could switch it on again.
    ASSERT_TRUE(waitUntil([panel] { return panel->isIncluded(EditorSource::abstract); }));

    // No chip and no Input: the engine tells the user; the text stays.
    panel->toggleSource(EditorSource::abstract, false);
    // Awaits the whole run, so the checks below need no further wait. It also passes the
    // instruction in directly, without the field.
    run(panel->runEditorAi(QStringLiteral("Summarise")));
    EXPECT_EQ(editor->text(), QStringLiteral("First draft"));
    EXPECT_FALSE(panel->isAiLoading());
    const std::vector<test::Shown> shown = rig.h.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().message.startsWith(QStringLiteral("No content selected for processing: ")));

    // A blank answer does not replace the text.
    panel->toggleSource(EditorSource::abstract, true);
    rig.h.server(test::ChatProvider::OpenAI).setReply(QStringLiteral("  \n "));
    run(panel->runEditorAi(QStringLiteral("Summarise")));
    EXPECT_EQ(editor->text(), QStringLiteral("First draft"));

    // Input sends the editor's own text after the instruction.
    rig.h.server(test::ChatProvider::OpenAI).setReply(QStringLiteral("Shorter."));
    panel->toggleInput(true);
    run(panel->runEditorAi(QStringLiteral("Shorten")));
    // No response mode was stored in this rig, and the answer takes the place of the text instead
    // of being appended.
    EXPECT_EQ(editor->text(), QStringLiteral("Shorter."));
    const auto sent = rig.h.server(test::ChatProvider::OpenAI).lastRequest();
    ASSERT_TRUE(sent);
    // The body is compared as raw JSON, where a line break is written as a backslash and an n;
    // hence the doubled backslashes.
    EXPECT_TRUE(sent->body.contains("Shorten\\n\\nInput context: First draft"));
}

TEST(EditorHistory, KeepsTheOpeningTextAndBoundsTheRest)
{
    // At most five entries and at most 100 characters in all.
    EditorHistory history(5, 100);
    history.reset(QStringLiteral("open"));
    EXPECT_FALSE(history.canUndo());
    // A text equal to the latest entry is not recorded, so an undo never leads to the same text.
    EXPECT_FALSE(history.record(QStringLiteral("open")));
    for (int i = 0; i < 20; ++i)
        history.record(QStringLiteral("t%1").arg(i));
    // Of 21 texts five remain: the opening text, which is never dropped to make room, and four
    // others that end with t19.
    EXPECT_EQ(history.size(), 5);
    EXPECT_EQ(history.at(0), QStringLiteral("open"));
    EXPECT_EQ(history.last(), QStringLiteral("t19"));
    // The opening text and this one take 4+90=94 characters. That leaves six, room for two of the
    // three-character texts, so older entries must go although the count alone would allow more.
    history.record(QString(90, u'x'));
    EXPECT_LE(history.characters(), 100);
    EXPECT_EQ(history.at(0), QStringLiteral("open"));
    while (history.canUndo())
        history.undo();
    EXPECT_EQ(history.last(), QStringLiteral("open"));
    // At the opening text undo returns a null pointer, which callers have to check before they use
    // the result.
    EXPECT_EQ(history.undo(), nullptr);
}

TEST(EditorGeometry, MovesAndResizesWithinTheirBounds)
{
    const QSizeF window(1000, 800);
    const EditorGeometry start{QPointF(100, 100), 400, 300};
    // The top may not rise above 70, so 100-100=0 becomes 70.
    EXPECT_EQ(movedBy(start, QPointF(0, -100), window).position, QPointF(100, 70));
    // At least 50 of the editor stays inside at the right and the bottom: 1000-50=950 and
    // 800-50=750.
    EXPECT_EQ(movedBy(start, QPointF(5000, 5000), window).position, QPointF(950, 750));
    // To the left the editor's width counts: with 400 of width, 50-400=-350 keeps its last 50 in
    // view.
    EXPECT_EQ(movedBy(start, QPointF(-5000, 0), window).position, QPointF(-350, 100));
    // The width would be 400+600=1000 and stops at 800; the height would be 300-200=100 and stops
    // at 200. The left edge still follows the pointer in full, 100-600=-500, so the right edge
    // moves from 500 to 300. The top stays, as this corner does not touch it.
    const EditorGeometry bottomLeft = resizedBy(start, ResizeCorner::bottomLeft, QPointF(-600, -200));
    EXPECT_EQ(bottomLeft, (EditorGeometry{QPointF(-500, 100), 800, 200}));
    // Within the limits the opposite edges hold still: the left stays at 100 and the bottom at
    // 400, since the top goes down by 50 while the height shrinks by 50.
    const EditorGeometry topRight = resizedBy(start, ResizeCorner::topRight, QPointF(10, 50));
    EXPECT_EQ(topRight, (EditorGeometry{QPointF(100, 150), 410, 250}));
    // Stricter than the limits of a drag: the whole editor has to fit, so the largest position is
    // 1000-400=600 and 800-300=500.
    EXPECT_EQ(clampedIntoWindow({QPointF(900, 700), 400, 300}, window), QPointF(600, 500));
}

} // namespace
} // namespace folvia::ui
