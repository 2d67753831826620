#!/usr/bin/env bash
# Runs a recording through PipeWire's filter-chain as a desktop would run the gated
# microphone: a private PipeWire and WirePlumber on PipeWire's dummy driver, on a
# private D-Bus session; the filter-chain from the given config file as it stands; a
# stand-in microphone playing INPUT; pw-cat recording the gated source into OUTPUT.
# Every process it starts, it stops by the id it started. Fails if the filter-chain
# process is not alive at the end.
# Usage: pipewire-gated-microphone.sh CONFIG LV2_PATH INPUT.wav OUTPUT.wav
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 CONFIG LV2_PATH INPUT.wav OUTPUT.wav" >&2; exit 2; }

if [[ -z "${VELMARIND_PRIVATE_SESSION:-}" ]]; then
  exec env VELMARIND_PRIVATE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

config="$1" input="$3" output="$4"
scratch="$(mktemp -d)"
mkdir -p "$scratch/run" "$scratch/home" "$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" LV2_PATH="$2"
export PIPEWIRE_RUNTIME_DIR="$scratch/run" PIPEWIRE_LOG_SYSTEMD=false DISABLE_RTKIT=1

started=()
stop_all() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_all EXIT

start() { # start LOG COMMAND...: runs it in the background, remembers its id
  local log="$1"
  shift
  "$@" >"$scratch/$log" 2>&1 &
  started+=($!)
}

# Waits up to 10 s for a node of that name to appear in the graph.
await_node() {
  for _ in $(seq 100); do
    pw-cli ls Node 2>/dev/null | grep -q "node.name = \"$1\"" && return 0
    sleep 0.1
  done
  echo "no node $1 in the graph; the logs:" >&2
  tail -n 20 "$scratch"/*.log >&2
  return 1
}

start pipewire.log pipewire
await_node Dummy-Driver
start wireplumber.log wireplumber
start filter-chain.log pipewire -c "$config"
filter_chain=${started[-1]}
await_node velmarind_gated_microphone

# The stand-in microphone waits, unlinked, until the recording pulls the chain.
start microphone.log pw-cat --playback --channel-map mono \
  -P '{ media.class = "Audio/Source" node.name = "test_microphone" priority.session = 3000 }' "$input"
microphone=${started[-1]}
await_node test_microphone
start recorder.log pw-cat --record --target velmarind_gated_microphone --format f32 --channels 1 --channel-map mono "$output"
recorder=${started[-1]}

# The microphone ends with its file; the recorder then takes what is still in flight.
for _ in $(seq 300); do
  kill -0 "$microphone" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true

if ! kill -0 "$filter_chain" 2>/dev/null; then
  echo "the filter-chain process died; its log:" >&2
  cat "$scratch/filter-chain.log" >&2
  exit 1
fi
echo "filter-chain alive at the end"
