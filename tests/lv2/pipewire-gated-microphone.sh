#!/usr/bin/env bash
# Runs a recording through PipeWire's filter-chain as a desktop would run the gated
# microphone: a private PipeWire and WirePlumber on PipeWire's dummy driver, on a
# private D-Bus session; the filter-chain from the given config file as it stands; a
# stand-in microphone playing INPUT. RECORDER (velmarind-pipewire-recorder) records,
# in the same graph cycles, what the microphone gave the chain and the gated source,
# as the two channels of OUTPUT, and says where the graph's clock broke its sequence.
# Every process it starts, it stops by the id it started. Fails if the filter-chain
# process is not alive at the end.
# Usage: pipewire-gated-microphone.sh CONFIG LV2_PATH RECORDER INPUT.wav OUTPUT.wav
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: $0 CONFIG LV2_PATH RECORDER INPUT.wav OUTPUT.wav" >&2; exit 2; }

if [[ -z "${VELMARIND_PRIVATE_SESSION:-}" ]]; then
  exec env VELMARIND_PRIVATE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

config="$1" recorder_program="$3" input="$4" output="$5"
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

# Long graph cycles (170 ms) leave every real-time thread ample time on a busy machine.
pw-metadata -n settings 0 clock.force-quantum 8192 >/dev/null

start recorder.log "$recorder_program" "$output" 60
recorder=${started[-1]}
await_node velmarind_test_recorder

# The stand-in microphone; WirePlumber links it to the chain as the default source.
start microphone.log pw-cat --playback --channel-map mono \
  -P '{ media.class = "Audio/Source" node.name = "test_microphone" priority.session = 3000 }' "$input"
microphone=${started[-1]}
await_node test_microphone
await_link() { # await_link OUTPUT_PORT INPUT_PORT: links them, retrying until both exist
  for _ in $(seq 100); do
    pw-link "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "cannot link $1 to $2; the logs:" >&2
  tail -n 20 "$scratch"/*.log >&2
  return 1
}
await_link velmarind_gated_microphone:capture_MONO velmarind_test_recorder:gated
await_link test_microphone:capture_MONO velmarind_test_recorder:raw

# The microphone ends with its file; the recorder then takes what is still in flight.
for _ in $(seq 300); do
  kill -0 "$microphone" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true
cat "$scratch/recorder.log"

if ! kill -0 "$filter_chain" 2>/dev/null; then
  echo "the filter-chain process died; its log:" >&2
  cat "$scratch/filter-chain.log" >&2
  exit 1
fi
echo "filter-chain alive at the end"
