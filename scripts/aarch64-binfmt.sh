# Lets this x86-64 machine run arm64 programs (the arm64 build's own helpers, its tests,
# and whole arm64 Debian roots) through qemu-user, registered with the kernel's
# binfmt_misc as Debian's qemu-user-static registers it. Only what is missing is set up,
# and aarch64_binfmt_off takes away only that again.
#   aarch64_binfmt_on     (as root) registers qemu for aarch64 unless arm64 programs run
#   aarch64_binfmt_off    undoes what aarch64_binfmt_on did
# shellcheck shell=bash

binfmt_dir=/proc/sys/fs/binfmt_misc
binfmt_mounted_here=0
binfmt_registered_here=0

# The arm64 C library's loader is an arm64 program that runs on its own.
arm64_programs_run() {
  /usr/lib/aarch64-linux-gnu/ld-linux-aarch64.so.1 --version >/dev/null 2>&1
}

aarch64_binfmt_on() {
  arm64_programs_run && return 0
  local registration=/usr/lib/binfmt.d/qemu-aarch64.conf
  if [[ ! -f "$registration" ]]; then
    echo "error: $registration is missing (Debian package qemu-user-static)" >&2
    return 1
  fi
  if [[ ! -e "$binfmt_dir/register" ]]; then
    mount -t binfmt_misc binfmt_misc "$binfmt_dir" || { echo "error: cannot mount binfmt_misc (run as root)" >&2; return 1; }
    binfmt_mounted_here=1
  fi
  if [[ ! -e "$binfmt_dir/qemu-aarch64" ]]; then
    # Its F flag opens qemu now, so that arm64 programs also run inside chroots.
    cat "$registration" >"$binfmt_dir/register"
    binfmt_registered_here=1
  fi
  arm64_programs_run || { echo "error: arm64 programs do not run even with qemu registered" >&2; return 1; }
}

aarch64_binfmt_off() {
  if ((binfmt_registered_here)); then
    echo -1 >"$binfmt_dir/qemu-aarch64" || true
    binfmt_registered_here=0
  fi
  if ((binfmt_mounted_here)); then
    umount "$binfmt_dir" || true
    binfmt_mounted_here=0
  fi
}
