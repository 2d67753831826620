# Runs Windows programs under Debian 13's Wine in the Windows root (scripts/windows-root.sh),
# headless: a private Xvfb (its screen also written to a file, for pictures of what is
# shown), stopped by its process id when the script that sourced this ends, with the
# Wine servers it started.
#   start_wine_session     enters the root and starts both
#   in_wine COMMAND        runs a command in the root, with the session's display
#   screen_file            the path, outside the root, of the screen's XWD file
#   show_editor_in_wine    a host opens a plug-in's editor (see below)
#   editor_host_closed     the host closed the editor and exited
# shellcheck shell=bash
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$top/scripts/windows-root.sh"
wine_display=""
wine_xvfb_pid=""

editor_host=""

stop_wine_session() {
  [[ -z "$editor_host" ]] || kill "$editor_host" 2>/dev/null || true
  in_windows_root "wineserver -k" 2>/dev/null || true
  [[ -z "$wine_xvfb_pid" ]] || kill "$wine_xvfb_pid" 2>/dev/null || true
  leave_windows_root
}

start_wine_session() {
  enter_windows_root
  trap stop_wine_session EXIT
  mkdir -p "$windows_root/tmp/velmarind-screen"
  local display
  for display in $(seq 70 99); do
    [[ -e "$windows_root/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]] && continue
    wine_display=":$display"
    break
  done
  chroot "$windows_root" /usr/bin/env -i PATH=/usr/bin:/bin Xvfb "$wine_display" -screen 0 1280x800x24 -nolisten tcp \
    -fbdir /tmp/velmarind-screen >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  local waited
  for waited in $(seq 100); do
    [[ -e "$windows_root/tmp/.X11-unix/X${wine_display#:}" ]] && break
    sleep 0.1
  done
  # The first start of a Wine prefix makes it (a minute, once); later ones take a second.
  in_wine "wineboot -i >/dev/null 2>&1 && wineserver -w"
}

in_wine() { in_windows_root "export DISPLAY=$wine_display; $1"; }

screen_file() { echo "$windows_root/tmp/velmarind-screen/Xvfb_screen0"; }

# show_editor_in_wine PLUGIN SECONDS LOG [WINEDEBUG]: velmarind-show-editor.exe, from the
# Windows build folder $windows, opens the plug-in's editor, keeps it up for SECONDS, then
# closes it as the user does. Returns once the editor is open, with its size on screen
# (physical pixels) in $editor_size and the host in the background ($editor_host); fails
# if no editor opens within 30 s.
show_editor_in_wine() {
  local plugin="$1" seconds="$2" log="$3" debug="${4:+WINEDEBUG=$4 }" waited
  rm -f "$log"
  in_wine "cd '$windows' && ${debug}timeout -k 5 $((seconds + 60)) wine velmarind-show-editor.exe '$plugin' $seconds --close \
    >'$log' 2>&1" &
  editor_host=$!
  for waited in $(seq 300); do
    grep -q "editor open" "$log" 2>/dev/null && break
    sleep 0.1
  done
  editor_size="$(tr -d '\r' <"$log" | grep -o 'editor open: [0-9]*x[0-9]*' | cut -d' ' -f3)"
  [[ -n "$editor_size" ]] || { cat "$log" >&2; echo "FAIL: the host opened no editor" >&2; return 1; }
}

# editor_host_closed LOG: waits for the host of show_editor_in_wine to close the editor and exit.
editor_host_closed() {
  local status=0
  wait "$editor_host" || status=$?
  editor_host=""
  ((status == 0)) && tr -d '\r' <"$1" | grep -q '^closed' ||
    { cat "$1" >&2; echo "FAIL: the host did not close the editor and exit" >&2; return 1; }
}
