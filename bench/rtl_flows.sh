#!/usr/bin/env bash
# Fmax before and after the retime (ND family, default delays, 1 ns clocks unless the design has
# its SDC) of the same RTL through three roads: README's former register-cell line (registers as
# Yosys cells, adders in LUTs), its former adder line (adders on carry chains, enables unmapped by
# `dffunmap`), and `vexel retime FILES.v --top TOP` (the project's flow: both, and memories and
# multipliers on the device's blocks). Run from the project folder after the build; prints a
# Markdown table (bench/README.md, "From RTL").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vexel="$root/build/bin/vexel"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fmax() { # JSON summary -> "clk a -> b"
  python3 -c 'import json,sys; j=json.load(sys.stdin); print("; ".join("%s %.0f -> %.0f" % (c["name"], c["fmax_before_mhz"], c["fmax_after_mhz"]) for c in j["clocks"]))'
}
row() { # name top settings files...
  local name="$1" top="$2" settings="$3"; shift 3
  local d="$work/$name"; mkdir -p "$d"; cp "$@" "$d/"
  local sdc="${1%.v}.sdc"
  if [ -f "$sdc" ]; then cp "$sdc" "$d/$top.sdc"; else echo "create_clock -name clk -period 1.000 [get_ports {clk}]" > "$d/$top.sdc"; fi
  local reads=""; for f in "$@"; do reads="$reads read_verilog $(basename "$f");"; done
  local set=(); [ -n "$settings" ] && set=(--settings "$settings")
  (cd "$d" && yosys -q -p "$reads synth -flatten -top $top; abc -lut 6; opt_clean; write_blif cells.blif" &&
     yosys -q -p "read_verilog -lib $root/designs/yosys/adder_cells.v; $reads synth -flatten -top $top -run :fine; techmap -map $root/designs/yosys/adder_map.v; synth -flatten -top $top -run fine:; abc -lut 6; opt_clean; dffunmap; write_blif adders.blif")
  cp "$d/$top.sdc" "$d/cells.sdc"; cp "$d/$top.sdc" "$d/adders.sdc"
  local a b c
  a=$(cd "$d" && "$vexel" retime cells.blif --family nd "${set[@]}" --json --quiet -o o1 | fmax)
  b=$(cd "$d" && "$vexel" retime adders.blif --family nd "${set[@]}" --json --quiet -o o2 | fmax)
  c=$(cd "$d" && "$vexel" retime "${@##*/}" --top "$top" --family nd "${set[@]}" --json --quiet -o o3 2>/dev/null | fmax)
  echo "| $name | $a | $b | $c |"
}
echo "| design | register-cell line | adder line (dffunmap) | vexel retime FILES.v --top |"
echo "| --- | --- | --- | --- |"
row en_core en_core "" "$root/designs/verilog/en_core.v"
row fifo fifo "" "$root/designs/verilog/fifo.v"
row mac mac "" "$root/designs/verilog/mac.v"
row mul_stages mul_stages "" "$root/designs/verilog/mul_stages.v"
row tri_clk tri_clk "$root/designs/corpus/tri_clk.settings.tcl" "$root/designs/corpus/tri_clk.v"
