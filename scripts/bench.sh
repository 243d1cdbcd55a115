#!/usr/bin/env bash
# Builds Release and runs the benchmarks: the drawing core, the file writers and the windows
# offscreen, the toolbar opening the overlay on a private 1920x1080 X server, and the running
# program among another program's fullscreen slides under each window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
for b in core_bench output_bench windows_bench; do
    QT_QPA_PLATFORM=offscreen "build/bench/bench/$b" "$@"
done

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -t 20 display <&"$fd"
runtime=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$runtime"' EXIT
DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime" build/bench/bench/app_bench "$@"

# The running program above other programs' fullscreen slides under each window manager, and
# its wake-ups while idle; it starts its own X servers and managers.
build/bench/bench/presenter_bench "$@"

# A long fast stroke on the overlay at 1080p and 4K, quiet and beside two busy loops, with
# Gromit-MPX drawn on the same way in the same run.
build/bench/bench/stroke_bench "$@"

# Opening the overlay once more in headless Wayland sessions at 1280x800, where the snapshot
# comes from the desktop's screenshot portal: sway with Xwayland, the portal and its own bus,
# then GNOME Shell, run as the user nobody (compositors refuse root), so only when we are root.
if [ "$(id -u)" -ne 0 ]; then
    echo "Skipping the Wayland session's benchmark: it runs the session as nobody, which takes root."
    exit 0
fi
session=$(mktemp -d)
groups=()
end_session() {
    for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
    sleep 1
    for g in "${groups[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$runtime" "$session"
}
trap end_session EXIT
chmod 755 "$session"
mkdir "$session/home" "$session/run"
chown nobody: "$session/home" "$session/run"
chmod 700 "$session/home" "$session/run"
cp build/bench/bench/app_bench "$session/"
printf 'xwayland enable\noutput HEADLESS-1 resolution 1280x800\nexec echo "$DISPLAY" > "$XDG_RUNTIME_DIR/display"\n' \
    >"$session/sway.conf"
chmod 644 "$session/sway.conf"
vars=(HOME="$session/home" XDG_RUNTIME_DIR="$session/run" PATH=/usr/bin:/bin LANG=C.UTF-8
      DBUS_SESSION_BUS_ADDRESS="unix:path=$session/run/bus" XDG_CURRENT_DESKTOP=sway
      XDG_SESSION_TYPE=wayland)
as_nobody() { runuser -u nobody -- env -i "${vars[@]}" "$@"; }
in_group() { setsid runuser -u nobody -- env -i "${vars[@]}" "$@" >>"$session/log" 2>&1 & groups+=($!); }
in_group dbus-daemon --session --nofork --nopidfile --address="unix:path=$session/run/bus"
for _ in $(seq 100); do [ -S "$session/run/bus" ] && break; sleep 0.1; done
in_group pipewire
in_group env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$session/sway.conf"
for _ in $(seq 100); do [ -s "$session/run/display" ] && break; sleep 0.1; done
wayland=$(ls "$session/run" | grep -E '^wayland-[0-9]+$' | head -n 1)
vars+=(DISPLAY="$(cat "$session/run/display")" WAYLAND_DISPLAY="$wayland")
as_nobody dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE
as_nobody "$session/app_bench" "$@"

# The same in a headless GNOME Shell session at 1280x800, with the desktop's answer to its
# screenshot question stored as "yes" (as after the user allowed it once): the shell starts
# Xwayland itself, and needs a system bus, which gets an empty one.
for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
groups=()
gnome="$session/gnome"
mkdir -p "$gnome/home/Pictures" "$gnome/home/.local/share/gnome-shell" "$gnome/run"
touch "$gnome/home/.local/share/gnome-shell/lock-warning-shown"
chown -R nobody: "$gnome/home" "$gnome/run"
chmod 755 "$gnome"
chmod 700 "$gnome/home" "$gnome/run"
cp tests/bus-without-services.conf "$gnome/system-bus.conf"
cp build/bench/bench/app_bench "$gnome/"
chmod 644 "$gnome/system-bus.conf"
vars=(HOME="$gnome/home" XDG_RUNTIME_DIR="$gnome/run" PATH=/usr/bin:/bin LANG=C.UTF-8
      DBUS_SESSION_BUS_ADDRESS="unix:path=$gnome/run/bus"
      DBUS_SYSTEM_BUS_ADDRESS="unix:path=$gnome/run/system-bus" XDG_CURRENT_DESKTOP=GNOME
      XDG_SESSION_TYPE=wayland)
in_group dbus-daemon --config-file="$gnome/system-bus.conf" --nofork --nopidfile \
    --address="unix:path=$gnome/run/system-bus"
in_group dbus-daemon --session --nofork --nopidfile --address="unix:path=$gnome/run/bus"
for _ in $(seq 100); do [ -S "$gnome/run/bus" ] && [ -S "$gnome/run/system-bus" ] && break; sleep 0.1; done
# The fingers' benchmark touches through mutter's remote desktop, whose screen cast needs
# PipeWire.
in_group pipewire
in_group gnome-shell --headless --wayland --virtual-monitor 1280x800
xwayland=""
for _ in $(seq 600); do
    xwayland=$(pgrep -a Xwayland | grep -- "-auth $gnome/run/" | head -n 1 || true)
    [ -n "$xwayland" ] && break
    sleep 0.1
done
if [ -z "$xwayland" ]; then
    echo "Skipping the GNOME session's benchmark: gnome-shell did not start in 60 s."
    exit 0
fi
display=$(echo "$xwayland" | awk '{print $3}')
authority=$(echo "$xwayland" | sed 's/.*-auth \([^ ]*\).*/\1/')
vars+=(DISPLAY="$display" XAUTHORITY="$authority" WAYLAND_DISPLAY=wayland-0)
as_nobody dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY
# The shell starts in its overview, which takes the fingers; asked to leave it before its
# start-up animation has taken it there, it goes there all the same.
overview() {
    as_nobody dbus-send --session --print-reply --reply-timeout=2000 --dest=org.gnome.Shell \
        /org/gnome/Shell "org.freedesktop.DBus.Properties.$1" string:org.gnome.Shell \
        string:OverviewActive "${@:2}" 2>/dev/null || true
}
for _ in $(seq 300); do overview Get | grep -q "boolean true" && break; sleep 0.2; done
for _ in $(seq 50); do
    overview Set variant:boolean:false >/dev/null
    overview Get | grep -q "boolean false" && break
    sleep 0.2
done
as_nobody dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore \
    org.freedesktop.impl.portal.PermissionStore.SetPermission string:screenshot boolean:true \
    string:screenshot string: array:string:yes >/dev/null
# The portal and its backends start with the first request: not counted.
as_nobody "$gnome/app_bench" --benchmark_filter=BM_TakeScreenPicture >/dev/null
as_nobody "$gnome/app_bench" "$@"

# The fingers once more in a headless KWin session at 1280x800, through KWin's fake input. KWin
# serves it, and its own screenshots for the overlay, only to a program whose desktop entry
# runs it by its absolute path and lists them. Its installed binary carries file capabilities
# that this kernel may refuse: a plain copy runs.
for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
groups=()
kwin="$session/kwin"
mkdir -p "$kwin/home/.local/share/applications" "$kwin/run"
cp build/bench/bench/app_bench /usr/bin/kwin_wayland "$kwin/"
printf '[Desktop Entry]\nType=Application\nName=app_bench\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
    "$kwin/app_bench" >"$kwin/home/.local/share/applications/app_bench.desktop"
chown -R nobody: "$kwin/home" "$kwin/run"
chmod 755 "$kwin"
chmod 700 "$kwin/home" "$kwin/run"
vars=(HOME="$kwin/home" XDG_RUNTIME_DIR="$kwin/run" PATH=/usr/bin:/bin LANG=C.UTF-8
      DBUS_SESSION_BUS_ADDRESS="unix:path=$kwin/run/bus" XDG_CURRENT_DESKTOP=KDE
      XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5)
in_group dbus-daemon --session --nofork --nopidfile --address="unix:path=$kwin/run/bus"
for _ in $(seq 100); do [ -S "$kwin/run/bus" ] && break; sleep 0.1; done
in_group "$kwin/kwin_wayland" --virtual --xwayland --no-lockscreen --width 1280 --height 800 \
    --socket wayland-0
# KWin's Xwayland is the child of this copy of KWin.
display=""
for _ in $(seq 600); do
    for pid in $(pgrep -x Xwayland || true); do
        parent=$(ps -o ppid= -p "$pid" | tr -d ' ')
        if [ "$(tr '\0' ' ' <"/proc/$parent/cmdline" 2>/dev/null | cut -d' ' -f1)" = "$kwin/kwin_wayland" ]; then
            display=$(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -d' ' -f2)
        fi
    done
    [ -n "$display" ] && break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "Skipping the KWin session's benchmark: kwin_wayland did not start in 60 s."
    exit 0
fi
vars+=(DISPLAY="$display" WAYLAND_DISPLAY=wayland-0)
as_nobody "$kwin/app_bench" --benchmark_filter=BM_FingersThroughTheShell "$@"
