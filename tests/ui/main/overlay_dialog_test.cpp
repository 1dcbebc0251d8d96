// SPDX-License-Identifier: MIT
// The keyboard contract of the in-window overlays. Every dialog shares
// Return, Escape, the focus on open and close, Tab inside the dialog, and a
// panel that fits the window's visible area; menus take arrows, Return and
// Escape.
#include "../controls/ui_test_support.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/overlay/overlay_dialog.h>
#include <ui/overlay/overlay_host.h>
#include <ui/sidebar/folder_color_menu.h>
#include <ui/table/column_header_menu.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace folvia::ui;
using folvia::test::processEvents;
using folvia::test::run;
using folvia::test::waitUntil;

namespace {

// Sends synthetic key events to dialogs and menus inside a real, exposed window, then checks which
// widget has the focus, what answer comes back and whether the overlay is gone. The fixture gives
// the focus to an opener button before each test, because several tests end by expecting the focus
// there again. A dialog test opens its dialog, finds it with shown(), presses keys and only then
// collects the answer with run(). The menu tests hold a QPointer instead and flush deferred
// deletions to see the menu disappear.
class OverlayDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        opener = new QPushButton(QStringLiteral("Open"), &window);
        opener->setGeometry(10, 10, 100, 30);
        window.show();
        // A failed ASSERT here skips the test body, so no test runs without an exposed window and
        // a focused opener.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        opener->setFocus();
        ASSERT_EQ(focused(), opener);
    }

    // The window's focus widget, whether or not the window is active.
    QWidget *focused() const { return window.focusWidget(); }

    // Events are processed first, so a dialog that has just been opened can settle before the
    // search. A finished dialog may still be a child of the window, so it is passed over. Null
    // therefore means that no dialog of this type is open, which one test uses as its sign of
    // closing.
    template <typename Dialog> Dialog *shown()
    {
        processEvents();
        for (Dialog *dialog : window.findChildren<Dialog *>())
            if (!dialog->isFinished())
                return dialog;
        return nullptr;
    }

    QWidget window;
    // A child of the window, which deletes it; the tests only borrow the pointer.
    QPushButton *opener = nullptr;
};

// A form like the key dialog's: a field, then the buttons.
QWidget *formWithField(QLineEdit **field)
{
    // Built without a parent, since the tests hand it straight to showConfirmDialog and never
    // delete it themselves. The field belongs to the form, so the pointer given back is good only
    // while the form lives.
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    *field = new QLineEdit(form);
    (*field)->setObjectName(QStringLiteral("formField"));
    column->addWidget(*field);
    return form;
}

// What is in focus and what gets Return, one row per case.
enum class Content { message, field, multiLine };
// Which widget has the focus when Return is pressed: the one the dialog chose on opening, or a
// button the test moves to first.
enum class Focus { asOpened, cancel, close };

struct ReturnCase {
    const char *name;
    Content content;
    Focus focus;
    std::optional<bool> answer; // none: still open
};

// Joins the window fixture with the rows, so each row starts with a new window and a focused
// opener.
class ReturnInConfirmDialog : public OverlayDialogTest, public ::testing::WithParamInterface<ReturnCase> {};

// Return belongs to the focused widget if it has a use for it, else to the default button. The row
// "message" leaves the focus on confirm and expects true; "cancelFocused" has the same content but
// moves to cancel first and expects false. In "field" the line edit has the focus, and Return
// still confirms.
TEST_P(ReturnInConfirmDialog, PressesTheFocusedOrDefaultButton)
{
    const ReturnCase &row = GetParam();
    QWidget *content = nullptr;
    QLineEdit *field = nullptr;
    QPlainTextEdit *multi = nullptr;
    // At most one of field and multi is set here. The expected first focus below is chosen from
    // them, with confirm as the answer when both stay null.
    switch (row.content) {
    case Content::message:
        break;
    case Content::field:
        content = formWithField(&field);
        break;
    case Content::multiLine:
        multi = new QPlainTextEdit;
        content = multi;
        break;
    }
    // Without content the overload that takes a message text is used. The task is kept and not
    // waited for yet, so the keys below reach a dialog that is still open.
    auto task = content ? showConfirmDialog(&window, QStringLiteral("Title"), content)
                        : showConfirmDialog(&window, QStringLiteral("Title"), QStringLiteral("Sure?"));
    auto *dialog = shown<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    // The focus is in the first field, else on the default button.
    QWidget *expectedFirst = field   ? static_cast<QWidget *>(field)
                             : multi ? static_cast<QWidget *>(multi)
                                     : dialog->confirmButton();
    EXPECT_EQ(focused(), expectedFirst);
    if (row.focus == Focus::cancel)
        dialog->cancelButton()->setFocus(Qt::TabFocusReason);
    if (row.focus == Focus::close)
        dialog->closeButton()->setFocus(Qt::TabFocusReason);
    // The key goes straight to the focus widget, so the test does not depend on the window being
    // active.
    QTest::keyClick(focused(), Qt::Key_Return);
    processEvents();
    // Only the multi-line row comes here. The newline in the text shows that the editor took
    // Return for itself. Escape then closes the dialog, as run() below would otherwise wait for an
    // answer that never comes.
    if (!row.answer) {
        EXPECT_FALSE(dialog->isFinished());
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->toPlainText(), QStringLiteral("\n"));
        QTest::keyClick(multi, Qt::Key_Escape);
    }
    const ConfirmResult result = run(std::move(task));
    // The multi-line row was closed by Escape, so it has no button answer to compare.
    if (row.answer) {
        EXPECT_EQ(result.value(), row.answer);
    }
    // The focus went back to where it was before the dialog.
    EXPECT_EQ(focused(), opener);
}

// The name of each row becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ReturnInConfirmDialog,
                         ::testing::Values(ReturnCase{"message", Content::message, Focus::asOpened, true},
                                           ReturnCase{"field", Content::field, Focus::asOpened, true},
                                           ReturnCase{"cancelFocused", Content::message, Focus::cancel, false},
                                           ReturnCase{"closeFocused", Content::field, Focus::close, false},
                                           ReturnCase{"multiLineKeepsReturn", Content::multiLine, Focus::asOpened,
                                                      std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OverlayDialogTest, KeypadEnterConfirmsAndADisabledDefaultDoesNothing)
{
    bool allow = false;
    ConfirmDialogOptions options;
    // The check captures allow by reference and is asked at each attempt, so the same dialog
    // refuses the first Enter and accepts the second. The variable has to outlive the open dialog.
    options.onConfirm = [&] { return allow; };
    auto task = showConfirmDialog(&window, QStringLiteral("T"), QStringLiteral("M"), options);
    auto *dialog = shown<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    // A refusing check keeps it open; Enter on the keypad is Return.
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
    processEvents();
    EXPECT_FALSE(dialog->isFinished());
    allow = true;
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(run(std::move(task)).value(), std::optional<bool>(true));
}

TEST_F(OverlayDialogTest, EscapeFromAFieldDismisses)
{
    QLineEdit *field = nullptr;
    // The form is built while the arguments are evaluated, so field is already set when the call
    // returns.
    auto task = showConfirmDialog(&window, QStringLiteral("Key"), formWithField(&field));
    ASSERT_NE(shown<ConfirmDialog>(), nullptr);
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Escape);
    // Leaving by Escape is reported as dismissed, and text already typed in the field does not
    // prevent it.
    EXPECT_TRUE(run(std::move(task)).dismissed());
    EXPECT_EQ(focused(), opener);
}

TEST_F(OverlayDialogTest, TabCyclesInsideTheDialogInVisualOrder)
{
    QLineEdit *field = nullptr;
    auto task = showConfirmDialog(&window, QStringLiteral("Key"), formWithField(&field));
    auto *dialog = shown<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    // Top to bottom, left to right: the close icon, the field, cancel, confirm.
    const QList<QWidget *> expected{dialog->closeButton(), field, dialog->cancelButton(), dialog->confirmButton()};
    EXPECT_EQ(dialog->tabChain(), expected);
    QList<QWidget *> visited;
    // The focus starts in the field, the second of four stops. Five presses give cancel, confirm,
    // close, field, cancel: one full round with its wrap from the last stop to the first, and one
    // step more.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        visited.append(focused());
    }
    const QList<QWidget *> cycle{dialog->cancelButton(), dialog->confirmButton(), dialog->closeButton(), field,
                                 dialog->cancelButton()};
    EXPECT_EQ(visited, cycle);
    // Qt reports Shift+Tab as Key_Backtab. From cancel it steps back to the field.
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), field);
    EXPECT_NE(focused(), opener);
    // The answer does not matter here; the dialog is closed so that the task can finish.
    QTest::keyClick(field, Qt::Key_Escape);
    run(std::move(task));
}

// The test's own dialog: a panel as tall as asked with a field at its top
// and a button at its very end.
class TallDialog final : public OverlayDialog {
public:
    TallDialog(int width, int height) : m_panel(new GlassPanel(this))
    {
        setPanel(m_panel, m_panel->borderRadius());
        setPanelWidth(width);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        first = new QLineEdit(body);
        column->addWidget(first);
        // The spacer takes the asked height less 100, which leaves room for the field, the button
        // and the margins. For 900 it is 800 high, enough to push the button out of a 600 high
        // window.
        column->addSpacing(height - 100);
        last = primaryButton(
            QStringLiteral("Last"), [this] { accept(); }, body);
        // Strong focus lets the button be reached by Tab, which the scrolling check relies on.
        last->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(last);
        m_panel->setChild(body);
        setDefaultButton(last);
    }
    GlassPanel *m_panel;
    QLineEdit *first = nullptr;
    ThemedButton *last = nullptr;
};

struct FitCase {
    QSize window;
    QSize panel;
    // True when the panel is taller than the window can show, so that a scroll bar is expected.
    bool scrolls;
};

class DialogFitsTheWindow : public OverlayDialogTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(DialogFitsTheWindow, InsideTheVisibleAreaAndItsEndReachable)
{
    const FitCase &row = GetParam();
    window.resize(row.window);
    processEvents();
    auto *dialog = new TallDialog(row.panel.width(), row.panel.height());
    dialog->open(&window);
    processEvents();
    // Both rectangles are in the dialog's coordinates and can be compared directly.
    const QRect area = dialog->visibleArea();
    const QRect panel = dialog->dialogPanel()->geometry();
    // The sides must fit in every row, scrolling or not, since only the height may overflow. The
    // row that asks for a panel 800 wide in a window 800 wide puts this to the test.
    EXPECT_GE(panel.left(), area.left());
    EXPECT_LE(panel.right(), area.right());
    EXPECT_EQ(dialog->panelScrollBar()->isVisible(), row.scrolls);
    if (!row.scrolls) {
        EXPECT_TRUE(area.contains(panel));
    } else {
        EXPECT_TRUE(area.contains(dialog->panelScrollBar()->geometry()));
        // The wheel scrolls the panel; Tab to the last control brings it into view.
        QWheelEvent wheel(QPointF(area.center()), QPointF(window.mapToGlobal(area.center())), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // An angle of -120 is one wheel notch downwards. sendEvent delivers it before returning,
        // so the scroll value can be read at once.
        QApplication::sendEvent(dialog, &wheel);
        EXPECT_GT(dialog->panelScrollBar()->value(), 0);
        // Back to the top, so that the focus change below has to do the scrolling itself.
        dialog->panelScrollBar()->setValue(0);
    }
    // Going backwards from the first field wraps to the button at the far end of the panel.
    QTest::keyClick(dialog->first, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), dialog->last);
    // The button lies deep inside the panel, so its place is mapped to the dialog before it is
    // compared with the visible area.
    const QRect last(dialog->last->mapTo(dialog, QPoint(0, 0)), dialog->last->size());
    EXPECT_TRUE(area.contains(last)) << "last control at " << last.y() << ", area ends at " << area.bottom();
    // A smaller window: still inside, and scrolling.
    window.resize(500, 250);
    processEvents();
    EXPECT_GE(dialog->dialogPanel()->geometry().left(), dialog->visibleArea().left());
    EXPECT_LE(dialog->dialogPanel()->geometry().right(), dialog->visibleArea().right());
    // At a window height of 250 even the 300 high panel of the first row no longer fits, so every
    // row must scroll now.
    EXPECT_TRUE(dialog->panelScrollBar()->isVisible());
    QTest::keyClick(dialog->last, Qt::Key_Return);
    // shown() skips finished dialogs, so this waits for the dialog to finish and not for its
    // deletion.
    EXPECT_TRUE(waitUntil([&] { return shown<TallDialog>() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Rows, DialogFitsTheWindow,
                         ::testing::Values(FitCase{QSize(800, 600), QSize(500, 300), false},
                                           FitCase{QSize(800, 600), QSize(800, 900), true},
                                           FitCase{QSize(600, 400), QSize(550, 700), true}));

TEST_F(OverlayDialogTest, CodeDialogTakesReturnAndEscape)
{
    auto asking = OAuthCodeDialog::ask(&window, folvia::zotero::CodeQuestion{});
    auto *dialog = shown<OAuthCodeDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(focused(), dialog->field());
    QTest::keyClicks(dialog->field(), QStringLiteral("12345"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    // Return gives back the typed text; Escape, further down, gives an empty optional.
    EXPECT_EQ(run(std::move(asking)), std::optional<QString>(QStringLiteral("12345")));
    EXPECT_EQ(focused(), opener);

    auto again = OAuthCodeDialog::ask(&window, folvia::zotero::CodeQuestion{});
    // The first dialog is finished, so the pointer has to be looked up again for the second one.
    dialog = shown<OAuthCodeDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_EQ(run(std::move(again)), std::nullopt);
}

// Menus in the window's popup layer take the keyboard as menus do.
class PanelLayerTest : public OverlayDialogTest {
protected:
    ColumnHeaderMenu *openColumnMenu()
    {
        ColumnMenuSpec spec;
        // With this spec the test below walks four entries in this order: sort_asc, sort_desc,
        // edit, delete.
        spec.customEntries = true;
        return ColumnHeaderMenu::open(opener, QPoint(200, 100), spec);
    }
};

TEST_F(PanelLayerTest, TheColumnMenuMovesWithArrowsAndRunsWithReturn)
{
    // The menu is deleted after it closes, and the QPointer turns null when that happens.
    QPointer<ColumnHeaderMenu> menu = openColumnMenu();
    QSignalSpy chosen(menu.data(), &ColumnHeaderMenu::actionChosen);
    // The focus is on the first entry; Down and Up walk the entries in order
    // and wrap around.
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("sort_asc")));
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("sort_desc")));
    // Two steps from sort_desc pass over edit and end on delete, the last entry.
    QTest::keyClick(focused(), Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("delete")));
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("sort_asc")));
    // The first Up wraps from sort_asc to delete, the second goes on to edit.
    QTest::keyClick(focused(), Qt::Key_Up);
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("edit")));
    // Tab stays inside the menu.
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), menu->entry(QStringLiteral("delete")));
    QTest::keyClick(focused(), Qt::Key_Return);
    // An ASSERT, because the next line reads the first emission and needs it to exist.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("delete"));
    // The menu's deletion is only queued when it closes. Delivering the deferred deletes by hand
    // makes it happen now, so the pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    EXPECT_EQ(focused(), opener);
}

struct EscapeCase {
    const char *name;
    // A plain function pointer, so the lambdas in the rows must not capture anything.
    PanelLayer *(*open)(QWidget *anchor);
};

class EscapeClosesTheMenu : public PanelLayerTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeClosesTheMenu, AndGivesTheFocusBack)
{
    QPointer<PanelLayer> menu = GetParam().open(opener);
    ASSERT_TRUE(menu);
    QSignalSpy closed(menu.data(), &PanelLayer::closed);
    // The focus may be on an entry or on the menu itself; both let the menu receive Escape.
    EXPECT_TRUE(menu->isAncestorOf(focused()) || focused() == menu);
    QTest::keyClick(focused(), Qt::Key_Escape);
    // The signal arrives during the key press, while the object still exists; the deletion follows
    // with the flush below.
    EXPECT_EQ(closed.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    EXPECT_EQ(focused(), opener);
}

INSTANTIATE_TEST_SUITE_P(Menus, EscapeClosesTheMenu,
                         ::testing::Values(EscapeCase{"columnMenu",
                                                      [](QWidget *anchor) -> PanelLayer * {
                                                          // The lambda names PanelLayer * as its return type,
                                                          // so that menus of different classes fit the one
                                                          // function pointer type in the row.
                                                          return ColumnHeaderMenu::open(anchor, QPoint(200, 100),
                                                                                        ColumnMenuSpec{});
                                                      }},
                                           EscapeCase{"folderColorMenu",
                                                      [](QWidget *anchor) -> PanelLayer * {
                                                          return FolderColorMenu::open(anchor, QPoint(200, 100),
                                                                                       std::nullopt);
                                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
