/*
 * Feeds DictationSpectrum synthetic runs and checks the band table, the levels and their range.
 * sine supplies the tones, sampled at 16 kHz. Several tests call levels repeatedly on one object,
 * so they also rely on each call overwriting the buffer left by the one before.
 */
#include "dictation/dictation_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kv {
namespace {

std::vector<float> sine(std::size_t count, float frequency, float amplitude)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(i) / 16000.0f);
    return samples;
}

TEST(DictationSpectrum, BandsMatchTheLogarithmicEdges)
{
    const DictationSpectrum spectrum;
    // Bins are 16,000 / 512 = 31.25 Hz wide, so the lowest three bands all fall on bin 1; bin 160,
    // at 5 kHz, is the exclusive end.
    const std::pair<std::size_t, std::size_t> expected[] = {
        {1, 2}, {1, 2}, {1, 2}, {2, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {7, 8}, {8, 11}, {11, 14},
        {14, 18}, {18, 23}, {23, 29}, {29, 37}, {37, 48}, {48, 61}, {61, 77}, {77, 98}, {98, 125}, {125, 160}};
    for (std::size_t j = 0; j < DictationSpectrum::kBands; ++j)
        EXPECT_EQ(spectrum.bands()[j], expected[j]) << "band " << j;
    EXPECT_FLOAT_EQ(spectrum.window()[0], 0.0f);
    EXPECT_NEAR(spectrum.window()[511], 0.0f, 1e-6f);
}

TEST(DictationSpectrum, SilenceAndNothingGiveZeros)
{
    DictationSpectrum spectrum;
    const std::vector<float> silence(1600);
    for (float level : spectrum.levels(silence))
        EXPECT_EQ(level, 0.0f);
    // An empty span is padded to 512 zeros rather than rejected.
    for (float level : spectrum.levels({}))
        EXPECT_EQ(level, 0.0f);
}

TEST(DictationSpectrum, AToneLightsItsOwnBand)
{
    DictationSpectrum spectrum;
    const auto levels = spectrum.levels(sine(512, 1000.0f, 0.5f));
    const auto loudest = std::max_element(levels.begin(), levels.end());
    // 1,000 Hz lies on bin 32, inside band 14's range [29, 37).
    EXPECT_EQ(loudest - levels.begin(), 14);
    EXPECT_GT(*loudest, 0.5f);
}

TEST(DictationSpectrum, UsesOnlyTheNewest512Samples)
{
    DictationSpectrum spectrum;
    std::vector<float> run = sine(1600, 3000.0f, 0.8f);
    const std::vector<float> tail = sine(512, 1000.0f, 0.5f);
    // The 3 kHz part before the last 512 samples would light a higher band if it were read.
    std::copy(tail.begin(), tail.end(), run.end() - 512);
    EXPECT_EQ(spectrum.levels(run), spectrum.levels(tail));

    // A short run is windowed from the window's start and padded: 100 samples equal the same
    // samples followed by 412 zeros.
    std::vector<float> shortRun = sine(100, 1000.0f, 0.9f);
    std::vector<float> padded = shortRun;
    padded.resize(512, 0.0f);
    EXPECT_EQ(spectrum.levels(shortRun), spectrum.levels(padded));
}

TEST(DictationSpectrum, LevelsStayInsideTheUnitRange)
{
    DictationSpectrum spectrum;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1e6f, 1e6f);
    std::vector<float> loud(512);
    for (float& sample : loud)
        sample = noise(random);
    std::vector<float> odd = sine(512, 440.0f, 1.0f);
    // The transform spreads a single NaN sample to every bin, so every band depends on the NaN
    // handling.
    odd[10] = std::nanf("");
    for (const auto& run : {loud, odd, sine(512, 200.0f, 1e-4f)}) {
        for (float level : spectrum.levels(run)) {
            EXPECT_GE(level, 0.0f);
            EXPECT_LT(level, 1.0f);
        }
    }
}

} // namespace
} // namespace kv
