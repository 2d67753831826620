# Fetches Debian source packages (with Debian's patches applied) into git-ignored
# folders, through a private apt configuration that leaves the machine's own alone.
# Sourced by fetch-juce.sh and fetch-codecs.sh.
# shellcheck shell=bash

keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# deb-src lines for the Debian archives the machine itself uses (deb822 or one-line
# sources), for the given suites, or for the machine's own suites when none are given.
debian_source_lines() {
  local suites="$*"
  {
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
      awk '/^URIs:/ {uri=$2} /^Suites:/ {$1=""; print uri, $0}' /etc/apt/sources.list.d/*.sources
    fi
    if [[ -f /etc/apt/sources.list ]]; then
      awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i, $(i + 1); break}}' /etc/apt/sources.list
    fi
  } | while read -r uri machine_suites; do
    [[ "$uri" == *debian* ]] || continue
    if [[ -z "$suites" ]]; then
      for suite in $machine_suites; do echo "deb-src [signed-by=$keyring] $uri $suite main"; done
    elif [[ "$uri" != *security* ]]; then
      for suite in $suites; do echo "deb-src [signed-by=$keyring] $uri $suite main"; done
    fi
  done | sort -u
}

# The Debian archive the machine's own apt sources name (not its security archive), or
# VELMARIND_DEBIAN_MIRROR when it is set: what the Debian roots are made from.
debian_mirror() {
  if [[ -n "${VELMARIND_DEBIAN_MIRROR:-}" ]]; then
    echo "$VELMARIND_DEBIAN_MIRROR"
    return
  fi
  local uri
  uri="$(debian_source_lines | awk '$3 !~ /security/ {print $3; exit}')"
  [[ -n "$uri" ]] || { echo "error: no Debian archive in the machine's apt sources; set VELMARIND_DEBIAN_MIRROR" >&2; return 1; }
  echo "$uri"
}

apt_options_for() {
  local work="$1"
  echo "-o Dir::Etc::sourcelist=$work/sources.list -o Dir::Etc::sourceparts=- -o Dir::State::Lists=$work/lists"
  echo "-o Dir::Cache::archives=$work/archives -o APT::Get::List-Cleanup=0"
}

# source_versions WORK_DIR PACKAGE REGEX: after a failed fetch_debian_source (which
# leaves the indexes in WORK_DIR), the versions of PACKAGE matching REGEX, newest first.
source_versions() {
  local work="$1" package="$2" pattern="$3"
  # shellcheck disable=SC2046
  apt-cache $(apt_options_for "$work") showsrc "$package" 2>/dev/null |
    awk -v p="$pattern" '/^Version:/ && $2 ~ p {print $2}' | sort -uVr
}

# fetch_debian_source WORK_DIR PACKAGE=VERSION DEST [SUITE...]: unpacks that source
# package into DEST (replacing it). Fails if apt cannot find that version.
fetch_debian_source() {
  local work="$1" wanted="$2" dest="$3"
  shift 3
  command -v dpkg-source >/dev/null || { echo "error: dpkg-source missing (apt-get install dpkg-dev)" >&2; return 1; }
  rm -rf "$work" && mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
  debian_source_lines "$@" >"$work/sources.list"
  [[ -s "$work/sources.list" ]] || { echo "error: no Debian archive found in the machine's apt sources" >&2; return 1; }
  local apt_opts
  read -r -a apt_opts <<<"$(apt_options_for "$work" | tr '\n' ' ')"
  apt-get "${apt_opts[@]}" update >&2
  (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "$wanted" >&2) || return 1 # the indexes stay
  rm -rf "$dest"
  dpkg-source --no-check -x "$(ls "$work"/src/*.dsc | head -n 1)" "$dest" >&2
  rm -rf "$work"
}
