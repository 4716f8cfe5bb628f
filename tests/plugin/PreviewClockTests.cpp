// The loop clock of "Resynth" playback on its own: every hit once per pass, on its sample, for any
// block size, tempo, rate and loop length, including hits on block and loop boundaries.
#include "plugin/PreviewClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Hit
{
    double beat;
    int id;
};

struct Fire
{
    long long sample;
    int id;
};

// Plays `passes` passes of the loop from beat 0 in blocks of `blockSize` and returns every start.
std::vector<Fire> play (const std::vector<Hit>& hits, double loopBeats, double bpm, double rate, int blockSize,
                        long long total)
{
    PreviewClock::Segmenting s;
    s.loopBeats = loopBeats;
    s.secondsPerBeat = 60.0 / bpm;
    s.sampleRate = rate;
    PreviewClock::SkipWindow skip;
    double beat = 0.0;
    std::vector<Fire> fires;

    for (long long n = 0; n < total; n += blockSize)
    {
        s.numSamples = (int) std::min<long long> (blockSize, total - n);
        beat = PreviewClock::runBlock (hits, s, beat, skip, [&] (int offset, const Hit& h) {
            fires.push_back ({ n + offset, h.id });
        });
    }
    return fires;
}

TEST (PreviewClock, EveryHitOncePerPassOnItsSample)
{
    for (double loopBeats : { 4.0, 0.25, 3.7 })
        for (double bpm : { 97.3, 120.0, 174.0, 999.0 })
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (int blockSize : { 1, 32, 64, 333, 512, 1024, 4097 })
                {
                    SCOPED_TRACE (testing::Message() << loopBeats << " beats, " << bpm << " BPM, " << rate
                                                     << " Hz, blocks of " << blockSize);
                    // Sixteen even steps, plus hits just before the loop end and doubled on the start.
                    std::vector<Hit> hits;
                    for (int i = 0; i < 16; ++i)
                        hits.push_back ({ i * loopBeats / 16.0, i });
                    hits.push_back ({ loopBeats - 1.0e-4, 16 });
                    hits.push_back ({ 0.0, 17 });
                    hits.push_back ({ loopBeats, 18 });   // at the loop end: never plays

                    const double samplesPerBeat = 60.0 / bpm * rate;
                    const double loopSamples = loopBeats * samplesPerBeat;
                    const long long passes = std::max (1LL, std::min (5LL, (long long) (2.0e6 / loopSamples)));
                    const long long total = (long long) (loopSamples * (double) passes);
                    const auto fires = play (hits, loopBeats, bpm, rate, blockSize, total);

                    for (const auto& h : hits)
                    {
                        std::vector<long long> got;
                        for (const auto& f : fires)
                            if (f.id == h.id && f.sample < total)
                                got.push_back (f.sample);

                        std::vector<double> expected;
                        if (h.beat < loopBeats)
                            for (long long p = 0; p <= passes; ++p)
                                if (const double at = ((double) p * loopBeats + h.beat) * samplesPerBeat; at < (double) total - 0.5)
                                    expected.push_back (at);

                        ASSERT_EQ (got.size(), expected.size()) << "hit " << h.id;
                        for (size_t k = 0; k < got.size(); ++k)
                            ASSERT_NEAR ((double) got[k], expected[k], 1.0) << "hit " << h.id << " pass " << k;
                    }
                }
}

TEST (PreviewClock, SkipWindowHoldsBackHitsThatAlreadyPlayed)
{
    const std::vector<Hit> hits { { 0.0, 0 }, { 1.0, 1 }, { 1.01, 2 }, { 2.0, 3 } };
    PreviewClock::Segmenting s;
    s.loopBeats = 4.0;
    s.secondsPerBeat = 0.5;
    s.sampleRate = 48000.0;
    s.numSamples = 48000;   // two beats per block

    // Played up to beat 1.015 already; the host put the position back to 0.995.
    PreviewClock::SkipWindow skip { true, 0.995, 1.015 };
    std::vector<int> ids;
    double beat = PreviewClock::runBlock (hits, s, 0.995, skip, [&] (int, const Hit& h) { ids.push_back (h.id); });
    EXPECT_EQ (ids, std::vector<int> ({ 3 }));
    EXPECT_FALSE (skip.active);

    // Once passed, the window no longer holds anything back on the next pass.
    ids.clear();
    beat = PreviewClock::runBlock (hits, s, beat, skip, [&] (int, const Hit& h) { ids.push_back (h.id); });
    beat = PreviewClock::runBlock (hits, s, beat, skip, [&] (int, const Hit& h) { ids.push_back (h.id); });
    EXPECT_EQ (ids, std::vector<int> ({ 0, 1, 2, 3 }));
}

TEST (PreviewClock, WrapAndDistanceHelpers)
{
    EXPECT_EQ (PreviewClock::wrapBeat (-1.0, 4.0), 3.0);
    EXPECT_EQ (PreviewClock::wrapBeat (9.5, 4.0), 1.5);
    EXPECT_EQ (PreviewClock::wrapBeat (std::nan (""), 4.0), 0.0);
    EXPECT_EQ (PreviewClock::wrapBeat (-1.0e-30, 4.0), 0.0);   // rounds onto the loop end: back to the start
    EXPECT_NEAR (PreviewClock::circularDistance (3.99, 0.01, 4.0), 0.02, 1.0e-12);
    EXPECT_NEAR (PreviewClock::circularDistance (0.01, 3.99, 4.0), -0.02, 1.0e-12);
    EXPECT_TRUE (PreviewClock::inCircularWindow (0.0, 3.9, 0.1));
    EXPECT_FALSE (PreviewClock::inCircularWindow (0.1, 3.9, 0.1));
}
} // namespace
