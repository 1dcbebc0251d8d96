// SPDX-License-Identifier: MIT
#include "json_nesting.h"

namespace folvia::platform {

// Walks the bytes once with a depth counter and an in-string flag, without recursion, so deep
// input cannot exhaust the stack here.
bool jsonNestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped byte, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[]]" peaks at 2 and passes, while "[[[" returns at its third
            // bracket.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace folvia::platform
