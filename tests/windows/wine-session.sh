# Runs Windows programs under Debian 13's Wine in the Windows root (scripts/windows-root.sh),
# headless: a private Xvfb (its screen also written to a file, for pictures of what is
# shown), stopped by its process id when the script that sourced this ends, with the
# Wine servers it started.
#   start_wine_session     enters the root and starts both
#   in_wine COMMAND        runs a command in the root, with the session's display
#   screen_file            the path, outside the root, of the screen's XWD file
# shellcheck shell=bash
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$top/scripts/windows-root.sh"
wine_display=""
wine_xvfb_pid=""

stop_wine_session() {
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
