#!/usr/bin/env bash
# Builds the Debian package: build/morvane_<version>_amd64.deb. Its
# dependencies are the runtime packages the binaries link against (found by
# dpkg-shlibdeps) and the digit face. Install it with
#   sudo apt install ./build/morvane_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends dpkg-dev
fi
"$root/scripts/build.sh" "$root/build" -DCMAKE_INSTALL_PREFIX=/usr
cd "$root/build"
cpack -G DEB
ls -l "$root"/build/morvane_*.deb
