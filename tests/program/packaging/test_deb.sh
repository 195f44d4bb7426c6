#!/bin/bash
# The .deb that `cpack -G DEB` builds: its control fields (Depends computed
# from the binary), its contents, the program it installs run from a
# throwaway root, and lintian without errors.
#   test_deb.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$tmp/out" -maxdepth 1 -name "zelto_*.deb" | head -1)
[ -n "$deb" ] || { echo "FAIL: no zelto_*.deb"; exit 1; }
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
for p in swaybg qt6-wayland; do
    echo "$recommends" | grep -q "\b$p\b" || fail "Recommends lacks $p"
done
[ "$(dpkg-deb -f "$deb" Package)" = "zelto" ] || fail "the package is not named zelto"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/zelto ./usr/share/applications/zelto.desktop ./usr/share/metainfo/org.zelto.Zelto.metainfo.xml \
    ./usr/share/mime/packages/zelto.xml ./usr/share/icons/hicolor/scalable/apps/zelto.svg \
    ./usr/share/icons/hicolor/48x48/apps/zelto.png ./usr/share/doc/zelto/copyright ./usr/share/man/man1/zelto.1.gz; do
    echo "$contents" | grep -qx "$f" || fail "the package lacks $f"
done

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x"
[ "$("$tmp/root/usr/bin/zelto" --version)" = "zelto $(dpkg-deb -f "$deb" Version)" ] ||
    fail "the packaged program's --version: $("$tmp/root/usr/bin/zelto" --version 2>&1)"
{ file "$tmp/root/usr/bin/zelto" | grep -q 'stripped' && ! file "$tmp/root/usr/bin/zelto" | grep -q 'not stripped'; } ||
    fail "the packaged program is not stripped"

lintian -I --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1
lintian_status=$?
cat "$tmp/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
# Built as Debian builds its own: hardened, with a manual page, no compiler notes.
for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro no-manual-page \
    binary-has-unneeded-section capitalization-error-in-description; do
    grep -q ": $tag" "$tmp/lintian.log" && fail "lintian notes $tag"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
