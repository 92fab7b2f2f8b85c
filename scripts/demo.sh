#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on the bundled sample design:
# describe it, fit it on the synthetic device, and analyse its timing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" --target vexel >/dev/null
vexel="$build/bin/vexel"
"$vexel" version
echo
"$vexel" info
echo
"$vexel" fit
echo
"$vexel" sta
