# A fresh, minimal Debian root of a release for the package tests: made with debootstrap
# once and kept as a tarball between runs (outside the git tree, with the packages apt
# downloads into it), unpacked anew for each run, and removed with everything mounted
# into it when the script that sourced this ends.
#   fresh_root RELEASE    sets $root to the new root
#   in_root COMMAND       runs the command in it, as root, with a clean environment
# shellcheck shell=bash

debian_roots="${VELMARIND_DEBIAN_ROOTS:-/var/cache/velmarind-debian-roots}"
debian_mirror="${VELMARIND_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
root=""
root_mounts=()

remove_root() {
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${root_mounts[i]}" 2>/dev/null || true
  done
  [[ -z "$root" ]] || rm -rf --one-file-system "$root" # never into a mount that failed to go
}

fresh_root() {
  local release="$1"
  mkdir -p "$debian_roots/apt-archives-$release"
  if [[ ! -f "$debian_roots/$release.tar" ]]; then
    debootstrap --variant=minbase "$release" "$debian_roots/$release.new" "$debian_mirror" >"$debian_roots/$release.log"
    tar -C "$debian_roots/$release.new" -cf "$debian_roots/$release.tar.new" .
    mv "$debian_roots/$release.tar.new" "$debian_roots/$release.tar"
    rm -rf "$debian_roots/$release.new"
  fi
  root="$(mktemp -d "/var/tmp/velmarind-$release-XXXXXX")"
  tar -C "$root" -xf "$debian_roots/$release.tar"
  mount -t proc proc "$root/proc" && root_mounts+=("$root/proc")
  for place in dev dev/pts; do
    mount --bind "/$place" "$root/$place" && root_mounts+=("$root/$place")
  done
  # Downloaded packages are kept between runs.
  mount --bind "$debian_roots/apt-archives-$release" "$root/var/cache/apt/archives" &&
    root_mounts+=("$root/var/cache/apt/archives")
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}
