// SPDX-License-Identifier: MIT
#include "../controls/ui_test_support.h"

#include <ui/controls/glass_panel.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia;
using ui::OAuthCodeDialog;

namespace {

// The window is held by pointer so that a test can destroy it while a question is still open.
struct CodeDialogFixture : ::testing::Test {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    void SetUp() override
    {
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Searches the window anew on each call. A closed dialog is still found until its deferred
    // deletion has run, so tests that ask twice must flush those events first.
    OAuthCodeDialog *dialog() const { return window->findChild<OAuthCodeDialog *>(); }

    zotero::CodeQuestion question{QUrl(QStringLiteral("https://zotero.example/oauth/authorize?oauth_token=abc%2F1"
                                                      "&library_access=1&notes_access=1&all_groups=read")),
                                  false};
};

// Blanks around the code must survive, and an empty submission is still an answer: it gives an
// empty string, whereas cancelling gives no value.
TEST_F(CodeDialogFixture, SubmitGivesTheTextUnchanged)
{
    for (const QString &typed : {QStringLiteral(" 8f3a-c0de "), QString()}) {
        // The dialog exists as soon as ask returns, before the task is awaited, so the test can
        // drive it and collect the answer afterwards.
        auto asking = OAuthCodeDialog::ask(window.get(), question);
        ASSERT_NE(dialog(), nullptr);
        QTest::keyClicks(dialog()->field(), typed);
        QTest::mouseClick(dialog()->submitButton(), Qt::LeftButton);
        const std::optional<QString> answer = test::run(std::move(asking));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, typed);
        // Without this the lookup in the next round could return the dialog that has just been
        // answered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(CodeDialogFixture, ShowsTitlePlaceholderAndButton)
{
    auto asking = OAuthCodeDialog::ask(window.get(), question);
    QStringList labels;
    for (QLabel *label : dialog()->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("Enter Verification Code")));
    EXPECT_EQ(dialog()->field()->placeholderText(), QStringLiteral("Enter the code from Zotero"));
    EXPECT_EQ(dialog()->submitButton()->text(), QStringLiteral("Submit"));
    EXPECT_TRUE(dialog()->field()->hasFocus());
    // The question is ended and its task run to completion while the window still exists.
    dialog()->dismiss();
    test::run(std::move(asking));
}

TEST_F(CodeDialogFixture, AClickOutsideDoesNotCloseItAndEscapeGivesNothing)
{
    auto asking = OAuthCodeDialog::ask(window.get(), question);
    QPointer<OAuthCodeDialog> open(dialog());
    // The press goes to the dialog widget itself, close to its corner and away from the panel in
    // it.
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(5, 5));
    test::settle();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    // The dialog staying visible is not enough; the task must also still be pending, or the caller
    // would have received an answer already.
    EXPECT_FALSE(asking.isReady());

    QTest::keyClick(open->field(), Qt::Key_Escape);
    const auto answer = test::run(std::move(asking));
    EXPECT_FALSE(answer.has_value());
}

TEST_F(CodeDialogFixture, ClosingTheWindowGivesNothing)
{
    auto asking = OAuthCodeDialog::ask(window.get(), question);
    ASSERT_NE(dialog(), nullptr);
    // Destroying the window destroys the open dialog with it. The waiting task must then finish
    // without a value instead of staying suspended for good.
    window.reset();
    const auto answer = test::run(std::move(asking));
    EXPECT_FALSE(answer.has_value());
}

TEST(CodeDialog, PromptWithoutAWindowGivesNothing)
{
    // The prompt asks this function for its window. With null there is nothing to show the dialog
    // on, so the answer is empty and no user is waited for.
    ui::OAuthCodePrompt prompt([]() -> QWidget * { return nullptr; });
    EXPECT_FALSE(test::run(prompt.askForCode({})).has_value());
}

// The user sees where the code comes from and can take the address to a
// browser by hand: it is shown whole, selectable, and copied by Copy.
TEST_F(CodeDialogFixture, ShowsTheAddressToCopyAndWhereTheCodeComesFrom)
{
    for (const bool browserFailed : {false, true}) {
        SCOPED_TRACE(browserFailed);
        // The flag is set before ask, which receives the question. When the browser failed, the
        // explanation has an extra line in front: the failure, a line break, then where the code
        // is.
        question.browserFailed = browserFailed;
        auto asking = OAuthCodeDialog::ask(window.get(), question);
        OAuthCodeDialog *open = dialog();
        ASSERT_NE(open, nullptr);
        const QString address = question.authorizationPage.toString(QUrl::FullyEncoded);
        EXPECT_EQ(open->address()->toPlainText(), address);
        EXPECT_TRUE(open->address()->isReadOnly());
        EXPECT_TRUE(open->address()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        EXPECT_EQ(open->explanation()->textFormat(), Qt::PlainText);
        const QString expected = browserFailed
                                     ? OAuthCodeDialog::kBrowserFailed + u'\n' + OAuthCodeDialog::kWhereTheCodeIs
                                     : OAuthCodeDialog::kWhereTheCodeIs;
        EXPECT_EQ(open->explanation()->text(), expected);
        // The whole address is in view inside the panel: it wraps, it does
        // not run out of the dialog.
        const QRect shown = open->address()->geometry();
        EXPECT_LE(shown.right(), open->panel()->width());
        EXPECT_EQ(open->address()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Both rounds copy the same address, so without clearing, the text left by the first round
        // would satisfy the check in the second.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(open->copyButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
        EXPECT_EQ(open->copyButton()->text(), QStringLiteral("Copied"));

        // Cancel answers nothing.
        QTest::mouseClick(open->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(test::run(std::move(asking)).has_value());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
