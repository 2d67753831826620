#!/usr/bin/env bash
# Fetches JUCE 8 from Debian's source archive (with Debian's patches applied) into
# a git-ignored cache folder, without touching the machine's own apt configuration.
# Prints the path of the unpacked tree on its last line.
# `fetch-juce.sh windows` also makes the Windows tree's copy, .deps/juce-windows, with
# our MinGW patches (cmake/juce-mingw) applied, and prints its path instead.
set -euo pipefail

pinned_version="8.0.6+ds-2"
suite="trixie"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELMARIND_JUCE_CACHE:-$top/.deps}"
stamp="$cache/juce.version"

# The copy for the Windows tree, made anew whenever JUCE or a patch changes.
patch_for_windows() {
  local copy="$cache/juce-windows" patches="$top/cmake/juce-mingw" wanted
  wanted="$(cat "$stamp") $(cat "$patches"/*.patch | sha256sum | cut -d' ' -f1)"
  if [[ "$(cat "$copy.version" 2>/dev/null)" != "$wanted" || ! -d "$copy/modules" ]]; then
    rm -rf "$copy" "$copy.version"
    cp -a "$cache/juce" "$copy"
    for patch in "$patches"/*.patch; do
      patch -d "$copy" -p1 --forward --quiet <"$patch" || { echo "error: $patch does not apply to JUCE $(cat "$stamp")" >&2; exit 1; }
    done
    echo "$wanted" >"$copy.version"
  fi
  echo "$copy"
}

if [[ -f "$stamp" && -d "$cache/juce/modules" ]]; then
  echo "JUCE $(cat "$stamp") already unpacked in $cache/juce" >&2
  if [[ "${1:-}" == windows ]]; then patch_for_windows; else echo "$cache/juce"; fi
  exit 0
fi

source "$top/scripts/debian-source.sh"
work="$cache/apt"
echo "Fetching JUCE $pinned_version from $suite ..." >&2
version="$pinned_version"
if ! fetch_debian_source "$work" "juce=$version" "$cache/juce" "$suite"; then
  newest=$(source_versions "$work" juce '^8\.0\.' | head -n 1)
  [[ -n "$newest" ]] || { echo "error: JUCE $pinned_version is gone from $suite and no other 8.0.x is there" >&2; exit 1; }
  echo "warning: JUCE $pinned_version is no longer in $suite; using the newest 8.0.x there, $newest" >&2
  version="$newest"
  fetch_debian_source "$work" "juce=$version" "$cache/juce" "$suite"
fi
echo "$version" >"$stamp"
echo "JUCE $version unpacked in $cache/juce" >&2
if [[ "${1:-}" == windows ]]; then patch_for_windows; else echo "$cache/juce"; fi
