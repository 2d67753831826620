# A fresh, minimal Debian root of a release for the package tests: made with debootstrap
# once and kept as a tarball between runs (outside the git tree, with the packages apt
# downloads into it), unpacked anew for each run, and removed with everything mounted
# into it when the script that sourced this ends. A root of another architecture
# (arm64) runs its programs through qemu (scripts/aarch64-binfmt.sh, registered first).
#   fresh_root RELEASE [ARCH]    sets $root to the new root (ARCH: Debian's name, the
#                                build machine's by default)
#   in_root COMMAND              runs the command in it, as root, with a clean environment
# shellcheck shell=bash

debian_roots="${VELMARIND_DEBIAN_ROOTS:-/var/cache/velmarind-debian-roots}"
debian_mirror="$(source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/debian-source.sh" && debian_mirror)"
root=""
root_mounts=()

remove_root() {
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${root_mounts[i]}" 2>/dev/null || true
  done
  [[ -z "$root" ]] || rm -rf --one-file-system "$root" # never into a mount that failed to go
}

fresh_root() {
  local release="$1" arch="${2:-$(dpkg --print-architecture)}" name="$1"
  [[ "$arch" == "$(dpkg --print-architecture)" ]] || name="$release-$arch" # the build machine's keep their names
  mkdir -p "$debian_roots/apt-archives-$name"
  if [[ ! -f "$debian_roots/$name.tar" ]]; then
    rm -rf "$debian_roots/$name.new"
    debootstrap --arch="$arch" --variant=minbase "$release" "$debian_roots/$name.new" "$debian_mirror" \
      >"$debian_roots/$name.log" || { tail -n 20 "$debian_roots/$name.log" >&2; return 1; }
    # What debootstrap leaves of its downloads (it does for another architecture): each
    # run updates the lists, and the packages are kept beside the root.
    find "$debian_roots/$name.new/var/cache/apt/archives" "$debian_roots/$name.new/var/lib/apt/lists" \
      -maxdepth 1 -type f ! -name lock -delete
    tar -C "$debian_roots/$name.new" -cf "$debian_roots/$name.tar.new" .
    mv "$debian_roots/$name.tar.new" "$debian_roots/$name.tar"
    rm -rf "$debian_roots/$name.new"
  fi
  root="$(mktemp -d "/var/tmp/velmarind-$name-XXXXXX")"
  tar -C "$root" -xf "$debian_roots/$name.tar"
  mount -t proc proc "$root/proc" && root_mounts+=("$root/proc")
  for place in dev dev/pts; do
    mount --bind "/$place" "$root/$place" && root_mounts+=("$root/$place")
  done
  # Downloaded packages are kept between runs.
  mount --bind "$debian_roots/apt-archives-$name" "$root/var/cache/apt/archives" &&
    root_mounts+=("$root/var/cache/apt/archives")
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}
