#!/bin/bash
# The real program on the X server in $DISPLAY, in a temporary HOME: a second
# start hands over to the first and ends with 0, the first opens the file it
# was handed; a socket left by a killed program does not block a start; a
# file named on the command line is opened; --autostart starts minimised, to
# the tray when trayer runs.
#   test_program_instance.sh ZELTO_BINARY
set -uo pipefail
# shellcheck source=tests/support/waituntil.sh
. "$(dirname "$0")/../support/waituntil.sh"
zelto=$(realpath "$1")
home=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$home"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

mkdir -p "$home/run" "$home/pics"
chmod 700 "$home/run"
session=(env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
    DBUS_SESSION_BUS_ADDRESS=disabled:)
run_zelto() { "${session[@]}" "$zelto" "$@"; }
# In the background, as a process of its own that `kill` reaches.
start_zelto() {
    "${session[@]}" "$zelto" "$@" >"$home/first.log" 2>&1 &
    last=$!
    pids+=("$last")
}
stop_all() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    pids=()
}
windows() { windows_in_view --name '^Zelto - Veltrane$'; }
wait_window() { shown_window 20 '^Zelto - Veltrane$'; }
# A message box of the program's, once it is up.
wait_box() { shown_window 20 '^Zelto$'; }
# A start that shows its window: the process in $first, the window in $win.
start_first() {
    start_zelto
    first=$last
    win=$(wait_window)
    [ -n "$win" ] || fail "no window"
}
# Save Changes in the window writes the list to the path in the path box,
# last entry first: a file that was opened comes back in the other order.
save_changes() {
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key ctrl+s
}
wait_bytes() {
    for _ in $(seq 50); do
        cmp -s "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}
crlf() { printf '"%s"\r\n' "$@"; }

touch "$home/pics/a.jpg" "$home/pics/b.jpg"
list="$home/my list.zel"
crlf "$home/pics/b.jpg" "$home/pics/a.jpg" >"$home/opened"
crlf "$home/pics/a.jpg" "$home/pics/b.jpg" >"$home/saved"

echo "-- a second start hands over its file and ends"
cp "$home/opened" "$list"
start_zelto
first=$last
win=$(wait_window)
[ -n "$win" ] || fail "the first start shows no window"
socket=$(find "$home/run" -type s -name 'zelto-*' | head -1)
[ -n "$socket" ] || fail "the first start listens on no socket in XDG_RUNTIME_DIR"
[ "$(stat -c %a "$socket")" = 600 ] || fail "the socket is open to others: $(stat -c %a "$socket")"
begin=$(date +%s%N)
(cd "$home" && run_zelto "my list.zel")
status=$?
took=$((($(date +%s%N) - begin) / 1000000))
echo "second start: status $status after $took ms"
[ "$status" -eq 0 ] || fail "the second start ended with $status"
[ "$took" -lt 5000 ] || fail "the second start took $took ms"
kill -0 "$first" 2>/dev/null || fail "the first start ended"
sleep 1 # proves an absence: a second window would be up by now
[ "$(windows | wc -l)" -eq 1 ] || fail "$(windows | wc -l) windows instead of one"
save_changes "$win"
wait_bytes "$list" "$home/saved" || fail "the first did not open the handed-over file: $(od -c "$list" | head -3)"
stop_all

echo "-- a socket left by a killed program"
start_zelto
killed=$last
[ -n "$(wait_window)" ] || fail "no window before the kill"
kill -9 "$killed"
wait "$killed" 2>/dev/null
[ -n "$(ls -A "$home/run")" ] || fail "the killed program left no socket to test with"
start_zelto
win=$(wait_window)
[ -n "$win" ] || fail "a start after a killed program shows no window"
kill -0 "$last" 2>/dev/null || fail "a start after a killed program ended"
run_zelto || fail "a second start after the restart ended with $?"
sleep 1 # proves an absence: a second window would be up by now
[ "$(windows | wc -l)" -eq 1 ] || fail "$(windows | wc -l) windows after the restart"
stop_all

echo "-- a collection file named on the command line"
cp "$home/opened" "$list"
start_zelto "$list"
win=$(wait_window)
[ -n "$win" ] || fail "no window for a start with a file"
save_changes "$win"
wait_bytes "$list" "$home/saved" || fail "the file named on the command line was not opened"
stop_all

data="$home/.local/share/zelto/Data" config="$home/.config/Quillon/Veltrane/Config"
# A running rotation of one picture: `running_store PICTURE`.
running_store() {
    mkdir -p "$data" "$config"
    crlf "$1" >"$data/file0.dat"
    printf '1\r\n' >"$data/totalfiles.dat"
    printf '1\r\n' >"$data/filenumber.dat"
    crlf "$list" >"$data/collection.dat"
    printf 'yes\0' >"$config/running"
}

echo "-- --autostart with no rotation to resume: the window, as a plain start"
start_zelto --autostart
win=$(wait_window)
[ -n "$win" ] || fail "--autostart with nothing to resume showed no window"
if xprop -id "$win" WM_HINTS | grep -q 'Initial state is Iconic'; then fail "--autostart with nothing to resume started minimised"; fi
stop_all

echo "-- --autostart without a tray: minimised on the task bar"
running_store "$home/pics/a.jpg"
start_zelto --autostart
win=$(wait_window)
[ -n "$win" ] || fail "--autostart without a tray left no window"
xprop -id "$win" WM_HINTS | grep -q 'Initial state is Iconic' || fail "--autostart window not minimised: $(xprop -id "$win" WM_HINTS)"
stop_all

echo "-- --autostart with a tray: only the icon, until a second start"
trayer --edge bottom --align right --widthtype pixel --width 200 --height 40 --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.1
done
start_zelto --autostart
sleep 3 # proves an absence: the window would be up by now
kill -0 "$last" 2>/dev/null || fail "--autostart with a tray ended: $(cat "$home/first.log")"
[ -z "$(windows)" ] || fail "--autostart with a tray showed its window"
icon=$(xwininfo -root -tree | grep -c -i 'zelto')
[ "$icon" -ge 1 ] || fail "no window of Zelto at all"
run_zelto || fail "the second start ended with $?"
[ -n "$(wait_window)" ] || fail "a second start did not bring the window out of the tray"
stop_all

rm -rf "$data" "$config"

echo "-- hand-overs while a message box waits: confirmed at once, taken after it closes"
start_first
# F5 with no rotation running: the refusal's box.
xdotool windowfocus --sync "$win" key F5
box=$(wait_box)
[ -n "$box" ] || fail "F5 without a rotation showed no box"
slow=0
for _ in $(seq 40); do
    timeout 5 "${session[@]}" "$zelto" >/dev/null 2>&1 || slow=$((slow + 1))
done
[ "$slow" -eq 0 ] || fail "$slow of 40 hand-overs were not confirmed while a box waited"
kill -0 "$first" 2>/dev/null || fail "the program ended under 40 hand-overs: $(tail -3 "$home/first.log")"
[ "$(windows_in_view --name '^Zelto$' | wc -l)" -eq 1 ] ||
    fail "$(windows_in_view --name '^Zelto$' | wc -l) boxes instead of the one"
xdotool windowfocus --sync "$box" key Return
no_box() { [ -z "$(windows_in_view --name '^Zelto$')" ]; }
wait_until 5 no_box
[ -z "$(windows_in_view --name '^Zelto$')" ] || fail "the box stayed, or another came"
[ "$(windows | wc -l)" -eq 1 ] || fail "$(windows | wc -l) windows after the hand-overs"
kill -0 "$first" 2>/dev/null || fail "the program ended after the box closed"
stop_all

echo "-- --autostart into the tray stays quiet until the window is shown"
trayer --edge bottom --align right --widthtype pixel --width 200 --height 40 --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.1
done
# A running rotation whose current picture is gone: the start's preview fails.
running_store "$home/pics/gone.jpg"
start_zelto --autostart
sleep 3 # proves an absence: the box would be up by now
[ -z "$(windows_in_view --name '^Zelto$')" ] || fail "--autostart into the tray showed a box"
run_zelto || fail "the second start ended with $?"
[ -n "$(wait_window)" ] || fail "a second start did not bring the window out of the tray"
box=$(wait_box)
[ -n "$box" ] || fail "the held message did not come with the window"
stop_all
rm -rf "$data" "$config"

echo "-- the window unloaded while Add Files is open: no more hand-overs, the end with the dialog"
start_first
xdotool windowfocus --sync "$win" key F1
dialog=$(shown_window 20 '^Open Wallpapers\.\.\.$')
[ -n "$dialog" ] || fail "F1 opened no Add Files dialog"
xdotool windowfocus --sync "$win" key alt+f x
no_window() { [ -z "$(windows)" ]; }
wait_until 10 no_window
[ -z "$(windows)" ] || fail "Continue Run and Exit left the window"
kill -0 "$first" 2>/dev/null || fail "the program ended while its Add Files dialog was open"
start_zelto
second=$last
[ -n "$(wait_window)" ] || fail "a start after the window was unloaded was swallowed: $(cat "$home/first.log")"
kill -0 "$second" 2>/dev/null || fail "the start after the window was unloaded ended"
# Its Cancel button (8040, 720 twips: 536, 48 px, 73 x 25).
xdotool mousemove --window "$dialog" 572 60 click 1
ended() { ! kill -0 "$1" 2>/dev/null; }
wait_until 10 ended "$first"
kill -0 "$first" 2>/dev/null && fail "the program lives on after its Add Files dialog was closed"
stop_all

echo "$failures failed"
[ "$failures" -eq 0 ]
