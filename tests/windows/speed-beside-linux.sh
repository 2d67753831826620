#!/usr/bin/env bash
# The gate's own computation (processBlock, 48 kHz stereo, 512-sample blocks, the gate
# open and closed; and JUCE's bare noise gate in the same binary) in the Windows build
# under Wine beside the Linux build, measured in turns in one run with Google Benchmark.
# Prints each ratio (Windows' time over Linux's, the median of three turns each). Wine
# runs Windows code natively, so what differs is the compiled code and the C library
# under it. Fails only if the Windows gate costs more than three times the Linux one
# (a build gone wrong, not a library's speed).
# Usage: speed-beside-linux.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
work="$windows/speed-beside-linux"
rm -rf "$work" && mkdir -p "$work"
start_wine_session

filter='^(processor/(open|closed)|bareGate/(open|closed))$'
for turn in 1 2 3; do
  "$linux/benchmarks/velmarind_benchmarks" --benchmark_filter="$filter" --benchmark_min_time=0.5 \
    --benchmark_format=json >"$work/linux-$turn.json" 2>/dev/null
  in_wine "wine '$windows/benchmarks/velmarind_benchmarks.exe' --benchmark_filter='$filter' --benchmark_min_time=0.5 \
    --benchmark_format=json >'$work/windows-$turn.json' 2>/dev/null"
done
python3 - "$work" <<'PYTHON'
import json
import statistics
import sys

work = sys.argv[1]
def times(system):
    runs = [json.load(open(f"{work}/{system}-{turn}.json"))["benchmarks"] for turn in (1, 2, 3)]
    return {b["name"]: statistics.median(run[i]["cpu_time"] for run in runs) for i, b in enumerate(runs[0])}
linux, windows = times("linux"), times("windows")
worst = 0.0
for name in linux:
    ratio = windows[name] / linux[name]
    worst = max(worst, ratio) if name.startswith("processor") else worst
    print(f"{name}: Windows under Wine {windows[name]:.0f} ns, Linux {linux[name]:.0f} ns per 512-sample block: {ratio:.2f}x")
if worst > 3.0:
    sys.exit(f"FAIL: the Windows gate costs {worst:.2f} times the Linux one")
PYTHON
