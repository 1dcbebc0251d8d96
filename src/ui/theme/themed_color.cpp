// SPDX-License-Identifier: MIT
#include <ui/theme/themed_color.h>

#include <ui/theme/palette.h>

namespace folvia::ui {

// Holds a fixed colour or a palette key with its fallback; an empty key marks the fixed case, and
// a key is looked up anew at each resolve.
ThemedColor ThemedColor::fromKey(QString key, QColor fallback)
{
    ThemedColor colour;
    colour.setKey(std::move(key), fallback);
    return colour;
}

void ThemedColor::setFixed(QColor colour)
{
    m_colour = colour;
    // A key left here would still take precedence in resolve().
    m_key.clear();
}

void ThemedColor::setKey(QString key, QColor fallback)
{
    m_key = std::move(key);
    m_colour = fallback;
}

QColor ThemedColor::resolve() const
{
    return m_key.isEmpty() ? m_colour : currentPalette().color(m_key, m_colour);
}

} // namespace folvia::ui
