#!/usr/bin/env bash
# Closing the editor never hangs a host: under Wine, whose displays cannot report their
# vertical blank (as a monitor switched off or a remote session cannot), a host
# (velmarind-show-editor.exe: JUCE's VST3 hosting, and the CLAP file's GUI embedded in
# its window) opens the VST3 editor and the CLAP editor, five times each, and closes each
# as the user does, with the window's close command: every time the host must be gone
# within a few seconds. The host's CPU time while the editor is up must show no thread
# spinning.
# Usage: close-editor-under-wine.sh WINDOWS_BUILD_DIR
set -euo pipefail
windows="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
start_wine_session

artefacts="$windows/VelmarindNoisegate_artefacts/Release"
log="$windows/close-editor-under-wine.log"
: >"$log"
open_seconds=4
most_cpu_share=0.25 # of one core, while the editor is open and idle
for edition in VST3 CLAP; do
  plugin="$(ls -d "$artefacts/$edition"/Velmarind\ Noisegate.*)"
  for attempt in 1 2 3 4 5; do
    # The host must be gone within 20 s of the close (it takes well under one; a busy
    # machine may be slow, not that slow); one that hangs is stopped by the timeout.
    status=0
    rm -f "$windows_root/tmp/velmarind-close.log"
    in_wine "cd '$windows' && timeout -k 5 $((open_seconds + 60)) wine velmarind-show-editor.exe '$plugin' $open_seconds --close \
      >/tmp/velmarind-close.log 2>&1" || status=$?
    exited_at="$(date +%s%3N)"
    output="$(tr -d '\r' <"$windows_root/tmp/velmarind-close.log")" # Wine writes CR LF
    grep -q '^editor open' <<<"$output" || { echo "$output" >&2; echo "FAIL: the host opened no $edition editor" >&2; exit 1; }
    grep -q '^closed' <<<"$output" && ((status == 0)) ||
      { echo "$output" >&2; echo "FAIL: the host did not close the $edition editor and exit (status $status)" >&2; exit 1; }
    read -r closing_at cpu wall < <(sed -n 's/^closing at \([0-9]*\) ms: CPU time with the editor open \([0-9.e-]*\) s in \([0-9.]*\) s$/\1 \2 \3/p' <<<"$output")
    exit_seconds="$(awk -v a="$exited_at" -v c="$closing_at" 'BEGIN {printf "%.2f", (a - c) / 1000}')"
    echo "$edition, close $attempt: the host was gone ${exit_seconds} s after the close; CPU time with the editor open ${cpu} s in ${wall} s" | tee -a "$log"
    awk -v s="$exit_seconds" 'BEGIN {exit !(s < 20)}' ||
      { echo "FAIL: the host took ${exit_seconds} s to exit after the close" >&2; exit 1; }
    awk -v c="$cpu" -v w="$wall" -v most="$most_cpu_share" 'BEGIN {exit !(c < most * w)}' ||
      { echo "FAIL: the host used ${cpu} s of CPU time in ${wall} s with the editor open: a thread spins" >&2; exit 1; }
  done
done
