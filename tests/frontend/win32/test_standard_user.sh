#!/bin/bash
# The real zelto.exe as a standard user, who may not write the Windows
# directory: Wine runs as an unprivileged user (nobody, when the test runs as
# root) with a prefix of its own whose Windows directory that user cannot
# write. A store an older Zelto left in <Windows>\Data is carried over into
# the user's own folder and left as it was; the rotation steps there, a Run
# writes its list there with no message, and --stop ends it.
#   test_standard_user.sh ZELTO_EXE
set -euo pipefail
# shellcheck source=tests/support/winesession.sh
. "$(dirname "$0")/../../support/winesession.sh"
work=$(mktemp -d)
chmod 755 "$work"
home=$work/home
mkdir "$home"
cp "$1" "$work/zelto.exe"
chmod 755 "$work/zelto.exe"
as=()
if [ "$(id -u)" -eq 0 ]; then
    # Root writes anywhere: the program must run as somebody who cannot.
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$home"
fi
user_env=(env HOME="$home" WINEPREFIX="$home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")

xvfb_pid=
zelto_pid=
cleanup() {
    # Each step on its own: under set -e a failed kill must not end the cleanup early.
    if [ -n "$zelto_pid" ]; then kill "$zelto_pid" 2>/dev/null || true; fi
    "${as[@]}" "${user_env[@]}" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    # The user's read-only folders are opened again so that they can go.
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
as_user() { "${as[@]}" "${user_env[@]}" "$@"; }

start_xvfb 1024x768
user_env+=(DISPLAY="$DISPLAY")
prepare_wine "$home/prefix" as_user
c=$home/prefix/drive_c
profile=$c/users/$(as_user id -un)
[ -d "$profile" ] || fail "no profile folder $profile"
store=$profile/AppData/Local/Zelto

# What an older Zelto left: a store of two entries in the Windows directory,
# running since an earlier day. Then the Windows directory is closed to the user.
as_user mkdir -p "$c/pics" "$c/windows/Data"
as_user convert -size 16x16 xc:red "BMP3:$c/pics/a.bmp"
as_user convert -size 16x16 xc:blue "BMP3:$c/pics/b.bmp"
as_user sh -c "printf '\"C:\\\\pics\\\\a.bmp\"\r\n' >'$c/windows/Data/file0.dat'
    printf '\"C:\\\\pics\\\\b.bmp\"\r\n' >'$c/windows/Data/file1.dat'
    printf '2\r\n' >'$c/windows/Data/totalfiles.dat'
    printf '0\r\n' >'$c/windows/Data/filenumber.dat'
    printf '\"C:\\\\pics\\\\old.zel\"\r\n' >'$c/windows/Data/collection.dat'"
as_user wine reg add 'HKCU\Software\Quillon\Veltrane\Config' /v running /t REG_SZ /d yes /f >/dev/null 2>&1
as_user chmod -R a-w "$c/windows"
as_user sh -c "touch '$c/windows/probe'" 2>/dev/null && fail "the user can still write the Windows directory"
before=$(cd "$c/windows/Data" && od -An -c ./* | md5sum)

value() { # value KEY NAME: the REG_SZ data, empty when missing
    as_user wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v n="$2" '$1 == n && $2 == "REG_SZ" { sub(/^[^R]*REG_SZ[ \t]*/, ""); print }'
}
shell() { (cd "$work" && as_user timeout 60 wine "$work/zelto.exe" "$@" 2>"$work/err") </dev/null; }

echo "1. a forced change carries the store over and steps in the user's folder"
shell --next || fail "--next ended with status $?: $(cat "$work/err")"
[ "$(od -An -c "$store/Data/filenumber.dat" | tr -s ' ')" = "$(printf '1\r\n' | od -An -c | tr -s ' ')" ] ||
    fail "the position in the user's folder is not 1 after --next"
[ -f "$store/.lock" ] || fail "no lock file in the user's folder"
current=$(shell --current) || fail "--current ended with status $?: $(cat "$work/err")"
[ "$current" = 'C:\pics\a.bmp' ] || fail "--current printed '$current', expected C:\\pics\\a.bmp"
[ "$(cd "$c/windows/Data" && od -An -c ./* | md5sum)" = "$before" ] || fail "the old store changed"

echo "2. Run writes the new list in the user's folder and says nothing"
as_user sh -c "printf '\"C:\\\\pics\\\\b.bmp\"\r\n\"C:\\\\pics\\\\a.bmp\"\r\n' >'$c/pics/new.zel'"
(cd "$work" && exec "${as[@]}" "${user_env[@]}" wine "$work/zelto.exe" 'C:\pics\new.zel') >/dev/null 2>&1 &
zelto_pid=$!
win=$(shown_window 90 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "no window captioned 'Zelto - Veltrane'"
sleep 1
xdotool mousemove --window "$win" 300 30 click 1
sleep 0.3
xdotool windowfocus --sync "$win"
xdotool key alt+p
sleep 0.5
xdotool key r
for _ in $(seq 1 40); do
    [ "$(od -An -c "$store/Data/file0.dat" | tr -s ' ')" = "$(printf '"C:\\pics\\b.bmp"\r\n' | od -An -c | tr -s ' ')" ] &&
        break
    sleep 0.25
done
[ "$(od -An -c "$store/Data/file0.dat" | tr -s ' ')" = "$(printf '"C:\\pics\\b.bmp"\r\n' | od -An -c | tr -s ' ')" ] ||
    fail "Run did not write the new list into the user's folder"
[ "$(value 'HKCU\Software\Quillon\Veltrane\Config' running)" = yes ] || fail "running is not yes after Run"
autostart="\"$(as_user winepath -w "$work/zelto.exe")\" --autostart"
[ "$(value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Zelto)" = "$autostart" ] ||
    fail "the Run value is not '$autostart' after Run"
messages=$(windows_in_view --name '^Zelto$' | wc -l)
[ "$messages" -eq 0 ] || fail "Run showed $messages messages"
[ "$(cd "$c/windows/Data" && od -An -c ./* | md5sum)" = "$before" ] || fail "the old store changed"

echo "3. --stop through the running program ends the rotation and its Run value"
shell --stop || fail "--stop ended with status $?: $(cat "$work/err")"
[ "$(value 'HKCU\Software\Quillon\Veltrane\Config' running)" = no ] || fail "running is not no after --stop"
[ -z "$(value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Zelto)" ] || fail "the Run value is still there after --stop"
echo "PASS"
