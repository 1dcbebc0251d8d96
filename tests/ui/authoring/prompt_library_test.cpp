// SPDX-License-Identifier: MIT
#include "authoring_test_env.h"

#include "../controls/ui_test_support.h"

#include <ui/authoring/elided_text_label.h>
#include <ui/authoring/prompt_editor_dialog.h>
#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/prompt_library_state.h>
#include <ui/authoring/prompt_row.h>
#include <ui/authoring/prompt_row_list.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/context_sources.h>
#include <ui/controls/dropdown_menu.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/themed_button.h>
#include <ui/controls/toggle_chip.h>

#include <ai/custom_prompt.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace folvia::ui {
namespace {

using ai::CustomPrompt;
using test::processEvents;
using test::run;
using test::waitUntil;
using test::authoring::AuthoringEnv;
using test::authoring::names;

// Drives the prompt library panel and its editor dialog with mouse and key events, over services
// whose preferences live in a temporary folder. A test puts a list in place, opens a Library on
// it, acts on rows or dialogs and waits for the stores that follow. It then compares the rows
// shown, the text in the preferences file and the lists handed to the host's callback. Store
// counts run from the opening of the panel, so the numbers given to Library::settle add up within
// one Library. A Library uses its environment's services and must go before it.
const QString kPrompts = QStringLiteral("custom_prompts");
const QString kSelected = QStringLiteral("selected_models");

// The PDF flag is off by default and the other three on, so expected lists can be written by their
// differences: prompt("Two", "gpt-4o", true, false) is Two with highlights turned off.
CustomPrompt prompt(const char *title, const char *model = "gpt-4o", bool notes = true, bool highlights = true,
                    bool abstract = true, bool pdf = false)
{
    return CustomPrompt(QString::fromUtf8(title), QString(), QString::fromUtf8(model), notes, highlights, abstract,
                        pdf);
}

QStringList titles(const QList<CustomPrompt> &prompts)
{
    QStringList list;
    for (const CustomPrompt &p : prompts)
        list.push_back(p.title());
    return list;
}

PromptLibraryServices libraryServices(AuthoringEnv &env)
{
    return {env.prompts, env.ai, env.notifications, env.sleeper};
}

// A prompt library in a window over one workspace, with what its host was told.
class Library {
public:
    // Returns once loading has ended, so a test starts with the rows in place and with what
    // loading told the host already in told.
    explicit Library(AuthoringEnv &env) : m_env(&env)
    {
        window.resize(900, 640);
        // The window owns the panel as its parent, hence the plain pointer and no delete in this
        // class.
        panel = new PromptLibraryPanel(
            libraryServices(env), [this](const QList<CustomPrompt> &prompts) { told.push_back(prompts); }, &window);
        panel->setGeometry(0, 0, 900, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitUntil([this] { return !panel->state().isLoading(); }));
        panel->refreshNow();
    }

    QStringList rowTitles() const
    {
        panel->refreshNow();
        QStringList list;
        if (panel->currentPage() != panel->listPage())
            return list;
        for (qsizetype i = 0; i < panel->rows()->rowCount(); ++i)
            list.push_back(panel->rows()->row(i)->titleLabel()->text());
        return list;
    }
    // Fetch the row anew after a change and do not keep pointers into it: a refresh can replace
    // widgets, as the model selector of a changed row shows.
    PromptRow *row(qsizetype i) const
    {
        panel->refreshNow();
        // Lets the layouts place the rows before they are clicked.
        processEvents();
        return panel->rows()->row(i);
    }
    QList<CustomPrompt> stored() const
    {
        // Reads the file and not the services, so a change held just in memory does not show. A
        // missing key gives an empty list here; tests that must tell it from a stored [] use raw.
        const std::optional<QString> text = m_env->raw(kPrompts);
        return text ? ai::decodePrompts(*text) : QList<CustomPrompt>{};
    }
    // Waits for the stores started so far to end.
    bool settle(int stores)
    {
        // The counter must reach at least the given number, so an extra store passes unseen here;
        // tests that need the exact number check storeCount as well.
        const bool done = waitUntil([&] { return panel->state().storeCount() >= stores; });
        // The read is queued behind the writes already begun, so once it returns they are done.
        // This and the steps below also run after a timeout, which the caller learns of from the
        // result.
        run(m_env->preferences.getString(kPrompts));
        processEvents();
        panel->refreshNow();
        return done;
    }

    // A finished dialog can remain among the window's children for a while, so it is skipped; null
    // means that no dialog is open.
    ConfirmDialog *dialog() const
    {
        for (ConfirmDialog *d : window.findChildren<ConfirmDialog *>()) {
            if (!d->isFinished())
                return d;
        }
        return nullptr;
    }
    PromptEditorForm *form() const
    {
        ConfirmDialog *d = dialog();
        return d ? d->findChild<PromptEditorForm *>() : nullptr;
    }
    // Without an index it presses the add button, otherwise the row's title. An editor already
    // open would satisfy the wait at once, so close that one first.
    bool openEditorFor(std::optional<qsizetype> index)
    {
        if (index)
            QTest::mouseClick(row(*index)->titleLabel(), Qt::LeftButton);
        else
            QTest::mouseClick(panel->addButton(), Qt::LeftButton, {}, panel->addButton()->rect().center());
        return waitUntil([this] { return form() != nullptr; });
    }
    void press(ThemedButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    QWidget window;
    PromptLibraryPanel *panel;
    std::vector<QList<CustomPrompt>> told;

private:
    AuthoringEnv *m_env;
};

class PromptLibraryTest : public ::testing::Test {
protected:
    // Writes past the services straight to the file, so call it before the Library is built: the
    // panel reads the list while it loads.
    void store(const QList<CustomPrompt> &prompts)
    {
        env->plant(kPrompts, ai::encodePrompts(prompts), QStringLiteral("string"));
    }

    // Declared before env so that it is destroyed after it: the database goes before its folder is
    // removed.
    test::TempFolder folder;
    std::unique_ptr<AuthoringEnv> env = std::make_unique<AuthoringEnv>(folder.path());
};

TEST_F(PromptLibraryTest, WithoutPromptsTheEmptyStateShowsInertExamplesAndOneAddButton)
{
    Library library(*env);
    EXPECT_EQ(library.panel->currentPage(), library.panel->emptyPage());
    QStringList texts;
    for (QLabel *label : library.panel->emptyPage()->findChildren<QLabel *>())
        texts.push_back(label->text());
    for (const char *text : {"Create Your First Prompt", "EXAMPLE PROMPTS", "Summarize key findings",
                             "Analyze methodology", "Extract research gaps"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text;
    EXPECT_EQ(library.panel->emptyPage()->findChildren<ThemedButton *>().size(), 1);
    for (QLabel *label : library.panel->emptyPage()->findChildren<QLabel *>()) {
        if (label->text() == u"Analyze methodology")
            QTest::mouseClick(label, Qt::LeftButton);
    }
    processEvents();
    EXPECT_EQ(library.dialog(), nullptr);
    // No value, as distinct from an empty list: opening the library on a new workspace must not
    // write the key.
    EXPECT_FALSE(env->raw(kPrompts).has_value());
    ASSERT_EQ(library.told.size(), 1u);
    EXPECT_TRUE(library.told.front().isEmpty());
}

TEST_F(PromptLibraryTest, CreateEditReorderAndDeleteThroughTheInterfaceThenFindItAfterARestart)
{
    // Set before the library opens, because the editor for a new prompt proposes the default
    // model.
    run(env->preferences.setString(QStringLiteral("default_model"), QStringLiteral("claude-3-5-haiku-latest")));
    auto library = std::make_unique<Library>(*env);

    // A new prompt: a blank title keeps the editor open until a title is typed.
    ASSERT_TRUE(library->openEditorFor(std::nullopt));
    PromptEditorForm *form = library->form();
    EXPECT_EQ(form->model(), QStringLiteral("claude-3-5-haiku-latest"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(form->sourceOn(i)) << i;
    EXPECT_EQ(library->dialog()->confirmButton()->text(), QStringLiteral("Add"));
    // These spaces stay in the field, so the later typing makes three spaces, the title and two
    // more. The stored title has lost the spaces at both ends, while the description keeps its
    // own.
    QTest::keyClicks(form->titleField()->lineEdit(), QStringLiteral("   "));
    library->press(library->dialog()->confirmButton());
    ASSERT_NE(library->form(), nullptr);
    EXPECT_EQ(form->titleField()->errorText(), QStringLiteral("Title is required"));
    QTest::keyClicks(form->titleField()->lineEdit(), QStringLiteral("Summarize key findings  "));
    EXPECT_FALSE(form->titleField()->errorText().has_value());
    QTest::keyClicks(form->descriptionField()->plainTextEdit(), QStringLiteral(" as bullets "));
    QTest::mouseClick(form->sourceChip(3), Qt::LeftButton);
    library->press(library->dialog()->confirmButton());
    ASSERT_TRUE(library->settle(1));
    EXPECT_EQ(library->dialog(), nullptr);
    EXPECT_EQ(library->rowTitles(), names({"Summarize key findings"}));
    const QList<CustomPrompt> first{CustomPrompt(QStringLiteral("Summarize key findings"),
                                                 QStringLiteral(" as bullets "),
                                                 QStringLiteral("claude-3-5-haiku-latest"), true, true, true, false)};
    EXPECT_EQ(library->stored(), first);
    // The raw text also fixes the key order and shows instructions holding the title's text, not
    // the description's.
    EXPECT_EQ(env->raw(kPrompts),
              QStringLiteral(R"([{"title":"Summarize key findings","description":" as bullets ","instructions":)"
                             R"("Summarize key findings","model":"claude-3-5-haiku-latest","includeNotes":true,)"
                             R"("includeHighlights":true,"includeAbstract":true,"includeFullPdf":false}])"));
    EXPECT_EQ(env->raw(QStringLiteral("custom_prompts_saved")), QStringLiteral("true"));
    ASSERT_FALSE(library->told.empty());
    EXPECT_EQ(library->told.back(), first);

    // Two more, then edit the second in place.
    for (const char *title : {"Analyze methodology", "Extract research gaps"}) {
        const int stores = library->panel->state().storeCount();
        ASSERT_TRUE(library->openEditorFor(std::nullopt));
        QTest::keyClicks(library->form()->titleField()->lineEdit(), QString::fromLatin1(title));
        library->press(library->dialog()->confirmButton());
        ASSERT_TRUE(library->settle(stores + 1));
    }
    ASSERT_TRUE(library->openEditorFor(1));
    EXPECT_EQ(library->dialog()->confirmButton()->text(), QStringLiteral("Save"));
    form = library->form();
    EXPECT_EQ(form->titleField()->lineEdit()->text(), QStringLiteral("Analyze methodology"));
    form->titleField()->lineEdit()->selectAll();
    QTest::keyClicks(form->titleField()->lineEdit(), QStringLiteral("Critique the methods"));
    library->press(library->dialog()->confirmButton());
    // The fourth store of this Library: one for the first prompt, two for the added ones, one for
    // this edit.
    ASSERT_TRUE(library->settle(4));
    EXPECT_EQ(library->rowTitles(), names({"Summarize key findings", "Critique the methods", "Extract research gaps"}));

    // Drag the first row's handle below the last: one store for the drop.
    PromptRowList *rows = library->panel->rows();
    QWidget *handle = library->row(0)->handle();
    const QPoint start = handle->rect().center();
    // The drop point, two pixels above the list's lower edge, is put into the handle's coordinates
    // because the events are sent to the handle.
    const QPoint below = handle->mapFrom(rows, QPoint(10, rows->height() - 2));
    // Sends the whole drag to the handle, even where the point lies outside it, as Qt does for a
    // widget that holds the mouse from press to release. The global position is worked out from
    // the local one, so both name the same spot.
    auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The move has to go far enough to count as a drag and not a click; 20 pixels are enough.
    send(QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
    EXPECT_TRUE(rows->isDragging());
    EXPECT_TRUE(rows->dropIndicator()->isVisible());
    send(QEvent::MouseMove, below, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, below, Qt::NoButton);
    EXPECT_FALSE(rows->isDragging());
    ASSERT_TRUE(library->settle(5));
    // Checked exactly, since settle would also accept a sixth store caused by the moves in
    // between.
    EXPECT_EQ(library->panel->state().storeCount(), 5);
    EXPECT_EQ(library->rowTitles(), names({"Critique the methods", "Extract research gaps", "Summarize key findings"}));
    EXPECT_EQ(titles(library->stored()), library->rowTitles());

    // Delete the middle one, without being asked.
    QTest::mouseClick(library->row(1)->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(library->settle(6));
    EXPECT_EQ(library->rowTitles(), names({"Critique the methods", "Summarize key findings"}));
    EXPECT_EQ(titles(library->stored()), library->rowTitles());
    EXPECT_EQ(titles(library->told.back()), library->rowTitles());

    // A restart: new services on the same workspace find the library.
    library.reset();
    // The library goes first because it uses these services; then the environment waits for its
    // pending stores and lets go of the database before another opens on the same folder.
    env.reset();
    env = std::make_unique<AuthoringEnv>(folder.path());
    Library again(*env);
    EXPECT_EQ(again.rowTitles(), names({"Critique the methods", "Summarize key findings"}));
    EXPECT_EQ(again.row(1)->prompt()->description(), QStringLiteral(" as bullets "));
    EXPECT_EQ(again.row(1)->modelSelector()->value(), QStringLiteral("claude-3-5-haiku-latest"));
}

TEST_F(PromptLibraryTest, CancelAfterChangingEveryValueStoresNothing)
{
    store({prompt("One"), prompt("Two")});
    // Kept as raw text, so even a rewrite of equal prompts in another form would be seen.
    const std::optional<QString> before = env->raw(kPrompts);
    Library library(*env);
    ASSERT_TRUE(library.openEditorFor(0));
    PromptEditorForm *form = library.form();
    QTest::keyClicks(form->titleField()->lineEdit(), QStringLiteral(" more"));
    QTest::keyClicks(form->descriptionField()->plainTextEdit(), QStringLiteral("why"));
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(form->sourceChip(i), Qt::LeftButton);
    library.press(library.dialog()->cancelButton());
    EXPECT_TRUE(waitUntil([&] { return library.dialog() == nullptr; }));
    processEvents();
    EXPECT_EQ(library.panel->state().storeCount(), 0);
    EXPECT_EQ(env->raw(kPrompts), before);
    EXPECT_EQ(library.rowTitles(), names({"One", "Two"}));
}

TEST_F(PromptLibraryTest, ARowsChipsAndModelChangeOnlyTheirOwnValue)
{
    // The enabled models are what the selector offers; planted before the library opens, they give
    // the two options waited for below.
    env->plant(kSelected, QStringLiteral("[gpt-4o, o1-mini]"), QStringLiteral("string_list"));
    store({prompt("One"), prompt("Two")});
    Library library(*env);

    QTest::mouseClick(library.row(1)->sourceChip(1), Qt::LeftButton);
    ASSERT_TRUE(library.settle(1));
    EXPECT_EQ(library.stored(), (QList<CustomPrompt>{prompt("One"), prompt("Two", "gpt-4o", true, false)}));
    EXPECT_EQ(library.told.back(), library.stored());
    EXPECT_EQ(library.row(1)->sourceChip(1)->color(), sourceChipColor(u"highlights", false));
    EXPECT_EQ(library.row(1)->sourceChip(0)->color(), sourceChipColor(u"notes", true));
    EXPECT_EQ(library.row(1)->sourceChip(1)->toolTip(), QStringLiteral("Include Highlights"));

    // Guarded because the change of model replaces the selector: the pointer turns null if the old
    // one is deleted, and the comparison below stays valid.
    QPointer<ModelSelector> before = library.row(0)->modelSelector();
    EXPECT_EQ(library.row(0)->selectorKey(), QStringLiteral("model_selector_0_gpt-4o"));
    ASSERT_TRUE(waitUntil([&] { return before->options().size() == 2; }));
    QTest::mouseClick(before, Qt::LeftButton, {}, before->rect().center());
    DropdownMenu *menu = before->openMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->row(1), Qt::LeftButton, {}, menu->row(1)->rect().center());
    ASSERT_TRUE(library.settle(2));
    EXPECT_EQ(library.stored().at(0), prompt("One", "o1-mini"));
    EXPECT_EQ(library.stored().at(1), prompt("Two", "gpt-4o", true, false));
    EXPECT_NE(library.row(0)->modelSelector(), before.data());
    EXPECT_EQ(library.row(0)->modelSelector()->value(), QStringLiteral("o1-mini"));
}

// Reorders as the list reports them, on A B C D.
struct ReorderCase {
    int from;
    // Counted on the list before the move, as the prompt it goes in front of, with 4 for the end.
    // From 0 before 3 takes A out and puts it ahead of D: B C A D.
    int before;
    const char *order;
};

class PromptReorderTest : public PromptLibraryTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(PromptReorderTest, MovesThePromptAndStoresOnce)
{
    store({prompt("A"), prompt("B"), prompt("C"), prompt("D")});
    Library library(*env);
    const ReorderCase &c = GetParam();
    EXPECT_TRUE(run(library.panel->state().reorderPrompts(c.from, c.before)));
    // One store even for the move from 1 before 2, which leaves B where it was.
    EXPECT_EQ(library.panel->state().storeCount(), 1);
    const QStringList expected = QString::fromLatin1(c.order).split(u' ');
    EXPECT_EQ(library.rowTitles(), expected);
    EXPECT_EQ(titles(library.stored()), expected);
}

INSTANTIATE_TEST_SUITE_P(Moves, PromptReorderTest,
                         ::testing::Values(ReorderCase{0, 3, "B C A D"}, ReorderCase{3, 1, "A D B C"},
                                           ReorderCase{1, 2, "A B C D"}, ReorderCase{1, 3, "A C B D"},
                                           ReorderCase{2, 1, "A C B D"}, ReorderCase{0, 4, "B C D A"}));

TEST_F(PromptLibraryTest, DeletingTheLastPromptShowsTheEmptyStateAndTellsTheHost)
{
    store({prompt("Only")});
    Library library(*env);
    QTest::mouseClick(library.row(0)->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(library.settle(1));
    EXPECT_EQ(library.panel->currentPage(), library.panel->emptyPage());
    EXPECT_TRUE(library.told.back().isEmpty());
    EXPECT_EQ(env->raw(kPrompts), QStringLiteral("[]"));

    // A position outside the list removes and stores nothing, and the host is told.
    const auto toldBefore = library.told.size();
    EXPECT_TRUE(run(library.panel->state().deletePrompt(3)));
    EXPECT_EQ(library.panel->state().storeCount(), 1);
    EXPECT_EQ(library.told.size(), toldBefore + 1);
}

TEST_F(PromptLibraryTest, PromptsFollowTheEnabledModelsAfterAQuietPeriodAndAreStoredOnce)
{
    run(env->preferences.setString(QStringLiteral("default_model"), QStringLiteral("gpt-4o-mini")));
    // Three cases for the announcements below: A's model is in both, B's in neither, C's just in
    // the second.
    store({prompt("A", "gpt-4o"), prompt("B", "o1-mini"), prompt("C", "llama3.2:3b")});
    Library library(*env);
    // Drops the waits recorded while loading, so a 300 ms entry found later comes from what
    // follows.
    env->sleeper.waits.clear();

    env->ai.announceSelectedModels(names({"gpt-4o"}));
    // Comes with no event in between, so it replaces the first before the quiet period ends. Had
    // the first counted, C would have lost llama3.2:3b to the default. B gets gpt-4o-mini although
    // that model is not in the list.
    env->ai.announceSelectedModels(names({"gpt-4o", "", "llama3.2:3b"}));
    ASSERT_TRUE(library.settle(1));
    // Gives a second store time to appear; without it the exact count below could pass too early.
    test::settle();
    EXPECT_EQ(library.panel->state().storeCount(), 1);
    // The sleeper records the wait and returns after the current event, so the quiet period is
    // checked by its length and not by the clock.
    EXPECT_NE(std::find(env->sleeper.waits.begin(), env->sleeper.waits.end(), std::chrono::milliseconds(300)),
              env->sleeper.waits.end());
    EXPECT_EQ(library.stored(),
              (QList<CustomPrompt>{prompt("A", "gpt-4o"), prompt("B", "gpt-4o-mini"), prompt("C", "llama3.2:3b")}));
    EXPECT_EQ(library.row(1)->modelSelector()->value(), QStringLiteral("gpt-4o-mini"));

    // A choice that changes nothing is still stored, once; an empty choice
    // (stored as one empty name) re-points every prompt.
    env->ai.announceSelectedModels(names({"gpt-4o", "gpt-4o-mini", "llama3.2:3b"}));
    ASSERT_TRUE(library.settle(2));
    env->ai.announceSelectedModels(names({""}));
    ASSERT_TRUE(library.settle(3));
    for (const CustomPrompt &p : library.stored())
        EXPECT_EQ(p.model(), QStringLiteral("gpt-4o-mini")) << p.title().toStdString();
}

TEST_F(PromptLibraryTest, UnusualTextsShowAndSaveUnchanged)
{
    // Chosen for length, for markup that must stay as typed, for joined emoji and for
    // right-to-left scripts.
    const QList<CustomPrompt> prompts{
        CustomPrompt(QString(10'000, u'x'), QStringLiteral("long"), QStringLiteral("gpt-4o")),
        CustomPrompt(QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\"> &amp;"),
                     QStringLiteral("<script>x</script>"), QStringLiteral("gpt-4o")),
        CustomPrompt(QStringLiteral("Summarise \U0001F9EA\U0001F469\u200D\U0001F52C results"), QString(),
                     QStringLiteral("gpt-4o")),
        CustomPrompt(QStringLiteral("\u05E1\u05DB\u05DD \u05D0\u05EA \u05D4\u05DE\u05D0\u05DE\u05E8"),
                     QStringLiteral("\u0644\u062E\u0635"), QStringLiteral("gpt-4o")),
    };
    store(prompts);
    Library library(*env);
    ASSERT_EQ(library.rowTitles().size(), 4);
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        // text() is the full title and shownText() what the row displays of it; the second may be
        // shortened but not empty.
        EXPECT_EQ(library.row(i)->titleLabel()->text(), prompts.at(i).title()) << i;
        EXPECT_FALSE(library.row(i)->titleLabel()->shownText().isEmpty()) << i;
    }
    // The long title is cut to the row, not stretched across the window.
    EXPECT_LE(library.row(0)->width(), library.window.width());

    // Opening each in the editor and saving keeps every character.
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        ASSERT_TRUE(library.openEditorFor(i));
        // QLineEdit takes 32767 characters by default, so the title of 10,000 goes through uncut.
        EXPECT_EQ(library.form()->titleField()->lineEdit()->text(), prompts.at(i).title());
        library.press(library.dialog()->confirmButton());
        // Saving without a change still counts as a store, so after prompt i the count is i + 1.
        ASSERT_TRUE(library.settle(static_cast<int>(i) + 1));
    }
    EXPECT_EQ(library.stored(), prompts);
}

TEST_F(PromptLibraryTest, AnUnreadableStoredListIsKeptAndTheUserTold)
{
    env->plant(kPrompts, QStringLiteral("[{\"title\": \"Half"), QStringLiteral("string"));
    Library library(*env);
    EXPECT_EQ(library.panel->currentPage(), library.panel->emptyPage());
    ASSERT_TRUE(waitUntil([&] { return !env->shown().isEmpty(); }));
    EXPECT_TRUE(env->shown().front().startsWith(QStringLiteral("Failed to load prompts: ")))
        << env->shown().front().toStdString();
    EXPECT_EQ(env->raw(kPrompts), QStringLiteral("[{\"title\": \"Half"));

    // Models changing while nothing could be read do not replace it either.
    env->ai.announceSelectedModels(names({"gpt-4o"}));
    // The count moves on although the stored text stays the same: it counts attempts, not writes
    // that changed the file.
    ASSERT_TRUE(library.settle(1));
    EXPECT_EQ(env->raw(kPrompts), QStringLiteral("[{\"title\": \"Half"));
}

TEST_F(PromptLibraryTest, AFailingStoreLosesNoPromptAndSaysSo)
{
    store({prompt("One"), prompt("Two")});
    const std::optional<QString> before = env->raw(kPrompts);
    Library library(*env);
    // Set after the list is planted, since plant inserts too and would be refused.
    env->failWrites(true);

    QTest::mouseClick(library.row(0)->sourceChip(0), Qt::LeftButton);
    ASSERT_TRUE(library.settle(1));
    EXPECT_EQ(env->raw(kPrompts), before);
    ASSERT_TRUE(waitUntil([&] { return env->shown().contains(QStringLiteral("Error occurred")); }));
    EXPECT_FALSE(env->errorLog.entries.empty());
    EXPECT_EQ(env->errorLog.entries.back().second, QStringLiteral("300"));
    // The row shows the change, the host was not told of a list that is not stored.
    EXPECT_EQ(library.row(0)->prompt()->includeNotes(), false);
    // The one list is that told at loading; a failed store adds none.
    EXPECT_EQ(library.told.size(), 1u);

    ASSERT_TRUE(library.openEditorFor(std::nullopt));
    QTest::keyClicks(library.form()->titleField()->lineEdit(), QStringLiteral("Three"));
    library.press(library.dialog()->confirmButton());
    ASSERT_TRUE(library.settle(2));
    EXPECT_EQ(library.rowTitles(), names({"One", "Two", "Three"}));
    EXPECT_EQ(env->raw(kPrompts), before);

    // Once writing works again, the next change stores every prompt.
    env->failWrites(false);
    // A store writes the whole list, so this one click also saves the earlier changes: Three is
    // added and One has notes off.
    QTest::mouseClick(library.row(2)->sourceChip(3), Qt::LeftButton);
    ASSERT_TRUE(library.settle(3));
    EXPECT_EQ(titles(library.stored()), names({"One", "Two", "Three"}));
    EXPECT_FALSE(library.stored().at(0).includeNotes());
}

TEST_F(PromptLibraryTest, ALibraryClosedWhileTheEditorIsOpenStoresNothing)
{
    store({prompt("One")});
    auto library = std::make_unique<Library>(*env);
    ASSERT_TRUE(library->openEditorFor(std::nullopt));
    QPointer<ConfirmDialog> dialog = library->dialog();
    QTest::keyClicks(library->form()->titleField()->lineEdit(), QStringLiteral("Two"));
    // Deleting a child by hand takes it off its parent, so the window does not delete it again.
    // From here on the Library's panel pointer dangles: press touches just the button and can
    // still be used, while row, rowTitles and settle cannot.
    delete library->panel;
    library->press(dialog->confirmButton());
    // Lets a store begun by the press get started, so that the read below queues behind it.
    test::settle();
    run(env->preferences.getString(kPrompts)); // after any store begun by the press
    EXPECT_EQ(titles(ai::decodePrompts(*env->raw(kPrompts))), names({"One"}));
}

// The library and the editor as the user sees them, in both themes.
class PromptLibraryOnScreen : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(PromptLibraryOnScreen, LibraryEditorAndEmptyState)
{
    test::ScopedTheme theme(GetParam());
    const QString mode = QString::fromLatin1(test::themeName(GetParam()));
    test::TempFolder folder;
    AuthoringEnv env(folder.path());
    {
        Library empty(env);
        empty.window.setAutoFillBackground(true);
        test::settle();
        test::expectScreenReads(&empty.window, QStringLiteral("prompt-library-empty-%1").arg(mode));
    }
    env.plant(kSelected, QStringLiteral("[gpt-4o, claude-3-7-sonnet-latest, gemini-2.0-flash]"),
              QStringLiteral("string_list"));
    run(env.prompts.savePrompts({
        prompt("Summarize key findings", "gpt-4o"),
        prompt("Analyze the methodology and point out every threat to validity the authors do not discuss, "
               "with page references where possible",
               "claude-3-7-sonnet-latest", false, true, false, true),
        prompt("Extract research gaps", "gemini-2.0-flash", true, false, true, false),
        CustomPrompt(QStringLiteral("\u05E1\u05DB\u05DD \u05D0\u05EA \u05D4\u05DE\u05D0\u05DE\u05E8 \U0001F9EA"),
                     QString(), QStringLiteral("gpt-4o"), true, true, true, true),
    }));
    Library library(env);
    library.window.setAutoFillBackground(true);
    test::settle();
    test::expectScreenReads(&library.window, QStringLiteral("prompt-library-%1").arg(mode));

    ASSERT_TRUE(library.openEditorFor(1));
    library.form()->titleField()->lineEdit()->selectAll();
    // Empties the title so that the confirmed editor stays open with its error and is checked in
    // that state.
    QTest::keyClick(library.form()->titleField()->lineEdit(), Qt::Key_Backspace);
    library.press(library.dialog()->confirmButton());
    test::settle();
    test::expectScreenReads(&library.window, QStringLiteral("prompt-editor-%1").arg(mode));
    library.press(library.dialog()->cancelButton());
    processEvents();
}

INSTANTIATE_TEST_SUITE_P(Themes, PromptLibraryOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

// Tab goes through a row as it reads, left to right: the title, the model,
// the four source chips, the delete button.
TEST_F(PromptLibraryTest, TabFollowsARowFromLeftToRight)
{
    store({prompt("Methods")});
    auto library = std::make_unique<Library>(*env);
    PromptRow *row = library->row(0);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitUntil([row] { return row->modelSelector() != nullptr; }));
    // Qt gives keyboard focus to widgets of the active window, so it is activated before the wait
    // on hasFocus.
    library->window.activateWindow();
    row->titleButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([row] { return row->titleButton()->hasFocus(); }));
    std::vector<QWidget *> expected{row->modelSelector()};
    for (int i = 0; i < 4; ++i)
        expected.push_back(row->sourceChip(i));
    expected.push_back(row->deleteButton());
    for (QWidget *widget : expected) {
        // The key goes to whichever widget has the focus, so each step starts where the last one
        // ended and a skipped stop shifts those after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), widget) << widget->metaObject()->className();
    }
}

} // namespace
} // namespace folvia::ui
