#include "platform/linux/kglobalaccel_shortcuts.h"

#include "platform/modifier_flags.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Plasma's service keeps keys as Qt's numbers: the program's combinations (stored key codes and
// modifier bits) must arrive as the same keys System Settings shows.
TEST(KGlobalAccelShortcuts, CombinationsBecomeQtKeyCodes)
{
    using namespace modflags;
    const struct {
        KeyCombination combination;
        std::optional<int> key;
    } cases[] = {
        {{49, kCarbonCommand}, 0x04000000 | 0x20},                                     // Ctrl+Space
        {{40, kCarbonCommand | kCarbonOption}, 0x04000000 | 0x08000000 | 'K'},         // Ctrl+Alt+K
        {{96, kCarbonShift | kCarbonControl}, 0x02000000 | 0x10000000 | 0x01000034},   // Shift+Super+F5
        {{36, 0}, 0x01000004},                                                         // Return
        {{49, kCarbonFunction}, std::nullopt},                                         // the Globe key has none
    };
    for (const auto& c : cases)
        EXPECT_EQ(KGlobalAccelShortcuts::qtKey(c.combination), c.key) << c.combination.keyCode << " " << c.combination.carbonModifiers;
    EXPECT_EQ(KGlobalAccelShortcuts::componentPath(), QStringLiteral("/component/com_lornquist_kestrova"));
}

} // namespace
} // namespace kv
