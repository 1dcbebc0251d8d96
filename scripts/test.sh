#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# CI builds only what the tests need, without debug information and with the
# shared precompiled headers: of five files measured with g++ 12, debug
# information took 10 to 47 % of each file's compile time (29 % of their
# sum), and the precompiled headers took another 19 to 41 % off (30 %) for
# about 20 s per header, once. The benchmarks are built by default elsewhere.
if [ "${CI:-}" = "true" ]; then export FOLVIA_BUILD_BENCH=OFF FOLVIA_DEBUG_INFO=OFF FOLVIA_PCH=ON; fi
FOLVIA_WERROR=ON scripts/setup.sh build
export QT_QPA_PLATFORM=offscreen
# Two tests per core: most of a test's time is spent waiting on its own event
# loop, its fakes and its database workers (the suite's tests take about six
# times their wall time when summed).
ctest --test-dir build --output-on-failure --parallel "$(($(nproc) * 2))" --timeout 300
# Every fuzz program on its seed corpus for 30 s under AddressSanitizer and
# UBSan, two at a time; a crash, leak, time-out or broken rule fails the run.
FOLVIA_FUZZ_JOBS="${FOLVIA_FUZZ_JOBS:-2}" scripts/fuzz.sh 30
