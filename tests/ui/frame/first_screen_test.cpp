// SPDX-License-Identifier: MIT
#include <ui/frame/first_screen.h>
#include <ui/frame/page_stack.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Every combination of the five facts and the upgrade answer, against the
// gate's rules written out in their order.
TEST(ChooseFirstScreen, EveryFactCombination)
{
    // Six bits give 64 cases: bits 0 to 3 and bit 5 are the five facts and bit 4 is the upgrade
    // answer. For example 15 is a finished login and expects MainWindow, 47 adds the unfinished
    // wizard and expects ChooseModels, and 31 expects DatabaseUpgrade.
    for (int bits = 0; bits < 64; ++bits) {
        const StartFacts facts{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 32) != 0};
        const bool upgrade = (bits & 16) != 0;
        FirstScreen expected;
        if (!facts.isOnline)
            expected = FirstScreen::NoInternet;
        else if (!facts.preferencesDbExists)
            expected = FirstScreen::WorkspaceSetup;
        else if (upgrade)
            expected = FirstScreen::DatabaseUpgrade;
        else if (facts.isLoggedIn && facts.isEmbeddingConfigured)
            expected = facts.wizardUnfinished ? FirstScreen::ChooseModels : FirstScreen::MainWindow;
        else if (facts.isLoggedIn)
            expected = FirstScreen::EmbeddingsSetup;
        else
            expected = FirstScreen::ZoteroConnect;
        EXPECT_EQ(chooseFirstScreen(facts, upgrade), expected) << "case " << bits;
        // The upgrade question matters only when the user is online and has a preferences
        // database; in the other cases an earlier rule has already chosen the screen.
        EXPECT_EQ(needsUpgradeCheck(facts), facts.isOnline && facts.preferencesDbExists) << "case " << bits;
    }
}

// The facts are given by position: logged in, embeddings configured, online, preferences database
// present, wizard unfinished. A list of four values leaves the last one at its default.
TEST(ChooseFirstScreen, SpotChecks)
{
    // Offline wins over everything, an upgrade over a complete login.
    EXPECT_EQ(chooseFirstScreen({true, true, false, true}, true), FirstScreen::NoInternet);
    EXPECT_EQ(chooseFirstScreen({true, true, true, true}, true), FirstScreen::DatabaseUpgrade);
    EXPECT_EQ(chooseFirstScreen({true, false, true, true}, false), FirstScreen::EmbeddingsSetup);
    EXPECT_EQ(chooseFirstScreen({false, true, true, true}, false), FirstScreen::ZoteroConnect);
    EXPECT_EQ(chooseFirstScreen({true, true, true, false}, true), FirstScreen::WorkspaceSetup);
    EXPECT_EQ(chooseFirstScreen({true, true, true, true, true}, false), FirstScreen::ChooseModels);
    EXPECT_EQ(routeName(FirstScreen::MainWindow), QStringLiteral("/home"));
    EXPECT_EQ(routeName(FirstScreen::ChooseModels), QStringLiteral("/setup/models"));
}

TEST(PageStack, ReplacingTopAndAllKeepsRoutesAndDisposesLeavers)
{
    PageStack stack;
    auto *first = new QWidget;
    auto *second = new QWidget;
    stack.push(first, QStringLiteral("/"));
    stack.push(second, QStringLiteral("/b"));
    // A QPointer turns null when its widget is destroyed, which lets the test tell a widget that
    // has left the stack from one that is deleted.
    QPointer<QWidget> firstGuard(first);
    QPointer<QWidget> secondGuard(second);

    auto *third = new QWidget;
    // Only the second page leaves here; the route below it stays, so the stack still holds two
    // entries.
    stack.replaceTop(third, QStringLiteral("/c"));
    EXPECT_EQ(stack.routes(), (QStringList{QStringLiteral("/"), QStringLiteral("/c")}));
    EXPECT_EQ(stack.top(), third);
    EXPECT_EQ(stack.currentWidget(), third);

    auto *fourth = new QWidget;
    stack.replaceAll(fourth, QStringLiteral("/d"));
    EXPECT_EQ(stack.routes(), QStringList{QStringLiteral("/d")});
    EXPECT_EQ(stack.topRoute(), QStringLiteral("/d"));
    // Leavers are deleted after the current event, not inside the call.
    EXPECT_TRUE(firstGuard);
    // No event loop runs in this test, so the posted deletions are delivered by hand; the null
    // receiver means those of any object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstGuard);
    EXPECT_FALSE(secondGuard);
}

} // namespace
