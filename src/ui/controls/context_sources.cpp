// SPDX-License-Identifier: MIT
#include "context_sources.h"

#include "control_style.h"

#include <array>

namespace folvia::ui {

namespace {

// Keeps the icon name and colour of each source in one fixed table, so a single look-up by key
// serves the functions below and a new source needs just one row here.
struct ContextSource {
    QStringView key;
    QStringView icon;
    QRgb colour;
};

constexpr std::array<ContextSource, 4> kSources{{
    {u"abstract", u"description", 0xFF007AFF},
    {u"notes", u"sticky_note_2", 0xFFF0A500},
    {u"highlights", u"border_color", 0xFFE1C000},
    {u"pdf", u"picture_as_pdf", 0xFFFF6B6B},
}};

// Keys must match exactly, case included. The pointer leads into static storage, so it is not to
// be freed; null means the key is not in the table.
const ContextSource *find(QStringView key)
{
    for (const ContextSource &source : kSources) {
        if (source.key == key)
            return &source;
    }
    return nullptr;
}

} // namespace

QString contextIcon(QStringView key)
{
    const ContextSource *source = find(key);
    return source ? source->icon.toString() : QString();
}

QColor contextColor(QStringView key)
{
    const ContextSource *source = find(key);
    return QColor::fromRgba(source ? source->colour : kSourceChipOffGrey);
}

QColor sourceChipColor(QStringView key, bool on)
{
    return on ? contextColor(key) : withOpacity(QColor::fromRgba(kSourceChipOffGrey), 0.5);
}

} // namespace folvia::ui
