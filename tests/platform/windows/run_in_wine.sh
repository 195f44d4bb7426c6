#!/bin/bash
# Runs a Windows test program under Wine on the X server in $DISPLAY, with the
# prefix the test run shares (made when missing). The prefix's server starts
# afresh, so that its desktop process uses this display, and stops after.
#   run_in_wine.sh PROGRAM.exe [ARGS...]
set -u
export WINEPREFIX=${ZELTO_WINEPREFIX:?ZELTO_WINEPREFIX names the shared prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w
wine "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
