# Shared by the scripts that drive the built Standalone app on a virtual X display: source it, do not
# run it. Every wait is for a condition, polled, and bounded by TOLVO_WAIT_SECONDS (default 180 s):
# a sanitizer build on a busy two-core machine is slow to start, paint and stop.
# Needs xwininfo (x11-utils), xwd (x11-apps) and ImageMagick's convert (scripts/setup.sh).

tolvo_wait_seconds="${TOLVO_WAIT_SECONDS:-180}"

# A fresh app on a 1920 x 1080 display opens at the default zoom, 80 %: the 1280 x 860 canvas at
# 1024 x 688 in the frame the framework draws without a window manager (4 pixels with a 30-pixel
# title bar). tolvo_x and tolvo_y give a canvas point's place in that window.
tolvo_default_window="1032x722"
tolvo_x() { echo $((4 + $1 * 80 / 100)); }
tolvo_y() { echo $((30 + $1 * 80 / 100)); }

# Sets root (the checkout) and app (the built Standalone app, or $TOLVO_STANDALONE when set); fails
# with a message when there is no app there.
tolvo_find_app()
{
    root="$(cd "$(dirname "$0")/.." && pwd)"
    app="${TOLVO_STANDALONE:-$root/build/TOLVO_artefacts/Release/Standalone/TOLVO}"
    if [ ! -x "$app" ]; then
        echo "$0: no Standalone app at $app (build the TOLVO_Standalone target first)" >&2
        return 1
    fi
}

# tolvo_until SECONDS COMMAND...: runs COMMAND until it succeeds; fails once SECONDS have passed, or
# at once when COMMAND returns 2 (what it waits for can no longer happen).
tolvo_until()
{
    local end=$((SECONDS + $1)) status
    shift
    while :; do
        status=0
        "$@" || status=$?
        [ "$status" -ne 0 ] || return 0
        [ "$status" -ne 2 ] || return 2
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# The X id of the app's main window (titled TOLVO), or nothing.
tolvo_window_id()
{
    xwininfo -root -tree 2> /dev/null | awk '/"TOLVO": \("TOLVO"/ { print $1; exit }'
}

# The window's size as WIDTHxHEIGHT, frame included.
tolvo_window_size()
{
    xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}

# Succeeds once the app's window is on screen at its final size and painted: the window exists at
# 128 x 128 while the app builds it and is shown once the editor has sized it. Its size must also be
# the same as at the last look; its picture need not be (a hint in the toolbar may pulse). Sets
# tolvo_window. Fails at once (status 2) when the app has ended.
tolvo_last_look=""
tolvo_window_settled()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    tolvo_window="$(tolvo_window_id)"
    [ -n "$tolvo_window" ] || return 1
    local info look
    info="$(xwininfo -id "$tolvo_window" 2> /dev/null)" || return 1
    grep -q 'Map State: IsViewable' <<< "$info" || return 1

    look="$tolvo_window $(tolvo_window_size "$tolvo_window")"
    local previous="$tolvo_last_look"
    tolvo_last_look="$look"
    [ "$look" = "$previous" ] || return 1

    # Unpainted, the window is one plain colour.
    local colours
    colours="$(xwd -id "$tolvo_window" -silent | /usr/bin/convert xwd:- -format %k info:)" || return 1
    [ "$colours" -gt 16 ]
}

# tolvo_start APP HOME: starts the app with that HOME (its log in HOME/app.log) and waits until its
# window has settled. Sets tolvo_pid and tolvo_window.
tolvo_start()
{
    local app="$1" home="$2"
    HOME="$home" "$app" >> "$home/app.log" 2>&1 &
    tolvo_pid=$!
    tolvo_last_look=""
    if ! tolvo_until "$tolvo_wait_seconds" tolvo_window_settled; then
        echo "standalone: the app's window did not settle (pid $tolvo_pid)" >&2
        cat "$home/app.log" >&2
        kill -KILL "$tolvo_pid" 2> /dev/null || true
        return 1
    fi
}

tolvo_app_ended() { ! kill -0 "$tolvo_pid" 2> /dev/null; }

# tolvo_control_picture CROP FILE: the part CROP (WxH+X+Y, in the window's pixels) of the app's window, as
# a PPM.
tolvo_control_picture() { xwd -id "$tolvo_window" -silent | /usr/bin/convert xwd:- -crop "$1" +repage "ppm:$2"; }

# Succeeds when the part CROP of the app's window no longer looks as the picture $2.
tolvo_control_redrawn()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    local now status=0
    now="$(mktemp)"
    tolvo_control_picture "$1" "$now"
    cmp -s "$2" "$now" && status=1
    rm -f -- "$now"
    return "$status"
}

# tolvo_click_in_window X Y WIDTH HEIGHT: clicks the middle of the control at X, Y (WIDTH x HEIGHT, in
# the window's pixels) once the app has drawn it under the pointer, then moves the pointer off the window;
# leaves the click's time (as $EPOCHREALTIME gives it) in tolvo_clicked_at. A freshly started app on a
# busy machine can take no notice of the pointer until it has seen one click, which it ignores: where the
# control is not drawn under the pointer at once, the title bar is clicked first (a click there does
# nothing). Fails when the control is not drawn under the pointer in time.
tolvo_click_in_window()
{
    local crop="$3x$4+$1+$2" before drawn=0 x=$(($1 + $3 / 2)) y=$(($2 + $4 / 2))
    before="$(mktemp)"
    tolvo_control_picture "$crop" "$before"
    xdotool mousemove --window "$tolvo_window" "$x" "$y"
    if ! tolvo_until 2 tolvo_control_redrawn "$crop" "$before"; then
        echo "standalone: the app took no notice of the pointer; its title bar is clicked first" >&2
        xdotool mousemove --window "$tolvo_window" 300 15 click 1 mousemove --window "$tolvo_window" "$x" "$y"
        tolvo_until "$tolvo_wait_seconds" tolvo_control_redrawn "$crop" "$before" || drawn=$?
    fi
    rm -f -- "$before"
    if [ "$drawn" -ne 0 ]; then
        echo "standalone: the control at $1, $2 of the window was not drawn under the pointer" >&2
        return 1
    fi
    tolvo_clicked_at="$EPOCHREALTIME"
    xdotool click 1
    xdotool mousemove 0 0
}

# tolvo_control_in_window X Y WIDTH HEIGHT: where the control at canvas X, Y (WIDTH x HEIGHT) is in the
# window, as the four numbers tolvo_click_in_window takes.
tolvo_control_in_window() { echo "$(tolvo_x "$1") $(tolvo_y "$2") $(($3 * 80 / 100)) $(($4 * 80 / 100))"; }

# tolvo_click_control X Y WIDTH HEIGHT: as tolvo_click_in_window, for a control at canvas X, Y.
tolvo_click_control()
{
    # shellcheck disable=SC2046 # one number a word
    tolvo_click_in_window $(tolvo_control_in_window "$@")
}

# tolvo_hold_lock FILE: starts a process that holds an flock lock on FILE (an existing file) and does
# nothing else, as a write being synced or an app that hangs would hold it, and waits until it holds it.
# Sets tolvo_holder to its process id: kill it to release the lock; it lets go by itself once the script
# that started it has ended. Needs flock (util-linux).
tolvo_lock_held() { ! flock -n "$1" true; }
tolvo_hold_lock()
{
    # Its output goes nowhere: a holder left by a failed check keeps no test runner waiting on it.
    bash -c 'exec 9< "$1" && flock 9 && while kill -0 "$2" 2> /dev/null; do sleep 0.1 9<&-; done' \
        holder "$1" "$$" > /dev/null 2>&1 &
    tolvo_holder=$!
    if ! tolvo_until "$tolvo_wait_seconds" tolvo_lock_held "$1"; then
        echo "standalone: no lock could be held on $1" >&2
        kill "$tolvo_holder" 2> /dev/null || true
        return 1
    fi
}

# Waits for the app to end and sets tolvo_status to its exit status; fails when it does not end in
# time (it is then killed).
tolvo_await_end()
{
    if ! tolvo_until "$tolvo_wait_seconds" tolvo_app_ended; then
        kill -KILL "$tolvo_pid" 2> /dev/null || true
        wait "$tolvo_pid" 2> /dev/null || true
        return 1
    fi
    tolvo_status=0
    wait "$tolvo_pid" || tolvo_status=$?
}

# tolvo_stop SIGNAL: ends the app with the signal and waits for it; fails when it does not stop in
# time (it is then killed) or exits with an error status.
tolvo_stop()
{
    kill -"$1" "$tolvo_pid" 2> /dev/null || true
    if ! tolvo_await_end; then
        echo "standalone: the app did not stop on SIG$1; ended it" >&2
        return 1
    fi
    if [ "$tolvo_status" -ne 0 ]; then
        echo "standalone: the app ended with status $tolvo_status on SIG$1" >&2
        return 1
    fi
}
