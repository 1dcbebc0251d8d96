// SPDX-License-Identifier: MIT
#pragma once

#include "custom_column.h"

#include <platform/async.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvia::storage {
class IndexDatabase;
}

namespace folvia::ai {

class ColumnStore;

// A column of a collection's set. The object stays the same for the life of
// the column: edits, answers, renames and reorders change it in place, so a
// holder always sees the current column. Change it only through its set.
using ColumnPtr = std::shared_ptr<const CustomColumn>;

enum class ColumnLoadState { notLoaded, loading, loaded, failed };

// What a store of the columns that failed for lack of space tells the user
// (ColumnSet::isOutOfSpace), from the screens and the AI runs alike.
inline constexpr auto kWorkspaceDiskFullText =
    "The disk that holds your workspace is full. Free some space: what could not be stored is kept and stored "
    "then, and AI runs stop until there is room.";

// The one authoritative list of custom columns of one collection, shared by
// every screen and run that shows or fills them. Every change is stored by
// the set's own writer: one write in flight, the newest state pending, each
// write holding the whole current list. Between two writes of the list the
// answers (cell texts) go on their own to the answers log, once
// maxUnstoredAnswers have come or maxUnstoredTime has passed, so a crash
// loses at most that much paid work while the list itself, which can run to
// hundreds of megabytes, is written seldom; a load takes the logged answers
// in and the next write of the list clears them. Nothing is changed or
// stored before the list was loaded for this collection, and a failed load
// blocks both until a reload succeeds, so a list that could not be read is
// never overwritten. Lives on the event loop's thread; owned by its
// ColumnStore.
class ColumnSet : public QObject {
    Q_OBJECT

public:
    ~ColumnSet() override;

    const QString &collectionId() const { return m_collectionId; }
    ColumnLoadState loadState() const { return m_loadState; }
    bool isLoaded() const { return m_loadState == ColumnLoadState::loaded; }
    // The failure of the last load, printable; empty unless it failed.
    const QString &loadError() const { return m_loadError; }

    // The columns in table order.
    std::vector<ColumnPtr> columns() const;
    int size() const { return static_cast<int>(m_columns.size()); }
    ColumnPtr at(int index) const { return m_columns.at(static_cast<size_t>(index)); }
    // The first column with that `name` / `displayName` (exact), or null.
    ColumnPtr find(const QString &name) const;
    ColumnPtr findByDisplayName(const QString &displayName) const;
    // The position of the column object in the list, or -1.
    int indexOf(const ColumnPtr &column) const;
    bool contains(const ColumnPtr &column) const { return indexOf(column) >= 0; }

    // --- Changes: each throws StateError while the list is not loaded ---

    // Appends a column; throws StateError when its `name` is taken.
    ColumnPtr addColumn(CustomColumn column);
    // Gives the column the edited header, key, width and AI settings (and
    // unknown keys). Its cell texts stay as they are: they change only through
    // setCellValue, so answers arriving meanwhile are kept. Throws StateError
    // when the column is not in the list or the new `name` is another's.
    void editColumn(const ColumnPtr &column, CustomColumn edited);
    // New header text; the key follows it (deriveColumnName).
    void renameColumn(const ColumnPtr &column, const QString &displayName);
    void deleteColumn(const ColumnPtr &column);
    // order must hold every column of the list once.
    void reorderColumns(const std::vector<ColumnPtr> &order);
    void setWidth(const ColumnPtr &column, double width);
    // Sets one cell. False (and nothing changes) when the list is not loaded
    // or the column is no longer in it, as for an answer arriving after its
    // column was deleted.
    bool setCellValue(const ColumnPtr &column, const QString &itemKey, const QString &text);

    // --- Storing ---------------------------------------------------------

    // Waits until the list as it stands now has been written; rewrites it
    // when nothing is pending. The write goes out without waiting out the
    // gap. The write's failure is passed on; a list that is not loaded
    // raises StateError.
    QCoro::Task<> save();
    // Writes what is pending without waiting out the gap (the end of a run,
    // another collection shown, quitting) and waits until no change is
    // waiting to be written. Never fails.
    QCoro::Task<> flush();
    bool isWriting() const { return m_writing; }
    // Bytes of lists and of logged answers written.
    quint64 bytesWritten() const { return m_bytesWritten; }
    // Writes of the whole list, and of answers to the log.
    int writeCount() const { return m_writeCount; }
    int answerLogWrites() const { return m_answerLogWrites; }
    // Answers neither in a written list nor in the log.
    int unstoredAnswers() const { return static_cast<int>(m_unlogged.size()); }
    // Time spent in writes (encoding and storing), gaps not included.
    std::chrono::milliseconds writeTime() const { return m_writeTime; }
    // The last write of the list, or of answers since, failed for lack of
    // space on the disk; a write of the list that succeeds clears it.
    bool isOutOfSpace() const { return m_outOfSpace; }

signals:
    void loadStateChanged();
    // Columns added, removed, reordered, or loaded.
    void columnsChanged();
    // One column's header, key, width or settings changed (its current name).
    void columnChanged(const QString &name);
    void cellChanged(const QString &columnName, const QString &itemKey);
    void saved();
    void saveFailed(const QString &message);

private:
    friend class ColumnStore;
    struct Waiter {
        quint64 generation;
        platform::Completer<> done;
    };

    // An answer waiting for the log or the next write of the list.
    struct UnstoredAnswer {
        quint64 generation;
        QString column;
        QString itemKey;
        QString text;
    };

    ColumnSet(ColumnStore &store, QString collectionId);
    std::shared_ptr<CustomColumn> owned(const ColumnPtr &column) const;
    void requireLoaded() const;
    void requireFreeName(const QString &name, const CustomColumn *except) const;
    void changed();
    // A change of the columns themselves (added, removed, renamed): logged
    // answers name their column, so none is logged until the list with the
    // change is written, which goes out without waiting out the gap.
    void columnsReshaped();
    // Ends the gap the writer is waiting out, so what is pending up to now
    // goes out at once.
    void hurry();
    bool hurried() const { return m_hurriedGeneration > m_writtenGeneration; }
    void wakeWriter();
    bool canLogAnswers() const;
    QCoro::Task<> pause(std::chrono::milliseconds gap);
    QCoro::Task<> logAnswers();
    QCoro::Task<> writeLoop();
    void settleWaiters(quint64 generation, const std::exception_ptr &error);
    // Takes in answers logged after the stored list was written (the
    // program ended before it wrote the list again).
    void takeInLoggedAnswers(const std::vector<UnstoredAnswer> &answers);

    ColumnStore *m_store;
    QString m_collectionId;
    ColumnLoadState m_loadState = ColumnLoadState::notLoaded;
    QString m_loadError;
    std::optional<platform::Completer<>> m_loading;
    std::vector<std::shared_ptr<CustomColumn>> m_columns;
    quint64 m_changeGeneration = 0;
    quint64 m_writtenGeneration = 0;
    bool m_writing = false;
    // Changes up to this generation are written without a gap.
    quint64 m_hurriedGeneration = 0;
    // The writer waits on it in its gap; the end of a part of the gap, a
    // hurry or enough answers for the log complete it.
    std::optional<platform::Completer<>> m_wake;
    quint64 m_gapPart = 0;
    bool m_gapPartEnded = false;
    std::vector<UnstoredAnswer> m_unlogged;
    // The last change of the columns themselves, and the last list written.
    quint64 m_reshapedGeneration = 0;
    quint64 m_storedGeneration = 0;
    bool m_lastWriteFailed = false;
    // A failed write to the log waits for the next write of the list.
    bool m_logBlocked = false;
    bool m_outOfSpace = false;
    int m_answerLogWrites = 0;
    // Since when the writer has been busy or pausing without going idle.
    QElapsedTimer m_burst;
    // When the last write ended and the gap it asked for: a change that
    // comes after the writer went idle still waits out that gap.
    QElapsedTimer m_sinceLastWrite;
    std::chrono::milliseconds m_gapAfterLastWrite{0};
    std::vector<Waiter> m_waiters;
    quint64 m_bytesWritten = 0;
    int m_writeCount = 0;
    std::chrono::milliseconds m_writeTime{0};
};

// The column sets of every collection met so far, and their storage in the
// columns database (one row per collection). The program keeps one instance;
// call flushAll before it goes. Lives on the event loop's thread.
class ColumnStore : public QObject {
    Q_OBJECT

public:
    struct Options {
        // After a write, the next one waits at least this long, and at least
        // writeGapFactor times as long as the last write took, so the writer
        // is busy at most a ninth of the time.
        std::chrono::milliseconds minWriteGap{1000};
        int writeGapFactor = 8;
        // While changes keep coming (an AI run answering every few
        // milliseconds), the gap also grows to the time the writer has been
        // busy so far, up to this bound: a run of any length writes its list
        // a number of times that grows with the logarithm of its length,
        // while at most this much work waits to be stored.
        std::chrono::milliseconds maxGrownWriteGap{std::chrono::minutes(10)};
        // Answers go to the answers log once this many wait, and none waits
        // there longer than maxUnstoredTime (but for one write in flight).
        int maxUnstoredAnswers = 50;
        std::chrono::milliseconds maxUnstoredTime{std::chrono::seconds(30)};
    };

    ColumnStore(storage::IndexDatabase &database, platform::Clock &clock, platform::Sleeper &sleeper, Options options,
                QObject *parent = nullptr);
    ColumnStore(storage::IndexDatabase &database, platform::Clock &clock, platform::Sleeper &sleeper,
                QObject *parent = nullptr);
    ~ColumnStore() override;

    // The collection's set, made (not loaded) on first use.
    ColumnSet *set(const QString &collectionId);
    // The set, or null when none was made.
    ColumnSet *findSet(const QString &collectionId) const;

    // Loads the collection's stored list once: a loaded set comes back at
    // once, a load in progress is awaited, a failed one is tried again. A
    // collection without a stored row gets an empty list. A failure (an
    // unreadable row, a damaged list, a column of the wrong shape) leaves the
    // set failed and is passed on.
    QCoro::Task<ColumnSet *> load(QString collectionId);

    // The collection's set at once, its load started when it has not been
    // loaded: a page shows its rows while the list loads and fills its custom
    // cells when loadFinished (or the set's columnsChanged) announces it. A
    // failure leaves the set failed with its loadError.
    ColumnSet *startLoad(const QString &collectionId);

    // Writes every set's pending changes without waiting out their gaps, and
    // waits until they are written.
    QCoro::Task<> flushAll();

    // Bytes of column lists written since the store was made.
    quint64 bytesWritten() const;

    // The gap after a write that took lastWrite, the writer having been busy
    // or pausing for `busy` without going idle.
    static std::chrono::milliseconds writeGap(const Options &options, std::chrono::milliseconds lastWrite,
                                              std::chrono::milliseconds busy);

signals:
    // A load of the collection's list ended, loaded or failed.
    void loadFinished(const QString &collectionId);

private:
    friend class ColumnSet;
    QCoro::Task<quint64> writeColumns(QString collectionId, std::shared_ptr<const std::vector<CustomColumn>> columns,
                                      quint64 generation);
    QCoro::Task<quint64> writeAnswers(QString collectionId, std::vector<ColumnSet::UnstoredAnswer> answers);
    // While writes keep coming the stores keep the room of the list's text;
    // once every writer is idle it goes.
    void writerWentIdle();

    storage::IndexDatabase *m_database;
    platform::Clock *m_clock;
    platform::Sleeper *m_sleeper;
    Options m_options;
    std::map<QString, std::unique_ptr<ColumnSet>> m_sets;
};

} // namespace folvia::ai
