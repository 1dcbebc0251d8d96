#!/usr/bin/env bash
# Installs the Debian packages Folvia needs, then configures and builds it.
# Usage: scripts/setup.sh [build-dir]   (FOLVIA_BUILD_TYPE, FOLVIA_WERROR, FOLVIA_BUILD_BENCH may be set)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev
  libsqlite3-dev nlohmann-json3-dev libicu-dev libxlsxwriter-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzip-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_dir="${1:-build}"
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${FOLVIA_BUILD_TYPE:-RelWithDebInfo}" \
  -DFOLVIA_WERROR="${FOLVIA_WERROR:-OFF}" \
  -DFOLVIA_BUILD_BENCH="${FOLVIA_BUILD_BENCH:-ON}"
cmake --build "$build_dir" --parallel "$(nproc)"
