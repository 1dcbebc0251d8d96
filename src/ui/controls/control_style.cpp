// SPDX-License-Identifier: MIT
#include "control_style.h"

#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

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

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

} // namespace folvia::ui
