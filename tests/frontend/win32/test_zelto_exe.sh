#!/bin/bash
# Drives the real zelto.exe under Wine on its own X server, as a user would:
# the window and its caption, a collection opened and run into the user's own
# folder, the session's Run value, F5 setting the wallpaper value (also with
# the File menu open), Continue Run and Exit, the session starting it into the
# tray, the tray icon's double-click, a second start handing its file over,
# --next and --current through the running program, Stop Run and Exit, the
# tray icon's menu, an Add Files dialog that outlives the window, and the end
# of the session.
#   test_zelto_exe.sh ZELTO_EXE ENDSESSION_EXE
# ZELTO_WINEPREFIX names a prefix shared by the test run (made here when missing).
set -euo pipefail
# shellcheck source=tests/support/winesession.sh
. "$(dirname "$0")/../../support/winesession.sh"
exe=$(realpath "$1")
endsession=$(realpath "$2")
work=$(mktemp -d)
export WINEPREFIX=${ZELTO_WINEPREFIX:-$work/prefix}
export WINEDEBUG=-all
# No Mono or Gecko installer on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

xvfb_pid=
trayer_pid=
zelto_pid=
cleanup() {
    [ -n "$zelto_pid" ] && kill "$zelto_pid" 2>/dev/null
    # The prefix's explorer (the tray's host) lives on this display: it goes with it.
    wineserver -k 2>/dev/null || true
    [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    xwd -root -silent | convert xwd:- "$work/../zelto-exe-failure.png" 2>/dev/null &&
        echo "screenshot: $(realpath "$work/../zelto-exe-failure.png")"
    exit 1
}

start_xvfb 1024x768
prepare_wine "$WINEPREFIX"

trayer --edge bottom --align right --widthtype pixel --width 200 --height 40 --transparent false >/dev/null 2>&1 &
trayer_pid=$!

key='HKCU\Software\Quillon\Veltrane\Config'
value() { # value KEY NAME: the REG_SZ data, empty when missing
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n && $2 == "REG_SZ" { sub(/^[^R]*REG_SZ[ \t]*/, ""); print }'
}

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# A fresh state: no rotation, no store, no autostart value, a known wallpaper value.
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg delete "$run_key" /v Zelto /f >/dev/null 2>&1 || true
wine reg add 'HKCU\Control Panel\Desktop' /v Wallpaper /t REG_SZ /d '' /f >/dev/null 2>&1
c=$WINEPREFIX/drive_c
# The user's own folder (%LOCALAPPDATA%\Zelto): Wine names the profile after the Unix user.
store=$c/users/$(id -un)/AppData/Local/Zelto
rm -rf "$c/windows/Data" "$store" "$c/zelto-ui"
mkdir -p "$c/zelto-ui"
convert -size 64x48 xc:red "BMP3:$c/zelto-ui/a.bmp"
convert -size 64x48 xc:blue "BMP3:$c/zelto-ui/b.bmp"
# Two records, last entry first: the list shows b.bmp, then a.bmp.
printf '"C:\\zelto-ui\\b.bmp"\r\n"C:\\zelto-ui\\a.bmp"\r\n' >"$c/zelto-ui/pics.zel"

start() {
    (cd "$work" && exec wine "$exe") >/dev/null 2>&1 &
    zelto_pid=$!
    win=$(shown_window 90 '^Zelto - Veltrane$') || true
    [ -n "$win" ] || fail "no window captioned 'Zelto - Veltrane'"
    sleep 1
}
# Keys reach a Wine window once the pointer has been in it: click on a bare
# spot of the background first.
keys() {
    xdotool mousemove --window "$win" 300 30 click 1
    sleep 0.3
    xdotool windowfocus --sync "$win"
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.5
    done
}
ended() { # waits for the program to end
    for _ in $(seq 1 60); do
        kill -0 "$zelto_pid" 2>/dev/null || { zelto_pid=; return 0; }
        sleep 0.5
    done
    fail "$1"
}
panel() { xwininfo -root -tree | grep '("panel" "trayer")' | awk '{ print $1 }' | head -1; }
tray_icons() { # the icons docked in trayer's panel
    xwininfo -id "$(panel)" -tree | grep -c '("explorer.exe" "explorer.exe")' || true
}

echo "1. the window"
start
eval "$(xdotool getwindowgeometry --shell "$win")"
# 8184 x 5760 twips at 96 dpi: 546 x 384 pixels of client area, below the menu bar.
[ "$WIDTH" -eq 546 ] || fail "width $WIDTH, expected 546"
menubar=$((HEIGHT - 384))
{ [ "$menubar" -ge 15 ] && [ "$menubar" -le 40 ]; } || fail "height $HEIGHT leaves $menubar px for the menu bar"
xwd -root -silent | convert xwd:- "$work/shot.png"
pixel() { convert "$work/shot.png" -crop "1x1+$1+$2" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:; }
# The background picture at its own size from the corner: white at the top
# left, its dark disc (centred at 512, 384) at the client area's lower right.
[ "$(pixel $((X + 2)) $((Y + menubar + 2)))" = "255,255,255" ] || fail "no white background at the top left"
disc=$(pixel $((X + 505)) $((Y + menubar + 375)))
IFS=, read -r r g b <<<"$disc"
[ $(((r + g + b) / 3)) -lt 120 ] || fail "no dark disc of the background picture at the lower right ($disc)"

echo "2. Open Collection and Run"
keys alt+f o
dialog=$(shown_window 20 '^Save Collection To\.\.\.$') || true
[ -n "$dialog" ] || fail "no open dialog titled 'Save Collection To...'"
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 20 'C:\zelto-ui\pics.zel'
xdotool key Return
sleep 1.5
keys alt+p r
sleep 1
[ "$(value "$key" running)" = "yes" ] || fail "running is '$(value "$key" running)' after Run, expected yes"
# The store holds the list as shown, entry 0 first, one quoted record each.
holds() { # holds FILE RECORD: the file is exactly the quoted record and CR LF
    [ "$(od -An -c "$1" | tr -s ' ')" = "$(printf '"%s"\r\n' "$2" | od -An -c | tr -s ' ')" ]
}
holds "$store/Data/file0.dat" 'C:\zelto-ui\b.bmp' || fail "file0.dat does not hold the list's first entry"
holds "$store/Data/file1.dat" 'C:\zelto-ui\a.bmp' || fail "file1.dat does not hold the list's second entry"
[ ! -e "$c/windows/Data" ] || fail "Run wrote into the Windows directory"
# The session starts this program, by its quoted path, minimised.
autostart="\"$(winepath -w "$exe")\" --autostart"
[ "$(value "$run_key" Zelto)" = "$autostart" ] ||
    fail "the Run value is '$(value "$run_key" Zelto)' after Run, expected '$autostart'"

echo "3. F5 sets the wallpaper"
keys F5
sleep 1
wallpaper=$(value 'HKCU\Control Panel\Desktop' Wallpaper)
[ "$wallpaper" = 'C:\zelto-ui\b.bmp' ] || fail "Wallpaper is '$wallpaper' after F5, expected C:\\zelto-ui\\b.bmp"
# With the File menu down, F5 still forces the change, and the menu goes.
keys alt+f F5
sleep 1
wallpaper=$(value 'HKCU\Control Panel\Desktop' Wallpaper)
[ "$wallpaper" = 'C:\zelto-ui\a.bmp' ] ||
    fail "Wallpaper is '$wallpaper' after F5 with the File menu open, expected C:\\zelto-ui\\a.bmp"
shown=$(windows_in_view --class 'zelto.exe' | wc -l)
[ "$shown" -eq 1 ] || fail "$shown windows of the program in view after F5 with the File menu open, expected 1"

echo "4. Continue Run and Exit"
keys alt+f x
ended "Continue Run and Exit left the program running"
[ "$(value "$key" running)" = "yes" ] || fail "running is '$(value "$key" running)' after Continue Run and Exit"

echo "5. the session starts it into the tray"
# A normal wineboot runs the user's Run values, as a logon does.
timeout 60 wineboot >/dev/null 2>&1 || fail "wineboot ended with status $?"
for _ in $(seq 1 40); do [ "$(tray_icons)" -ge 1 ] && break; sleep 0.5; done
[ "$(tray_icons)" -eq 1 ] || fail "the session's start put $(tray_icons) icons into trayer, expected 1"
zelto_pid=$(pgrep -f 'zelto\.exe --autostart' | head -1) || fail "no zelto.exe --autostart running"
[ -z "$(windows_in_view --name '^Zelto - Veltrane$')" ] ||
    fail "the start with the session showed its window"
icon=$(xwininfo -id "$(panel)" -tree | grep '("explorer.exe" "explorer.exe")' | head -1 | grep -o '+[0-9]*+[0-9]* *$')
xdotool mousemove $(($(echo "$icon" | cut -d+ -f2) + 8)) $(($(echo "$icon" | cut -d+ -f3) + 8)) click --repeat 2 --delay 80 1
win=$(shown_window 20 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "a double-click on the icon did not bring the window up"
keys alt+f x
ended "Continue Run and Exit left the program started with the session running"

echo "6. the tray icon"
start
for _ in $(seq 1 20); do [ "$(tray_icons)" -ge 1 ] && break; sleep 0.5; done
[ "$(tray_icons)" -eq 1 ] || fail "the restored rotation put $(tray_icons) icons into trayer, expected 1"
icon=$(xwininfo -id "$(panel)" -tree | grep '("explorer.exe" "explorer.exe")' | head -1 | grep -o '+[0-9]*+[0-9]* *$')
ix=$(echo "$icon" | cut -d+ -f2)
iy=$(echo "$icon" | cut -d+ -f3)
# While the window is in view a double-click changes nothing: the icon stays.
xdotool mousemove $((ix + 8)) $((iy + 8)) click --repeat 2 --delay 80 1
sleep 1.5
[ "$(tray_icons)" -eq 1 ] || fail "a double-click with the window in view took the icon away"
# Minimised (F12), a double-click restores the window and takes the icon away.
keys F12
xdotool mousemove $((ix + 8)) $((iy + 8)) click --repeat 2 --delay 80 1
for _ in $(seq 1 10); do [ "$(tray_icons)" -eq 0 ] && break; sleep 0.5; done
[ "$(tray_icons)" -eq 0 ] || fail "the double-click on the icon of the minimised window left the icon"

echo "7. a second start hands its file over"
convert -size 64x48 xc:green "BMP3:$c/zelto-ui/c.bmp"
printf '"C:\\zelto-ui\\c.bmp"\r\n"C:\\zelto-ui\\a.bmp"\r\n' >"$c/zelto-ui/other.zel"
(cd "$work" && timeout 60 wine "$exe" 'C:\zelto-ui\other.zel') >/dev/null 2>&1 || fail "the second start ended with status $?"
windows=$(windows_in_view --name '^Zelto - Veltrane$' | wc -l)
[ "$windows" -eq 1 ] || fail "$windows windows after the second start, expected 1"
# The running program opened it: Run now stores its list.
keys alt+p r
for _ in $(seq 1 20); do holds "$store/Data/file0.dat" 'C:\zelto-ui\c.bmp' && break; sleep 0.5; done
holds "$store/Data/file0.dat" 'C:\zelto-ui\c.bmp' || fail "the handed-over collection was not opened"

echo "8. --next and --current through the running program"
shell() { (cd "$work" && timeout 60 wine "$exe" "$@" 2>"$work/err") </dev/null; }
shell --current >/dev/null && fail "--current right after Run ended with 0"
grep -q 'since it was started' "$work/err" || fail "--current right after Run said: $(cat "$work/err")"
shell --next || fail "--next ended with status $?: $(cat "$work/err")"
wallpaper=$(value 'HKCU\Control Panel\Desktop' Wallpaper)
[ "$wallpaper" = 'C:\zelto-ui\c.bmp' ] || fail "Wallpaper is '$wallpaper' after --next, expected C:\\zelto-ui\\c.bmp"
current=$(shell --current) || fail "--current ended with status $?: $(cat "$work/err")"
[ "$current" = 'C:\zelto-ui\c.bmp' ] || fail "--current printed '$current', expected C:\\zelto-ui\\c.bmp"

echo "9. Stop Run and Exit"
keys alt+f e
ended "Stop Run and Exit left the program running"
[ "$(value "$key" running)" = "no" ] || fail "running is '$(value "$key" running)' after Stop Run and Exit, expected no"
[ -z "$(value "$run_key" Zelto)" ] || fail "the Run value is still there after Stop Run and Exit"
# Without a program the commands act on the store and report there.
shell --next && fail "--next with the rotation stopped ended with 0"
grep -q 'unless the program is running' "$work/err" || fail "--next with the rotation stopped said: $(cat "$work/err")"

echo "10. the tray icon's menu"
# A start with the session goes to the tray only to resume a rotation: with
# the one of step 9 stopped, it shows its window as a plain start does.
(cd "$work" && exec wine "$exe" --autostart) >/dev/null 2>&1 &
zelto_pid=$!
win=$(shown_window 20 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "--autostart with no rotation to resume showed no window"
[ "$(tray_icons)" -eq 0 ] || fail "--autostart with no rotation to resume put up an icon"
keys alt+f x
for _ in $(seq 1 40); do kill -0 "$zelto_pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$zelto_pid" 2>/dev/null && fail "Continue Run and Exit did not end the start with nothing to resume"
wait "$zelto_pid" || true
# Running again, so that the next start with the session goes to the tray.
wine reg add "$key" /v running /t REG_SZ /d yes /f >/dev/null 2>&1
menu() { # menu KEY: a right-click on the icon, then KEY in the menu it opens
    local at popup=
    for _ in $(seq 1 20); do [ "$(tray_icons)" -ge 1 ] && break; sleep 0.5; done
    [ "$(tray_icons)" -eq 1 ] || fail "$(tray_icons) icons in trayer, expected 1"
    at=$(xwininfo -id "$(panel)" -tree | grep '("explorer.exe" "explorer.exe")' | head -1 | grep -o '+[0-9]*+[0-9]* *$')
    # A window the program maps and drops again on its way to the menu can be
    # found first and be gone before its geometry is read: take only a
    # menu-sized window whose geometry reads, and click again when none comes.
    for _ in 1 2 3; do
        xdotool mousemove $(($(echo "$at" | cut -d+ -f2) + 8)) $(($(echo "$at" | cut -d+ -f3) + 8)) click 3
        for _ in $(seq 1 20); do
            for w in $(windows_in_view --class 'zelto.exe'); do
                geometry=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
                eval "$geometry"
                [ "$WIDTH" -gt 20 ] && [ "$HEIGHT" -gt 20 ] && popup=$w && break
            done
            [ -n "$popup" ] && break
            sleep 0.25
        done
        [ -n "$popup" ] && break
        xdotool key Escape
        sleep 0.5
    done
    [ -n "$popup" ] || fail "a right-click on the icon opened no menu"
    # The keys go where the pointer is: into the menu, over none of its items' access keys.
    xdotool mousemove $((X + WIDTH - 3)) $((Y + 3))
    sleep 0.3
    xdotool key "$1"
}
autostarted() {
    (cd "$work" && exec wine "$exe" --autostart) >/dev/null 2>&1 &
    zelto_pid=$!
}
autostarted
menu r
win=$(shown_window 20 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "Restore in the icon's menu did not bring the window up"
for _ in $(seq 1 10); do [ "$(tray_icons)" -eq 0 ] && break; sleep 0.5; done
[ "$(tray_icons)" -eq 0 ] || fail "Restore in the icon's menu left the icon"
keys alt+f x
ended "Continue Run and Exit left the program running after Restore"
autostarted
menu x
ended "Continue Run and Exit in the icon's menu left the program running"

echo "11. an Add Files dialog outlives the window"
start
keys F1
add=$(shown_window 20 '^Open Wallpapers\.\.\.$') || true
[ -n "$add" ] || fail "F1 opened no Add Files dialog"
keys alt+f x
for _ in $(seq 1 10); do [ -z "$(windows_in_view --name '^Zelto - Veltrane$')" ] && break; sleep 0.5; done
[ -z "$(windows_in_view --name '^Zelto - Veltrane$')" ] || fail "Continue Run and Exit left the window"
kill -0 "$zelto_pid" 2>/dev/null || fail "the program ended with its Add Files dialog open"
# Cancel: the button after Add Files, which has the keyboard.
xdotool mousemove --window "$add" 5 5
xdotool windowfocus --sync "$add"
sleep 0.3
xdotool key Tab Return
ended "the program stayed on after its last window, the Add Files dialog, closed"

echo "12. the end of the session"
start
keys F1
shown_window 20 '^Open Wallpapers\.\.\.$' >/dev/null ||
    fail "F1 opened no Add Files dialog"
answer=$(cd "$work" && timeout 60 wine "$endsession" | tr -d '\r') || fail "the logout's messages: $answer"
[ "$answer" = "WM_QUERYENDSESSION answered 1" ] || fail "the logout's question was answered: $answer"
ended "the program stayed on after the session ended"
[ -z "$(windows_in_view --class 'zelto.exe')" ] || fail "a window stayed after the session ended"
echo "PASS"
