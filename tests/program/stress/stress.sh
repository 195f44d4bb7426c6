#!/bin/bash
# A randomised stress of the real program on the X server in $DISPLAY: keys,
# clicks, menu commands, dialogs opened and closed, drops from another
# program, F5, Run and Stop, and restarts after the exit commands. It fails on
# a sanitizer report, a crash (any exit but a clean one) or a hang (the window
# stops answering pings).
#   stress.sh ZELTO DRAGPEER PING [SEED]
# The seed is the argument, else $ZELTO_STRESS_SEED, else drawn; it is printed
# first, and the same seed replays the same actions. $ZELTO_STRESS_SECONDS
# sets the length (180 s by default). As root the program runs as nobody, so
# no action can reach a file outside its temporary HOME.
set -uo pipefail
# shellcheck source=tests/support/waituntil.sh
. "$(dirname "$0")/../../support/waituntil.sh"
zelto=$1
peer=$2
ping=$3
lsan_suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp
seed=${4:-${ZELTO_STRESS_SEED:-$(((RANDOM << 15) | RANDOM))}}
seconds=${ZELTO_STRESS_SECONDS:-180}
echo "stress seed $seed (replay: ZELTO_STRESS_SEED=$seed), $seconds s"
RANDOM=$seed

work=$(mktemp -d)
chmod 755 "$work"
home=$work/home
logs=$work/logs
mkdir -p "$home/pics/sub" "$home/out" "$logs"
pid=
peer_pid=
cleanup() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
    if [ -n "$pid" ]; then
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED at step $step: $*"
    echo "last actions:"
    tail -25 "$logs/actions"
    if [ -n "$pid" ]; then
        echo "its windows:"
        for w in $(xdotool search --pid "$pid" 2>/dev/null); do
            echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)' $(xwininfo -id "$w" 2>/dev/null | grep -o 'Is[A-Za-z]*')"
        done
    fi
    echo "replay: ZELTO_STRESS_SEED=$seed"
    exit 1
}

# Pictures of each kind the list takes, names a shell or a record might
# trip on, and files that are not collections.
convert -size 64x48 xc:red "$home/pics/red.jpg"
convert -size 64x48 xc:blue "$home/pics/blue.bmp"
convert -size 64x48 xc:green "$home/pics/sub/green, comma.gif"
convert -size 64x48 xc:yellow "$home/pics/-dash é.jpg"
printf '<html><body bgcolor="#808000"><p>page</p></body></html>' >"$home/pics/page.htm"
printf 'not a picture' >"$home/pics/broken.jpg"
cp "$home/pics/red.jpg" "$home/pics/picture.zel"
printf '"%s"\r\n' "$home/pics/red.jpg" "$home/pics/blue.bmp" "$home/pics/missing.jpg" \
    "$home/pics/page.htm" "$home/pics/-dash é.jpg" >"$home/good.zel"
{
    printf '"%s"\n' "$home/pics/sub/green, comma.gif"
    printf '"%s' "$home/pics/broken.jpg"
    printf '\n%5000s\n' x
} >"$home/odd.zel"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown -R 65534:65534 "$home" "$logs"
else
    as_user=()
fi

# shellcheck disable=SC2034
droppable=("$home/pics/red.jpg" "$home/pics/blue.bmp" "$home/pics/sub/green, comma.gif" "$home/pics/-dash é.jpg"
    "$home/pics/page.htm" "$home/pics/broken.jpg" "$home/pics/picture.zel" "$home/pics/sub" "$home/good.zel")
# shellcheck disable=SC2034
typed=("$home/good.zel" "$home/odd.zel" "$home/pics/picture.zel" "$home/missing.zel" "$home/pics"
    "$home/out/saved$((RANDOM % 4)).zel" "$home/out/new.zel" "New" "relative.zel" "")

# The arrays are read by name (pick droppable), which shellcheck cannot follow.
pick() {
    local -n from=$1
    echo "${from[RANDOM % ${#from[@]}]}"
}

# Every xdotool action is logged, so a failure shows what led to it.
x() {
    echo "$step: $*" >>"$logs/actions"
    timeout 10 xdotool "$@" 2>/dev/null
}

starts=0
start() {
    env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" LANG=C.UTF-8 \
        DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
        ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1" \
        UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$lsan_suppressions:print_suppressions=0" \
        "${as_user[@]}" "$zelto" >>"$logs/out" 2>&1 &
    pid=$!
    starts=$((starts + 1))
    main=$(shown_window 60 '^Zelto - Veltrane$')
    [ -n "$main" ] || fail "no window after start $starts"
}

check_reports() {
    local f
    for f in "$logs"/asan.* "$logs"/ubsan.*; do
        [ -s "$f" ] || continue
        cat "$f"
        fail "sanitizer report $f"
    done
}

# A clean exit (an exit command) is followed by a new start; anything else fails.
check_alive() {
    kill -0 "$pid" 2>/dev/null && return
    wait "$pid"
    local rc=$?
    pid=
    check_reports
    [ $rc -eq 0 ] || {
        tail -20 "$logs/out"
        fail "program ended with status $rc"
    }
    start
}

# The main window, or while it is gone (an Add Files dialog outlives it) any
# other. The wait is long: a sanitizer build on a busy machine can take many
# seconds over one wallpaper change, and a true hang waits for ever.
check_answers() {
    local w=$main
    xdotool getwindowname "$w" >/dev/null 2>&1 || w=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1)
    [ -n "$w" ] || return
    timeout 100 "$ping" "$w" 90
    local rc=$?
    # 2: the helper could not reach the X server; asked again later.
    [ $rc -eq 0 ] || [ $rc -eq 2 ] && return
    kill -0 "$pid" 2>/dev/null || return
    # Where it is stuck, when a debugger is at hand.
    command -v gdb >/dev/null && timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt 25" 2>/dev/null | grep -E "^(Thread|#)"
    fail "window $w stopped answering"
}

geometry() {
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(x getwindowgeometry --shell "$1")"
}

# Without a window manager the focus is set by hand; the key goes out even if
# the focus came late.
key() {
    x windowfocus --sync "$1"
    x key --clearmodifiers "$2"
}

click_in() {
    geometry "$1"
    [ "$WIDTH" -gt 4 ] || return
    x mousemove $((X + 2 + RANDOM % (WIDTH - 4))) $((Y + 2 + RANDOM % (HEIGHT - 4))) click --repeat $((1 + RANDOM % 2)) 1
}

menus_used=0
dialog_steps=0
drops=0
menu_command() {
    menus_used=$((menus_used + 1))
    # shellcheck disable=SC2034
    local menus=("f n" "f o" "f a" "f s" "f e" "f x" "l a" "l r" "p r" "p t" "p f" "p r" "p t")
    local m
    m=$(pick menus)
    key "$main" "alt+${m% *}" && sleep 0.2 && x key "${m#* }"
}

drop() {
    geometry "$main"
    local files=() n=$((1 + RANDOM % 3)) i
    for ((i = 0; i < n; i++)); do files+=("$(pick droppable)"); done
    local px=$((X + WIDTH + 20)) py=$((Y + 40))
    coproc PEER { exec "$peer" "$px" "$py" "${files[@]}"; }
    # shellcheck disable=SC2153 # set by coproc PEER
    peer_pid=$PEER_PID
    local line=
    read -r -t 10 -u "${PEER[0]}" line
    if [ "$line" = ready ]; then
        drops=$((drops + 1))
        # Onto the list: 8..320 x 160..368 px of the client area, below a menu bar of about 25 px.
        local tx=$((X + 8 + RANDOM % 312)) ty=$((Y + 190 + RANDOM % 200))
        x mousemove $((px + 50)) $((py + 50)) mousedown 1
        for i in 1 2 3 4 5 6; do
            sleep 0.15
            x mousemove $((px + 50 + (tx - px - 50) * i / 6)) $((py + 50 + (ty - py - 50) * i / 6))
        done
        x mouseup 1
        sleep 0.3
    fi
    kill "$peer_pid" 2>/dev/null
    wait "$peer_pid" 2>/dev/null
    peer_pid=
}

type_path() {
    local w=$1 text
    text=$(pick typed)
    x windowfocus --sync "$w" && x key --clearmodifiers ctrl+a && x type --delay 5 -- "$text"
}

act_on_main() {
    geometry "$main"
    case $((RANDOM % 12)) in
        0 | 1) menu_command ;;
        2) key "$main" "$(pick main_keys)" ;;
        3 | 4) click_in "$main" ;;
        5) drop ;;
        6) # the path box, then Save Changes or Run
            x mousemove $((X + 100)) $((Y + 130)) click 1 && type_path "$main" && key "$main" ctrl+s ;;
        7) key "$main" F5 ;;
        8) key "$main" F1 ;;
        9) x mousemove $((X + 8 + RANDOM % 312)) $((Y + 190 + RANDOM % 200)) click 1 ;;
        10) key "$main" "$(pick list_keys)" ;;
        11) sleep 0.$((RANDOM % 10)) ;;
    esac
}

# shellcheck disable=SC2034
main_keys=(F1 F2 F5 F12 ctrl+s Tab space Return Escape Up Down Home End alt+f Escape alt+l alt+p)
# shellcheck disable=SC2034
list_keys=(Up Down Home End space Return)
# shellcheck disable=SC2034
dialog_keys=(Return Escape Tab space Up Down Left Right Return)

act_on_dialog() {
    local w=$1 name
    dialog_steps=$((dialog_steps + 1))
    name=$(x getwindowname "$w") || return
    case $name in
        "Save Collection To...")
            # Only a path typed whole, then Return, or Escape: nothing reaches files of others.
            if ((RANDOM % 3)); then type_path "$w" && key "$w" Return; else key "$w" Escape; fi ;;
        *)
            case $((RANDOM % 4)) in
                0) click_in "$w" ;;
                *) key "$w" "$(pick dialog_keys)" ;;
            esac ;;
    esac
}

step=0
start
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
    step=$((step + 1))
    check_alive
    mapfile -t windows < <(x search --pid "$pid" --onlyvisible)
    others=()
    for w in "${windows[@]}"; do [ "$w" = "$main" ] || others+=("$w"); done
    if [ ${#others[@]} -gt 0 ] && ((RANDOM % 4)); then
        act_on_dialog "${others[RANDOM % ${#others[@]}]}"
    elif xwininfo -id "$main" 2>/dev/null | grep -q IsViewable; then
        act_on_main
    elif xdotool getwindowname "$main" >/dev/null 2>&1; then
        # Minimised: brought back as a task bar would.
        x windowmap --sync "$main"
    fi
    sleep 0.1
    check_reports
    ((step % 15 == 0)) && check_answers
done

# A clean end: dialogs closed, then Continue Run and Exit; leaks are reported at exit.
check_alive
for _ in $(seq 5); do
    for _ in $(seq 20); do
        mapfile -t windows < <(x search --pid "$pid" --onlyvisible)
        others=()
        for w in "${windows[@]}"; do [ "$w" = "$main" ] || others+=("$w"); done
        [ ${#others[@]} -eq 0 ] && break
        for w in "${others[@]}"; do
            # The question about unsaved edits: No leaves them, as the end of
            # the run wants; Escape would be Cancel, which keeps the window.
            if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Are you sure?" ]; then
                key "$w" n
                continue
            fi
            key "$w" Escape
            # The Add Files dialog's Cancel button, in case Escape did not reach it.
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Open Wallpapers..." ] && geometry "$w" &&
                x mousemove $((X + 572)) $((Y + 60)) click 1
        done
        sleep 0.3
    done
    xwininfo -id "$main" 2>/dev/null | grep -q IsViewable || x windowmap --sync "$main"
    key "$main" alt+f && sleep 0.3 && x key x
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break 2
        sleep 0.5
    done
done
kill -0 "$pid" 2>/dev/null && fail "the program did not exit after Continue Run and Exit"
wait "$pid"
rc=$?
pid=
check_reports
[ $rc -eq 0 ] || fail "program ended with status $rc"
echo "stress passed: $step steps ($menus_used menu commands, $drops drops, $dialog_steps in dialogs), $starts starts"
