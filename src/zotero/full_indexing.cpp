// SPDX-License-Identifier: MIT
#include <zotero/full_indexing.h>
#include <zotero/zotero_ids.h>
#include <zotero/zotero_json.h>
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/notification_manager.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/number_text.h>

#include <chrono>

namespace folvia::zotero {

using Json = nlohmann::ordered_json;
using storage::NotificationType;
using namespace std::chrono_literals;

namespace {

// Reads a whole library from the Zotero service into the index database, one run at a time. Pages
// are requested in batches, mapped to rows and written, and full texts are queued once their rows
// are stored. When the pages are in, the library's version is compared with the one seen at the
// start, and items missed because of a change in between are fetched singly. Only then is the
// start version saved and the library marked as synced, so a run that fails earlier is not taken
// for a complete one.
constexpr int kPagesPerBatch = 10;
constexpr int kPageSize = ZoteroApiClient::kItemsPageSize;
constexpr int kReconcileSlice = 5;
constexpr auto kReconcilePause = 500ms;

constexpr auto kSelectItemKeysOfLibrary = "SELECT item_key FROM items WHERE group_id = ?";

// The lower of two version texts as the service sends them (decimal); a
// text that is not a number never wins over one that is.
std::optional<QString> lowerVersion(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // An absent side yields the other, so a fold over pages can start from no version at all.
    if (!a)
        return b;
    if (!b)
        return a;
    const auto na = platform::parseInt(*a);
    const auto nb = platform::parseInt(*b);
    if (!nb)
        return a;
    if (!na)
        return b;
    // Compared as numbers: "99" is lower than "100", although it sorts after it as text.
    return *nb < *na ? b : a;
}

} // namespace

// Only the address is kept, so the state must outlive this object.
FullIndexing::FullIndexing(ZoteroLibraryState &state) : m_state(&state)
{
}

struct FullIndexing::RunResult {
    qint64 stored = 0;
    // The library's version when the run read its first pages: every change
    // after it is listed again by the next sync.
    std::optional<QString> startVersion;
};

// Gives the number of stored rows, or none when this call did no run of its own: the program is
// stopping, another run was active or credentials are missing. A failed run throws after the state
// has been reset.
QCoro::Task<std::optional<qint64>> FullIndexing::indexFullLibrary(bool isGroup, QString groupId)
{
    if (m_state->isStopped())
        co_return std::nullopt;
    if (isIndexing()) {
        m_state->notificationManager().show(QStringLiteral("Another indexing process is in progress. Please wait..."),
                                            NotificationType::warning, 3s);
        // A copy, because the active run resets m_completer when it ends, while this caller may
        // still be waiting on it.
        const platform::Completer<> running = *m_completer;
        try {
            auto waiting = running.wait();
            co_await std::move(waiting);
        } catch (...) {
            platform::debugLog(QStringLiteral("Previous indexing process failed: "), std::current_exception());
        }
        co_return std::nullopt;
    }
    const std::optional<QString> &apiKey = m_state->apiKey();
    if (!apiKey || apiKey->isEmpty() || m_state->userId().isEmpty()) {
        m_state->notificationManager().show(QStringLiteral("Missing API credentials. Please check your settings."),
                                            NotificationType::error, 5s);
        co_return std::nullopt;
    }

    const LibraryRef library = isGroup ? LibraryRef::group(groupId) : LibraryRef::personal();
    platform::Completer<> run;
    // No co_await lies between the isIndexing() test and this line, so another call on the same
    // thread cannot start a second run in the gap.
    m_completer = run;
    m_isIndexingLibrary = true;
    m_totalItems = 0;
    m_processedItems = 0;
    m_state->notifyChanged();

    RunResult result;
    std::exception_ptr failure;
    try {
        auto running = runBatches(library);
        result = co_await std::move(running);
        run.complete();
    } catch (...) {
        failure = std::current_exception();
        run.fail(failure);
        // A run the program's end cut short has not failed.
        if (!m_state->isStopped())
            m_state->notificationManager().show(QStringLiteral("Failed to fetch library items: ") +
                                                    platform::printable(failure),
                                                NotificationType::error, 5s);
    }

    // Reset after success and failure alike, and before finishRun, so the closing steps do not
    // count as reading pages. Callers waiting on the completer have been released by then too.
    m_isIndexingLibrary = false;
    m_processedItems = 0;
    m_totalItems = 0;
    m_completer.reset();
    m_state->notifyChanged();

    if (!failure) {
        try {
            auto finishing = finishRun(library, result.startVersion);
            co_await std::move(finishing);
        } catch (...) {
            // Kept instead of thrown on, so that a group's rows are selected again below before
            // the caller sees the failure.
            failure = std::current_exception();
        }
    }
    // A group run shows its rows again whatever the outcome; the personal
    // library was re-selected by finishRun once it counts as indexed.
    if (isGroup)
        m_state->reselectAfterRun(groupId.isEmpty() ? std::nullopt : std::optional<QString>(groupId));
    if (failure)
        std::rethrow_exception(failure);
    co_return result.stored;
}

QCoro::Task<FullIndexing::RunResult> FullIndexing::runBatches(LibraryRef library)
{
    const QString rowGroupId = library.rowGroupId();
    RunResult result;
    bool goOn = true;
    bool firstBatch = true;
    // If a page held 100 items, the first batch would start at 0, 100 and so on to 900, and the
    // second at 1000. A library of 250 items would end after one batch, as its third page has only
    // 50.
    for (int offset = 0; goOn; offset += kPagesPerBatch * kPageSize) {
        std::vector<QCoro::Task<ItemsPage>> requests;
        requests.reserve(kPagesPerBatch);
        // A QCoro task starts running when it is created, so the ten requests are under way
        // together before the first is awaited.
        for (int k = 0; k < kPagesPerBatch; ++k)
            requests.push_back(fetchPage(library, offset + k * kPageSize));
        // All ten are awaited before a failure is passed on, so none is left
        // running behind the run's back.
        std::vector<ItemsPage> pages;
        pages.reserve(kPagesPerBatch);
        std::exception_ptr failure;
        for (auto &request : requests) {
            try {
                ItemsPage page = co_await std::move(request);
                pages.push_back(std::move(page));
            } catch (...) {
                // The first failure is the one reported; later ones are dropped.
                if (!failure)
                    failure = std::current_exception();
            }
        }
        // One failed page discards its whole batch, but rows written by earlier batches stay in
        // the database.
        if (failure)
            std::rethrow_exception(failure);
        // The ten answers may straddle a change. If some report version 120 and others 121, 120 is
        // kept, so that the change is listed again later.
        if (firstBatch) {
            for (const ItemsPage &page : pages)
                result.startVersion = lowerVersion(result.startVersion, page.lastModifiedVersion);
            firstBatch = false;
        }
        for (ItemsPage &page : pages) {
            // Measured before the items are moved out below. A short page ends the run after this
            // batch, yet the remaining pages are still stored. When the last batch is exactly
            // full, one more batch of empty pages is needed to notice the end.
            if (page.items.size() < static_cast<size_t>(kPageSize))
                goOn = false;
            auto storing = storePage(std::move(page.items), rowGroupId);
            result.stored += co_await std::move(storing);
        }
        platform::debugLog(QStringLiteral("###### Total processed: ") + QString::number(result.stored));
    }
    co_return result;
}

QCoro::Task<ItemsPage> FullIndexing::fetchPage(LibraryRef library, int start)
{
    auto fetching = m_state->api().fetchItemsPage(library, start);
    ItemsPage page = co_await std::move(fetching);
    // Zero stands for "not known yet", so the first page that carries a total sets it and the
    // later ones leave it alone.
    if (m_totalItems == 0 && page.totalResults) {
        m_totalItems = *page.totalResults;
        m_state->notifyChanged();
    }
    co_return page;
}

QCoro::Task<qint64> FullIndexing::storePage(Json items, QString groupId)
{
    // Mapping may give both rows and a failure. The rows are stored and counted as progress first,
    // and the failure is thrown at the end.
    MappedItemsPage mapped = mapItemsPage(items, groupId);
    // Frees the parsed page now; the coroutine would otherwise hold it through the database write.
    items = Json();
    // Shared with the write function below, so the rows stay alive as long as either side needs
    // them.
    auto rows = std::make_shared<std::vector<ItemRows>>(std::move(mapped.rows));
    const std::exception_ptr failure = mapped.failure;

    if (!rows->empty()) {
        std::shared_ptr<const std::vector<ItemRows>> written = rows;
        auto writing = m_state->indexDatabase().batch([written](platform::sqlite::Connection &c) {
            for (const ItemRows &row : *written)
                writeItemRows(c, row);
        });
        co_await std::move(writing);
    }

    // Runs after the write has been awaited, so a full text is not queued for an item whose rows
    // failed to be stored.
    for (const ItemRows &row : *rows) {
        ++m_processedItems;
        // The counter runs on across pages, so listeners hear of every tenth item of the run, not
        // of each page.
        if (m_processedItems % 10 == 0)
            m_state->notifyChanged();
        if (row.fullText) {
            platform::debugLog(QStringLiteral("###### PDF filename: ") + platform::loggedValue(row.fullText->filename));
            m_state->fullTexts().enqueue(row.fullText->itemKey, row.fullText->title, groupId);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return static_cast<qint64>(rows->size());
}

QCoro::Task<> FullIndexing::finishRun(LibraryRef library, std::optional<QString> startVersion)
{
    // Without a start version nothing is saved or marked, and the run counts as failed.
    if (!startVersion)
        throw platform::AppError(QStringLiteral("The library version is not available"));
    // Throws when missed items could not be fetched, which keeps the version and the mark below
    // from being written.
    auto checking = checkRunComplete(library, *startVersion);
    co_await std::move(checking);

    // The version goes first: a library marked indexed without a version
    // would make the next sync refresh every item one by one.
    const std::optional<QString> groupId = library.groupId;
    auto savingVersion = m_state->saveLibraryVersion(*startVersion, groupId);
    co_await std::move(savingVersion);
    if (groupId) {
        auto marking = m_state->markGroupFullySynced(*groupId);
        co_await std::move(marking);
        co_return;
    }
    auto marking = m_state->markTextFullySynced();
    co_await std::move(marking);
    // Selections made while the library was not yet indexed show no rows.
    if (m_state->selectedKey())
        m_state->reselectAfterRun(std::nullopt);
}

QCoro::Task<> FullIndexing::checkRunComplete(LibraryRef library, QString startVersion)
{
    auto probing = m_state->api().fetchLastModifiedVersion(library);
    const std::optional<QString> endVersion = co_await std::move(probing);
    // An absent end version differs from any text, so it leads to reconciling as well.
    if (endVersion == startVersion)
        co_return;
    // The library changed while it was read by offset, so items may have
    // moved past the pages that were fetched.
    platform::debugLog(QStringLiteral("Library changed during indexing, from version ") +
                       platform::loggedValue(startVersion) + QStringLiteral(" to ") +
                       platform::loggedValue(endVersion.value_or(QStringLiteral("none"))));
    auto reconciling = reconcileLibrary(library);
    co_await std::move(reconciling);
}

QCoro::Task<> FullIndexing::reconcileLibrary(LibraryRef library)
{
    // Asking for changes since version 0 lists the keys of the whole library, not just recent
    // ones.
    const QString zero = QStringLiteral("0");
    auto listing = m_state->api().fetchVersionsSince(library, zero);
    const platform::HttpResponse response = co_await std::move(listing);
    if (response.status != 200)
        throw platform::AppError(QStringLiteral("Failed to list library items: ") + QString::number(response.status));
    const QStringList listed = readVersionKeys(response);

    // The personal library's rows carry the empty text, never NULL.
    const QString rowGroupId = library.groupId.value_or(QString(QLatin1String("")));
    // The function takes its own copy of the group text and builds a new set on each call, so a
    // repeated attempt starts clean.
    auto reading = m_state->indexDatabase().withRetry([rowGroupId](platform::sqlite::Connection &c) {
        QSet<QString> keys;
        auto statement = c.prepare(kSelectItemKeysOfLibrary);
        statement.bind(1, rowGroupId);
        while (statement.step())
            keys.insert(statement.text(0));
        return keys;
    });
    const QSet<QString> stored = co_await std::move(reading);

    QStringList missing;
    for (const QString &key : listed) {
        // An invalid key is neither requested nor counted as a failure, so it cannot keep the
        // library from being marked.
        if (!isValidZoteroKey(key)) {
            platform::debugLog(QStringLiteral("Skipping item with an invalid key: ") + platform::loggedValue(key));
            continue;
        }
        if (!stored.contains(key))
            missing.append(key);
    }
    platform::debugLog(QStringLiteral("Items to fetch after indexing: ") + QString::number(missing.size()));

    bool complete = true;
    // Twelve missing items are fetched as 5, 5 and 2, with a pause before the second and third
    // slice.
    for (qsizetype from = 0; from < missing.size(); from += kReconcileSlice) {
        if (from > 0) {
            auto pausing = m_state->sleeper().sleepFor(kReconcilePause);
            co_await std::move(pausing);
        }
        std::vector<QCoro::Task<bool>> refreshes;
        for (qsizetype i = from; i < std::min(missing.size(), from + kReconcileSlice); ++i)
            refreshes.push_back(m_state->fetchAndStoreItem(missing[i], library.groupId));
        for (auto &refresh : refreshes) {
            const bool refreshed = co_await std::move(refresh);
            // An item that reports false does not stop the others; the remaining slices are still
            // fetched, and the failure is raised after the loop.
            complete = complete && refreshed;
        }
    }
    if (!complete)
        throw platform::AppError(QStringLiteral("Some items could not be fetched after indexing"));
}

} // namespace folvia::zotero
