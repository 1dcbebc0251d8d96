// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

#include <vector>

namespace folvia::platform {

// Extended grapheme clusters (Unicode Standard Annex #29) over UTF-16 text:
// a letter with its combining marks, an emoji ZWJ sequence, a flag pair or a
// CR LF pair each count as one. Offsets are UTF-16 units; a lone surrogate is
// a cluster of its own. Safe to call from any thread.

// The number of clusters in the text; 0 for the empty text.
qsizetype graphemeCount(QStringView text);

// Every cluster boundary in ascending order, both ends included: {0} for the
// empty text, else 0, the start of every later cluster, and text.size().
std::vector<qsizetype> graphemeBoundaries(QStringView text);

} // namespace folvia::platform
