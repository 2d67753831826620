#!/usr/bin/env bash
# Fetches the sources of the image and compression libraries the plug-ins link
# statically (zlib, libpng, libjpeg-turbo) from Debian's archive, each at the version
# of the machine's own -dev package (so the headers agree), with Debian's patches,
# into a git-ignored cache folder. The build compiles them position-independent: one
# set of binaries then runs on every current distribution.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELMARIND_CODECS_CACHE:-$top/.deps/codecs}"
source "$top/scripts/debian-source.sh"

mkdir -p "$cache"
for dev_package in zlib1g-dev libpng-dev libjpeg62-turbo-dev; do
  read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$dev_package")
  if [[ "$(cat "$cache/$source.version" 2>/dev/null)" == "$version" && -d "$cache/$source" ]]; then
    continue
  fi
  echo "Fetching $source $version ..." >&2
  if ! fetch_debian_source "$cache/apt" "$source=$version" "$cache/$source"; then
    # That Debian revision cannot be had from the archive: another of the same upstream
    # version, newest first.
    upstream="${version%-*}"
    fetched=""
    for other in $(source_versions "$cache/apt" "$source" "^${upstream//./\\.}-"); do
      [[ "$other" != "$version" ]] || continue
      if fetch_debian_source "$cache/apt.$other" "$source=$other" "$cache/$source" 2>/dev/null; then
        fetched="$other"
        break
      fi
      rm -rf "$cache/apt.$other"
    done
    [[ -n "$fetched" ]] || { echo "error: no source of $source $upstream to be had from Debian's archive" >&2; exit 1; }
    echo "note: $source $version cannot be had from the archive; using $fetched" >&2
    rm -rf "$cache/apt"
  fi
  echo "$version" >"$cache/$source.version"
done
echo "$cache"
