// SPDX-License-Identifier: MIT
#include "prompt_sources.h"

namespace folvia::ui {

// Ties a chip's position, 0 to 3, to the matching flag of a prompt: usesSource reads it,
// sourceChange builds the change that sets it, and both must keep the order of kPromptSources.
bool usesSource(const ai::CustomPrompt &prompt, int position)
{
    switch (position) {
    case 0:
        return prompt.includeNotes();
    case 1:
        return prompt.includeHighlights();
    case 2:
        return prompt.includeAbstract();
    default:
        return prompt.includeFullPdf();
    }
}

ai::CustomPrompt::Changes sourceChange(int position, bool value)
{
    ai::CustomPrompt::Changes changes;
    switch (position) {
    case 0:
        changes.includeNotes = value;
        break;
    case 1:
        changes.includeHighlights = value;
        break;
    case 2:
        changes.includeAbstract = value;
        break;
    // Any position other than 0 to 2 means the full PDF, as in usesSource.
    default:
        changes.includeFullPdf = value;
        break;
    }
    return changes;
}

} // namespace folvia::ui
