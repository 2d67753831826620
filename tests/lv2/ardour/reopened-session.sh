#!/usr/bin/env bash
# Debian's Ardour, headless, reopens a session holding an LV2 edition and renders it: the
# render must sound as Ardour's controls show, bit for bit what velmarind-gate makes of
# the signal Ardour gave the gate at that threshold.
#   set-at-once    the Threshold set to -3 dB and the session saved before Ardour's next
#                  cycle (Ardour writes its controls to the ports only in its cycles)
#   automated      the Threshold set to -3 dB and automated there (Ardour then writes it
#                  to the port in every cycle while the session plays), saved at once
#   first-edition  a session of the first LV2 edition, whose state held the 8 bytes
#                  (-20 dB, on) and which had no threshold and switch ports: it sounds
#                  as saved
#   first-edition-saved-twice  that session opened in Ardour and saved, twice, without
#                  touching the gate: it still sounds as the first edition saved it
#   first-edition-moved-at-once  that session opened, the Threshold moved to -3 dB and
#                  saved before Ardour's next cycle
#   first-edition-moved-after-run  the same, saved after the engine ran with it
# Usage: reopened-session.sh BUILD_DIR stereo|mono CASE
set -euo pipefail
build="$(cd "$1" && pwd)" edition="$2" case="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Debian's Ardour (7 on Debian 12, 8 on Debian 13): its headless programs are named by
# its major version, as is its configuration folder.
ardour_lua="$(find /usr/bin -name 'ardour[0-9]*-lua' | sort -V | tail -n 1)"
[[ -n "$ardour_lua" ]] || { echo "Ardour's headless programs are missing (Debian package ardour)" >&2; exit 1; }
ardour="$(basename "$ardour_lua" -lua)"

# Ardour's configuration and its Lua scripts in a home of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/$ardour/scripts"
cp "$here/test-signal.lua" "$XDG_CONFIG_HOME/$ardour/scripts/velmarind_test_signal.lua"
export LV2_PATH="$build/VelmarindNoisegate_artefacts/Release/LV2"
uri="$(cmake -L -N "$build" | sed -n 's/^VELMARIND_LV2_URI:STRING=//p')"
channels=2 threshold_port=4
if [[ "$edition" == mono ]]; then
  uri="$uri-mono"
  channels=1 threshold_port=2
fi

# The threshold the render must have, and the one a wrong restore would give: the saved
# bytes, which Ardour's controls never reached (-42.05).
expected=-3 wrong=(-42.05) automated=0 prepared="$case"
case "$case" in
  set-at-once) ;;
  automated) automated=1 ;;
  first-edition) expected=-20 ;;
  first-edition-saved-twice) expected=-20 prepared=first-edition ;;
  first-edition-moved-*) wrong=(-20 -42.05) prepared=first-edition ;;
  *) echo "unknown case $case" >&2 && exit 2 ;;
esac

# Runs one of Ardour's programs: run_ardour LOG FOLDER COMMAND..., its output in LOG,
# FOLDER (if not -) removed before each attempt. Debian 12's ardour7-export now and then
# aborts as it starts a render: "double free or corruption" in its own
# ARDOUR::PortExportChannel destructor, called from the tool's main() (seen in up to a
# quarter of the runs of some sessions on a busy machine, and in sessions without our
# plug-in, an empty track among them), and once in a while it hangs as it writes the
# render. A run that dies of a signal, or is still running after two minutes (a run takes
# seconds), is made again, up to ten times in all.
run_ardour() {
  local log="$1" folder="$2" status
  shift 2
  for attempt in $(seq 10); do
    [[ "$folder" == - ]] || rm -rf "$folder"
    status=0
    timeout -k 10 120 "$@" >"$log" 2>&1 || status=$?
    ((status > 128 || status == 124)) || break
    if ((status == 124)); then
      echo "note: Ardour hung (attempt $attempt): $*" >&2
    else
      echo "note: Ardour died of signal $((status - 128)) (attempt $attempt): $*" >&2
    fi
  done
  ((status == 0)) || { cat "$log"; return 1; }
}

session="$work/session"
run_ardour "$work/make.log" "$session" env VELMARIND_SESSION="$session" VELMARIND_URI="$uri" \
  VELMARIND_CHANNELS="$channels" VELMARIND_THRESHOLD=-3 VELMARIND_AUTOMATED="$automated" \
  VELMARIND_THRESHOLD_PORT="$threshold_port" "$ardour_lua" "$here/make-session.lua"
grep -q '^made ' "$work/make.log" || { cat "$work/make.log"; exit 1; }
python3 "$here/session-file.py" "$session" "$prepared"

# The session opened and saved again in Ardour, as a user would.
resave() {
  run_ardour "$work/resave.log" - env VELMARIND_SESSION="$session" "$@" "$ardour_lua" "$here/resave-session.lua"
  grep -q '^saved ' "$work/resave.log" || { cat "$work/resave.log"; exit 1; }
}
case "$case" in
  first-edition-saved-twice) resave && resave ;;
  first-edition-moved-at-once) resave VELMARIND_THRESHOLD=-3 VELMARIND_RUN_AFTER_MOVE=0 ;;
  first-edition-moved-after-run) resave VELMARIND_THRESHOLD=-3 VELMARIND_RUN_AFTER_MOVE=500 ;;
esac

for snapshot in gate dry; do
  run_ardour "$work/export-$snapshot.log" - "/usr/bin/$ardour-export" -b float -o "$work/$snapshot.wav" "$session" "$snapshot"
done
gate_tool="$build/velmarind-gate"
plugin="$build/VelmarindNoisegate_artefacts/Release/VST3/Velmarind Noisegate.vst3"
"$gate_tool" "$work/dry.wav" "$work/expected.wav" --threshold "$expected" --plugin "$plugin" --quiet
others=()
for threshold in "${wrong[@]}"; do
  "$gate_tool" "$work/dry.wav" "$work/at$threshold.wav" --threshold "$threshold" --plugin "$plugin" --quiet
  others+=("$work/at$threshold.wav")
done
# Debian's Python, which has numpy (python3-numpy), whatever python3 is first on the PATH.
/usr/bin/python3 "$here/compare.py" "$edition, $case: velmarind-gate --threshold $expected" \
  "$work/gate.wav" "$work/expected.wav" "${others[@]}"
