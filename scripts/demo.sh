#!/usr/bin/env bash
# Sets everything up, builds the program, and runs the main job on the bundled sample design:
# describe it, retime it (fit, timing, retime, timing again) and show the summary before and after;
# the run also writes its report page (build/demo/sample.html).
# Where Yosys and ABC are installed, the retime also proves the written design equivalent to the
# sample (`--prove`).
# Everything the runs write goes under build/demo/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" --target vexel >/dev/null
vexel="$build/bin/vexel"
sample="$root/designs/sample.blif"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
# The runs start in the demo folder, so that a vexel.ini lying in the caller's folder is not read.
cd "$demo"

"$vexel" version
echo
"$vexel" info "$sample"
echo
# With Yosys and ABC the retime proves the written design against the sample; its proof line
# says from which of the retime's reset cycles on (exit status 0 equivalent, 3 not equivalent,
# 4 undecided).
prove=()
if [ -x /usr/bin/yosys ] && [ -x /usr/bin/berkeley-abc ]; then
  prove=(--prove)
fi
status=0
"$vexel" retime "$sample" --quiet -o "$demo/sample_out" --write-blif "$demo/sample.retimed.blif" \
  --html "$demo/sample.html" "${prove[@]}" || status=$?
echo "  (print the engine's report, its critical chains and reset cycles, with: $vexel report $demo/sample_out/sample.fit.rpt;"
echo "   the report page opens from disk in a browser)"
if [ ${#prove[@]} -eq 0 ]; then
  echo
  echo "Yosys or ABC (yosys, berkeley-abc) is not installed: no equivalence proof."
  exit $status
fi
exit $status
