#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build and test, when missing.
# Further package names given as arguments are installed the same way, for
# scripts that need more (tools/setup.sh xvfb xdotool imagemagick).
set -euo pipefail

# To build (debian/control's Build-Depends lists the same), to run (Qt's SVG
# plugin draws the window's icon), to test, then to make and check the
# Debian packages.
build=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev rapidjson-dev zlib1g-dev libzstd-dev libpcre2-dev)
run=(libqt6svg6)
test=(git shared-mime-info libgtest-dev clang-format systemd ncdu gdu appstream desktop-file-utils groff-base man-db bash-completion)
package=(build-essential debhelper dpkg-dev fakeroot lintian)
packages=("${build[@]}" "${run[@]}" "${test[@]}" "${package[@]}" "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
