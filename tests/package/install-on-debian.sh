#!/usr/bin/env bash
# The Debian package on a fresh, minimal Debian of the given release, of the
# architecture the build tree is for (debian-root.sh; an arm64 root runs under qemu).
# In it: `apt install ./the.deb` (apt brings its dependencies from Debian's archive),
# velmarind-gate on a WAV, a FLAC, an Ogg Vorbis and an MP3 recording through the
# installed VST3 and both installed LV2 editions, with outputs byte for byte those of
# the build's own tool and VST3; the root's own lv2apply (lilv-utils) running both LV2
# editions; the stand-alone program's window on an X server of this machine; then `apt
# purge`, after which none of the package's files may be left. Then the portable
# tarball, the same way, installed with its install.sh by a normal user and removed
# with --uninstall (left out with --package-only).
# Usage: install-on-debian.sh BUILD_DIR PORTABLE_BUILD_DIR RELEASE [--package-only]
#        (as root; RELEASE bookworm or trixie; the .deb and the tarball already made)
set -euo pipefail
build="$(cd "$1" && pwd)"
portable="$(cd "$2" && pwd)"
release="$3"
with_tarball=1
[[ "${4:-}" != --package-only ]] || with_tarball=0
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/debian-root.sh"
source "$here/../../scripts/aarch64-binfmt.sh"

arch=$(sed -n 's/^JUCE_TARGET_ARCHITECTURE:INTERNAL=//p' "$build/CMakeCache.txt") # x86_64, aarch64
deb_arch=$(dpkg-architecture -t "$arch-linux-gnu" -q DEB_HOST_ARCH 2>/dev/null)      # amd64, arm64
package=$(ls "$build"/velmarind-noisegate_*_"$deb_arch".deb)
tarball=""
((with_tarball == 0)) || tarball=$(ls "$portable"/velmarind-noisegate-*-linux-"$arch".tar.xz)
lv2_uri=$(sed -n 's/^VELMARIND_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [[ -z "$xvfb_pid" ]] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }
  remove_root
  aarch64_binfmt_off
  rm -rf "$work"
}
trap cleanup EXIT
step() { printf '\n== %s (Debian %s %s)\n' "$*" "$release" "$deb_arch"; }

[[ "$arch" == "$(uname -m)" ]] || aarch64_binfmt_on

step "a fresh minimal root"
fresh_root "$release" "$deb_arch"

step "what the build itself makes of the recordings"
# Three seconds of 24-bit stereo, and its left channel as mono: notes between stretches
# of hiss at -60 dBFS.
python3 - "$work/demo.wav" "$work/demo-mono.wav" <<'PYTHON'
import math, random, struct, sys, wave
random.seed(7)
stereo, mono = bytearray(), bytearray()
for i in range(3 * 48000):
    note = (i // 4800) % 3 == 0
    for channel in range(2):
        x = 0.3 * math.sin(2 * math.pi * 220 * i / 48000) if note else random.uniform(-1e-3, 1e-3)
        sample = struct.pack("<i", int(x * 8388607))[:3]
        stereo += sample
        if channel == 0:
            mono += sample
for path, channels, frames in ((sys.argv[1], 2, stereo), (sys.argv[2], 1, mono)):
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(3)
        out.setframerate(48000)
        out.writeframes(bytes(frames))
PYTHON
# The same audio as FLAC, Ogg Vorbis and MP3: the codecs the package carries, on a
# system that has none of their libraries. Results are FLAC, which MP3 cannot be.
# (The build's own VST3 throughout: not a copy README's first command installed in ~/.vst3,
# which may be of another architecture.)
vst3="$(ls -d "$build"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3)"
"$build/velmarind-gate" --plugin "$vst3" "$work/demo.wav" "$work/demo.flac" --bypass --quiet
sox "$work/demo.wav" "$work/demo.ogg"
ffmpeg -v error -i "$work/demo.wav" -c:a libmp3lame "$work/demo.mp3"
inputs=(demo.wav demo.flac demo.ogg demo.mp3)
for input in "${inputs[@]}"; do
  "$build/velmarind-gate" --plugin "$vst3" "$work/$input" "$work/expected-$input.flac" --threshold -50 --quiet
done
for input in demo.wav demo-mono.wav; do
  "$build/velmarind-gate" --plugin "$vst3" "$work/$input" "$work/expected-$input" --threshold -50 --quiet
done
mkdir -p "$root/tmp/check"
cp "$package" $tarball "${inputs[@]/#/$work/}" "$work/demo-mono.wav" "$root/tmp/check/"
chmod -R a+rwX "$root/tmp/check"

step "apt install ./$(basename "$package")"
in_root "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends /tmp/check/$(basename "$package") lilv-utils xz-utils >/tmp/check/apt.log 2>&1 || { tail -n 30 /tmp/check/apt.log; exit 1; }"
in_root "dpkg-query -W velmarind-noisegate"
in_root "test -f '/usr/lib/clap/Velmarind Noisegate.clap'"

# What a user runs: velmarind-gate through the installed VST3 (its default) and both LV2
# editions (the stereo one on stereo files, the mono one on the mono file), and the
# root's lv2apply on both editions.
cat >"$root/tmp/check/runs.sh" <<'RUNS'
#!/bin/bash
# runs.sh GATE LV2_BUNDLE LV2_URI OUTPUT_PREFIX
set -euo pipefail
gate="$1" lv2="$2" uri="$3" prefix="$4"
cd /tmp/check
for input in demo.wav demo.flac demo.ogg demo.mp3; do
  "$gate" "$input" "$prefix-vst3-$input.flac" --threshold -50 --quiet
  "$gate" --plugin "$lv2" "$input" "$prefix-lv2-$input.flac" --threshold -50 --quiet
done
"$gate" --plugin "$lv2" demo-mono.wav "$prefix-lv2-demo-mono.wav" --threshold -50 --quiet
lv2apply -i demo.wav -o "$prefix-lv2apply-demo.wav" -c threshold -50 "$uri"
lv2apply -i demo-mono.wav -o "$prefix-lv2apply-demo-mono.wav" -c threshold -50 "$uri-mono"
RUNS
chmod a+rx "$root/tmp/check/runs.sh"

# An X server of this machine, which the root's programs reach through its socket.
step "an X server for the stand-alone program"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(cat "$work/display")"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && root_mounts+=("$root/tmp/.X11-unix")
echo "Xvfb on $display"

# standalone_window USER PROGRAM: starts the installed program as USER until its window
# shows (2 min at most: emulated on a busy machine, it starts slowly), then ends it.
standalone_window() {
  local user="$1" program="$2" home pid found=1
  home=$(in_root "getent passwd $user | cut -d: -f6")
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="$home" LANG=C.UTF-8 DISPLAY="$display" \
    PATH=/usr/local/bin:/usr/bin:/bin "$program" >"$work/$user-standalone.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    # The program's own window, by its title (JUCE's helper windows only share its class).
    if DISPLAY="$display" xwininfo -root -tree | grep -E '^ *0x[0-9a-f]+ "Velmarind Noisegate":' | head -n 1; then
      found=0
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ((found)); then
    echo "FAIL: no window of the stand-alone program" >&2
    cat "$work/$user-standalone.log" >&2
    return 1
  fi
}

# check_runs USER GATE LV2_BUNDLE STAND_ALONE
check_runs() {
  local user="$1"
  step "velmarind-gate, lv2apply and the stand-alone program, installed, run by $user"
  in_root "runuser -u $user -- env HOME=\$(getent passwd $user | cut -d: -f6) /tmp/check/runs.sh '$2' '$3' '$lv2_uri' $user"
  for input in "${inputs[@]}"; do
    cmp "$work/expected-$input.flac" "$root/tmp/check/$user-vst3-$input.flac"
    cmp "$work/expected-$input.flac" "$root/tmp/check/$user-lv2-$input.flac"
    echo "$input: the installed VST3 and LV2 give the build's output byte for byte"
  done
  cmp "$work/expected-demo-mono.wav" "$root/tmp/check/$user-lv2-demo-mono.wav"
  echo "demo-mono.wav: the installed mono LV2 edition gives the build's output byte for byte"
  # lv2apply writes through libsndfile, which may round a float to 24 bits differently.
  for input in demo.wav demo-mono.wav; do
    python3 "$here/same-audio.py" "$work/expected-$input" "$root/tmp/check/$user-lv2apply-$input" \
      "lv2apply on $input" 2
  done
  standalone_window "$user" "$4"
}
check_runs root velmarind-gate "/usr/lib/lv2/Velmarind Noisegate.lv2" /usr/bin/velmarind-noisegate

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
echo "package installed, ran and was removed cleanly on Debian $release $deb_arch"
((with_tarball)) || exit 0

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
echo "tarball installed, ran and was removed cleanly by a normal user on Debian $release $deb_arch"
