#!/usr/bin/env bash
# Photographs the built Standalone app: starts it with a fresh HOME under a virtual X display, waits
# for its window, writes a PNG of the whole screen and stops the app cleanly (SIGINT: it saves its
# settings and exits).
#   scripts/screenshot-standalone.sh OUT.png [WIDTHxHEIGHT]      (screen size, default 1920x1080)
# Prints the PNG's path and the app window's size ("window WIDTHxHEIGHT", frame included).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xwininfo (x11-utils), xwd (x11-apps) and ImageMagick's convert (scripts/setup.sh).
set -euo pipefail

# Runs inside the virtual display: start, wait for the window, photograph, stop.
photograph()
{
    local app="$1" out="$2" home="$3"
    HOME="$home" "$app" > "$home/app.log" 2>&1 &
    local pid=$!

    local waited=0
    until xwininfo -root -tree 2> /dev/null | grep -q '"TOLVO"'; do
        if ! kill -0 "$pid" 2> /dev/null || [ "$waited" -ge 300 ]; then
            echo "screenshot-standalone: the app's window did not appear" >&2
            cat "$home/app.log" >&2
            kill -KILL "$pid" 2> /dev/null || true
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    sleep 2 # let it finish painting
    # The window's size tells the zoom it opened at.
    xwininfo -root -tree | grep -m1 '"TOLVO"' | grep -oE '[0-9]+x[0-9]+\+' | head -1 | tr -d '+' | sed 's/^/window /'

    local status=0
    xwd -root -silent | /usr/bin/convert xwd:- "png:$out" || status=$?

    kill -INT "$pid" 2> /dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
        echo "screenshot-standalone: the app did not stop on SIGINT; ending it" >&2
        kill -KILL "$pid" 2> /dev/null || true
    fi
    wait "$pid" 2> /dev/null || true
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

root="$(cd "$(dirname "$0")/.." && pwd)"
app="${TOLVO_STANDALONE:-$root/build/TOLVO_artefacts/Release/Standalone/TOLVO}"
if [ ! -x "$app" ]; then
    echo "$0: no Standalone app at $app (build the TOLVO_Standalone target first)" >&2
    exit 1
fi
out="$(realpath -m -- "$1")"
mkdir -p -- "$(dirname -- "$out")"

home="$(mktemp -d)"
trap 'rm -rf -- "$home"' EXIT

xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --inside-display "$app" "$out" "$home"
echo "$out"
