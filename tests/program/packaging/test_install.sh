#!/bin/bash
# What `cmake --install` puts in place, checked with the desktop's own tools:
# the desktop file, the metainfo, the icons at every size, and the MIME type
# that GIO then gives a .zel file, with Zelto as the program that opens it.
#   test_install.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install with DESTDIR failed"

expected="usr/bin/zelto
usr/share/applications/zelto.desktop
usr/share/doc/zelto/changelog.gz
usr/share/doc/zelto/copyright
usr/share/icons/hicolor/128x128/apps/zelto.png
usr/share/icons/hicolor/16x16/apps/zelto.png
usr/share/icons/hicolor/256x256/apps/zelto.png
usr/share/icons/hicolor/32x32/apps/zelto.png
usr/share/icons/hicolor/48x48/apps/zelto.png
usr/share/icons/hicolor/64x64/apps/zelto.png
usr/share/icons/hicolor/scalable/apps/zelto.svg
usr/share/man/man1/zelto.1.gz
usr/share/metainfo/org.zelto.Zelto.metainfo.xml
usr/share/mime/packages/zelto.xml"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$actual"))"

[[ "$("$root/usr/bin/zelto" --version)" =~ ^zelto\ [0-9.]+$ ]] || fail "the installed program does not answer --version"
# The manual page says what --help says: every line of it, option lines with
# their text, in the page as a reader sees it (words joined by single spaces).
flat() { tr -s ' \n' '  '; }
page=$(zcat "$root/usr/share/man/man1/zelto.1.gz" | groff -man -Tascii -rLL=1000n -P-c -P-b -P-u 2>"$tmp/groff.err" | flat)
[ -s "$tmp/groff.err" ] && fail "groff warns about the manual page: $(cat "$tmp/groff.err")"
while IFS= read -r line; do
    [ -z "$line" ] && continue
    [[ "$line" == Usage:* || "$line" =~ ^\ +zelto ]] && line=zelto${line#*zelto}
    words=$(printf '%s' "$line" | flat | sed 's/^ //')
    [[ "$page" == *"$words"* ]] || fail "the manual page lacks the --help line '$line'"
done < <("$root/usr/bin/zelto" --help)
[[ "$page" == *"OPTIONS"*"--next"*"FILES"* ]] || fail "the manual page has no OPTIONS with --next: $page"
desktop-file-validate "$root/usr/share/applications/zelto.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zelto.Zelto.metainfo.xml" || fail "appstreamcli validate"
for size in 16 32 48 64 128 256; do
    got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/zelto.png" 2>&1)
    [ "$got" = "${size}x${size}" ] || fail "the ${size} px icon is $got"
done
# The smiley: yellow at the centre-left cheek, black at the left eye.
cheek=$(convert "$root/usr/share/icons/hicolor/256x256/apps/zelto.png" -crop 1x1+60+128 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
eye=$(convert "$root/usr/share/icons/hicolor/256x256/apps/zelto.png" -crop 1x1+90+97 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
[ "$cheek" = "255,221,0" ] || fail "the face is $cheek, not yellow"
[ "$eye" = "0,0,0" ] || fail "the eye is $eye, not black"

# The MIME type as a desktop sees it once the package's triggers have run.
update-mime-database "$root/usr/share/mime" || fail "update-mime-database"
update-desktop-database "$root/usr/share/applications" || fail "update-desktop-database"
printf '"/pics/a.jpg"\r\n' >"$tmp/My list.zel"
# GIO lists a program only when its Exec finds it on the PATH.
export PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share XDG_DATA_HOME=$tmp/empty XDG_CONFIG_HOME=$tmp/empty DBUS_SESSION_BUS_ADDRESS=disabled:
type=$(gio info -a standard::content-type "$tmp/My list.zel" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = "application/x-zelto-collection" ] || fail "a .zel file is '$type'"
handlers=$(gio mime application/x-zelto-collection)
grep -q "^Default application.*zelto.desktop" <<<"$handlers" || fail "Zelto does not open a .zel file: $handlers"

echo "$failures failed"
[ "$failures" -eq 0 ]
