#!/usr/bin/env bash
# The arm64 gate beside the x86-64 one on the same recordings (32-bit float, bursts over
# hiss, at 44.1, 48 and 96 kHz), each through its own VST3 and LV2 builds: how many
# samples differ and by how much. The arm64 build rounds every expression as written
# (the toolchain file), so they agree bit for bit; but the C libraries' expf and powf
# may still round differently on some processor, and the reference model decides what
# is right (Arm64.*TheModel*). So this measures, and fails only if a gate fails or the
# two differ by more than a rounding could (1e-5 of full scale).
# Usage: compare-with-x86.sh X86_BUILD_DIR ARM64_BUILD_DIR
set -euo pipefail
x86="$(cd "$1" && pwd)"
arm64="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/aarch64-binfmt.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"; aarch64_binfmt_off' EXIT
aarch64_binfmt_on
# A home of its own: copies installed in ~/.vst3 or ~/.lv2 (README's first command puts
# the x86-64 ones there) are no part of this comparison.
export HOME="$work/home"
mkdir -p "$HOME"
unset LV2_PATH

bundle() { ls -d "$1"/VelmarindNoisegate_artefacts/Release/"$2"/*."${2,,}"; }
for rate in 44100 48000 96000; do
  python3 "$here/float-wav.py" make "$work/in-$rate.wav" "$rate"
  for format in VST3 LV2; do
    "$x86/velmarind-gate" --plugin "$(bundle "$x86" $format)" "$work/in-$rate.wav" "$work/x86-$format-$rate.wav" --quiet
    "$arm64/velmarind-gate" --plugin "$(bundle "$arm64" $format)" "$work/in-$rate.wav" "$work/arm64-$format-$rate.wav" --quiet
    python3 "$here/float-wav.py" compare "$work/x86-$format-$rate.wav" "$work/arm64-$format-$rate.wav" \
      "$format at $rate Hz, arm64 against x86-64" 1e-5
  done
done
