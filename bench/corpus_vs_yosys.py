#!/usr/bin/env python3
"""What the project's flow makes of each design of the public RTL corpus, beside Yosys's own
FPGA flows on the same RTL.

For every line of ../shared/rtl-corpus/designs.txt (name|top|clock|files|parameters):
  - `vexel synth FILES --top TOP --param N=V --json`: the LUTs the fit places, registers, carry
    bits, RAM blocks, LUTRAMs and DSP blocks, and the `$lut` cells Yosys's statistics give at the
    end of the flow's script (TOP.synth.log);
  - Yosys `synth_xilinx -flatten` and `synth_ecp5 -flatten` on the same files and parameters
    (set by `chparam` before the hierarchy is elaborated): LUT1..LUT6 (LUT4 on ECP5), flip-flops,
    carry bits (CARRY4 4 bits, CCU2C 2 bits), block RAMs, LUT RAMs (and shift registers in LUTs),
    DSP blocks.
Prints a Markdown table (bench/README.md, "The public corpus beside Yosys's FPGA flows") and the
ratio of our LUTs to synth_xilinx's. A design our flow cannot synthesise is listed as pending with
the first line of its error.

Run from the project folder after the build:
  python3 bench/corpus_vs_yosys.py [--corpus DIR] [--jobs N] [--only NAME,..] [--work DIR]
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_designs(corpus):
    designs = []
    with open(os.path.join(corpus, "designs.txt")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, top, clock, files, params = (line.split("|") + [""] * 5)[:5]
            designs.append({
                "name": name, "top": top, "clock": clock,
                "files": [os.path.join(corpus, p) for p in files.split()],
                "params": [p.split("=", 1) for p in params.split()],
            })
    return designs


def last_stat(text):
    """The cell counts of the last 'Number of cells' block of a Yosys log."""
    blocks = text.split("Number of cells:")
    if len(blocks) < 2:
        return {}
    cells = {}
    for line in blocks[-1].splitlines()[1:]:
        m = re.match(r"^\s+(\S+)\s+(\d+)\s*$", line)
        if not m:
            if line.strip() == "":
                if cells:
                    break
                continue
            break
        cells[m.group(1)] = int(m.group(2))
    return cells


def run(cmd, cwd, timeout):
    t = time.time()
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    return p, time.time() - t


def ours(vexel, d, work, timeout):
    out = os.path.join(work, d["name"] + ".vexel")
    cmd = [vexel, "synth", *d["files"], "--top", d["top"], "--json", "-o", out]
    for n, v in d["params"]:
        cmd += ["--param", "%s=%s" % (n, v)]
    try:
        p, secs = run(cmd, work, timeout)
    except subprocess.TimeoutExpired:
        return {"error": "no result in %d s" % timeout}
    if p.returncode != 0:
        err = [l for l in p.stderr.splitlines() if "error" in l.lower()] or p.stderr.splitlines() or ["exit %d" % p.returncode]
        return {"error": err[0][:160]}
    j = json.loads(p.stdout)
    log = open(j["log"]).read() if j.get("log") and os.path.exists(j["log"]) else ""
    return {
        "luts": j["luts"], "registers": j["registers"], "carry": j["carry_bits"],
        "ram": sum(j["ram_blocks_by_mode"].values()) if isinstance(j["ram_blocks_by_mode"], dict) else j["ram_blocks_by_mode"],
        "lutram": j["lutrams"], "dsp": j["dsp_blocks"],
        "yosys_luts": last_stat(log).get("$lut", 0), "seconds": secs,
    }


XILINX = {
    "luts": lambda c: sum(v for k, v in c.items() if re.fullmatch(r"LUT[1-6]", k)),
    "registers": lambda c: sum(v for k, v in c.items() if re.fullmatch(r"FD[CPRS]E(_1)?", k)),
    "carry": lambda c: 4 * c.get("CARRY4", 0) + 8 * c.get("CARRY8", 0),
    "ram": lambda c: sum(v for k, v in c.items() if k.startswith("RAMB")),
    "lutram": lambda c: sum(v for k, v in c.items() if re.fullmatch(r"RAM\d+(X\d+[SDQ]|M)\w*", k) or k.startswith("SRL")),
    "dsp": lambda c: sum(v for k, v in c.items() if k.startswith("DSP48")),
}
ECP5 = {
    "luts": lambda c: c.get("LUT4", 0),
    "registers": lambda c: c.get("TRELLIS_FF", 0),
    "carry": lambda c: 2 * c.get("CCU2C", 0),
    "ram": lambda c: c.get("DP16KD", 0) + c.get("PDPW16KD", 0),
    "lutram": lambda c: c.get("TRELLIS_DPR16X4", 0),
    "dsp": lambda c: c.get("MULT18X18D", 0) + c.get("ALU54B", 0),
}


def reference(flow, counts, d, work, timeout):
    reads = "; ".join("read_verilog %s" % shlex_quote(f) for f in d["files"])
    # Parameters set on the top before the flow elaborates the hierarchy (`hierarchy -chparam`
    # trips an assertion of Yosys 0.23 where the top instantiates a module with them).
    chparam = "".join("; chparam -set %s %s %s" % (n, v, d["top"]) for n, v in d["params"])
    stat = os.path.join(work, "%s.%s.stat" % (d["name"], flow))
    script = "%s%s; %s -flatten -top %s; tee -q -o %s stat" % (reads, chparam, flow, d["top"], stat)
    try:
        p, secs = run(["yosys", "-q", "-p", script], work, timeout)
    except subprocess.TimeoutExpired:
        return {"error": "no result in %d s" % timeout}
    if p.returncode != 0:
        return {"error": (p.stderr.strip().splitlines() or ["exit %d" % p.returncode])[-1][:160]}
    cells = last_stat(open(stat).read())
    r = {k: f(cells) for k, f in counts.items()}
    r["seconds"] = secs
    return r


def shlex_quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def fmt(n):
    return "{:,}".format(n) if isinstance(n, int) else str(n)


def table(designs, results):
    cols = ["luts", "registers", "carry", "ram", "lutram", "dsp"]
    print("| design | flow | LUTs | registers | carry bits | RAM | LUTRAM | DSP | seconds |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    pending, ratios = [], []
    for d in designs:
        r = results.get(d["name"], {})
        for flow, label in (("ours", "vexel (Yosys `$lut`)"), ("xilinx", "synth_xilinx"), ("ecp5", "synth_ecp5")):
            x = r.get(flow, {"error": "not run"})
            if "error" in x:
                print("| %s | %s | %s |  |  |  |  |  |  |" % (d["name"], label, "error: " + x["error"].replace("|", "/")))
                if flow == "ours":
                    pending.append((d["name"], x["error"]))
                continue
            luts = fmt(x["luts"]) + (" (%s)" % fmt(x["yosys_luts"]) if flow == "ours" else "")
            print("| %s | %s | %s | %s | %.0f |" % (d["name"], label, luts, " | ".join(fmt(x[c]) for c in cols[1:]), x["seconds"]))
        o, xi = r.get("ours", {}), r.get("xilinx", {})
        if "luts" in o and "luts" in xi:
            ratios.append((d["name"], o["luts"], xi["luts"], o["yosys_luts"]))
    print()
    print("| design | our LUTs / synth_xilinx's | LUTs placed / Yosys `$lut` |")
    print("| --- | --- | --- |")
    for name, ours_luts, xilinx_luts, yosys_luts in ratios:
        rx = "%.2f" % (ours_luts / xilinx_luts) if xilinx_luts else "- (synth_xilinx: none)"
        over = xilinx_luts and ours_luts / xilinx_luts > 1.3
        print("| %s | %s%s | %.2f |" % (name, rx, " (over 1.3)" if over else "", ours_luts / max(yosys_luts, 1)))
    if pending:
        print()
        for name, err in pending:
            print("- %s: pending (%s)" % (name, err.replace("|", "/")))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", default=os.environ.get("VEXEL_RTL_CORPUS", os.path.join(ROOT, "..", "shared", "rtl-corpus")))
    ap.add_argument("--vexel", default=os.path.join(ROOT, "build", "bin", "vexel"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--work", default="")
    ap.add_argument("--timeout", type=int, default=1800)
    ap.add_argument("--save", default="", help="keep the counts in this JSON file")
    ap.add_argument("--load", default="", help="print the table of counts a --save kept (runs nothing)")
    a = ap.parse_args()
    if not os.path.isdir(a.corpus):
        sys.exit("no corpus at %s" % a.corpus)
    designs = read_designs(a.corpus)
    if a.only:
        keep = set(a.only.split(","))
        designs = [d for d in designs if d["name"] in keep]
    if a.load:
        with open(a.load) as f:
            table(designs, json.load(f))
        return
    if not shutil.which("yosys"):
        sys.exit("yosys is not on PATH")
    work = a.work or tempfile.mkdtemp(prefix="vexel_corpus_")
    os.makedirs(work, exist_ok=True)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        jobs = {}
        for d in designs:
            jobs[pool.submit(ours, a.vexel, d, work, a.timeout)] = (d["name"], "ours")
            jobs[pool.submit(reference, "synth_xilinx", XILINX, d, work, a.timeout)] = (d["name"], "xilinx")
            jobs[pool.submit(reference, "synth_ecp5", ECP5, d, work, a.timeout)] = (d["name"], "ecp5")
        for f in concurrent.futures.as_completed(jobs):
            name, flow = jobs[f]
            try:
                results.setdefault(name, {})[flow] = f.result()
            except Exception as e:  # a failure of the script itself, named in the table
                results.setdefault(name, {})[flow] = {"error": repr(e)[:160]}
            print("done: %s %s" % (name, flow), file=sys.stderr)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(results, f, indent=1)
    table(designs, results)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
