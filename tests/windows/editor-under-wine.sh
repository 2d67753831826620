#!/usr/bin/env bash
# The Windows VST3's editor, opened by a host under Wine (JUCE's VST3 hosting in our
# velmarind-show-editor.exe), in a window on a headless X screen: a picture of the
# screen, beside the Linux build's render of the same editor at the same size, must show
# the same pedal. Wine has no DirectComposition swap chains, through which JUCE 8's
# Direct2D renderer presents, so under Wine the editor draws with JUCE's software
# renderer; the test says whether this Wine lacks them.
# Usage: editor-under-wine.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR   (pictures in WINDOWS_BUILD_DIR/editor-under-wine)
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
out="$windows/editor-under-wine"
rm -rf "$out" && mkdir -p "$out"
start_wine_session

# The host keeps the editor up for 12 seconds, then closes it as a user does; the picture
# is taken once it is shown and has drawn.
bundle="$(ls -d "$windows"/VelmarindNoisegate_artefacts/Release/VST3/*.vst3)"
show_editor_in_wine "$bundle" 12 "$out/host.log" fixme+dxgi
size="$editor_size"
sleep 5
cp "$(screen_file)" "$out/screen.xwd"
"$linux/velmarind-render-editor" "$out/linux-render.png" --size "$size" >/dev/null
/usr/bin/python3 "$here/compare-pictures.py" "$out/screen.xwd" "$out/linux-render.png" "$out/wine-editor.png"
if grep -q "CreateSwapChainForComposition.*stub" "$out/host.log"; then
  echo "This Wine lacks DirectComposition swap chains (dxgi's CreateSwapChainForComposition is a stub):" \
    "the editor drew with JUCE's software renderer"
else
  echo "This Wine has DirectComposition swap chains; the editor still drew with JUCE's software renderer, as it does under any Wine"
fi
echo "Pictures: $out/wine-editor.png (under Wine), $out/linux-render.png (Linux)"
editor_host_closed "$out/host.log"
