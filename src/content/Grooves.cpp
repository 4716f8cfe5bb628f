/*
 * Builds the factory groove presets from written step patterns. Each genre function makes a
 * Pattern over the shared output list. start appends a preset, and every later call adds hits to
 * that latest preset, so a genre must call start before its first hit. Positions are parsed from
 * text as sixteenths, placed in bars of kStepsPerBar steps and turned into seconds with the
 * current preset's bpm. getGroovePresets runs the genre functions in browser order, then
 * stable-sorts each preset's hits by time.
 */
#include "Grooves.h"

#include <algorithm>
#include <initializer_list>

namespace
{
// Sixteenths per bar. numBars takes four beats per bar, so each bar is four beats of four
// sixteenths.
constexpr int kStepsPerBar = 16;

// Sets name, category, tempo and loop length only; the hit list starts empty and Pattern fills it.
GroovePreset make (const char* name, const char* category, double bpm, double beats)
{
    GroovePreset preset;
    preset.name = name;
    preset.category = category;
    preset.bpm = bpm;
    preset.loopBeats = beats;
    return preset;
}

//==============================================================================
// Step lists are written as "position:velocity" pairs, e.g. "0:1 2.28:0.5 14.6:0.3". Positions count
// sixteenths from the start of the bar. The digits are read by hand rather than with strtod: the
// host's locale must not change the decimal point, and a position's fraction has to equal the nearest
// double to its written digits (so 2.28 is step 2 plus 0.28, not the double nearest 2.28).

// A decimal number as written: digits / scale, scale a power of ten.
struct Decimal
{
    // Digits before the point: 2 for "2.28".
    long long whole = 0;  // the part before the point
    // 228 for "2.28". Velocities use this with scale, so "0.95" reads as 95 / 100.
    long long digits = 0; // all digits, point removed
    // Digits after the point only, as an integer: 28 for "2.28", 5 for "0.05" (the leading zero is
    // carried by scale).
    long long fractionDigits = 0;
    // Ten to the power of the number of digits after the point: 100 for "2.28". It stays 1 when
    // there is no point, or no digit after it.
    long long scale = 1;
};

// Reads an unsigned decimal at c and leaves c on the first character it did not use. No sign or
// exponent is taken. With no digits at all, every field stays zero and c does not move.
Decimal readDecimal (const char*& c)
{
    Decimal d;
    for (; *c >= '0' && *c <= '9'; ++c)
        d.whole = d.whole * 10 + (*c - '0');
    d.digits = d.whole;
    // A point with no digits after it is consumed, and the fraction stays 0 with scale 1.
    if (*c == '.')
        for (++c; *c >= '0' && *c <= '9'; ++c)
        {
            d.digits = d.digits * 10 + (*c - '0');
            d.fractionDigits = d.fractionDigits * 10 + (*c - '0');
            d.scale *= 10;
        }
    return d;
}

struct Step
{
    int whole;
    double fraction;
    float velocity;
};

// Splits a step list into integer step, fraction and velocity, skipping the spaces between pairs;
// an empty string gives no steps. Example: "14.6:0.3" becomes step 14, fraction 6 / 10 = 0.6 and
// velocity 3 / 10 = 0.3f.
std::vector<Step> parseSteps (const char* text)
{
    std::vector<Step> steps;
    for (const char* c = text; *c != 0;)
    {
        if (*c == ' ')
        {
            ++c;
            continue;
        }
        const auto position = readDecimal (c);
        // A missing colon stops debug builds here; otherwise the velocity is read from wherever c
        // stands.
        jassert (*c == ':');
        if (*c == ':')
            ++c;
        const auto velocity = readDecimal (c);
        // The fraction is formed in double and the velocity in float, each as integer digits
        // divided by the power of ten.
        steps.push_back ({ (int) position.whole,
                           (double) position.fractionDigits / (double) position.scale,
                           (float) velocity.digits / (float) velocity.scale });
    }
    return steps;
}

//==============================================================================
// Velocity of hit k of an n-hit roll, in single precision step by step.
struct RollVelocity
{
    // Velocity of the first hit (k = 0).
    float start;
    // Added once per hit when risesToOne is false; ignored otherwise.
    float step;
    // Spreads the hits evenly from start up to 1 at the last hit, instead of stepping by a fixed
    // amount.
    bool risesToOne;

    // Example: risingToOne (0.55f) over n = 9 gives 0.55 at k = 0, 4 / 8 × 0.45 + 0.55 = 0.775 at
    // k = 4, and 1 at k = 8. risingBy (0.3f, 0.15f) gives 0.3, 0.45 and 0.6 for k = 0, 1 and 2.
    float at (int k, int n) const
    {
        if (risesToOne)
        {
            const float span = 1.0f - start;
            return (float) k / (float) (n - 1) * span + start;
        }
        return (float) k * step + start;
    }
};

RollVelocity risingToOne (float from) { return { from, 0.0f, true }; }
RollVelocity risingBy (float from, float step) { return { from, step, false }; }

//==============================================================================
// Writes presets into a list: `start` appends a new preset, and every hit goes into the latest one, in
// the order the pattern is written (the presets are sorted once all are built).
class Pattern
{
public:
    // Holds a reference to the caller's list, which must outlive the Pattern. Hits always go to
    // the list's last preset, so a hit added before start in a genre would join the previous
    // genre's last preset.
    explicit Pattern (std::vector<GroovePreset>& list) : presets (list) {}

    // Must come before the new preset's hits; its bpm and loopBeats then govern add and numBars.
    void start (const char* name, const char* category, double bpm, double beats)
    {
        presets.push_back (make (name, category, bpm, beats));
    }

    // Repeats one step list in bars 1 to numBars: a 16-beat loop gets it four times.
    void everyBar (Inst lane, const char* steps)
    {
        for (int bar = 1; bar <= numBars(); ++bar)
            inBar (bar, lane, steps);
    }

    // Bars are numbered from 1, as barStart expects.
    void inBars (std::initializer_list<int> bars, Inst lane, const char* steps)
    {
        for (int bar : bars)
            inBar (bar, lane, steps);
    }

    // Example: bar 2 with "6.5:0.675" gives (16 + 6) + 0.5 = 22.5 sixteenths. The integer step is
    // added to the bar start first, so the fraction joins an exact whole number.
    void inBar (int bar, Inst lane, const char* steps)
    {
        for (const auto& s : parseSteps (steps))
            add ((double) (barStart (bar) + s.whole) + s.fraction, lane, s.velocity);
    }

    // Positions counted from the loop start, running past the first bar.
    void fromLoopStart (Inst lane, const char* steps) { inBar (1, lane, steps); }

    // n hits from step `from` of the bar, `by` sixteenths apart, cycling through `lanes`.
    void roll (int bar, std::initializer_list<Inst> lanes, int n, int from, double by, RollVelocity velocity)
    {
        // Example: roll (1, { hatC }, 9, 8, 0.33, ...) places hats at 8, 8.33 and so on up to
        // 10.64 sixteenths. With two lanes, the hits alternate between them, starting with the
        // first.
        const auto* lane = lanes.begin();
        for (int k = 0; k < n; ++k)
            add ((double) (barStart (bar) + from) + by * (double) k, lane[(size_t) k % lanes.size()], velocity.at (k, n));
    }

    // Hit i on the i-th position (sixteenths from the loop start) and the i-th lane.
    void sequence (std::initializer_list<int> positions, std::initializer_list<Inst> lanes, float (*velocity) (int i))
    {
        // Positions here are whole sixteenths from the loop start, not from a bar.
        jassert (positions.size() == lanes.size());
        for (size_t i = 0; i < positions.size(); ++i)
            add ((double) positions.begin()[i], lanes.begin()[i], velocity ((int) i));
    }

    // A hit `sixteenths` after the loop start.
    void add (double sixteenths, Inst lane, float velocity)
    {
        // Each sixteenth is a quarter of a beat, at 60 / bpm seconds per beat. Example at 140 bpm:
        // step 4 gives 60 × 4 / 140 × 0.25 ≈ 0.4286 s, exactly one beat.
        addSeconds (((60.0 * sixteenths) / current().bpm) * 0.25, lane, velocity);
    }

    // Appends without sorting; getGroovePresets orders the hits by time afterwards.
    void addSeconds (double seconds, Inst lane, float velocity) { current().hits.push_back ({ seconds, lane, velocity }); }

    // Truncates: a 14-beat loop counts as 3 bars and a 4-beat loop as 1.
    int numBars() const { return (int) (presets.back().loopBeats / 4.0); }

    // Bars are 1-based: bar 1 starts at sixteenth 0, bar 3 at 32.
    static int barStart (int bar) { return kStepsPerBar * (bar - 1); }

private:
    GroovePreset& current() { return presets.back(); }

    // Borrowed: the Pattern never owns or clears the list.
    std::vector<GroovePreset>& presets;
};

//==============================================================================
void trap (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Trap Basic", "Trap", 140, 16);
    g.everyBar (kick, "0:1 10:0.9");
    g.everyBar (clap, "4:0.95 12:0.9");
    // Accents on the beats, a fixed pseudo-random lilt between them.
    for (int bar = 1; bar <= g.numBars(); ++bar)
        for (int step = 0; step < kStepsPerBar; ++step)
        {
            // Off-beat velocities come from (37 × step) mod 5. Step 1 gives 2 × 0.1 + 0.55 = 0.75,
            // step 2 gives 0.95 and step 3 gives 0.65, so every value lies between 0.55 and 0.95.
            const float velocity = step % 4 == 0 ? 0.85f : (float) ((37 * step) % 5) * 0.1f + 0.55f;
            g.add ((double) (Pattern::barStart (bar) + step), hatC, velocity);
        }
    g.inBars ({ 2, 4 }, hatO, "14:0.7");

    g.start ("Trap Variation", "Trap", 140, 16);
    g.inBars ({ 1, 3 }, kick, "0:1 6:0.75 10:0.9");
    g.inBars ({ 2, 4 }, kick, "0:1 6:0.75 10:0.9 13:0.7");
    g.everyBar (clap, "4:0.95 12:0.9");
    g.everyBar (hatC, "0:0.65 2:0.65 4:0.65 6:0.65 8:0.65 10:0.65 12:0.65 14:0.65");
    // The hats at steps 6 and 14 here coincide with hats from the line above; the stable sort
    // keeps that earlier line's hat first at each.
    g.everyBar (hatC, "6:0.5 6.5:0.675 7:0.85 14:0.5 14.5:0.65 15:0.8 15.5:0.95");
    g.everyBar (hatO, "8:0.6");

    g.start ("Trap Fill", "Trap", 140, 4);
    g.inBar (1, kick, "0:1");
    g.inBar (1, snare, "12:0.85 13:0.9 14:1");
    g.inBar (1, clap, "4:0.9");
    g.inBar (1, hatC, "0:0.5 1:0.5 2:0.5 3:0.5 4:0.5 5:0.5 6:0.5 7:0.5");
    // Nine hats a third of a step apart, from step 8 to 10.64, rising from 0.55 to 1. They follow
    // the eight straight hats that end at step 7.
    g.roll (1, { hatC }, 9, 8, 0.33, risingToOne (0.55f));
    g.inBar (1, crash, "15:0.9");
}

void boomBap (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Boom Bap Basic", "Boom Bap", 90, 16);
    g.everyBar (kick, "0:1 10:0.8");
    g.everyBar (snare, "4:0.95 12:0.9 14.6:0.3");
    // Off-beat hats sit 0.28 of a sixteenth late (2.28, 6.28 and so on), read as 28 / 100 added to
    // the whole step.
    g.everyBar (hatC, "0:0.7 2.28:0.5 4:0.7 6.28:0.5 8:0.7 10.28:0.5 12:0.7 14.28:0.5");

    g.start ("Boom Bap Variation", "Boom Bap", 90, 16);
    g.everyBar (kick, "0:1 6:0.7 10:0.85");
    g.everyBar (snare, "4:0.95 12:0.9");
    g.everyBar (rim, "7.5:0.4");
    g.everyBar (hatC, "0:0.55 4:0.55 8:0.55 12:0.55");
    g.everyBar (ride, "2.25:0.45 6.25:0.45 10.25:0.45 14.25:0.45");

    g.start ("Boom Bap Fill", "Boom Bap", 90, 4);
    g.inBar (1, kick, "0:1");
    g.inBar (1, snare, "4:0.9");
    g.inBar (1, tomL, "12:0.9 13.5:0.95");
    g.inBar (1, tomM, "10:0.85 11.5:0.75");
    g.inBar (1, tomH, "8:0.8 9.5:0.7");
    g.inBar (1, hatC, "0:0.55 2.28:0.55 4:0.55 6:0.55");
    g.inBar (1, crash, "15:0.85");
}

void house (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("House Basic", "House", 124, 16);
    g.everyBar (kick, "0:0.95 4:0.95 8:0.95 12:0.95");
    g.everyBar (clap, "4:0.85 12:0.85");
    g.everyBar (hatO, "2:0.7 6:0.7 10:0.7 14:0.7");
    g.everyBar (shaker, "1:0.5 3:0.4 5:0.6 7:0.5 9:0.4 11:0.6 13:0.5 15:0.4");

    g.start ("House Variation", "House", 124, 16);
    g.everyBar (kick, "0:0.95 4:0.95 8:0.95 12:0.95");
    g.everyBar (clap, "12:0.9");
    g.everyBar (rim, "6:0.6 14:0.6");
    g.everyBar (hatC, "0:0.5 2:0.75 4:0.5 6:0.75 8:0.5 10:0.75 12:0.5 14:0.75");
    g.everyBar (ride, "3:0.55 7:0.55 11:0.55 15:0.55");

    g.start ("House Fill", "House", 124, 4);
    g.inBar (1, kick, "0:0.95 4:0.9");
    // A snare build whose velocities climb by 0.0625 per half step, from 0.75 at step 11 to 1 at
    // step 13.
    g.inBar (1, snare, "8:0.7 10:0.8 11:0.75 11.5:0.8125 12:0.875 12.5:0.9375 13:1");
    g.inBar (1, hatC, "0:0.5 1:0.5 2:0.5 3:0.5 4:0.5 5:0.5 6:0.5 7:0.5");
    g.inBar (1, crash, "15:0.95");
}

void techno (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Techno Basic", "Techno", 128, 16);
    g.everyBar (kick, "0:1 4:1 8:1 12:1");
    g.everyBar (clap, "12:0.85");
    g.everyBar (hatC, "0:0.4 2:0.8 4:0.4 6:0.8 8:0.4 10:0.8 12:0.4 14:0.8");
    g.everyBar (ride, "2:0.5 6:0.5 10:0.5 14:0.5");

    g.start ("Techno Variation", "Techno", 128, 16);
    g.inBars ({ 1, 3 }, kick, "0:1 4:1 8:1 12:1");
    g.inBars ({ 2, 4 }, kick, "0:1 4:1 8:1 12:1 15:0.6");
    g.everyBar (rim, "6:0.55 14:0.6");
    g.everyBar (hatC, "0:0.7 2:0.7 4:0.7 6:0.7 8:0.7 10:0.7 12:0.7 14:0.7");
    g.everyBar (cowbell, "8:0.5");

    g.start ("Techno Fill", "Techno", 128, 4);
    g.inBar (1, kick, "0:1 4:1 8:1 12:1");
    // Eight claps a quarter step apart over steps 12 to 13.75, rising from 0.5 to 1.
    g.roll (1, { clap }, 8, 12, 0.25, risingToOne (0.5f));
    g.inBar (1, hatC, "0:0.6 2:0.6 4:0.6 6:0.6 8:0.6 10:0.6");
    g.inBar (1, crash, "15:0.95");
}

void breaks (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Breaks Basic", "Breaks / Jungle", 95, 8);
    g.inBar (1, kick, "0:1 10:0.85");
    g.inBar (2, kick, "0:1 3:0.65 10:0.85");
    g.everyBar (snare, "4:0.95 7:0.35 12:0.95");
    g.everyBar (ride, "0:0.8 2:0.55 4:0.8 6:0.55 8:0.8 10:0.55 12:0.8 14:0.55");
    g.inBar (1, crash, "0:0.9");

    g.start ("Breaks Variation", "Breaks / Jungle", 95, 8);
    g.everyBar (kick, "0:1 3:0.7 10:0.85");
    g.everyBar (snare, "4:0.95 7:0.5 12:0.9 14:0.4");
    g.everyBar (rim, "15:0.55");
    g.everyBar (hatC, "1:0.5 3:0.5 5:0.5 7:0.5 9:0.5 11:0.5 13:0.5 15:0.5");

    g.start ("Breaks Fill", "Breaks / Jungle", 95, 4);
    g.inBar (1, kick, "0:1");
    g.inBar (1, snare, "4:0.9");
    g.inBar (1, tomL, "12:0.95 13:0.9 14:1");
    g.inBar (1, tomM, "10:0.85 11:0.8");
    g.inBar (1, tomH, "8:0.8 9:0.75");
    g.inBar (1, ride, "0:0.6 2:0.6 4:0.6 6:0.6");
    g.inBar (1, crash, "15:0.9");
}

void dubstep (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    // Half-time: the two basic patterns fill bars 1 and 2 and leave the rest of the loop silent.
    g.start ("Dubstep Basic", "Dubstep", 140, 16);
    g.inBars ({ 1, 2 }, kick, "0:1");
    g.inBars ({ 1, 2 }, snare, "8:1");
    g.inBars ({ 1, 2 }, rim, "6:0.4 14:0.45");
    g.inBars ({ 1, 2 }, hatC, "3:0.35 11:0.35");

    g.start ("Dubstep Variation", "Dubstep", 140, 16);
    g.inBars ({ 1, 2 }, kick, "0:1 10:0.6");
    g.inBars ({ 1, 2 }, snare, "8:1");
    g.inBars ({ 1, 2 }, clap, "8:0.7");
    g.inBars ({ 1, 2 }, rim, "5:0.35");
    // In each bar: three hats at 13, 13.33 and 13.66, with velocities 0.3, 0.45 and 0.6.
    for (int bar : { 1, 2 })
        g.roll (bar, { hatC }, 3, 13, 0.33, risingBy (0.3f, 0.15f));

    g.start ("Dubstep Fill", "Dubstep", 140, 4);
    g.inBar (1, kick, "0:1");
    g.inBar (1, snare, "8:1");
    // Eight hits half a step apart from step 4, alternating rim and closed hat (rim first), at 0.5
    // + 0.05k, up to 0.85.
    g.roll (1, { rim, hatC }, 8, 4, 0.5, risingBy (0.5f, 0.05f));
    // Eight low toms over steps 12 to 13.75, rising to 1; the crash waits until 15.5.
    g.roll (1, { tomL }, 8, 12, 0.25, risingToOne (0.6f));
    g.inBar (1, crash, "15.5:0.9");
}

void ukGarage (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("UK Garage Basic", "UK Garage", 130, 16);
    g.everyBar (kick, "0:1 7:0.75 10:0.85");
    g.everyBar (clap, "4:0.95 12:0.9");
    g.everyBar (hatC, "0:0.6 2.2:0.6 4:0.6 6.2:0.6 8:0.6 10.2:0.6 12:0.6 14.2:0.6");
    g.everyBar (tamb, "6:0.4 14:0.4");

    g.start ("UK Garage Variation", "UK Garage", 130, 16);
    g.everyBar (kick, "0:1 6:0.7 11:0.8");
    g.everyBar (clap, "4:0.95 11.5:0.35 12:0.9");
    g.everyBar (rim, "9:0.4");
    g.everyBar (shaker, "1:0.45 3:0.45 5:0.45 7:0.45 9:0.45 11:0.45 13:0.45 15:0.45");

    g.start ("UK Garage Fill", "UK Garage", 130, 4);
    g.inBar (1, kick, "0:1");
    g.inBar (1, clap, "4:0.9");
    g.inBar (1, rim, "12:0.6 13:0.65 14:0.75");
    g.roll (1, { shaker }, 9, 8, 0.33, risingToOne (0.5f));
    g.inBar (1, crash, "15:0.85");
}

void arabic (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Maqsum Basic", "Arabic", 100, 16);
    g.everyBar (shaker, "1:0.35 3:0.35 5:0.35 7:0.35 9:0.35 11:0.35 13:0.35 15:0.35");
    g.everyBar (doum, "0:1 8:0.9");
    g.everyBar (tek, "4:0.8 6:0.6 12:0.85");

    g.start ("Saidi Variation", "Arabic", 100, 16);
    g.everyBar (tamb, "2:0.4 10:0.4");
    g.everyBar (doum, "0:1 6:0.85");
    g.everyBar (tek, "3:0.5 8:0.75 10:0.6 14:0.85");

    g.start ("Darbuka Fill", "Arabic", 100, 4);
    g.inBar (1, doum, "0:1 4:0.7 14:0.95");
    // Ten teks 0.4 step apart over steps 6 to 9.6, then one accented tek at 15.
    g.roll (1, { tek }, 10, 6, 0.4, risingToOne (0.5f));
    g.inBar (1, tek, "15:0.9");
}

void latin (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Son Clave Basic", "Latin", 108, 16);
    g.everyBar (cowbell, "0:0.95 4:0.7 8:0.7 12:0.7");
    g.everyBar (clave, "0:0.9 3:0.9 6:0.9 10:0.9 12:0.9");
    g.everyBar (conga, "2:0.85 5:0.85 10:0.85 13:0.85");
    g.everyBar (bongo, "1:0.8 7:0.8 9:0.8 15:0.8");

    g.start ("Rumba Variation", "Latin", 108, 16);
    g.everyBar (tamb, "1:0.4 3:0.4 5:0.4 7:0.4 9:0.4 11:0.4 13:0.4 15:0.4");
    g.everyBar (cowbell, "0:0.75 8:0.75");
    g.everyBar (clave, "2:0.9 6:0.9 10:0.9 13:0.9 15:0.9");
    g.everyBar (conga, "1:0.8 4:0.8 7:0.8 9:0.8 12:0.8");
    g.everyBar (bongo, "3:0.75 11:0.75 14:0.75");

    g.start ("Timbale Fill", "Latin", 108, 4);
    g.inBar (1, rim, "6:0.6 7:0.7");
    // Four low toms a third of a step apart from step 12, with velocities of about 0.7, 0.8, 0.9
    // and 1.0.
    g.roll (1, { tomL }, 4, 12, 0.33, risingBy (0.7f, 0.1f));
    g.inBar (1, tomM, "10:0.85 11:0.8");
    g.inBar (1, tomH, "8:0.75 9:0.8");
    g.inBar (1, crash, "15:0.85");
    g.inBar (1, cowbell, "0:0.75 4:0.75 8:0.75");
}

void reggaeton (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Dembow Basic", "Reggaeton", 95, 16);
    g.everyBar (kick, "0:1 3:0.75 6:0.85 10:0.7");
    g.everyBar (clap, "4:0.95 12:0.9");
    g.everyBar (rim, "14:0.5");
    g.everyBar (shaker, "1:0.4 3:0.4 5:0.4 7:0.4 9:0.4 11:0.4 13:0.4 15:0.4");

    g.start ("Dembow Variation", "Reggaeton", 95, 16);
    g.everyBar (kick, "0:1 3:0.7 8:0.8 11:0.65");
    g.everyBar (clap, "4:0.95 12:0.9");
    g.everyBar (shaker, "1:0.4 3:0.4 5:0.4 7:0.4 9:0.4 11:0.4 13:0.4 15:0.4");
    g.everyBar (cowbell, "6:0.5 14:0.55");

    g.start ("Reggaeton Fill", "Reggaeton", 95, 4);
    g.inBar (1, kick, "0:1 3:0.7");
    g.inBar (1, clap, "4:0.9");
    // Six hits alternating clap and rim from step 8, 0.66 apart up to 11.3, with velocities from
    // 0.5 to 0.8.
    g.roll (1, { clap, rim }, 6, 8, 0.66, risingBy (0.5f, 0.06f));
    g.inBar (1, crash, "15:0.85");
}

void afrobeat (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    g.start ("Afrobeat Basic", "Afrobeat", 112, 16);
    g.everyBar (kick, "0:0.9 10:0.65");
    g.everyBar (shaker, "0:0.5 1:0.3 2:0.3 3:0.3 4:0.5 5:0.3 6:0.3 7:0.3 8:0.5 9:0.3 10:0.3 11:0.3 12:0.5 13:0.3 14:0.3 15:0.3");
    g.everyBar (cowbell, "0:0.6 6:0.6 12:0.6");
    g.everyBar (conga, "0:0.75 3:0.75 6:0.75 8:0.75 11:0.75 14:0.75");
    g.everyBar (bongo, "2:0.7 5:0.7 9:0.7 12:0.7");

    g.start ("Afrobeat Variation", "Afrobeat", 112, 16);
    g.everyBar (kick, "0:0.9 7:0.6");
    g.everyBar (rim, "5:0.45 13:0.45");
    g.everyBar (cowbell, "2:0.65 9:0.65");
    g.everyBar (conga, "1:0.8 4:0.8 7:0.8 10:0.8 13:0.8");
    g.everyBar (bongo, "0:0.7 3:0.7 8:0.7 11:0.7 15:0.7");

    g.start ("Afrobeat Fill", "Afrobeat", 112, 4);
    g.inBar (1, kick, "0:0.9");
    // Congas fill steps 4 to 7.5 and bongos steps 8 to 11.5, each eight hits rising from 0.5 to 1.
    g.roll (1, { conga }, 8, 4, 0.5, risingToOne (0.5f));
    g.roll (1, { bongo }, 8, 8, 0.5, risingToOne (0.5f));
    g.inBar (1, cowbell, "12:0.8 13:0.85 14:0.9");
    g.inBar (1, crash, "15:0.85");
}

void experimental (std::vector<GroovePreset>& out)
{
    Pattern g (out);
    // The odd-meter patterns count from the loop start and stop after 25 sixteenths of a 14-beat loop.
    g.start ("Odd Meter Basic", "Experimental", 100, 14);
    // Eight hits whose velocity cycles through 0.75, 0.8 and 0.85 with the index.
    g.sequence ({ 0, 3, 7, 10, 14, 17, 21, 24 },
                { kick, clave, rim, kick, cowbell, clave, rim, kick },
                [] (int i) { return (float) (i % 3) * 0.05f + 0.75f; });
    // Every third sixteenth from 1 to 25, counted from the loop start, so the list runs on into
    // bar 2.
    g.fromLoopStart (shaker, "1:0.3 4:0.3 7:0.3 10:0.3 13:0.3 16:0.3 19:0.3 22:0.3 25:0.3");

    g.start ("Glitch Variation", "Experimental", 100, 14);
    // Nine hits whose velocity cycles through 0.6, 0.7, 0.8 and 0.9.
    g.sequence ({ 0, 2, 5, 9, 11, 15, 18, 22, 25 },
                { kick, tek, bongo, rim, conga, kick, tek, cowbell, rim },
                [] (int i) { return (float) (i % 4) * 0.1f + 0.6f; });

    g.start ("Chaos Fill", "Experimental", 100, 4);
    // Off the grid on purpose: a fixed 85 ms spacing whatever the tempo.
    const Inst lanes[] = { rim, bongo, clave, conga, tek, cowbell, rim, tomH, bongo, tomM, clave, tek };
    // The twelve hits span 0 to 0.935 s. Velocity is ((7i) mod 5) × 0.1125 + 0.5: i = 1 gives
    // 0.725, and values range from 0.5 to 0.95.
    for (int i = 0; i < 12; ++i)
    {
        const float velocity = ((float) ((7 * i) % 5) * 0.45f) * 0.25f + 0.5f;
        g.addSeconds ((double) i * 0.085, lanes[i], velocity);
    }
    // Still on the grid: step 15 at 100 bpm is 2.25 s, after all the fixed-spaced hits.
    g.inBar (1, crash, "15:1");
}
} // namespace

// Same names and order as the category strings the genre functions pass to start, and as the order
// in which getGroovePresets calls them.
std::vector<juce::String> getGroovePresetCategories()
{
    return { "Trap",       "Boom Bap", "House", "Techno",    "Breaks / Jungle", "Dubstep",
             "UK Garage",  "Arabic",   "Latin", "Reggaeton", "Afrobeat",        "Experimental" };
}

std::vector<GroovePreset> getGroovePresets()
{
    std::vector<GroovePreset> presets;
    // Twelve genres of three presets each.
    presets.reserve (36);
    // This call order fixes the preset order in the result: trap's three come first,
    // experimental's last.
    for (auto* addCategory : { trap, boomBap, house, techno, breaks, dubstep, ukGarage, arabic, latin, reggaeton, afrobeat, experimental })
        addCategory (presets);

    // Stable, so that hits at equal times keep the order the patterns list them in, whatever the standard
    // library: that order decides hit ids, MIDI event order and how two coincident hats choke.
    for (auto& preset : presets)
        std::stable_sort (preset.hits.begin(), preset.hits.end(),
                          [] (const GrooveHit& a, const GrooveHit& b) { return a.time < b.time; });
    return presets;
}
