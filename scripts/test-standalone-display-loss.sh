#!/usr/bin/env bash
# Checks that the Standalone app keeps the user's session when its display server ends under it (as
# many desktops end it at logout, before any signal reaches the app): with a fresh HOME on a virtual
# 1920 x 1080 display it starts the app, applies the first groove with a click on the groove row's next
# button and ends the display's server; the app must end by itself, as Xlib ends it (status 1), with the
# plug-in state in its settings file. Then it starts the app again on a new display with the same HOME
# and waits until the piano roll shows the same hits as before.
#   scripts/test-standalone-display-loss.sh [OUT_DIR]
# Leaves the piano roll's pictures (empty, applied, restored) in OUT_DIR (default build/test-output).
#   scripts/test-standalone-display-loss.sh unsaved
# Makes ~/.config a plain file first, so that the session cannot be saved: the app must still end with
# status 1, and say why on its standard error.
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run and what scripts/standalone-app.sh and scripts/standalone-groove.sh need (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

fail()
{
    echo "test-standalone-display-loss: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# The process id of this display's server (the Xvfb that xvfb-run started for this script), from the
# lock file the server keeps; nothing when it is not an Xvfb.
display_server()
{
    local pid
    pid="$(tr -d ' \n' < "/tmp/.X${DISPLAY#:}-lock")" || return 0
    if [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "Xvfb" ]; then
        echo "$pid"
    fi
}

# Runs inside the first virtual display: applies the groove, ends the display's server and waits for
# the app to end. Leaves the display's number in the work directory once every check has passed.
lose_display()
{
    local app="$1" home="$2"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work"

    [ "$mode" != unsaved ] || touch "$home/.config"
    tolvo_start_clear "$app" "$home"
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1

    local server
    server="$(display_server)"
    [ -n "$server" ] || fail "no Xvfb serves $DISPLAY" || return 1
    kill -TERM "$server"

    tolvo_await_end || fail "the app did not end when its display server ended (killed)" || return 1
    [ "$tolvo_status" -eq 1 ] \
        || fail "the app ended with status $tolvo_status, not 1 as Xlib ends it, when its display server ended" \
        || return 1
    ! grep -qE 'Sanitizer|runtime error:' "$home/app.log" \
        || fail "a sanitizer reported a fault when the display server ended" || return 1
    if [ "$mode" = unsaved ]; then
        grep -qx "TOLVO: The session could not be saved: Not a directory" "$home/app.log" \
            || fail "the app did not say why it could not save when the display server ended" || return 1
        echo "the app said why it could not save the session when the display server ended"
        echo "${DISPLAY#:}" > "$tolvo_work/display"
        return
    fi
    grep -q 'name="filterState"' "$home/.config/TOLVO.settings" 2> /dev/null \
        || fail "no plug-in state in the settings file after the display server ended" || return 1
    echo "${DISPLAY#:}" > "$tolvo_work/display"
}

# Runs inside the second virtual display: the groove's hits must come back.
restore()
{
    local app="$1" out="$2" home="$3"
    tolvo_work="$home/work"
    tolvo_restart_shows_groove "$app" "$home" "$out/standalone-display-loss" \
        || fail "the session did not come back after the display server ended" || return 1
    echo "the groove's hits came back after the display server ended"
}

case "${1:-}" in
    --lose-display) shift; mode="$3"; lose_display "$1" "$2"; exit ;;
    --restore) shift; restore "$@"; exit ;;
esac

mode=saved
if [ "${1:-}" = unsaved ]; then
    mode=unsaved
    shift
fi
if [ $# -gt 1 ]; then
    echo "usage: $0 [unsaved] [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1

screen="-screen 0 1920x1080x24"
# xvfb-run fails when its server has ended before the command: the display's number, left behind,
# says whether the checks passed.
xvfb-run -a -s "$screen" bash "$0" --lose-display "$app" "$home" "$mode" || true
[ -f "$home/work/display" ] || exit 1
[ "$mode" = saved ] || exit 0
# A display of another number: the app comes back on a new server, as after logging in again.
first="$(cat "$home/work/display")"
xvfb-run -a -n "$((first + 1))" -s "$screen" bash "$0" --restore "$app" "$out" "$home"
