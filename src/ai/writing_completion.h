// SPDX-License-Identifier: MIT
#pragma once

#include "collection_vectors.h"
#include "embedding.h"

#include <platform/async.h>
#include <platform/cancellation.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <vector>

namespace folvia::zotero {
class ZoteroLibraryState;
} // namespace folvia::zotero

namespace folvia::ai {

class AIService;
class VectorStoreOps;

// Continuations for the writer: ranks the stored chunks of the items in view
// against the text being written and asks the default model, through the
// "OpenAI" provider, for one short sentence that carries the text on. The
// chunks of the items in view are read once, in one query per source kind,
// and kept in memory until the stored vectors or the items change (or
// dropVectors); ranking runs on a worker thread. All services must outlive
// it; use it on the event loop's thread.
class WritingCompletion {
public:
    // The length the model is asked to stay under.
    static constexpr int kSuggestionLimit = 800;
    static constexpr std::size_t kContextPieces = 5;

    // One stored chunk scored against the text.
    struct ScoredPiece {
        QString content;
        QString type; // the content type it was found under
        double score = 0.0;
    };

    // What goes to the model.
    struct Request {
        QString model;
        QString prompt;
    };

    WritingCompletion(AIService &ai, VectorStoreOps &vectors, const zotero::ZoteroLibraryState &library,
                      platform::Clock &clock);

    // The suggestions for continuing the text, from the chunks of the items
    // of the selection in that library ("" for the personal one): the
    // reply's non-blank lines, trimmed. Starts the AI service first when it
    // is not yet; only that start's failure reaches the caller, every later
    // failure gives an empty list (with a debug line). Cancelling the token
    // stops the ranking and aborts the requests in flight; the result is
    // then an empty list.
    QCoro::Task<QStringList> completeText(QString text, QString groupId, platform::CancellationToken cancellation = {});

    // Everything completeText does before it sends: the query vector, the
    // ranking and the prompt. Failures, a cancellation among them, reach
    // the caller.
    QCoro::Task<Request> prepareRequest(QString text, QString groupId, platform::CancellationToken cancellation = {});

    // Frees the chunks held in memory; the next request reads them again.
    void dropVectors();
    // Whether chunks are held in memory.
    bool holdsVectors() const { return m_held != nullptr; }

    // The heading line, then per piece a blank line, "[type - relevance:
    // 0.000]" and the content, every line ending in a line feed.
    static QString contextText(const std::vector<ScoredPiece> &pieces);
    // The request to the model, with the text to continue in it twice.
    static QString continuationPrompt(const QString &context, const QString &text);
    // The reply's non-blank lines, trimmed, in order.
    static QStringList suggestionsOf(const QString &reply);

    // The five best chunks of the collection for the query, best first (ties
    // in walking order). An item's chunk counts only when it and every chunk
    // of the item before it can be read; each item found to hold an
    // unreadable chunk gets one debug line. Stops early, with none, once
    // cancelled is set. Any thread.
    static std::vector<ScoredPiece> rankChunks(const CollectionVectors &vectors, const Embedding &query,
                                               const std::atomic<bool> &cancelled);

private:
    QCoro::Task<QStringList> rankAndAsk(QString text, QString groupId, platform::CancellationToken cancellation);
    // The chunks of the items in view, from memory when they are still
    // current; none when the items hold none or they cannot be read.
    QCoro::Task<std::shared_ptr<const CollectionVectors>> vectorsFor(QStringList itemKeys, QString groupId,
                                                                     std::size_t dimension);

    AIService *m_ai;
    VectorStoreOps *m_vectors;
    const zotero::ZoteroLibraryState *m_library;
    platform::Clock *m_clock;
    std::shared_ptr<const CollectionVectors> m_held;
    quint64 m_drops = 0;
    // One read at a time: a second request waits for the first one's chunks.
    platform::AsyncMutex m_reading;
};

} // namespace folvia::ai
