#!/usr/bin/env bash
# A CLAP host that no one here wrote, as a user works it: Debian 13's Qtractor in a fresh
# Debian 13 root (debian-root.sh), with JACK's dummy driver under Xvfb, opens a session
# holding each edition (its threshold saved at -60 dB). From the track's plug-in menu,
# Edit opens the pedal and Properties Qtractor's parameter window; the pedal's knob is
# dragged up; the parameter window follows, and the session Qtractor then saves holds the
# new threshold, as its parameter and in the plug-in's state alike.
# Qtractor will not start its engine without the ALSA sequencer, which the kernels of
# containers and build machines often lack: a stand-in for the calls it makes is
# preloaded (MIDI is not needed here).
# Pictures of each edition's editor and parameter window go to OUT_DIR.
# Usage: editor-in-qtractor.sh CLAP_FILE OUT_DIR   (as root)
set -euo pipefail
clap="$1" out="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../package/debian-root.sh"
trap remove_root EXIT

fresh_root trixie
in_root "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends qtractor jackd2 jack-example-tools xvfb x11-utils x11-apps xdotool netpbm >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; exit 1; }"
echo "Qtractor $(in_root "dpkg-query -W -f='\${Version}' qtractor")"
mkdir -p "$root/usr/lib/clap" "$root/root/session" "$out"
cp "$clap" "$root/usr/lib/clap/Velmarind Noisegate.clap"
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$root/root/alsa-sequencer-stand-in.so" "$here/alsa-sequencer-stand-in.c"
cp "$here/drive-qtractor.sh" "$root/root/"

# The share of a picture's pixels that are the pedal's red.
red_share() {
  python3 - "$1" <<'PYTHON'
import sys
with open(sys.argv[1], "rb") as file:
    blob = file.read()
fields, position = [], 0
while len(fields) < 4:  # P6, width, height, maximum
    while blob[position:position + 1].isspace():
        position += 1
    end = position
    while not blob[end:end + 1].isspace():
        end += 1
    fields.append(blob[position:end])
    position = end
pixels = blob[position + 1:]
red = sum(1 for i in range(0, len(pixels) - 2, 3) if pixels[i] > 150 and pixels[i + 1] < 80 and pixels[i + 2] < 80)
print(f"{red / (len(pixels) // 3):.3f}")
PYTHON
}

for edition in "stereo 0 Velmarind Noisegate" "mono 1 Velmarind Noisegate Mono"; do
  read -r name index label <<<"$edition"
  python3 "$here/session.py" write "$root/root/session/gate.qtr" /root/session "/usr/lib/clap/Velmarind Noisegate.clap" \
    "$index" "$label" -60
  if ! in_root "bash /root/drive-qtractor.sh $name"; then
    tail -n 20 "$root/root/out/$name-qtractor.log" >&2 || true
    cp "$root/root/out/$name"-*.png "$out/" 2>/dev/null || true
    exit 1
  fi
  cp "$root/root/out/$name"-*.png "$out/"

  share=$(red_share "$root/root/out/$name-editor.ppm")
  python3 -c "import sys; sys.exit(0 if $share > 0.25 else 1)" ||
    { echo "FAIL: $name: Qtractor's editor window does not show the pedal (red share $share)" >&2; exit 1; }
  read -r parameter saved on <<<"$(python3 "$here/session.py" read "$root/root/session/gate.qtr")"
  python3 - "$parameter" "$saved" "$on" <<'PYTHON' || exit 1
import struct
import sys
parameter, saved, on = (float(x) for x in sys.argv[1:])
as_float = struct.unpack("<f", struct.pack("<f", parameter))[0]
if not parameter > -50.0 or as_float != saved or on != 1.0:
    sys.exit(f"FAIL: after the drag the session holds the parameter at {parameter} dB and the state at "
             f"{saved} dB, {on} (the knob started at -60 dB)")
PYTHON
  echo "$label: Qtractor opened its editor (red share $share), its parameter window and saved session followed the" \
    "knob from -60 to $parameter dB; pictures in $out/$name-*.png"
done
