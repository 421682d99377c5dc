#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Velmora and starts it. The arguments
# are handed to the program unchanged; they become its start directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The same build directory and type as tools/test.sh, so neither rebuilds
# what the other built.
build=${VELMORA_BUILD_DIR:-$root/build}

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmora -j "$(nproc)"

# Started from the caller's directory, so relative paths mean what they say.
exec "$build/app/velmora" "$@"
