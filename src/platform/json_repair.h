// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace folvia::platform {

// Makes outside JSON text parseable whatever its strings hold, before it is
// parsed: every malformed UTF-8 sequence becomes U+FFFD (one for each
// maximal ill-formed part, as the Unicode Standard recommends), and a \u
// escape of a surrogate that is not one half of a pair (the unpaired
// "\ud83d" that JavaScript writes) becomes \ufffd. So one bad string in a
// page costs one character, never the page. Escaped backslashes are
// followed, so "\\ud83d" stays as it is. The text comes back as it is,
// without a copy, when nothing needed repair; its JSON syntax is not
// otherwise checked.
QByteArray repairedJson(const QByteArray &text);

// The length of the well-formed UTF-8 sequence that starts at `at` of the
// `size` bytes (1 for ASCII), or minus the length of its maximal ill-formed
// part (at least 1) when it is not well formed.
qsizetype utf8SequenceAt(const unsigned char *bytes, qsizetype size, qsizetype at);

} // namespace folvia::platform
