// SPDX-License-Identifier: MIT
#include "onboarding_style.h"

#include <ui/controls/control_style.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QLabel>

namespace folvia::ui {

namespace {
// Gives labels colours that can follow the theme. The palette key, and a fallback if there is one,
// are stored on the label as dynamic properties, so applyKeyedColours() can find and recolour
// labels later by walking the widget tree, with no separate list to maintain.
constexpr auto kKeyProperty = "paletteKey";
constexpr auto kFallbackProperty = "paletteFallback";
} // namespace

QLabel *keyedLabel(const QString &text, const QFont &font, const QString &colourKey, QColor fallback)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setProperty(kKeyProperty, colourKey);
    // An invalid colour is not stored, so its absence later tells applyKeyedColours() to fall back
    // on the label's present text colour.
    if (fallback.isValid())
        label->setProperty(kFallbackProperty, fallback);
    applyKeyedColours(label);
    return label;
}

QLabel *iconLabel(const QString &glyph, int pixelSize, const QString &colourKey, QColor fallback)
{
    QLabel *label = keyedLabel(glyph, iconFont(pixelSize), colourKey, fallback);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void applyKeyedColours(QWidget *root)
{
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    // findChildren() returns descendants only. Without this, the call from keyedLabel(), where the
    // label itself is the root, would colour nothing.
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    for (QLabel *label : labels) {
        const QString key = label->property(kKeyProperty).toString();
        // Labels made elsewhere carry no key and keep their own colours.
        if (key.isEmpty())
            continue;
        const QVariant fallback = label->property(kFallbackProperty);
        const QColor colour = fallback.isValid() ? currentPalette().color(key, fallback.value<QColor>())
                                                 : paletteColor(key, label->palette().color(QPalette::WindowText));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

} // namespace folvia::ui
