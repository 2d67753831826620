#!/bin/sh
# Installs Velmarind Noisegate from this folder, or removes it again.
#
#   ./install.sh               as a user: the VST3 in ~/.vst3, the LV2 in ~/.lv2, the
#                              CLAP in ~/.clap, the programs in ~/.local/bin, manual
#                              pages and documents in ~/.local/share
#                              as root: the same in /usr/local (lib/vst3, lib/lv2,
#                              lib/clap, bin, share), where hosts and every user find them
#   ./install.sh --uninstall   removes what an earlier ./install.sh put in place
#
# The list of installed files is kept in .../share/velmarind-noisegate/installed-files.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -eq 0 ]; then
  vst3="/usr/local/lib/vst3" lv2="/usr/local/lib/lv2" clap="/usr/local/lib/clap" bin="/usr/local/bin" share="/usr/local/share"
else
  vst3="$HOME/.vst3" lv2="$HOME/.lv2" clap="$HOME/.clap" bin="$HOME/.local/bin" share="$HOME/.local/share"
fi
manifest="$share/velmarind-noisegate/installed-files"

uninstall() {
  [ -f "$manifest" ] || { echo "Velmarind Noisegate is not installed here (no $manifest)" >&2; exit 1; }
  # Files first, then the folders that held only ours, deepest first.
  sort -r "$manifest" | while IFS= read -r path; do
    if [ -d "$path" ]; then rmdir "$path" 2>/dev/null || true; else rm -f "$path"; fi
  done
  rm -f "$manifest"
  rmdir "$share/velmarind-noisegate" 2>/dev/null || true
  echo "Velmarind Noisegate removed."
}

# put SOURCE TARGET: copies a file or a whole folder, noting every path it creates.
put() {
  mkdir -p "$(dirname "$2")"
  if [ -d "$1" ]; then
    rm -rf "$2"
    cp -R "$1" "$2"
  else
    cp "$1" "$2"
  fi
  find "$2" >>"$manifest.new"
}

if [ "${1:-}" = "--uninstall" ]; then
  uninstall
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--uninstall]" >&2; exit 2; }

[ -f "$manifest" ] && uninstall >/dev/null
mkdir -p "$share/velmarind-noisegate"
: >"$manifest.new"
put "$here/vst3/Velmarind Noisegate.vst3" "$vst3/Velmarind Noisegate.vst3"
put "$here/lv2/Velmarind Noisegate.lv2" "$lv2/Velmarind Noisegate.lv2"
put "$here/clap/Velmarind Noisegate.clap" "$clap/Velmarind Noisegate.clap"
put "$here/bin/velmarind-gate" "$bin/velmarind-gate"
put "$here/bin/velmarind-noisegate" "$bin/velmarind-noisegate"
for page in "$here"/man/*.1.gz; do
  put "$page" "$share/man/man1/$(basename "$page")"
done
for document in README.md copyright velmarind-gated-microphone.conf; do
  put "$here/$document" "$share/doc/velmarind-noisegate/$document"
done
mv "$manifest.new" "$manifest"

echo "Velmarind Noisegate installed:"
echo "  VST3  $vst3/Velmarind Noisegate.vst3"
echo "  LV2   $lv2/Velmarind Noisegate.lv2"
echo "  CLAP  $clap/Velmarind Noisegate.clap"
echo "  $bin/velmarind-gate and $bin/velmarind-noisegate"
case ":$PATH:" in *":$bin:"*) ;; *) echo "  ($bin is not on your PATH)" ;; esac
echo "Remove it with: $0 --uninstall"
