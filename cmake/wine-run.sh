#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without a display, in the
# prefix named by WINEPREFIX (default /var/cache/tarvek/wineprefix), which it
# initialises on first use. The program's CRLF line ends become LF, so that
# CMake and CTest read its output as they read a native program's.
set -euo pipefail

export WINEPREFIX=${WINEPREFIX:-/var/cache/tarvek/wineprefix}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Wine's own background processes (services, devices) live as long as its
# server and hold the standard streams of the program that started them.
# Started here on /dev/null, they hold no pipe that a caller waits on.
wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

# Standard output and standard error each lose their CRs and stay apart.
status=0
{ wine "$@" 2>&1 1>&3 3>&- | tr -d '\r' 1>&2 3>&-; } 3>&1 | tr -d '\r' || status=$?
exit $status
