// SPDX-License-Identifier: MIT
#include "column_store.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/iso_time.h>
#include <platform/sqlite/sqlite_error.h>
#include <storage/index_database.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <string_view>

namespace folvia::ai {

using platform::StateError;

// --- ColumnSet ---------------------------------------------------------------

ColumnSet::ColumnSet(ColumnStore &store, QString collectionId)
    : m_store(&store), m_collectionId(std::move(collectionId))
{
}

ColumnSet::~ColumnSet()
{
    // A writer waiting out its gap resumes, finds the set gone and ends.
    wakeWriter();
}

// The copies in the returned list share the column objects but not the list itself, so a caller
// can walk it while columns are added or deleted. What it gets are pointers to const; changes go
// back through the set's methods.
std::vector<ColumnPtr> ColumnSet::columns() const
{
    return {m_columns.begin(), m_columns.end()};
}

ColumnPtr ColumnSet::find(const QString &name) const
{
    for (const auto &column : m_columns)
        if (column->name == name)
            return column;
    return nullptr;
}

ColumnPtr ColumnSet::findByDisplayName(const QString &displayName) const
{
    for (const auto &column : m_columns)
        if (column->displayName == displayName)
            return column;
    return nullptr;
}

// Compares object identity, not names, so a handle stays good through renames and reorders, and a
// different column that reuses a deleted one's name is not mistaken for it.
int ColumnSet::indexOf(const ColumnPtr &column) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].get() == column.get())
            return static_cast<int>(i);
    return -1;
}

// Turns a caller's const handle into the set's own mutable pointer to the same object. A null
// handle, or one whose column has been deleted, throws here, before the calling method has changed
// anything.
std::shared_ptr<CustomColumn> ColumnSet::owned(const ColumnPtr &column) const
{
    const int index = column ? indexOf(column) : -1;
    if (index < 0)
        throw StateError(QStringLiteral("The column is not one of collection %1").arg(m_collectionId));
    return m_columns[static_cast<size_t>(index)];
}

void ColumnSet::requireLoaded() const
{
    if (!isLoaded())
        throw StateError(QStringLiteral("The columns of collection %1 are not loaded").arg(m_collectionId));
}

// The except column is passed over so that an edit or a rename may keep its own name; null checks
// against the whole list. The name has to be unique because logged answers refer to their column
// by it.
void ColumnSet::requireFreeName(const QString &name, const CustomColumn *except) const
{
    for (const auto &column : m_columns)
        if (column.get() != except && column->name == name)
            throw StateError(QStringLiteral("A column named %1 already exists").arg(name));
}

ColumnPtr ColumnSet::addColumn(CustomColumn column)
{
    requireLoaded();
    requireFreeName(column.name, nullptr);
    auto added = std::make_shared<CustomColumn>(std::move(column));
    m_columns.push_back(added);
    columnsReshaped();
    emit columnsChanged();
    return added;
}

void ColumnSet::editColumn(const ColumnPtr &column, CustomColumn edited)
{
    requireLoaded();
    auto target = owned(column);
    requireFreeName(edited.name, target.get());
    // Whatever cell texts the edited copy carries are replaced by the live ones, since answers may
    // have arrived while the copy was being edited.
    edited.values = target->values;
    // Compared before the assignment overwrites the old name. A new name goes through
    // columnsReshaped, which holds back the answers log; other edits are plain changes that may
    // wait out the gap.
    const bool renamed = edited.name != target->name;
    *target = std::move(edited);
    if (renamed)
        columnsReshaped();
    else
        changed();
    emit columnChanged(target->name);
}

void ColumnSet::renameColumn(const ColumnPtr &column, const QString &displayName)
{
    requireLoaded();
    auto target = owned(column);
    const QString name = deriveColumnName(displayName);
    requireFreeName(name, target.get());
    // The header text can change while the derived key stays the same. That still counts as a
    // change to be written, but not as a reshape.
    target->displayName = displayName;
    const bool renamed = name != target->name;
    target->name = name;
    if (renamed)
        columnsReshaped();
    else
        changed();
    emit columnChanged(name);
}

void ColumnSet::deleteColumn(const ColumnPtr &column)
{
    requireLoaded();
    const int index = indexOf(column);
    // A column that is already gone is passed over quietly, unlike in the edits that go through
    // owned, so deleting twice does no harm.
    if (index < 0)
        return;
    m_columns.erase(m_columns.begin() + index);
    columnsReshaped();
    emit columnsChanged();
}

void ColumnSet::reorderColumns(const std::vector<ColumnPtr> &order)
{
    requireLoaded();
    // Three checks together prove that the order is a permutation: equal size here, membership
    // through owned, and no repeats through the search. The new list is built apart and swapped in
    // at the end, so a throw leaves the old order untouched.
    if (order.size() != m_columns.size())
        throw StateError(QStringLiteral("A new column order must hold every column once"));
    std::vector<std::shared_ptr<CustomColumn>> reordered;
    reordered.reserve(order.size());
    for (const auto &column : order) {
        auto target = owned(column);
        if (std::find(reordered.begin(), reordered.end(), target) != reordered.end())
            throw StateError(QStringLiteral("A new column order must hold every column once"));
        reordered.push_back(std::move(target));
    }
    m_columns = std::move(reordered);
    // A plain change is enough: logged answers name their column and do not depend on its
    // position, so logging can go on.
    changed();
    emit columnsChanged();
}

void ColumnSet::setWidth(const ColumnPtr &column, double width)
{
    requireLoaded();
    auto target = owned(column);
    // Setting the width it already has neither schedules a write nor emits a signal.
    if (target->width == width)
        return;
    target->width = width;
    changed();
    emit columnChanged(target->name);
}

bool ColumnSet::setCellValue(const ColumnPtr &column, const QString &itemKey, const QString &text)
{
    const int index = (isLoaded() && column) ? indexOf(column) : -1;
    if (index < 0)
        return false;
    auto &target = m_columns[static_cast<size_t>(index)];
    target->values.set(itemKey, text);
    changed();
    // Recorded with the generation that changed() has just given this answer and with the column's
    // current name, which is how takeInLoggedAnswers finds the column again after a restart.
    m_unlogged.push_back({m_changeGeneration, target->name, itemKey, text});
    if (static_cast<int>(m_unlogged.size()) >= m_store->m_options.maxUnstoredAnswers)
        wakeWriter();
    emit cellChanged(target->name, itemKey);
    return true;
}

// Raises the generation that writeLoop compares with m_writtenGeneration, and starts the writer if
// none runs. A QCoro task runs at once up to its first wait, so callers must have altered
// m_columns before calling this; otherwise the first snapshot could miss the change while counting
// it as written.
void ColumnSet::changed()
{
    ++m_changeGeneration;
    if (!m_writing)
        platform::spawn(writeLoop(), this, QStringLiteral("Error saving columns: "));
}

void ColumnSet::columnsReshaped()
{
    // Has to come first, since it makes the generation recorded below. If generation 6 is stored
    // and this change becomes 7, canLogAnswers stays false until a list of generation 7 or later
    // has been stored.
    changed();
    m_reshapedGeneration = m_changeGeneration;
    hurry();
}

void ColumnSet::hurry()
{
    m_hurriedGeneration = m_changeGeneration;
    wakeWriter();
}

void ColumnSet::wakeWriter()
{
    if (!m_wake)
        return;
    // Moved out and reset before completing, so that a writer that resumes and waits again puts a
    // fresh completer into m_wake instead of having it cleared here.
    platform::Completer<> wake = std::move(*m_wake);
    m_wake.reset();
    wake.complete();
}

bool ColumnSet::canLogAnswers() const
{
    return !m_unlogged.empty() && !m_logBlocked && m_reshapedGeneration <= m_storedGeneration;
}

void ColumnSet::takeInLoggedAnswers(const std::vector<UnstoredAnswer> &answers)
{
    if (answers.empty())
        return;
    for (const UnstoredAnswer &answer : answers) {
        // An answer for a column the list no longer has went with the column.
        for (const auto &column : m_columns) {
            if (column->name == answer.column) {
                column->values.set(answer.itemKey, answer.text);
                break;
            }
        }
        // Lifts the counter to the highest logged generation, so the write that follows is
        // numbered above all of them. With answers logged at 12 and 15 the counter becomes 15, and
        // changed() makes it 16.
        m_changeGeneration = std::max(m_changeGeneration, answer.generation);
    }
    // Written into the list at once; that write clears the log.
    changed();
    hurry();
}

QCoro::Task<> ColumnSet::save()
{
    requireLoaded();
    if (m_writtenGeneration >= m_changeGeneration) {
        // Nothing pending: write the list again, so the caller learns whether
        // the stored row now holds it.
        changed();
    }
    hurry();
    // The waiter is tied to the generation as of now. A write already in flight settles it if its
    // snapshot holds that generation; later changes do not prolong the wait.
    m_waiters.push_back({m_changeGeneration, platform::Completer<>()});
    auto waiting = m_waiters.back().done.wait();
    co_await std::move(waiting);
}

QCoro::Task<> ColumnSet::flush()
{
    // With nothing pending there is normally nothing to wait for. A failed write also counts as
    // written, though, so m_lastWriteFailed is what tells that the stored list is behind and a new
    // attempt is due.
    if (m_writtenGeneration >= m_changeGeneration && !m_writing) {
        if (!m_lastWriteFailed || !isLoaded())
            co_return;
        // What the failed write held is written again, now that there may
        // be room for it.
        changed();
    }
    hurry();
    m_waiters.push_back({m_changeGeneration, platform::Completer<>()});
    auto waiting = m_waiters.back().done.wait();
    try {
        co_await std::move(waiting);
    } catch (...) {
        // The failure was reported by the writer; flushing only waits.
    }
}

void ColumnSet::settleWaiters(quint64 generation, const std::exception_ptr &error)
{
    std::vector<Waiter> settled;
    // Waiters for later generations move to the front and stay; the rest are settled. With waiters
    // at 4, 6 and 5 and a write of generation 5, 6 is kept while 4 and 5 are released.
    auto split = std::stable_partition(m_waiters.begin(), m_waiters.end(),
                                       [generation](const Waiter &w) { return w.generation > generation; });
    std::move(split, m_waiters.end(), std::back_inserter(settled));
    // Taken out of m_waiters before any is completed, because a caller that resumes may call save
    // or flush again and add to that vector.
    m_waiters.erase(split, m_waiters.end());
    for (auto &waiter : settled) {
        if (error)
            waiter.done.fail(error);
        else
            waiter.done.complete();
    }
}

namespace {

// Ends one part of a writer's gap, unless the writer has moved on to
// another part or its set is gone.
QCoro::Task<> endGapPartAfter(platform::Sleeper &sleeper, std::chrono::milliseconds part, QPointer<ColumnSet> set,
                              std::function<void()> ended)
{
    auto sleeping = sleeper.sleepFor(part);
    co_await std::move(sleeping);
    if (set)
        ended();
}

} // namespace

// Waits between two writes of the list and logs answers meanwhile. A gap of 70 s with
// maxUnstoredTime at 30 s runs in parts of 30, 30 and 10 s: the log takes waiting answers after
// the first two, and the list write covers the rest after the third. A hurry ends it early. The
// set can go during any wait, so self is checked after each one.
QCoro::Task<> ColumnSet::pause(std::chrono::milliseconds gap)
{
    QPointer<ColumnSet> self(this);
    const ColumnStore::Options &options = m_store->m_options;
    // In parts of at most maxUnstoredTime: what waits through one part goes
    // to the log at its end, and the log takes answers as soon as enough of
    // them wait.
    do {
        const std::chrono::milliseconds part = std::min(gap, options.maxUnstoredTime);
        gap -= part;
        const quint64 id = ++m_gapPart;
        m_gapPartEnded = false;
        platform::spawn(endGapPartAfter(*m_store->m_sleeper, part, self,
                                        [this, id] {
                                            // A sleep is not cancelled when its part is cut short
                                            // by a hurry. Its late end must not finish a newer
                                            // part, so it counts only while its number is still
                                            // the current one.
                                            if (m_gapPart != id)
                                                return;
                                            m_gapPartEnded = true;
                                            wakeWriter();
                                        }),
                        this, QStringLiteral("Error saving columns: "));
        while (!m_gapPartEnded && !hurried()) {
            if (canLogAnswers() && static_cast<int>(m_unlogged.size()) >= options.maxUnstoredAnswers) {
                auto logging = logAnswers();
                co_await std::move(logging);
                if (!self)
                    co_return;
                // Goes back to the conditions rather than waiting: during the log write the part
                // may have ended or a hurry come, and wakeWriter does nothing while m_wake is
                // empty.
                continue;
            }
            // No wait lies between the checks above and this line, so on the event loop's single
            // thread no wake can slip through between them. Being woken says nothing about the
            // reason; the loop conditions find that out.
            m_wake.emplace();
            auto waiting = m_wake->wait();
            co_await std::move(waiting);
            if (!self)
                co_return;
        }
        // After the last part the list is written, answers and all.
        if (gap <= std::chrono::milliseconds::zero() || hurried())
            break;
        if (canLogAnswers()) {
            auto logging = logAnswers();
            co_await std::move(logging);
            if (!self)
                co_return;
        }
    } while (!hurried());
}

QCoro::Task<> ColumnSet::logAnswers()
{
    QPointer<ColumnSet> self(this);
    ColumnStore *store = m_store;
    // The batch leaves m_unlogged before the write starts, so answers that arrive during it gather
    // in a new list and are not logged twice.
    std::vector<UnstoredAnswer> batch = std::exchange(m_unlogged, {});
    QElapsedTimer timer;
    timer.start();
    std::exception_ptr error;
    quint64 bytes = 0;
    try {
        auto writing = store->writeAnswers(m_collectionId, batch);
        bytes = co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_writeTime += std::chrono::milliseconds(timer.elapsed());
    if (error) {
        // The list's next write takes them; until then none is logged, so
        // a disk without room is not tried again and again.
        platform::debugLog(QStringLiteral("Error saving answers: "), error);
        // Put back ahead of the answers that came meanwhile, to keep their order of arrival: when
        // a cell was answered twice, the later text must be applied last.
        m_unlogged.insert(m_unlogged.begin(), batch.begin(), batch.end());
        m_logBlocked = true;
        if (platform::sqlite::isDiskFull(error))
            m_outOfSpace = true;
        co_return;
    }
    m_bytesWritten += bytes;
    ++m_answerLogWrites;
}

QCoro::Task<> ColumnSet::writeLoop()
{
    QPointer<ColumnSet> self(this);
    ColumnStore *store = m_store;
    // Set before the first wait, so that changed() starts no second writer while this one pauses
    // or writes.
    m_writing = true;
    m_burst.start();
    if (m_sinceLastWrite.isValid()) {
        // The gap holds across idle time as well. If the last write asked for 8 s and ended 3 s
        // ago, 5 s are still waited out; the very first write has no gap.
        const auto rest = m_gapAfterLastWrite - std::chrono::milliseconds(m_sinceLastWrite.elapsed());
        if (rest > std::chrono::milliseconds::zero()) {
            auto pausing = pause(rest);
            co_await std::move(pausing);
            if (!self)
                co_return;
        }
    }
    while (m_writtenGeneration < m_changeGeneration) {
        // Taken together with the snapshot, with no wait in between. A change made during the
        // write gets a higher generation and so brings another round of the loop.
        const quint64 generation = m_changeGeneration;
        // Copies share their cell texts with the live columns: the snapshot
        // costs nothing here and is encoded on the database's worker.
        std::vector<CustomColumn> copies;
        copies.reserve(m_columns.size());
        for (const auto &column : m_columns) {
            if (!isVisibleColumn(*column))
                continue;
            copies.push_back(*column);
            copies.back().values = column->values.entriesOnly();
        }
        auto snapshot = std::make_shared<const std::vector<CustomColumn>>(std::move(copies));
        const QString collectionId = m_collectionId;
        // The list holds every answer so far; the write clears the log.
        std::vector<UnstoredAnswer> covered = std::exchange(m_unlogged, {});

        QElapsedTimer timer;
        timer.start();
        std::exception_ptr error;
        quint64 bytes = 0;
        try {
            auto writing = store->writeColumns(collectionId, std::move(snapshot), generation);
            bytes = co_await std::move(writing);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        const std::chrono::milliseconds took(timer.elapsed());
        m_writeTime += took;
        m_gapAfterLastWrite =
            ColumnStore::writeGap(store->m_options, took, std::chrono::milliseconds(m_burst.elapsed()));
        m_sinceLastWrite.start();
        // Advanced after a failure too, so a failing write is not repeated in a tight loop; the
        // next change, save or flush tries again. m_storedGeneration moves on success alone, which
        // keeps the log closed while a reshaped list is not stored.
        m_writtenGeneration = generation;
        m_lastWriteFailed = static_cast<bool>(error);
        if (error) {
            platform::debugLog(QStringLiteral("Error saving columns: "), error);
            // The log was not replaced by this write, so its answers wait again, ahead of those
            // that arrived during it.
            m_unlogged.insert(m_unlogged.begin(), covered.begin(), covered.end());
            m_outOfSpace = platform::sqlite::isDiskFull(error);
        } else {
            m_bytesWritten += bytes;
            ++m_writeCount;
            m_storedGeneration = generation;
            m_logBlocked = false;
            m_outOfSpace = false;
        }
        settleWaiters(generation, error);
        if (error)
            emit saveFailed(platform::printable(error));
        else
            emit saved();

        if (m_writtenGeneration < m_changeGeneration) {
            auto pausing = pause(m_gapAfterLastWrite);
            co_await std::move(pausing);
            if (!self)
                co_return;
        }
    }
    // Cleared before the call below, which asks every set, this one included, whether it is
    // writing. No wait separates it from the loop's last check, so no change can be left without a
    // writer.
    m_writing = false;
    store->writerWentIdle();
}

// --- ColumnStore -------------------------------------------------------------

ColumnStore::ColumnStore(storage::IndexDatabase &database, platform::Clock &clock, platform::Sleeper &sleeper,
                         Options options, QObject *parent)
    : QObject(parent), m_database(&database), m_clock(&clock), m_sleeper(&sleeper), m_options(options)
{
}

ColumnStore::ColumnStore(storage::IndexDatabase &database, platform::Clock &clock, platform::Sleeper &sleeper,
                         QObject *parent)
    : ColumnStore(database, clock, sleeper, Options{}, parent)
{
}

ColumnStore::~ColumnStore() = default;

ColumnSet *ColumnStore::set(const QString &collectionId)
{
    // The constructor is private and open to the store as a friend, so the set is made with new
    // here rather than with std::make_unique. The map holds it by pointer, so its address stays
    // the same as other sets are added.
    auto &slot = m_sets[collectionId];
    if (!slot)
        slot.reset(new ColumnSet(*this, collectionId));
    return slot.get();
}

ColumnSet *ColumnStore::findSet(const QString &collectionId) const
{
    const auto found = m_sets.find(collectionId);
    return found == m_sets.end() ? nullptr : found->second.get();
}

QCoro::Task<ColumnSet *> ColumnStore::load(QString collectionId)
{
    ColumnSet *target = set(collectionId);
    QPointer<ColumnSet> guard(target);
    // A loop, because after a failed load one of several waiters may have started another by the
    // time this one resumes. A waiter that finds the state failed falls through and does the retry
    // itself.
    while (target->m_loadState == ColumnLoadState::loading) {
        auto waiting = target->m_loading->wait();
        co_await std::move(waiting);
        if (!guard)
            throw StateError(QStringLiteral("The column store was closed"));
    }
    if (target->m_loadState == ColumnLoadState::loaded)
        co_return target;

    target->m_loadState = ColumnLoadState::loading;
    target->m_loadError.clear();
    target->m_loading.emplace();
    emit target->loadStateChanged();

    std::exception_ptr error;
    std::vector<std::shared_ptr<CustomColumn>> loaded;
    std::vector<ColumnSet::UnstoredAnswer> logged;
    try {
        // Decoded on the database's worker, the cell texts left in the
        // block the stored text was read into.
        auto decoded = std::make_shared<std::vector<CustomColumn>>();
        auto reading =
            m_database->readCollectionColumns(collectionId, [decoded, collectionId](storage::ColumnText text) {
                *decoded =
                    decodeColumns(text.block, text.size, storage::IndexDatabase::kColumnTextPadding, collectionId);
            });
        co_await std::move(reading);
        // The store may have gone while the list was read.
        if (!guard)
            throw StateError(QStringLiteral("The column store was closed"));
        auto readingLog = m_database->readColumnAnswers(collectionId);
        const std::vector<storage::IndexDatabase::LoggedAnswer> log = co_await std::move(readingLog);
        // A negative stored generation is raised to 0 before the cast. As an unsigned number, -1
        // would become the largest quint64, and the set's counter would wrap at its next change.
        for (const storage::IndexDatabase::LoggedAnswer &answer : log)
            logged.push_back({static_cast<quint64>(std::max<qint64>(0, answer.generation)), answer.column,
                              answer.itemKey, answer.text});
        loaded.reserve(decoded->size());
        for (auto &column : *decoded)
            loaded.push_back(std::make_shared<CustomColumn>(std::move(column)));
    } catch (...) {
        error = std::current_exception();
    }
    // Reached after an exception too, including the one thrown above when the set had gone, so the
    // guard is checked again before target is touched.
    if (!guard)
        throw StateError(QStringLiteral("The column store was closed"));
    // Taken out first, because a waiter that resumes after a failure may start a new load, which
    // puts its own completer into m_loading.
    auto completer = std::move(*target->m_loading);
    target->m_loading.reset();
    if (error) {
        target->m_loadState = ColumnLoadState::failed;
        target->m_loadError = platform::printable(error);
        emit target->loadStateChanged();
        emit loadFinished(collectionId);
        // Completed normally even though the load failed: waiters judge by m_loadState, and the
        // error itself goes to the caller that ran this load.
        completer.complete();
        std::rethrow_exception(error);
    }
    target->m_columns = std::move(loaded);
    target->m_loadState = ColumnLoadState::loaded;
    // Needs the columns in place and comes before the signals, so listeners already see the logged
    // answers in their cells.
    target->takeInLoggedAnswers(logged);
    emit target->loadStateChanged();
    emit target->columnsChanged();
    emit loadFinished(collectionId);
    completer.complete();
    co_return target;
}

ColumnSet *ColumnStore::startLoad(const QString &collectionId)
{
    ColumnSet *target = set(collectionId);
    if (target->loadState() != ColumnLoadState::loaded && target->loadState() != ColumnLoadState::loading)
        platform::spawn(load(collectionId), this, QStringLiteral("Error loading custom columns: "));
    return target;
}

QCoro::Task<> ColumnStore::flushAll()
{
    // Guarded pointers are collected first, since sets can go while one of them is being flushed.
    // Sets made after this point are not included.
    std::vector<QPointer<ColumnSet>> sets;
    for (const auto &[id, set] : m_sets)
        sets.emplace_back(set.get());
    for (const auto &set : sets) {
        if (!set)
            continue;
        auto flushing = set->flush();
        co_await std::move(flushing);
    }
}

void ColumnStore::writerWentIdle()
{
    for (const auto &[id, set] : m_sets)
        if (set->isWriting())
            return;
    platform::spawn(m_database->releaseColumnText(), this, QStringLiteral("Error saving columns: "));
}

quint64 ColumnStore::bytesWritten() const
{
    quint64 total = 0;
    for (const auto &[id, set] : m_sets)
        total += set->bytesWritten();
    return total;
}

// The bound maxGrownWriteGap limits the grown part alone. With the default options, a 50 ms write
// after 20 s of activity gives 20 s, as 8 times 50 ms is less; a write of 100 s gives 800 s,
// beyond the 10 minute bound.
std::chrono::milliseconds ColumnStore::writeGap(const Options &options, std::chrono::milliseconds lastWrite,
                                                std::chrono::milliseconds busy)
{
    const auto grown = std::min(std::max(options.minWriteGap, busy), options.maxGrownWriteGap);
    return std::max(grown, lastWrite * options.writeGapFactor);
}

QCoro::Task<quint64> ColumnStore::writeColumns(QString collectionId,
                                               std::shared_ptr<const std::vector<CustomColumn>> columns,
                                               quint64 generation)
{
    const QString modified = platform::isoLocalNoZone(m_clock->now());
    // The encoding callback holds the shared snapshot by value, so the columns stay alive for as
    // long as the database keeps the callback, even if the set goes meanwhile.
    auto writing = m_database->storeCollectionColumns(
        collectionId,
        [columns](storage::ColumnTextBuffer &text) {
            encodeColumns(*columns, [&text](std::size_t bytes) { return text.resize(bytes); });
        },
        modified, static_cast<qint64>(generation));
    const quint64 bytes = co_await std::move(writing);
    co_return bytes;
}

QCoro::Task<quint64> ColumnStore::writeAnswers(QString collectionId, std::vector<ColumnSet::UnstoredAnswer> answers)
{
    std::vector<storage::IndexDatabase::LoggedAnswer> logged;
    logged.reserve(answers.size());
    // The texts can be moved out because answers is this coroutine's own copy; logAnswers keeps
    // its batch to put back after a failure.
    for (ColumnSet::UnstoredAnswer &answer : answers)
        logged.push_back({static_cast<qint64>(answer.generation), std::move(answer.column), std::move(answer.itemKey),
                          std::move(answer.text)});
    auto writing = m_database->logColumnAnswers(std::move(collectionId), std::move(logged));
    const quint64 bytes = co_await std::move(writing);
    co_return bytes;
}

} // namespace folvia::ai
