#!/usr/bin/env bash
# Checks that PLAY in the Standalone app says so when there is no audio output, with a fresh HOME on a
# virtual 1920 x 1080 display: the app starts with no sound card it can open (ALSA is given an empty
# configuration, so not even its default device exists, whatever the machine has), PLAY is clicked, and
# the status line must say "No audio output: choose one in Options > Audio/MIDI Settings" while the
# button stays on PLAY.
#   scripts/test-standalone-no-output.sh [OUT_DIR]
# Leaves a picture of the loop panel after the click at OUT_DIR/standalone-no-output.png (default
# build/test-output). The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE
# when set. Needs what scripts/standalone-app.sh needs (scripts/setup.sh) and xdotool.
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

notice="No audio output: choose one in Options > Audio/MIDI Settings"

fail()
{
    echo "test-standalone-no-output: $*" >&2
    cat "$home/app.log" >&2
    kill -KILL "$tolvo_pid" 2> /dev/null || true
    return 1
}

# The PLAY button (canvas 404, 164, 76 x 24), as a PPM.
play="404 164 76 24"
play_button()
{
    local x y width height
    # shellcheck disable=SC2086 # one number a word
    read -r x y width height <<< "$(tolvo_control_in_window $play)"
    tolvo_control_picture "${width}x$height+$x+$y" "$1"
}

notice_said() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; grep -qxF "TOLVO status: $notice" "$home/app.log"; }

# The PLAY button looks as it did before the click, once the click and the pointer leaving it are drawn.
button_as_before()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    play_button "$home/after.ppm" \
        && /usr/bin/compare -metric AE -fuzz 3% "$home/before.ppm" "$home/after.ppm" null: 2> /dev/null
}

# Runs inside the virtual display.
check()
{
    local app="$1" out="$2"
    : > "$home/alsa.conf"
    ALSA_CONFIG_PATH="$home/alsa.conf" TOLVO_ECHO_STATUS=1 tolvo_start_clear "$app" "$home" || return 1
    play_button "$home/before.ppm"
    # shellcheck disable=SC2086 # one number a word
    tolvo_click_control $play || fail "PLAY could not be clicked" || return 1
    tolvo_until "$tolvo_wait_seconds" notice_said || fail "PLAY without an audio output did not say so" || return 1
    tolvo_until "$tolvo_wait_seconds" button_as_before \
        || fail "the PLAY button changed after a click without an audio output" || return 1
    xwd -id "$tolvo_window" -silent | /usr/bin/convert xwd:- -crop "$(tolvo_x 1280)x$(tolvo_y 250)+0+0" +repage \
        "png:$out/standalone-no-output.png"
    tolvo_stop TERM || fail "the app did not end cleanly" || return 1
    echo "PLAY without an audio output said \"$notice\" and stayed on PLAY"
}

if [ "${1:-}" = "--inside-display" ]; then
    app="$2" out="$3" home="$4"
    check "$app" "$out"
    exit
fi

if [ $# -gt 1 ]; then
    echo "usage: $0 [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$out" "$home"
