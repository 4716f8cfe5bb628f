#!/usr/bin/env bash
# Fuzzes the decoder with libFuzzer: scripts/fuzz-decoder.sh SECONDS [FORMAT...]
#   FORMAT is wav, aiff, flac, ogg or mp3 (default: all five); each runs SECONDS in a process of its own,
#   all at once, from small valid seed files of its own format.
# Installs what it needs (clang with libFuzzer, the encoders that make the seeds), builds the fuzz target
# (tests/fuzz) in build-fuzz/ and works under build-fuzz/fuzz/:
#   seeds/FORMAT/     the seed files, made afresh by every run
#   corpus/FORMAT/    what the fuzzer kept, grown run after run
#   findings/FORMAT/  inputs that crashed, hit a sanitizer report, took over 1 s (timeout-*) or over 4 GB
#                     (oom-*), kept from run to run, and minimised/ beside them: the smallest input of each
#                     fault, minimised; copy those into tests/fixtures/decoder-regressions/
#   logs/FORMAT.log   the fuzzer's own output
# Then prints, per format, the executions, the coverage (cov and ft, as libFuzzer counts them) and the
# faults found, each with its kind, the first frame of the program's own code and its minimised input.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

usage() { echo "usage: $0 SECONDS [wav|aiff|flac|ogg|mp3 ...]" >&2; exit 2; }
[ $# -ge 1 ] && [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ] || usage
seconds="$1"
shift
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(wav aiff flac ogg mp3)
for format in "${formats[@]}"; do
    case "$format" in wav|aiff|flac|ogg|mp3) ;; *) usage ;; esac
done

# ---------------------------------------------------------------------------------------------
# What it needs: the project's own build packages, clang with libFuzzer, and the seed makers.
bash scripts/setup.sh
fuzz_packages=(clang-14 libclang-rt-14-dev sox flac vorbis-tools lame twolame)
missing=()
for p in "${fuzz_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---------------------------------------------------------------------------------------------
# The target, optimised with line tables so that reports name their lines.
build="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DTOLVO_BUILD_TESTS=OFF -DTOLVO_BUILD_FUZZ=ON > /dev/null
cmake --build "$build" --target tolvo_fuzz_decoder -j"$(nproc)"
fuzzer="$build/tolvo_fuzz_decoder"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"

work="$build/fuzz"
mkdir -p "$work/logs"
# The target writes each input to a file here: memory when there is a /dev/shm.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="$(mktemp -d /dev/shm/tolvo-fuzz.XXXXXX)"; else scratch="$(mktemp -d)"; fi
trap 'rm -rf "$scratch"' EXIT
export TOLVO_FUZZ_DIR="$scratch"

# ---------------------------------------------------------------------------------------------
# Seeds: small valid files of every format, in several sample formats, channel counts and rates.

# le VALUE BYTES: VALUE as a little-endian integer of BYTES bytes.
le() {
    local value="$1" bytes="$2" i
    for ((i = 0; i < bytes; ++i)); do printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"; done
}

# tone OUT CHANNELS RATE SECONDS SOX_OUTPUT_OPTIONS...: a sox-written file, a sine per channel.
tone() {
    local out="$1" channels="$2" rate="$3" length="$4"
    shift 4
    sox -R -n -r "$rate" -c "$channels" "$@" "$out" synth "$length" sine 440 sine 1250 gain -6
}

# rf64_from_wav IN OUT: a canonical 44-byte-header WAV rewritten as RF64 (sizes in a ds64 chunk).
rf64_from_wav() {
    local in="$1" out="$2"
    local data=$(($(stat -c %s "$in") - 44))
    local align=$(od -An -tu2 -j32 -N2 "$in" | tr -d ' ')
    {
        printf 'RF64\xff\xff\xff\xffWAVEds64'
        le 28 4; le $((72 + data)) 8; le "$data" 8; le $((data / align)) 8; le 0 4
        tail -c +13 "$in" | head -c 24
        printf 'data\xff\xff\xff\xff'
        tail -c +45 "$in"
    } > "$out"
}

# sowt_from_aifc IN OUT: a 16-bit uncompressed AIFF-C made little-endian ('sowt').
sowt_from_aifc() {
    local in="$1" out="$2"
    local none=$(grep -obUa NONE "$in" | head -1 | cut -d: -f1)
    local ssnd=$(grep -obUa SSND "$in" | head -1 | cut -d: -f1)
    { head -c $((ssnd + 16)) "$in"; tail -c +$((ssnd + 17)) "$in" | dd conv=swab status=none; } > "$out"
    printf 'sowt' | dd of="$out" bs=1 seek="$none" conv=notrunc status=none
}

# raw_from_aifc IN OUT: an 8-bit uncompressed AIFF-C made unsigned ('raw '): each sample's top bit flipped.
raw_from_aifc() {
    local in="$1" out="$2"
    local none=$(grep -obUa NONE "$in" | head -1 | cut -d: -f1)
    local ssnd=$(grep -obUa SSND "$in" | head -1 | cut -d: -f1)
    { head -c $((ssnd + 16)) "$in"; tail -c +$((ssnd + 17)) "$in" | LC_ALL=C tr '\000-\377' '\200-\377\000-\177'; } > "$out"
    printf 'raw ' | dd of="$out" bs=1 seek="$none" conv=notrunc status=none
}

# flac_seed OUT CHANNELS RATE BITS SECONDS FLAC_OPTIONS...: a FLAC file, without the padding flac adds.
flac_seed() {
    local out="$1" channels="$2" rate="$3" bits="$4" length="$5"
    shift 5
    tone "$scratch/source.raw" "$channels" "$rate" "$length" -b "$bits" -e signed -L -t raw
    flac --silent --force --no-padding --no-seektable --force-raw-format --endian=little --sign=signed \
        --channels="$channels" --bps="$bits" --sample-rate="$rate" "$@" -o "$out" "$scratch/source.raw"
    rm "$scratch/source.raw"
}

# intensity_from_stereo IN OUT: a 44.1 kHz MPEG-1 Layer III file that lame wrote in plain stereo (-m s), its
# frames marked as joint stereo with intensity stereo.
intensity_from_stereo() {
    local in="$1" out="$2" pos=0 size b0 b1 b2 b3
    local kbps=(0 32 40 48 56 64 80 96 112 128 160 192 224 256 320)
    cp "$in" "$out"
    size=$(stat -c %s "$out")
    while [ $((pos + 4)) -le "$size" ]; do
        read -r b0 b1 b2 b3 < <(od -An -tu1 -j "$pos" -N4 "$out")
        [ "$b0" -eq 255 ] && [ $((b1 & 254)) -eq 250 ] && [ $((b2 >> 4)) -lt 15 ] || break
        printf "\\x$(printf %02x $(((b3 & 15) | 0x50)))" | dd of="$out" bs=1 seek=$((pos + 3)) conv=notrunc status=none
        pos=$((pos + 144 * ${kbps[$((b2 >> 4))]} * 1000 / 44100 + ((b2 >> 1) & 1)))
    done
}

make_seeds() {
    local seeds="$work/seeds"
    rm -rf "$seeds"
    mkdir -p "$seeds"/{wav,aiff,flac,ogg,mp3}
    local d="$seeds/wav"
    tone "$d/pcm8-mono-8k.wav" 1 8000 0.05 -b 8 -e unsigned -t wavpcm
    tone "$d/pcm16-stereo-44k.wav" 2 44100 0.01 -b 16 -t wavpcm
    tone "$d/pcm24-mono-48k.wav" 1 48000 0.01 -b 24 -t wavpcm
    tone "$d/pcm32-stereo-96k.wav" 2 96000 0.005 -b 32 -t wavpcm
    tone "$d/float32-mono-44k.wav" 1 44100 0.01 -b 32 -e floating-point -t wavpcm
    tone "$d/extensible-pcm24-stereo-44k.wav" 2 44100 0.01 -b 24 -t wav
    tone "$d/extensible-float32-stereo-48k.wav" 2 48000 0.005 -b 32 -e floating-point -t wav
    tone "$d/float64-stereo-44k.wav" 2 44100 0.005 -b 64 -e floating-point -t wavpcm
    tone "$d/extensible-pcm16-6ch-48k.wav" 6 48000 0.005 -b 16 -t wav
    rf64_from_wav "$d/pcm16-stereo-44k.wav" "$d/rf64-pcm16-stereo-44k.wav"

    d="$seeds/aiff"
    tone "$d/pcm8-mono-22k.aiff" 1 22050 0.02 -b 8 -t aiff
    tone "$d/pcm16-stereo-44k.aiff" 2 44100 0.01 -b 16 -t aiff
    tone "$d/pcm24-mono-96k.aiff" 1 96000 0.01 -b 24 -t aiff
    tone "$d/pcm32-stereo-48k.aiff" 2 48000 0.005 -b 32 -t aiff
    tone "$d/aifc-none-pcm16-mono-44k.aiff" 1 44100 0.01 -b 16 -t aifc
    tone "$d/aifc-fl32-stereo-44k.aiff" 2 44100 0.005 -b 32 -e floating-point -t aifc
    sowt_from_aifc "$d/aifc-none-pcm16-mono-44k.aiff" "$d/aifc-sowt-pcm16-mono-44k.aiff"
    tone "$d/aifc-fl64-mono-48k.aiff" 1 48000 0.005 -b 64 -e floating-point -t aifc
    tone "$d/aifc-none-pcm8-mono-22k.aiff" 1 22050 0.02 -b 8 -t aifc
    raw_from_aifc "$d/aifc-none-pcm8-mono-22k.aiff" "$d/aifc-raw-pcm8-mono-22k.aiff"

    local source="$scratch/source.wav"
    d="$seeds/flac"
    flac_seed "$d/pcm16-mono-44k.flac" 1 44100 16 0.05
    flac_seed "$d/pcm24-stereo-96k.flac" 2 96000 24 0.01
    flac_seed "$d/pcm8-mono-22k.flac" 1 22050 8 0.05 --blocksize=576
    flac_seed "$d/pcm16-4ch-48k.flac" 4 48000 16 0.01
    flac_seed "$d/pcm16-stereo-44k-seektable.flac" 2 44100 16 0.05 --blocksize=1152 -S 512

    d="$seeds/ogg"
    tone "$source" 1 44100 0.1 -b 16 -t wavpcm
    oggenc --quiet -q 0 -o "$d/mono-44k.ogg" "$source"
    tone "$source" 2 48000 0.1 -b 16 -t wavpcm
    oggenc --quiet -q 2 -o "$d/stereo-48k.ogg" "$source"
    tone "$source" 1 22050 0.1 -b 16 -t wavpcm
    oggenc --quiet -q 0 -o "$d/mono-22k.ogg" "$source"

    d="$seeds/mp3"
    tone "$source" 2 44100 0.1 -b 16 -t wavpcm
    lame --silent -b 128 "$source" "$d/cbr128-stereo-44k.mp3"
    lame --silent -V 4 "$source" "$d/vbr-stereo-44k.mp3"
    lame --silent -b 64 --tt "Seed" --ta "TOLVO" --add-id3v2 "$source" "$d/cbr64-stereo-44k-id3.mp3"
    lame --silent -b 128 -t "$source" "$d/cbr128-stereo-44k-no-info.mp3"
    lame --silent --freeformat -b 320 "$source" "$d/freeformat-stereo-44k.mp3"
    lame --silent -m s -b 128 "$source" "$scratch/plain-stereo.mp3"
    intensity_from_stereo "$scratch/plain-stereo.mp3" "$d/intensity-stereo-44k.mp3"
    rm "$scratch/plain-stereo.mp3"
    twolame --quiet -b 128 "$source" "$d/layer2-stereo-44k.mp3"
    # Joins and damage, which the probe steps over: two tagged files with stray bytes after the first's
    # tags, two files with a Lyrics3 tag between, and a file with copies of its own first header inserted.
    local cbr="$d/cbr128-stereo-44k.mp3" tagged="$d/cbr64-stereo-44k-id3.mp3"
    { cat "$tagged"; printf 'stray bytes'; cat "$tagged"; } > "$d/joined-after-tags-and-stray-bytes.mp3"
    { cat "$cbr"; printf 'LYRICSBEGININD00003110LYR00005hello000035LYRICS200'; cat "$cbr"; } > "$d/joined-after-lyrics3.mp3"
    { head -c 1000 "$cbr"; for _ in $(seq 25); do head -c 4 "$cbr"; done; tail -c +1001 "$cbr"; } > "$d/header-copies-inserted.mp3"
    tone "$source" 1 22050 0.1 -b 16 -t wavpcm
    lame --silent -b 32 "$source" "$d/cbr32-mono-22k.mp3"
    tone "$source" 1 48000 0.1 -b 16 -t wavpcm
    lame --silent -V 6 "$source" "$d/vbr-mono-48k.mp3"
    tone "$source" 1 8000 0.2 -b 16 -t wavpcm
    lame --silent -b 16 "$source" "$d/cbr16-mono-8k.mp3"
    rm -f "$source"
}

extension_of() { echo ".$1"; } # each run names its input files by its format

make_seeds
# A seed the decoder refuses guides the fuzzer no further than its probe: say so.
for format in "${formats[@]}"; do
    TOLVO_FUZZ_EXTENSION="$(extension_of "$format")" TOLVO_FUZZ_REPORT=1 "$fuzzer" "$work/seeds/$format"/* 2>&1 |
        awk '/^Running: / { file = $2 } /^refused: / { print "warning: seed " file " is " $0 }'
done

# ---------------------------------------------------------------------------------------------
# Reports name their frames only when read back (below): a report symbolised while the run's 1 s alarm
# goes off can leave the process waiting on the symboliser for ever, and the first symbolising of this
# large program can itself take longer than that.
quiet_reports="symbolize=0"

# limited SECONDS COMMAND...: COMMAND, ended if it has not ended after SECONDS.
limited() {
    local seconds="$1"
    shift
    timeout -k 30 "$seconds" "$@"
}

# The runs: one process per format. libFuzzer stops at a finding, so a format's fuzzer is started again,
# on the corpus it has grown, until the format's time is up.
run_format() {
    local format="$1"
    local findings="$work/findings/$format" corpus="$work/corpus/$format"
    local log="$work/logs/$format.log" run="$work/logs/$format.run"
    mkdir -p "$corpus" "$findings"
    : > "$log"
    local end=$((SECONDS + seconds)) left unit
    while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
        ASAN_OPTIONS="$quiet_reports" UBSAN_OPTIONS="$quiet_reports" TOLVO_FUZZ_EXTENSION="$(extension_of "$format")" \
            limited $((left + 600)) "$fuzzer" "$corpus" "$work/seeds/$format" -max_total_time="$left" -print_funcs=0 \
            -timeout=1 -rss_limit_mb=4096 -artifact_prefix="$findings/" -print_final_stats=1 > "$run" 2>&1 || true
        cat "$run" >> "$log"
        # A corpus input that fails while the corpus loads (a timeout on a busy machine) would end every
        # run at once: it leaves the corpus. Anything else failing there ends this format's runs.
        if ! grep -qE '[[:space:]]INITED ' "$run"; then
            unit="$(sed -nE 's/.*Test unit written to .*-([0-9a-f]{40})$/\1/p' "$run" | tail -1)"
            [ -n "$unit" ] && [ -f "$corpus/$unit" ] || break
            rm "$corpus/$unit"
        fi
    done
    rm -f "$run"
}

# report_of FORMAT INPUT [LIBFUZZER_FLAGS...]: what the target says on INPUT, its frames named.
report_of() {
    local format="$1" input="$2"
    shift 2
    TOLVO_FUZZ_EXTENSION="$(extension_of "$format")" limited 600 "$fuzzer" -rss_limit_mb=4096 "$@" "$input" 2>&1 || true
}

# first_frame REPORT: the first frame of the program's own code (not the fuzzer's, the sanitizers' or the
# C library's), as FUNCTION (FILE:LINE:COLUMN).
first_frame() {
    grep -E '^ +#[0-9]+ 0x[0-9a-f]+ in ' <<< "$1" |
        grep -v -E ' in (fuzzer::|__sanitizer|__asan|__ubsan|__lsan|__interceptor|__libc|abort|raise|gsignal|malloc|calloc|realloc|free|operator new|operator delete)' |
        head -1 | sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //' |
        awk '{ f = $0; sub (/\(.*/, "", f); n = split ($NF, p, "/"); print f " (" p[n] ")" }'
}

# signature_of FORMAT INPUT: what INPUT does now, as one line: the kind of fault and where, which tells
# one fault from another; "passes" when it no longer fails (a timeout on a busy machine).
signature_of() {
    local format="$1" input="$2" report kind ms
    # A fault first, with time to finish its report; then a slow decode, whose stack the alarm gives.
    report="$(report_of "$format" "$input" -timeout=60)"
    kind="$(grep -m1 -oE 'runtime error: .*|decoder result out of bounds' <<< "$report" | cut -c1-90 || true)"
    [ -n "$kind" ] || kind="$(grep -m1 -E '^SUMMARY: ' <<< "$report" | sed -E 's/^SUMMARY: //; s/ (\(|\/| in ).*//' || true)"
    if [ -z "$kind" ]; then
        ms="$(sed -nE 's/^Executed .* in ([0-9]+) ms$/\1/p' <<< "$report" | head -1)"
        [ "${ms:-0}" -ge 1000 ] || { echo "passes (${ms:-?} ms)"; return; }
        report="$(report_of "$format" "$input" -timeout=1)"
        kind="timeout ($ms ms)"
    fi
    echo "$kind at $(first_frame "$report")"
}

# triage FORMAT: the findings grouped by what they do; the smallest of each group minimised (as far as it
# still fails, in at most a minute) into findings/FORMAT/minimised/, the others of the group moved to
# findings/FORMAT/duplicates/, and one line printed per group.
triage() {
    local format="$1"
    local findings="$work/findings/$format"
    mkdir -p "$findings/minimised" "$findings/duplicates"
    declare -A smallest count
    local artefact signature
    for artefact in "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-*; do
        [ -f "$artefact" ] || continue
        signature="$(signature_of "$format" "$artefact")"
        if [[ "$signature" == passes* ]]; then
            echo "   $(basename "$artefact") $signature"
            continue
        fi
        count[$signature]=$((${count[$signature]:-0} + 1))
        if [ -z "${smallest[$signature]:-}" ]; then
            smallest[$signature]="$artefact"
        elif [ "$(stat -c %s "$artefact")" -lt "$(stat -c %s "${smallest[$signature]}")" ]; then
            mv "${smallest[$signature]}" "$findings/duplicates/"
            smallest[$signature]="$artefact"
        else
            mv "$artefact" "$findings/duplicates/"
        fi
    done
    local minimised
    for signature in "${!smallest[@]}"; do
        artefact="${smallest[$signature]}"
        minimised="$findings/minimised/$(basename "$artefact")"
        [ -f "$minimised" ] || ASAN_OPTIONS="$quiet_reports" UBSAN_OPTIONS="$quiet_reports" \
            TOLVO_FUZZ_EXTENSION="$(extension_of "$format")" limited 900 "$fuzzer" -minimize_crash=1 -max_total_time=60 \
            -timeout=1 -rss_limit_mb=4096 -exact_artifact_path="$minimised" "$artefact" \
            >> "$work/logs/$format-minimise.log" 2>&1 || true
        [ -f "$minimised" ] || cp "$artefact" "$minimised" # it failed above, but not while being minimised
        echo "   ${count[$signature]} x $signature: $minimised ($(stat -c %s "$minimised") bytes)"
    done
}

echo "fuzzing ${formats[*]} for $seconds s each; logs in $work/logs"
pids=()
for format in "${formats[@]}"; do
    run_format "$format" &
    pids+=($!)
done
wait "${pids[@]}"

pids=()
for format in "${formats[@]}"; do
    triage "$format" > "$work/logs/$format.triage" &
    pids+=($!)
done
wait "${pids[@]}"

# ---------------------------------------------------------------------------------------------
echo "(findings: all kept so far; coverage: the most one run of this call reached)"
for format in "${formats[@]}"; do
    log="$work/logs/$format.log"
    execs="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | awk '{ n += $1 } END { print n + 0 }')"
    cov="$(grep -oE ' cov: [0-9]+' "$log" | awk '$2 > n { n = $2 } END { print n + 0 }')"
    ft="$(grep -oE ' ft: [0-9]+' "$log" | awk '$2 > n { n = $2 } END { print n + 0 }')"
    findings="$work/findings/$format"
    count() { find "$findings" "$findings/duplicates" -maxdepth 1 -name "$1-*" | wc -l; }
    echo "== $format: $execs executions, cov $cov, ft $ft;" \
        "findings: $(count crash) crash, $(count timeout) timeout, $(count oom) oom, $(count leak) leak"
    cat "$work/logs/$format.triage"
done
