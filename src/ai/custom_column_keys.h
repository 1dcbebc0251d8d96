// SPDX-License-Identifier: MIT
#pragma once

// The member names of a stored custom column, shared by its JSON form and
// the one-pass writer and reader.
namespace folvia::ai::column_keys {

inline constexpr auto kName = "name";
inline constexpr auto kDisplayName = "displayName";
inline constexpr auto kWidth = "width";
inline constexpr auto kValues = "values";
inline constexpr auto kAiConfig = "aiConfig";

} // namespace folvia::ai::column_keys
