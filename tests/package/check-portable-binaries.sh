#!/usr/bin/env bash
# Every ELF binary under DIR runs on any distribution with glibc 2.35 and libstdc++ from
# GCC 12 or later (Ubuntu 22.04, Debian 12, Fedora 36 and later): no GLIBC symbol
# version above 2.35, no GLIBCXX above 3.4.30, and no library beyond glibc's, libstdc++,
# libgcc, FreeType, Fontconfig, the X11 libraries and, for the stand-alone program, ALSA.
# Binaries can only need what their build machine has, so that holds for tarballs built
# on Debian 12, as releases are; built on a newer system, they are held to its glibc and
# libstdc++ instead (and a note says so).
# Prints each binary's highest versions and libraries.
# Usage: check-portable-binaries.sh DIR
set -euo pipefail
allowed='^(libc|libm|libdl|libpthread|librt|ld-linux-x86-64|ld-linux-aarch64|libstdc\+\+|libgcc_s|libfreetype|libfontconfig|libX[A-Za-z0-9]*|libxcb[a-z0-9-]*)\.so'
failed=0
highest() { grep -o "$1_[0-9.]*" | sed "s/^$1_//" | sort -uV | tail -n 1; }
newer() { [[ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" != "$2" ]]; } # is $1 newer than $2?

glibc_limit=2.35 glibcxx_limit=3.4.30
if ! grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release; then
  system_glibc=$(getconf GNU_LIBC_VERSION | awk '{print $2}')
  system_glibcxx=$(objdump -T "$(g++ -print-file-name=libstdc++.so.6)" | highest GLIBCXX)
  newer "$system_glibc" "$glibc_limit" && glibc_limit=$system_glibc
  newer "$system_glibcxx" "$glibcxx_limit" && glibcxx_limit=$system_glibcxx
  echo "note: built on $(. /etc/os-release && echo "$PRETTY_NAME"), these binaries need glibc $glibc_limit and GLIBCXX $glibcxx_limit; release tarballs are built on Debian 12"
fi

while IFS= read -r -d '' binary; do
  file -b "$binary" | grep -q '^ELF' || continue
  symbols=$(readelf -W --dyn-syms "$binary") # of any architecture
  glibc=$(highest GLIBC <<<"$symbols")
  glibcxx=$(highest GLIBCXX <<<"$symbols")
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  printf '%s: GLIBC %s, GLIBCXX %s; needs %s\n' "${binary#"$1"/}" "${glibc:-none}" "${glibcxx:-none}" "$needed"
  if [[ -n "$glibc" ]] && newer "$glibc" "$glibc_limit"; then echo "  FAIL: GLIBC_$glibc is newer than $glibc_limit" >&2; failed=1; fi
  if [[ -n "$glibcxx" ]] && newer "$glibcxx" "$glibcxx_limit"; then
    echo "  FAIL: GLIBCXX_$glibcxx is newer than $glibcxx_limit" >&2
    failed=1
  fi
  for library in $needed; do
    [[ "$library" =~ $allowed ]] && continue
    [[ "$library" == libasound.so.2 && "$binary" == */velmarind-noisegate ]] && continue
    echo "  FAIL: needs $library" >&2
    failed=1
  done
done < <(find "$1" -type f -print0 | sort -z)
exit $failed
