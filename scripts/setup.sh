#!/usr/bin/env bash
# Installs what is missing, builds the Release plug-in, installs it where Linux
# VST3 hosts look (~/.vst3) and loads it in a host to prove it works.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources
build_tree "$top/build" all

bundle="$top/build/VelmarindNoisegate_artefacts/Release/VST3/Velmarind Noisegate.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Velmarind Noisegate.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Velmarind Noisegate.vst3"

"$top/build/velmarind-info" "$HOME/.vst3/Velmarind Noisegate.vst3"

# The plug-in's main job on a recording of our own: notes with quiet hiss between them.
mkdir -p "$top/build/demo"
"$top/build/velmarind-gate" --make-demo "$top/build/demo/demo.wav"
"$top/build/velmarind-gate" "$top/build/demo/demo.wav" "$top/build/demo/demo-gated.wav"
