#!/usr/bin/env bash
# README's two commands on a fresh Debian machine of the given release: a new minimal
# root made with debootstrap from Debian's archive, a clone of this repository's
# committed HEAD in it, then `bash scripts/setup.sh` and `bash scripts/test.sh` there as
# root, as on a new machine. Prints each command's time and result; exits non-zero if
# either fails. The root is left in place for a look (and replaced on the next run).
# Usage: scripts/check-release.sh [trixie|bookworm]   (as root)
set -euo pipefail
release="${1:-trixie}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
roots="${VELMARIND_RELEASE_ROOTS:-/var/tmp/velmarind-release-check}"
root="$roots/$release"
mirror="$(source "$top/scripts/debian-source.sh" && debian_mirror)"

[[ $EUID -eq 0 ]] || { echo "error: debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap

mounted=()
unmount_all() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
}
trap unmount_all EXIT

# A run that was killed may have left the host's /proc and /dev mounted in the old root:
# unmount them, and never let the removal cross into another file system.
{ grep -o " $root/[^ ]*" /proc/mounts || true; } | sort -r | while read -r mount_point; do umount -l "$mount_point"; done
rm -rf --one-file-system "$root"
mkdir -p "$roots"
echo "== a fresh $release root in $root"
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$roots/$release-debootstrap.log"
for place in proc sys dev dev/pts; do
  case "$place" in
    proc) mount -t proc proc "$root/proc" ;;
    *) mount --bind "/$place" "$root/$place" ;;
  esac
  mounted+=("$root/$place")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$top" "$root/root/velmarind-noisegate"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/velmarind-noisegate && $1"
}

status=0
for command in "bash scripts/setup.sh" "bash scripts/test.sh"; do
  echo "== $command (Debian $release)"
  start=$SECONDS
  if in_root "$command"; then result=passed; else result=FAILED; status=1; fi
  echo "== $command: $result in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s on Debian $release"
  [[ $status -eq 0 ]] || break
done
exit $status
