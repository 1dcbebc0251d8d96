// SPDX-License-Identifier: MIT
#include <ui/theme/color_math.h>

#include <ui/theme/palette.h>

#include <algorithm>
#include <cmath>

namespace folvia::ui {

namespace {

// Measures contrast between colours and moves a colour until text reads on its fill. Channels are
// linearised and weighted into a luminance, and contrastRatio compares two of those.
// readableTextOn picks from ready candidates against kReadableContrast, while fillForInk and
// inkForFill shift one colour in steps until it reaches the slightly higher kTarget. Of these,
// readableTextOn alone reads the current palette; the others depend on their arguments.
qreal channel(qreal value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The margin above the threshold: antialiased edges and rounding of the
// drawn gradient stay above it.
constexpr qreal kTarget = kReadableContrast + 0.1;

qreal worstContrast(const QColor &fill, const QColor &ink, qreal fadedOpacity)
{
    qreal worst = contrastRatio(fill, ink);
    if (fadedOpacity < 1.0) {
        // A faded fill takes on some of its backdrop. Black at 0.5 over white becomes mid grey,
        // and white ink on it drops from 21 to about 4.
        for (const QColor &backdrop : {QColor(Qt::white), QColor(Qt::black)})
            worst = std::min(worst, contrastRatio(composite(withOpacity(fill, fadedOpacity), backdrop), ink));
    }
    return worst;
}

// `colour` with its channels scaled towards black (darken) or white by t.
QColor shifted(const QColor &colour, bool darken, qreal t)
{
    // A channel of 0.4 with t = 0.5 becomes 0.2 when darkened and 0.7 when lightened; t = 1 ends
    // at pure black or white.
    const auto shift = [darken, t](qreal v) { return darken ? v * (1.0 - t) : v + (1.0 - v) * t; };
    return QColor::fromRgbF(static_cast<float>(shift(colour.redF())), static_cast<float>(shift(colour.greenF())),
                            static_cast<float>(shift(colour.blueF())), colour.alphaF());
}

} // namespace

QColor withOpacity(QColor c, qreal opacity)
{
    // Opacities multiply, so alpha 0.5 at opacity 0.5 gives 0.25. The clamp keeps the result in
    // the range QColor accepts.
    c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QColor composite(const QColor &c, const QColor &backdrop)
{
    const qreal a = c.alphaF();
    const auto mix = [a](qreal top, qreal bottom) { return top * a + bottom * (1.0 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(c.redF(), backdrop.redF())),
                            static_cast<float>(mix(c.greenF(), backdrop.greenF())),
                            static_cast<float>(mix(c.blueF(), backdrop.blueF())));
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The larger luminance goes on top, so the argument order does not matter. The 0.05 keeps the
    // divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor &fill, const QColor &preferred)
{
    const Palette &palette = currentPalette();
    const QColor candidates[] = {
        preferred,         palette.color(u"text", QColor()), palette.color(u"background", QColor()), QColor(Qt::white),
        QColor(Qt::black),
    };
    QColor best;
    qreal bestContrast = 0;
    for (const QColor &candidate : candidates) {
        // The default `preferred` is an invalid colour, as is the fallback given for the palette
        // keys; neither may be measured.
        if (!candidate.isValid())
            continue;
        const qreal contrast = contrastRatio(fill, candidate);
        // Order decides here: the first candidate that passes wins, even if a later one has more
        // contrast.
        if (contrast >= kReadableContrast)
            return candidate;
        if (contrast > bestContrast) {
            best = candidate;
            bestContrast = contrast;
        }
    }
    return best;
}

QColor fillForInk(const QColor &fill, const QColor &ink, qreal fadedOpacity)
{
    if (worstContrast(fill, ink, fadedOpacity) >= kTarget)
        return fill;
    // Scaling the channels keeps the hue and saturation of the fill.
    const bool darken = luminance(ink) > luminance(fill);
    QColor moved = fill;
    // Each step starts again from the original fill, so rounding does not add up. Step 100 is pure
    // black or white and is returned even if it misses kTarget.
    for (int step = 1; step <= 100; ++step) {
        moved = shifted(fill, darken, step / 100.0);
        if (worstContrast(moved, ink, fadedOpacity) >= kTarget)
            break;
    }
    return moved;
}

QColor inkForFill(const QColor &ink, const QColor &fill)
{
    if (contrastRatio(fill, ink) >= kTarget)
        return ink;
    // Towards whichever end of the scale the fill is further from.
    const bool darken = contrastRatio(fill, Qt::black) >= contrastRatio(fill, Qt::white);
    QColor moved = ink;
    for (int step = 1; step <= 100; ++step) {
        moved = shifted(ink, darken, step / 100.0);
        if (contrastRatio(fill, moved) >= kTarget)
            break;
    }
    return moved;
}

} // namespace folvia::ui
