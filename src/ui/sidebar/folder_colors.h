// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/folder_color_map.h>

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace folvia::ui {

// The colour of a folder nobody has coloured (systemBlue).
inline constexpr QRgb kDefaultFolderColor = 0xFF007AFF;

// The 42 swatches of the sidebar's folder colour menu, in menu order. Two of
// the last ones repeat earlier colours on purpose; both are shown.
extern const std::array<QRgb, 42> kFolderMenuColors;
// The three swatches of the items page's picker.
extern const std::array<QRgb, 3> kFolderPickerColors;

// The stored form of a colour: its ARGB value as an unsigned decimal number.
QString folderColorValue(QRgb color);

// The elements of the folder_colors preference for every entry of the map,
// in the map's order: key, ":" and the stored colour value.
QStringList serializeFolderColors(const FolderColorMap &colors);

struct ParsedFolderColor {
    QString key;
    QRgb color;
    bool operator==(const ParsedFolderColor &) const = default;
};

// Reads the stored folder_colors elements. A first element that is a JSON
// list of texts stands for the whole list; any other JSON value there means
// no colours at all. An element that does not split into exactly two parts
// at its colons is skipped silently; one whose colour part has no digit or a
// number beyond the signed 64-bit range is logged and skipped. A colour is
// the low 32 bits of the decimal number its digits form.
std::vector<ParsedFolderColor> parseFolderColors(const QStringList &stored);

} // namespace folvia::ui
