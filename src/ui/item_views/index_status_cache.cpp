// SPDX-License-Identifier: MIT
#include "index_status_cache.h"

#include <ui/controls/control_style.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QPointer>

#include <utility>

namespace folvia::ui {

namespace {

// Keeps the index status of table rows and works out the marker each row shows while painting.
// Painting and library changes only mark keys as due; a queued pass then picks the rows, forgets
// those out of view and starts the checks. Answers come back through takeAnswer(), which drops the
// outdated ones, and end in a queued badgesChanged() that makes the table paint again. A timer
// repeats that signal while a turning ring is being painted.
constexpr int kRingInterval = 50;
constexpr qint64 kRingTurnMs = 1000;

} // namespace

IndexStatusCache::IndexStatusCache(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_ring.setInterval(kRingInterval);
    connect(&m_ring, &QTimer::timeout, this, &IndexStatusCache::ringTick);
    m_clock.start();
}

IndexBadge IndexStatusCache::badgeOf(const QString &itemKey, bool hasSources)
{
    if (!hasSources) {
        auto found = m_entries.find(itemKey);
        // Clearing the flag makes a later call with sources count as sources that just appeared,
        // which asks for a new check.
        if (found != m_entries.end())
            found->hasSources = false;
        return IndexBadge{};
    }
    auto found = m_entries.find(itemKey);
    if (found == m_entries.end())
        found = m_entries.insert(itemKey, Entry{});
    // A row whose sources just appeared (a PDF text found after the rows
    // were shown) is checked now: no library change may come to do it.
    if (!found->hasSources) {
        found->hasSources = true;
        m_due.insert(itemKey);
        queuePass();
    }
    const Entry &entry = *found;
    IndexBadge badge;
    // An unset answer does not equal false, so a key still without its first answer goes on to the
    // checking look below.
    if (entry.indexed == false && m_hooks.isBeingIndexed && m_hooks.isBeingIndexed(itemKey)) {
        badge.look = IndexBadge::Look::building;
        if (!animationsFrozen()) {
            // The part of the turn already done: 2250 ms on the clock leave 250 of 1000, a phase
            // of 0.25.
            badge.phase = static_cast<qreal>(m_clock.elapsed() % kRingTurnMs) / kRingTurnMs;
            m_ringSeen = true;
            if (!m_ring.isActive())
                m_ring.start();
        }
        return badge;
    }
    if (entry.checking)
        badge.look = IndexBadge::Look::checking;
    else
        badge.look = entry.indexed == true ? IndexBadge::Look::indexed : IndexBadge::Look::notIndexed;
    return badge;
}

void IndexStatusCache::libraryChanged()
{
    m_recheckVisible = true;
    queuePass();
    // The in-progress set may have changed: rings start or stop.
    queueRepaint();
}

void IndexStatusCache::queuePass()
{
    if (m_passQueued)
        return;
    m_passQueued = true;
    QMetaObject::invokeMethod(this, &IndexStatusCache::runPass, Qt::QueuedConnection);
}

void IndexStatusCache::runPass()
{
    // Reset before the work, so a request made during this pass queues another one instead of
    // being lost.
    m_passQueued = false;
    if (m_hooks.visibleRows) {
        const QList<Row> rows = m_hooks.visibleRows();
        QSet<QString> visible;
        visible.reserve(rows.size());
        for (const Row &row : rows) {
            visible.insert(row.itemKey);
            if (m_recheckVisible && row.hasSources) {
                auto found = m_entries.find(row.itemKey);
                if (found == m_entries.end())
                    found = m_entries.insert(row.itemKey, Entry{});
                found->hasSources = true;
                m_due.insert(row.itemKey);
            }
        }
        // Rows far from the screen are forgotten.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (!visible.contains(it.key())) {
                // The due mark goes with the entry; a check still running for the key is dropped
                // in takeAnswer().
                m_due.remove(it.key());
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_recheckVisible = false;
    startChecks(std::exchange(m_due, {}));
}

void IndexStatusCache::startChecks(const QSet<QString> &itemKeys)
{
    if (!m_hooks.isItemIndexed && !m_hooks.areItemsIndexed)
        return;
    QList<std::pair<QString, quint64>> batch;
    for (const QString &itemKey : itemKeys) {
        auto found = m_entries.find(itemKey);
        if (found == m_entries.end() || !found->hasSources)
            continue;
        // The running check may have read the state before the change, so one more is asked for
        // after it, however many changes come meanwhile.
        if (found->inFlight) {
            found->again = true;
            continue;
        }
        found->inFlight = true;
        found->generation = ++m_nextGeneration;
        ++m_started;
        ++m_running;
        if (m_hooks.areItemsIndexed)
            batch.append({itemKey, found->generation});
        else
            platform::spawn(check(itemKey, found->generation), this, QStringLiteral("Error checking index status: "));
    }
    if (!batch.isEmpty())
        platform::spawn(checkAll(std::move(batch)), this, QStringLiteral("Error checking index status: "));
}

bool IndexStatusCache::takeAnswer(const QString &itemKey, quint64 generation, bool indexed, QSet<QString> &again)
{
    // Counted down before the test for outdated answers, since a check has ended even when its
    // answer is dropped.
    --m_running;
    auto found = m_entries.find(itemKey);
    // If a key is forgotten during check 5 and comes back to get check 6, the answer of 5 finds
    // generation 6 here and changes nothing.
    if (found == m_entries.end() || found->generation != generation)
        return false;
    found->indexed = indexed;
    // Not set to true again, so a later recheck keeps the old marker until the new answer is in.
    found->checking = false;
    found->inFlight = false;
    if (found->again) {
        found->again = false;
        again.insert(itemKey);
    }
    return true;
}

QCoro::Task<> IndexStatusCache::check(QString itemKey, quint64 generation)
{
    QPointer<IndexStatusCache> self(this);
    bool indexed = false;
    try {
        auto asking = m_hooks.isItemIndexed(itemKey);
        indexed = co_await std::move(asking);
    } catch (...) {
        // Any failure counts as not indexed; the check logs its own error.
        indexed = false;
    }
    // The cache may be destroyed during the wait; from here on members are touched only if it
    // still exists.
    if (!self)
        co_return;
    QSet<QString> again;
    if (!takeAnswer(itemKey, generation, indexed, again))
        co_return;
    startChecks(again);
    queueRepaint();
}

QCoro::Task<> IndexStatusCache::checkAll(QList<std::pair<QString, quint64>> checks)
{
    QPointer<IndexStatusCache> self(this);
    QHash<QString, bool> answers;
    try {
        QStringList keys;
        keys.reserve(checks.size());
        for (const auto &entry : checks)
            keys.append(entry.first);
        auto asking = m_hooks.areItemsIndexed(std::move(keys));
        answers = co_await std::move(asking);
    } catch (...) {
        // Any failure counts as not indexed; the check logs its own error.
        answers.clear();
    }
    if (!self)
        co_return;
    QSet<QString> again;
    bool changed = false;
    // The |= calls takeAnswer() for each key even once changed is true, so every running count and
    // flag is settled.
    for (const auto &[itemKey, generation] : checks)
        changed |= takeAnswer(itemKey, generation, answers.value(itemKey, false), again);
    // Changes during this check: one more batch for them.
    startChecks(again);
    if (changed)
        queueRepaint();
}

void IndexStatusCache::queueRepaint()
{
    if (m_repaintQueued)
        return;
    m_repaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_repaintQueued = false;
            emit badgesChanged();
        },
        Qt::QueuedConnection);
}

void IndexStatusCache::ringTick()
{
    // The ring keeps turning only while some painted marker shows it.
    if (!m_ringSeen) {
        m_ring.stop();
        return;
    }
    // Painting a ring sets this again in badgeOf(); if none is painted before the next tick, the
    // timer stops.
    m_ringSeen = false;
    emit badgesChanged();
}

} // namespace folvia::ui
