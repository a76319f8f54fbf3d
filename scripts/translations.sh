#!/usr/bin/env bash
# Brings translations/morvane_en.ts up to the texts marked in the sources:
# new ones are added unfinished (the build then refuses them until their
# English is written), ones gone from the code are dropped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
cd "$root"
"$lupdate" -no-obsolete -locations none -extensions cpp,h \
  app cli detect engine history immo body research link platform sim -ts translations/morvane_en.ts
