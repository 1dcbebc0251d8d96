// SPDX-License-Identifier: MIT
#include "writing_completion.h"

#include "ai_service.h"
#include "rag_prompt.h"
#include "similarity.h"
#include "vector_store_ops.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>
#include <zotero/zotero_library_state.h>

#include <QLatin1StringView>

#include <nlohmann/json.hpp>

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

QString chunkContentOf(const QString &metadata)
{
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(metadata.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw platform::AppError(QStringLiteral("The stored chunk metadata is not a JSON object"));
    const auto found = json.find("chunk_content");
    if (found == json.end() || !found->is_string())
        throw platform::AppError(QStringLiteral("The stored chunk metadata has no chunk_content text"));
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

WritingCompletion::WritingCompletion(AIService &ai, VectorStoreOps &vectors, const zotero::ZoteroLibraryState &library,
                                     platform::Clock &clock)
    : m_ai(&ai), m_vectors(&vectors), m_library(&library), m_clock(&clock)
{
}

QCoro::Task<QStringList> WritingCompletion::completeText(QString text, QString groupId)
{
    if (!m_ai->isInitialised()) {
        auto initializing = m_ai->initialize();
        co_await std::move(initializing);
    }
    try {
        auto asking = rankAndAsk(text, groupId);
        QStringList suggestions = co_await std::move(asking);
        co_return suggestions;
    } catch (...) {
        debugLog(QStringLiteral("Text completion error: "), std::current_exception());
    }
    co_return QStringList();
}

QCoro::Task<QStringList> WritingCompletion::rankAndAsk(QString text, QString groupId)
{
    debugLog(QStringLiteral("Starting text completion with context length: ") + QString::number(text.size()));
    const auto started = m_clock->now();

    auto embedding = m_ai->embedQueryCached(text);
    const Embedding query = co_await std::move(embedding);

    // The selection's rows may be replaced or re-sorted while we wait.
    QStringList itemKeys;
    if (const auto &items = m_library->items()) {
        for (const storage::ItemRow &row : items->rows())
            itemKeys.append(row.itemKey);
    }

    std::vector<ScoredPiece> pieces;
    for (const QString &itemKey : itemKeys) {
        auto scoring = scoreItem(itemKey, groupId, query);
        std::vector<ScoredPiece> found = co_await std::move(scoring);
        for (ScoredPiece &piece : found)
            pieces.push_back(std::move(piece));
    }

    std::vector<double> scores;
    scores.reserve(pieces.size());
    for (const ScoredPiece &piece : pieces)
        scores.push_back(piece.score);
    std::vector<ScoredPiece> kept;
    for (const RankedIndex &ranked : topK(scores, kContextPieces))
        kept.push_back(pieces[ranked.index]);

    const QString context = contextText(kept);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - started);
    debugLog(QStringLiteral("Found ") + QString::number(kept.size()) + QStringLiteral(" relevant content pieces in ") +
             QString::number(elapsed.count()) + QStringLiteral("ms"));

    auto reading = m_ai->getDefaultModel();
    const QString model = co_await std::move(reading);
    const QString prompt = continuationPrompt(context, text);
    const QString provider = QStringView(AIService::kOpenAI).toString();
    auto sending = m_ai->sendPrompt(model, prompt, provider);
    const QString reply = co_await std::move(sending);
    QStringList suggestions = suggestionsOf(reply);
    co_return suggestions;
}

QCoro::Task<std::vector<WritingCompletion::ScoredPiece>> WritingCompletion::scoreItem(QString itemKey, QString groupId,
                                                                                      std::vector<double> query)
{
    static constexpr const char16_t *kTypes[] = {kAbstractType, kHighlightsType, kNotesType, kPdfContentType};
    std::vector<ScoredPiece> pieces;
    try {
        for (const char16_t *typeName : kTypes) {
            const QString type = QString::fromUtf16(typeName);
            auto reading = m_vectors->getItemVectors(itemKey, type, groupId);
            const std::optional<std::vector<VectorRow>> rows = co_await std::move(reading);
            if (!rows)
                continue;
            for (const VectorRow &row : *rows)
                pieces.push_back(
                    {chunkContentOf(row.metadata), type, cosineSimilarity(query, row.vector)});
        }
    } catch (...) {
        debugLog(QStringLiteral("Error searching vectors for item ") + itemKey + QStringLiteral(": "),
                 std::current_exception());
    }
    co_return pieces;
}

QString WritingCompletion::contextText(const std::vector<ScoredPiece> &pieces)
{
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
