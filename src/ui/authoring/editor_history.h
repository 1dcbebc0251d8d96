// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <deque>

namespace folvia::ui {

// The floating editor's undo history: every distinct text the editor held, in
// order. The opening text stays first whatever happens, so Undo always leads
// back to it; the entries between it and the newest are bounded by count and
// by total length, and the oldest of them go first. Copies of a text share
// their characters with the editor's own QString only until it changes, so
// each kept entry costs its full length.
class EditorHistory {
public:
    static constexpr int kMaxEntries = 200;
    static constexpr qsizetype kMaxCharacters = 12'000'000;

    explicit EditorHistory(int maxEntries = kMaxEntries, qsizetype maxCharacters = kMaxCharacters);

    // Starts over with the one text.
    void reset(const QString &opening);
    // Appends the text unless it equals the last entry; true when appended.
    bool record(const QString &text);
    bool canUndo() const { return m_entries.size() >= 2; }
    // Drops the last entry and returns the one now last; null when there was
    // nothing to undo.
    const QString *undo();

    int size() const { return static_cast<int>(m_entries.size()); }
    const QString &last() const { return m_entries.back(); }
    const QString &at(int index) const { return m_entries.at(static_cast<size_t>(index)); }
    qsizetype characters() const { return m_characters; }

private:
    void trim();

    std::deque<QString> m_entries;
    qsizetype m_characters = 0;
    int m_maxEntries;
    qsizetype m_maxCharacters;
};

} // namespace folvia::ui
