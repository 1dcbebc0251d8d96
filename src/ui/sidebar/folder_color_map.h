// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace folvia::ui {

// Folder colour by collection key (or group id), in insertion order: the
// stored list follows the map's order, and a replaced key keeps its place.
class FolderColorMap {
public:
    using Entry = std::pair<QString, QRgb>;

    void set(const QString &key, QRgb color)
    {
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_entries[*found].second = color;
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({key, color});
    }

    std::optional<QRgb> value(const QString &key) const
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return std::nullopt;
        return m_entries.at(*found).second;
    }

    QRgb valueOr(const QString &key, QRgb fallback) const { return value(key).value_or(fallback); }
    bool contains(const QString &key) const { return m_index.contains(key); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace folvia::ui
