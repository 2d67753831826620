#!/usr/bin/env bash
# The Windows gate under Wine beside the Linux one on the same recordings (32-bit float,
# bursts over hiss, at 44.1, 48 and 96 kHz), each velmarind-gate through its own
# system's VST3 and CLAP builds: how many samples differ and by how much. Both builds
# round every expression as written, but the gate's expander raises to a power on every
# quiet sample, and the C libraries' pow differ (glibc's powf; Windows' msvcrt pow, in
# double precision): the reference model decides what is right on each system
# (GateTool.*, run there), and this fails only if a gate fails or the two differ by more
# than such a rounding can (1e-6 of full scale).
# Usage: samples-beside-linux.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
work="$windows/beside-linux"
rm -rf "$work" && mkdir -p "$work"
# A home of its own: copies installed for the user play no part.
export HOME="$work/home"
mkdir -p "$HOME"
start_wine_session

plugin() {
  case "$2" in
    VST3) ls -d "$1"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3 ;;
    CLAP) ls "$1"/VelmarindNoisegate_artefacts/Release/CLAP/*.clap ;;
  esac
}
for rate in 44100 48000 96000; do
  python3 "$here/../arm64/float-wav.py" make "$work/in-$rate.wav" "$rate"
  for format in VST3 CLAP; do
    "$linux/velmarind-gate" --plugin "$(plugin "$linux" $format)" "$work/in-$rate.wav" "$work/linux-$format-$rate.wav" --quiet
    in_wine "cd '$windows' && wine velmarind-gate.exe --plugin '$(plugin "$windows" $format)' '$work/in-$rate.wav' \
      '$work/windows-$format-$rate.wav' --quiet"
    python3 "$here/../arm64/float-wav.py" compare "$work/linux-$format-$rate.wav" "$work/windows-$format-$rate.wav" \
      "$format at $rate Hz, Windows under Wine against Linux" 1e-6
  done
done
