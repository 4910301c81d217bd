#include "dictation/dictation_segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kv::dictation_segmentation {
namespace {

// A 300 Hz tone of `amplitude` over [from, to).
void tone(std::vector<float>& samples, std::size_t from, std::size_t to, float amplitude)
{
    for (std::size_t i = from; i < to; ++i)
        samples[i] = amplitude * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(i) / 16000.0f);
}

TEST(DictationSegmentation, ShortStretchesAreNeverPausesOrCut)
{
    std::vector<float> samples(40'000);
    tone(samples, 0, 20'000, 0.5f);
    EXPECT_FALSE(endsInPause(samples, 0, 31'999));
    EXPECT_EQ(splitPoint(samples, 100, 100 + 31'999), 100u);
    EXPECT_TRUE(endsInPause(samples, 0, 32'000)); // 32,000 samples are examined
    EXPECT_EQ(windowEnergy(samples, 5, 0), 0.0f);
}

TEST(DictationSegmentation, PauseNeedsSpeechFollowedBySilence)
{
    std::vector<float> speechThenSilence(48'000);
    tone(speechThenSilence, 0, 40'000, 0.3f); // the last 0.5 s is silent
    EXPECT_TRUE(endsInPause(speechThenSilence, 0, 48'000));

    std::vector<float> stillSpeaking(48'000);
    tone(stillSpeaking, 0, 48'000, 0.3f);
    EXPECT_FALSE(endsInPause(stillSpeaking, 0, 48'000));

    const std::vector<float> silence(48'000);
    EXPECT_FALSE(endsInPause(silence, 0, 48'000)); // no window is louder than nothing
}

TEST(DictationSegmentation, AllZeroAudioTies)
{
    const std::vector<float> silence(200'000);
    struct Case {
        std::size_t s, e, cut;
    };
    for (const Case c : {Case{0, 100'000, 98'400}, Case{0, 32'001, 30'401}, Case{7, 40'000, 38'400}})
        EXPECT_EQ(splitPoint(silence, c.s, c.e), c.cut) << c.s << ".." << c.e; // the last window wins
    EXPECT_EQ(contextStart(silence, 100'000), 68'000u); // the first candidate stays
}

TEST(DictationSegmentation, CutLandsInTheQuietestSpotOfTheLastThreeSeconds)
{
    std::vector<float> samples(100'000);
    tone(samples, 0, 100'000, 0.4f);
    std::fill(samples.begin() + 80'000, samples.begin() + 83'200, 0.0f);
    EXPECT_EQ(splitPoint(samples, 0, 100'000), 81'600u);
    // Quiet before the look-back is out of reach.
    std::vector<float> early(100'000);
    tone(early, 0, 100'000, 0.4f);
    std::fill(early.begin() + 40'000, early.begin() + 43'200, 0.0f);
    const std::size_t cut = splitPoint(early, 0, 100'000);
    EXPECT_GE(cut, 52'000u + 1'600u);
}

TEST(DictationSegmentation, ContextStartsAtAQuietSpotUpToThreeSecondsBack)
{
    std::vector<float> samples(120'000);
    tone(samples, 0, 120'000, 0.4f);
    EXPECT_EQ(contextStart(samples, 32'000), 0u);
    EXPECT_EQ(contextStart(samples, 0), 0u);

    // o = 100,000 searches from 52,000; a silent window there wins.
    std::fill(samples.begin() + 60'000, samples.begin() + 63'200, 0.0f);
    EXPECT_EQ(contextStart(samples, 100'000), 61'600u);
    // A quiet window ending exactly at o is a candidate too.
    std::vector<float> quietEnd(120'000);
    tone(quietEnd, 0, 120'000, 0.4f);
    std::fill(quietEnd.begin() + 96'800, quietEnd.begin() + 100'000, 0.0f);
    EXPECT_EQ(contextStart(quietEnd, 100'000), 98'400u);
    // o = 40,000 searches from sample 0.
    std::vector<float> quietStart(60'000);
    tone(quietStart, 0, 60'000, 0.4f);
    std::fill(quietStart.begin(), quietStart.begin() + 3'200, 0.0f);
    EXPECT_EQ(contextStart(quietStart, 40'000), 1'600u);
}

} // namespace
} // namespace kv::dictation_segmentation
