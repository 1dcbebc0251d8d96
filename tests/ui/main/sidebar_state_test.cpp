// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_state.h>
#include <ui/state/writer_window_toggle.h>

#include <support/test_support.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace folvia::ui {
namespace {

// Records every width the state announces.
struct WidthTrace {
    // Stores the width at each changed signal, so a signal sent for another reason adds an entry
    // too. The connection lasts as long as the state and writes into this object, so the state
    // must not announce anything after the trace is gone.
    explicit WidthTrace(SidebarState &state)
    {
        QObject::connect(&state, &SidebarState::changed, &state,
                         [this, &state] { widths.push_back(state.sidebarWidth()); });
    }
    std::vector<double> widths;
};

void runAnimation(SidebarState &state)
{
    // On a timeout the ASSERT leaves only this helper; the calling test is marked as failed but
    // goes on with its own checks.
    ASSERT_TRUE(test::waitUntil([&state] { return !state.isAnimating(); }));
}

class SidebarStateTest : public ::testing::Test {
protected:
    // Steps follow each other after 1 ms to keep the tests short; the size of a step is not
    // affected.
    SidebarStateTest() { state.setStepInterval(std::chrono::milliseconds(1)); }
    SidebarState state;
};

TEST_F(SidebarStateTest, StartsExpandedAt250AndToggleJumps)
{
    EXPECT_TRUE(state.sidebarExpanded());
    EXPECT_FALSE(state.sidebarHovered());
    EXPECT_EQ(state.sidebarWidth(), 250);
    EXPECT_EQ(state.hoverTargetWidth(), 250);
    EXPECT_TRUE(state.folderColors().isEmpty());

    QSignalSpy changed(&state, &SidebarState::changed);
    state.toggleSidebar();
    EXPECT_FALSE(state.sidebarExpanded());
    EXPECT_EQ(state.sidebarWidth(), 100);
    state.toggleSidebar();
    EXPECT_TRUE(state.sidebarExpanded());
    // Expanding again gives 280 and not the 250 of the start. Each toggle is a single jump with
    // one signal, hence two in all.
    EXPECT_EQ(state.sidebarWidth(), 280);
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(SidebarStateTest, AnimationStepsBy25WithoutPassingTheTarget)
{
    WidthTrace trace(state);
    state.animateSidebarTo(310);
    EXPECT_EQ(state.sidebarWidth(), 275) << "the first step is taken at once";
    runAnimation(state);
    // From 250 the steps are 275 and 300; a further 25 would give 325, so the last step is cut to
    // 310.
    EXPECT_EQ(trace.widths, (std::vector<double>{275, 300, 310}));
    state.animateSidebarTo(310);
    EXPECT_EQ(trace.widths.size(), 3u) << "reaching the width it has announces nothing";
}

TEST_F(SidebarStateTest, ANewTargetReplacesTheOneInFlight)
{
    WidthTrace trace(state);
    state.animateSidebarTo(400);
    // The first call has already moved the width to 275. The new target turns it round from there,
    // without a jump and without going on to 400.
    state.animateSidebarTo(150);
    runAnimation(state);
    EXPECT_FALSE(state.isAnimating());
    EXPECT_EQ(state.sidebarWidth(), 150);
    EXPECT_EQ(trace.widths, (std::vector<double>{275, 250, 225, 200, 175, 150}));
}

TEST_F(SidebarStateTest, ToggleStopsARunningAnimation)
{
    state.toggleSidebar(); // collapsed, 100
    state.setSidebarHovered(true);
    state.setSidebarHovered(false);
    // Leaving the hover aimed the collapsed sidebar at 20. This toggle jumps to 280 and must drop
    // that target, or the remaining steps would shrink the sidebar again.
    state.toggleSidebar();
    runAnimation(state);
    EXPECT_EQ(state.sidebarWidth(), 280) << "an expanded sidebar is not dragged down by an old hover";
}

TEST_F(SidebarStateTest, DragTargetsAreClamped)
{
    // Start plus offset, held between 100 and 400: 380 + 50 = 430 becomes 400, 120 - 50 = 70
    // becomes 100, and 250 + 13 = 263 stays.
    EXPECT_EQ(SidebarState::dragTarget(380, 50), 400);
    EXPECT_EQ(SidebarState::dragTarget(120, -50), 100);
    EXPECT_EQ(SidebarState::dragTarget(250, 13), 263);
    // Drawing has its own upper limit of 500, above the 400 that a drag can reach.
    EXPECT_EQ(SidebarState::drawnWidth(600), 500);
    EXPECT_FALSE(SidebarState::isShownAt(99));
    EXPECT_TRUE(SidebarState::isShownAt(100));
}

TEST_F(SidebarStateTest, HoverWhileExpandedOnlyRecordsTheFlag)
{
    QSignalSpy changed(&state, &SidebarState::changed);
    state.setSidebarHovered(true);
    EXPECT_TRUE(state.sidebarHovered());
    EXPECT_EQ(state.sidebarWidth(), 250);
    EXPECT_FALSE(state.isAnimating());
    // The one signal is for the flag, as the width has not moved.
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(SidebarStateTest, CollapsedHoverOpensTo280AndLeavingHidesBelow100)
{
    state.toggleSidebar();
    state.setSidebarHovered(true);
    EXPECT_EQ(state.hoverTargetWidth(), 280);
    runAnimation(state);
    EXPECT_EQ(state.sidebarWidth(), 280);

    // Created only after the opening has ended, so it holds the closing steps alone.
    WidthTrace trace(state);
    state.setSidebarHovered(false);
    EXPECT_EQ(state.hoverTargetWidth(), 20);
    runAnimation(state);
    EXPECT_EQ(state.sidebarWidth(), 20);
    EXPECT_FALSE(SidebarState::isShownAt(state.sidebarWidth()));
    // The first announcement after leaving already carries the first step, 280 - 25 = 255.
    EXPECT_EQ(trace.widths.front(), 255);
}

TEST_F(SidebarStateTest, QuickHoverInAndOutSettles)
{
    state.toggleSidebar();
    state.setSidebarHovered(true);
    const double closed = state.sidebarWidth();
    // Waits until the width really moves, so the pointer leaves in the middle of the opening and
    // not before it.
    ASSERT_TRUE(test::waitUntil([&] { return state.sidebarWidth() != closed; })) << "the hover starts to open it";
    state.setSidebarHovered(false);
    runAnimation(state);
    EXPECT_FALSE(state.isAnimating());
    // It settles at the hidden width of 20, not at the collapsed 100 where it began.
    EXPECT_EQ(state.sidebarWidth(), 20);
}

TEST_F(SidebarStateTest, FolderColoursKeepInsertionOrderAndDefaultToSystemBlue)
{
    QSignalSpy changed(&state, &SidebarState::changed);
    state.setFolderColor("b", 0xFFFF3B30);
    state.setFolderColor("a", 0xFF34C759);
    // Setting "b" again replaces its colour in place: there are still two entries and "b" stays
    // first, yet the change is announced as the third signal.
    state.setFolderColor("b", 0xFF5856D6);
    EXPECT_EQ(changed.size(), 3);
    ASSERT_EQ(state.folderColors().size(), 2);
    EXPECT_EQ(state.folderColors().entries().first().first, "b");
    EXPECT_EQ(state.folderColorOf("b").rgba(), 0xFF5856D6u);
    // An id without a colour of its own gets the opaque default.
    EXPECT_EQ(state.folderColorOf("none").rgba(), 0xFF007AFFu);
}

TEST(WriterWindowToggleTest, SetAnnouncesChangesOnly)
{
    WriterWindowToggle toggle;
    EXPECT_FALSE(toggle.value());
    QSignalSpy changed(&toggle, &WriterWindowToggle::changed);
    toggle.set(false);
    EXPECT_EQ(changed.size(), 1) << "the first set announces even the same value";
    toggle.set(false);
    toggle.set(true);
    toggle.set(true);
    // The two signals come from the first set(false) and the first set(true); the repeats are
    // silent.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(toggle.value());
}

} // namespace
} // namespace folvia::ui
