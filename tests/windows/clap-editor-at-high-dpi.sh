#!/usr/bin/env bash
# The CLAP editor on a 150 % display: under Wine at 144 DPI (its LogPixels setting), a
# per-monitor-aware host (velmarind-show-editor.exe) sizes its window from the CLAP
# GUI's get_size, which on Windows is in physical pixels, and embeds the editor. A
# picture of the screen, beside the Linux build's render of the editor at that size,
# must show the whole pedal.
# Usage: clap-editor-at-high-dpi.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR   (pictures in WINDOWS_BUILD_DIR/clap-editor-at-144-dpi)
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
out="$windows/clap-editor-at-144-dpi"
rm -rf "$out" && mkdir -p "$out"
start_wine_session
set_dpi() { in_wine "wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d $1 /f >/dev/null 2>&1 && wineserver -w"; }
set_dpi 144
trap 'in_wine "wineserver -k" 2>/dev/null || true; set_dpi 96; stop_wine_session' EXIT
clap="$(ls "$windows"/VelmarindNoisegate_artefacts/Release/CLAP/*.clap)"
show_editor_in_wine "$clap" 10 "$out/host.log"
size="$editor_size"
echo "get_size at 144 DPI: $size physical pixels"
sleep 5
cp "$(screen_file)" "$out/screen.xwd"
"$linux/velmarind-render-editor" "$out/linux-render.png" --size "$size" >/dev/null
/usr/bin/python3 "$here/compare-pictures.py" "$out/screen.xwd" "$out/linux-render.png" "$out/wine-clap-editor-144dpi.png"
echo "Pictures: $out/wine-clap-editor-144dpi.png (under Wine at 144 DPI), $out/linux-render.png (Linux)"
editor_host_closed "$out/host.log"
