#!/usr/bin/env bash
# Builds the Release tree if needed and writes the Debian package
# build/velmarind-noisegate_<version>_amd64.deb (CPack), then shows what lintian says,
# and, from the portable tree (its codecs linked in statically), the tarball
# build-portable/velmarind-noisegate-<version>-linux-x86_64.tar.xz.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources
build_tree "$top/build" all
(cd "$top/build" && cpack -G DEB >/dev/null)

package=$(ls "$top"/build/velmarind-noisegate_*_amd64.deb)
echo "Wrote $package"
dpkg-deb --field "$package" Package Version Depends
lintian --fail-on error "$package"

build_portable_tree
tarball=$(bash "$top/packaging/tarball/make-tarball.sh" "$top/build-portable")
echo "Wrote $tarball ($(du -h "$tarball" | cut -f1))"
grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release ||
  echo "note: built on a release newer than Debian 12, the package and tarball need its C library; release them from Debian 12"
