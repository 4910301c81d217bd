#include "platform/key_codes.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

TEST(KeyCodes, TableRoundTripsAndFollowsTheModifierConvention)
{
    int mapped = 0;
    for (int code = 0; code <= keycodes::kMaxStoredKeyCode; ++code) {
        if (auto evdev = keycodes::evdevFromMacKeyCode(code)) {
            ++mapped;
            EXPECT_EQ(keycodes::macKeyCodeFromEvdev(*evdev), code) << code;
        }
    }
    EXPECT_GT(mapped, 110);
    const std::pair<int, int> cases[] = {
        {0, 38},   // A
        {40, 45},  // K
        {55, 37},  // Command is left Ctrl
        {59, 133}, // Control is left Super
        {58, 64},  // Option is left Alt
        {62, 134}, // right Control is right Super
        {36, 36},  // Return
        {96, 71},  // F5
    };
    for (const auto& [mac, x] : cases)
        EXPECT_EQ(keycodes::xKeycodeFromMacKeyCode(mac), x) << mac;
    EXPECT_EQ(keycodes::evdevFromMacKeyCode(63), std::nullopt); // the globe key
    EXPECT_EQ(keycodes::evdevFromMacKeyCode(128), std::nullopt);
    EXPECT_EQ(keycodes::evdevFromMacKeyCode(-1), std::nullopt);
}

} // namespace
} // namespace kv
