# Sourced by the Wine scripts: an X server of the test's own and a Wine prefix
# ready for the program. The script defines `work` (its temporary folder),
# `xvfb_pid` (which its cleanup ends) and `fail`.
# shellcheck shell=bash

# shellcheck source=tests/support/waituntil.sh
. "$(dirname "${BASH_SOURCE[0]}")/waituntil.sh"

# start_xvfb WIDTHxHEIGHT: Xvfb at 96 dpi on a display number it picks
# itself; DISPLAY names it, xvfb_pid is its process.
start_xvfb() {
    local fifo=$work/display display
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$1x24" -dpi 96 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display <"$fifo" || fail "Xvfb did not start"
    export DISPLAY=":$display"
}

# prepare_wine PREFIX [RUNNER...]: the prefix at PREFIX made when missing, any
# wineserver of it from another display ended (its explorer would take the
# tray icons there), and a crash made to end the test instead of waiting in
# a dialog. RUNNER (such as `setpriv ... env WINEPREFIX=...`) runs each step.
prepare_wine() {
    local prefix=$1
    shift
    [ -f "$prefix/system.reg" ] || "$@" wineboot -i >/dev/null 2>&1 </dev/null
    "$@" wineserver -k 2>/dev/null || true
    "$@" wineserver -w
    "$@" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}
