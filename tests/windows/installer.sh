#!/usr/bin/env bash
# The installer under Wine, as a user's silent install runs it: every file lands where
# Windows hosts and users look, velmarind-gate.exe gates a file from its installed place
# through the installed VST3 and CLAP, and the silent uninstall leaves nothing behind
# (files, folders, Start menu entry, the uninstall entry in the registry).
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
uninstall_entry() { grep -A12 "^\[$key\]" "$windows_root/root/wine/system.reg" 2>/dev/null | grep '^"UninstallString"'; }
ours() {
  { find "$common/VST3/Velmarind Noisegate.vst3" "$common/CLAP/Velmarind Noisegate.clap" "$programs" "$menu" 2>/dev/null ||
    true; } | sed "s|^$drive_c|C:|" | sort
}
# What a run that was stopped half-way left in the root's Wine prefix goes first.
if [[ -n "$(ours)" ]]; then
  echo "note: removing a copy an earlier run left installed"
  rm -rf "$common/VST3/Velmarind Noisegate.vst3" "$common/CLAP/Velmarind Noisegate.clap" "$programs" "$menu"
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

# The installed tool, run from its place, through the installed editions.
tool='C:\Program Files\Korvel Audio\Velmarind Noisegate\velmarind-gate.exe'
in_wine "cd /tmp && rm -f demo.wav gated-*.wav && wine '$tool' --make-demo demo.wav >/dev/null &&
  wine '$tool' --plugin 'C:\Program Files\Common Files\VST3\Velmarind Noisegate.vst3' demo.wav gated-vst3.wav --quiet &&
  wine '$tool' --plugin 'C:\Program Files\Common Files\CLAP\Velmarind Noisegate.clap' demo.wav gated-clap.wav --quiet &&
  cmp gated-vst3.wav gated-clap.wav && ! cmp -s demo.wav gated-vst3.wav"
echo "The installed velmarind-gate.exe gated a recording through the installed VST3 and CLAP alike"

in_wine "wine 'C:\Program Files\Korvel Audio\Velmarind Noisegate\Uninstall.exe' /S && wineserver -w"
left="$(ours)"
[[ -z "$left" ]] || { echo "FAIL: the uninstaller left:" >&2; echo "$left" >&2; exit 1; }
if uninstall_entry >/dev/null; then
  echo "FAIL: the uninstall entry is still in the registry" >&2
  exit 1
fi
echo "Uninstalled: nothing of it is left (files, folders, Start menu entry, registry entry)"
