#!/usr/bin/env bash
# Checks our names against the naming scheme (.clang-tidy, CONTRIBUTING.md).
#
#   scripts/check-names.sh [BASE]   the lines changed since BASE (default:
#                                   main's last merge base with HEAD, else HEAD~1)
#   scripts/check-names.sh --tree   the whole product tree, against the
#                                   names that predate the scheme
#                                   (scripts/names-before-scheme.txt)
#   scripts/check-names.sh --list   writes that list anew from the tree
#
# The tree check is a ratchet: a name off the scheme that is not on the list
# fails, and so does a listed name that is gone (take it off the list: the
# list only shrinks). scripts/test.sh runs it after the build.
#
# Needs the build's compile_commands.json (scripts/build.sh makes it) and
# clang-tidy; exits 1 on a name off the scheme.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
BUILD=${BUILD:-build}
list=scripts/names-before-scheme.txt
product="app|cli|detect|engine|immo|body|research|sim|link|platform"
mode=diff
case "${1:-}" in
  --tree) mode=tree ;;
  --list) mode=list ;;
esac
command -v clang-tidy >/dev/null || { echo "clang-tidy is missing: apt-get install clang-tidy" >&2; exit 2; }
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

if [ "$mode" = diff ]; then
    command -v clang-tidy-diff >/dev/null || { echo "clang-tidy-diff is missing: apt-get install clang-tidy" >&2; exit 2; }
    base=${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD~1)}
    [ "$(git rev-parse "$base")" = "$(git rev-parse HEAD)" ] && base=HEAD~1
    out=$(git diff -U0 "$base" -- '*.cpp' '*.h' | clang-tidy-diff -p1 -path "$db" -quiet 2>/dev/null || true)
    found=$(printf '%s\n' "$out" | grep -E 'warning: invalid case style|readability-identifier-naming' || true)
    if [ -n "$found" ]; then
        printf '%s\n' "$out" | grep -E -A2 'readability-identifier-naming'
        exit 1
    fi
    echo "names: the changed lines follow the scheme"
    exit 0
fi

# The whole tree: every translation unit of the product once (the unity
# batches hold most sources, eight to a file), two at a time, the naming
# check alone. A header or a batched source is judged where it is included.
units=$(python3 - "$db/compile_commands.json" "$root" "$product" <<'PY'
import json, re, sys
root, product = sys.argv[2], sys.argv[3]
own = re.compile(re.escape(root) + r"/(" + product + r")/")
batch = re.compile(re.escape(root) + r"/[^/]+/(" + product + r")/.*/Unity/unity_[0-9]+_cxx\.cxx$")
for e in json.load(open(sys.argv[1])):
    if own.match(e["file"]) or batch.match(e["file"]):
        print(e["file"])
PY
)
# clang-tidy's own exit status says nothing of names (it is not 0 when a
# header warns of anything); a unit it cannot read is told apart.
export root product
found=$(printf '%s\n' "$units" |
    xargs -P "${MORVANE_JOBS:-$(nproc)}" -I{} sh -c \
        'clang-tidy -p "$0" --quiet --checks="-*,readability-identifier-naming" \
            --header-filter="^$root/($product)/" "$1" 2>/dev/null || true' "$db" {} |
    sed -nE -e "s#^$root/([^:]+):[0-9]+:[0-9]+: warning: invalid case style for (.*) \[readability-identifier-naming\]\$#\1: \2#p" \
        -e "s#^($root/[^:]+):[0-9]+:[0-9]+: error: .*#unreadable: \1#p" |
    LC_ALL=C sort -u)
# clang 14 refuses some C++20 that GCC takes (a lambda capturing a
# structured binding); the rest of such a unit is still judged.
if grep -q '^unreadable: ' <<<"$found"; then
    echo "names: clang-tidy could not read all of these sources (their other names are judged):" >&2
    grep '^unreadable: ' <<<"$found" | sed 's/^unreadable: /  /' >&2
    found=$(grep -v '^unreadable: ' <<<"$found" || true)
fi
if [ "$mode" = list ]; then
    {
        echo "# Names in the product that predate the naming scheme (scripts/check-names.sh --tree)."
        echo "# This list only shrinks: a name renamed comes off it, and no name is added."
        printf '%s\n' "$found"
    } >"$list"
    echo "names: $(printf '%s\n' "$found" | grep -c .) names written to $list"
    exit 0
fi
known=$(grep -v '^#' "$list" | LC_ALL=C sort -u)
new=$(LC_ALL=C comm -23 <(printf '%s\n' "$found") <(printf '%s\n' "$known") | grep . || true)
gone=$(LC_ALL=C comm -13 <(printf '%s\n' "$found") <(printf '%s\n' "$known") | grep . || true)
status=0
if [ -n "$new" ]; then
    echo "names: off the scheme (CONTRIBUTING.md, Names):"
    sed 's/^/  /' <<<"$new"
    status=1
fi
if [ -n "$gone" ]; then
    echo "names: no longer in the tree, take them off $list:"
    sed 's/^/  /' <<<"$gone"
    status=1
fi
[ "$status" = 0 ] && echo "names: the tree follows the scheme, but for the $(printf '%s\n' "$known" | grep -c .) names that predate it"
exit "$status"
