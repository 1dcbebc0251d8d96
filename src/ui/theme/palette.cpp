// SPDX-License-Identifier: MIT
#include <ui/theme/palette.h>

#include <ui/theme/palette_values.h>
#include <ui/theme/platform_appearance.h>
#include <ui/theme/theme_state.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace folvia::ui {

namespace {

// FNV-1a over the UTF-16 code units: cheap for short keys, and it needs no
// QString built from the caller's view (a QHash<QString, ...> would).
std::size_t keyHash(const char16_t *units, std::size_t length)
{
    // Each code unit is mixed in whole, and the multiplication is meant to wrap around.
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= units[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

constexpr std::size_t kSlotCount = 1024; // a power of two, at least four times the largest map
// Entry indices stay below 512, so they fit 16 bits and never collide with this free mark.
constexpr std::int16_t kNoEntry = -1;

} // namespace

struct Palette::Table {
    std::vector<PaletteEntry> ordered;
    // Open addressing with linear probing into `ordered`; lookups run on
    // every paint of every control.
    std::array<std::int16_t, kSlotCount> buckets;
    bool dark = false;

    void index()
    {
        // Zero is a valid index, so every bucket needs the free mark before the first insertion.
        buckets.fill(kNoEntry);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            std::size_t slot = keyHash(ordered[i].key.data(), ordered[i].key.size()) & (kSlotCount - 1);
            // The mask wraps the probe from bucket 1023 to bucket 0. The loop ends because the
            // constructor leaves at least half the buckets free.
            while (buckets[slot] != kNoEntry)
                slot = (slot + 1) & (kSlotCount - 1);
            buckets[slot] = static_cast<std::int16_t>(i);
        }
    }

    const PaletteEntry *find(QStringView key) const
    {
        const char16_t *units = key.utf16();
        const auto length = static_cast<std::size_t>(key.size());
        std::size_t slot = keyHash(units, length) & (kSlotCount - 1);
        // A free bucket ends the search: nothing is ever removed, so a stored key has no gap
        // between its hash slot and its bucket. For a duplicate key the entry inserted first is
        // found.
        while (buckets[slot] != kNoEntry) {
            const PaletteEntry &entry = ordered[static_cast<std::size_t>(buckets[slot])];
            // Hashes can collide, so the key itself is compared, length first. The empty key skips
            // memcmp, whose pointers must not be null.
            if (entry.key.size() == length &&
                (length == 0 || std::memcmp(entry.key.data(), units, length * sizeof(char16_t)) == 0))
                return &entry;
            slot = (slot + 1) & (kSlotCount - 1);
        }
        return nullptr;
    }
};

Palette::Palette() = default;

Palette::Palette(std::span<const PaletteEntry> entries, bool dark)
{
    // Probing needs free buckets; the two maps fill about a fifth.
    if (entries.size() > kSlotCount / 2)
        throw std::invalid_argument("A palette holds at most 512 colours");
    auto table = std::make_shared<Table>();
    // The entries are copied, but their keys are views: the characters they point to must outlive
    // every copy of this palette.
    table->ordered.assign(entries.begin(), entries.end());
    table->index();
    table->dark = dark;
    // The table becomes const only once it is indexed, so copies can share it without locking.
    m_table = std::move(table);
}

std::optional<QColor> Palette::lookup(QStringView key) const
{
    if (!m_table)
        return std::nullopt;
    const PaletteEntry *found = m_table->find(key);
    if (!found)
        return std::nullopt;
    return QColor::fromRgba(found->argb);
}

QColor Palette::color(QStringView key, const QColor &fallback) const
{
    return lookup(key).value_or(fallback);
}

bool Palette::contains(QStringView key) const
{
    return lookup(key).has_value();
}

bool Palette::isEmpty() const
{
    // This also holds for a palette built from an empty span, which has a table without entries.
    return !m_table || m_table->ordered.empty();
}

bool Palette::isDark() const
{
    return m_table && m_table->dark;
}

int Palette::size() const
{
    return m_table ? static_cast<int>(m_table->ordered.size()) : 0;
}

QStringList Palette::keys() const
{
    QStringList keys;
    if (!m_table)
        return keys;
    keys.reserve(size());
    for (const auto &entry : m_table->ordered)
        keys.append(QString::fromUtf16(entry.key.data(), static_cast<qsizetype>(entry.key.size())));
    return keys;
}

const Palette &darkPalette()
{
    static const Palette palette(detail::kDarkPaletteEntries, true);
    return palette;
}

const Palette &lightPalette()
{
    static const Palette palette(detail::kLightPaletteEntries, false);
    return palette;
}

const Palette &currentPalette()
{
    // The function returns a reference, so the empty palette must outlive the call.
    static const Palette empty;
    const ThemeState *state = currentThemeState();
    if (!state)
        return empty;
    // The system mode is resolved at each call, so an appearance change takes effect at the next
    // lookup.
    switch (state->themeMode()) {
    case ThemeMode::dark:
        return darkPalette();
    case ThemeMode::system:
        return platformAppearanceIsDark() ? darkPalette() : lightPalette();
    case ThemeMode::light:
        break;
    }
    return lightPalette();
}

QColor themeColor(QStringView key)
{
    return currentPalette().color(key, QColor::fromRgba(kThemeColorFallback));
}

} // namespace folvia::ui
