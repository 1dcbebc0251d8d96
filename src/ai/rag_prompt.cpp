// SPDX-License-Identifier: MIT
#include "rag_prompt.h"

#include <platform/text.h>

#include <QLatin1StringView>

#include <algorithm>
#include <utility>

namespace folvia::ai {
namespace {

// Builds the prompt texts sent to a model, along with small text helpers for notes, log lines and
// size estimates. Whole sources go through directPrompt or, cut short, through fallbackPrompt, and
// both share framedDocuments for the layout. Retrieved chunks take the other path:
// sortContextByType ranks them by kind, and buildRagPrompt groups them under headings in the order
// it receives them, so sorting has to come first if the headings are to follow the ranking. The
// functions keep no state.
constexpr qsizetype kFallbackContentLimit = 500;
constexpr qsizetype kLogTextLimit = 80;

// A null string stands for a missing or non-text type; typeRank puts it last and buildRagPrompt
// files it under "Other".
QString contentTypeOf(const TextChunk &chunk)
{
    const auto found = chunk.metadata.find("content_type");
    if (found == chunk.metadata.end() || !found->is_string())
        return QString();
    return QString::fromStdString(found->get<std::string>());
}

int typeRank(const QString &type)
{
    if (type == QStringView(kAbstractType))
        return 0;
    if (type == QStringView(kHighlightsType))
        return 1;
    if (type == QStringView(kNotesType))
        return 2;
    if (type == QStringView(kPdfContentType))
        return 3;
    // Larger than the ranks above, so unknown and missing types sort behind the known ones and tie
    // with each other.
    return 999;
}

// The sources one after another, each framed by the indent the prompt uses.
QString framedDocuments(const std::vector<SourceDocument> &documents, const QString &indent,
                        QString (*contentOf)(const QString &))
{
    QString text;
    bool first = true;
    for (const SourceDocument &document : documents) {
        if (!first)
            text += QLatin1StringView("\n\n");
        first = false;
        // The indent goes before the content's first line only; further lines of the content keep
        // their own layout. Each block ends with a newline and a bare indent, and the blank line
        // between blocks is added above, from the second document on.
        text += indent + QLatin1StringView("Type: ") + document.type + u'\n' + indent + contentOf(document.content) +
                u'\n' + indent;
    }
    return text;
}

// Does nothing to the text; it gives directPrompt a function of the type framedDocuments takes, as
// shortenedContent does for fallbackPrompt.
QString wholeContent(const QString &content)
{
    return content;
}

QString shortenedContent(const QString &content)
{
    // The limit counts UTF-16 units: 500 pass unchanged, while 501 are cut and marked with "...",
    // which comes on top of the limit.
    if (content.size() <= kFallbackContentLimit)
        return content;
    return platform::truncateUtf16(content, kFallbackContentLimit) + QLatin1StringView("...");
}

} // namespace

QString htmlToPlainText(const QString &html)
{
    // Tags go before entities are decoded, so brackets that decoding produces are not taken for
    // tags. Whitespace is collapsed last and so also covers spaces that came from entities.
    QString text = platform::stripTags(html);
    decodeBasicEntities(text);
    return platform::trimmed(platform::collapseWhitespace(text));
}

QString truncateForLog(const QString &text)
{
    return platform::truncateUtf16(text, kLogTextLimit);
}

QString noteRowText(const storage::NoteRow &row)
{
    // The columns hold pointers into the row, which is enough because rowText reads them before it
    // returns.
    return rowText({
        {QLatin1StringView("note_key"), &row.noteKey},
        {QLatin1StringView("parent_item_key"), &row.parentItemKey},
        {QLatin1StringView("note_content"), &row.noteContent},
    });
}

QString rowText(std::initializer_list<RowColumn> columns)
{
    QString text(u'{');
    bool first = true;
    for (const auto &[name, value] : columns) {
        if (!first)
            text += QLatin1StringView(", ");
        first = false;
        text += name;
        text += QLatin1StringView(": ");
        // An absent value prints as null, a present but empty one as nothing after the colon. A
        // row might read "{note_key: N1, parent_item_key: null, note_content: hi}".
        text += value->has_value() ? **value : QStringLiteral("null");
    }
    text += u'}';
    return text;
}

qsizetype estimateTokens(const QString &prompt, const std::vector<SourceDocument> &documents)
{
    // Counts four UTF-16 units as one token and rounds each part down by itself: a prompt of 10
    // with documents of 7 and 9 gives 2 + 1 + 2 = 5. Type labels and indents are not counted.
    qsizetype estimate = prompt.size() / 4;
    for (const SourceDocument &document : documents)
        estimate += document.content.size() / 4;
    return estimate;
}

QString directPrompt(const QString &prompt, const std::vector<SourceDocument> &documents, bool contextInPrompt)
{
    // With contextInPrompt set, the documents are ignored and the result is just the prompt and a
    // blank line.
    QString text = prompt + QLatin1StringView("\n\n");
    if (!contextInPrompt)
        text += QLatin1StringView("Context: \n") + framedDocuments(documents, QString(12, u' '), wholeContent);
    return text;
}

QString fallbackPrompt(const QString &prompt, const std::vector<SourceDocument> &documents)
{
    // The limit applies to each document, not to the total: three long documents still add about
    // 1500 units.
    return prompt + QLatin1StringView("\n\nContext (truncated):\n") +
           framedDocuments(documents, QString(18, u' '), shortenedContent);
}

std::vector<ScoredChunk> sortContextByType(std::vector<ScoredChunk> chunks)
{
    // The sort must be stable: chunks of one kind, and all those of unknown kind, keep the order
    // they arrived in.
    std::stable_sort(chunks.begin(), chunks.end(), [](const ScoredChunk &a, const ScoredChunk &b) {
        return typeRank(contentTypeOf(a.doc)) < typeRank(contentTypeOf(b.doc));
    });
    return chunks;
}

QString buildRagPrompt(const QString &question, const std::vector<ScoredChunk> &chunks)
{
    // Kinds in the order they first occur, each with its chunks in order.
    std::vector<std::pair<QString, std::vector<const TextChunk *>>> groups;
    for (const ScoredChunk &chunk : chunks) {
        QString type = contentTypeOf(chunk.doc);
        if (type.isNull())
            type = QStringLiteral("Other");
        // A linear search over a vector keeps the kinds in order of first appearance, which a
        // sorted map would lose. Notes, Abstract, Notes gives a Notes group of two, then Abstract.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == type; });
        if (group == groups.end()) {
            groups.emplace_back(type, std::vector<const TextChunk *>{});
            // emplace_back may move the vector's storage and invalidates the old end iterator, so
            // the new group is looked up again.
            group = std::prev(groups.end());
        }
        // Points into the caller's chunks instead of copying their text; they stay unchanged until
        // the prompt is built.
        group->second.push_back(&chunk.doc);
    }

    QString text;
    for (const auto &[type, members] : groups) {
        text += QLatin1StringView("\n### ") + type + QLatin1StringView(":\n");
        for (const TextChunk *chunk : members)
            text += QLatin1StringView("- ") + chunk->text + u'\n';
    }
    // The question is added even when there are no chunks; the prompt then starts with it and has
    // no headings.
    text += QLatin1StringView("\nQuestion: ") + question + u'\n';
    text += QLatin1StringView("\nPlease provide a clear and concise response that:\n");
    text += QLatin1StringView("1. Directly addresses the question\n");
    text += QLatin1StringView("2. Uses the most relevant information from the context\n");
    text += QLatin1StringView("3. Maintains accuracy and relevance to the source material\n");
    text += QLatin1StringView("4. Clearly indicates if any important information is missing\n\n");
    return text;
}

} // namespace folvia::ai
