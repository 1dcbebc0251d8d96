// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

namespace folvia::zotero {

// Undoes UTF-8 text that was read as Latin-1. When every character is in the
// Latin-1 range and those bytes are valid strict UTF-8, gives the decoded
// text trimmed; otherwise gives the text unchanged (not trimmed). An empty
// text stays empty.
QString repairUtf8Text(const QString &text);

// The same for any JSON value: null gives "", a string is repaired, any other
// value is repaired in its text form (see textForm).
QString repairUtf8Text(const nlohmann::ordered_json &value);

// True when the bytes are strict UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isStrictUtf8(QByteArrayView bytes);

} // namespace folvia::zotero
