#!/usr/bin/env bash
# Checks that the Standalone app keeps the user's session when it is ended by a signal: with a fresh
# HOME on a virtual 1920 x 1080 display it starts the app, applies the first groove with a click on the
# groove row's next button, ends the app with the signal, starts it again and waits until the piano
# roll shows the same hits as before the signal.
#   scripts/test-standalone-session.sh SIGNAL [OUT_DIR]        (SIGNAL: TERM, INT or HUP)
# Leaves the piano roll's pictures (empty, applied, restored) in OUT_DIR (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xdotool and what scripts/standalone-app.sh needs (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"

# The piano roll's plot, inside its plate (canvas 20, 354, 1240 x 300; 40, 374, 1200 x 270 of it at
# 80 %), as a PPM (no metadata).
piano_roll()
{
    xwd -id "$tolvo_window" -silent \
        | /usr/bin/convert xwd:- -crop "960x216+$(tolvo_x 40)+$(tolvo_y 374)" +repage "ppm:$1"
}

# Succeeds when the piano roll differs from the picture $1 and has not changed since the last look.
roll_changed_from() { roll_settled && ! cmp -s "$1" "$work/now.ppm"; }
# Succeeds when the piano roll shows the picture $1. A restored loop's grid lines may land a fraction
# of a pixel apart and shade a pixel one level differently, hence the small colour tolerance.
roll_shows()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    piano_roll "$work/now.ppm" && /usr/bin/compare -metric AE -fuzz 3% "$1" "$work/now.ppm" null: 2> /dev/null
}

roll_settled()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    [ ! -f "$work/now.ppm" ] || mv "$work/now.ppm" "$work/last.ppm"
    piano_roll "$work/now.ppm" && [ -f "$work/last.ppm" ] && cmp -s "$work/last.ppm" "$work/now.ppm"
}

# Starts the app and moves the pointer off its window: the virtual display puts the pointer back in
# the middle of the screen whenever its last client leaves, over the piano roll, whose tooltip would
# then cover the hits.
start_app()
{
    tolvo_start "$@"
    xdotool mousemove 0 0
}

fail()
{
    echo "test-standalone-session: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# Runs inside the virtual display.
session()
{
    local app="$1" signal="$2" out="$3" home="$4" work="$4/work"
    mkdir -p "$work"
    local pictures="$out/standalone-session-sig${signal,,}"

    start_app "$app" "$home"
    local size
    size="$(tolvo_window_size "$tolvo_window")"
    [ "$size" = "$tolvo_default_window" ] || fail "the window opened at $size, not $tolvo_default_window" || return 1
    rm -f "$work/now.ppm" "$work/last.ppm"
    tolvo_until "$tolvo_wait_seconds" roll_settled || fail "the piano roll did not settle" || return 1
    cp "$work/now.ppm" "$work/empty.ppm"

    # The groove row's next button (canvas 771, 54, 28 x 26): the first factory groove.
    xdotool mousemove --window "$tolvo_window" "$(tolvo_x 785)" "$(tolvo_y 67)" click 1
    xdotool mousemove 0 0
    rm -f "$work/now.ppm" "$work/last.ppm"
    tolvo_until "$tolvo_wait_seconds" roll_changed_from "$work/empty.ppm" \
        || fail "the piano roll did not change after the click on the groove row" || return 1
    cp "$work/now.ppm" "$work/applied.ppm"

    tolvo_stop "$signal" || fail "the app did not end cleanly on SIG$signal" || return 1
    grep -q 'name="filterState"' "$home/.config/TOLVO.settings" \
        || fail "no plug-in state in the settings file after SIG$signal" || return 1

    start_app "$app" "$home"
    local restored=0
    tolvo_until "$tolvo_wait_seconds" roll_shows "$work/applied.ppm" || restored=$?
    tolvo_stop INT || fail "the restarted app did not end cleanly" || return 1

    /usr/bin/convert "$work/empty.ppm" "$pictures-empty.png"
    /usr/bin/convert "$work/applied.ppm" "$pictures-applied.png"
    /usr/bin/convert "$work/now.ppm" "$pictures-restored.png"
    [ "$restored" -eq 0 ] || fail "after SIG$signal the restarted app does not show the groove's hits" \
        "(see $pictures-*.png)" || return 1
    echo "the groove's hits came back after SIG$signal"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    session "$@"
    exit
fi

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ "$1" =~ ^(TERM|INT|HUP)$ ]]; then
    echo "usage: $0 TERM|INT|HUP [OUT_DIR]" >&2
    exit 2
fi
tolvo_find_app || exit 1
out="$(realpath -m -- "${2:-$root/build/test-output}")"
mkdir -p -- "$out"

home="$(mktemp -d)"
trap 'rm -rf -- "$home"' EXIT

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$1" "$out" "$home"
