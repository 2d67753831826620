#!/usr/bin/env bash
# Builds the Release tree if needed and writes the Debian package
# build/velmarind-noisegate_<version>_amd64.deb (CPack), then shows what lintian says.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources
build_tree "$top/build" all
(cd "$top/build" && cpack -G DEB >/dev/null)

package=$(ls "$top"/build/velmarind-noisegate_*_amd64.deb)
echo "Wrote $package"
dpkg-deb --field "$package" Package Version Depends
lintian --fail-on error "$package"
