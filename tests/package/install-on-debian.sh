#!/usr/bin/env bash
# The Debian package on a fresh, minimal Debian of the given release (debian-root.sh).
# In it: `apt install ./the.deb` (apt brings its dependencies from Debian's
# archive), velmarind-gate on a WAV, a FLAC, an Ogg Vorbis and an MP3 recording through
# the installed VST3 and the installed LV2, with outputs byte for byte those of the
# build's own tool and VST3, the
# stand-alone program started under Xvfb and its window found, then `apt purge`, after
# which none of the package's files may be left. Then the portable tarball, the same
# way, installed with its install.sh by a normal user and removed with --uninstall.
# Usage: install-on-debian.sh BUILD_DIR PORTABLE_BUILD_DIR RELEASE
#        (as root; RELEASE bookworm or trixie; the .deb and the tarball already made)
set -euo pipefail
build="$(cd "$1" && pwd)"
portable="$(cd "$2" && pwd)"
release="$3"
package=$(ls "$build"/velmarind-noisegate_*_amd64.deb)
tarball=$(ls "$portable"/velmarind-noisegate-*-linux-x86_64.tar.xz)
work="$(mktemp -d)"
source "$(dirname "${BASH_SOURCE[0]}")/debian-root.sh"
trap 'remove_root; rm -rf "$work"' EXIT
step() { printf '\n== %s (Debian %s)\n' "$*" "$release"; }

step "a fresh minimal root"
fresh_root "$release"

step "what the build itself makes of two recordings"
# Three seconds of 24-bit stereo: notes between stretches of hiss at -60 dBFS.
python3 - "$work/demo.wav" <<'PYTHON'
import math, random, struct, sys, wave
random.seed(7)
frames = bytearray()
for i in range(3 * 48000):
    note = (i // 4800) % 3 == 0
    for channel in range(2):
        x = 0.3 * math.sin(2 * math.pi * 220 * i / 48000) if note else random.uniform(-1e-3, 1e-3)
        frames += struct.pack("<i", int(x * 8388607))[:3]
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(3)
    out.setframerate(48000)
    out.writeframes(bytes(frames))
PYTHON
# The same audio as FLAC, Ogg Vorbis and MP3: the codecs the package carries, on a
# system that has none of their libraries. Results are FLAC, which MP3 cannot be.
"$build/velmarind-gate" "$work/demo.wav" "$work/demo.flac" --bypass --quiet
sox "$work/demo.wav" "$work/demo.ogg"
ffmpeg -v error -i "$work/demo.wav" -c:a libmp3lame "$work/demo.mp3"
inputs=(demo.wav demo.flac demo.ogg demo.mp3)
vst3="$(ls -d "$build"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3)"
for input in "${inputs[@]}"; do
  "$build/velmarind-gate" --plugin "$vst3" "$work/$input" "$work/expected-$input.flac" --threshold -50 --quiet
done
mkdir -p "$root/tmp/check"
cp "$package" "$tarball" "${inputs[@]/#/$work/}" "$root/tmp/check/"
chmod -R a+rwX "$root/tmp/check"

step "apt install ./$(basename "$package")"
in_root "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends /tmp/check/$(basename "$package") xvfb xauth x11-utils xz-utils >/tmp/check/apt.log 2>&1 || { tail -n 30 /tmp/check/apt.log; exit 1; }"
in_root "dpkg-query -W velmarind-noisegate"
in_root "test -f '/usr/lib/clap/Velmarind Noisegate.clap'"

# What a user runs: velmarind-gate through the installed VST3 (its default) and LV2 on
# both recordings, and the stand-alone program under Xvfb until its window shows.
cat >"$root/tmp/check/runs.sh" <<'RUNS'
#!/bin/bash
# runs.sh GATE LV2_BUNDLE STAND_ALONE OUTPUT_PREFIX
set -euo pipefail
gate="$1" lv2="$2" standalone="$3" prefix="$4"
cd /tmp/check
for input in demo.wav demo.flac demo.ogg demo.mp3; do
  "$gate" "$input" "$prefix-vst3-$input.flac" --threshold -50 --quiet
  "$gate" --plugin "$lv2" "$input" "$prefix-lv2-$input.flac" --threshold -50 --quiet
done
xvfb-run -a bash -c '
  "$1" >"/tmp/check/$2-standalone.log" 2>&1 & pid=$!
  for i in $(seq 50); do xwininfo -root -tree | grep -q "\"Velmarind Noisegate\"" && break; sleep 0.2; done
  xwininfo -root -tree | grep "\"Velmarind Noisegate\"" | head -n 1
  xwininfo -root -tree | grep -q "\"Velmarind Noisegate\""; found=$?
  kill $pid; wait $pid 2>/dev/null
  exit $found' _ "$standalone" "$prefix" || { echo "FAIL: no window of the stand-alone program" >&2; cat "$prefix-standalone.log" >&2; exit 1; }
RUNS
chmod a+rx "$root/tmp/check/runs.sh"

# check_runs USER GATE LV2_BUNDLE STAND_ALONE
check_runs() {
  local user="$1"
  step "velmarind-gate and the stand-alone program, installed, run by $user"
  in_root "runuser -u $user -- env HOME=\$(getent passwd $user | cut -d: -f6) /tmp/check/runs.sh '$2' '$3' '$4' $user"
  for input in "${inputs[@]}"; do
    cmp "$work/expected-$input.flac" "$root/tmp/check/$user-vst3-$input.flac"
    cmp "$work/expected-$input.flac" "$root/tmp/check/$user-lv2-$input.flac"
    echo "$input: the installed VST3 and LV2 give the build's output byte for byte"
  done
}
check_runs root velmarind-gate "/usr/lib/lv2/Velmarind Noisegate.lv2" velmarind-noisegate

step "apt purge leaves nothing behind"
files=$(dpkg-deb -c "$package" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sed 's|^\./|/|; s|/$||')
in_root "apt-get purge -y -q velmarind-noisegate >/dev/null"
left=0
while IFS= read -r path; do
  [[ -z "$path" || "$path" =~ ^/usr(/(bin|lib|share|share/doc|share/man|share/man/man1|share/applications|share/icons(/.*)?))?$ ]] && continue
  if [[ -e "$root$path" ]]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <<<"$files"
[[ $left -eq 0 ]]
echo "package installed, ran and was removed cleanly on Debian $release"

step "the portable tarball, installed by a normal user"
in_root "useradd --create-home player"
name=$(basename "$tarball" .tar.xz)
in_root "runuser -u player -- bash -c 'cd ~ && tar -xJf /tmp/check/$name.tar.xz && $name/install.sh'"
in_root "test -f '/home/player/.clap/Velmarind Noisegate.clap'"
check_runs player /home/player/.local/bin/velmarind-gate "/home/player/.lv2/Velmarind Noisegate.lv2" /home/player/.local/bin/velmarind-noisegate
in_root "runuser -u player -- bash -c '~/$name/install.sh --uninstall'"
leftovers=$(cd "$root/home/player" && find .vst3 .lv2 .clap .local -type f 2>/dev/null || true)
if [[ -n "$leftovers" ]]; then
  echo "FAIL: left behind in the user's home:" >&2
  echo "$leftovers" >&2
  exit 1
fi
echo "tarball installed, ran and was removed cleanly by a normal user on Debian $release"
