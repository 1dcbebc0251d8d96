#!/usr/bin/env bash
# Installs the Debian packages Folvia needs, then configures and builds it.
# Usage: scripts/setup.sh [build-dir]
#   (FOLVIA_BUILD_TYPE, FOLVIA_WERROR, FOLVIA_BUILD_BENCH, FOLVIA_DEBUG_INFO, FOLVIA_PCH may be set)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev
  libsqlite3-dev nlohmann-json3-dev libicu-dev libxlsxwriter-dev libsodium-dev libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzip-dev clang-format-14
)

scripts/install-packages.sh "${packages[@]}"

build_dir="${1:-build}"
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${FOLVIA_BUILD_TYPE:-RelWithDebInfo}" \
  -DFOLVIA_WERROR="${FOLVIA_WERROR:-OFF}" \
  -DFOLVIA_BUILD_BENCH="${FOLVIA_BUILD_BENCH:-ON}" \
  -DFOLVIA_DEBUG_INFO="${FOLVIA_DEBUG_INFO:-ON}" \
  ${FOLVIA_PCH:+-DFOLVIA_PCH="$FOLVIA_PCH"}
cmake --build "$build_dir" --parallel "$(nproc)"
