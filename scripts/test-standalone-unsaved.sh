#!/usr/bin/env bash
# Checks that the Standalone app says so when it cannot save its session, and keeps the session it
# saved last, with a fresh HOME on a virtual 1920 x 1080 display. The edits are grooves applied with the
# groove row's next button; the status line is read from the app's standard error (TOLVO_ECHO_STATUS).
#   scripts/test-standalone-unsaved.sh blocked [OUT_DIR]
#     ~/.config is a plain file, so that no write can succeed (as root too). The autosave's failure
#     shows on the status line with the system's reason; the close button asks whether to quit anyway
#     and Cancel keeps the app running; once ~/.config is a folder the autosave, which kept trying,
#     saves the session and the line no longer names a failure. With ~/.config a plain file again,
#     Quit ends the app with the reason on its standard error and status 1, and so does SIGTERM.
#   scripts/test-standalone-unsaved.sh full-disk [OUT_DIR]
#     ~/.config on a 512 KB tmpfs (room for the file and its replacement), in a mount namespace of the
#     test's own (which needs root, or user namespaces; without, the script skips itself with status
#     77). Once a session is saved, the disk is filled and then, after a save, made read-only: each
#     failure is named on the status line and leaves the last saved file as it was, with no temporary
#     file beside it, and SIGTERM names the last reason on the standard error. Then a session saved
#     before the folder was made read-only ends on SIGTERM with status 0: only the window's position
#     could not be stored, which is one line on the standard error.
# Leaves a picture of the question before quitting at OUT_DIR/standalone-session-not-saved.png
# (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, unshare and mount (util-linux) and what scripts/standalone-app.sh and
# scripts/standalone-groove.sh need (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

export TOLVO_ECHO_STATUS=1
unsaved="The session could not be saved: "

fail()
{
    echo "test-standalone-unsaved: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# The status line the app showed last.
last_status() { sed -n 's/^TOLVO status: //p' "$home/app.log" | tail -n 1; }

# status_says_unsaved REASON: the status line names a failed save, for that reason.
status_says_unsaved()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    [[ "$(last_status)" == "$unsaved$1"* ]]
}

status_says_saved()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    [[ "$(last_status)" != *"$unsaved"* ]] && tolvo_session_holds_hits
}

# The settings file's content and the names beside it.
fingerprint() { md5sum < "$home/.config/TOLVO.settings"; (cd "$home/.config" && LC_ALL=C ls -1); }
settings_changed_from() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ "$(fingerprint)" != "$1" ]; }

# The open question's window (titled Session Not Saved), or nothing.
question_window() { xwininfo -root -tree 2> /dev/null | awk '/"Session Not Saved": \(/ { print $1; exit }'; }

question_shown()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    local window colours
    window="$(question_window)"
    [ -n "$window" ] && xwininfo -id "$window" 2> /dev/null | grep -q 'Map State: IsViewable' || return 1
    colours="$(xwd -id "$window" -silent | /usr/bin/convert xwd:- -format %k info:)" || return 1
    [ "$colours" -gt 16 ]
}

question_gone() { [ -z "$(question_window)" ]; }

# The close button at the right end of the title bar the framework draws (26 pixels high, its buttons
# 31 wide, inside a 4-pixel frame).
click_close_button()
{
    local size
    size="$(tolvo_window_size "$tolvo_window")"
    tolvo_click_in_window $((${size%x*} - 4 - 31 + 4)) 8 23 18
}

# ask KEY: asks the app to quit with its close button, waits for the question, photographs the screen
# the first time and answers with KEY (Return: Quit, Escape: Cancel).
ask()
{
    click_close_button
    tolvo_until "$tolvo_wait_seconds" question_shown || fail "the close button asked nothing" || return 1
    if [ ! -f "$out/standalone-session-not-saved.png" ]; then
        xwd -root -silent | /usr/bin/convert xwd:- "png:$out/standalone-session-not-saved.png"
    fi
    xdotool key "$1" # the question holds the keyboard focus
}

# ended_unsaved REASON WAY: the app has ended with status 1 and named REASON on its standard error.
ended_unsaved()
{
    tolvo_await_end || fail "the app did not end on $2" || return 1
    [ "$tolvo_status" -eq 1 ] || fail "the app ended with status $tolvo_status on $2, not 1" || return 1
    grep -qx "TOLVO: $unsaved$1" "$home/app.log" \
        || fail "the app did not say on its standard error why it could not save on $2" || return 1
    : > "$home/app.log"
}

# Runs inside the virtual display.
blocked()
{
    local app="$1"
    touch "$home/.config"
    tolvo_start_clear "$app" "$home"
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" status_says_unsaved "Not a directory" \
        || fail "the status line did not say that the session could not be saved" || return 1
    echo "the status line says: $(last_status)"

    ask Escape || return 1
    tolvo_until "$tolvo_wait_seconds" question_gone || fail "Cancel did not close the question" || return 1
    ! tolvo_app_ended || fail "the app ended on Cancel" || return 1
    status_says_unsaved "Not a directory" || fail "after Cancel the status line says: $(last_status)" || return 1

    rm "$home/.config"
    mkdir "$home/.config"
    tolvo_until "$tolvo_wait_seconds" status_says_saved \
        || fail "the session was not saved once ~/.config could be written" || return 1
    echo "once ~/.config could be written, the session was saved and the status line says: $(last_status)"

    rm -r "$home/.config"
    touch "$home/.config"
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" status_says_unsaved "Not a directory" \
        || fail "the status line did not say that the session could not be saved again" || return 1
    ask Return || return 1
    ended_unsaved "Not a directory" "Quit" || return 1
    echo "Quit ended the app with status 1 and the reason on its standard error"

    tolvo_start_clear "$app" "$home"
    kill -TERM "$tolvo_pid"
    ended_unsaved "Not a directory" "SIGTERM" || return 1
    echo "SIGTERM ended the app with status 1 and the reason on its standard error"
}

# Runs inside the virtual display, in the mount namespace with the tmpfs on ~/.config.
full_disk()
{
    local app="$1"
    tolvo_start_clear "$app" "$home"
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" status_says_saved || fail "the first session was not saved" || return 1

    local saved
    saved="$(fingerprint)"
    cat /dev/zero > "$home/.config/filler" 2> /dev/null || true
    saved="$saved"$'\nfiller'
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" status_says_unsaved "No space left on device" \
        || fail "the status line did not say that a full disk kept the session from being saved" || return 1
    [ "$(fingerprint)" = "$saved" ] || fail "a full disk changed the settings folder" || return 1
    echo "on a full disk the status line says: $(last_status)"

    rm "$home/.config/filler"
    tolvo_until "$tolvo_wait_seconds" status_says_saved || fail "the session was not saved once there was room" || return 1
    saved="$(fingerprint)"
    mount -o remount,ro "$home/.config"
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" status_says_unsaved "Read-only file system" \
        || fail "the status line did not say that a read-only folder kept the session from being saved" || return 1
    echo "in a read-only folder the status line says: $(last_status)"

    kill -TERM "$tolvo_pid"
    ended_unsaved "Read-only file system" "SIGTERM" || return 1
    [ "$(fingerprint)" = "$saved" ] || fail "the failed save on SIGTERM changed the settings folder" || return 1
    echo "SIGTERM ended the app with status 1 and the reason on its standard error; the saved session is as it was"

    mount -o remount,rw "$home/.config"
    tolvo_start_clear "$app" "$home"
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" settings_changed_from "$saved" \
        || fail "the session was not saved once the folder could be written" || return 1
    saved="$(fingerprint)"
    mount -o remount,ro "$home/.config"
    tolvo_stop TERM || fail "a saved session did not end with status 0 in a read-only folder" || return 1
    ! grep -q "$unsaved" "$home/app.log" || fail "the app said that a saved session was not saved" || return 1
    grep -qx "TOLVO: The window's position and the audio set-up could not be saved: Read-only file system" "$home/app.log" \
        || fail "the app did not say that the window's position could not be stored" || return 1
    [ "$(fingerprint)" = "$saved" ] || fail "SIGTERM in a read-only folder changed the settings folder" || return 1
    echo "with the session saved before the folder became read-only, SIGTERM ended the app with status 0"
}

case "${1:-}" in
    --inside-display)
        shift
        mode="$1" home="$4" out="$3"
        tolvo_work="$home/work"
        mkdir -p "$tolvo_work"
        "$mode" "$2"
        exit ;;
    --mounted)
        # The tmpfs goes with the namespace, whatever ends the test.
        shift
        mkdir -p "$3/.config"
        if ! mount -t tmpfs -o size=512k tmpfs "$3/.config"; then
            echo "skipped: no tmpfs could be mounted on ~/.config"
            exit 77
        fi
        exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display full_disk "$@" ;;
esac

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ "$1" =~ ^(blocked|full-disk)$ ]]; then
    echo "usage: $0 blocked|full-disk [OUT_DIR]" >&2
    exit 2
fi
mode="$1"
tolvo_session_dirs "${2:-}" || exit 1

if [ "$mode" = blocked ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display blocked "$app" "$out" "$home"
    exit
fi

# A mount namespace of the test's own: as root, or as a user mapped to root in a user namespace.
for flags in "--mount" "--map-root-user --mount"; do
    # shellcheck disable=SC2086
    if unshare $flags --propagation private true 2> /dev/null; then
        status=0
        # shellcheck disable=SC2086
        unshare $flags --propagation private bash "$0" --mounted "$app" "$out" "$home" || status=$?
        exit "$status"
    fi
done
echo "skipped: no mount namespace can be made here"
exit 77
