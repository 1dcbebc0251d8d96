// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace folvia::platform {

// The deepest nesting of lists and objects the program reads. The JSON
// library copies, compares and writes values recursively, so a document
// nested a hundred thousand levels deep (a few hundred kilobytes of "[")
// would overflow the stack wherever it is next used. Real answers and
// stored values nest fewer than ten levels.
inline constexpr int kMaxJsonNesting = 256;

// True when the text opens more than `limit` lists or objects inside one
// another (brackets inside strings do not count). One pass over the bytes,
// for text about to be parsed; malformed text is left to the parser.
bool jsonNestsDeeperThan(std::string_view text, int limit = kMaxJsonNesting);

} // namespace folvia::platform
