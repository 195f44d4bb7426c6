#!/bin/bash
# The real installer under Wine as a standard user (an unprivileged uid with a
# prefix of its own whose Windows directory it cannot write): an older version
# installs without elevation into %LOCALAPPDATA%\Programs\Zelto with its
# shortcut, file type and uninstall entry; the program starts from the
# shortcut; the .zel type's Open verb opens the file in the running program; Run names the
# installed program in the autostart value; the newer version installs over it
# and keeps the store and the value; the uninstaller takes the program, the
# shortcut, the type, the value and its entry, and leaves the store. The
# shipped program is stripped, under 3 MB, and the zip holds the same one.
#   test_windows_installer.sh SETUP_EXE ZIP NSIS_SCRIPT ICON VERSION
set -euo pipefail
# shellcheck source=tests/support/winesession.sh
. "$(dirname "$0")/../../support/winesession.sh"
setup=$(realpath "$1")
zip=$(realpath "$2")
script=$(realpath "$3")
icon=$(realpath "$4")
version=$5
work=$(mktemp -d)
chmod 755 "$work"
home=$work/home
mkdir "$home"
as=()
if [ "$(id -u)" -eq 0 ]; then
    # Root writes anywhere: the installer must run as somebody who cannot.
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$home"
fi
user_env=(env HOME="$home" WINEPREFIX="$home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")

xvfb_pid=
zelto_pid=
cleanup() {
    # Under set -e a failed kill in a list would end the cleanup early.
    if [ -n "$zelto_pid" ]; then kill "$zelto_pid" 2>/dev/null || true; fi
    "${as[@]}" "${user_env[@]}" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
as_user() { "${as[@]}" "${user_env[@]}" "$@"; }

# What the user downloads: the program in it is stripped and small, the same in both.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
shipped=$work/zip/zelto.exe
[ -f "$shipped" ] || fail "the zip holds no zelto.exe"
size=$(stat -c %s "$shipped")
[ "$size" -lt 3000000 ] || fail "the shipped zelto.exe is $size bytes, expected under 3 MB"
if x86_64-w64-mingw32-objdump -h "$shipped" | grep -q '\.debug_'; then fail "the shipped zelto.exe keeps debug sections"; fi
x86_64-w64-mingw32-objdump -t "$shipped" | grep -q 'no symbols' || fail "the shipped zelto.exe keeps its symbol table"
for f in README.txt LICENSE.txt; do
    [ -s "$work/zip/$f" ] || fail "the zip holds no $f"
    # Every line ends in CR LF, for Notepad.
    if grep -q $'[^\r]$' "$work/zip/$f"; then fail "$f has lines without CR LF"; fi
done

# The older version: the same installer, made with an older version number.
makensis -V1 -DVERSION=1.9 -DVERSION_QUAD=1.9.0.0 -DEXE="$shipped" -DICON="$icon" -DOUTFILE="$work/old-setup.exe" \
    "$script" >/dev/null || fail "makensis could not make the older installer"
cp "$setup" "$work/setup.exe"
chmod 755 "$work"/*.exe

start_xvfb 1024x768
user_env+=(DISPLAY="$DISPLAY")
prepare_wine "$home/prefix" as_user
c=$home/prefix/drive_c
profile=$c/users/$(as_user id -un)
[ -d "$profile" ] || fail "no profile folder $profile"
as_user chmod -R a-w "$c/windows"
as_user sh -c "touch '$c/windows/probe'" 2>/dev/null && fail "the user can still write the Windows directory"
installed=$profile/AppData/Local/Programs/Zelto
installed_w="C:\\users\\$(as_user id -un)\\AppData\\Local\\Programs\\Zelto"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelto.lnk"
store=$profile/AppData/Local/Zelto
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelto'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
class_key='HKCU\Software\Classes\Zelto.Collection'

value() { # value KEY NAME: the data, empty when missing ("" names the default value)
    if [ -z "$2" ]; then
        as_user wine reg query "$1" /ve 2>/dev/null | tr -d '\r' |
            awk '$2 ~ /^REG_/ { sub(/^.*REG_[A-Z_]*[ \t]*/, ""); print }'
    else
        as_user wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
            awk -v n="$2" '$1 == n && $2 ~ /^REG_/ { sub(/^[^R]*REG_[A-Z_]*[ \t]*/, ""); print }'
    fi
}
install() { # install SETUP: silently, as the user, and waits for it to end
    (cd "$work" && as_user timeout 120 wine "$1" /S) </dev/null >/dev/null 2>&1 || fail "$1 ended with status $?"
    as_user timeout 60 wineserver -w
}

echo "1. the older version installs for the user alone"
install "$work/old-setup.exe"
[ -f "$installed/zelto.exe" ] || fail "no zelto.exe in $installed"
[ -f "$installed/uninstall.exe" ] || fail "no uninstall.exe in $installed"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ "$(value "$uninstall_key" DisplayVersion)" = 1.9 ] || fail "DisplayVersion is '$(value "$uninstall_key" DisplayVersion)'"
[ "$(value 'HKCU\Software\Classes\.zel' '')" = Zelto.Collection ] || fail ".zel is not Zelto's type"
[ "$(value "$class_key\\shell\\open\\command" '')" = "\"$installed_w\\zelto.exe\" \"%1\"" ] ||
    fail "the Open verb is '$(value "$class_key\\shell\\open\\command" '')'"
[ "$(value "$class_key\\DefaultIcon" '')" = "\"$installed_w\\zelto.exe\",0" ] || fail "the type's icon is not the program's"
for name in DisplayName:Zelto Publisher:'Quillon Software' DisplayIcon:"\"$installed_w\\zelto.exe\",0" \
    UninstallString:"\"$installed_w\\uninstall.exe\"" QuietUninstallString:"\"$installed_w\\uninstall.exe\" /S"; do
    [ "$(value "$uninstall_key" "${name%%:*}")" = "${name#*:}" ] ||
        fail "${name%%:*} is '$(value "$uninstall_key" "${name%%:*}")', expected '${name#*:}'"
done
estimated=$(value "$uninstall_key" EstimatedSize)
# The program and the uninstaller, in KB: more than the program alone, under 3 MB.
if [ $((estimated)) -le $((size / 1024)) ] || [ $((estimated)) -ge 3072 ]; then fail "EstimatedSize is $estimated KB"; fi
[ ! -e "$c/windows/Zelto" ] || fail "the installer wrote into the Windows directory"

echo "2. the shortcut starts the installed program"
(cd "$work" && exec "${as[@]}" "${user_env[@]}" timeout 300 wine start /wait "$(as_user winepath -w "$shortcut")") \
    >/dev/null 2>&1 &
zelto_pid=$!
win=$(shown_window 90 '^Zelto - Veltrane$') || true
[ -n "$win" ] || fail "the shortcut opened no window captioned 'Zelto - Veltrane'"
pgrep -f 'Programs\\Zelto\\zelto\.exe' >/dev/null || fail "the window is not the installed program's"
sleep 1

echo "3. the .zel type's Open verb opens the file in the running program, Run names the installed program"
as_user mkdir -p "$c/pics"
as_user convert -size 16x16 xc:red "BMP3:$c/pics/a.bmp"
as_user sh -c "printf '\"C:\\\\pics\\\\a.bmp\"\r\n' >'$c/pics/new.zel'"
# Wine 8 does not merge HKCU\Software\Classes into HKCR, so its `start` finds
# no per-user type: the Open verb's command is run as the shell would run it.
open=$(value "$class_key\\shell\\open\\command" '')
[ "${open% \"%1\"}" != "$open" ] || fail "the Open verb '$open' does not end in the file's name"
program=${open% \"%1\"}
program=${program//\"/}
(cd "$work" && as_user timeout 60 wine "$program" 'C:\pics\new.zel') </dev/null >"$work/start.out" 2>&1 ||
    fail "the Open verb's command ended with status $?: $(cat "$work/start.out")"
sleep 2
windows=$(windows_in_view --name '^Zelto - Veltrane$' | wc -l)
[ "$windows" -eq 1 ] || fail "$windows windows after opening new.zel, expected 1"
xdotool mousemove --window "$win" 300 30 click 1
sleep 0.3
xdotool windowfocus --sync "$win"
xdotool key alt+p
sleep 0.5
xdotool key r
holds_a() { [ "$(od -An -c "$store/Data/file0.dat" 2>/dev/null | tr -s ' ')" = "$(printf '"C:\\pics\\a.bmp"\r\n' | od -An -c | tr -s ' ')" ]; }
for _ in $(seq 1 40); do holds_a && break; sleep 0.25; done
holds_a || fail "Run did not store the list of the file that start handed over"
autostart="\"$installed_w\\zelto.exe\" --autostart"
[ "$(value "$run_key" Zelto)" = "$autostart" ] || fail "the Run value is '$(value "$run_key" Zelto)', expected '$autostart'"
# Continue Run and Exit: the rotation goes on past the upgrade.
xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 1 60); do kill -0 "$zelto_pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$zelto_pid" 2>/dev/null && fail "Continue Run and Exit left the program running"
zelto_pid=

echo "4. the newer version installs over it and keeps the store and the Run value"
install "$work/setup.exe"
[ "$(value "$uninstall_key" DisplayVersion)" = "$version" ] ||
    fail "DisplayVersion is '$(value "$uninstall_key" DisplayVersion)' after the upgrade, expected $version"
cmp -s "$installed/zelto.exe" "$shipped" || fail "the installed zelto.exe is not the one in the zip"
holds_a || fail "the upgrade lost the store"
[ "$(value "$run_key" Zelto)" = "$autostart" ] || fail "the upgrade changed the Run value to '$(value "$run_key" Zelto)'"

echo "5. the uninstaller takes the program, the shortcut, the type and the Run value, and keeps the store"
(cd "$work" && as_user timeout 120 wine "$installed_w\\uninstall.exe" /S) </dev/null >/dev/null 2>&1 ||
    fail "the uninstaller ended with status $?"
# It goes on from a copy of itself in %TEMP%: wait for that one too.
as_user timeout 60 wineserver -w
if [ -d "$installed" ]; then
    left=$(find "$installed" -mindepth 1 | head -5)
    [ -z "$left" ] || fail "the uninstaller left in the install folder: $left"
fi
[ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut"
[ -z "$(value 'HKCU\Software\Classes\.zel' '')" ] || fail "the uninstaller left the .zel type"
as_user wine reg query "$class_key" >/dev/null 2>&1 && fail "the uninstaller left $class_key"
[ -z "$(value "$run_key" Zelto)" ] || fail "the uninstaller left the Run value"
as_user wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its entry"
holds_a || fail "the uninstaller took the store"
[ "$(value 'HKCU\Software\Quillon\Veltrane\Config' running)" = yes ] || fail "the uninstaller took the settings"
echo "PASS"
