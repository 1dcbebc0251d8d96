// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace folvia::ui {

// The icon and colour of each kind of source text an AI request can use, by
// the keys "abstract", "notes", "highlights" and "pdf". Icons are ligature
// names of the bundled icon font; an unknown key gives an empty name.
QString contextIcon(QStringView key);
// The source's colour; grey for an unknown key.
QColor contextColor(QStringView key);
// What a source chip is drawn in: the source's colour while it is on, grey at
// half strength while it is off.
QColor sourceChipColor(QStringView key, bool on);

inline constexpr QRgb kSourceChipOffGrey = 0xFF9E9E9E;

} // namespace folvia::ui
