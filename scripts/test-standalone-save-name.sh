#!/usr/bin/env bash
# Checks that a name typed into the Save Kit and Save Groove dialogs is the name saved: with a fresh HOME
# on a virtual 1920 x 1080 display without a window manager, it starts the app and, for each row, clicks
# the row's Save button, types a name as soon as the dialog is drawn (nothing clicked in it first), presses
# Return and looks for the user kit or groove file of that name once the dialog has closed. The groove
# row saves the first factory groove's hits, applied first.
#   scripts/test-standalone-save-name.sh [OUT_DIR]
# Leaves a picture of each dialog with the name typed, and of the screen at a failure, in OUT_DIR/save-name
# (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xdotool and what scripts/standalone-app.sh and scripts/standalone-groove.sh need
# (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

# One row a line: the Save button on the canvas (x y width height), the dialog's title, the name typed,
# and the file it must be saved as, under the user folder.
rows="791 22 70 26|Save Kit|Zed kit|UserPresets/Zed kit.tolvopreset
809 54 70 26|Save Groove|Zed groove|UserGrooves/Zed groove.tolvogroove"

fail()
{
    echo "test-standalone-save-name: $*" >&2
    cat "$home/app.log" >&2
    xwd -root -silent | /usr/bin/convert xwd:- png:"$out/failed.png" || true
    return 1
}

# The X id of the window titled $title, or nothing.
dialog_window() { xwininfo -root -tree 2> /dev/null | awk -v t="\"$title\": (\"TOLVO\"" 'index($0, t) { print $1; exit }'; }

# Succeeds once the dialog is on screen and drawn (an undrawn window is one plain colour).
dialog_drawn()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    dialog="$(dialog_window)"
    [ -n "$dialog" ] && xwininfo -id "$dialog" 2> /dev/null | grep -q 'Map State: IsViewable' \
        && [ "$(xwd -id "$dialog" -silent | /usr/bin/convert xwd:- -format %k info:)" -gt 4 ]
}
dialog_closed() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ -z "$(dialog_window)" ]; }

# Runs inside the virtual display.
check()
{
    local app="$1" out="$2" home="$3"
    local user="$home/.config/Quenby/TOLVO"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work" "$out"

    tolvo_start_clear "$app" "$home"
    local button name file
    while IFS='|' read -r -u 3 button title name file; do
        [ "$title" != "Save Groove" ] || tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1

        # shellcheck disable=SC2086 # one number a word
        tolvo_click_control $button || fail "the $title button could not be clicked" || return 1
        tolvo_until "$tolvo_wait_seconds" dialog_drawn || fail "the $title dialog did not open" || return 1
        xdotool type --delay 20 "$name"
        xwd -id "$dialog" -silent | /usr/bin/convert xwd:- png:"$out/${title// /-}.png"
        xdotool key Return
        tolvo_until "$tolvo_wait_seconds" dialog_closed || fail "the $title dialog did not close on Return" || return 1

        [ -f "$user/$file" ] || fail "typing \"$name\" into the $title dialog saved" \
            "$(cd "$user" && find . -type f | sed 's|^\./||' | tr '\n' ' '), not $file" || return 1
        echo "$title: saved as the typed \"$name\""
    done 3<<< "$rows"

    tolvo_stop TERM || fail "the app did not end cleanly" || return 1
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    check "$@"
    exit
fi

if [ $# -gt 1 ]; then
    echo "usage: $0 [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1
out="$out/save-name"

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$out" "$home"
