/*
 * Pins down the table of system actions and the two functions that turn volume levels into text
 * and back. The table is checked against its own lookups, from id to raw name or command id and
 * back again, and against the bundled symbols. The volume tests list accepted and refused
 * spellings and the rounding and limits of the shown percentage.
 */
#include "system/system_action.h"
#include "system/volume_level.h"
#include "palette/kit/symbols.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

using ID = SystemAction::ID;

TEST(SystemActionCatalogue, HoldsThe32ActionsInOrderFoundByRawIDOnly)
{
    const auto& all = SystemAction::all();
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(SystemAction::rawValue(all.front().id), "lock-screen");
    EXPECT_EQ(SystemAction::rawValue(all.back().id), "toggle-bluetooth");
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The enumerators double as indices into the table, so a new action must take the same
        // place in both.
        EXPECT_EQ(all[i].id, ID(i));
        EXPECT_EQ(SystemAction::idFromRaw(SystemAction::rawValue(all[i].id)), all[i].id);
        // Compares addresses: the lookup has to return the table's own entry, not a copy.
        EXPECT_EQ(SystemAction::byCommandID(SystemAction::commandID(all[i].id)), &all[i]);
    }
    // The raw name is toggle-system-appearance while the enumerator is toggleAppearance, so this
    // entry shows which of the two a command id is built from.
    const SystemAction* appearance = SystemAction::byCommandID(QStringLiteral("system-action:toggle-system-appearance"));
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->id, ID::toggleAppearance);
    // The case name, another letter case or an unknown id finds nothing.
    EXPECT_EQ(SystemAction::byCommandID(QStringLiteral("system-action:toggleAppearance")), nullptr);
    EXPECT_EQ(SystemAction::idFromRaw(std::string_view("Lock-screen")), std::nullopt);
    EXPECT_EQ(SystemAction::idFromRaw(std::string_view("nope")), std::nullopt);
}

// A row whose symbol the program does not bundle would show an empty tile.
TEST(SystemActionCatalogue, EveryActionsSymbolIsBundled)
{
    for (const SystemAction& action : SystemAction::all())
        EXPECT_TRUE(kit::symbolExists(SystemAction::symbol(action.id))) << SystemAction::rawValue(action.id);
}

TEST(SystemActionCatalogue, TitlesAndQuestions)
{
    EXPECT_EQ(SystemAction::byID(ID::restart).englishName, QStringLiteral("Restart"));
    EXPECT_EQ(SystemAction::byID(ID::setVolume).englishName, QStringLiteral("Set Volume\u2026"));
    EXPECT_EQ(SystemAction::byID(ID::restart).confirmation.kind, SystemAction::Confirmation::Kind::required);
    EXPECT_EQ(SystemAction::byID(ID::restart).confirmation.title, QStringLiteral("Restart your computer?"));
    EXPECT_EQ(SystemAction::byID(ID::emptyTrash).confirmation.kind, SystemAction::Confirmation::Kind::followsFinder);
    // Its question holds the number of running applications, so the title can only be made when it
    // is asked.
    EXPECT_EQ(SystemAction::byID(ID::quitAllApps).confirmation.kind, SystemAction::Confirmation::Kind::computed);
    EXPECT_EQ(SystemAction::byID(ID::lockScreen).confirmation.kind, SystemAction::Confirmation::Kind::none);
}

TEST(VolumeLevelText, ParsesLinkArgumentsStrictly)
{
    // Blanks and tabs around the text and one "%" right after the number are accepted; a blank
    // before the sign, a second sign or a line break is not. The number is divided by 100, so
    // "12.5" gives 0.125, and "101" is refused, not cut to 1.0. "nan", "inf" and "0x32" are
    // spellings that common number parsers take, so each needs its own refusal.
    const std::vector<std::pair<const char*, std::optional<double>>> cases{
        {"50%", 0.5},   {"50", 0.5},      {" \t75% ", 0.75}, {"75 %", std::nullopt}, {"100", 1.0},
        {"0", 0.0},     {"101", std::nullopt}, {"-1", std::nullopt}, {"50%%", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"0x32", std::nullopt}, {"", std::nullopt}, {"%", std::nullopt}, {"12.5", 0.125},
        {"50\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parseVolumeLevel(QString::fromUtf8(text));
        // Stops at a mismatch, because reading an empty optional below would be undefined.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_DOUBLE_EQ(*parsed, *expected) << text;
        }
    }
}

TEST(VolumeLevelText, PerCentRoundsAndClamps)
{
    const QLocale english(QLocale::English);
    EXPECT_EQ(volumePercentText(english, 0.5), QStringLiteral("50%"));
    EXPECT_EQ(volumePercentText(english, 0.004), QStringLiteral("0%"));
    // Half a per cent rounds up to 1, while 0.4 above rounds down to 0.
    EXPECT_EQ(volumePercentText(english, 0.005), QStringLiteral("1%"));
    EXPECT_EQ(volumePercentText(english, 1.2), QStringLiteral("100%"));
    EXPECT_EQ(volumePercentText(english, -0.3), QStringLiteral("0%"));
    // NaN compares false with both limits, so an ordinary clamp can let it through; it still has
    // to read as 0%.
    EXPECT_EQ(volumePercentText(english, std::nan("")), QStringLiteral("0%"));
    // The locale's per-cent pattern, not the number and a sign glued on.
    EXPECT_EQ(volumePercentText(QLocale(QLocale::German, QLocale::Germany), 0.5), QStringLiteral("50\u00a0%"));
    // Turkish puts the sign in front of the number, which no fixed suffix could give.
    EXPECT_EQ(volumePercentText(QLocale(QLocale::Turkish, QLocale::Turkey), 0.5), QStringLiteral("%50"));
}

} // namespace
} // namespace kv
