#!/usr/bin/env bash
# Builds the libFuzzer programs with clang, AddressSanitizer and UBSan (in
# their own build folder) and runs each on its corpus for the given time,
# then prints per program the executions and the findings. Exits non-zero
# when a program found a crash, a leak, a time-out or a broken rule.
# Usage: scripts/fuzz.sh [seconds-per-program] [program...]
#   FOLVIA_FUZZ_JOBS   programs run at once (default 1)
#   FOLVIA_FUZZ_BUILD  build folder (default build-fuzz)
# The libraries' own packages come from scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
[ $# -gt 0 ] && shift
jobs="${FOLVIA_FUZZ_JOBS:-1}"
build="${FOLVIA_FUZZ_BUILD:-build-fuzz}"

# Debian's clang and its fuzzer runtime, needed only here.
scripts/install-packages.sh clang-14 libclang-rt-14-dev

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 with line tables only: quick to build, fast enough to run, and
# sanitizer reports still name file and line.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DFOLVIA_FUZZ=ON -DFOLVIA_BUILD_TESTS=OFF -DFOLVIA_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target folvia_fuzz --parallel "$(nproc)"

if [ $# -gt 0 ]; then
  programs=("$@")
else
  programs=()
  for dir in fuzz/corpus/*/; do programs+=("$(basename "$dir")"); done
fi

results="$build/fuzz-results"
rm -rf "$results"
mkdir -p "$results"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name="$1"
  local corpus="$build/corpus/$name"
  local artifacts="$results/$name-artifacts"
  mkdir -p "$corpus" "$artifacts"
  local status=0
  # New inputs go to the build folder's corpus; the seeds stay as they are.
  # One input may take 30 s: a busy shared machine stalls a process for
  # seconds now and then, a slow reader takes far longer.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$name" \
    >"$results/$name.log" 2>&1 || status=$?
  echo "$status" >"$results/$name.status"
}

for name in "${programs[@]}"; do
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "No fuzz program for $name" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
printf '%-22s %14s %10s  %s\n' program executions exec/s findings
for name in "${programs[@]}"; do
  log="$results/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # A slow unit is only noted (a busy machine makes some); every other
  # artifact is an input that broke the reader.
  found=$(find "$results/$name-artifacts" -type f ! -name 'slow-unit-*' -printf '%f ' 2>/dev/null)
  slow=$(find "$results/$name-artifacts" -type f -name 'slow-unit-*' | wc -l)
  status=$(cat "$results/$name.status")
  if [ "$status" != 0 ] || [ -n "$found" ]; then
    failed=1
    printf '%-22s %14s %10s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "exit $status ${found:-}"
    grep -m3 -E "ERROR: |runtime error|Broken: |let through|SUMMARY" "$log" | sed 's/^/    /' || true
  else
    note=""
    [ "$slow" -eq 0 ] || note=" ($slow slow units noted)"
    printf '%-22s %14s %10s  %s\n' "$name" "$runs" "$rate" "none$note"
  fi
done
[ "$failed" = 0 ] || echo "Findings: see $results/<program>.log and the inputs in $results/<program>-artifacts/" >&2
exit "$failed"
