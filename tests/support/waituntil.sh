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
