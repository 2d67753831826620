#!/usr/bin/env bash
# The Debian package on a fresh, minimal Debian of the given release: a root made with
# debootstrap (kept as a tarball between runs, outside the git tree), unpacked anew for
# each run. In it: `apt install ./the.deb` (apt brings its dependencies from Debian's
# archive), velmarind-gate on a WAV and a FLAC file through the installed VST3 and the
# installed LV2, with outputs byte for byte those of the build's own tool and VST3, the
# stand-alone program started under Xvfb and its window found, then `apt purge`, after
# which none of the package's files may be left.
# Usage: install-on-debian.sh BUILD_DIR RELEASE   (as root; RELEASE bookworm or trixie)
set -euo pipefail
build="$(cd "$1" && pwd)"
release="$2"
cache="${VELMARIND_DEBIAN_ROOTS:-/var/cache/velmarind-debian-roots}"
mirror="${VELMARIND_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
package=$(ls "$build"/velmarind-noisegate_*_amd64.deb)
root="$(mktemp -d /var/tmp/velmarind-$release-XXXXXX)"
work="$(mktemp -d)"

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  rm -rf "$root" "$work"
}
trap cleanup EXIT
step() { printf '\n== %s (Debian %s)\n' "$*" "$release"; }

step "a fresh minimal root"
mkdir -p "$cache/apt-archives-$release"
if [[ ! -f "$cache/$release.tar" ]]; then
  debootstrap --variant=minbase "$release" "$cache/$release.new" "$mirror" >"$cache/$release.log"
  tar -C "$cache/$release.new" -cf "$cache/$release.tar.new" .
  mv "$cache/$release.tar.new" "$cache/$release.tar"
  rm -rf "$cache/$release.new"
fi
tar -C "$root" -xf "$cache/$release.tar"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
for place in dev dev/pts; do
  mount --bind "/$place" "$root/$place" && mounted+=("$root/$place")
done
# Downloaded packages are kept between runs.
mount --bind "$cache/apt-archives-$release" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}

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
"$build/velmarind-gate" "$work/demo.wav" "$work/demo.flac" --bypass --quiet # the same audio, as FLAC
vst3="$(ls -d "$build"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3)"
for input in demo.wav demo.flac; do
  "$build/velmarind-gate" --plugin "$vst3" "$work/$input" "$work/expected-${input}" --threshold -50 --quiet
done
mkdir -p "$root/tmp/check"
cp "$package" "$work/demo.wav" "$work/demo.flac" "$root/tmp/check/"

step "apt install ./$(basename "$package")"
in_root "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends /tmp/check/$(basename "$package") xvfb xauth x11-utils >/tmp/check/apt.log 2>&1 || { tail -n 30 /tmp/check/apt.log; exit 1; }"
in_root "dpkg-query -W velmarind-noisegate"

step "velmarind-gate through the installed VST3 and LV2"
for input in demo.wav demo.flac; do
  in_root "cd /tmp/check && velmarind-gate $input vst3-$input --threshold -50 --quiet &&
           velmarind-gate --plugin '/usr/lib/lv2/Velmarind Noisegate.lv2' $input lv2-$input --threshold -50 --quiet"
  cmp "$work/expected-$input" "$root/tmp/check/vst3-$input"
  cmp "$work/expected-$input" "$root/tmp/check/lv2-$input"
  echo "$input: the installed VST3 and LV2 give the build's output byte for byte"
done

step "the stand-alone program under Xvfb"
in_root "xvfb-run -a bash -c 'velmarind-noisegate >/tmp/check/standalone.log 2>&1 & pid=\$!
  for i in \$(seq 50); do xwininfo -root -tree | grep -q \"Velmarind Noisegate\" && break; sleep 0.2; done
  xwininfo -root -tree | grep \"Velmarind Noisegate\" | head -n 1; found=\$?
  kill \$pid; wait \$pid 2>/dev/null; exit \$found'" || {
  echo "FAIL: no window of the stand-alone program" >&2
  cat "$root/tmp/check/standalone.log" >&2
  exit 1
}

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
