#!/bin/bash
# The real zelto.exe answers a shell, never a message box: --help, --version
# and a refused option print to the handles it was given; --current on a
# console hands the console the characters, so a path in the ANSI code page
# (C:\p\café.bmp) reads right there, as Wine's console shows it on a terminal.
#   test_console.sh ZELTO_EXE
# ZELTO_WINEPREFIX names a prefix shared by the test run (made here when missing).
set -euo pipefail
exe=$(realpath "$1")
work=$(mktemp -d)
export WINEPREFIX=${ZELTO_WINEPREFIX:-$work/prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# No display: a message box instead of the text would fail, not wait.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
run() { (cd "$work" && timeout 60 wine "$exe" "$@" >"$work/out" 2>"$work/err") </dev/null; }

echo "1. --help, --version and a refused option answer the shell"
status=0
run --version || status=$?
[ "$status" -eq 0 ] || fail "--version ended with status $status"
grep -q '[0-9]\.[0-9]' "$work/out" || fail "--version printed '$(cat "$work/out")'"
status=0
run --help || status=$?
[ "$status" -eq 0 ] || fail "--help ended with status $status"
grep -q -- '--current' "$work/out" || fail "--help printed '$(cat "$work/out")'"
status=0
run --no-such-option || status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with status $status, expected 2"
grep -q -- '--no-such-option' "$work/err" || fail "an unknown option said '$(cat "$work/err")'"

echo "2. --current on a console reads as the code page spells the path"
c=$WINEPREFIX/drive_c
store=$c/users/$(id -un)/AppData/Local/Zelto
rm -rf "$store"
mkdir -p "$store/Data" "$c/p"
convert -size 8x8 xc:red "BMP3:$c/p/café.bmp"
printf '"C:\\p\\caf\351.bmp"\r\n' >"$store/Data/file0.dat"
printf '1\r\n' >"$store/Data/totalfiles.dat"
printf '0\r\n' >"$store/Data/filenumber.dat"
printf '"C:\\p\\pics.zel"\r\n' >"$store/Data/collection.dat"
wine reg add 'HKCU\Software\Quillon\Veltrane\Config' /v running /t REG_SZ /d yes /f >/dev/null 2>&1
run --next || fail "--next ended with status $?: $(cat "$work/err")"
# On a terminal Wine gives the program a console, and shows its characters in UTF-8.
(cd "$work" && timeout 60 script -qec "wine '$exe' --current" /dev/null) </dev/null >"$work/tty" 2>&1 ||
    fail "--current on a console ended with status $?: $(cat "$work/tty")"
grep -q 'C:\\p\\café\.bmp' "$work/tty" || fail "--current on a console printed '$(cat -v "$work/tty")'"
# A pipe gets the bytes as the program holds them.
run --current || fail "--current ended with status $?: $(cat "$work/err")"
[ "$(od -An -tx1 "$work/out" | tr -d ' \n')" = "$(printf 'C:\\p\\caf\351.bmp\n' | od -An -tx1 | tr -d ' \n')" ] ||
    [ "$(od -An -tx1 "$work/out" | tr -d ' \n')" = "$(printf 'C:\\p\\caf\351.bmp\r\n' | od -An -tx1 | tr -d ' \n')" ] ||
    fail "--current into a pipe printed $(od -An -c "$work/out")"
wine reg delete 'HKCU\Software\Quillon\Veltrane\Config' /f >/dev/null 2>&1 || true
rm -rf "$store"
echo "PASS"
