// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include "../controls/ui_test_support.h"

#include <ui/authoring/cell_overlay.h>
#include <ui/authoring/editor_ai_panel.h>
#include <ui/authoring/floating_cell_editor.h>

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::waitUntil;
using test::authoring::AuthoringRig;
using test::authoring::kReadingList;
using test::ui::itemKey;

// Drives the floating cell editor through its two main looks, once in each theme, and compares the
// screen at both. A cell is first given Markdown text, the editor is opened on it, and waits hold
// the test until the editor, its text size and its AI panel are ready. The first picture shows the
// preview, the second the text field after typing with the panel open. The theme's name ends each
// picture's name, so the two runs keep separate pictures.
class FloatingEditorOnScreen : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(FloatingEditorOnScreen, PreviewEditingAndAiPanel)
{
    // Declared before the rig, so the widgets are built under this theme and destroyed before it
    // is undone.
    test::ScopedTheme theme(GetParam());
    const QString mode = QString::fromLatin1(test::themeName(GetParam()));
    AuthoringRig rig;
    rig.seed(kReadingList, 8);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const ai::ColumnPtr column = page.state().addColumn(test::ui::textColumn(QStringLiteral("Key Findings")));
    const QString text = QStringLiteral(
        "# Findings\n\nThe paper argues for **sparse** attention in `long` documents.\n\n"
        "## Method\n\n- a survey of 40 studies\n- two <b>raw html</b> experiments\n\n"
        "> Quoted remark from the discussion.\n\n![pixel](http://127.0.0.1:9/pixel.png) [link](https://example.org)\n");
    page.state().saveCellEdit(itemKey(1), column->name, text);
    page.openCellEditor(itemKey(1), column->name);
    // The outer pointer is tested before editor() is called on it, as both can still be null while
    // the editor opens.
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() && rig.screens().cellEditor()->editor(); }));
    FloatingCellEditor *editor = rig.screens().cellEditor()->editor();
    ASSERT_TRUE(waitUntil([editor] { return editor->textSize() == 14; }));
    ASSERT_TRUE(waitUntil([editor] { return editor->aiPanel()->isAvailable(EditorSource::abstract); }));

    // The preview, as a first opening shows it.
    test::settle();
    test::expectScreenReads(page.window(), QStringLiteral("floating_editor_preview_") + mode);
    EXPECT_FALSE(editor->isEditing());

    // Editing with one change (Undo shows) and the AI panel open with Input on.
    editor->setEditing(true);
    // Without this the typed words would land wherever the cursor happened to stand.
    editor->textField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textField(), QStringLiteral("More."));
    // Tab in the text field opens the panel, and the next check has no wait, so the panel must
    // count as shown when keyClick returns.
    QTest::keyClick(editor->textField(), Qt::Key_Tab);
    ASSERT_TRUE(editor->aiPanelShown());
    QTest::keyClicks(editor->aiPanel()->instructionField(), QStringLiteral("Summarise the findings in one line"));
    editor->aiPanel()->setAppendMode(true);
    ASSERT_TRUE(waitUntil([editor] { return editor->undoButton()->isVisible() && editor->aiPanel()->isVisible(); }));
    test::settle();
    test::expectScreenReads(page.window(), QStringLiteral("floating_editor_ai_panel_") + mode);
    EXPECT_TRUE(editor->undoButton()->isVisible());
    EXPECT_TRUE(editor->aiPanel()->isVisible());
    rig.screens().cellEditor()->close();
    // Background tasks get up to ten seconds to end while the rig they may use still exists.
    test::run(platform::whenSpawnedTasksEnd(nullptr, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Themes, FloatingEditorOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
} // namespace folvia::ui
