#!/usr/bin/env bash
# Configures and builds into build/ (or $1); extra arguments go to cmake.
# Compiles through ccache when it is installed. MORVANE_BUILD_TARGETS names
# the targets to build (all of them when empty), e.g. "quick" for the
# programs of the quick tests; MORVANE_CONFIGURE_ONLY=1 stops after cmake;
# MORVANE_JOBS compiles that many at once (default: one a core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
if [ "${MORVANE_CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
# shellcheck disable=SC2086 # a list of target names
ninja -C "$build" -j "${MORVANE_JOBS:-$(nproc)}" ${MORVANE_BUILD_TARGETS:-}
