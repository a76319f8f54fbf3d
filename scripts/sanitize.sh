#!/usr/bin/env bash
# Builds the program and its tests with a sanitizer and runs the whole test
# suite under it:
#
#   scripts/sanitize.sh asan [ctest arguments]  AddressSanitizer and
#                                               UndefinedBehaviorSanitizer, in build-asan/
#   scripts/sanitize.sh tsan [ctest arguments]  ThreadSanitizer, in build-tsan/
#   scripts/sanitize.sh tsan-bare [...]         the same without the marks of
#                                               Qt's hand-overs (platform/tsan.h), in
#                                               build-tsan-bare/: what they save
#
# Every report goes to <build>/reports/ (one file per process that had one)
# and the script ends with one line, "asan_reports: N" or "tsan_reports: N";
# it exits with 1 when there was a report or a test failed. Extra arguments
# go to ctest, e.g. "-R link" for the link tests only; MORVANE_BUILD_TARGETS
# builds only those targets first (as scripts/build.sh does).
#
# asan also runs every fuzz target (built with AddressSanitizer and
# UndefinedBehaviorSanitizer, scripts/fuzz.sh) over its whole corpus and
# then for SANITIZE_FUZZ_SECONDS (default 2) more; each finding counts as
# a report ("fuzz_findings: N"). SANITIZE_FUZZ=0 leaves them out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-}"
shift || true
case "$kind" in
  asan) options=(-DMORVANE_ASAN=ON) ;;
  tsan) options=(-DMORVANE_TSAN=ON) ;;
  tsan-bare) options=(-DMORVANE_TSAN=ON -DMORVANE_TSAN_ANNOTATE=OFF) ;;
  *) echo "usage: $0 asan|tsan|tsan-bare [ctest arguments]" >&2; exit 2 ;;
esac
build="$root/build-$kind"
reports="$build/reports"

"$root/scripts/deps.sh" sanitize
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" "${launcher[@]}" >/dev/null
# shellcheck disable=SC2086 # a list of target names, as scripts/build.sh takes them
ninja -C "$build" -j "${MORVANE_JOBS:-$(nproc)}" ${MORVANE_BUILD_TARGETS:-} >/dev/null

rm -rf "$reports" && mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
if [ "$kind" = asan ]; then
  # Qt and the system libraries keep some memory until exit on purpose;
  # only leaks in our own code count (scripts/lsan.supp).
  export ASAN_OPTIONS="log_path=$reports/asan:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
  export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=0"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  pattern='^(ERROR: (AddressSanitizer|LeakSanitizer)|.*runtime error:)'
else
  # Qt from the system is not instrumented: what its own code reads and
  # writes cannot be judged (its locks are invisible), so only our code's
  # accesses count; the hand-overs between them are marked (platform/tsan.h).
  export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=0:second_deadlock_stack=1:history_size=4:ignore_noninstrumented_modules=1"
  pattern='^WARNING: ThreadSanitizer:'
fi
# The suite's time limits are for the plain build; a sanitized one runs
# several times slower.
status=0
ctest --test-dir "$build" --output-on-failure --timeout 1500 "$@" || status=1

count=$(cat "$reports"/* 2>/dev/null | grep -Ec "$pattern" || true)
echo "${kind}_reports: $count"
if [ "$count" -gt 0 ]; then
  status=1
  grep -El "$pattern" "$reports"/* | sed 's/^/  report: /'
fi

if [ "$kind" = asan ] && [ "${SANITIZE_FUZZ:-1}" != 0 ]; then
  # The corpus once (libFuzzer runs it before anything new), then the time.
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
  FUZZ_RUNS=0 "$root/scripts/fuzz.sh" >"$build/fuzz-corpus.txt" || true
  "$root/scripts/fuzz.sh" "${SANITIZE_FUZZ_SECONDS:-2}" >"$build/fuzz-run.txt" || true
  findings=$(cat "$build/fuzz-corpus.txt" "$build/fuzz-run.txt" | sed -n 's/.*, \([0-9]*\) findings$/\1/p' \
    | awk '{n += $1} END {print n + 0}')
  echo "fuzz_findings: $findings"
  if [ "$findings" -gt 0 ]; then
    status=1
    grep -h ' [1-9][0-9]* findings$' "$build/fuzz-corpus.txt" "$build/fuzz-run.txt" | sed 's/^/  finding: /'
  fi
fi
exit $status
