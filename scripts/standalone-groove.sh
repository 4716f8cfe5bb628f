# Shared by the scripts that check the Standalone app keeps its session: they apply the first factory
# groove with a click on the groove row's next button, end the app one way or another and look for the
# groove's hits in the piano roll after a restart. Source it after standalone-app.sh, do not run it.
# The piano roll's pictures go to $tolvo_work (set it to a directory of the test's own, kept from the
# first start to the restart).
# Needs xdotool, xwd (x11-apps) and ImageMagick's convert and compare (scripts/setup.sh).

# The piano roll's plot, inside its plate (canvas 20, 354, 1240 x 300; 40, 374, 1200 x 270 of it at
# 80 %), as a PPM (no metadata).
tolvo_piano_roll()
{
    xwd -id "$tolvo_window" -silent \
        | /usr/bin/convert xwd:- -crop "960x216+$(tolvo_x 40)+$(tolvo_y 374)" +repage "ppm:$1"
}

# Succeeds when the piano roll has not changed since the last look.
tolvo_roll_settled()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    [ ! -f "$tolvo_work/now.ppm" ] || mv "$tolvo_work/now.ppm" "$tolvo_work/last.ppm"
    tolvo_piano_roll "$tolvo_work/now.ppm" && [ -f "$tolvo_work/last.ppm" ] \
        && cmp -s "$tolvo_work/last.ppm" "$tolvo_work/now.ppm"
}

# Succeeds when the piano roll differs from the picture $1 and has not changed since the last look.
tolvo_roll_changed_from() { tolvo_roll_settled && ! cmp -s "$1" "$tolvo_work/now.ppm"; }

# Succeeds when the piano roll shows the picture $1. A restored loop's grid lines may land a fraction
# of a pixel apart and shade a pixel one level differently, hence the small colour tolerance.
tolvo_roll_shows()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    tolvo_piano_roll "$tolvo_work/now.ppm" \
        && /usr/bin/compare -metric AE -fuzz 3% "$1" "$tolvo_work/now.ppm" null: 2> /dev/null
}

# tolvo_start_clear APP HOME: tolvo_start, then moves the pointer off the window: the virtual display
# puts the pointer back in the middle of the screen whenever its last client leaves, over the piano
# roll, whose tooltip would then cover the hits.
tolvo_start_clear()
{
    tolvo_start "$@"
    xdotool mousemove 0 0
}

# Waits until the piano roll has settled and keeps its picture as $tolvo_work/empty.ppm.
tolvo_keep_roll()
{
    rm -f "$tolvo_work/now.ppm" "$tolvo_work/last.ppm"
    if ! tolvo_until "$tolvo_wait_seconds" tolvo_roll_settled; then
        echo "standalone: the piano roll did not settle" >&2
        return 1
    fi
    cp "$tolvo_work/now.ppm" "$tolvo_work/empty.ppm"
    rm -f "$tolvo_work/now.ppm" "$tolvo_work/last.ppm"
}

# Clicks the groove row's next button (canvas 771, 54, 28 x 26), which applies the next factory groove
# (the first in a fresh app); leaves the click's time (as $EPOCHREALTIME gives it) in tolvo_clicked_at.
tolvo_click_next_groove() { tolvo_click_control 771 54 28 26; }

# Applies the next factory groove in the started app and waits until the piano roll shows it; the
# roll's pictures before and after are left in $tolvo_work as empty.ppm and applied.ppm.
tolvo_apply_next_groove()
{
    tolvo_keep_roll || return 1
    tolvo_click_next_groove
    if ! tolvo_until "$tolvo_wait_seconds" tolvo_roll_changed_from "$tolvo_work/empty.ppm"; then
        echo "standalone: the piano roll did not change after the click on the groove row" >&2
        return 1
    fi
    cp "$tolvo_work/now.ppm" "$tolvo_work/applied.ppm"
}

tolvo_apply_first_groove() { tolvo_apply_next_groove; }

# The number of hits in the plug-in state of the settings file $1 (0 when it holds none). The state is
# the framework's block (8 bytes of header, then the XML text) in the framework's own base64: the byte
# count, a dot, then 6 bits a character from its alphabet, lowest bits first.
tolvo_saved_hits()
{
    [ -f "$1" ] || { echo 0; return; }
    perl -0777 -ne '
        next unless /name="filterState"\s+val="(\d+)\.([^"]*)"/;
        my ($size, $chars) = ($1, $2);
        my $alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        my ($bits, $count, $bytes) = (0, 0, "");
        for my $c (split //, $chars) {
            my $v = index ($alphabet, $c);
            next if $v < 0;
            $bits |= $v << $count;
            $count += 6;
            while ($count >= 8) { $bytes .= chr ($bits & 255); $bits >>= 8; $count -= 8; }
        }
        my $xml = substr ($bytes, 8, $size - 8);
        $hits = () = $xml =~ /<H /g;
        END { print $hits // 0, "\n" }' "$1"
}

# Succeeds when the settings file in $home holds hits.
tolvo_session_holds_hits() { [ "$(tolvo_saved_hits "$home/.config/TOLVO.settings")" -gt 0 ]; }

# The time (seconds since the epoch, as $EPOCHREALTIME gives it) the file $1 was last written.
tolvo_written_at() { stat -c %.6Y "$1"; }

# tolvo_seconds FROM TO: TO - FROM, to a tenth of a second.
tolvo_seconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", to - from }'; }

# tolvo_restart_shows_groove APP HOME PICTURES: starts the app again with that HOME, waits until the
# piano roll shows the hits of the groove applied before, and stops the app; leaves the roll's pictures
# at PICTURES-empty.png, -applied.png and -restored.png. Fails when the hits do not come back.
tolvo_restart_shows_groove()
{
    local app="$1" home="$2" pictures="$3"
    tolvo_start_clear "$app" "$home" || return 1
    local restored=0
    tolvo_until "$tolvo_wait_seconds" tolvo_roll_shows "$tolvo_work/applied.ppm" || restored=$?
    if ! tolvo_stop INT; then
        echo "standalone: the restarted app did not end cleanly" >&2
        return 1
    fi

    /usr/bin/convert "$tolvo_work/empty.ppm" "$pictures-empty.png"
    /usr/bin/convert "$tolvo_work/applied.ppm" "$pictures-applied.png"
    /usr/bin/convert "$tolvo_work/now.ppm" "$pictures-restored.png"
    if [ "$restored" -ne 0 ]; then
        echo "standalone: the restarted app does not show the groove's hits (see $pictures-*.png)" >&2
        return 1
    fi
}

# The outer part of such a script, outside any display: finds the app, sets out (the directory $1 for
# the pictures, made if missing; default build/test-output) and home (a fresh HOME, removed on exit).
tolvo_session_dirs()
{
    tolvo_find_app || return 1
    out="$(realpath -m -- "${1:-$root/build/test-output}")"
    mkdir -p -- "$out"
    home="$(mktemp -d)"
    trap 'rm -rf -- "$home"' EXIT
}
