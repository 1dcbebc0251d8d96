// SPDX-License-Identifier: MIT
// The selection of a collection and what hangs on it: its rows, its custom
// columns and the index status of its items.
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/notification_manager.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace folvia::zotero {

namespace {
// Long enough that reloadSelection reads the rows some time after scheduleRefreshSelection was
// called; the selection may change or fail within these three seconds, so the later steps look at
// the state afresh.
constexpr auto kRefreshSelectionDelay = std::chrono::seconds(3);
} // namespace

// Ends the wait on a selection that is still loading by completing its completer. The overtaken
// coroutine itself keeps running until its next generation check, where it returns.
QCoro::Task<> ZoteroLibraryState::cancelPendingSelection()
{
    // Taken out at once, so a newer selection's completer is never cleared
    // by an older cancellation that resumes later.
    std::optional<platform::Completer<>> pending = std::exchange(m_selectionCompleter, std::nullopt);
    if (!pending || pending->isCompleted())
        co_return;
    pending->complete();
    auto waiting = pending->wait();
    co_await std::move(waiting);
}

// Leaves m_selectedKey without a value, which differs from a selected empty key: refreshSelection
// and reselectAfterRun treat only the former as no selection. It sends no change notice, so the
// caller has to call notifyChanged.
void ZoteroLibraryState::clearSelection()
{
    m_selectedKey.reset();
    m_selectedIsGroup = false;
    m_selectedGroupId.reset();
    // A fresh list, not an emptied one, so whoever still shares the old list keeps its rows.
    m_items = std::make_shared<storage::ItemRowList>();
}

// Loads the rows of a collection and makes it the selection. Each call takes a new generation
// number and checks it after every wait. If call 1 is waiting when call 2 starts, call 1 resumes
// with an outdated number and returns without touching the selection or the loading flag, which
// are then call 2's to settle. A wait added here needs the same check after it. Failures while
// cancelling earlier work reach the caller; later ones are logged and end in a cleared selection.
QCoro::Task<> ZoteroLibraryState::selectCollection(QString key, std::optional<QString> groupId, bool isGroup)
{
    platform::debugLog(QStringLiteral("Selecting collection: ") + platform::loggedValue(key));
    const quint64 generation = ++m_selectionGeneration;
    try {
        auto cancelling = cancelPendingSelection();
        co_await std::move(cancelling);
        if (!isCurrentSelection(generation))
            co_return;
        auto cancellingVectors = m_aiEngine->cancelVectorProcessing(*this);
        co_await std::move(cancellingVectors);
        if (!isCurrentSelection(generation))
            co_return;
        m_aiEngine->cancelAiBatches();
    } catch (...) {
        // An overtaken selection may have left the loading flag raised.
        if (isCurrentSelection(generation) && m_isLoadingItems) {
            // The overtaken call returns without lowering the flag, and this call will not get as
            // far as the end of the function, so the flag has to go down here.
            m_isLoadingItems = false;
            notifyChanged();
        }
        throw;
    }

    std::optional<platform::Completer<>> mine;
    try {
        auto preparing = m_aiEngine->ensureSimilarityReady(*this);
        co_await std::move(preparing);
        if (!isCurrentSelection(generation))
            co_return;
        m_isLoadingItems = true;
        notifyChanged();

        // Kept beside the member because a newer selection may take the member away; both copies
        // share one state, so completing this one also releases whoever waits on the other. It
        // stays empty if the similarity preparation throws, hence the test before fail() below.
        mine.emplace();
        m_selectionCompleter = mine;
        // From here the members describe the new selection while m_items still holds the previous
        // rows; the raised loading flag covers that gap.
        m_selectedGroupId = groupId;
        m_selectedKey = key;
        m_selectedIsGroup = isGroup;

        // An empty key is a valid selection that shows no rows, and the sync state is not asked
        // for it.
        bool showRows = !key.isEmpty();
        if (showRows) {
            auto checking = isTextFullySynced();
            showRows = co_await std::move(checking);
            if (!isCurrentSelection(generation))
                co_return;
        }
        // Anything else would list the personal rows.
        if (showRows && !CollectionSelection{key, groupId, isGroup}.namesALibrary())
            showRows = false;

        if (!showRows) {
            m_items = std::make_shared<storage::ItemRowList>();
        } else {
            // The group id counts only when isGroup is set: a groupId passed with isGroup false is
            // ignored, and a group selection without an id gets the same fallback as the personal
            // library.
            const QString rowGroupId =
                isGroup ? groupId.value_or(QString(QLatin1String(""))) : QString(QLatin1String(""));
            std::shared_ptr<storage::ItemRowList> rows;
            // A failed row read gets its own message and then goes on to the outer handler, which
            // clears the selection. An overtaken selection shows no message, since its rows are no
            // longer wanted.
            std::exception_ptr readFailure;
            try {
                auto reading = m_indexDatabase->getCollectionItems(key, rowGroupId);
                rows = co_await std::move(reading);
            } catch (...) {
                readFailure = std::current_exception();
            }
            if (readFailure) {
                if (isCurrentSelection(generation))
                    showIndexReadFailure();
                std::rethrow_exception(readFailure);
            }
            if (!isCurrentSelection(generation))
                co_return;
            m_items = std::move(rows);
            // Spawned, not awaited, so the loading flag falls as soon as the rows are there and a
            // failure here does not clear the selection.
            platform::spawn(m_aiEngine->processCollectionVectors(*this), this,
                            QStringLiteral("Error processing vectors: "));
            // The rows show at once; a list of hundreds of megabytes of cell
            // texts arrives in the column store after them.
            platform::spawn(loadCollectionColumns(key), this, QStringLiteral("Error decoding custom columns: "));
        }
        // From now on cancelPendingSelection finds this selection completed and has nothing to
        // wait for.
        mine->complete();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::debugLog(QStringLiteral("Error in selectCollection: "), error);
        if (!isCurrentSelection(generation))
            co_return;
        // Rows and key go together, so a later refresh does not retry the selection that failed.
        clearSelection();
        if (mine)
            mine->fail(error);
    }
    // Reached by the current selection only, after success and failure alike; overtaken ones have
    // returned above.
    m_isLoadingItems = false;
    notifyChanged();
}

void ZoteroLibraryState::showIndexReadFailure()
{
    // The reads were already retried: the file is damaged or unreadable, and
    // only rebuilding it from the library helps.
    m_notificationManager->show(
        QStringLiteral("The index database could not be read: ") +
            QDir::toNativeSeparators(m_indexDatabase->indexDatabasePath()) +
            QStringLiteral(". It may be damaged; \"Delete and Reindex Local Cache\" in the Database "
                           "settings rebuilds it from Zotero."),
        storage::NotificationType::error);
}

// Not a coroutine itself: it hands back the other overload's task. The parts are moved into that
// coroutine's own parameters, so they outlive the local selection.
QCoro::Task<> ZoteroLibraryState::selectCollection(CollectionSelection selection)
{
    return selectCollection(std::move(selection.collectionKey), std::move(selection.groupId), selection.isGroup);
}

// Repeats the current selection so that it shows what the run stored. With nothing selected, it
// opens the indexed group, whose id then serves as the collection key; with neither, it does
// nothing.
void ZoteroLibraryState::reselectAfterRun(const std::optional<QString> &indexedGroupId)
{
    if (m_stopped)
        return;
    if (m_selectedKey) {
        platform::spawn(selectCollection(*m_selectedKey, currentGroupId(), m_selectedIsGroup), this,
                        QStringLiteral("Error in selectCollection: "));
    } else if (indexedGroupId) {
        platform::spawn(selectCollection(*indexedGroupId, std::nullopt, true), this,
                        QStringLiteral("Error in selectCollection: "));
    }
}

// Returns false after a failure instead of throwing, so its spawner sees no error from the load.
QCoro::Task<bool> ZoteroLibraryState::loadCollectionColumns(QString collectionId)
{
    // The state may be destroyed during the wait; the notification manager is reached through it,
    // so it is used only while this pointer still holds.
    QPointer<ZoteroLibraryState> self(this);
    std::exception_ptr error;
    try {
        auto loading = m_aiEngine->loadCollectionColumns(collectionId);
        co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return true;
    platform::debugLog(QStringLiteral("Error decoding custom columns: "), error);
    if (self)
        m_notificationManager->show(QStringLiteral("Unable to load custom columns."), storage::NotificationType::error,
                                    storage::NotificationManager::defaultDuration, QStringLiteral("103"));
    co_return false;
}

// True when every kind of text the item has also has vectors. An item with abstract and notes but
// no PDF text needs two checks, and a missing notes vector makes it false. An item with no text at
// all counts as indexed; an error counts as not indexed.
QCoro::Task<bool> ZoteroLibraryState::isItemIndexed(QString itemKey)
{
    // Taken before the first wait, so all checks ask about the same library even if the user
    // selects another one meanwhile.
    const QString groupId = currentGroupId().value_or(QString(QLatin1String("")));
    try {
        // Existence queries only: the badge asks this for every visible row
        // on every library change, and PDF texts run to megabytes.
        auto reading = m_indexDatabase->getItemSources(itemKey);
        const storage::IndexDatabase::ItemSources has = co_await std::move(reading);

        const std::pair<bool, const char *> sources[] = {
            {has.abstract, content::kAbstract},
            {has.notes, content::kNotes},
            {has.highlights, content::kHighlights},
            {has.pdfText, content::kPdfContent},
        };
        for (const auto &[present, contentType] : sources) {
            if (!present)
                continue;
            auto checking = m_aiEngine->hasVectors(itemKey, QString::fromLatin1(contentType), groupId);
            const bool stored = co_await std::move(checking);
            if (!stored)
                co_return false;
        }
        co_return true;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error checking vector status: "), std::current_exception());
    }
    co_return false;
}

void ZoteroLibraryState::scheduleRefreshSelection()
{
    // Counted before the pause begins, so whenIdle also waits for a refresh that is still only
    // scheduled. refreshSelectionLater ends this count.
    m_sync.workStarted();
    platform::spawn(refreshSelectionLater(QPointer<ZoteroLibraryState>(this), m_sleeper), this,
                    QStringLiteral("Error refreshing the selection: "));
}

// Works through its parameters alone, because the state may be gone after the pause. In that case
// the work count is gone with it and needs no ending.
QCoro::Task<> ZoteroLibraryState::refreshSelectionLater(QPointer<ZoteroLibraryState> state, platform::Sleeper *sleeper)
{
    // A program that ends does not wait out the pause.
    const platform::CancellationToken stopping = platform::cancellationOf(state.data());
    auto waiting = sleeper->sleepUnlessCancelled(kRefreshSelectionDelay, stopping);
    co_await std::move(waiting);
    if (!state)
        co_return;
    // The refresh comes before workEnded: reloadSelection starts its own count as soon as it is
    // called, so the count goes from 1 to 2 and back to 1. In the reverse order it could touch 0
    // and release the waiters before the rows are read.
    state->refreshSelection();
    state->m_sync.workEnded();
}

void ZoteroLibraryState::refreshSelection()
{
    if (m_stopped)
        return;
    // The selection may have been cleared (a failed selection) since the
    // refresh was scheduled.
    if (!m_selectedKey)
        return;
    platform::spawn(reloadSelection(), this, QStringLiteral("Error refreshing the selection: "));
}

// Reads the rows of the current selection again without taking a new generation or raising the
// loading flag, so it gives way to a real selection and never overtakes one. When it gives up, the
// rows in view stay as they are.
QCoro::Task<> ZoteroLibraryState::reloadSelection()
{
    struct Counted {
        ZoteroLibraryState *state;
        // The destructor ends the count on every way out, early returns and exceptions included.
        ~Counted() { state->m_sync.workEnded(); }
    };
    m_sync.workStarted();
    const Counted counted{this};
    // A selection still loading reads the rows as they are now anyway.
    if (!m_selectedKey || m_isLoadingItems)
        co_return;
    // Copied, not increased. Key, group and kind are copied with it, since the members may change
    // during the waits.
    const quint64 generation = m_selectionGeneration;
    const QString key = *m_selectedKey;
    const bool isGroup = m_selectedIsGroup;
    const std::optional<QString> groupId = m_selectedGroupId;
    if (key.isEmpty() || !CollectionSelection{key, groupId, isGroup}.namesALibrary())
        co_return;
    auto checking = isTextFullySynced();
    const bool synced = co_await std::move(checking);
    if (!synced || !isCurrentSelection(generation))
        co_return;

    platform::debugLog(QStringLiteral("Refreshing collection: ") + platform::loggedValue(key));
    const QString rowGroupId = isGroup ? groupId.value_or(QString(QLatin1String(""))) : QString(QLatin1String(""));
    auto reading = m_indexDatabase->getCollectionItems(key, rowGroupId);
    auto rows = co_await std::move(reading);
    // The generation alone misses a selection that had taken its number before this reload began
    // but was still waiting to load; the loading flag catches it once it is under way.
    if (!isCurrentSelection(generation) || m_isLoadingItems)
        co_return;
    m_items = std::move(rows);
    // A vector run in progress takes its next items from the new rows.
    if (!isProcessingVectors())
        platform::spawn(m_aiEngine->processCollectionVectors(*this), this,
                        QStringLiteral("Error processing vectors: "));
    notifyChanged();
}

// Corrects the PDF status of rows shown as unavailable once their text has been stored. Each
// attachment is traced to its top-level item, and that item's status is read again. A failed
// lookup skips one attachment, while a failed status read ends the whole task.
QCoro::Task<> ZoteroLibraryState::refreshPdfStatuses(QStringList attachmentKeys)
{
    QPointer<ZoteroLibraryState> self(this);
    storage::IndexDatabase &database = *m_indexDatabase;
    // The row of the item in view that holds the attachment, when the walk
    // has told it "unavailable". A row still "loading" needs nothing: the
    // database answers in order, so the walk reads it after the text.
    const auto staleRow = [this](const QString &itemKey) {
        for (int row = 0; row < m_items->size(); ++row) {
            const storage::ItemRow &item = m_items->at(row);
            if (item.itemKey == itemKey)
                return item.hasPdfContent == QLatin1String(storage::flag::kUnavailable) ? row : -1;
        }
        return -1;
    };
    const auto anyStale = [this] {
        return std::any_of(m_items->rows().cbegin(), m_items->rows().cend(), [](const storage::ItemRow &item) {
            return item.hasPdfContent == QLatin1String(storage::flag::kUnavailable);
        });
    };
    for (const QString &attachment : attachmentKeys) {
        // Spares the remaining database lookups once no row is left to correct.
        if (!anyStale())
            co_return;
        QString itemKey;
        try {
            auto finding = database.getTopParentKey(attachment);
            itemKey = co_await std::move(finding);
        } catch (...) {
            platform::debugLog(QStringLiteral("No item for the stored PDF text: "), std::current_exception());
        }
        // Must come before staleRow, which reads members through the captured this.
        if (!self)
            co_return;
        // Also covers a second attachment of an item whose row was just corrected: it is no longer
        // unavailable, so its status is not asked again.
        if (itemKey.isEmpty() || staleRow(itemKey) < 0)
            continue;
        auto asking = database.getPdfContentStatus(itemKey);
        const QString status = co_await std::move(asking);
        if (!self)
            co_return;
        // The list in view may have been replaced meanwhile.
        if (const int row = staleRow(itemKey); row >= 0 && status != QLatin1String(storage::flag::kUnavailable))
            m_items->setHasPdfContent(row, status);
    }
}

// Answers the question of isItemIndexed for many items with one read of the sources and one vector
// check, instead of separate queries for each item.
QCoro::Task<QHash<QString, bool>> ZoteroLibraryState::areItemsIndexed(QStringList itemKeys)
{
    const QString groupId = currentGroupId().value_or(QString(QLatin1String("")));
    try {
        auto reading = m_indexDatabase->getItemSourcesOf(itemKeys);
        const QHash<QString, storage::IndexDatabase::ItemSources> sources = co_await std::move(reading);
        std::vector<VectorProbe> probes;
        // A key the database did not return gets a default ItemSources from value().
        for (const QString &key : itemKeys)
            appendVectorProbes(probes, key, sources.value(key));
        auto checking = m_aiEngine->haveVectors(probes, groupId);
        const std::vector<bool> found = co_await std::move(checking);
        co_return indexedByItem(itemKeys, probes, found);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error checking vector status: "), std::current_exception());
    }
    // After an error each requested key is still present in the answer, marked as not indexed.
    QHash<QString, bool> none;
    for (const QString &key : itemKeys)
        none.insert(key, false);
    co_return none;
}

} // namespace folvia::zotero
