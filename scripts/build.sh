#!/usr/bin/env bash
# Configures and builds everything into ./build (or $VEXEL_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
jobs="$(nproc)"
start=$(date +%s)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" "$@"
echo "build: $(( $(date +%s) - start )) s on $jobs cores"
