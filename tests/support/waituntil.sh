# Sourced by the shell tests: `wait_until SECONDS COMMAND [ARGS...]` runs the
# command every 0.1 s until it succeeds or SECONDS have passed; its status is
# the command's last. For what a test waits on that can be seen; a fixed sleep
# stays only where it proves an absence, with a comment saying so.
# shellcheck shell=bash
wait_until() {
    local seconds=$1
    shift
    local end=$(($(date +%s%N) + seconds * 1000000000))
    until "$@"; do
        [ "$(date +%s%N)" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# `windows_in_view ARGS...` prints the windows in view that `xdotool search
# ARGS` finds. xdotool ends on the X error it gets when a window goes while
# it looks (a menu closing, a dialog ending), with a list cut short: such a
# look is taken again.
windows_in_view() {
    local err out=
    err=$(mktemp)
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        out=$(xdotool search --onlyvisible "$@" 2>"$err") || true
        grep -q 'X Error' "$err" || break
    done
    rm -f "$err"
    [ -z "$out" ] || echo "$out"
}

# `shown_window SECONDS NAME` prints the first window in view whose name
# matches the regular expression NAME, waiting up to SECONDS for one; its
# status is 1 when none came.
shown_window() {
    local seconds=$1 name=$2 found
    local end=$(($(date +%s%N) + seconds * 1000000000))
    while :; do
        found=$(windows_in_view --name "$name" | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        [ "$(date +%s%N)" -ge "$end" ] && return 1
        sleep 0.1
    done
}
