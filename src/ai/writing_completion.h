// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace folvia::zotero {
class ZoteroLibraryState;
} // namespace folvia::zotero

namespace folvia::ai {

class AIService;
class VectorStoreOps;

// Continuations for the writer: ranks the stored chunks of the items in view
// against the text being written and asks the default model, through the
// "OpenAI" provider, for one short sentence that carries the text on. All
// services must outlive it; use it on the event loop's thread.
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

    WritingCompletion(AIService &ai, VectorStoreOps &vectors, const zotero::ZoteroLibraryState &library,
                      platform::Clock &clock);

    // The suggestions for continuing the text, from the chunks of the items
    // of the selection in that library ("" for the personal one): the
    // reply's non-blank lines, trimmed. Starts the AI service first when it
    // is not yet; only that start's failure reaches the caller, every later
    // failure gives an empty list (with a debug line).
    QCoro::Task<QStringList> completeText(QString text, QString groupId);

    // The heading line, then per piece a blank line, "[type - relevance:
    // 0.000]" and the content, every line ending in a line feed.
    static QString contextText(const std::vector<ScoredPiece> &pieces);
    // The request to the model, with the text to continue in it twice.
    static QString continuationPrompt(const QString &context, const QString &text);
    // The reply's non-blank lines, trimmed, in order.
    static QStringList suggestionsOf(const QString &reply);

private:
    QCoro::Task<QStringList> rankAndAsk(QString text, QString groupId);
    // The item's scored chunks, type after type. A chunk that cannot be
    // read ends the item: the pieces before it stay, later types are not read.
    QCoro::Task<std::vector<ScoredPiece>> scoreItem(QString itemKey, QString groupId, std::vector<double> query);

    AIService *m_ai;
    VectorStoreOps *m_vectors;
    const zotero::ZoteroLibraryState *m_library;
    platform::Clock *m_clock;
};

} // namespace folvia::ai
