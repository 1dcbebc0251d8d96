#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it
# under the root .clang-format; prints the differing lines.
# Usage: scripts/check-format.sh   (CLANG_FORMAT may name the program)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_sources() { git ls-files -z -- '*.cpp' '*.h'; }
else
  list_sources() { find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
list_sources | xargs -0 -r -n 50 -P "$(nproc)" "$clang_format" --dry-run -Werror
