#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then runs
# every fuzz target for a second from its corpus (scripts/fuzz.sh; a longer
# run is "scripts/fuzz.sh 600" of its own, FUZZ_SECONDS changes the budget
# here). The last lines say how long each phase took (scripts/times.sh
# gathers them from a fresh clone).
#
#   scripts/test.sh          all of it
#   scripts/test.sh quick    only the quick tests (ctest label "quick": no
#                            window, no wait on a real-time line), and only
#                            what they need is built
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  "" | quick) ;;
  *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac
phases=()
started=$SECONDS
mark=$SECONDS
phase() {
  phases+=("phase $1: $((SECONDS - mark)) s")
  mark=$SECONDS
}
"$root/scripts/deps.sh"
phase setup
# The house rules that need no build: include arrows follow CONTRIBUTING.md.
"$root/scripts/check-includes.sh"
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = quick ]; then
  MORVANE_BUILD_TARGETS=quick "$root/scripts/build.sh"
  exec ctest --test-dir "$root/build" --output-on-failure -j2 -L quick
fi
MORVANE_CONFIGURE_ONLY=1 "$root/scripts/build.sh"
phase configure
"$root/scripts/build.sh"
phase build
# Names off the scheme, but for those that predate it (needs the build's
# compile commands). It runs beside the test programs that only wait on the
# simulated line, two at a time; the ones that time the line to the
# millisecond (label "timing" in tests/CMakeLists.txt) run after it, alone,
# on a quiet machine.
names_log="$root/build/check-names.log"
"$root/scripts/check-names.sh" --tree >"$names_log" 2>&1 &
names=$!
trap 'kill "$names" 2>/dev/null || true' EXIT
ctest --test-dir "$root/build" --output-on-failure -j2 -LE timing
names_ok=0
wait "$names" || names_ok=$?
trap - EXIT
cat "$names_log"
[ "$names_ok" = 0 ] || exit "$names_ok"
phase "names and untimed tests"
ctest --test-dir "$root/build" --output-on-failure -j2 -L timing
phase "timed tests"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-1}"
phase fuzz
printf '%s\n' "${phases[@]}" "phase total: $((SECONDS - started)) s"
