#!/usr/bin/env bash
# Sets everything up, builds the program, and runs the main job on the bundled sample design:
# describe it, retime it (fit, timing, retime, timing again) and show the summary before and after.
# Where ABC (berkeley-abc) is installed, it also proves a retime of the sample equivalent to it.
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
"$vexel" retime "$sample" --quiet -o "$demo/sample_out" --write-blif "$demo/sample.retimed.blif"
echo "  (print the engine's report with: $vexel report $demo/sample_out/sample.rtm.rpt)"

abc=/usr/bin/berkeley-abc
if [ ! -x "$abc" ]; then
  echo
  echo "berkeley-abc is not installed: no equivalence proof."
  exit 0
fi

# ABC proves equivalence from reset and reads an open power-up value (the sample's 3) as 0, which
# a legal retime need not keep: the written design itself cannot be judged that way. So a copy
# whose registers power up low is retimed on the ND family (whose routing registers power up either
# way, so registers still move; the FM family's power up high and would leave them in place), and
# that retime, power-up values computed by the retimer, is proven equivalent to the copy.
echo
echo "Equivalence (ABC dsec, from reset):"
proof="$demo/proof"
mkdir -p "$proof"
sed -E 's/^(\.latch .*) [23]$/\1 0/' "$sample" >"$proof/sample_low.blif"
cp "$root/designs/sample.sdc" "$proof/sample_low.sdc"
"$vexel" retime "$proof/sample_low.blif" --family nd --quiet -o "$proof/out" \
  --write-blif "$proof/sample_low.retimed.blif" | grep -E '^  clock ' || true
"$abc" -c "dsec $proof/sample_low.blif $proof/sample_low.retimed.blif" >"$proof/dsec.log" 2>&1 || true
if grep -q "Networks are equivalent" "$proof/dsec.log"; then
  echo "  proven: $proof/sample_low.retimed.blif (the sample with its registers powering up low, retimed"
  echo "  on the ND family) is sequentially equivalent to $proof/sample_low.blif."
  echo "  Not proven: $demo/sample.retimed.blif, whose power-up values stay open as the sample's are."
else
  echo "  NOT proven: ABC's answer is in $proof/dsec.log" >&2
  exit 1
fi
