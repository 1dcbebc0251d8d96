// SPDX-License-Identifier: MIT
#include <zotero/full_text_queue.h>
#include <zotero/repair_utf8.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_json.h>

#include <storage/index_database.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace folvia::zotero {

namespace {

// What the decoding of one full-text answer gave: the text as the service
// sent it and as it is stored, or the failure.
struct DecodedText {
    std::optional<QString> content;
    // Filled only together with content; fetchOne reads it only after finding content set.
    QString repaired;
    // Set when decoding threw: the failure leaves the pool thread as a value, and fetchOne logs it
    // with its own failures.
    std::exception_ptr error;
};

// Decoding and parsing a text of tens of kilobytes costs more than anything
// else of a fetch, and several arrive at once: it runs on the global thread
// pool, so the event loop goes on with the other fetches and the pages.
DecodedText decodeFullText(const platform::HttpResponse &response)
{
    DecodedText decoded;
    try {
        decoded.content = readFullTextContent(response);
        if (decoded.content)
            decoded.repaired = repairUtf8Text(*decoded.content);
    } catch (...) {
        decoded.error = std::current_exception();
    }
    return decoded;
}

} // namespace

FullTextQueue::FullTextQueue(ZoteroApiClient &api, storage::IndexDatabase &indexDatabase, QObject *context)
    : m_api(&api), m_indexDatabase(&indexDatabase), m_context(context)
{
}

void FullTextQueue::stop()
{
    // Set before any waiter is completed, so a caller who answers its empty result with another
    // fetch is refused by push.
    m_stopped = true;
    // Emptying m_jobs also ends each worker's loop after its current fetch and lifts the group
    // size limit in startWriterIfDue.
    auto dropped = std::exchange(m_jobs, {});
    for (Job &job : dropped)
        if (job.done)
            job.done->complete(std::nullopt);
    // The texts held back for a fuller write group go now.
    startWriterIfDue();
    // If nothing is in flight, no worker or writer will end later to wake the callers of whenIdle.
    notifyIfIdle();
}

void FullTextQueue::enqueue(QString itemKey, QString title, QString groupId)
{
    push(Job{std::move(itemKey), std::move(title), std::move(groupId), std::nullopt});
}

QCoro::Task<std::optional<QString>> FullTextQueue::fetch(QString itemKey, QString title, QString groupId)
{
    // The job takes a copy of the completer, and this coroutine waits on the same completion. On a
    // stopped queue push completes it before the wait begins.
    platform::Completer<std::optional<QString>> done;
    push(Job{std::move(itemKey), std::move(title), std::move(groupId), done});
    auto waiting = done.wait();
    co_return co_await std::move(waiting);
}

QCoro::Task<> FullTextQueue::whenIdle()
{
    // The same four conditions as in notifyIfIdle; the two must change together, or a caller waits
    // for a wake-up that does not come.
    if (m_jobs.empty() && m_workers == 0 && !m_writing && m_pendingWrites.empty())
        co_return;
    platform::Completer<void> idle;
    m_idleWaiters.push_back(idle);
    auto waiting = idle.wait();
    co_await std::move(waiting);
}

void FullTextQueue::push(Job job)
{
    if (m_stopped) {
        if (job.done)
            job.done->complete(std::nullopt);
        return;
    }
    // The job must be in the queue before work() is called: a QCoro task runs at once up to its
    // first suspension, and work() ends when it finds the queue empty.
    m_jobs.push_back(std::move(job));
    if (m_workers >= kMaxInFlight)
        return;
    // Workers take jobs until the queue is empty, so a push needs a new one only below the limit.
    // Ten jobs pushed while none finishes start four workers, and six jobs stay queued for them.
    ++m_workers;
    m_maxWorkers = std::max(m_maxWorkers, m_workers);
    platform::spawn(work(), m_context, QStringLiteral("Error fetching full texts: "));
}

QCoro::Task<> FullTextQueue::work()
{
    while (!m_jobs.empty()) {
        // The job leaves the queue before the first suspension, so no other worker can take it and
        // changes to the deque cannot touch it.
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        auto fetching = fetchOne(job);
        std::optional<Fetched> content = co_await std::move(fetching);
        if (!content) {
            if (job.done)
                job.done->complete(std::nullopt);
            // The texts held back for a group may have been the last ones.
            startWriterIfDue();
            continue;
        }
        const std::shared_ptr<Write> write = queueWrite(job, std::move(*content));
        // Waiting only when the writer falls behind keeps the fetches going
        // while a transaction commits, and the texts held in memory bounded.
        if (m_buffered > kMaxBufferedTexts) {
            // With a limit of 64, the worker that adds text 65 waits for its own write. The other
            // three can each add one more before they wait too, so at most 68 texts are held.
            auto waiting = write->stored.wait();
            co_await std::move(waiting);
        }
    }
    // Must come before notifyIfIdle, which wakes nobody while a worker is counted.
    --m_workers;
    startWriterIfDue();
    notifyIfIdle();
}

// Takes a copy of the job, because the caller still needs its own for the completer and for
// queueWrite.
QCoro::Task<std::optional<FullTextQueue::Fetched>> FullTextQueue::fetchOne(Job job)
{
    platform::debugLog(QStringLiteral("###### Fetching fulltext for item: ") + platform::loggedValue(job.title));
    std::exception_ptr error;
    try {
        const LibraryRef library = job.groupId.isEmpty() ? LibraryRef::personal() : LibraryRef::group(job.groupId);
        auto requesting = m_api->fetchFullText(library, job.itemKey);
        const platform::HttpResponse response = co_await std::move(requesting);
        if (response.status != 200) {
            platform::debugLog(QStringLiteral("Error fetching fulltext: ") + QString::number(response.status));
            co_return std::nullopt;
        }
        // QtConcurrent stores its own copy of the response, so the pool thread shares no object
        // with this coroutine.
        auto decoding = QtConcurrent::run(platform::backgroundPool(), decodeFullText, response);
        DecodedText decoded = co_await std::move(decoding);
        if (decoded.error) {
            error = decoded.error;
        } else if (decoded.content) {
            co_return Fetched{std::move(*decoded.content), std::move(decoded.repaired)};
        } else {
            // An answer without a text is not an error, so it does not reach the error log below.
            co_return std::nullopt;
        }
    } catch (...) {
        error = std::current_exception();
    }
    platform::debugLog(QStringLiteral("Error in _fetchSingleFullText for ") + platform::loggedValue(job.title) +
                           QStringLiteral(": "),
                       error);
    co_return std::nullopt;
}

// The write is shared: the pending list passes it to the writer, while the worker may still wait
// on its stored completer.
std::shared_ptr<FullTextQueue::Write> FullTextQueue::queueWrite(const Job &job, Fetched fetched)
{
    auto write = std::make_shared<Write>();
    write->record = storage::PdfContentRecord{job.itemKey, repairUtf8Text(job.title), std::move(fetched.repaired)};
    QString content = std::move(fetched.content);
    write->title = job.title;
    // Only a caller who waits needs the text once it is stored.
    if (job.done)
        write->content = std::move(content);
    write->done = job.done;
    m_pendingWrites.push_back(write);
    // Counted before the writer can start, because writePending later subtracts the size of the
    // whole group.
    ++m_buffered;
    startWriterIfDue();
    return write;
}

void FullTextQueue::startWriterIfDue()
{
    // One writer at a time: texts that arrive while it runs are picked up by its loop.
    if (m_writing || m_pendingWrites.empty())
        return;
    // While more fetches are queued, more texts are on their way: wait for a
    // group worth a commit.
    if (!m_jobs.empty() && static_cast<int>(m_pendingWrites.size()) < kWriteGroup)
        return;
    m_writing = true;
    platform::spawn(writePending(), m_context, QStringLiteral("Error storing full texts: "));
}

QCoro::Task<> FullTextQueue::writePending()
{
    // The same test as in startWriterIfDue. With 10 texts pending and jobs still queued the writer
    // ends, and a later queueWrite, failed fetch or stop starts it again.
    while (!m_pendingWrites.empty() && (m_jobs.empty() || static_cast<int>(m_pendingWrites.size()) >= kWriteGroup)) {
        // Takes all pending texts, not just kWriteGroup: if 36 arrive while 32 are being written,
        // the next transaction holds 36.
        std::vector<std::shared_ptr<Write>> writes = std::move(m_pendingWrites);
        m_pendingWrites.clear();
        // Shared with the closure given to the database, and read again afterwards for the keys,
        // since the records are moved out of the writes.
        auto records = std::make_shared<std::vector<storage::PdfContentRecord>>();
        records->reserve(writes.size());
        for (const auto &write : writes)
            records->push_back(std::move(write->record));
        std::exception_ptr error;
        try {
            auto writing = m_indexDatabase->batch([records](platform::sqlite::Connection &c) {
                for (const storage::PdfContentRecord &record : *records)
                    storage::IndexWriters::upsertPdfContent(c, record);
            });
            co_await std::move(writing);
        } catch (...) {
            error = std::current_exception();
        }
        // Lowered before stored is completed, so a worker that resumes there checks its next text
        // against the new count.
        m_buffered -= static_cast<int>(writes.size());
        for (const auto &write : writes) {
            if (error)
                platform::debugLog(QStringLiteral("Error in _fetchSingleFullText for ") +
                                       platform::loggedValue(write->title) + QStringLiteral(": "),
                                   error);
            if (write->done)
                write->done->complete(error ? std::nullopt : std::optional<QString>(write->content));
            write->stored.complete();
        }
        // Awaited while m_writing is still true, so whenIdle waits for it and no second writer
        // starts.
        if (!error && m_onStored) {
            QStringList keys;
            keys.reserve(static_cast<qsizetype>(records->size()));
            for (const storage::PdfContentRecord &record : *records)
                keys.append(record.itemKey);
            // An exception that escaped here would leave m_writing true, which would block every
            // later write and whenIdle.
            try {
                auto telling = m_onStored(std::move(keys));
                co_await std::move(telling);
            } catch (...) {
                platform::debugLog(QStringLiteral("Error updating PDF content status: "), std::current_exception());
            }
        }
    }
    // Nothing suspends between the last loop test and this line, so no text can be queued in
    // between and miss its writer.
    m_writing = false;
    notifyIfIdle();
}

void FullTextQueue::notifyIfIdle()
{
    if (!m_jobs.empty() || m_workers > 0 || m_writing || !m_pendingWrites.empty())
        return;
    // Moved out first, so a resumed waiter that calls whenIdle again does not change the list
    // being walked.
    auto waiters = std::move(m_idleWaiters);
    m_idleWaiters.clear();
    for (auto &waiter : waiters)
        waiter.complete();
}

} // namespace folvia::zotero
