#!/usr/bin/env bash
# Holds the product's include arrows to CONTRIBUTING.md's folder table: a
# folder may include its own files and those of folders listed below it,
# never those listed above. The order is read from the table itself, so the
# page and the check cannot drift apart. tests/, bench/ and fuzz/ stand
# above every product folder and are not checked.
#
#   scripts/check-includes.sh      exits 1 and names each include against the order
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t order < <(sed -n '/^## The folders/,/^## /p' CONTRIBUTING.md |
    sed -nE 's/^\| `([a-z]+)\/` \|.*/\1/p' | grep -vxE 'tests|bench|fuzz')
[ "${#order[@]}" -gt 1 ] || { echo "includes: no folder table in CONTRIBUTING.md" >&2; exit 2; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
pattern=$(IFS='|'; echo "${order[*]}")
bad=0
for from in "${order[@]}"; do
    [ -d "$from" ] || continue
    while IFS=: read -r file line to; do
        if [ "${rank[$to]}" -lt "${rank[$from]}" ]; then
            echo "$file:$line: $from/ includes $to/, which CONTRIBUTING.md lists above it"
            bad=1
        fi
    done < <(grep -rnoE "^#include \"($pattern)/" "$from" --include='*.h' --include='*.cpp' |
        sed -E 's/^([^:]+):([0-9]+):#include "([a-z]+)\/$/\1:\2:\3/')
done
[ "$bad" = 0 ] && echo "includes: every folder includes only those below it"
exit "$bad"
