// SPDX-License-Identifier: MIT
#include "item_view_content.h"

#include <zotero/zotero_ids.h>

#include <platform/debug_log.h>

#include <nlohmann/json.hpp>

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace folvia::ui {

// Turns an item's stored rows and texts into the values its views display: highlight groups,
// colours, tag chips, note HTML, text pieces and the address of a PDF. The functions stand alone,
// share no changing state and can be called in any order. Malformed stored values give a default
// colour, an empty list or an empty URL.
std::vector<HighlightGroup> groupHighlights(const std::vector<storage::HighlightRow> &rows)
{
    std::vector<HighlightGroup> groups;
    // Maps a label to its index in groups, since an index stays right when the vector grows and
    // moves its elements. Labels 3, 5, 3 give group 3 with two highlights, then group 5 with one.
    QHash<QString, size_t> byLabel;
    for (const storage::HighlightRow &row : rows) {
        const QString label = row.annotationPageLabel.value_or(QString());
        auto found = byLabel.constFind(label);
        if (found == byLabel.constEnd()) {
            found = byLabel.insert(label, groups.size());
            groups.push_back(HighlightGroup{label, {}});
        }
        groups[*found].highlights.push_back(row);
    }
    return groups;
}

QColor highlightColor(const std::optional<QString> &stored)
{
    const QColor fallback(0xFF, 0xD4, 0x00);
    // The length is tested before at(0), which needs a non-empty string.
    if (!stored || stored->size() != 7 || stored->at(0) != u'#')
        return fallback;
    bool ok = false;
    const uint rgb = QStringView(*stored).mid(1).toUInt(&ok, 16);
    return ok ? QColor::fromRgb(0xFF000000u | rgb) : fallback;
}

QStringList tagChips(const std::optional<QString> &tags)
{
    QStringList chips;
    if (!tags || tags->isEmpty())
        return chips;
    const std::string text = tags->toStdString();
    // The false turns exceptions off, so bad text comes back as a discarded value, tested next.
    const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        platform::debugLog(QStringLiteral("Error parsing tags: ") + QStringLiteral("not valid JSON"));
        return chips;
    }
    if (!parsed.is_array())
        return chips;
    for (const auto &entry : parsed) {
        // An object without a tag, or with a null one, adds no chip; a tag that is the number 7
        // gives the chip "7".
        if (entry.is_object()) {
            const auto tag = entry.find("tag");
            if (tag != entry.end() && tag->is_string())
                chips.append(QString::fromStdString(tag->get<std::string>()));
            else if (tag != entry.end() && !tag->is_null())
                chips.append(QString::fromStdString(tag->dump()));
            continue;
        }
        QString plain =
            entry.is_string()
                ? QString::fromStdString(entry.get<std::string>())
                : QString::fromStdString(entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        // Strips braces and "tag:" wherever they stand, so the text "{tag: physics}" becomes
        // "physics".
        plain.remove(u'{').remove(u'}').remove(QStringLiteral("tag:"));
        chips.append(plain.trimmed());
    }
    return chips;
}

bool abstractHasMarkup(const QString &abstract)
{
    // "<p " catches paragraphs with attributes and "<jats:" is a prefix for any element of that
    // family. A bare "<", as in "p < 0.05", does not count.
    static const char *const kTags[] = {"<p>",   "<p ",    "</p>",  "<i>",    "</i>",   "<b>",    "</b>",
                                        "<sub>", "</sub>", "<sup>", "</sup>", "<jats:", "</jats:"};
    for (const char *tag : kTags)
        if (abstract.contains(QLatin1String(tag), Qt::CaseInsensitive))
            return true;
    return false;
}

QString sanitizedNoteHtml(const QString &html)
{
    // The back-reference ends an element at its own closing tag. One that is not closed goes up to
    // the end of the text. Dots match line breaks, so content over several lines goes too.
    static const QRegularExpression kDropped(
        QStringLiteral("<(script|style)\\b[^>]*>.*?(</\\1[^>]*>|$)|<link\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString clean = html;
    clean.remove(kDropped);
    return clean;
}

QStringList splitIntoPieces(const QString &text, int maxCharacters)
{
    // A space this close before the limit ends a piece.
    constexpr qsizetype kSpaceSearch = 2'000;
    // At least 1, so that each pass of the loop moves forward.
    const qsizetype most = std::max(1, maxCharacters);
    QStringList pieces;
    if (text.size() <= most)
        return {text};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (text.size() - from > most) {
        qsizetype cut = from + most;
        qsizetype space = -1;
        // Here i is the position after a space, so the space stays at the end of its piece and the
        // joined pieces give the text back. With a limit of 10000 the first pass looks at
        // characters 9999 down to 8000.
        for (qsizetype i = cut; i > std::max(from + 1, cut - kSpaceSearch); --i)
            if (text.at(i - 1).isSpace()) {
                space = i;
                break;
            }
        if (space > from) {
            cut = space;
        } else {
            graphemes.setPosition(cut);
            if (!graphemes.isAtBoundary()) {
                const qsizetype before = graphemes.toPreviousBoundary();
                // A grapheme longer than the limit has no boundary after from to step back to, so
                // it is kept whole by cutting at its end.
                cut = before > from ? before : graphemes.toNextBoundary();
            }
        }
        pieces.append(text.mid(from, cut - from));
        from = cut;
    }
    pieces.append(text.mid(from));
    return pieces;
}

QUrl openPdfAddress(const QString &itemKey, const std::optional<QString> &groupId)
{
    // Both identifiers are checked before they become part of the address.
    if (!zotero::isValidZoteroKey(itemKey))
        return QUrl();
    QString address;
    if (groupId) {
        if (!zotero::isValidZoteroId(*groupId))
            return QUrl();
        address = QStringLiteral("zotero://open-pdf/groups/") + zotero::pathSegment(*groupId) +
                  QStringLiteral("/items/") + zotero::pathSegment(itemKey);
    } else {
        address = QStringLiteral("zotero://open-pdf/library/items/") + zotero::pathSegment(itemKey);
    }
    // Strict mode makes a malformed address an invalid URL instead of repairing it.
    return QUrl(address, QUrl::StrictMode);
}

} // namespace folvia::ui
