// SPDX-License-Identifier: MIT
#pragma once

#include <storage/index_writers.h>

#include <platform/async.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia::storage {
class IndexDatabase;
}

namespace folvia::zotero {

class ZoteroApiClient;

// Fetches the full texts of PDF attachments and stores them as pdf_content
// rows. A full run stores thousands of PDFs within seconds; instead of one
// request per PDF at once, fetches wait here in arrival order and at most
// kMaxInFlight run at the same time, so memory and the request rate stay
// bounded. Texts that arrive while a write is running are stored together in
// one transaction, kWriteGroup at a time while more fetches are queued (a
// commit costs far more than a row); a fetch goes on with the next attachment
// without waiting for its write unless kMaxBufferedTexts texts already wait
// to be written. Use it on the event loop's thread; it must outlive its fetches
// (see whenIdle).
class FullTextQueue {
public:
    static constexpr int kMaxInFlight = 4;
    static constexpr int kWriteGroup = 32;
    static constexpr int kMaxBufferedTexts = 64;

    // The workers are spawned under the context (see platform::spawn).
    FullTextQueue(ZoteroApiClient &api, storage::IndexDatabase &indexDatabase, QObject *context = nullptr);
    FullTextQueue(const FullTextQueue &) = delete;
    FullTextQueue &operator=(const FullTextQueue &) = delete;

    // Queues the fetch of one attachment's text (groupId "" for the personal
    // library) and returns at once. Failures are only written to the debug log.
    void enqueue(QString itemKey, QString title, QString groupId);

    // Queues the fetch and waits for it: the text as the service sent it once
    // it is stored, or none (no text, another status than 200, any failure).
    // Never fails.
    QCoro::Task<std::optional<QString>> fetch(QString itemKey, QString title, QString groupId);

    // Waits until nothing is queued, fetched or being written.
    QCoro::Task<> whenIdle();

    // Runs after each group of texts is stored, with the attachments' keys:
    // rows already shown may have been told their PDF has no text while it
    // was still on its way. The queue is not idle until it has ended.
    void setOnStored(std::function<QCoro::Task<>(QStringList attachmentKeys)> onStored)
    {
        m_onStored = std::move(onStored);
    }

    // The program is ending: fetches still queued are dropped (their
    // waiters get none) and later ones are never queued. Fetches in flight
    // and texts already fetched still end as usual.
    void stop();
    bool isStopped() const { return m_stopped; }

    int queued() const { return static_cast<int>(m_jobs.size()); }
    int inFlight() const { return m_workers; }
    // The most fetches that ran at once since construction.
    int maxInFlight() const { return m_maxWorkers; }

private:
    struct Job {
        QString itemKey;
        QString title;
        QString groupId;
        std::optional<platform::Completer<std::optional<QString>>> done;
    };
    struct Write {
        storage::PdfContentRecord record;
        QString title;
        QString content; // as the service sent it
        std::optional<platform::Completer<std::optional<QString>>> done;
        platform::Completer<void> stored; // also after a failed write
    };

    // One fetched text: as the service sent it, and repaired for storing.
    struct Fetched {
        QString content;
        QString repaired;
    };

    void push(Job job);
    QCoro::Task<> work();
    // The text to store, or none when there is none (logged).
    QCoro::Task<std::optional<Fetched>> fetchOne(Job job);
    std::shared_ptr<Write> queueWrite(const Job &job, Fetched fetched);
    void startWriterIfDue();
    QCoro::Task<> writePending();
    void notifyIfIdle();

    ZoteroApiClient *m_api;
    storage::IndexDatabase *m_indexDatabase;
    QObject *m_context;
    bool m_stopped = false;
    std::deque<Job> m_jobs;
    int m_workers = 0;
    int m_maxWorkers = 0;
    std::vector<std::shared_ptr<Write>> m_pendingWrites;
    int m_buffered = 0; // texts waiting for or in a write
    bool m_writing = false;
    std::vector<platform::Completer<void>> m_idleWaiters;
    std::function<QCoro::Task<>(QStringList)> m_onStored;
};

} // namespace folvia::zotero
