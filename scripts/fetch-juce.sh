#!/usr/bin/env bash
# Fetches JUCE 8 from Debian's source archive (with Debian's patches applied) into
# a git-ignored cache folder, without touching the machine's own apt configuration.
# Prints the path of the unpacked tree on its last line.
set -euo pipefail

pinned_version="8.0.6+ds-2"
suite="trixie"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELMARIND_JUCE_CACHE:-$top/.deps}"
stamp="$cache/juce.version"

if [[ -f "$stamp" && -d "$cache/juce/modules" ]]; then
  echo "JUCE $(cat "$stamp") already unpacked in $cache/juce" >&2
  echo "$cache/juce"
  exit 0
fi

mirror_uri() {
  # The first Debian mirror the machine itself uses, from deb822 or one-line sources.
  local uri=""
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources)
  fi
  if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [[ -n "$uri" ]] || { echo "error: no Debian mirror found in the machine's apt sources" >&2; exit 1; }
  echo "$uri"
}

command -v dpkg-source >/dev/null || { echo "error: dpkg-source missing (apt-get install dpkg-dev)" >&2; exit 1; }

work="$cache/apt"
rm -rf "$work" && mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $(mirror_uri) $suite main" >"$work/sources.list"

apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::archives=$work/archives"
  -o "APT::Get::List-Cleanup=0")

echo "Reading the $suite source index ..." >&2
apt-get "${apt_opts[@]}" update >&2

version="$pinned_version"
if ! (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$version" >&2); then
  newest=$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | awk '/^Version: 8\.0\./ {print $2}' | sort -V | tail -n 1)
  [[ -n "$newest" ]] || { echo "error: JUCE $pinned_version is gone from $suite and no other 8.0.x is there" >&2; exit 1; }
  echo "warning: JUCE $pinned_version is no longer in $suite; using the newest 8.0.x there, $newest" >&2
  version="$newest"
  (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$version" >&2)
fi

rm -rf "$cache/juce"
dsc=$(ls "$work"/src/juce_*.dsc | head -n 1)
dpkg-source --no-check -x "$dsc" "$cache/juce" >&2
echo "$version" >"$stamp"
rm -rf "$work/src"
echo "JUCE $version unpacked in $cache/juce" >&2
echo "$cache/juce"
