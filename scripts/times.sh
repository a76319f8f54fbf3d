#!/usr/bin/env bash
# The loop's figures on this machine, each as "name: seconds s":
#
#   fresh_clone_test_sh   ./scripts/test.sh in a fresh clone of HEAD with an
#                         empty compiler cache, and each of its phases
#                         (set-up, configure, build, tests, fuzz)
#   cold_build            configure and build of that clone (empty cache)
#   warm_rebuild_link     the build again after touching one .cpp in link/
#   tsan_suite, asan_suite  scripts/sanitize.sh tsan and asan in the clone
#                         (with "--sanitizers" only: they take long)
#
#   scripts/times.sh [--sanitizers]
#
# The clone and its cache are made under $TMPDIR and removed afterwards;
# the lines also go to times.txt in the current folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$PWD/times.txt"
: >"$out"
say() { echo "$1" | tee -a "$out"; }

git clone -q "$root" "$work/clone"
cd "$work/clone"
export CCACHE_DIR="$work/ccache"

start=$SECONDS
./scripts/test.sh >"$work/test.log" 2>&1 || { tail -50 "$work/test.log"; say "fresh_clone_test_sh: failed"; exit 1; }
say "fresh_clone_test_sh: $((SECONDS - start)) s"
grep '^phase ' "$work/test.log" | sed 's/^phase \([a-z]*\):/fresh_clone_\1:/' | tee -a "$out"
configure=$(sed -n 's/^phase configure: \([0-9]*\) s/\1/p' "$work/test.log")
build=$(sed -n 's/^phase build: \([0-9]*\) s/\1/p' "$work/test.log")
say "cold_build: $((configure + build)) s"

touch link/frame.cpp
start=$SECONDS
./scripts/build.sh >/dev/null
say "warm_rebuild_link: $((SECONDS - start)) s"

if [ "${1:-}" = --sanitizers ]; then
  for kind in tsan asan; do
    start=$SECONDS
    result=$(./scripts/sanitize.sh "$kind" 2>&1 | grep -E '^(tsan_reports|asan_reports|fuzz_findings):' | tr '\n' ' ' || true)
    say "${kind}_suite: $((SECONDS - start)) s ($result)"
  done
fi
