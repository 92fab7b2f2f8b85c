#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
# Every header compiles on its own (each in a source of its own, without precompiled headers).
TIMEFORMAT="header check: %0R s wall, %0U s user + %0S s system"
time cmake --build "$build" --target vexel_header_check -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
