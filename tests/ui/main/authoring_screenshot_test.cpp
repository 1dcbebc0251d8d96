// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include "../controls/ui_test_support.h"

#include <ui/controls/glass_panel.h>
#include <ui/controls/switch_button.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <QEnterEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::waitUntil;
using test::authoring::AuthoringRig;
using test::authoring::kReadingList;
using test::ui::itemKey;

// Walks one reading list page through its three authoring surfaces, once in the light and once in
// the dark theme. The page is filled first with eight items, an AI column holding one edited cell
// and three saved prompts, as the later screens draw on that data. Each surface is then opened,
// waited for, settled and read under a name ending in the theme. The column editor and the panel
// are closed again before the next surface opens, because all of them share the same page.
class AuthoringOnScreen : public ::testing::TestWithParam<ThemeMode> {};

// Sends the enter event straight to the widget, which has handled it when this returns. The real
// pointer is never moved, so its place on the machine does not matter.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

TEST_P(AuthoringOnScreen, ColumnEditorPanelAndPalette)
{
    // Comes before the rig, so the page and all that opens over it are created under this theme.
    test::ScopedTheme theme(GetParam());
    const QString mode = QString::fromLatin1(test::themeName(GetParam()));
    AuthoringRig rig;
    rig.seed(kReadingList, 8);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ai::CustomColumn summary = test::ui::textColumn(QStringLiteral("Summary"));
    summary.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise the main argument in two sentences"),
                                           QStringLiteral("gpt-4o"), false, {true, false, true, false});
    const ai::ColumnPtr column = page.state().addColumn(summary);
    page.state().saveCellEdit(itemKey(1), column->name, QStringLiteral("The paper argues for **sparse** attention."));
    // The third prompt's text holds tags and an ampersand, so a label that read it as rich text
    // would change the screen.
    rig.savePrompts(
        {ai::CustomPrompt(QStringLiteral("Summarize the methodology and its limitations in detail, "
                                         "including the sample, the measures and the analysis"),
                          QString(), QStringLiteral("gpt-4o"), false, false, true, false),
         ai::CustomPrompt(QStringLiteral("Key findings"), QStringLiteral("List the key findings"),
                          QStringLiteral("claude-3-5-sonnet-20241022"), true, true, true, true),
         ai::CustomPrompt(QStringLiteral("<b>Not bold</b> & plain"), QString(), QStringLiteral("gpt-4o-mini"))});

    // The editor of a new AI column that overwrites, with a refused name.
    rig.screens().showColumnEditor(QString(), true);
    // The editor and its AI switch become ready asynchronously, and a click on a disabled switch
    // would be lost.
    ASSERT_TRUE(waitUntil([&] { return rig.editor() && rig.editor()->aiSwitch()->isEnabled(); }));
    ColumnEditorDialog *editor = rig.editor();
    // Differs from the existing column "Summary" only in case, which is enough for the refusal.
    QTest::keyClicks(editor->nameField(), QStringLiteral("summary"));
    QTest::mouseClick(editor->aiSwitch(), Qt::LeftButton);
    QTest::keyClicks(editor->instructionField(), QStringLiteral("What sample does the study use?"));
    QTest::mouseClick(editor->overwriteSwitch(), Qt::LeftButton);
    test::settle();
    test::expectScreenReads(&page, QStringLiteral("column_editor_") + mode);
    EXPECT_EQ(editor->panel()->width(), ColumnEditorDialog::kWidth);
    editor->reject();
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));

    // The panel with the pointer over the second prompt.
    QTest::mouseClick(page.toolbar()->button(QStringLiteral("toolbarAddColumn")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() != nullptr; }));
    hover(rig.screens().aiPanel()->templateRow(1));
    test::settle();
    test::expectScreenReads(&page, QStringLiteral("ai_column_panel_") + mode);
    EXPECT_EQ(rig.screens().aiPanel()->panel()->width(), AddAiColumnPanel::kPanelWidth);
    // The button that opened the panel also closes it.
    QTest::mouseClick(page.toolbar()->button(QStringLiteral("toolbarAddColumn")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() == nullptr; }));

    // The palette of a cell, the second row selected by the keyboard.
    rig.screens().openPromptPalette(itemKey(1), column->name, QPoint(700, 220));
    ASSERT_TRUE(waitUntil([&] { return rig.palette() && rig.palette()->isLoaded(); }));
    QTest::keyClick(rig.palette()->filterField(), Qt::Key_Down);
    test::settle();
    test::expectScreenReads(&page, QStringLiteral("prompt_palette_") + mode);
    // One row more than the three saved prompts.
    EXPECT_EQ(rig.palette()->rowCount(), 4);
}

// The theme name becomes the suffix of the test name, so it may hold only letters, digits and
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Themes, AuthoringOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
} // namespace folvia::ui
