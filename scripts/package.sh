#!/usr/bin/env bash
# Builds the Release trees if needed and writes, for x86-64 and for arm64 (cross-built):
#   build/velmarind-noisegate_<version>_amd64.deb, build-arm64/..._arm64.deb (CPack),
#   then shows what lintian says of each;
#   build-portable/velmarind-noisegate-<version>-linux-x86_64.tar.xz and
#   build-arm64-portable/...-linux-aarch64.tar.xz from the portable trees (their codecs
#   linked in statically).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources
build_tree "$top/build" all
build_portable_tree
ensure_arm64_packages
build_arm64_trees

for tree in build build-arm64; do
  rm -f "$top/$tree"/velmarind-noisegate_*.deb
  (cd "$top/$tree" && cpack -G DEB >/dev/null)
  package=$(ls "$top/$tree"/velmarind-noisegate_*.deb)
  echo "Wrote $package"
  dpkg-deb --field "$package" Package Version Architecture Depends
  lintian --fail-on error,warning "$package"
done

for tree in build-portable build-arm64-portable; do
  tarball=$(bash "$top/packaging/tarball/make-tarball.sh" "$top/$tree")
  echo "Wrote $tarball ($(du -h "$tarball" | cut -f1))"
done
grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release ||
  echo "note: built on a release newer than Debian 12, the packages and tarballs need its C library; release them from Debian 12"
