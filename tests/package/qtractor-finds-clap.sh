#!/usr/bin/env bash
# A CLAP host that no one here wrote: Qtractor (Debian 13's, 1.5) on the given CLAP
# file, in a fresh Debian 13 root (debian-root.sh). Qtractor scans every CLAP file it
# finds with its own scanner program, which loads the file, makes each plug-in and reads
# its ports and parameters; its answer must list both editions, stereo and mono, each
# with its audio channels and three parameters.
# Usage: qtractor-finds-clap.sh CLAP_FILE   (as root)
set -euo pipefail
clap="$1"
source "$(dirname "${BASH_SOURCE[0]}")/debian-root.sh"
trap remove_root EXIT

fresh_root trixie
in_root "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends qtractor >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; exit 1; }"
in_root "dpkg-query -W qtractor"
mkdir -p "$root/usr/lib/clap"
cp "$clap" "$root/usr/lib/clap/Velmarind Noisegate.clap"

# One request a line: the plug-in type and file; one answer a plug-in: type, name,
# audio ins:outs, MIDI ins:outs, parameter ins:outs, flags, file, index, id.
answer=$(in_root "echo 'CLAP:/usr/lib/clap/Velmarind Noisegate.clap' | timeout 60 /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan")
echo "$answer"
expected="CLAP|Velmarind Noisegate|2:2|0:0|3:0|
CLAP|Velmarind Noisegate Mono|1:1|0:0|3:0|"
if [[ "$(cut -d'|' -f1-5 <<<"$answer" | sed 's/$/|/')" != "$expected" ]]; then
  echo "FAIL: Qtractor's scanner did not find both plug-ins with their ports and parameters" >&2
  exit 1
fi
echo "Qtractor $(in_root "dpkg-query -W -f='\${Version}' qtractor") finds both CLAP plug-ins"
