#!/usr/bin/env bash
# Runs a test program as N processes at once, each taking every N-th row
# (tests/support/parts.h), prints their outputs one after another and fails
# when any of them failed.
#
#   parts.sh N program [arguments]
set -u
n="$1"
shift
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pids=()
for ((k = 0; k < n; k++)); do
  MORVANE_PART="$k/$n" "$@" >"$out/$k" 2>&1 &
  pids+=($!)
done
status=0
for ((k = 0; k < n; k++)); do
  wait "${pids[k]}" || status=1
  echo "=== part $((k + 1)) of $n"
  cat "$out/$k"
done
exit $status
