#!/bin/sh
# Checks the names a change adds against our naming scheme (.clang-tidy):
# only the lines changed since BASE (default: main's last merge base with
# HEAD, else HEAD~1) are judged, so older code is left as it reads.
#
#   scripts/check-names.sh [BASE]
#
# Needs the build's compile_commands.json (scripts/build.sh makes it) and
# clang-tidy; exits 1 when a changed line names something off the scheme.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
base=${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD~1)}
[ "$(git rev-parse "$base")" = "$(git rev-parse HEAD)" ] && base=HEAD~1
command -v clang-tidy-diff >/dev/null || { echo "clang-tidy-diff is missing: apt-get install clang-tidy" >&2; exit 2; }
[ -f "$BUILD/compile_commands.json" ] || { echo "no $BUILD/compile_commands.json: build first" >&2; exit 2; }

# The build's commands are GCC's, with its precompiled headers: clang reads
# the same files without them.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$BUILD/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    c = e.get("command") or " ".join(e["arguments"])
    c = re.sub(r"-include \S*cmake_pch\.hxx|-fpch-preprocess|-Winvalid-pch", "", c)
    e["command"] = c
    e.pop("arguments", None)
json.dump(entries, open(sys.argv[2], "w"))
PY

out=$(git diff -U0 "$base" -- '*.cpp' '*.h' | clang-tidy-diff -p1 -path "$db" -quiet 2>/dev/null || true)
found=$(printf '%s\n' "$out" | grep -E 'warning: invalid case style|readability-identifier-naming' || true)
if [ -n "$found" ]; then
    printf '%s\n' "$out" | grep -E -A2 'readability-identifier-naming'
    exit 1
fi
echo "names: the changed lines follow the scheme"
