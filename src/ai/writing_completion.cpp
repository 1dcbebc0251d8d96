// SPDX-License-Identifier: MIT
#include "writing_completion.h"

#include "ai_service.h"
#include "rag_prompt.h"
#include "similarity.h"
#include "vector_store_ops.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>
#include <zotero/zotero_library_state.h>

#include <QLatin1StringView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace folvia::ai {
namespace {

using platform::debugLog;

// Qt writes "nan"; the relevance line spells it as numbers print elsewhere.
QString threeDecimals(double score)
{
    if (std::isnan(score))
        return QStringLiteral("NaN");
    return QString::number(score, 'f', 3);
}

// Ends the request by exception when the token was cancelled while the coroutine was suspended. It
// follows the long waits in prepareRequest and rankAndAsk, so a result that arrives too late is
// dropped and no later step starts.
void throwIfCancelled(const platform::CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        throw platform::AppError(QStringLiteral("The completion request was cancelled"));
}

// Ranking reads the whole block; a cancelled request stops after the slice
// it is in, and a slice is small enough to end within a few milliseconds.
constexpr std::size_t kSliceRows = 2048;

} // namespace

WritingCompletion::WritingCompletion(AIService &ai, VectorStoreOps &vectors, const zotero::ZoteroLibraryState &library,
                                     platform::Clock &clock)
    : m_ai(&ai), m_vectors(&vectors), m_library(&library), m_clock(&clock)
{
}

QCoro::Task<QStringList> WritingCompletion::completeText(QString text, QString groupId,
                                                         platform::CancellationToken cancellation)
{
    // This stays outside the try block below so that a failed start reaches the caller; moved
    // inside, it would turn into an empty list like the other failures.
    if (!m_ai->isInitialized()) {
        auto initializing = m_ai->initialize();
        co_await std::move(initializing);
    }
    try {
        auto asking = rankAndAsk(text, groupId, cancellation);
        QStringList suggestions = co_await std::move(asking);
        co_return suggestions;
    } catch (...) {
        // A cancellation ends up here too, because throwIfCancelled raises an ordinary AppError:
        // it is logged and answered with an empty list.
        debugLog(QStringLiteral("Text completion error: "), std::current_exception());
    }
    co_return QStringList();
}

// Text, group and token are taken by value so that the coroutine frame owns them across its waits;
// a reference could dangle once the caller's string is gone.
QCoro::Task<QStringList> WritingCompletion::rankAndAsk(QString text, QString groupId,
                                                       platform::CancellationToken cancellation)
{
    auto preparing = prepareRequest(text, groupId, cancellation);
    const Request request = co_await std::move(preparing);
    const QString provider = QStringView(AIService::kOpenAI).toString();
    auto sending = m_ai->sendPrompt(request.model, request.prompt, provider, cancellation);
    const QString reply = co_await std::move(sending);
    throwIfCancelled(cancellation);
    QStringList suggestions = suggestionsOf(reply);
    co_return suggestions;
}

QCoro::Task<WritingCompletion::Request> WritingCompletion::prepareRequest(QString text, QString groupId,
                                                                          platform::CancellationToken cancellation)
{
    debugLog(QStringLiteral("Starting text completion with context length: ") + QString::number(text.size()));
    const auto started = m_clock->now();

    // The embedding has to come first: its length is the dimension that vectorsFor asks for and
    // that decides which chunks can be scored as one block.
    auto embedding = m_ai->embedQueryCached(text, cancellation);
    const Embedding query = co_await std::move(embedding);
    throwIfCancelled(cancellation);

    // The selection's rows may be replaced while we wait: take the keys now.
    QStringList itemKeys;
    // Without items the key list stays empty, vectorsFor answers none, and the request still goes
    // out with just the heading as its context.
    if (const auto &items = m_library->items()) {
        itemKeys.reserve(items->size());
        for (const storage::ItemRow &row : items->rows())
            itemKeys.append(row.itemKey);
    }
    const QString group = groupId.isNull() ? QString(QLatin1StringView("")) : groupId;
    auto reading = vectorsFor(itemKeys, group, query.size());
    const std::shared_ptr<const CollectionVectors> vectors = co_await std::move(reading);
    throwIfCancelled(cancellation);

    std::vector<ScoredPiece> kept;
    if (vectors && !vectors->rows().empty()) {
        // The worker watches a flag of its own: tokens belong to this thread.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // The subscription lives to the end of this block, past the wait for the worker, so a
        // cancellation during ranking still sets the flag. Both lambdas share ownership of the
        // flag, so neither can outlive it.
        const platform::CancellationToken::Subscription stopping = cancellation.onCancelled([stop] { *stop = true; });
        // The worker holds its own reference to the collection and a copy of the query.
        // dropVectors or a newer read may therefore release m_held while the ranking runs without
        // freeing the memory being read.
        auto ranking = QtConcurrent::run(platform::backgroundPool(),
                                         [vectors, query, stop] { return rankChunks(*vectors, query, *stop); });
        kept = co_await std::move(ranking);
        // A stopped ranking returns an empty list, which looks the same as a collection without
        // usable chunks; this check tells the two apart.
        throwIfCancelled(cancellation);
    }

    const QString context = contextText(kept);
    // The time covers the embedding, the wait for the vectors and the ranking, but not the model's
    // answer.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - started);
    debugLog(QStringLiteral("Found ") + QString::number(kept.size()) + QStringLiteral(" relevant content pieces in ") +
             QString::number(elapsed.count()) + QStringLiteral("ms"));

    auto readingModel = m_ai->getDefaultModel();
    Request request;
    request.model = co_await std::move(readingModel);
    request.prompt = continuationPrompt(context, text);
    co_return request;
}

void WritingCompletion::dropVectors()
{
    // Resetting m_held alone would not affect a read in progress, since vectorsFor has already
    // emptied it by then. The changed counter tells that read not to keep its result.
    ++m_drops;
    m_held.reset();
}

QCoro::Task<std::shared_ptr<const CollectionVectors>>
WritingCompletion::vectorsFor(QStringList itemKeys, QString groupId, std::size_t dimension)
{
    std::shared_ptr<const CollectionVectors> none;
    // Checked before the lock, so a request without items neither waits for a running read nor
    // discards the collection in memory.
    if (itemKeys.isEmpty())
        co_return none;
    auto locking = m_reading.lock();
    auto guard = co_await std::move(locking);
    // Taken before the read on purpose. If a write ends while the chunks are being read, the stamp
    // is older than the store's count and the next request reads again; a count taken afterwards
    // would pass possibly stale chunks off as current.
    const quint64 changes = m_vectors->changeCount();
    // All four must match for reuse. The key lists are compared in order, so the same items in a
    // different order are read anew.
    if (m_held && m_held->changeCount() == changes && m_held->dimension() == dimension &&
        m_held->groupId() == groupId && m_held->itemKeys() == itemKeys) {
        std::shared_ptr<const CollectionVectors> held = m_held;
        co_return held;
    }
    // Never two collections in memory at once.
    m_held.reset();
    const quint64 drops = m_drops;
    try {
        auto reading = m_vectors->readCollectionVectors(itemKeys, groupId, dimension);
        CollectionVectorsPtr read = co_await std::move(reading);
        read->setChangeCount(changes);
        // Dropped while they were read: this request uses them, nobody keeps them.
        if (m_drops != drops) {
            std::shared_ptr<const CollectionVectors> once = read;
            co_return once;
        }
        m_held = read;
    } catch (...) {
        // As when every item's reads fail one by one: no context.
        debugLog(QStringLiteral("Error getting vectors for the items in view: "), std::current_exception());
        co_return none;
    }
    std::shared_ptr<const CollectionVectors> held = m_held;
    co_return held;
}

std::vector<WritingCompletion::ScoredPiece> WritingCompletion::rankChunks(const CollectionVectors &vectors,
                                                                          const Embedding &query,
                                                                          const std::atomic<bool> &cancelled)
{
    const std::vector<CollectionVectors::Row> &rows = vectors.rows();
    // One score per block row, starting at 0.0. The scores stay there when the query's length
    // differs from the block's dimension, because the loop below is then skipped.
    std::vector<double> blockScores(vectors.blockRows());
    if (query.size() == vectors.dimension()) {
        for (std::size_t first = 0; first < blockScores.size(); first += kSliceRows) {
            // Relaxed order is enough: the flag is a mere signal and no other data is handed over
            // through it.
            if (cancelled.load(std::memory_order_relaxed))
                return {};
            // The last slice may be shorter: 5000 rows are scored as 2048, 2048 and 904.
            const std::size_t count = std::min(kSliceRows, blockScores.size() - first);
            scoreRows(query, vectors.block() + first * vectors.dimension(), vectors.dimension(),
                      std::span<double>(blockScores.data() + first, count));
        }
    }
    std::vector<double> scores(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CollectionVectors::Row &row = rows[i];
        // A row's vector sits either in the block or, when its length differs, in the odd list;
        // both kinds end up in one score list with the same index as rows.
        scores[i] = row.blockRow ? blockScores[*row.blockRow] : cosineSimilarity(query, vectors.odd()[row.oddIndex]);
    }
    if (cancelled.load(std::memory_order_relaxed))
        return {};

    // Unreadable chunks drop out of the ranking; ask for more until five
    // readable ones are found or the ranking is exhausted.
    std::vector<ScoredPiece> kept;
    std::vector<std::uint32_t> logged;
    // Each round ranks again from the top, with 5, then 10, then 20 candidates, so kept must be
    // cleared or the earlier pieces would appear twice. If two of the first five are unreadable,
    // three are kept and the next round looks at ten.
    for (std::size_t wanted = kContextPieces;; wanted *= 2) {
        kept.clear();
        const std::vector<RankedIndex> ranked = topK(scores, wanted);
        for (const RankedIndex &candidate : ranked) {
            const CollectionVectors::Row &row = rows[candidate.index];
            std::exception_ptr error;
            std::optional<QString> content = vectors.chunkContent(candidate.index, &error);
            if (!content) {
                // The logged list outlives the rounds, so an item met again in a larger ranking is
                // not reported twice. A chunk without content and without an error is passed over
                // silently.
                if (error && std::find(logged.begin(), logged.end(), row.item) == logged.end()) {
                    logged.push_back(row.item);
                    debugLog(QStringLiteral("Error searching vectors for item ") +
                                 vectors.itemKeys().at(static_cast<qsizetype>(row.item)) + QStringLiteral(": "),
                             error);
                }
                continue;
            }
            kept.push_back({std::move(*content), CollectionVectors::typeName(row.type), candidate.score});
            if (kept.size() == kContextPieces)
                return kept;
        }
        // Fewer candidates than asked for means that every row has been ranked: with 12 rows the
        // round for 20 gets 12 back and ends the search, even if fewer than five pieces were
        // readable.
        if (ranked.size() < wanted)
            return kept;
    }
}

QString WritingCompletion::contextText(const std::vector<ScoredPiece> &pieces)
{
    // Without pieces only this heading line is returned. A piece scored 0.8124 under "abstract"
    // starts with "[abstract - relevance: 0.812]".
    QString text = QStringLiteral("Based on the following relevant academic content:\n");
    for (const ScoredPiece &piece : pieces) {
        text += u'\n';
        text +=
            u'[' + piece.type + QStringLiteral(" - relevance: ") + threeDecimals(piece.score) + QStringLiteral("]\n");
        text += piece.content + u'\n';
    }
    return text;
}

QString WritingCompletion::continuationPrompt(const QString &context, const QString &text)
{
    // The parts are joined with + instead of arg(), so a "%1" in the writer's text or in a chunk
    // stays as typed. The character limit is only a request to the model; suggestionsOf does not
    // cut a longer reply.
    return QStringLiteral("Based on the following academic context:\n") + context +
           QStringLiteral("\n\nYou are an academic writing assistant helping to brainstorm ideas. Do not replace "
                          "the existing text, instead:\n1. Continue the ideas or expand on concepts mentioned in: ") +
           text +
           QStringLiteral("\n2. Use relevant information from the provided academic context\n3. Write a SINGLE "
                          "short sentence (avoid long sentences or lists)\n4. Keep the response under ") +
           QString::number(kSuggestionLimit) +
           QStringLiteral(" characters\n5. Focus on academic/research-oriented continuation\n\nCurrent text: ") + text;
}

QStringList WritingCompletion::suggestionsOf(const QString &reply)
{
    QStringList suggestions;
    for (const QString &line : reply.split(u'\n')) {
        QString suggestion = platform::trimmed(line);
        if (!suggestion.isEmpty())
            suggestions.append(std::move(suggestion));
    }
    return suggestions;
}

} // namespace folvia::ai
