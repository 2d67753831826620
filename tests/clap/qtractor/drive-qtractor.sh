#!/usr/bin/env bash
# Runs inside the Debian 13 root (editor-in-qtractor.sh): Qtractor with JACK's dummy
# driver under Xvfb, on the session /root/session/gate.qtr holding one CLAP plug-in, as a
# user works it: the track's plug-in menu, Edit (the pedal opens), Properties (Qtractor's
# parameter window), a drag of the pedal's knob, then Qtractor saves the session.
# Pictures of the windows go to /root/out/NAME-*.png (and .ppm for the checks).
# Usage: drive-qtractor.sh NAME
set -euo pipefail
name="$1"
out=/root/out
mkdir -p "$out"
export HOME=/root LANG=C.UTF-8 DISPLAY=:7

pids=()
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap stop_all EXIT

# Waits until the command succeeds, for at most SECONDS: until SECONDS COMMAND...
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

picture() { # picture WINDOW FILE: the window's pixels, as PPM and PNG
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null >"$2.ppm"
  pnmtopng <"$2.ppm" >"$2.png"
}

Xvfb :7 -screen 0 1600x1000x24 -nolisten tcp >"$out/$name-xvfb.log" 2>&1 &
pids+=($!)
until_true 30 xdpyinfo >/dev/null 2>&1
jackd --no-realtime -d dummy -r 48000 -p 512 >"$out/$name-jack.log" 2>&1 &
pids+=($!)
until_true 30 jack_lsp >/dev/null 2>&1
LD_PRELOAD=/root/alsa-sequencer-stand-in.so qtractor /root/session/gate.qtr >"$out/$name-qtractor.log" 2>&1 &
qtractor=$!
pids+=("$qtractor")

main_window() { xdotool search --name 'gate[.]qtr' | head -n 1; }
until_true 60 main_window >/dev/null
main=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y
# Track 1's plug-in list, in the track's Bus column, holds the plug-in.
item_x=$((main_x + 183)) item_y=$((main_y + 179))

plugin_windows() { xdotool search --name '^Velmarind Noisegate' 2>/dev/null || true; }
windows_at_least() { (($(plugin_windows | wc -l) >= $1)); }
# An entry of the plug-in's context menu in the track, by its key, until the window it
# opens is there (the track may still be loading when the main window shows).
open_from_menu() { # open_from_menu KEY WINDOWS_THEN
  for _ in $(seq 6); do
    xdotool mousemove "$item_x" "$item_y" click 3
    sleep 1
    xdotool key "$1"
    until_true 10 windows_at_least "$2" && return 0
    xdotool key Escape
  done
  return 1
}

# Edit: the pedal, in a window of Qtractor's (where the session puts it: 640,60).
open_from_menu e 1 || { echo "FAIL: the plug-in's Edit entry opened no editor" >&2; exit 1; }
editor=$(plugin_windows | head -n 1)
sleep 2 # its first paint
picture "$editor" "$out/$name-editor"
eval "$(xdotool getwindowgeometry --shell "$editor")"
editor_x=$X editor_y=$Y editor_w=$WIDTH editor_h=$HEIGHT

# Properties: Qtractor's own window of the plug-in's parameters (at 20,420).
open_from_menu p 2 || { echo "FAIL: the plug-in's Properties entry opened no window" >&2; exit 1; }
form=$(plugin_windows | grep -vx "$editor" | head -n 1)
sleep 2
picture "$form" "$out/$name-parameters-before"

# The knob, dragged up by 60 pixels as a hand would.
knob_x=$((editor_x + editor_w * 515 / 1000)) knob_y=$((editor_y + editor_h * 441 / 1000))
xdotool mousemove "$knob_x" "$knob_y" mousedown 1
for _ in $(seq 10); do
  xdotool mousemove_relative -- 0 -6
  sleep 0.05
done
xdotool mouseup 1

# Qtractor's parameter window follows (its threshold row changes).
row_changed() {
  picture "$form" "$out/$name-parameters-after"
  ! cmp -s <(pamcut -top 60 -height 30 "$out/$name-parameters-before.ppm") \
    <(pamcut -top 60 -height 30 "$out/$name-parameters-after.ppm")
}
until_true 30 row_changed || { echo "FAIL: Qtractor's parameter window did not follow the knob" >&2; exit 1; }
sleep 1
picture "$form" "$out/$name-parameters-after"
picture "$editor" "$out/$name-editor-after"

# Qtractor saves its session on SIGUSR1.
touch -d '2000-01-01 UTC' /root/session/gate.qtr
kill -USR1 "$qtractor"
saved() { [[ "$(stat -c %Y /root/session/gate.qtr)" != 946684800 ]] && grep -q '</session>' /root/session/gate.qtr; }
until_true 30 saved || { echo "FAIL: Qtractor did not save the session" >&2; exit 1; }
sleep 1
echo "drove Qtractor: $name"
