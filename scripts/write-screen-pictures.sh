#!/usr/bin/env bash
# Writes pictures of the screens as a person sees them, for a reviewer to look
# at, under the build folder's screenshots/ (or the folder given). The tests
# that check what the screens show write their pictures too; the ones that
# only draw pictures are disabled in the test runs and run here.
# Usage: scripts/write-screen-pictures.sh [build folder] [picture folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pictures="$(realpath -m "${2:-$build/screenshots}")"
mkdir -p "$pictures"
export QT_QPA_PLATFORM=offscreen FOLVIA_SCREENSHOT_DIR="$pictures"
status=0
while IFS= read -r -d '' program; do
  "$program" --gtest_also_run_disabled_tests --gtest_filter='*.DISABLED_*:*OnScreen*:*Read*:FirstRunWalk*:ExportedMarkdown*:SettingsThemeSwitch*:Journey*' \
    --gtest_brief=1 || status=1
done < <(find "$build/tests" -type f -name 'folvia_*tests' -perm -u+x -print0 | sort -z)
echo "Pictures in $pictures"
exit "$status"
