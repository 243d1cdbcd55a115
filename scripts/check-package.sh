#!/usr/bin/env bash
# Checks what Quillora installs: the desktop entry and AppStream file validate, `cmake --install`
# and the .deb put the binary, entry, icon and metainfo in their places, the .deb's dependencies
# come from the linked libraries, and the unpacked binary starts on an X server.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

appstreamcli validate --no-net --pedantic "$src/resources/org.quillora.Quillora.metainfo.xml" >/dev/null

expect_files() {
    local root=$1
    for f in bin/quillora share/applications/org.quillora.Quillora.desktop \
             share/icons/hicolor/scalable/apps/org.quillora.Quillora.svg \
             share/metainfo/org.quillora.Quillora.metainfo.xml; do
        [ -e "$root/$f" ] || fail "missing $f under $root"
    done
}

cmake --install "$build" --prefix "$work/install/usr" >/dev/null
expect_files "$work/install/usr"
entry="$work/install/usr/share/applications/org.quillora.Quillora.desktop"
desktop-file-validate "$entry"
# KWin trusts an entry with its restricted screenshot interface only for the executable it
# runs by absolute path.
grep -qx "Exec=$work/install/usr/bin/quillora" "$entry" || fail "the entry does not run the installed binary: $(grep ^Exec= "$entry")"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
expect_files "$work/unpacked/usr"
grep -qx "Exec=/usr/bin/quillora" "$work/unpacked/usr/share/applications/org.quillora.Quillora.desktop" ||
    fail "the package's entry does not run /usr/bin/quillora"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libjpeg62-turbo libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# The unpacked binary starts and maps its toolbar on a private X server.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$fd" || fail "Xvfb did not start"
mkdir -m 700 "$work/home" "$work/runtime"
DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    "$work/unpacked/usr/bin/quillora" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 200); do
    if DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -q '"Quillora": ("quillora"'; then
        echo "package check: $(basename "$deb") installs and starts"
        exit 0
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the unpacked binary exited: $(cat "$work/app.log")"
    sleep 0.1
done
fail "the unpacked binary showed no toolbar"
