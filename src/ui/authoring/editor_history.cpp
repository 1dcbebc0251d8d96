// SPDX-License-Identifier: MIT
#include "editor_history.h"

namespace folvia::ui {

// At least two entries are allowed, because trim() keeps both the opening and the newest text.
EditorHistory::EditorHistory(int maxEntries, qsizetype maxCharacters)
    : m_maxEntries(std::max(2, maxEntries)), m_maxCharacters(maxCharacters)
{
}

void EditorHistory::reset(const QString &opening)
{
    m_entries.clear();
    m_entries.push_back(opening);
    m_characters = opening.size();
}

bool EditorHistory::record(const QString &text)
{
    if (!m_entries.empty() && m_entries.back() == text)
        return false;
    m_entries.push_back(text);
    m_characters += text.size();
    trim();
    return true;
}

const QString *EditorHistory::undo()
{
    if (!canUndo())
        return nullptr;
    // The length is taken off while the entry still exists; m_characters must equal the sum of all
    // entry sizes.
    m_characters -= m_entries.back().size();
    m_entries.pop_back();
    return &m_entries.back();
}

void EditorHistory::trim()
{
    // The opening text (first) and the newest text (last) always stay.
    while (m_entries.size() > 2 &&
           (static_cast<int>(m_entries.size()) > m_maxEntries || m_characters > m_maxCharacters)) {
        // Index 1 is the oldest entry after the opening: with a limit of 3, recording D after A,
        // B, C leaves A, C, D.
        m_characters -= m_entries[1].size();
        m_entries.erase(m_entries.begin() + 1);
    }
}

} // namespace folvia::ui
