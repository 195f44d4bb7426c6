#!/bin/bash
# zelto --next, --stop and --current, the real program on the X server in
# $DISPLAY, in a temporary HOME. Without a running program they act on the
# store and the settings (the root window takes the next picture) and say on
# standard error what the window would have shown; with one they act through
# it, and what it would have shown goes to the asker's standard error with the
# status, never into a box that waits for a click. A stopped program is given
# up on; a slow desktop holds up neither the program nor --current.
#   test_shell_commands.sh ZELTO_BINARY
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

mkdir -p "$home/run" "$home/pics" "$home/.local/share/zelto/Data" "$home/.config/Quillon/Veltrane/Config"
chmod 700 "$home/run"
data="$home/.local/share/zelto/Data"
config="$home/.config/Quillon/Veltrane/Config"
# LANG=C: the short date is "d MMM yyyy"; a last change in 2999 is never a day
# behind, so the daily change of a running program never moves the position.
session=(env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
    DBUS_SESSION_BUS_ADDRESS=disabled: LANG=C)
# Runs a command; its status, standard output and standard error land in $status, $out, $err.
zelto_cmd() {
    "${session[@]}" "$zelto" "$@" >"$home/out" 2>"$home/err"
    status=$?
    out=$(cat "$home/out")
    err=$(cat "$home/err")
}
expect() { # expect STATUS OUT ERR (what was asked, for the message)
    if [ "$status" != "$1" ] || [ "$out" != "$2" ] || [ "$err" != "$3" ]; then
        fail "$4: status $status (wanted $1), out '$out' (wanted '$2'), err '$err' (wanted '$3')"
    fi
}
windows() { windows_in_view --name '^Zelto - Veltrane$'; }
wait_window() { shown_window 20 '^Zelto - Veltrane$'; }
# The colour of the root window's corner, which the program's window never covers.
corner() {
    xwd -root -silent | convert xwd:- -crop 1x1+1910+1070 -depth 8 txt:- | tail -1 |
        sed -nE 's/.*\(([0-9]+),([0-9]+),([0-9]+)[,)].*/\1 \2 \3/p' |
        awk '{ if ($1 > 160 && $2 < 90 && $3 < 90) print "red"; else if ($2 > 160 && $1 < 90 && $3 < 90) print "green";
               else if ($3 > 160 && $1 < 90 && $2 < 90) print "blue"; else print "other(" $0 ")" }'
}
wait_corner() {
    for _ in $(seq 100); do
        [ "$(corner)" = "$1" ] && return 0
        sleep 0.2
    done
    return 1
}
store() { # store POSITION RUNNING
    printf '%s\r\n' "$1" >"$data/filenumber.dat"
    printf '%s\0' "$2" >"$config/running"
}

convert -size 64x64 xc:red "$home/pics/a.jpg"
convert -size 64x64 xc:lime "$home/pics/b.jpg"
convert -size 64x64 xc:blue "$home/pics/c.jpg"
a="$home/pics/a.jpg" b="$home/pics/b.jpg" c="$home/pics/c.jpg"

echo "-- no program, no rotation yet"
zelto_cmd --current
expect 1 "" "No rotation runs: Run Currrent Collection starts one." "--current before any Run"
zelto_cmd --next
expect 1 "" "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again" \
    "--next before any Run"
[ -z "$(ls "$home/run")" ] || [ -z "$(find "$home/run" -type s)" ] || fail "a shell command left a socket behind"

i=0
for p in "$a" "$b" "$c"; do
    printf '"%s"\r\n' "$p" >"$data/file$i.dat"
    i=$((i + 1))
done
printf '3\r\n' >"$data/totalfiles.dat"
printf '"%s"\r\n' "$home/list.zel" >"$data/collection.dat"
printf '1 Jan 2999\0' >"$config/lastdate"

echo "-- no program, a running rotation"
store 1 yes
zelto_cmd --current
expect 0 "$a" "" "--current at position 1"
zelto_cmd --next
expect 0 "" "" "--next at position 1"
[ "$(cat "$data/filenumber.dat")" = $'2\r' ] || fail "--next left the position at $(od -c "$data/filenumber.dat")"
wait_corner green || fail "--next did not make b the root wallpaper: $(corner)"
zelto_cmd --current
expect 0 "$b" "" "--current after --next"
store 3 yes
zelto_cmd --next
expect 0 "" "" "--next after the last picture"
wait_corner red || fail "--next after the last did not start again at a: $(corner)"
[ "$(tr -d '\0' <"$config/lastdate")" = "1 Jan 2999" ] || fail "--next moved lastdate"
# Without a display the step is taken and only the wallpaper fails, saying so.
store 1 yes
"${session[@]/#DISPLAY=*/DISPLAY=}" "$zelto" --next >"$home/out" 2>"$home/err"
# The fixed text last; before it, why, naming the picture.
status=$? out=$(cat "$home/out") err=$(tail -1 "$home/err")
expect 1 "" "Cannot open this jpeg file because you do not have Windows 98" "--next without a display"
grep -q "^zelto: cannot make $b the wallpaper: " "$home/err" || fail "--next without a display gave no reason: $(cat "$home/err")"
[ "$(cat "$data/filenumber.dat")" = $'2\r' ] || fail "--next without a display did not take its step"
zelto_cmd --stop
expect 0 "" "" "--stop"
[ "$(od -An -c "$config/running" | tr -d ' ')" = 'no\0' ] || fail "--stop left running as $(od -c "$config/running")"
zelto_cmd --next
expect 1 "" "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again" \
    "--next after --stop"
[ "$(cat "$data/filenumber.dat")" = $'2\r' ] || fail "a refused --next moved the position"

echo "-- through a running program"
store 2 yes
"${session[@]}" "$zelto" >"$home/program.log" 2>&1 &
program=$!
pids+=("$program")
win=$(wait_window)
[ -n "$win" ] || fail "the program shows no window"
# The start applies the current picture: b.
wait_corner green || fail "the start did not apply b: $(corner)"
zelto_cmd --current
expect 0 "$b" "" "--current through the program"
zelto_cmd --next
expect 0 "" "" "--next through the program"
wait_corner blue || fail "--next through the program did not apply c: $(corner)"
[ "$(cat "$data/filenumber.dat")" = $'3\r' ] || fail "--next through the program left $(od -c "$data/filenumber.dat")"
zelto_cmd --stop
expect 0 "" "" "--stop through the program"
[ "$(od -An -c "$config/running" | tr -d ' ')" = 'no\0' ] || fail "--stop through the program left running on"
[ "$(windows | wc -l)" -eq 1 ] || fail "$(windows | wc -l) windows after the commands"
kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$home/program.log")"

echo "-- a refusal through the running program goes to the asker at once, and no box waits"
zelto_cmd --next
expect 1 "" "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again" \
    "a refused --next through the program"
# Pressed again and again, as a key binding is: each answers, none leaves a box.
for _ in 1 2 3; do
    timeout 10 "${session[@]}" "$zelto" --next >/dev/null 2>&1
    [ $? = 1 ] || fail "a repeated refused --next did not end with status 1 at once"
done
sleep 1 # proves an absence: a box would be up by now
[ -z "$(windows_in_view --name '^Zelto$')" ] || fail "a refused --next left a message box"
kill -0 "$program" 2>/dev/null || fail "the program ended after the refusal"

echo "-- a stopped program is given up on"
kill -STOP "$program"
started=$(date +%s%N)
timeout 20 "${session[@]}" "$zelto" --current >"$home/out" 2>"$home/err"
status=$?
took=$((($(date +%s%N) - started) / 1000000))
kill -CONT "$program"
[ "$status" = 1 ] || fail "--current to a stopped program ended with $status"
grep -q "does not answer" "$home/err" || fail "--current to a stopped program said '$(cat "$home/err")'"
[ "$took" -lt 10000 ] || fail "--current to a stopped program took $took ms"
kill "$program"
wait "$program" 2>/dev/null

echo "-- a slow desktop: the program answers while the change runs"
# A desktop that takes 4 s to take each picture: pcmanfm as LXDE calls it.
mkdir -p "$home/slow"
cat >"$home/slow/pcmanfm" <<SLOW
#!/bin/sh
echo "\$@" >>"$home/slow/calls"
sleep 4
SLOW
chmod +x "$home/slow/pcmanfm"
slow=("${session[@]/#PATH=*/PATH=$home/slow:$PATH}" XDG_CURRENT_DESKTOP=LXDE)
store 1 yes
printf 'yes\0' >"$config/running"
"${slow[@]}" "$zelto" >"$home/program.log" 2>&1 &
program=$!
pids+=("$program")
win=$(wait_window)
[ -n "$win" ] || fail "the program on a slow desktop shows no window"
"${slow[@]}" "$zelto" --next >"$home/next.out" 2>"$home/next.err" &
asker=$!
pids+=("$asker")
sleep 0.5
# While the desktop works: --current answers at once, through the program.
started=$(date +%s%N)
"${slow[@]}" timeout 10 "$zelto" --current >"$home/out" 2>"$home/err"
status=$?
took=$((($(date +%s%N) - started) / 1000000))
if [ "$status" != 0 ] || [ "$(cat "$home/out")" != "$b" ]; then
    fail "--current during a change: $status '$(cat "$home/out")' '$(cat "$home/err")'"
fi
[ "$took" -lt 1500 ] || fail "--current waited $took ms for a change under way"
kill -0 "$asker" 2>/dev/null || fail "--next did not wait for the slow desktop"
for _ in $(seq 150); do kill -0 "$asker" 2>/dev/null || break; sleep 0.1; done
wait "$asker" || fail "--next on a slow desktop ended with status $? ($(cat "$home/next.err"))"
# The start's picture, then the one --next asked for (a and b).
[ "$(grep -c -- '--wallpaper-mode=stretch' "$home/slow/calls")" = 2 ] ||
    fail "the slow desktop was called $(wc -l <"$home/slow/calls") times: $(cat "$home/slow/calls")"
kill "$program"
wait "$program" 2>/dev/null

echo "-- no display"
"${session[@]/#DISPLAY=*/DISPLAY=}" timeout 10 "$zelto" >"$home/out" 2>"$home/err"
status=$?
[ "$status" = 1 ] || fail "a start without a display ended with $status"
if [ "$(wc -l <"$home/err")" != 1 ] || ! grep -q "needs a display" "$home/err"; then
    fail "a start without a display said '$(cat "$home/err")'"
fi
# A display named but not there: the shell commands still act on the store.
store 1 yes
"${session[@]/#DISPLAY=*/DISPLAY=:97}" timeout 10 "$zelto" --next >"$home/out" 2>"$home/err"
status=$?
if [ "$status" != 1 ] || [ "$(tail -1 "$home/err")" != "Cannot open this jpeg file because you do not have Windows 98" ]; then
    fail "--next with a display that is not there: $status '$(cat "$home/err")'"
fi
[ "$(cat "$data/filenumber.dat")" = $'2\r' ] || fail "--next with a display that is not there took no step"

echo "$failures failed"
[ "$failures" -eq 0 ]
