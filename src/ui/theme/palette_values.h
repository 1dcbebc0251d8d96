// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/palette.h>

#include <array>

namespace folvia::ui::detail {

// Declares the dark and light colour entries from which palette.cpp builds its two palettes.
extern const std::array<PaletteEntry, 206> kDarkPaletteEntries;
extern const std::array<PaletteEntry, 192> kLightPaletteEntries;

} // namespace folvia::ui::detail
