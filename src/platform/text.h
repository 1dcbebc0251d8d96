// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

namespace folvia::platform {

// The two white-space sets the program's text rules use. Both are written out
// here, code point by code point, because neither QChar::isSpace() nor a
// QRegularExpression "\s" matches them exactly.

// The set that collapsing and splitting use: U+0009..U+000D, U+0020, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isRegexWhitespace(char16_t c);

// The set that trimming uses: the set above plus U+0085.
bool isTrimWhitespace(char16_t c);

// The text without leading and trailing characters of the trim set.
QString trimmed(const QString &text);
QString trimmedStart(const QString &text);
QString trimmedEnd(const QString &text);

// True when the text is empty after trimming.
bool isBlank(QStringView text);

// Every run of the collapsing set replaced by one space (ends are kept, not
// trimmed). One linear pass.
QString collapseWhitespace(const QString &text);

// Every "<" ... ">" span (a "<", any characters but ">", then ">") replaced by
// replacement. A "<" with no ">" after it stays, with the rest of the text.
// One linear pass, so multi-megabyte notes with embedded images are cheap.
QString replaceTags(const QString &text, QStringView replacement);

// replaceTags with nothing in place of the tags.
QString stripTags(const QString &text);

// The first n UTF-16 units of the text (all of it when it is shorter). Counts
// are UTF-16 units, so a cut may fall inside a surrogate pair.
QString truncateUtf16(const QString &text, qsizetype n);

// The characters that steer bidirectional text: U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069.
bool isBidiControl(char16_t c);

// The text without its bidirectional controls.
QString withoutBidiControls(const QString &text);

// An outside name (a collection, library or item title) as one isolated
// run (U+2068 ... U+2069) for text shown in the interface: an override or
// embedding inside the name ends with it, and the text around it keeps its
// own direction.
QString isolated(const QString &name);

} // namespace folvia::platform
