// SPDX-License-Identifier: MIT
#include "../controls/ui_test_support.h"

#include <ui/controls/glass_panel.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia;
using ui::OAuthCodeDialog;

namespace {

struct CodeDialogFixture : ::testing::Test {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    void SetUp() override
    {
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    OAuthCodeDialog *dialog() const { return window->findChild<OAuthCodeDialog *>(); }
};

TEST_F(CodeDialogFixture, SubmitGivesTheTextUnchanged)
{
    for (const QString &typed : {QStringLiteral(" 8f3a-c0de "), QString()}) {
        auto asking = OAuthCodeDialog::ask(window.get());
        ASSERT_NE(dialog(), nullptr);
        QTest::keyClicks(dialog()->field(), typed);
        QTest::mouseClick(dialog()->submitButton(), Qt::LeftButton);
        const std::optional<QString> answer = test::run(std::move(asking));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, typed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(CodeDialogFixture, ShowsTitlePlaceholderAndButton)
{
    auto asking = OAuthCodeDialog::ask(window.get());
    QStringList labels;
    for (QLabel *label : dialog()->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("Enter Verification Code")));
    EXPECT_EQ(dialog()->field()->placeholderText(), QStringLiteral("Enter the code from Zotero"));
    EXPECT_EQ(dialog()->submitButton()->text(), QStringLiteral("Submit"));
    EXPECT_TRUE(dialog()->field()->hasFocus());
    dialog()->dismiss();
    test::run(std::move(asking));
}

TEST_F(CodeDialogFixture, AClickOutsideDoesNotCloseItAndEscapeGivesNothing)
{
    auto asking = OAuthCodeDialog::ask(window.get());
    QPointer<OAuthCodeDialog> open(dialog());
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(5, 5));
    test::processEvents(std::chrono::milliseconds(10));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(asking.isReady());

    QTest::keyClick(open->field(), Qt::Key_Escape);
    const auto answer = test::run(std::move(asking));
    EXPECT_FALSE(answer.has_value());
}

TEST_F(CodeDialogFixture, ClosingTheWindowGivesNothing)
{
    auto asking = OAuthCodeDialog::ask(window.get());
    ASSERT_NE(dialog(), nullptr);
    window.reset();
    const auto answer = test::run(std::move(asking));
    EXPECT_FALSE(answer.has_value());
}

TEST(CodeDialog, PromptWithoutAWindowGivesNothing)
{
    ui::OAuthCodePrompt prompt([]() -> QWidget * { return nullptr; });
    EXPECT_FALSE(test::run(prompt.askForCode()).has_value());
}

} // namespace
