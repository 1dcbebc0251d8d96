// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace folvia::ui {

struct PaletteEntry {
    std::u16string_view key;
    QRgb argb; // alpha first: 0xAARRGGBB
};

// A fixed map from colour key to colour. Copies share one immutable table,
// so a Palette is cheap to pass by value. Lookups never allocate: controls
// call them on every paint.
class Palette {
public:
    Palette(); // empty: every lookup yields nothing
    Palette(std::span<const PaletteEntry> entries, bool dark);

    // The colour under the key, or nothing when the map does not hold it.
    std::optional<QColor> lookup(QStringView key) const;
    QColor color(QStringView key, const QColor &fallback) const;
    bool contains(QStringView key) const;
    bool isEmpty() const;
    // Whether this is the dark map (false for the empty palette).
    bool isDark() const;
    int size() const;
    // The keys in the map's own order.
    QStringList keys() const;

private:
    struct Table;
    std::shared_ptr<const Table> m_table;
};

const Palette &darkPalette();
const Palette &lightPalette();

// The map of the current theme: the process-wide ThemeState's mode, and for
// `system` the platform's appearance, read at every call. Empty while no
// ThemeState is current.
const Palette &currentPalette();

// The neutral grey that themeColor gives for keys the current map lacks.
inline constexpr QRgb kThemeColorFallback = 0xFF9E9E9E;
QColor themeColor(QStringView key);

} // namespace folvia::ui
