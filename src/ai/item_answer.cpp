// SPDX-License-Identifier: MIT
#include "ai_service.h"
#include "collection_vector_indexer.h"
#include "rag_prompt.h"
#include "similarity.h"
#include "vector_store_ops.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <storage/index_database.h>

#include <QLatin1StringView>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folvia::ai {
namespace {

using platform::debugLog;

// Above this estimate the sources are replaced by their best chunks.
constexpr qsizetype kDirectTokenLimit = 4000;
// Counted over all sources together, not per source.
constexpr std::size_t kRetrievedChunks = 5;

// Returned as the answer text itself when no source has content; no model is asked in that case.
const QString kNoContentAnswer = QStringLiteral(
    "No content meets your request criteria. This means your AI prompt was limited to specific type of source "
    "content (like highlights, notes, abstract, or pdf) while this item has none of the selected content.");

// A missing member or one that is not a string gives a null QString instead of an exception, so
// callers need no check of their own.
QString metadataText(const nlohmann::ordered_json &metadata, const char *key)
{
    const auto found = metadata.find(key);
    if (found == metadata.end() || !found->is_string())
        return QString();
    return QString::fromStdString(found->get<std::string>());
}

// The chosen sources in the order they go to the model. Only the PDF read
// may fail the caller: a source that merely could not be read is left out.
QCoro::Task<std::vector<SourceDocument>> gatherSources(storage::IndexDatabase &index, SourceFlags choice,
                                                       QString itemKey)
{
    std::vector<SourceDocument> documents;
    // This read stands outside any try block, so its exception leaves the coroutine and ends
    // answerItem as well, before any prompt is sent.
    if (choice.pdfContent) {
        auto reading = index.getPdfTexts(itemKey);
        const std::vector<std::optional<QString>> texts = co_await std::move(reading);
        if (!texts.empty()) {
            QStringList parts;
            // An entry without text still takes its line, as the word "null": the texts "A" and
            // none become "A\nnull".
            for (const std::optional<QString> &text : texts)
                parts.append(text.value_or(QStringLiteral("null")));
            documents.push_back({parts.join(u'\n'), QStringView(kPdfContentType).toString(),
                                 QStringLiteral("Full text content from the PDF document")});
        }
    }
    if (choice.notes) {
        try {
            auto reading = index.getNoteRows(itemKey);
            const std::vector<storage::NoteRow> rows = co_await std::move(reading);
            if (!rows.empty()) {
                QStringList lines;
                // Numbers start at 1, so the first row reads "Note 1: " followed by its text with
                // the HTML removed.
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    lines.append(QStringLiteral("Note ") + QString::number(i + 1) + QStringLiteral(": ") +
                                 htmlToPlainText(noteRowText(rows[i])));
                }
                documents.push_back({lines.join(u'\n'), QStringView(kNotesType).toString(),
                                     QStringLiteral("Personal notes and highlights about the document")});
            }
        } catch (...) {
            // The document is added as the last step of the try block, so a failure before it
            // leaves the list as it was and the next source is read.
            debugLog(QStringLiteral("Error getting notes: "), std::current_exception());
        }
    }
    if (choice.abstract) {
        try {
            auto reading = index.getAbstract(itemKey);
            const std::optional<QString> abstract = co_await std::move(reading);
            // The text "[]" counts as no abstract, just like an empty one.
            if (abstract && !abstract->isEmpty() && *abstract != QLatin1StringView("[]")) {
                documents.push_back({*abstract, QStringView(kAbstractType).toString(),
                                     QStringLiteral("Summary of the document's main points")});
            }
        } catch (...) {
            debugLog(QStringLiteral("Error getting abstract: "), std::current_exception());
        }
    }
    if (choice.highlights) {
        try {
            auto reading = index.getHighlights(itemKey);
            const std::vector<storage::HighlightRow> rows = co_await std::move(reading);
            if (!rows.empty()) {
                // The same text form as the collection indexing embeds, so
                // chunks it stored are found by key.
                QStringList lines;
                for (const storage::HighlightRow &row : rows)
                    lines.append(CollectionVectorIndexer::highlightText(row));
                documents.push_back({lines.join(u'\n'), QStringView(kHighlightsType).toString(),
                                     QStringLiteral("Important passages highlighted/annotated in the document")});
            }
        } catch (...) {
            debugLog(QStringLiteral("Error getting highlights: "), std::current_exception());
        }
    }
    co_return documents;
}

// One chunk on its way to scoring. The vector stays empty while neither the store nor the
// embedding call has supplied it; chunkVectors returns only candidates that have one, and
// answerItem relies on that when it dereferences the vector.
struct Candidate {
    TextChunk chunk;
    QString key;
    QString type;
    std::optional<Embedding> vector;
};

// The chunks of every source with their vectors: stored ones by key, the
// others embedded together in one call and stored in one batch. Chunks left
// without a vector are dropped.
QCoro::Task<std::vector<Candidate>> chunkVectors(SimilarityService &similarity, const TextService &texts,
                                                 VectorStoreOps &vectors, std::vector<SourceDocument> documents,
                                                 QString itemKey, QString groupId,
                                                 platform::CancellationToken cancellation)
{
    std::vector<Candidate> candidates;
    // Positions in candidates, not pointers, because candidates still grows while this list is
    // filled and may move its elements.
    std::vector<std::size_t> missing;
    for (const SourceDocument &document : documents) {
        const nlohmann::ordered_json extra{{"description", document.metadata.toStdString()}};
        const QStringList sourceTexts{document.content};
        auto splitting = texts.splitIntoChunks(document.type, sourceTexts, extra, itemKey);
        std::vector<TextChunk> chunks = co_await std::move(splitting);
        for (TextChunk &chunk : chunks) {
            // Type and hash come from the metadata the splitter wrote on the chunk. Together with
            // the item key they form the storage key, so the lookup here and the save below must
            // use the same values.
            const QString type = metadataText(chunk.metadata, "content_type");
            const QString key = VectorStoreOps::vectorKey(itemKey, type, metadataText(chunk.metadata, "chunk_hash"));
            auto lookup = vectors.getVector(key, type, groupId);
            std::optional<Embedding> stored = co_await std::move(lookup);
            if (stored)
                debugLog(QStringLiteral("Using existing vector for chunk: ") + key);
            else
                missing.push_back(candidates.size());
            // Fills the position just noted in missing, so the note has to come first. If the
            // first of three chunks is stored and the other two are not, missing ends as 1 and 2.
            candidates.push_back({std::move(chunk), key, type, std::move(stored)});
        }
    }

    if (!missing.empty()) {
        QStringList missingTexts;
        for (std::size_t i : missing)
            missingTexts.append(candidates[i].chunk.text);
        // One call for the missing chunks of all sources. Results are matched by position alone:
        // fresh[n] belongs to candidates[missing[n]].
        auto embedding = similarity.getEmbeddings(missingTexts, cancellation);
        Embeddings fresh = co_await std::move(embedding);
        // With another count the pairing by position would give chunks the wrong vectors, so none
        // is used and none is saved.
        if (fresh.size() != missing.size()) {
            // getEmbeddings has told the user already; the item goes on with
            // the chunks that were stored before.
            debugLog(QStringLiteral("Error generating vector for chunk: no vectors for ") +
                     QString::number(missing.size()) + QStringLiteral(" chunks of ") + itemKey);
        } else {
            std::vector<VectorEntry> rows;
            rows.reserve(missing.size());
            for (std::size_t n = 0; n < missing.size(); ++n) {
                Candidate &candidate = candidates[missing[n]];
                candidate.vector = std::move(fresh[n]);
                // A copy, so that chunk_content goes into the stored row only and the chunk that
                // may enter the prompt keeps its metadata unchanged.
                nlohmann::ordered_json metadata = candidate.chunk.metadata;
                metadata["chunk_content"] = candidate.chunk.text.toStdString();
                // The vector is copied into the row, not moved, since the candidate still needs it
                // for scoring.
                rows.push_back({candidate.key, candidate.type, candidate.vector, std::move(metadata)});
            }
            auto saving = vectors.saveVectorsBatch(std::move(rows), groupId);
            co_await std::move(saving);
        }
    }

    // Keeps the order of the rest, and may leave nothing when no chunk got a vector.
    std::erase_if(candidates, [](const Candidate &candidate) { return !candidate.vector.has_value(); });
    co_return candidates;
}

} // namespace

// Must be called before answerItem, which otherwise throws StateError. Only the addresses are
// kept, so both objects have to outlive every answer in progress.
void AIService::setItemSources(storage::IndexDatabase &index, VectorStoreOps &vectors)
{
    m_index = &index;
    m_vectors = &vectors;
}

// Gathers the chosen sources and then takes one of three ways: a fixed text when there is nothing
// to send, one prompt with the full sources when they are small, or retrieval of the best chunks
// when they are large. If retrieval or its sending fails, one further prompt built by
// fallbackPrompt is tried. The request is taken by value so that it lives in the coroutine frame,
// which keeps the references below valid across every co_await.
QCoro::Task<ItemAnswer> AIService::answerItem(ItemAnswerRequest request)
{
    const QString &itemKey = request.itemKey;
    const QString &model = request.model;
    const QString &prompt = request.prompt;
    const QString &provider = request.provider;
    const QString &groupId = request.groupId;
    const bool contextInPrompt = request.contextInPrompt;
    const platform::CancellationToken &cancellation = request.cancellation;
    try {
        if (!m_index || !m_vectors)
            throw platform::StateError(QStringLiteral("The item sources of the AI service are not set"));
        // Done before the size of the sources is known, so a failure here also ends requests that
        // would need no vectors.
        if (!m_similarity->isInitialized()) {
            auto initializing = m_similarity->initialize(cancellation);
            co_await std::move(initializing);
        }

        auto gathering = gatherSources(*m_index, request.sources, itemKey);
        const std::vector<SourceDocument> documents = co_await std::move(gathering);

        // With contextInPrompt set, an empty list is no obstacle: the prompt brings its own
        // context and goes out directly.
        if (documents.empty() && !contextInPrompt) {
            auto reading = m_index->getItemTitle(itemKey);
            const QString title = co_await std::move(reading);
            const QString shortened = truncateForLog(title);
            QString message = QStringLiteral("No content selected for processing: ") + shortened;
            // The dots mark a title that was cut. This number has to agree with the length
            // truncateForLog cuts to; a result of 79 characters gets no dots.
            if (shortened.size() == 80)
                message += QLatin1StringView("...");
            m_notifications->show(message, storage::NotificationType::error, kSetupFailureDuration);
            // The true sets this fixed text apart from model answers, which carry false.
            ItemAnswer none{kNoContentAnswer, true};
            co_return none;
        }

        const qsizetype estimate = estimateTokens(prompt, documents);
        // An estimate of 4000 still goes out whole and 4001 goes to retrieval, unless
        // contextInPrompt is set, which sends directly at any size. A failure on this path has no
        // second attempt.
        if (estimate <= kDirectTokenLimit || contextInPrompt) {
            const QString direct = directPrompt(prompt, documents, contextInPrompt);
            auto sending = sendPrompt(model, direct, provider, cancellation);
            QString answer = co_await std::move(sending);
            co_return ItemAnswer{std::move(answer), false};
        }

        // C++ forbids co_await inside a catch handler, so the handler only stores the exception
        // here and the fallback, which has to await, runs after it.
        std::exception_ptr retrievalFailure;
        try {
            debugLog(QStringLiteral("Processing large context: ") + QString::number(estimate) +
                     QStringLiteral(" tokens"));
            // The user's prompt itself is the query. Embedding it first means a failure here costs
            // no work on the chunks.
            auto embedding = embedQueryCached(prompt, cancellation);
            const Embedding query = co_await std::move(embedding);
            // The documents are handed over as a copy, because the fallback below still needs them
            // if this fails.
            auto collecting =
                chunkVectors(*m_similarity, m_texts, *m_vectors, documents, itemKey, groupId, cancellation);
            const std::vector<Candidate> candidates = co_await std::move(collecting);

            // scores[i] belongs to candidates[i], so an index returned by topK leads straight back
            // to its chunk. The two lists must keep the same order and length.
            std::vector<double> scores;
            scores.reserve(candidates.size());
            for (const Candidate &candidate : candidates)
                scores.push_back(cosineSimilarity(query, *candidate.vector));
            std::vector<ScoredChunk> kept;
            for (const RankedIndex &ranked : topK(scores, kRetrievedChunks))
                kept.push_back({candidates[ranked.index].chunk, ranked.score});

            const QString ragPrompt = buildRagPrompt(prompt, sortContextByType(std::move(kept)));
            // Still inside the try block, so a failed send of this prompt leads to the fallback
            // too, not only a failed embedding or lookup.
            auto sending = sendPrompt(model, ragPrompt, provider, cancellation);
            QString answer = co_await std::move(sending);
            co_return ItemAnswer{std::move(answer), false};
        } catch (...) {
            retrievalFailure = std::current_exception();
        }

        debugLog(QStringLiteral("Error processing large context: "), retrievalFailure);
        // A cancelled answer is not asked for in another form.
        if (cancellation.isCancelled())
            std::rethrow_exception(retrievalFailure);
        std::exception_ptr fallbackFailure;
        try {
            // Built from the gathered sources alone, so it works without any vectors.
            const QString fallback = fallbackPrompt(prompt, documents);
            auto sending = sendPrompt(model, fallback, provider, cancellation);
            QString answer = co_await std::move(sending);
            co_return ItemAnswer{std::move(answer), false};
        } catch (...) {
            fallbackFailure = std::current_exception();
        }
        debugLog(QStringLiteral("Fallback processing failed: "), fallbackFailure);
        // The caller learns why retrieval failed; the fallback's own failure appears only in the
        // log. Thrown inside the outer try block, this error is logged once more below.
        throw platform::AppError(QStringLiteral("Failed to process content: ") + platform::printable(retrievalFailure));
    } catch (...) {
        // Sees every failure of this method, including the missing setup and the PDF read, and
        // passes it on with its type unchanged.
        debugLog(QStringLiteral("RAG Response Error: "), std::current_exception());
        throw;
    }
}

// Returns the text alone, so a caller that must tell the fixed no-content text from a model answer
// has to use answerItem.
QCoro::Task<QString> AIService::generateItemResponse(ItemAnswerRequest request)
{
    auto answering = answerItem(std::move(request));
    ItemAnswer answer = co_await std::move(answering);
    co_return std::move(answer.text);
}

} // namespace folvia::ai
