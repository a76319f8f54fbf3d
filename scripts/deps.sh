#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian, and
# nothing when everything is already there. "deps.sh fuzz" adds clang and
# its fuzzer and sanitizer runtimes (scripts/fuzz.sh); "deps.sh sanitize"
# the compiler's sanitizer runtimes (scripts/sanitize.sh).
set -euo pipefail

# Qt SQL's SQLite and PostgreSQL drivers keep the history; the PostgreSQL
# server is started by the history's tests for themselves (tests/pgserver.sh).
# ccache keeps every compile, so a second build of a clone, a sanitizer
# build's rebuild or a branch switched back costs a fraction of the first.
PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libqt6opengl6-dev
  qt6-l10n-tools
  fonts-dseg
  xvfb xauth
  poppler-utils
  libqt6sql6-sqlite libqt6sql6-psql
  postgresql postgresql-common
)
case "${1:-}" in
  fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
  sanitize) PACKAGES+=(libasan8 libubsan1 libtsan2) ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
