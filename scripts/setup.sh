#!/usr/bin/env bash
# Installs what is missing, builds the Release plug-in, installs it where Linux hosts
# look (the VST3 in ~/.vst3, the LV2 in ~/.lv2, the CLAP in ~/.clap) and loads the VST3
# and LV2 in a host to prove they work.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources
build_tree "$top/build" all

install_bundle() {
  local bundle="$1" folder="$2"
  mkdir -p "$folder"
  rm -rf "$folder/$(basename "$bundle")"
  cp -r "$bundle" "$folder/"
  echo "Installed $folder/$(basename "$bundle")"
}
artefacts="$top/build/VelmarindNoisegate_artefacts/Release"
install_bundle "$artefacts/VST3/Velmarind Noisegate.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Velmarind Noisegate.lv2" "$HOME/.lv2"
install_bundle "$artefacts/CLAP/Velmarind Noisegate.clap" "$HOME/.clap"

"$top/build/velmarind-info" "$HOME/.vst3/Velmarind Noisegate.vst3"
"$top/build/velmarind-info" "$HOME/.lv2/Velmarind Noisegate.lv2"
# What an LV2 host (Debian's lilv) reads from the installed bundle: both editions.
lv2_uri="$(cmake -L -N "$top/build" | sed -n 's/^VELMARIND_LV2_URI:STRING=//p')"
for uri in "$lv2_uri" "$lv2_uri-mono"; do
  lv2info "$uri" | sed -n '1,8p'
done

# The plug-in's main job on a recording of our own: notes with quiet hiss between them.
mkdir -p "$top/build/demo"
"$top/build/velmarind-gate" --make-demo "$top/build/demo/demo.wav"
"$top/build/velmarind-gate" "$top/build/demo/demo.wav" "$top/build/demo/demo-gated.wav"
