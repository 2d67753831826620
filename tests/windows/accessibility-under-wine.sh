#!/usr/bin/env bash
# What a Windows screen reader meets first in the editor, as far as Wine's UI Automation
# goes: a host under Wine (velmarind-show-editor.exe, JUCE's VST3 hosting) opens the VST3
# editor, and a UI Automation client (velmarind-uia-tree.exe: ElementFromHandle on the
# plug-in's own JUCE window, then a tree walker) reads the tree's control types, names
# and rectangles. The knob, the footswitch and the link must be there, named, in that
# order, with no unnamed element of its own for the picture layers or the panel, and no
# stray readout text. (Wine 10's UI Automation has no Value, RangeValue, Toggle or Invoke
# patterns: the values, ranges, states and actions behind these elements are JUCE's
# accessibility handlers, tested on Linux.)
# Usage: accessibility-under-wine.sh WINDOWS_BUILD_DIR   (the tree in WINDOWS_BUILD_DIR/accessibility-under-wine.txt)
set -euo pipefail
windows="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
start_wine_session
tree="$windows/accessibility-under-wine.txt"
rm -f "$tree"
bundle="$(ls -d "$windows"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3)"
show_editor_in_wine "$bundle" 20 "$windows/accessibility-under-wine-host.log"

in_wine "cd '$windows' && timeout -k 5 60 wine tests/velmarind-uia-tree.exe 30 2>/dev/null" | tr -d '\r' >"$tree" ||
  { cat "$tree" >&2; echo "FAIL: the UI Automation client read no tree" >&2; exit 1; }
cat "$tree"

# The elements below the window's own, in order, without their rectangles.
elements="$(sed -n '3,$p' "$tree" | sed 's/ \[.*\]$//; s/^ *//')"
expected="$(printf '%s\n' 'Slider "Threshold"' 'Button "On/Off"' 'Hyperlink "www.korvel-audio.com"')"
[[ "$elements" == "$expected" ]] ||
  { printf 'FAIL: the tree below the window should read, in order:\n%s\nbut reads:\n%s\n' "$expected" "$elements" >&2; exit 1; }
echo "The tree: $tree"
editor_host_closed "$windows/accessibility-under-wine-host.log"
