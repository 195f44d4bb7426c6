#!/bin/bash
# The real zelto.exe at 144 dpi (Wine's LogPixels) on its own X server: the
# client area, the controls and the background picture all grow by half, so
# the empty preview box shows the picture's light part there as at 96 dpi,
# never the dark disc from the picture's middle.
#   test_dpi.sh ZELTO_EXE
# ZELTO_WINEPREFIX names a prefix shared by the test run (made here when missing).
set -euo pipefail
# shellcheck source=tests/support/winesession.sh
. "$(dirname "$0")/../../support/winesession.sh"
exe=$(realpath "$1")
work=$(mktemp -d)
export WINEPREFIX=${ZELTO_WINEPREFIX:-$work/prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

xvfb_pid=
zelto_pid=
dpi_set=
cleanup() {
    # Under set -e a failed kill in a list would end the cleanup early.
    if [ -n "$zelto_pid" ]; then kill "$zelto_pid" 2>/dev/null || true; fi
    # The shared prefix goes back to 96 dpi for the tests after this one.
    if [ -n "$dpi_set" ]; then
        wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
    fi
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/shot.png" ] && cp "$work/shot.png" "$work/../zelto-dpi-failure.png" &&
        echo "screenshot: $(realpath "$work/../zelto-dpi-failure.png")"
    exit 1
}

start_xvfb 1280x1024
prepare_wine "$WINEPREFIX"
dpi_set=yes
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# Wine reads the system's DPI when its server starts.
wineserver -k 2>/dev/null || true
wineserver -w
wine reg delete 'HKCU\Software\Quillon\Veltrane\Config' /f >/dev/null 2>&1 || true

(cd "$work" && exec timeout 120 wine "$exe") >/dev/null 2>&1 &
zelto_pid=$!
win=$(shown_window 90 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "no window captioned 'Zelto - Veltrane'"
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
# 8184 x 5760 twips at 144 dpi: 818 x 576 pixels of client area, below the menu bar.
[ "$WIDTH" -eq 818 ] || fail "width $WIDTH at 144 dpi, expected 818"
menubar=$((HEIGHT - 576))
{ [ "$menubar" -ge 15 ] && [ "$menubar" -le 60 ]; } || fail "height $HEIGHT leaves $menubar px for the menu bar"
xwd -root -silent | convert xwd:- "$work/shot.png"
# The preview box, 5280, 2040, 2652 x 2172 twips: 528, 204, 265 x 217 pixels
# at 144 dpi; inside its border, the picture behind it. The picture's part
# there is light (its darkest pixel at about 58 % grey); drawn at device
# pixels, the dark disc of its middle would show in the box's lower left.
darkest=$(convert "$work/shot.png" -crop "255x207+$((X + 533))+$((Y + menubar + 209))" -colorspace Gray \
    -format '%[fx:int(100*minima)]' info:)
[ "$darkest" -ge 40 ] || fail "the empty preview box shows a dark part of the picture (darkest ${darkest} % grey)"
# And the picture is there at all: not white at the picture's yellow top.
corner=$(convert "$work/shot.png" -crop "1x1+$((X + 600))+$((Y + menubar + 300))" -format '%[fx:int(255*b)]' info:)
[ "$corner" -lt 230 ] || fail "no background picture under the preview box (blue $corner)"
echo "PASS"
