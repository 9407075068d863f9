#!/usr/bin/env bash
# Wine for the Windows twin (preset win64): one prefix per build directory, made on first use.
#
#   wine-env.sh prefix BUILD_DIR                 make BUILD_DIR/wineprefix unless it is there (safe to run at once
#                                                from several processes: the first makes it, the others wait)
#   wine-env.sh exec BUILD_DIR PROGRAM [ARGS...]  run a Windows program headless (CMake's emulator for the tests)
#   wine-env.sh start BUILD_DIR                  keep a wine server up for a test run (ctest fixture set-up)
#   wine-env.sh stop BUILD_DIR                   stop it (ctest fixture clean-up; harmless when none runs)
#   wine-env.sh screenshots BUILD_DIR OUT_DIR    screenshots of the module's dialogs, under a virtual X server
#
# Headless runs get no X display, so Wine falls back to its null graphics driver (the prefix asks for
# "x11,null"): windows can be created, nothing is drawn. The screenshots run under xvfb-run with the X11 driver,
# in a second prefix that shares the first one's drive_c but has a wine server of its own, so that it can run
# while a test run holds the first prefix's server.
set -euo pipefail

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

die() { echo "wine-env: $*" >&2; exit 2; }

[ $# -ge 2 ] || die "usage: wine-env.sh prefix|exec|start|stop|screenshots BUILD_DIR [...]"
command=$1
build=$(cd "$2" && pwd) || die "no build directory $2"
shift 2

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
ready="$WINEPREFIX/.pellistra-ready"
recipe="pellistra prefix 2"  # a prefix made by an older recipe is made again

# Wine's own fonts (MS Sans Serif, Tahoma, Marlett for the caption buttons) are not put into the prefix by
# wineboot here; without them every dialog text falls back to a Linux font. Package fonts-wine has them.
wine_fonts=/usr/share/wine/fonts
fonts_in_place() { [ ! -d "$wine_fonts" ] || [ -f "$WINEPREFIX/drive_c/windows/Fonts/sserife.fon" ]; }

make_prefix() {
    [ "$(cat "$ready" 2>/dev/null)" = "$recipe" ] && fonts_in_place && return 0
    [ -x "$WINE" ] || die "$WINE is missing (scripts/setup.sh installs wine64)"
    exec 9>"$build/wineprefix.lock"
    flock 9
    if [ "$(cat "$ready" 2>/dev/null)" != "$recipe" ]; then
        echo "wine-env: creating $WINEPREFIX (once per build directory, about a minute)" >&2
        local started=$SECONDS
        rm -rf "$WINEPREFIX" "$build/wineprefix-x11"
        (
            unset DISPLAY WAYLAND_DISPLAY
            "$WINE" wineboot -i >/dev/null 2>&1
            "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1
            # Under X, Wine draws the caption and frame itself, as Windows does, instead of leaving them to a
            # window manager (the screenshots have none).
            "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
            "$WINESERVER" -w
        )
        [ -f "$WINEPREFIX/system.reg" ] || die "wineboot did not make $WINEPREFIX"
        echo "$recipe" >"$ready"
        echo "wine-env: prefix made in $((SECONDS - started)) s" >&2
    fi
    fonts_in_place || cp "$wine_fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
    exec 9>&-
}

# The second prefix for the screenshots: its own registry files and server, the first prefix's drive_c.
make_x11_prefix() {
    local x11="$build/wineprefix-x11"
    if [ ! -f "$x11/.pellistra-ready" ] || [ "$x11/.pellistra-ready" -ot "$ready" ]; then
        rm -rf "$x11"
        mkdir -p "$x11"
        ln -s "$WINEPREFIX/drive_c" "$x11/drive_c"
        cp -a "$WINEPREFIX/dosdevices" "$WINEPREFIX"/*.reg "$WINEPREFIX/.update-timestamp" "$x11/"
        touch "$x11/.pellistra-ready"
    fi
    WINEPREFIX=$x11
}

case "$command" in
prefix)
    make_prefix
    ;;
exec)
    [ $# -ge 1 ] || die "exec: which program?"
    make_prefix
    unset DISPLAY WAYLAND_DISPLAY
    exec "$WINE" "$@"
    ;;
start)
    make_prefix
    unset DISPLAY WAYLAND_DISPLAY
    # A server left by an earlier run (or by test discovery) would go away on its own; replace it by one that stays.
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    # The first program of a session starts Wine's own services; let that happen here, not in the first test.
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    [ -d "$WINEPREFIX" ] || exit 0
    "$WINESERVER" -k >/dev/null 2>&1 || true
    ;;
screenshots)
    [ $# -eq 1 ] || die "screenshots: which output folder?"
    mkdir -p "$1"
    out=$(cd "$1" && pwd)
    make_prefix
    make_x11_prefix
    command -v xvfb-run >/dev/null || die "xvfb-run is missing (scripts/setup.sh installs xvfb)"
    # The same screen as the simulated host's, in true colour; the wine server goes before the X server does.
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        "$1" "$2" "$3"; status=$?
        "$4" -k >/dev/null 2>&1
        exit $status' screenshots "$WINE" "$build/bin/pellistra-screenshots.exe" "$out" "$WINESERVER"
    ;;
*)
    die "unknown command $command"
    ;;
esac
