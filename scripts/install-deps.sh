#!/usr/bin/env bash
# Installs the Debian packages Quillora needs, and only those that are missing. Runs as root,
# or through sudo. This is the one list of them, in three sets:
#
#   install-deps.sh run     building and running the program (scripts/run.sh)
#   install-deps.sh demo    that, and what the scripted demo adds (scripts/demo.sh)
#   install-deps.sh test    everything: that, and the tests, benchmarks, fuzzing and the
#                           package check (scripts/test.sh, bench.sh, fuzz.sh); the default
set -euo pipefail

run_packages=(
    # build
    cmake g++ make pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
    libjpeg62-turbo-dev libx11-dev libxcb-randr0-dev libxcb-ewmh-dev
    # the overlay's snapshot, packed until Erase needs it
    zlib1g-dev
    # run: the X11 platform plugin, SVG pictures, fonts (Tahoma's metric twin, CJK tooltips),
    # Qt's own translations, so that its dialogs speak the user's language
    qt6-qpa-plugins libqt6svg6 fonts-dejavu-core fonts-wine fonts-noto-cjk qt6-translations-l10n
)
demo_packages=(
    # a private X server and window manager, and XTest, through which the end-to-end driver
    # drives the program
    xvfb xauth openbox libxtst-dev
)
test_packages=(
    # GoogleTest, Google Benchmark, the format check, the reference JPEG encoder
    libgtest-dev libbenchmark-dev clang-format libjpeg-turbo-progs
    x11-utils xdotool
    # the window managers of the classroom desktops the end-to-end tests run under: GNOME's
    # (mutter), Xfce's (xfwm4), KDE's (kwin-x11, with the Breeze title bars every Plasma
    # desktop has) and fluxbox, with a session bus for them
    mutter xfwm4 kwin-x11 kwin-style-breeze fluxbox dbus dbus-bin
    # and MATE's (marco, which needs the mouse settings' schema), Cinnamon's (muffin, with
    # the settings daemon's schemas), UKUI's, Budgie's and icewm
    marco mate-settings-daemon-common muffin cinnamon-settings-daemon ukwm budgie-core icewm
    # whole desktops: the managers with their panels (Xfce, MATE, KDE Plasma, whose shell
    # needs the desktop's own layout package), and the Cinnamon shell; GNOME Shell is below
    xfce4-panel mate-panel plasma-desktop plasma-workspace cinnamon
    # monitors that come and go (xrandr), and a headless Wayland session with the desktop's
    # screenshot portal, native windows (foot) and a picture of the screen (grim); Qt's
    # Wayland plugin, which the program must pass over for Xwayland
    x11-xserver-utils sway xwayland pipewire grim foot qt6-wayland
    xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
    # a headless GNOME Shell session (Wayland, the Xwayland mutter starts), where the desktop
    # asks once whether a program may take pictures of the screen, through its own portal
    gnome-shell gnome-settings-daemon xdg-desktop-portal-gnome
    # a headless KWin session on Wayland (with the Xwayland it starts), whose fake input gives
    # the touch journeys a real touch screen: its client is made from the protocol's XML
    # (plasma-wayland-protocols) with wayland-scanner (libwayland-bin) and libwayland-client
    kwin-wayland kwayland-integration plasma-wayland-protocols libwayland-dev libwayland-bin
    # package: desktop-entry and AppStream validators, dpkg-shlibdeps for the .deb, and file,
    # with which CPack's DEB generator looks at what it packs (a minimal Debian lacks it)
    desktop-file-utils appstream dpkg-dev file
    # fuzz
    clang libclang-rt-14-dev llvm
    # the stroke benchmark: another screen pen drawn on the same way beside the program
    # (gromit-mpx), and the profilers it was tuned with (perf, strace)
    gromit-mpx linux-perf strace
)

case "${1:-test}" in
    run) packages=("${run_packages[@]}") ;;
    demo) packages=("${run_packages[@]}" "${demo_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: install-deps.sh [run|demo|test]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
