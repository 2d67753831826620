#!/usr/bin/env bash
# Writes the portable tarball BUILD_DIR/velmarind-noisegate-<version>-linux-<arch>.tar.xz
# (x86_64 or aarch64, the architecture the tree is built for) from a built Release tree: the files `cmake --install --strip` installs, laid out for
# install.sh (beside them), with README and the copyright file at the top.
# Usage: make-tarball.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(sed -n 's/^JUCE_TARGET_ARCHITECTURE:INTERNAL=//p' "$build/CMakeCache.txt")
name="velmarind-noisegate-$version-linux-$arch"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

cmake --install "$build" --prefix "$staging/prefix" --strip --component velmarind >/dev/null
prefix="$staging/prefix" top="$staging/$name"
mkdir -p "$top/bin" "$top/vst3" "$top/lv2" "$top/clap" "$top/man"
mv "$prefix/lib/vst3/Velmarind Noisegate.vst3" "$top/vst3/"
mv "$prefix/lib/lv2/Velmarind Noisegate.lv2" "$top/lv2/"
mv "$prefix/lib/clap/Velmarind Noisegate.clap" "$top/clap/"
mv "$prefix/bin/velmarind-gate" "$prefix/bin/velmarind-noisegate" "$top/bin/"
mv "$prefix"/share/man/man1/*.1.gz "$top/man/"
doc="$prefix/share/doc/velmarind-noisegate"
mv "$doc/README.md" "$doc/copyright" "$doc/examples/velmarind-gated-microphone.conf" "$top/"
cp "$here/install.sh" "$top/"

# Owned by nobody in particular, and the same bytes for the same files.
tar -C "$staging" --owner=0 --group=0 --numeric-owner --sort=name --mtime="@${SOURCE_DATE_EPOCH:-0}" \
  -cJf "$build/$name.tar.xz" "$name"
echo "$build/$name.tar.xz"
