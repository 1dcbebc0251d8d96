// SPDX-License-Identifier: MIT
#include "item_views_fixture.h"

#include <ui/item_views/index_status_cache.h>

#include <platform/async.h>

#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <map>

namespace folvia::ui {
namespace {

using test::waitUntil;
using Look = IndexBadge::Look;

// Checks the test answers by hand, in any order.
struct HeldChecks {
    struct Pending {
        QString key;
        std::shared_ptr<platform::Completer<bool>> answer;
    };
    std::vector<Pending> pending;
    int asked = 0;

    QCoro::Task<bool> ask(QString key)
    {
        ++asked;
        auto answer = std::make_shared<platform::Completer<bool>>();
        pending.push_back({key, answer});
        auto waiting = answer->wait();
        const bool result = co_await std::move(waiting);
        co_return result;
    }
    void answer(size_t i, bool indexed) { pending.at(i).answer->complete(indexed); }
};

// Batches of checks the test answers by hand.
struct HeldBatches {
    struct Pending {
        QStringList keys;
        std::shared_ptr<platform::Completer<QHash<QString, bool>>> answer;
    };
    std::vector<Pending> pending;

    QCoro::Task<QHash<QString, bool>> ask(QStringList keys)
    {
        auto answer = std::make_shared<platform::Completer<QHash<QString, bool>>>();
        keys.sort();
        pending.push_back({keys, answer});
        auto waiting = answer->wait();
        QHash<QString, bool> result = co_await std::move(waiting);
        co_return result;
    }
    void answer(size_t i, QHash<QString, bool> indexed) { pending.at(i).answer->complete(std::move(indexed)); }
};

struct CacheRig {
    explicit CacheRig(bool batched = false)
    {
        IndexStatusCache::Hooks hooks;
        hooks.isItemIndexed = [this](QString key) -> QCoro::Task<bool> {
            if (throwing)
                throw std::runtime_error("vectors database is locked");
            return checks.ask(std::move(key));
        };
        if (batched)
            hooks.areItemsIndexed = [this](QStringList keys) { return batches.ask(std::move(keys)); };
        hooks.visibleRows = [this] { return visible; };
        hooks.isBeingIndexed = [this](const QString &key) { return building.contains(key); };
        cache = std::make_unique<IndexStatusCache>(std::move(hooks));
        QObject::connect(cache.get(), &IndexStatusCache::badgesChanged, [this] { ++repaints; });
    }
    Look look(const QString &key, bool hasSources = true) { return cache->badgeOf(key, hasSources).look; }
    bool idle() { return !cache->hasPendingPass(); }

    HeldChecks checks;
    HeldBatches batches;
    bool throwing = false;
    QList<IndexStatusCache::Row> visible;
    QSet<QString> building;
    std::unique_ptr<IndexStatusCache> cache;
    int repaints = 0;
};

TEST(IndexStatusCache, ChecksOnFirstPaintAndAfterEachLibraryChange)
{
    CacheRig rig;
    rig.visible = {{QStringLiteral("A"), true}, {QStringLiteral("B"), false}};
    // No sources: an empty space, no check ever.
    EXPECT_EQ(rig.look(QStringLiteral("B"), false), Look::blank);
    EXPECT_EQ(rig.look(QStringLiteral("A")), Look::checking);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 1; }));
    rig.checks.answer(0, false);
    ASSERT_TRUE(waitUntil([&] { return rig.look(QStringLiteral("A")) == Look::notIndexed; }));
    EXPECT_EQ(indexBadgeToolTip(rig.cache->badgeOf(QStringLiteral("A"), true)), QStringLiteral("Not AI Indexed"));

    // Building while the last answer was false: the ring.
    rig.building.insert(QStringLiteral("A"));
    EXPECT_EQ(rig.look(QStringLiteral("A")), Look::building);

    // Three notifications in one turn: one check, the old answer stays shown.
    rig.cache->libraryChanged();
    rig.cache->libraryChanged();
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle() && rig.checks.asked == 2; }));
    EXPECT_EQ(rig.look(QStringLiteral("A")), Look::building);
    // A change while that check runs asks for one more after it, not a second at once.
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    EXPECT_EQ(rig.checks.asked, 2);
    rig.building.clear();
    rig.checks.answer(1, true);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 3; }));
    EXPECT_EQ(rig.look(QStringLiteral("A")), Look::indexed);
    EXPECT_EQ(indexBadgeToolTip(rig.cache->badgeOf(QStringLiteral("A"), true)), QStringLiteral("AI Indexed"));
    rig.checks.answer(2, true);
    ASSERT_TRUE(waitUntil([&] { return rig.cache->checksRunning() == 0; }));
    EXPECT_GT(rig.repaints, 0);
}

TEST(IndexStatusCache, SourcesAppearingFailuresAndRowsComingBack)
{
    CacheRig rig;
    const QString key = QStringLiteral("PDFONLY");
    rig.visible = {{key, false}};
    // The PDF text is still being looked up: no sources yet.
    EXPECT_EQ(rig.look(key, false), Look::blank);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    EXPECT_EQ(rig.checks.asked, 0);
    // Its text is found; no library change follows, yet it is checked.
    rig.visible = {{key, true}};
    EXPECT_EQ(rig.look(key), Look::checking);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 1; }));
    rig.checks.answer(0, true);
    ASSERT_TRUE(waitUntil([&] { return rig.look(key) == Look::indexed; }));

    // A failing check counts as not indexed.
    rig.throwing = true;
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.look(key) == Look::notIndexed; }));
    rig.throwing = false;

    // Scrolled far away and back: checking again until the new answer.
    rig.visible = {{QStringLiteral("OTHER"), false}};
    rig.look(QStringLiteral("OTHER"), false);
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    rig.visible = {{key, true}};
    EXPECT_EQ(rig.look(key), Look::checking);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 2; }));
    rig.checks.answer(1, false);
    ASSERT_TRUE(waitUntil([&] { return rig.look(key) == Look::notIndexed; }));
}

TEST(IndexStatusCache, AnOlderAnswerNeverOverwritesANewerOne)
{
    CacheRig rig;
    const QString key = QStringLiteral("K");
    rig.visible = {{key, true}};
    rig.look(key);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 1; }));
    // Forgotten while its check runs, then painted again: a second check.
    rig.visible = {};
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    rig.visible = {{key, true}};
    rig.look(key);
    ASSERT_TRUE(waitUntil([&] { return rig.checks.asked == 2; }));
    rig.checks.answer(1, true);
    ASSERT_TRUE(waitUntil([&] { return rig.look(key) == Look::indexed; }));
    rig.checks.answer(0, false);
    ASSERT_TRUE(waitUntil([&] { return rig.cache->checksRunning() == 0; }));
    EXPECT_EQ(rig.look(key), Look::indexed);
}

// With a batch check, a pass asks once for all its rows; a change while it
// runs asks once more after it, and an older answer never overwrites a newer.
TEST(IndexStatusCache, APassChecksItsRowsInOneBatch)
{
    CacheRig rig(true);
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    rig.visible = {{a, true}, {b, true}, {c, false}};
    rig.look(a);
    rig.look(b);
    rig.look(c, false);
    ASSERT_TRUE(waitUntil([&] { return rig.batches.pending.size() == 1; }));
    EXPECT_EQ(rig.batches.pending[0].keys, (QStringList{a, b}));
    rig.cache->libraryChanged();
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    EXPECT_EQ(rig.batches.pending.size(), 1u);
    // B's answer is missing: not indexed.
    rig.batches.answer(0, {{a, true}});
    ASSERT_TRUE(waitUntil([&] { return rig.batches.pending.size() == 2; }));
    EXPECT_EQ(rig.look(a), Look::indexed);
    EXPECT_EQ(rig.look(b), Look::notIndexed);
    EXPECT_EQ(rig.batches.pending[1].keys, (QStringList{a, b}));

    // A forgotten while that batch runs and painted again: a batch of its own,
    // whose answer stands when the older one comes last.
    rig.visible = {{b, true}};
    rig.cache->libraryChanged();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }));
    rig.visible = {{a, true}, {b, true}};
    EXPECT_EQ(rig.look(a), Look::checking);
    ASSERT_TRUE(waitUntil([&] { return rig.batches.pending.size() == 3; }));
    EXPECT_EQ(rig.batches.pending[2].keys, QStringList{a});
    rig.batches.answer(2, {{a, false}});
    ASSERT_TRUE(waitUntil([&] { return rig.look(a) == Look::notIndexed; }));
    rig.batches.answer(1, {{a, true}, {b, true}});
    // B asked again during batch 1 (the change above): one more batch for it.
    ASSERT_TRUE(waitUntil([&] { return rig.batches.pending.size() == 4; }));
    EXPECT_EQ(rig.batches.pending[3].keys, QStringList{b});
    EXPECT_EQ(rig.look(a), Look::notIndexed);
    EXPECT_EQ(rig.look(b), Look::indexed);
    rig.batches.answer(3, {{b, true}});
    ASSERT_TRUE(waitUntil([&] { return rig.cache->checksRunning() == 0; }));
    EXPECT_EQ(rig.checks.asked, 0);
}

// On the page, the marker stands before each title and ends its checking
// state once the library answers, with no notification needed.
TEST(IndexStatusCache, TheTitleMarkersOfThePageSettle)
{
    test::ui::ItemViewsEnv rig;
    ItemsTable &page = rig.openPage();
    // No embeddings are configured: the library answers "not indexed".
    const QRect title = rig.cellRect(test::ui::kPaper, QStringLiteral("title"));
    const QRect badge = ItemCellDelegate::badgeRect(title, page.state().rowMetrics().inset);
    auto *cache = page.findChild<IndexStatusCache *>(QStringLiteral("indexStatusCache"));
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        page.mainView()->viewport()->repaint();
        return cache->badgeOf(test::ui::kPaper, true).look == Look::notIndexed;
    }));
    QHelpEvent help(QEvent::ToolTip, badge.center(), page.mainView()->viewport()->mapToGlobal(badge.center()));
    QCoreApplication::sendEvent(page.mainView()->viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Not AI Indexed")));
    // The Sources icons carry their own tooltips.
    const auto icons = rig.sourceIcons(test::ui::kPaper);
    QHelpEvent onIcon(QEvent::ToolTip, icons[2].rect.center(),
                      page.mainView()->viewport()->mapToGlobal(icons[2].rect.center()));
    QCoreApplication::sendEvent(page.mainView()->viewport(), &onIcon);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("View PDF Highlights")));
}

} // namespace
} // namespace folvia::ui
