# The Windows edition is cross-built and tested in a Debian 13 root: its MinGW-w64 12
# has the Direct2D, DirectComposition and UI Automation headers JUCE 8 needs (Debian 12's
# does not), and its Wine 10 runs what the build and the tests run of it. The root is
# made once with debootstrap and kept with its packages (and Wine's prefix) between runs;
# the project is mounted into it at its own path, with ccache's cache.
#   enter_windows_root     makes the root if need be, and mounts the project into it
#   in_windows_root CMD    runs the command in it, from the project's folder
#   leave_windows_root     unmounts what enter_windows_root mounted
# shellcheck shell=bash

windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  g++ pkg-config zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev
  cmake make ccache dpkg-dev ca-certificates python3 python3-numpy googletest
  dpf-source wine wine64 xvfb xauth fonts-liberation2 nsis zip unzip
)

windows_root="${VELMARIND_DEBIAN_ROOTS:-/var/cache/velmarind-debian-roots}/trixie-windows"
windows_root_mounts=()

make_windows_root() {
  local debian_mirror
  debian_mirror="$(source "$top/scripts/debian-source.sh" && debian_mirror)" || return 1
  mkdir -p "$(dirname "$windows_root")"
  rm -rf "$windows_root.new"
  debootstrap --variant=minbase trixie "$windows_root.new" "$debian_mirror" >"$windows_root.log" ||
    { tail -n 20 "$windows_root.log" >&2; return 1; }
  echo "deb-src $debian_mirror trixie main" >"$windows_root.new/etc/apt/sources.list.d/sources.list"
  mv "$windows_root.new" "$windows_root"
}

enter_windows_root() {
  [[ -x "$windows_root/usr/bin/apt-get" ]] || make_windows_root || return 1
  cp /etc/resolv.conf "$windows_root/etc/resolv.conf"
  local place
  # Wine reads the processors' layout from /sys.
  for place in proc sys dev dev/pts dev/shm; do
    mountpoint -q "$windows_root/$place" && continue
    if [[ "$place" == proc ]]; then
      mount -t proc proc "$windows_root/proc"
    elif [[ "$place" == sys ]]; then
      mount -t sysfs sysfs "$windows_root/sys"
    else
      mount --bind "/$place" "$windows_root/$place"
    fi
    windows_root_mounts+=("$windows_root/$place")
  done
  local cache
  cache="$(ccache -k cache_dir 2>/dev/null || echo /root/.cache/ccache)"
  mkdir -p "$cache"
  for place in "$top" "$cache"; do
    mkdir -p "$windows_root$place"
    mountpoint -q "$windows_root$place" && continue
    mount --bind "$place" "$windows_root$place"
    windows_root_mounts+=("$windows_root$place")
  done
  local wanted="${windows_packages[*]}"
  if [[ "$(cat "$windows_root/velmarind-packages" 2>/dev/null)" != "$wanted" ]]; then
    echo "Installing the Windows toolchain and Wine in $windows_root ..." >&2
    in_windows_root "apt-get update -q && apt-get install -y -q --no-install-recommends $wanted" \
      >"$windows_root.apt.log" 2>&1 || { tail -n 30 "$windows_root.apt.log" >&2; return 1; }
    echo "$wanted" >"$windows_root/velmarind-packages"
  fi
}

in_windows_root() {
  chroot "$windows_root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CCACHE_DIR="$(ccache -k cache_dir 2>/dev/null || echo /root/.cache/ccache)" CCACHE_BASEDIR="$top" \
    CCACHE_NOHASHDIR=1 CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" WINEDEBUG=-all WINEPREFIX=/root/wine \
    bash -c "cd '$top' && $1"
}

leave_windows_root() {
  for ((i = ${#windows_root_mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${windows_root_mounts[i]}" 2>/dev/null || true
  done
  windows_root_mounts=()
}
