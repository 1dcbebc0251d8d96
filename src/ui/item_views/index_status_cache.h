// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/index_badge.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::ui {

// The index status of the rows on screen, for the markers in front of their
// titles. The table paints from it (badgeOf) and it checks in the
// background: a row with sources is checked when first painted, when its
// sources appear, and again after every change of the library. Checks are
// coalesced to one pass per turn of the event loop and never run twice at
// once for a key: a change during a check asks for one more check after it,
// and the newest check's answer is the one kept. Rows far from the screen
// are forgotten, so a row that comes back shows "Checking index status..."
// until its answer arrives.
class IndexStatusCache : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString itemKey;
        bool hasSources = false;
    };
    struct Hooks {
        // true when every source of the item has vectors; may throw.
        std::function<QCoro::Task<bool>(QString itemKey)> isItemIndexed;
        // The same for every key a pass checks, answered in one step (an
        // answer per key; a missing one counts as not indexed); may throw.
        // When set, it is used in place of isItemIndexed.
        std::function<QCoro::Task<QHash<QString, bool>>(QStringList itemKeys)> areItemsIndexed;
        // The rows on screen and a margin around them.
        std::function<QList<Row>()> visibleRows;
        // Whether the item's vectors are being built right now.
        std::function<bool(const QString &itemKey)> isBeingIndexed;
    };

    explicit IndexStatusCache(Hooks hooks, QObject *parent = nullptr);

    // What the row's marker shows now; asks for a check when one is due.
    IndexBadge badgeOf(const QString &itemKey, bool hasSources);
    // The library changed: every visible row with sources is checked again.
    void libraryChanged();

    // For tests and benchmarks: checks started and still running.
    int checksStarted() const { return m_started; }
    int checksRunning() const { return m_running; }
    bool hasPendingPass() const { return m_passQueued; }

signals:
    // Answers arrived or a ring turned: the rows' markers need painting.
    void badgesChanged();

private:
    struct Entry {
        bool hasSources = false;
        bool checking = true;
        std::optional<bool> indexed;
        bool inFlight = false;
        bool again = false;
        quint64 generation = 0;
    };
    void queuePass();
    void runPass();
    void startChecks(const QSet<QString> &itemKeys);
    QCoro::Task<> check(QString itemKey, quint64 generation);
    QCoro::Task<> checkAll(QList<std::pair<QString, quint64>> checks);
    // An answer of the check of that generation; false when a newer check
    // was started since.
    bool takeAnswer(const QString &itemKey, quint64 generation, bool indexed, QSet<QString> &again);
    void queueRepaint();
    void ringTick();

    Hooks m_hooks;
    QHash<QString, Entry> m_entries;
    QSet<QString> m_due;
    bool m_recheckVisible = false;
    bool m_passQueued = false;
    bool m_repaintQueued = false;
    bool m_ringSeen = false;
    quint64 m_nextGeneration = 0;
    int m_started = 0;
    int m_running = 0;
    QTimer m_ring;
    QElapsedTimer m_clock;
};

} // namespace folvia::ui
