// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <array>

namespace folvia::ui {

// The four kinds of source text a prompt can use, in the order the library's
// rows and the editor show their chips: notes, highlights, abstract, full PDF.
struct PromptSource {
    const char16_t *key;
    const char16_t *tooltip;
};

inline constexpr std::array<PromptSource, 4> kPromptSources{{
    {u"notes", u"Include Notes"},
    {u"highlights", u"Include Highlights"},
    {u"abstract", u"Include Abstract"},
    {u"pdf", u"Include Full PDF"},
}};

// Whether the prompt uses the source at that position.
bool usesSource(const ai::CustomPrompt &prompt, int position);
// The change that sets the source at that position.
ai::CustomPrompt::Changes sourceChange(int position, bool value);

} // namespace folvia::ui
