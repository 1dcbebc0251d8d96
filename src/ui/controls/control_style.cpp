// SPDX-License-Identifier: MIT
#include "control_style.h"

#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace folvia::ui {

QColor paletteColor(QStringView key, const QColor &fallback)
{
    return currentPalette().color(key, fallback);
}

QFont controlFont(int pixelSize, int weight)
{
    return appFont(pixelSize, weight);
}

QFont controlIconFont(int pixelSize)
{
    return iconFont(pixelSize);
}

void markTransparent(QWidget *w)
{
    w->setProperty("folviaTransparent", true);
}

void prepareTransparentScrollArea(QScrollArea *area)
{
    markTransparent(area);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
}

bool animationsFrozen()
{
    static const bool frozen = qEnvironmentVariableIsSet("FOLVIA_FREEZE_ANIMATIONS");
    return frozen;
}

void ThemedColor::setFixed(QColor colour)
{
    m_colour = colour;
    m_key.clear();
}

void ThemedColor::setKey(QString key, QColor fallback)
{
    m_key = std::move(key);
    m_colour = fallback;
}

QColor ThemedColor::resolve() const
{
    return m_key.isEmpty() ? m_colour : paletteColor(m_key, m_colour);
}

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

} // namespace folvia::ui
