#!/usr/bin/env bash
# Configures and builds everything into ./build (or $VEXEL_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# CMAKE_BUILD_PARALLEL_LEVEL limits the jobs (as for cmake --build itself); default: every core.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# CI builds without debug information (much faster on template-heavy code); a developer's default
# build keeps it.
type="${VEXEL_BUILD_TYPE:-RelWithDebInfo}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
# The log keeps the build's processor seconds beside its wall time: on fewer cores the wall time
# grows toward the processor seconds over the cores.
TIMEFORMAT="build: %0R s wall, %0U s user + %0S s system in $jobs jobs on $(nproc) cores"
time cmake --build "$build" -j "$jobs" "$@"
