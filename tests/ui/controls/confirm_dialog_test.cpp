// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/link_button.h>
#include <ui/controls/themed_button.h>
#include <ui/overlay/overlay_host.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Opens confirm dialogs over a shown window, answers them with synthetic clicks and keys, and
// checks both the awaited result and the layout. A test starts a task with showConfirmDialog, lets
// events run until the dialog exists, acts on it, and only then runs the task to collect the
// answer. The fixture's window holds a button as large as itself, whose click count tells whether
// a press got past the dialog. Some tests use a window of their own, either to delete it under a
// waiting dialog or to rebuild it for each theme.
class ConfirmDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        behind = new QPushButton(QStringLiteral("Behind"), &window);
        behind->setGeometry(0, 0, 800, 600);
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The dialog waiting for an answer (answered ones go at the next
    // deferred delete).
    ConfirmDialog *openDialog()
    {
        // Events run before the search, so the child list reflects a dialog just started or an
        // answer just given.
        folvia::test::processEvents();
        for (ConfirmDialog *dialog : window.findChildren<ConfirmDialog *>()) {
            if (!dialog->isFinished())
                return dialog;
        }
        // Null means that no dialog is waiting: tests assert against it after opening one and
        // expect it after an answer.
        return nullptr;
    }

    // Sends the press to the native window handle, so Qt itself looks up the widget under `pos`,
    // given in window coordinates. A click sent straight to a chosen widget would skip that lookup
    // and could not show what covers what.
    void clickWindowAt(QPoint pos) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pos); }

    QWidget window;
    // Child of `window`, which deletes it. It fills the 800 by 600 area, so any point the dialog
    // failed to cover would count a click.
    QPushButton *behind = nullptr;
    int behindClicks = 0;
};

enum class Answer { confirm, cancel, close, barrier, escape };

struct AnswerCase {
    Answer answer;
    // Three outcomes: true for a confirmation, false for an explicit refusal (cancel or close),
    // and no value when the dialog is dismissed by the barrier or Escape.
    std::optional<bool> expected;
};

// The fixture supplies the window and SetUp, and the parameter interface adds GetParam, so each
// case starts with a fresh window and a zero click count.
class ConfirmDialogAnswers : public ConfirmDialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfirmDialogAnswers, YieldsTheAnswerAndCloses)
{
    auto task = showConfirmDialog(&window, QStringLiteral("Delete column"), QStringLiteral("Really?"));
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), OverlayHost::of(&window));
    // The dialog spans the window and not just its panel, which is what lets it take clicks beside
    // the panel.
    EXPECT_EQ(dialog->geometry(), window.rect());
    switch (GetParam().answer) {
    case Answer::confirm:
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        break;
    case Answer::cancel:
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        break;
    case Answer::close:
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        break;
    // With the default panel width of 500 centred in 800, the panel starts near x = 150, so (10,
    // 10) is outside it. The "Behind" button lies under the same point.
    case Answer::barrier:
        // Through the window, so the click lands where the pointer is.
        clickWindowAt(QPoint(10, 10));
        break;
    case Answer::escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    }
    const ConfirmResult result = folvia::test::run(std::move(task));
    EXPECT_EQ(result.value(), GetParam().expected);
    // The result converts to true only for a confirmation. Comparing an empty optional with true
    // gives false, so a dismissal and a refusal both have to convert to false here, though value()
    // tells them apart.
    EXPECT_EQ(static_cast<bool>(result), GetParam().expected == true);
    EXPECT_EQ(openDialog(), nullptr);
    // The barrier took the click: nothing behind it was pressed.
    EXPECT_EQ(behindClicks, 0);
}

INSTANTIATE_TEST_SUITE_P(All, ConfirmDialogAnswers,
                         ::testing::Values(AnswerCase{Answer::confirm, true}, AnswerCase{Answer::cancel, false},
                                           AnswerCase{Answer::close, false}, AnswerCase{Answer::barrier, std::nullopt},
                                           AnswerCase{Answer::escape, std::nullopt}));

TEST_F(ConfirmDialogTest, DefaultLabelsAndStyles)
{
    auto task = showConfirmDialog(&window, QStringLiteral("Title"), QStringLiteral("Body"));
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dialog->confirmButton()->color().has_value()); // the blue primary button
    EXPECT_TRUE(dialog->cancelButton()->isSecondary());
    EXPECT_EQ(dialog->panel()->width(), 500);
    EXPECT_GE(dialog->panel()->height(), ConfirmDialog::kMinimumHeight);
    EXPECT_EQ(dialog->panel()->geometry().center().x(), window.rect().center().x());
    // The first dialog is answered and its task finished before the second one opens; otherwise
    // openDialog could return the first again.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    folvia::test::run(std::move(task));

    ConfirmDialogOptions options;
    options.destructive = true;
    options.confirmLabel = QStringLiteral("Delete");
    options.width = 420;
    auto destructive = showConfirmDialog(&window, QStringLiteral("Title"), QStringLiteral("Body"), options);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Delete"));
    // fromRgba keeps the alpha stored in the packed value, which the plain QColor constructor
    // would ignore, so the comparison covers alpha too.
    EXPECT_EQ(dialog->confirmButton()->color(), QColor::fromRgba(kDangerRed));
    EXPECT_EQ(dialog->panel()->width(), 420);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    folvia::test::run(std::move(destructive));
}

TEST_F(ConfirmDialogTest, RefusingCheckKeepsTheDialogOpen)
{
    bool allow = false;
    int checks = 0;
    ConfirmDialogOptions options;
    // Captures by reference, so `allow` and `checks` are declared ahead of the task and outlive
    // it, and a later change to `allow` reaches the check.
    options.onConfirm = [&] {
        ++checks;
        return allow;
    };
    auto *field = new QLabel(QStringLiteral("form"));
    auto task = showConfirmDialog(&window, QStringLiteral("Name"), field, options);
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Gives a close that happens through queued events the chance to show before the dialog is
    // expected to be still open.
    folvia::test::processEvents();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(dialog->isFinished());
    EXPECT_TRUE(dialog->isVisible());
    // Reads the content widget after the refusal: it has to be still alive with its text
    // unchanged.
    EXPECT_EQ(field->text(), QStringLiteral("form"));

    // The same dialog is confirmed again. The check must run anew instead of reusing its first
    // answer, which brings the count to 2.
    allow = true;
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(folvia::test::run(std::move(task)).value(), std::optional<bool>(true));
    EXPECT_EQ(checks, 2);
}

// A form whose check shows an error line under the field: the dialog grows
// so the line and the link below it stay in view, and shrinks back when the
// line goes.
TEST_F(ConfirmDialogTest, FitsAgainWhenItsContentGrowsWhileOpen)
{
    TextController text;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    LabeledTextField::Options fieldOptions;
    fieldOptions.obscureText = true;
    auto *field = new LabeledTextField(text, QStringLiteral("API Key"), fieldOptions);
    column->addWidget(field);
    auto *link = new LinkButton(QStringLiteral("Get API Key"), QStringLiteral("primary"));
    column->addWidget(link, 0, Qt::AlignLeft);
    ConfirmDialogOptions options;
    options.onConfirm = [field] {
        // Long enough to wrap onto three lines at the dialog's width.
        field->setErrorText(QStringLiteral("This key was refused. A key of this service starts with the letters "
                                           "sk- and has at least twenty characters; copy it again from the page "
                                           "where the service shows your keys, then paste it here once more."));
        return false;
    };
    auto task = showConfirmDialog(&window, QStringLiteral("OpenAI API Key"), content, options);
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Height without the error line. It is the baseline for the growth and the exact value
    // expected once the error is cleared.
    const int before = dialog->panel()->height();
    auto inView = [&](QWidget *w) { return folvia::test::shownWhole(dialog, w); };
    ASSERT_TRUE(inView(link));

    QTest::keyClicks(field->lineEdit(), QStringLiteral("bad"));
    // Return in the field stands in for a click on the confirm button: it runs onConfirm, which
    // sets the error text and refuses, so the dialog must stay unfinished.
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_FALSE(dialog->isFinished());
    QLabel *error = field->errorLabel();
    EXPECT_TRUE(folvia::test::waitUntil([&] { return inView(error) && inView(link); }));
    EXPECT_GT(dialog->panel()->height(), before);
    // The room has to come from a taller panel. A visible scroll bar would mean that the content
    // area kept its old height.
    EXPECT_FALSE(dialog->contentArea()->verticalScrollBar()->isVisible());
    // The buttons stay inside the panel too.
    const QRect confirm(dialog->confirmButton()->mapTo(dialog->panel(), QPoint(0, 0)), dialog->confirmButton()->size());
    // The button's rectangle was mapped to panel coordinates first, because its own geometry is
    // relative to its direct parent.
    EXPECT_TRUE(dialog->panel()->rect().contains(confirm));

    field->setErrorText(std::nullopt);
    EXPECT_TRUE(folvia::test::waitUntil([&] { return dialog->panel()->height() == before; }));
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(folvia::test::run(std::move(task)).dismissed());
}

TEST_F(ConfirmDialogTest, TallContentScrollsInsideTheDialog)
{
    auto *tall = new QWidget;
    // Taller than the 600 pixel window, so the content cannot fit and has to scroll.
    tall->setMinimumHeight(1000);
    auto task = showConfirmDialog(&window, QStringLiteral("Long"), tall);
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    folvia::test::processEvents();
    EXPECT_LE(dialog->contentArea()->height(), ConfirmDialog::kContentMaxHeight);
    EXPECT_GT(dialog->contentArea()->verticalScrollBar()->maximum(), 0);
    const QRect buttons = dialog->confirmButton()->geometry();
    dialog->contentArea()->verticalScrollBar()->setValue(500);
    // The buttons sit outside the scrolled area, so moving the bar must leave their geometry as it
    // was.
    EXPECT_EQ(dialog->confirmButton()->geometry(), buttons);
    // The panel's limit follows the window: 600 * 0.8 gives at most 480 pixels.
    EXPECT_LE(dialog->panel()->height(), static_cast<int>(window.height() * 0.8));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    folvia::test::run(std::move(task));
}

// A message of a few wrapped lines (a path, an error) shows whole at the
// dialog's width: no scroll bar, nothing cut below the visible lines.
TEST_F(ConfirmDialogTest, AMessageOfAFewLinesShowsWholeAtTheDialogsWidth)
{
    ConfirmDialogOptions options;
    options.showCancel = false;
    options.width = 400;
    auto task = showConfirmDialog(&window, QStringLiteral("Export Error"),
                                  QStringLiteral("Failed to export to Excel: Exception: Cannot write "
                                                 "/tmp/folvia-ui-tests-dsCTOd/Read-only disk/shared.xlsx: "
                                                 "Operation not permitted"),
                                  options);
    ConfirmDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    folvia::test::processEvents();
    const QScrollArea *content = dialog->contentArea();
    EXPECT_EQ(content->verticalScrollBar()->maximum(), 0);
    // A maximum of 0 says only that there is nothing to scroll to; this also rules out content
    // taller than the viewport that gets cut off.
    EXPECT_GE(content->viewport()->height(), content->widget()->height());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    folvia::test::run(std::move(task));
}

TEST_F(ConfirmDialogTest, ClosingTheWindowAnswersWithNoValue)
{
    auto *other = new QWidget;
    other->resize(400, 300);
    other->show();
    auto task = showConfirmDialog(other, QStringLiteral("Gone"), QStringLiteral("soon"));
    folvia::test::processEvents();
    // Destroys the window while its dialog still waits. The task must then finish with an empty
    // value instead of waiting for an answer that can no longer come.
    delete other;
    EXPECT_FALSE(folvia::test::run(std::move(task)).value().has_value());
}

TEST_F(ConfirmDialogTest, ADestructiveDialogReadsOverThePage)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        // Declared before the page, so it is destroyed after it and the theme stays in force for
        // as long as the page's widgets live.
        folvia::test::ScopedTheme theme(mode);
        QWidget page;
        page.resize(800, 600);
        auto *label = new QLabel(QStringLiteral("Some page content behind the dialog. ").repeated(40), &page);
        label->setWordWrap(true);
        label->setGeometry(20, 20, 760, 560);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ConfirmDialogOptions options;
        options.confirmLabel = QStringLiteral("Delete");
        options.destructive = true;
        auto task = showConfirmDialog(&page, QStringLiteral("Delete column"),
                                      QStringLiteral("The column and all its answers will be removed."), options);
        ConfirmDialog *dialog = nullptr;
        // Searches `page` directly, since openDialog looks only in the fixture's window. The
        // assignment inside the condition keeps the pointer that ended the wait.
        ASSERT_TRUE(folvia::test::waitUntil([&] { return (dialog = page.findChild<ConfirmDialog *>()) != nullptr; }));
        folvia::test::settle();
        EXPECT_FALSE(dialog->panel()->backdrop().isNull());
        folvia::test::expectScreenReads(&page, QStringLiteral("confirm-dialog-%1").arg(folvia::test::themeName(mode)));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        folvia::test::run(std::move(task));
    }
}

} // namespace
