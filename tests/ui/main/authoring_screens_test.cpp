// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include <ui/authoring/prompt_palette.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/switch_button.h>
#include <ui/controls/themed_button.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <ai/chat_model_catalogue.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::FakeResponse;
using test::run;
using test::waitUntil;
using test::authoring::AuthoringRig;
using test::authoring::kReadingList;
using test::authoring::kThesis;
using test::ui::itemKey;

// Starts from the plain text column of the shared fixtures and switches AI on for it, so tests
// that need an AI column don't have to go through the editor. Overwriting is off and just the
// third of the four source flags is set.
ai::CustomColumn aiColumn(const QString &displayName, const QString &model = QStringLiteral("gpt-4o"))
{
    ai::CustomColumn column = test::ui::textColumn(displayName);
    column.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), model, false, {false, false, true, false});
    return column;
}

// Returns the first model the catalogue lists for the provider. A provider with an empty list gets
// a fixed made-up name, because calling front() on an empty list is not allowed.
QString modelOf(test::ChatProvider provider)
{
    const QStringList models = ai::ChatModelCatalogue::modelsOf(test::chatProviderName(provider));
    return models.isEmpty() ? QStringLiteral("my-local-model") : models.front();
}

// Opens the column editor the way the page's hooks do and waits until its
// AI switch can be used.
ColumnEditorDialog *openEditor(AuthoringRig &rig, const QString &displayName, bool isNew)
{
    rig.screens().showColumnEditor(displayName, isNew);
    ColumnEditorDialog *dialog = nullptr;
    // The dialog is looked up again on each poll, since it may not exist yet on the first one.
    // EXPECT is used because ASSERT macros can't be used in a function that returns a value; after
    // a timeout the result may be null, so callers check it themselves.
    EXPECT_TRUE(waitUntil([&] {
        dialog = rig.editor();
        return dialog && dialog->aiSwitch()->isEnabled();
    }));
    return dialog;
}

// Every item of the list has a non-empty cell in the collection's column.
bool filled(AuthoringRig &rig, const QString &collection, const QString &column, const QStringList &items)
{
    // A collection with no set, or a set without the column, counts as not filled rather than as
    // an error, so this can be polled before a run has created the column.
    ai::ColumnSet *set = rig.env.store->findSet(collection);
    const ai::ColumnPtr found = set ? set->find(column) : nullptr;
    if (!found)
        return false;
    // One empty or absent cell is enough to fail, as value() gives an empty string for a key that
    // has no entry. An empty item list would pass as soon as the column exists.
    for (const QString &key : items)
        if (found->values.value(key).isEmpty())
            return false;
    return true;
}

// The palette opens at a fixed point near the top left, which leaves its panel well inside the
// default window. The parameter hides the itemKey() helper within this function.
PromptPalette *openPalette(AuthoringRig &rig, const QString &itemKey, const QString &column)
{
    rig.screens().openPromptPalette(itemKey, column, QPoint(100, 100));
    PromptPalette *palette = nullptr;
    // Waiting for isLoaded() matters: the rows are read and keys are sent right after this
    // returns, and both need the entries to be there. Null comes back if no palette appeared in
    // time.
    EXPECT_TRUE(waitUntil([&] {
        palette = rig.palette();
        return palette && palette->isLoaded();
    }));
    return palette;
}

// Keeps the order of the state's entries, so comparing the result checks the sequence of rows as
// well as their presence.
QStringList rowKeys(const PromptPalette &palette)
{
    QStringList keys;
    for (const auto &entry : palette.state().entries)
        keys.append(entry.key);
    return keys;
}

// A column made in the editor and run on a collection is filled by each
// chat provider; after a restart every answer is still there.
TEST(AuthoringScreens, AColumnMadeInTheEditorIsFilledByEachProviderAndKeptAfterARestart)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 3);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    const QStringList items{itemKey(0), itemKey(1), itemKey(2)};

    // Each pass adds one more column to the same collection, which is why the count after the
    // restart equals the number of providers.
    for (const auto provider : test::ChatHarness::kProviders) {
        const QString name = test::chatProviderName(provider);
        SCOPED_TRACE(name.toStdString());
        // The default model has to be set before the editor opens, because a new column takes its
        // model from this preference; the state().model check further down depends on it.
        rig.h.set(storage::prefs::kDefaultModel.key(), modelOf(provider));
        // The provider's name is part of the reply, so the text in a cell proves which server
        // answered it.
        rig.h.server(provider).setReply(QStringLiteral("Answer from ") + name);
        ColumnEditorDialog *dialog = openEditor(rig, QString(), true);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->aiPart()->isVisible());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("By ") + name);
        QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
        ASSERT_TRUE(dialog->aiPart()->isVisible());
        // With AI on and no instructions there is nothing to run, so the button stays disabled
        // until text is typed.
        EXPECT_FALSE(dialog->runButton()->isEnabled());
        QTest::keyClicks(dialog->instructionField(), QStringLiteral("Summarise the findings"));
        EXPECT_EQ(dialog->state().model, modelOf(provider));
        QTest::mouseClick(dialog->runButton(), Qt::LeftButton);
        // No wait here: the click on Run must have taken the editor away by the time it returns,
        // while the run itself carries on afterwards.
        EXPECT_EQ(rig.editor(), nullptr);

        // Cells are looked up by the derived column name, not by the text typed into the editor.
        // The same derivation turns "Key findings" into key_findings in a later test.
        const QString column = ai::deriveColumnName(QStringLiteral("By ") + name);
        ASSERT_TRUE(waitUntil([&] { return filled(rig, kReadingList, column, items); }));
        EXPECT_EQ(rig.cellText(itemKey(2), column), QStringLiteral("Answer from ") + name);
        // The last value can arrive before its processing mark is cleared. Waiting for the marks
        // keeps one provider's run from reaching into the next pass.
        ASSERT_TRUE(waitUntil([&] { return page.state().processingMarks().isEmpty(); }));
    }

    // No flushAll() is called by the test before this, so the answers have to survive without its
    // help. The page must be opened again afterwards, and the earlier reference is not used past
    // this point.
    rig.restart();
    ItemsTable &again = rig.openPage();
    ASSERT_EQ(again.state().customColumns().size(), 5u);
    for (const auto &column : again.state().customColumns()) {
        SCOPED_TRACE(column->name.toStdString());
        EXPECT_EQ(column->aiConfig.at("instructions"), "Summarise the findings");
        for (const QString &key : items)
            EXPECT_TRUE(column->values.value(key).startsWith(QStringLiteral("Answer from ")));
    }
}

// Names that collide are refused with the dialog's own messages; closing
// stores nothing; blank instructions save the column without AI.
TEST(AuthoringScreens, TheEditorRefusesCollidingNamesAndStoresOnlyWhatIsSubmitted)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 2);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    page.state().addColumn(test::ui::textColumn(QStringLiteral("Summary")));
    // The column has to be written out before the snapshot on the next line, or the later
    // comparison would be against text without Summary in it.
    run(rig.env.store->flushAll());
    // Kept as the exact stored text. It is compared again after two dialogs were closed without
    // saving, so any write by either of them would show up as a difference.
    const std::optional<QString> stored = rig.env.storedColumns(kReadingList);

    ColumnEditorDialog *dialog = openEditor(rig, QString(), true);
    ASSERT_NE(dialog, nullptr);
    // An empty message stands for a name that is accepted. The three checks in the loop all derive
    // from it: error text, error visibility and whether Save is enabled.
    struct Case {
        const char *typed;
        const char *message;
    };
    // "AUTHOR" and "SUMMARY" show that letter case doesn't get a name past the check. The valid
    // name comes last, so it also proves that an earlier error is taken away again.
    const Case cases[] = {
        {"AUTHOR", "This is a reserved column name"},   {"Item Key", "This is a reserved column name"},
        {"_private", "This is a reserved column name"}, {"SUMMARY", "This column name already exists"},
        {"   ", "Column name cannot be empty"},         {"Fresh name", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // keyClicks() adds to what is in the field, so without clearing, the second case would be
        // typed onto the end of "AUTHOR".
        dialog->nameField()->clear();
        QTest::keyClicks(dialog->nameField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog->nameError()->text(), QString::fromUtf8(c.message));
        // The first character of an empty C string is its terminator, so comparing it with '\0'
        // separates the accepted name from the refused ones.
        EXPECT_EQ(dialog->nameError()->isVisible(), *c.message != '\0');
        EXPECT_EQ(dialog->saveButton()->isEnabled(), *c.message == '\0');
    }
    // Enter on an empty name shows the message and keeps the dialog.
    dialog->nameField()->clear();
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_EQ(dialog->nameError()->text(), QStringLiteral("Column name cannot be empty"));
    EXPECT_EQ(rig.editor(), dialog);
    // A valid name is typed before closing, so it is the closing, and not a refused name, that
    // keeps the column from being stored.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Never stored"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));

    // Editing Summary: its own name is valid; a click outside closes.
    dialog = openEditor(rig, QStringLiteral("Summary"), false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Summary"));
    // The cursor is at the end, so the field now reads "Summary 2". This makes a real change
    // pending, which the outside click must throw away.
    QTest::keyClicks(dialog->nameField(), QStringLiteral(" 2"));
    // The point is given in the dialog's own coordinates, close to its corner and away from the
    // panel in the middle.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));
    // Any write that is still waiting is forced out first; otherwise the comparison could pass
    // just because the unwanted change had not reached the storage yet.
    run(rig.env.store->flushAll());
    EXPECT_EQ(rig.env.storedColumns(kReadingList), stored);

    // AI on with instructions of blanks: Run is offered, but the column is
    // saved without AI.
    dialog = openEditor(rig, QStringLiteral("Summary"), false);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
    QTest::keyClicks(dialog->instructionField(), QStringLiteral("   "));
    EXPECT_TRUE(dialog->runButton()->isEnabled());
    // Turning overwriting on brings up the warning. It also sets up the check at the end that this
    // choice is not stored for a column saved without AI.
    QTest::mouseClick(dialog->overwriteSwitch(), Qt::LeftButton);
    EXPECT_TRUE(dialog->warningStrip()->isVisible());
    // Switching AI off hides the whole part but must not reset it. After switching it on again,
    // the warning and the three typed blanks are both still there.
    QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
    EXPECT_FALSE(dialog->aiPart()->isVisible());
    QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
    EXPECT_TRUE(dialog->warningStrip()->isVisible());
    EXPECT_EQ(dialog->instructionField()->toPlainText(), QStringLiteral("   "));
    QTest::mouseClick(dialog->saveWithoutRunButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));
    run(rig.env.store->flushAll());
    // The optional must hold a value before it is dereferenced in the next check, hence ASSERT.
    ASSERT_TRUE(rig.env.storedColumns(kReadingList));
    EXPECT_TRUE(rig.env.storedColumns(kReadingList)
                    ->contains(QStringLiteral(
                        R"("aiConfig":{"enabled":false,"instructions":"","model":"","overwriteContent":false,)")));
    // Saving without running must not contact the provider, and neither may the dialogs that were
    // closed earlier in this test.
    EXPECT_EQ(rig.h.server(test::ChatProvider::OpenAI).requestCount(), 0);
}

// A saved prompt becomes an AI column that is filled at once; a taken name
// is numbered once the user agrees, and a second click meanwhile does
// nothing.
TEST(AuthoringScreens, APanelPromptMakesAColumnAndFillsIt)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 3);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    page.state().addColumn(test::ui::textColumn(QStringLiteral("Summary")));
    // Row numbers used below follow this order: 0 is Summary, whose name is taken, 1 is Key
    // findings, which is free, and 2 is Title, which the table reserves. Summary and Title have no
    // text of their own.
    rig.savePrompts(
        {ai::CustomPrompt(QStringLiteral("Summary"), QString(), QStringLiteral("gpt-4o"), false, false, true, false),
         ai::CustomPrompt(QStringLiteral("Key findings"), QStringLiteral("List the key findings"),
                          QStringLiteral("gpt-4o"), false, false, true, false),
         ai::CustomPrompt(QStringLiteral("Title"), QString(), QStringLiteral("gpt-4o"))});
    const QStringList items{itemKey(0), itemKey(1), itemKey(2)};
    // Returns the panel that is open now. A panel goes away after it has made a column or led
    // elsewhere, so the caller must take the new pointer each time instead of reusing the old one.
    auto openPanel = [&] {
        QTest::mouseClick(page.toolbar()->button(QStringLiteral("toolbarAddColumn")), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return rig.screens().aiPanel() != nullptr; }));
        return rig.screens().aiPanel();
    };

    AddAiColumnPanel *panel = openPanel();
    ASSERT_EQ(panel->templates().size(), 3);
    EXPECT_TRUE(page.aiPanelOpen());
    QTest::mouseClick(panel->templateRow(1), Qt::LeftButton);
    // The panel closes before the run has finished, so the filled cells are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() == nullptr; }));
    EXPECT_FALSE(page.aiPanelOpen());
    ASSERT_TRUE(waitUntil([&] { return filled(rig, kReadingList, QStringLiteral("key_findings"), items); }));
    const ai::ColumnPtr findings = page.state().columnSet()->find(QStringLiteral("key_findings"));
    // Comparing the whole dump fixes both the values and the order of the keys. The prompt's flags
    // false, false, true, false come out as notes, highlights, abstract and pdf_content.
    EXPECT_EQ(findings->aiConfig.dump(),
              R"({"enabled":true,"instructions":"List the key findings","model":"gpt-4o","overwriteContent":false,)"
              R"("inputSources":{"notes":false,"highlights":false,"abstract":true,"pdf_content":false}})");

    // Summary is taken: asked first, numbered after the answer.
    panel = openPanel();
    QTest::mouseClick(panel->templateRow(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.confirm() != nullptr; }));
    ConfirmDialog *question = rig.confirm();
    // These clicks are sent straight to the rows although the question lies over them. One repeats
    // the same prompt and one picks another, since both must be ignored while an answer is
    // awaited.
    QTest::mouseClick(panel->templateRow(0), Qt::LeftButton);
    QTest::mouseClick(panel->templateRow(2), Qt::LeftButton);
    // Gives a second question the chance to appear, so that the count of one means something.
    test::processEvents();
    EXPECT_EQ(page.window()->findChildren<ConfirmDialog *>().size(), 1);
    EXPECT_EQ(question->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(),
              QStringLiteral("Column Already Exists"));
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    // The name summary exists already, so the new column gets the number 2, in its key as
    // summary_2 and in its display name as "Summary 2".
    ASSERT_TRUE(waitUntil([&] { return filled(rig, kReadingList, QStringLiteral("summary_2"), items); }));
    const ai::ColumnPtr numbered = page.state().columnSet()->find(QStringLiteral("summary_2"));
    EXPECT_EQ(numbered->displayName, QStringLiteral("Summary 2"));
    // This prompt was saved without text, so its name serves as the instructions.
    EXPECT_EQ(numbered->aiConfig.at("instructions"), "Summary");

    // A name the table keeps for itself counts as taken; refusing keeps
    // the panel and creates nothing.
    panel = openPanel();
    QTest::mouseClick(panel->templateRow(2), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.confirm() != nullptr; }));
    QTest::mouseClick(rig.confirm()->cancelButton(), Qt::LeftButton);
    // Both conditions are needed. The question can be gone while the panel is still busy, and a
    // click on a row would then be ignored like the extra clicks above.
    ASSERT_TRUE(waitUntil([&] { return rig.confirm() == nullptr && !panel->isCreating(); }));
    EXPECT_EQ(rig.screens().aiPanel(), panel);
    QTest::mouseClick(panel->templateRow(2), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.confirm() != nullptr; }));
    QTest::mouseClick(rig.confirm()->confirmButton(), Qt::LeftButton);
    // Looks for the column and not for its values; the wait for the marks that follows covers the
    // run.
    ASSERT_TRUE(waitUntil([&] { return page.state().columnSet()->find(QStringLiteral("title_2")) != nullptr; }));
    // The run has to be over before the request count is taken further down, or a late request
    // would be blamed on the empty collection.
    ASSERT_TRUE(waitUntil([&] { return page.state().processingMarks().isEmpty(); }));

    // The two fixed rows lead to the editor and to the prompt library.
    panel = openPanel();
    QTest::mouseClick(panel->customizeRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() == nullptr; }));
    // The vector records every settings tab that was asked for, so this also shows that the row
    // asked once.
    EXPECT_EQ(rig.settingsTabs, std::vector<int>{1});
    panel = openPanel();
    QTest::mouseClick(panel->newColumnRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.editor() != nullptr; }));
    EXPECT_EQ(rig.editor()->findChild<QLabel *>(QStringLiteral("columnEditorTitle"))->text(),
              QStringLiteral("New Column"));
    // Closes the editor without saving, so it can't be in the way of the next panel.
    rig.editor()->reject();

    // A collection without items: the column is made and stored, nothing is asked.
    const int asked = rig.h.server(test::ChatProvider::OpenAI).requestCount();
    rig.selectCollection(kThesis);
    // The switch takes effect over time. Until the page holds the thesis columns and allows edits,
    // a new column could not be expected to land in the right collection.
    ASSERT_TRUE(
        waitUntil([&] { return page.state().columnsCollectionKey() == kThesis && page.state().columnsEditable(); }));
    panel = openPanel();
    QTest::mouseClick(panel->templateRow(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rig.screens().aiPanel(); }));
    // Storage is read directly below, so pending writes have to be finished first.
    run(rig.env.store->flushAll());
    ASSERT_TRUE(rig.env.storedColumns(kThesis));
    EXPECT_TRUE(rig.env.storedColumns(kThesis)->contains(QStringLiteral("\"key_findings\"")));
    EXPECT_EQ(rig.h.server(test::ChatProvider::OpenAI).requestCount(), asked);
}

// The panel works as a menu by keyboard: Space on ADD COLUMN moves the
// focus to its first row, Tab and the arrows go round its rows in the order
// shown and never to the page under the dimming, Return makes the focused
// prompt's column, Escape closes; either way the focus goes back to ADD
// COLUMN.
TEST(AuthoringScreens, ThePanelWorksByKeyboard)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 2);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    rig.savePrompts({ai::CustomPrompt(QStringLiteral("Summary"), QString(), QStringLiteral("gpt-4o")),
                     ai::CustomPrompt(QStringLiteral("Key findings"), QStringLiteral("List the key findings"),
                                      QStringLiteral("gpt-4o"))});
    QAbstractButton *addColumn = page.toolbar()->button(QStringLiteral("toolbarAddColumn"));
    // QApplication::focusWidget() reports the focus of the active window, so without this call the
    // focus checks would have nothing to look at.
    QApplication::setActiveWindow(page.window());
    auto openPanel = [&] {
        // Focus is put on the button first because closing the panel is expected to hand it back
        // there.
        addColumn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(addColumn, Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return rig.screens().aiPanel() != nullptr; }));
        return rig.screens().aiPanel();
    };

    AddAiColumnPanel *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->templates().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), panel->newColumnRow());
    // The focus starts on the last entry of this list. Four Tabs therefore go through the other
    // three rows and back to the start, which proves that the order wraps round.
    const std::vector<QWidget *> order{panel->templateRow(0), panel->templateRow(1), panel->customizeRow(),
                                       panel->newColumnRow()};
    for (QWidget *next : order) {
        // The key goes to whatever has the focus now, so each step continues from where the last
        // one really landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // From the new-column row, Up goes back to the customize row, and Shift+Tab then goes on to
    // template row 1, so arrows and Tab share one order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), panel->customizeRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), panel->templateRow(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() == nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), addColumn);
    ASSERT_TRUE(waitUntil([&] { return page.state().columnSet()->find(QStringLiteral("key_findings")) != nullptr; }));
    // The keyboard-made column starts a run as well; it must end before the panel is opened a
    // second time.
    ASSERT_TRUE(waitUntil([&] { return page.state().processingMarks().isEmpty(); }));

    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() == nullptr; }));
    EXPECT_FALSE(page.aiPanelOpen());
    EXPECT_EQ(QApplication::focusWidget(), addColumn);
    // Row 0 was passed by the focus but not chosen, and Escape must not create its column either.
    EXPECT_EQ(page.state().columnSet()->find(QStringLiteral("summary")), nullptr);
}

// The palette lists the cell's column and the prompts that suit the item,
// moves with the arrows, and Enter runs one row once; blank answers and
// failures leave the cell's text.
TEST(AuthoringScreens, APalettePromptRunsOnACellOnce)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 2);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    ai::CustomColumn summary = aiColumn(QStringLiteral("Summary"));
    const ai::ColumnPtr column = page.state().addColumn(summary);
    // Gives the cell some text in advance, so a successful run is seen to replace it.
    page.state().saveCellEdit(itemKey(1), column->name, QStringLiteral("Earlier text"));
    rig.savePrompts({ai::CustomPrompt(QStringLiteral("Abstract prompt"), QString(), QStringLiteral("gpt-4o"), false,
                                      false, true, false),
                     ai::CustomPrompt(QStringLiteral("Notes prompt"), QString(), QStringLiteral("gpt-4o"), true)});
    rig.savePrompts(rig.prompts.prompts() + QList<ai::CustomPrompt>{ai::CustomPrompt(
                                                QStringLiteral("Anything goes"), QString(), QStringLiteral("gpt-4o"))});
    test::FakeChatServer &openAi = rig.h.server(test::ChatProvider::OpenAI);

    PromptPalette *palette = openPalette(rig, itemKey(1), column->name);
    ASSERT_NE(palette, nullptr);
    // The item has an abstract but no notes.
    EXPECT_EQ(rowKeys(*palette), (QStringList{QStringLiteral("column_ai_summary"), QStringLiteral("custom_prompt_0"),
                                              QStringLiteral("custom_prompt_1")}));
    // Three prompts were saved but two get rows, and their keys are numbered 0 and 1 without a
    // gap. Row 0 belongs to the column itself, so the first prompt is row 1.
    EXPECT_EQ(palette->row(1)->entry().subtitle, QStringLiteral("Abstract prompt"));
    EXPECT_EQ(page.window()->focusWidget(), palette->filterField());
    // The highlight starts on row 0 of three. Up wraps to row 2, the first Down wraps back to row
    // 0 and the second reaches row 1, the abstract prompt that is run next.
    QTest::keyClick(palette->filterField(), Qt::Key_Up);
    EXPECT_TRUE(palette->row(2)->isHighlighted());
    QTest::keyClick(palette->filterField(), Qt::Key_Down);
    QTest::keyClick(palette->filterField(), Qt::Key_Down);
    EXPECT_TRUE(palette->row(1)->isHighlighted());
    openAi.setReply(QStringLiteral("From the abstract"));
    // A second Enter reaching the closing palette runs nothing more.
    QLineEdit *field = palette->filterField();
    // The field pointer was taken beforehand, as Return starts closing the palette. Both keys must
    // be sent with no event processing between them, so that the field still exists for the
    // second.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return rig.cellText(itemKey(1), column->name) == "From the abstract"; }));
    ASSERT_TRUE(waitUntil([&] { return rig.palette() == nullptr && page.state().processingMarks().isEmpty(); }));
    // One request for two Enter keys is the proof that the second one was ignored.
    EXPECT_EQ(openAi.requestCount(), 1);
    // The prompt has no text, so its name is what must turn up in the request.
    EXPECT_TRUE(openAi.lastRequest()->body.contains("Abstract prompt"));

    // A blank answer, then a failing provider: the cell keeps its text, the
    // failure is shown once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt == 0)
            openAi.setReply(QStringLiteral("  \n "));
        else
            openAi.failNext(test::ChatFault::ServerError);
        // Forgets earlier notices, so the count at the end of the pass belongs to this attempt
        // alone.
        rig.h.clearShown();
        palette = openPalette(rig, itemKey(1), column->name);
        ASSERT_NE(palette, nullptr);
        // Nothing is typed or moved first, so Return runs the highlighted first row, the column's
        // own instructions.
        QTest::keyClick(palette->filterField(), Qt::Key_Return);
        // One request was made before the loop, so attempt 0 waits for the second and attempt 1
        // for the third. This wait has to come first: the registry and the marks are also empty
        // before a run has begun.
        ASSERT_TRUE(waitUntil([&] { return openAi.requestCount() >= 2 + attempt; }));
        ASSERT_TRUE(waitUntil([&] { return rig.env.cells.processingRegistry().isEmpty() && !rig.palette(); }));
        ASSERT_TRUE(waitUntil([&] { return page.state().processingMarks().isEmpty(); }));
        EXPECT_EQ(rig.cellText(itemKey(1), column->name), QStringLiteral("From the abstract"));
        // A blank answer is dropped silently, while the server error gives exactly one notice.
        EXPECT_EQ(rig.h.shown().size(), attempt == 0 ? 0u : 1u);
    }

    // Typed text runs as typed, with every source.
    openAi.setReply(QStringLiteral("Compared"));
    palette = openPalette(rig, itemKey(0), column->name);
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->filterField(), QStringLiteral("Compare NASA and ESA"));
    // Waits for the filtered list to settle. The other rows have to be gone before Return, or the
    // key could run one of them instead of the typed text.
    ASSERT_TRUE(waitUntil([&] {
        return palette->rowCount() == 1 &&
               palette->row(0)->entry().subtitle == QStringLiteral("Run custom prompt: \"Compare NASA and ESA\"");
    }));
    QTest::keyClick(palette->filterField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.cellText(itemKey(0), column->name) == "Compared"; }));
    // The words must reach the provider with their capitals as typed.
    EXPECT_TRUE(openAi.lastRequest()->body.contains("Compare NASA and ESA"));

    // A press outside the panel closes it and runs nothing.
    const int asked = openAi.requestCount();
    palette = openPalette(rig, itemKey(0), column->name);
    ASSERT_NE(palette, nullptr);
    // A press without a release is enough to close the palette. The point lies far from the panel,
    // which was opened at (100, 100).
    QTest::mousePress(palette, Qt::LeftButton, {}, QPoint(900, 700));
    ASSERT_TRUE(waitUntil([&] { return rig.palette() == nullptr; }));
    // Lets a run that was started by mistake get as far as the server before the requests are
    // counted.
    test::processEvents();
    EXPECT_EQ(openAi.requestCount(), asked);
    // Closing must also clear the record of which cell the palette was open for.
    EXPECT_FALSE(rig.screens().paletteCell());
}

// An item with none of the chosen sources gets the engine's no-content
// notice; the palette's run stores nothing, so the cell keeps its text.
TEST(AuthoringScreens, APaletteRunWithoutContentKeepsTheCellText)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 1);
    // Uses the key of the item seeded above, so the upsert replaces that item. No abstract is set
    // on the new record, which leaves the run without any text to send.
    storage::ItemRecord bare;
    bare.itemKey = itemKey(0);
    // Membership is stored as a JSON array of collection keys, so the text has to include the
    // brackets and quotes.
    bare.collections = QStringLiteral("[\"%1\"]").arg(kReadingList);
    bare.groupId = QString(QLatin1String(""));
    bare.title = QStringLiteral("Paper without text");
    bare.itemType = QStringLiteral("journalArticle");
    // Must be done before the page opens, so that the page shows the item in its bare form.
    run(rig.env.lib.db.upsertItem(bare));
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    const ai::ColumnPtr column = page.state().addColumn(aiColumn(QStringLiteral("Summary")));
    page.state().saveCellEdit(itemKey(0), column->name, QStringLiteral("Earlier text"));
    test::FakeChatServer &openAi = rig.h.server(test::ChatProvider::OpenAI);
    rig.h.clearShown();

    PromptPalette *palette = openPalette(rig, itemKey(0), column->name);
    ASSERT_NE(palette, nullptr);
    // Typed text draws on every source, so the refusal can't be put down to a source that was
    // merely left unselected.
    QTest::keyClicks(palette->filterField(), QStringLiteral("Compare"));
    ASSERT_TRUE(waitUntil([&] { return palette->rowCount() == 1; }));
    QTest::keyClick(palette->filterField(), Qt::Key_Return);
    // The notice is part of the condition because the other two parts could already hold before
    // the run has done anything.
    ASSERT_TRUE(waitUntil(
        [&] { return !rig.palette() && page.state().processingMarks().isEmpty() && !rig.h.shown().empty(); }));
    test::processEvents();
    EXPECT_EQ(rig.cellText(itemKey(0), column->name), QStringLiteral("Earlier text"));
    // The lack of content is noticed before anything is sent to the provider.
    EXPECT_EQ(openAi.requestCount(), 0);
    const std::vector<test::Shown> shown = rig.h.shown();
    // ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().message.startsWith(QStringLiteral("No content selected for processing: ")));
}

// A cell run and a column run that outlive a collection switch write into
// the collection they were started for, and a restart finds each answer in
// its own collection.
TEST(AuthoringScreens, RunsThatOutliveACollectionSwitchWriteIntoTheirOwnCollection)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 2);
    // The third argument is the number of the first item: the reading list holds items 0 and 1,
    // the thesis items 2 and 3. No key is shared, so a cell's item tells its collection.
    rig.seed(kThesis, 2, 2);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    const ai::ColumnPtr reading = page.state().addColumn(aiColumn(QStringLiteral("Summary")));
    test::FakeChatServer &openAi = rig.h.server(test::ChatProvider::OpenAI);
    openAi.setReply(QStringLiteral("Reading answer"));

    // A cell run held at the provider while the thesis is shown.
    PromptPalette *palette = openPalette(rig, itemKey(1), reading->name);
    ASSERT_NE(palette, nullptr);
    // The gate has to be set before Return is pressed, or the request could be answered before it
    // can be held.
    const std::shared_ptr<test::FakeGate> gate = openAi.holdNext();
    QTest::keyClick(palette->filterField(), Qt::Key_Return);
    // Makes sure the request is really at the provider before the collection changes; otherwise
    // the run might not outlive the switch.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    rig.selectCollection(kThesis);
    ASSERT_TRUE(
        waitUntil([&] { return page.state().columnsCollectionKey() == kThesis && page.state().columnsEditable(); }));
    // The name is the same as in the reading list on purpose: an answer written by column name
    // into whichever collection is on show would land here and be caught.
    const ai::ColumnPtr thesis = page.state().addColumn(aiColumn(QStringLiteral("Summary")));
    gate->open();
    // Reads the column object kept from before the switch, because the page is showing the thesis
    // now and can't be asked for this cell.
    ASSERT_TRUE(waitUntil([&] { return reading->values.value(itemKey(1)) == "Reading answer"; }));
    EXPECT_TRUE(thesis->values.isEmpty());

    // A column run in the thesis, one item per batch: the first item is
    // answered, the second one's request is held while the reading list is
    // shown again, and its answer is dropped with the cancelled batch.
    rig.h.keyValues.setInt(QString::fromLatin1(storage::kAiBatchSizeKey), 1);
    rig.h.set(storage::prefs::kDefaultModel.key(), QStringLiteral("gpt-4o"));
    // Order matters here: the prepared answer serves the first request, and the hold set after it
    // catches the second.
    openAi.answerNext(
        FakeResponse::json(200, test::FakeChatServer::answerBody(test::ChatProvider::OpenAI, QStringLiteral("gpt-4o"),
                                                                 QStringLiteral("Thesis answer"))));
    const std::shared_ptr<test::FakeGate> held = openAi.holdNext();
    ColumnEditorDialog *dialog = openEditor(rig, QString(), true);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Findings"));
    QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
    QTest::keyClicks(dialog->instructionField(), QStringLiteral("Find"));
    // Guards against the set being destroyed when the page moves on; a QPointer turns null when
    // its object is deleted.
    QPointer<ai::ColumnSet> thesisSet = page.state().columnSet();
    QTest::mouseClick(dialog->runButton(), Qt::LeftButton);
    // The second request waiting at the gate means that the first batch is complete, so item 2 can
    // be checked directly below without polling.
    ASSERT_TRUE(held->waitUntilWaiting(1));
    const ai::ColumnPtr findings = thesisSet->find(QStringLiteral("findings"));
    ASSERT_NE(findings, nullptr);
    EXPECT_EQ(findings->values.value(itemKey(2)), QStringLiteral("Thesis answer"));
    // The switch comes while item 3 is still unanswered, and the gate is opened after it, so the
    // answer arrives for a batch that is already cancelled.
    rig.selectCollection(kReadingList);
    held->open();
    // Both the page's marks and the shared registry must be empty, since the page shows the
    // reading list and the cancelled run belonged to the thesis.
    ASSERT_TRUE(waitUntil([&] {
        return page.state().columnsCollectionKey() == kReadingList && page.state().processingMarks().isEmpty() &&
               rig.env.cells.processingRegistry().isEmpty();
    }));
    EXPECT_TRUE(findings->values.value(itemKey(3)).isEmpty());

    rig.restart();
    rig.env.select(kReadingList);
    ItemsTable &again = rig.openPage();
    ASSERT_EQ(again.state().customColumns().size(), 1u);
    EXPECT_EQ(again.state().customColumns()[0]->values.value(itemKey(1)), QStringLiteral("Reading answer"));
    // Loads the thesis through the store, without showing it on the page, to read what was saved
    // for it.
    ai::ColumnSet *stored = run(rig.env.store->load(kThesis));
    ASSERT_NE(stored->find(QStringLiteral("findings")), nullptr);
    EXPECT_EQ(stored->find(QStringLiteral("findings"))->values.value(itemKey(2)), QStringLiteral("Thesis answer"));
    // contains() is stricter than an empty value: the dropped answer must not leave even a blank
    // entry behind.
    EXPECT_FALSE(stored->find(QStringLiteral("findings"))->values.contains(itemKey(3)));
    EXPECT_TRUE(stored->find(QStringLiteral("summary"))->values.isEmpty());
}

} // namespace
} // namespace folvia::ui

namespace folvia::ui {
namespace {

// The editor and the palette by keyboard alone, in a window of 800×600.
TEST(AuthoringScreens, TheEditorAndThePaletteWorkByKeyboardInASmallWindow)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 2);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    // The size is set before any dialog opens, so the editor and the palette are laid out for the
    // small window from the start.
    page.resize(800, 600);
    test::processEvents();

    // Return in the name field saves the column (the blue button).
    ColumnEditorDialog *dialog = openEditor(rig, QString(), true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(page.focusWidget(), dialog->nameField());
    const QRect area = dialog->visibleArea();
    // Checks just the left and right edges, as the panel may well be taller than the window.
    EXPECT_GE(dialog->panel()->geometry().left(), area.left());
    EXPECT_LE(dialog->panel()->geometry().right(), area.right());
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Keyed"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));
    // Kept for the rest of the test; the last look at this set shows that the cancelled column was
    // not added.
    ai::ColumnSet *set = rig.env.store->findSet(kReadingList);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->find(QStringLiteral("keyed")), nullptr);

    // With its AI part on, the editor is taller than the window: its last
    // button is reached by Shift+Tab and scrolled into view; Escape stores
    // nothing.
    dialog = openEditor(rig, QString(), true);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->aiSwitch(), Qt::LeftButton);
    ASSERT_TRUE(dialog->aiPart()->isVisible());
    test::processEvents();
    // A valid name is filled in, so saving would have been possible and Escape is the real reason
    // that nothing is stored.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Dropped"));
    // The limit of 30 ends the loop if the button is not in the focus chain at all, so the ASSERT
    // after it fails instead of the test hanging.
    for (int i = 0; i < 30 && page.focusWidget() != dialog->saveWithoutRunButton(); ++i)
        QTest::keyClick(page.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(page.focusWidget(), dialog->saveWithoutRunButton());
    // The button's position is relative to its own parent, so it is mapped to the dialog, the
    // coordinates visibleArea() uses.
    const QRect button(dialog->saveWithoutRunButton()->mapTo(dialog, QPoint(0, 0)),
                       dialog->saveWithoutRunButton()->size());
    EXPECT_TRUE(dialog->visibleArea().contains(button));
    QTest::keyClick(page.focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.editor() == nullptr; }));
    EXPECT_EQ(set->find(QStringLiteral("dropped")), nullptr);

    // The palette opened near the bottom edge stays inside the window, and
    // Escape closes it.
    rig.screens().openPromptPalette(test::ui::itemKey(0), QStringLiteral("keyed"), QPoint(700, 590));
    // openPalette() is not used for this part because it opens at a fixed point. From (700, 590)
    // in a window of 800 by 600 there are 10 pixels left below, so the panel has to be moved to
    // fit.
    PromptPalette *palette = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (palette = rig.palette()) && palette->isLoaded(); }));
    // The panel is measured against the palette's own rectangle, and its position is printed on
    // failure to show which edge it crossed.
    const QRect box = palette->panel()->geometry();
    EXPECT_TRUE(palette->rect().contains(box)) << box.x() << "," << box.y();
    EXPECT_EQ(page.focusWidget(), palette->filterField());
    QTest::keyClick(palette->filterField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return rig.palette() == nullptr; }));
}

} // namespace
} // namespace folvia::ui
