#include "hotkeys/input_source_switcher.h"

#include "hotkeys/escape_key_behavior.h"
#include "hotkeys/layout_key_equivalent.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_keyboard_layout.h"
#include "platform/modifier_flags.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

MemoryInputSources threeSources()
{
    return MemoryInputSources({{"English (US)", "English (US)", true},
                               {"Russian", "Russian", false},
                               {"Greek", "Greek", false}});
}

TEST(InputSourceSwitcher, SessionRestoresOnlyWhatItChanged)
{
    auto sources = threeSources();
    InputSourceSwitcher switcher(sources);
    switcher.begin(QStringLiteral("English (US)")); // already current: no session
    EXPECT_FALSE(switcher.hasSession());

    sources.select("Russian");
    switcher.begin(QStringLiteral("English (US)"));
    switcher.restore(); // hidden before the field took focus
    EXPECT_EQ(sources.current()->id, "Russian");

    switcher.begin(QStringLiteral("English (US)"));
    switcher.apply();
    EXPECT_EQ(sources.current()->id, "English (US)");
    switcher.restore();
    EXPECT_EQ(sources.current()->id, "Russian");

    switcher.begin(QStringLiteral("English (US)"));
    switcher.apply();
    sources.select("Greek"); // the user picked a third one
    switcher.restore();
    EXPECT_EQ(sources.current()->id, "Greek");

    const auto options = switcher.availableSources(QStringLiteral("Armenian"));
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options.back(), (InputSourceSwitcher::Option{"Armenian", "Armenian"}));
}

TEST(InputSourceSwitcher, ToggleGoesBackToTheLastNonLatinLayout)
{
    auto sources = threeSources();
    InputSourceSwitcher switcher(sources);
    sources.select("Greek");
    sources.select("English (US)");
    switcher.toggleASCII();
    EXPECT_EQ(sources.current()->id, "Greek");
    switcher.toggleASCII();
    EXPECT_EQ(sources.current()->id, "English (US)");

    MemoryInputSources latinOnly({{"English (US)", "English (US)", true}});
    InputSourceSwitcher single(latinOnly);
    single.toggleASCII();
    EXPECT_EQ(latinOnly.selections(), 0);
}

TEST(EscapeAndKeyEquivalents, Table)
{
    using namespace modflags;
    EXPECT_EQ(escapeKeyBehaviorFromRaw("closeAndPopToRoot"), EscapeKeyBehavior::closeAndPopToRoot);
    EXPECT_EQ(escapeKeyBehaviorFromRaw("anything"), EscapeKeyBehavior::navigateBackOrClose);
    EXPECT_TRUE(isCommandEscapeChord(53, kCommand | kLeftCommand));
    EXPECT_FALSE(isCommandEscapeChord(53, kCommand | kShift));
    EXPECT_FALSE(isCommandEscapeChord(53, 0));

    MemoryKeyboardLayout layout({{40, "k"}, {41, "ж"}});
    EXPECT_EQ(layoutKeyEquivalent(QChar(u'л'), 40, kCommand, &layout), QChar(u'k'));
    EXPECT_EQ(layoutKeyEquivalent(QChar(u'x'), 41, kControl, &layout), QChar(u'x'));
    EXPECT_EQ(layoutKeyEquivalent(QChar(0xF702), 40, kCommand, &layout), QChar(0xF702));
    EXPECT_EQ(layoutKeyEquivalent(QChar(u'K'), 40, 0, &layout), QChar(u'k'));
}

} // namespace
} // namespace kv
