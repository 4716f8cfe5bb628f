#!/usr/bin/env bash
# Checks the Standalone app's SIZE box on a virtual 1920 x 1080 display: its menu offers the sizes up to
# 110 % (the last at which the window fits the screen), and choosing 110 % grows the window in the middle of the screen
# (1416 x 980, past the bottom edge where it stood) while it stays on the screen.
#   scripts/test-standalone-size.sh
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xdotool and what scripts/standalone-app.sh needs (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"

# The X id of the open menu's window (titled menu), or nothing.
menu_window() { xwininfo -root -tree 2> /dev/null | awk '/"menu": \("TOLVO"/ { print $1; exit }'; }
menu_open() { [ -n "$(menu_window)" ]; }
menu_closed() { [ -z "$(menu_window)" ]; }

# WIDTH HEIGHT X Y of the window.
window_geometry()
{
    xwininfo -id "$tolvo_window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h, x, y }'
}
window_is() { [ "$(window_geometry)" = "$1" ]; }

fail()
{
    echo "test-standalone-size: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# Runs inside the virtual display.
check()
{
    local app="$1" home="$2"
    tolvo_start "$app" "$home"
    window_is "1032 722 447 182" || fail "the window opened at $(window_geometry), not in the middle at 80 %" || return 1

    # The SIZE box (canvas 1110, 110, 74 x 40): its menu opens at the current step, 80 %. One item a
    # step: 50 % to 110 %, 8 items of 30 pixels and a border of 3.
    tolvo_click_control 1110 110 74 40 || fail "the SIZE box could not be clicked" || return 1
    tolvo_until "$tolvo_wait_seconds" menu_open || fail "the SIZE box's menu did not open" || return 1
    local menu_height
    menu_height="$(xwininfo -id "$(menu_window)" | awk '/^ *Height:/ { print $2 }')"
    [ "$menu_height" -eq 246 ] || fail "the SIZE box's menu is $menu_height high, not 8 items" || return 1

    xdotool key Down Down Down Return
    tolvo_until "$tolvo_wait_seconds" menu_closed || fail "the SIZE box's menu did not close" || return 1
    # Grown at its place, the window would end at 182 + 980 = 1162: it moves up to end at the bottom edge.
    tolvo_until "$tolvo_wait_seconds" window_is "1416 980 447 100" \
        || fail "at 110 % the window is at $(window_geometry), not on the screen at 1416 x 980" || return 1

    tolvo_stop TERM
    echo "the window at 110 % fits the screen"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    check "$@"
    exit
fi

tolvo_find_app || exit 1
home="$(mktemp -d)"
trap 'rm -rf -- "$home"' EXIT

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$home"
