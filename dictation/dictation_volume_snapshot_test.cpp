/*
 * Checks which volumes a snapshot accepts as its own and that its JSON form survives a round trip.
 * The first test builds snapshots directly and probes the tolerance and the valid range. The
 * second goes through fromJson and toJson, then feeds in malformed bodies.
 */
#include "dictation/dictation_volume_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

TEST(DictationVolumeSnapshot, ValidityAndMatching)
{
    const DictationVolumeSnapshot plain{"sink", 0.8f, 0.2f, std::nullopt};
    EXPECT_TRUE(plain.isValid());
    EXPECT_TRUE(plain.matches(0.205f));
    EXPECT_FALSE(plain.matches(0.215f));

    const DictationVolumeSnapshot twoSteps{"sink", 0.8f, 0.2f, 0.5f};
    EXPECT_TRUE(twoSteps.matches(0.2f));
    EXPECT_TRUE(twoSteps.matches(0.5f));
    // 0.35 lies between the two recorded steps and near neither: the values are compared one by
    // one, not as a range.
    EXPECT_FALSE(twoSteps.matches(0.35f));

    const DictationVolumeSnapshot invalid[] = {
        {"", 0.8f, 0.2f, std::nullopt},
        {"sink", 1.5f, 0.2f, std::nullopt},
        {"sink", 0.8f, std::nanf(""), std::nullopt},
        {"sink", 0.8f, 0.2f, -0.1f}, // a bad `previous` spoils even an exact `lastSet`
    };
    for (const auto& snapshot : invalid) {
        EXPECT_FALSE(snapshot.isValid());
        // In three of the rows 0.2 equals lastSet, so only the validity check can make the match
        // fail.
        EXPECT_FALSE(snapshot.matches(0.2f));
    }
}

TEST(DictationVolumeSnapshot, JsonRoundTripLeavesOutAnAbsentPrevious)
{
    const auto read = DictationVolumeSnapshot::fromJson(R"({"deviceUID":"alsa_output.pci","original":0.75,"lastSet":0.25})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->deviceUID, "alsa_output.pci");
    EXPECT_EQ(read->previous, std::nullopt);
    EXPECT_FALSE(read->toJson().contains("previous"));
    // Both sides are std::expected, so this passes only if the second parse succeeds and gives an
    // equal snapshot.
    EXPECT_EQ(DictationVolumeSnapshot::fromJson(read->toJson()), read);

    const DictationVolumeSnapshot withPrevious{"d", 0.5f, 0.1f, 0.3f};
    EXPECT_EQ(DictationVolumeSnapshot::fromJson(withPrevious.toJson()), withPrevious);

    for (const char* bad : {"", "[]", R"({"deviceUID":"d","original":0.5})", R"({"deviceUID":1,"original":0.5,"lastSet":0.1})",
                            R"({"deviceUID":"d","original":"0.5","lastSet":0.1})", R"({"deviceUID":"d","original":0.5,"lastSet":0.1,"previous":"x"})"})
        EXPECT_FALSE(DictationVolumeSnapshot::fromJson(bad).has_value()) << bad;
}

} // namespace
} // namespace kv
