#!/usr/bin/env bash
# Photographs the built Standalone app: starts it with a fresh HOME under a virtual X display, waits
# until its window has its final size and is painted, writes a PNG of the whole screen and stops the
# app cleanly (SIGINT: it saves the plug-in state and its settings, and exits).
#   scripts/screenshot-standalone.sh OUT.png [WIDTHxHEIGHT]      (screen size, default 1920x1080)
# Prints the PNG's path and the app window's size ("window WIDTHxHEIGHT", frame included).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xwininfo (x11-utils), xwd (x11-apps) and ImageMagick's convert (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"

# Runs inside the virtual display: start, wait until the window has its final size and is painted,
# photograph, stop.
photograph()
{
    local app="$1" out="$2" home="$3"
    tolvo_start "$app" "$home"

    # The window's size tells the zoom it opened at.
    echo "window $(tolvo_window_size "$tolvo_window")"

    local status=0
    xwd -root -silent | /usr/bin/convert xwd:- "png:$out" || status=$?
    tolvo_stop INT || status=$?
    return "$status"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    photograph "$@"
    exit
fi

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUT.png [WIDTHxHEIGHT]" >&2
    exit 2
fi
size="${2:-1920x1080}"
if ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "$0: screen size must look like 1920x1080, not '$size'" >&2
    exit 2
fi

tolvo_find_app || exit 1
out="$(realpath -m -- "$1")"
mkdir -p -- "$(dirname -- "$out")"

home="$(mktemp -d)"
trap 'rm -rf -- "$home"' EXIT

xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --inside-display "$app" "$out" "$home"
echo "$out"
