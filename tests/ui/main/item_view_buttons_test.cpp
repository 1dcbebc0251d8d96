// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/item_views/item_view_dialog.h>

#include <QAbstractButton>

#include <gtest/gtest.h>

using namespace folvia::ui;
using folvia::zotero::AnnotationType;

namespace {

// Checks in both themes that a segment of the item view switch shows its focus mark only when
// focus comes from the keyboard, then that the segment has a name for assistive tools.
TEST(ItemViewSegments, ShowTheFocusMarkOnlyFromTheKeyboardAndHaveNames)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        auto *segments = new ItemViewSegments({AnnotationType::abstract, AnnotationType::note});
        segments->setMinimumWidth(320);
        // Segments follow the order of the constructor's list, so index 1 is the note segment.
        QAbstractButton *notes = segments->segment(1);
        folvia::test::expectFocusMarkOnlyFromKeyboard(segments, QStringLiteral("item view segment"), QRect(), notes);
    }
    ItemViewSegments segments({AnnotationType::abstract, AnnotationType::note});
    EXPECT_EQ(folvia::test::accessibleName(segments.segment(1)), QStringLiteral("Notes"));
}

} // namespace
