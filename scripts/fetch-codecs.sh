#!/usr/bin/env bash
# Fetches the sources of the image and compression libraries the portable build links
# statically (zlib, libpng, libjpeg-turbo) from Debian's archive, each at the version of
# the machine's own -dev package where the archive still serves it, with Debian's
# patches, into a git-ignored cache folder. That build compiles them position-
# independent: one set of binaries then runs on every current distribution.
# `fetch-codecs.sh windows` also fetches what the Windows tree compiles beside them:
# libFLAC, libogg and libvorbis (velmarind-gate's readers) and Google Benchmark.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELMARIND_CODECS_CACHE:-$top/.deps/codecs}"
source "$top/scripts/debian-source.sh"

# That Debian revision cannot be had from the archive (mirrors lag behind their own
# indexes): any other version the machine's suites offer, newest first. The portable
# build compiles against the headers of what it fetched, so the versions need not agree.
fetch_another_version() {
  local source="$1" version="$2" other
  for other in $(source_versions "$cache/apt" "$source" .); do
    [[ "$other" != "$version" ]] || continue
    if fetch_debian_source "$cache/apt.$other" "$source=$other" "$cache/$source" 2>/dev/null; then
      echo "note: $source $version cannot be had from the archive; using $other" >&2
      return 0
    fi
  done
  return 1
}

# The last resort: the upstream tarball, when it alone of the source package came.
unpack_upstream_tarball() {
  local source="$1" tarball
  tarball=$(ls "$cache"/apt/src/*.orig.tar.* 2>/dev/null | head -n 1)
  [[ -n "$tarball" ]] || { echo "error: no source of $source to be had from Debian's archive" >&2; exit 1; }
  echo "warning: only $(basename "$tarball") of $source could be had; building it without Debian's patches" >&2
  rm -rf "$cache/$source" && mkdir -p "$cache/$source"
  tar -xf "$tarball" -C "$cache/$source" --strip-components=1
}

mkdir -p "$cache"
dev_packages=(zlib1g-dev libpng-dev libjpeg62-turbo-dev)
[[ "${1:-}" != windows ]] || dev_packages+=(libflac-dev libogg-dev libvorbis-dev libbenchmark-dev)
for dev_package in "${dev_packages[@]}"; do
  read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$dev_package")
  if [[ "$(cat "$cache/$source.version" 2>/dev/null)" == "$version" && -d "$cache/$source" ]]; then
    continue
  fi
  echo "Fetching $source $version ..." >&2
  if ! fetch_debian_source "$cache/apt" "$source=$version" "$cache/$source"; then
    fetch_another_version "$source" "$version" || unpack_upstream_tarball "$source"
    rm -rf "$cache"/apt*
  fi
  echo "$version" >"$cache/$source.version"
done
echo "$cache"
