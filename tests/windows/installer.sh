#!/usr/bin/env bash
# The installer under Wine, as a user's silent install runs it: every file lands where
# Windows hosts and users look, velmarind-gate.exe gates a file from its installed place
# through the installed VST3 (found as README tells, without --plugin) and CLAP, and the
# silent uninstall leaves nothing behind (files, folders, Start menu entry, the uninstall
# entry in the registry). Then an install into a folder of the user's choosing, installed
# again over itself (an upgrade): it stays in that folder, and uninstalling it removes
# nothing but its own (the user's folder above it, another plug-in beside it stay).
# Usage: installer.sh WINDOWS_BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
setup="$(ls "$build"/velmarind-noisegate-*-windows-x64-setup.exe)"
start_wine_session

drive_c="$windows_root/root/wine/drive_c"
common="$drive_c/Program Files/Common Files"
programs="$drive_c/Program Files/Korvel Audio"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarind Noisegate.lnk"
# The uninstall entry, as Wine keeps HKEY_LOCAL_MACHINE in system.reg (written out
# whenever the last Wine program of the session ends).
key='Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\VelmarindNoisegate'
uninstall_entry() {
  awk -v key="[$key]" 'index($0, key) == 1 {inside = 1; next} /^\[/ {inside = 0} inside' \
    "$windows_root/root/wine/system.reg" 2>/dev/null | grep '^"UninstallString"'
}
ours() {
  { find "$common/VST3/Velmarind Noisegate.vst3" "$common/CLAP/Velmarind Noisegate.clap" "$programs" "$menu" 2>/dev/null ||
    true; } | sed "s|^$drive_c|C:|" | sort
}
# What a run that was stopped half-way left in the root's Wine prefix goes first (the
# uninstall entry too: an install goes where it says).
if [[ -n "$(ours)" || -e "$drive_c/AudioTools" ]] || uninstall_entry >/dev/null; then
  echo "note: removing a copy an earlier run left installed"
  rm -rf "$common/VST3/Velmarind Noisegate.vst3" "$common/CLAP/Velmarind Noisegate.clap" "$programs" "$menu" \
    "$drive_c/AudioTools" "$common/VST3/Another Plug-in.vst3"
  in_wine "wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmarindNoisegate' /reg:64 /f" \
    >/dev/null 2>&1 || true
fi

in_wine "wine '$setup' /S && wineserver -w"
echo "Installed:"
ours | sed 's/^/  /'
expected=(
  "C:/Program Files/Common Files/VST3/Velmarind Noisegate.vst3/Contents/x86_64-win/Velmarind Noisegate.vst3"
  "C:/Program Files/Common Files/VST3/Velmarind Noisegate.vst3/Contents/Resources/moduleinfo.json"
  "C:/Program Files/Common Files/CLAP/Velmarind Noisegate.clap"
  "C:/Program Files/Korvel Audio/Velmarind Noisegate/Velmarind Noisegate.exe"
  "C:/Program Files/Korvel Audio/Velmarind Noisegate/velmarind-gate.exe"
  "C:/Program Files/Korvel Audio/Velmarind Noisegate/LICENCES.txt"
  "C:/Program Files/Korvel Audio/Velmarind Noisegate/README.md"
  "C:/Program Files/Korvel Audio/Velmarind Noisegate/Uninstall.exe"
  "C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarind Noisegate.lnk"
)
for file in "${expected[@]}"; do
  ours | grep -qxF "$file" || { echo "FAIL: the installer did not install $file" >&2; exit 1; }
done
uninstall_entry | grep -q 'Uninstall.exe' || { echo "FAIL: no uninstall entry in the registry" >&2; exit 1; }
echo "Registered with Windows: $(uninstall_entry)"

# The installed tool, run from its place: by default through the installed VST3, as
# README tells users to run it, and through the installed CLAP.
gates_through_installed_plugins() {
  local tool="$1\velmarind-gate.exe"
  in_wine "cd /tmp && rm -f demo.wav gated-*.wav && wine '$tool' --make-demo demo.wav >/dev/null &&
    wine '$tool' demo.wav gated-vst3.wav &&
    wine '$tool' --plugin 'C:\Program Files\Common Files\CLAP\Velmarind Noisegate.clap' demo.wav gated-clap.wav --quiet &&
    cmp gated-vst3.wav gated-clap.wav && ! cmp -s demo.wav gated-vst3.wav"
  echo "The installed velmarind-gate.exe gated a recording through the installed VST3 (no --plugin) and CLAP alike"
}
gates_through_installed_plugins 'C:\Program Files\Korvel Audio\Velmarind Noisegate'

uninstall() {
  in_wine "wine '$1\Uninstall.exe' /S && wineserver -w"
  left="$(ours)"
  [[ -z "$left" ]] || { echo "FAIL: the uninstaller left:" >&2; echo "$left" >&2; exit 1; }
  if uninstall_entry >/dev/null; then
    echo "FAIL: the uninstall entry is still in the registry" >&2
    exit 1
  fi
}
uninstall 'C:\Program Files\Korvel Audio\Velmarind Noisegate'
echo "Uninstalled: nothing of it is left (files, folders, Start menu entry, registry entry)"

# A folder of the user's choosing, in a folder of the user's own, beside another plug-in.
users="$drive_c/AudioTools" # NSIS takes /D= unquoted: a path without spaces
other="$common/VST3/Another Plug-in.vst3/Contents/x86_64-win/Another Plug-in.vst3"
rm -rf "$users" "$common/VST3/Another Plug-in.vst3"
mkdir -p "$users" "$(dirname "$other")"
echo "not ours" >"$other"
chosen='C:\AudioTools\VelmarindNoisegate'
in_wine "wine '$setup' /S '/D=$chosen' && wineserver -w"
in_wine "wine '$setup' /S && wineserver -w" # an upgrade: no folder given
programs="$users/VelmarindNoisegate"
echo "Installed into a folder of the user's, then installed again over it:"
ours | sed 's/^/  /'
[[ -f "$programs/velmarind-gate.exe" && -f "$programs/Uninstall.exe" ]] ||
  { echo "FAIL: the upgrade left the folder the user chose" >&2; exit 1; }
[[ ! -e "$drive_c/Program Files/Korvel Audio" ]] ||
  { echo "FAIL: the upgrade installed into the default folder, beside the user's" >&2; exit 1; }
gates_through_installed_plugins "$chosen"
uninstall "$chosen"
[[ -d "$users" && -f "$other" ]] ||
  { echo "FAIL: the uninstaller removed what is not its own (the user's folder, another plug-in)" >&2; exit 1; }
rm -rf "$users" "$common/VST3/Another Plug-in.vst3"
echo "Uninstalled from the user's folder: nothing of it is left, the user's folder and another plug-in are"
