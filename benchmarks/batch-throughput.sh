#!/usr/bin/env bash
# Times velmarind-gate on a batch of files with one job and with two, in the same run,
# and prints the ratio (two jobs' time over one job's; lower is better).
# Usage: benchmarks/batch-throughput.sh [BUILD_DIR] [FILES] [SECONDS_EACH]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build}"
files="${2:-12}"
seconds="${3:-30}"
tool="$build/velmarind-gate"
plugin="$build/VelmarindNoisegate_artefacts/Release/VST3/Velmarind Noisegate.vst3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"

# Stereo 24-bit, 48 kHz: notes with hiss between them, a different take per file.
/usr/bin/python3 - "$work/in" "$files" "$seconds" <<'PY'
import sys, wave, numpy as np
folder, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rate = 48000
t = np.arange(int(seconds * rate)) / rate
for n in range(count):
    rng = np.random.default_rng(n)
    notes = (np.sin(2 * np.pi * (110 + 20 * n) * t) * np.exp(-6 * (t % 1.0)) * ((t % 1.0) < 0.45) * 0.3)
    audio = np.stack([notes + 0.001 * rng.uniform(-1, 1, t.size) for _ in range(2)], axis=1)
    pcm = np.clip(audio * 8388607, -8388608, 8388607).astype('<i4')
    raw = pcm.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with wave.open(f"{folder}/take-{n:02d}.wav", "wb") as w:
        w.setnchannels(2); w.setsampwidth(3); w.setframerate(rate); w.writeframes(raw)
PY

run() {
  rm -f "$work/out/"*
  local start end
  start=$(date +%s.%N)
  "$tool" --quiet --plugin "$plugin" --jobs "$1" --out-dir "$work/out" "$work/in/"*.wav
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }' 
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

one=() two=()
for _ in 1 2 3; do
  one+=("$(run 1)")
  two+=("$(run 2)")
done
m1=$(median "${one[@]}")
m2=$(median "${two[@]}")
printf 'batch of %d files x %s s (stereo 24-bit WAV, 48 kHz) on %d cores\n' "$files" "$seconds" "$(nproc)"
printf '  --jobs 1: %.3f s (runs: %s)\n' "$m1" "${one[*]}"
printf '  --jobs 2: %.3f s (runs: %s)\n' "$m2" "${two[*]}"
awk -v a="$m1" -v b="$m2" 'BEGIN { printf "  two jobs take %.2fx the time of one\n", b / a }' 
