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
#include <mutex>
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

// The one authoritative list of custom columns of one collection, shared by
// every screen and run that shows or fills them. Every change is stored by
// the set's own writer: one write in flight, the newest state pending, each
// write holding the whole current list. Nothing is changed or stored before
// the list was loaded for this collection, and a failed load blocks both
// until a reload succeeds, so a list that could not be read is never
// overwritten. Lives on the event loop's thread; owned by its ColumnStore.
class ColumnSet : public QObject {
    Q_OBJECT

public:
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
    // when nothing is pending. The write's failure is passed on; a list that
    // is not loaded raises StateError.
    QCoro::Task<> save();
    // Waits until no change is waiting to be written. Never fails.
    QCoro::Task<> flush();
    bool isWriting() const { return m_writing; }
    quint64 bytesWritten() const { return m_bytesWritten; }
    int writeCount() const { return m_writeCount; }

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

    ColumnSet(ColumnStore &store, QString collectionId);
    std::shared_ptr<CustomColumn> owned(const ColumnPtr &column) const;
    void requireLoaded() const;
    void requireFreeName(const QString &name, const CustomColumn *except) const;
    void changed();
    QCoro::Task<> writeLoop();
    void settleWaiters(quint64 generation, const std::exception_ptr &error);

    ColumnStore *m_store;
    QString m_collectionId;
    ColumnLoadState m_loadState = ColumnLoadState::notLoaded;
    QString m_loadError;
    std::optional<platform::Completer<>> m_loading;
    std::vector<std::shared_ptr<CustomColumn>> m_columns;
    quint64 m_changeGeneration = 0;
    quint64 m_writtenGeneration = 0;
    bool m_writing = false;
    // When the last write ended and how long it took: a change that comes
    // after the writer went idle still waits out the gap after that write.
    QElapsedTimer m_sinceLastWrite;
    std::chrono::milliseconds m_lastWriteTook{0};
    std::vector<Waiter> m_waiters;
    quint64 m_bytesWritten = 0;
    int m_writeCount = 0;
};

// The column sets of every collection met so far, and their storage in the
// columns database (one row per collection). The program keeps one instance;
// call flushAll before it goes. Lives on the event loop's thread.
class ColumnStore : public QObject {
    Q_OBJECT

public:
    struct Options {
        // After a write, the next one waits at least this long, and at least
        // writeGapFactor times as long as the last write took, so a run that
        // answers every few milliseconds writes its list a bounded number of
        // times.
        std::chrono::milliseconds minWriteGap{1000};
        int writeGapFactor = 8;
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

    // Waits until every set has written its pending changes.
    QCoro::Task<> flushAll();

    // Bytes of column lists written since the store was made.
    quint64 bytesWritten() const;

private:
    friend class ColumnSet;
    QCoro::Task<quint64> writeColumns(QString collectionId, std::shared_ptr<const std::vector<CustomColumn>> columns);
    std::chrono::milliseconds gapAfter(std::chrono::milliseconds lastWrite) const;

    storage::IndexDatabase *m_database;
    platform::Clock *m_clock;
    platform::Sleeper *m_sleeper;
    Options m_options;
    std::map<QString, std::unique_ptr<ColumnSet>> m_sets;
    // The encoded text of the last write, kept with its room: a run stores a
    // list of megabytes again and again, and fresh memory for each write
    // costs as much as the encoding.
    struct WriteBuffer {
        std::mutex lock;
        std::string text;
    };
    std::shared_ptr<WriteBuffer> m_writeBuffer = std::make_shared<WriteBuffer>();
};

} // namespace folvia::ai
