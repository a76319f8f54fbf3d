#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (into build-fuzz/) and
# runs each one from its corpus in fuzz/corpus/<target>/, printing one line
# per target:
#
#   fuzz_<target>: <executions> executions, <findings> findings
#
# Usage: scripts/fuzz.sh [seconds per target]      (default 10)
#   FUZZ_RUNS=N      run each target N executions instead of for a time
#   FUZZ_TARGETS="answer hex"   only these targets
#   FUZZ_MERGE=1     afterwards fold the new inputs into the corpus, kept
#                    minimal (libFuzzer's -merge), for committing; the
#                    regression inputs (regress-*) always stay
#
# Inputs the run finds new are kept apart (build-fuzz/new/<target>/), so
# the repository's corpus only changes through FUZZ_MERGE. A finding (a
# crash, a sanitizer report, a leak, a time-out) is saved as
# build-fuzz/findings/<target>/<kind>-<hash>, and its log beside it; the
# script then exits with 1. Replay one with: build-fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-10}"

"$root/scripts/deps.sh" fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DMORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
ninja -C "$build" -j "${MORVANE_JOBS:-$(nproc)}" >/dev/null

targets="${FUZZ_TARGETS:-$(cat "$build/fuzz/targets.txt")}"
failed=0
for t in $targets; do
  exe="$build/fuzz/fuzz_$t"
  corpus="$root/fuzz/corpus/$t"
  fresh="$build/new/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$fresh" "$findings"
  log="$build/fuzz_$t.log"
  limit=(-max_total_time="$seconds")
  if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS"); fi
  before=$(find "$findings" -type f ! -name '*.log' | wc -l)
  # Leaks are findings too; a single input may take at most 10 s.
  "$exe" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$fresh" "$corpus" >"$log" 2>&1 || true
  after=$(find "$findings" -type f ! -name '*.log' | wc -l)
  found=$((after - before))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ -z "$runs" ]; then
    # Stopped by a finding before its final statistics: the last status line.
    runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  fi
  echo "fuzz_$t: ${runs:-0} executions, $found findings"
  if [ "$found" -gt 0 ]; then
    failed=1
    cp "$log" "$findings/$(date +%Y%m%d-%H%M%S).log"
  fi
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    merged="$build/merged/$t"
    rm -rf "$merged" && mkdir -p "$merged"
    "$exe" -merge=1 "$merged" "$corpus" "$fresh" >/dev/null 2>&1
    # Inputs named regress-* stay as they are: each is a finding's
    # regression case, kept under a name that says what it was.
    find "$corpus" -type f ! -name 'regress-*' -delete
    cp "$merged"/* "$corpus"/ 2>/dev/null || true
    rm -rf "$fresh"
  fi
done
exit $failed
