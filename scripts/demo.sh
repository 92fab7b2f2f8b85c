#!/usr/bin/env bash
# Sets everything up, builds the program, and runs the main job on the bundled sample design:
# describe it, retime it (fit, timing, retime, timing again) and show the summary before and after;
# the run also writes its report page (build/demo/sample.html).
# Where ABC (berkeley-abc) is installed, it also proves the retimed sample equivalent to it.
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
"$vexel" retime "$sample" --quiet -o "$demo/sample_out" --write-blif "$demo/sample.retimed.blif" \
  --html "$demo/sample.html"
echo "  (print the engine's report, its critical chains and reset cycles, with: $vexel report $demo/sample_out/sample.fit.rpt;"
echo "   the report page opens from disk in a browser)"

abc=/usr/bin/berkeley-abc
if [ ! -x "$abc" ]; then
  echo
  echo "berkeley-abc is not installed: no equivalence proof."
  exit 0
fi

# ABC proves equivalence from reset and reads an open power-up value (2 or 3) as 0, which a legal
# retime need not keep in general. Two proofs that hold all the same:
#  - the written design against the sample, both from the all-zero state: every gate of the sample
#    is an XOR, so that state is one that every retiming of it keeps;
#  - a copy whose registers power up low, retimed on the ND family (whose routing registers power
#    up either way, so registers still move; the FM family's power up high and would keep them in
#    place), against that copy, with the power-up values the retimer computed.
echo
echo "Equivalence (ABC dsec, from reset):"
proof="$demo/proof"
mkdir -p "$proof"
proven() { grep -q "Networks are equivalent" "$1"; }
"$abc" -c "dsec $sample $demo/sample.retimed.blif" >"$proof/written.log" 2>&1 || true
sed -E 's/^(\.latch .*) [23]$/\1 0/' "$sample" >"$proof/sample_low.blif"
cp "$root/designs/sample.sdc" "$proof/sample_low.sdc"
kept="$("$vexel" retime "$proof/sample_low.blif" --family nd --quiet -o "$proof/out" \
  --write-blif "$proof/sample_low.retimed.blif" 2>/dev/null | grep -E '^  clock ' || true)"
"$abc" -c "dsec $proof/sample_low.blif $proof/sample_low.retimed.blif" >"$proof/kept.log" 2>&1 || true
status=0
if proven "$proof/written.log"; then
  echo "  proven: $demo/sample.retimed.blif behaves as the sample from the all-zero state"
  echo "          (ABC reads the open power-up values as 0; every gate of the sample is an XOR, so"
  echo "          every retiming of it keeps that state)"
else
  echo "  NOT proven: the written design; ABC's answer is in $proof/written.log"
  status=1
fi
if proven "$proof/kept.log"; then
  echo "  proven: the sample with its registers powering up low, retimed on the ND family with the"
  echo "          power-up values the retimer computed ($proof/sample_low.retimed.blif):"
  echo "$kept"
else
  echo "  NOT proven: the retime with kept power-up values; ABC's answer is in $proof/kept.log"
  status=1
fi
exit $status
