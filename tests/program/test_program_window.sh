#!/bin/bash
# Starts the real program on the X server in $DISPLAY in a temporary HOME,
# finds its window by caption, checks its size and saves a screenshot.
#   test_program_window.sh ZELTO_BINARY SCREENSHOT.png
set -euo pipefail
# shellcheck source=tests/support/waituntil.sh
. "$(dirname "$0")/../support/waituntil.sh"
zelto=$1
shot=$2
home=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$zelto" &
pid=$!

win=$(shown_window 20 '^Zelto - Veltrane$') || true
[ -n "$win" ] || { echo "no window captioned 'Zelto - Veltrane'"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $win: ${WIDTH}x${HEIGHT}"
# The client area is 8184 x 5760 twips: 546 x 384 pixels at 96 dpi, below the menu bar.
[ "$WIDTH" -eq 546 ] || { echo "width $WIDTH, expected 546"; exit 1; }
menubar=$((HEIGHT - 384))
if [ "$menubar" -lt 15 ] || [ "$menubar" -gt 40 ]; then echo "height $HEIGHT leaves $menubar px for the menu bar"; exit 1; fi

# The window's icon carries both sizes: window lists and task bars pick the small one.
icons=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort | tr '\n' ' ')
echo "window icons: $icons"
[ "$icons" = "Icon (16 x 16) Icon (32 x 32) " ] || { echo "expected a 16 and a 32 px icon"; exit 1; }

xwd -root -silent | convert xwd:- "$shot"
# The client area's first pixel row below the menu bar shows the white background.
colour=$(convert "$shot" -crop "1x1+$((X + 2))+$((Y + menubar + 2))" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
echo "background at the top left: $colour"
[ "$colour" = "255,255,255" ] || { echo "expected white"; exit 1; }
# The background picture is drawn at its own size from the corner: its dark
# disc, centred at (512, 384), shows at the client area's lower right.
disc=$(convert "$shot" -crop "1x1+$((X + 505))+$((Y + menubar + 375))" -format '%[fx:int(255*(r+g+b)/3)]' info:)
echo "grey of the disc: $disc"
[ "$disc" -lt 120 ] || { echo "expected the dark disc"; exit 1; }
echo "screenshot: $shot"
