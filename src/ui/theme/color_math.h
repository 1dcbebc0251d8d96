// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

namespace folvia::ui {

// c with its alpha multiplied by opacity.
QColor withOpacity(QColor c, qreal opacity);

// c drawn over an opaque backdrop, as one opaque colour.
QColor composite(const QColor &c, const QColor &backdrop);

// The contrast of two opaque colours as the accessibility guidelines
// measure it: from 1 (the same) to 21 (black on white).
qreal contrastRatio(const QColor &a, const QColor &b);

// The least contrast body text keeps against its fill.
inline constexpr qreal kReadableContrast = 4.5;

// A text colour that reads on `fill` (taken as opaque): `preferred` when it
// reaches kReadableContrast, else the first of the current palette's text
// colour, its background colour, white and black that does, else the one
// with the most contrast.
QColor readableTextOn(const QColor &fill, const QColor &preferred = QColor());

// `ink`, moved away from `fill` (darker on a light fill, lighter on a dark
// one) just far enough that it reads there. Scaling its channels keeps its
// hue. An ink that already reads is returned unchanged.
QColor inkForFill(const QColor &ink, const QColor &fill);

// `fill`, moved away from `ink` (darker under a light ink, lighter under a
// dark one) just far enough that `ink` reads on it; also where the fill is
// drawn at `fadedOpacity` over white or black. A fill that already reads is
// returned unchanged.
QColor fillForInk(const QColor &fill, const QColor &ink, qreal fadedOpacity = 1.0);

} // namespace folvia::ui
