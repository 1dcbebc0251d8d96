#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# CI builds only what the tests need, without debug information (a third of
# the compile time); the benchmarks are built by default elsewhere.
if [ "${CI:-}" = "true" ]; then export FOLVIA_BUILD_BENCH=OFF FOLVIA_DEBUG_INFO=OFF; fi
FOLVIA_WERROR=ON scripts/setup.sh build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
# Every fuzz program on its seed corpus for 30 s under AddressSanitizer and
# UBSan, two at a time; a crash, leak, time-out or broken rule fails the run.
FOLVIA_FUZZ_JOBS="${FOLVIA_FUZZ_JOBS:-2}" scripts/fuzz.sh 30
