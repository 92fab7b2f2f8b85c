#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on the bundled sample design.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" --target vexel >/dev/null
"$build/bin/vexel" help
"$build/bin/vexel" version
