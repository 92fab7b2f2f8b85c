#!/usr/bin/env bash
# What a user does with an installed vexel, from a folder outside the trees it was built from:
# run with PREFIX/bin/vexel as $1, an empty working folder as $2 and, when present, the public RTL
# corpus (../shared/rtl-corpus) as $3. Prints "CHECK name" before
# each step; the first failing step ends the script with its output and a non-zero status.
set -u
vexel=$1
work=$2
corpus=${3:-}
prefix=$(cd "$(dirname "$vexel")/.." && pwd)
data=$prefix/share/vexel
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
step() { echo "CHECK $*"; }

step "info of the bundled sample, no design given"
"$vexel" info --quiet > info.txt 2>&1 || { cat info.txt; fail "vexel info"; }
grep -q "sample" info.txt || { cat info.txt; fail "vexel info names no sample"; }

step "retime of Verilog with --clock, --prove and --html"
"$vexel" retime "$data/verilog/fifo.v" --top fifo --clock clk=4 --quiet --write-blif fifo.retimed.blif --prove \
    --html fifo.html > retime.txt 2>&1 || { cat retime.txt; fail "vexel retime --prove"; }
grep -q "proof: equivalent" retime.txt || { cat retime.txt; fail "no proof"; }
grep -q "constraints: --clock clk=4;" retime.txt || { cat retime.txt; fail "the clock given is not named"; }
[ -s fifo.html ] && [ -s fifo.retimed.blif ] || fail "no page or netlist"
grep -q "$data/yosys/" vexel_out/fifo.synth.ys || fail "the kept synthesis script names no installed flow file"

if [ -n "$corpus" ] && [ -f "$corpus/axis_fifo/axis_fifo.v" ]; then
    step "retime of a public design, proven"
    "$vexel" retime "$corpus/axis_fifo/axis_fifo.v" --top axis_fifo --param DEPTH=64 --param DATA_WIDTH=8 \
        --clock clk=3 --quiet -o axis_out --write-blif axis_fifo.retimed.blif --prove > axis.txt 2>&1 ||
        { cat axis.txt; fail "retime of axis_fifo"; }
    grep -q "proof: equivalent" axis.txt || { cat axis.txt; fail "axis_fifo not proven"; }
fi

step "JSON outputs against the installed schemas"
"$vexel" info --json --quiet > info.json 2>/dev/null || fail "info --json"
"$vexel" retime "$data/verilog/fifo.v" --top fifo --clock clk=4 --quiet --json -o json_out > retime.json 2>/dev/null ||
    fail "retime --json"
if python3 -c 'import jsonschema' 2>/dev/null; then
    for c in info retime; do
        python3 - "$data/schema/$c.schema.json" "$c.json" <<'PY' || fail "$c.json does not validate"
import json, sys, jsonschema
jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))
PY
    done
else
    echo "(python3-jsonschema not installed: schemas not checked)"
fi

step "the manual page renders"
man_text=$(MANWIDTH=100 MANPAGER=cat man -l "$prefix/share/man/man1/vexel.1" 2>/dev/null || groff -man -Tutf8 "$prefix/share/man/man1/vexel.1")
for w in SYNOPSIS COMMANDS "EXIT STATUS" ENVIRONMENT VEXEL_DATA_DIR retime; do
    grep -q "$w" <<< "$man_text" || fail "the manual page has no $w"
done

step "the completion script completes commands, options and -ini keys"
# shellcheck disable=SC1090
source "$prefix/share/bash-completion/completions/vexel" || fail "the completion script does not load"
COMP_WORDS=("$vexel" re); COMP_CWORD=1; _vexel
[[ " ${COMPREPLY[*]} " == *" retime "* ]] || fail "command: ${COMPREPLY[*]}"
COMP_WORDS=("$vexel" retime --wr); COMP_CWORD=2; _vexel
[[ " ${COMPREPLY[*]} " == *" --write-blif "* ]] || fail "option: ${COMPREPLY[*]}"
COMP_WORDS=("$vexel" retime -ini RTM_MAX_); COMP_CWORD=3; _vexel
[ ${#COMPREPLY[@]} -gt 0 ] && [[ ${COMPREPLY[0]} == RTM_MAX_*= ]] || fail "-ini key: ${COMPREPLY[*]}"
COMP_WORDS=("$vexel" retime --family ""); COMP_CWORD=3; _vexel
[ "${COMPREPLY[*]}" = "fm nd" ] || fail "--family: ${COMPREPLY[*]}"
COMP_WORDS=("$vexel" retime "$data/verilog/fi"); COMP_CWORD=2; _vexel
[ "${COMPREPLY[*]}" = "$data/verilog/fifo.v" ] || fail "design file: ${COMPREPLY[*]}"
COMP_WORDS=("$vexel" retime x.v --sdc "$data/verilog/clk"); COMP_CWORD=4; _vexel
[ "${COMPREPLY[*]}" = "$data/verilog/clk_div.sdc" ] || fail "--sdc file: ${COMPREPLY[*]}"
echo "ALL CHECKS PASSED"
