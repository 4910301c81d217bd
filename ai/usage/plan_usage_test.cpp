/*
 * Checks the plan usage model by value alone: window titles, levels, alerts, the projected
 * run-out, the stored text of pins and the window a pin resolves to. The helpers window(), usage()
 * and at() build the input, and the tests compare what the model returns, mostly from tables of
 * rows. No clock, widget or shared state is involved, so the order of the tests doesn't matter.
 */
#include "ai/usage/plan_usage.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Provider = PlanUsage::Provider;
using Level = PlanUsage::Level;

// Leaves the last two fields, duration and reset time, empty, so a test that needs a projection
// must set them itself, as win() does below.
PlanUsage::Window window(const char* id, double percent, const char* title = "5-hour")
{
    return {QString::fromLatin1(id), QString::fromLatin1(title), percent, std::nullopt, std::nullopt};
}

// The empty first and last fields are the plan and the reset credit, which play no part in alerts
// or pins.
PlanUsage usage(std::vector<PlanUsage::Window> windows)
{
    return {std::nullopt, std::move(windows), std::nullopt};
}

// The explicit cast is needed because a duration in fractional seconds doesn't convert implicitly
// to the integer ticks of a clock. It drops whatever is finer than a tick.
WallTime at(double seconds)
{
    return WallTime {} + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
}

TEST(PlanUsageModel, TitlesAndLevels)
{
    // The largest unit that divides evenly names the window: 1440 is a day rather than 24 hours,
    // while 90 stays in minutes because it is no whole number of hours. One week has its own word,
    // but two weeks are counted in days.
    const std::pair<std::int64_t, const char*> titles[] = {
        {60, "1-hour"}, {1440, "1-day"}, {10080, "Weekly"}, {300, "5-hour"}, {45, "45-minute"},
        {4320, "3-day"}, {90, "90-minute"}, {20160, "14-day"}};
    for (const auto& [minutes, title] : titles)
        EXPECT_EQ(PlanUsage::windowTitle(minutes), QString::fromLatin1(title)) << minutes;

    // Both bounds belong to the upper level: 80 is already high and 95 already critical.
    const std::pair<double, Level> levels[] = {{0, Level::normal},   {79.9, Level::normal}, {80, Level::high},
                                               {94.9, Level::high},  {95, Level::critical}, {100, Level::critical}};
    for (const auto& [percent, level] : levels)
        EXPECT_EQ(PlanUsage::level(percent), level) << percent;
    // The levels must order by severity, so that one can be said to be above another.
    EXPECT_LT(Level::normal, Level::high);
    EXPECT_LT(Level::high, Level::critical);
}

TEST(PlanUsageModel, Alerts)
{
    // Windows of the two readings are paired by id. Where an id has no earlier counterpart there
    // is nothing to compare, and even 99% raises no alert.
    struct Row {
        const char* name;
        std::optional<PlanUsage> previous;
        std::vector<PlanUsage::Window> windows;
        Provider provider;
        std::optional<PlanUsage::Alert> expected;
    };
    const auto high = [](const char* text) { return PlanUsage::Alert {Level::high, QString::fromLatin1(text)}; };
    const auto critical = [](const char* text) {
        return PlanUsage::Alert {Level::critical, QString::fromLatin1(text)};
    };
    // A climb alerts when it enters a higher level: 70 to 85 does, 85 to 90 stays within high and
    // doesn't. A reset needs an earlier share that was at least high and a fall below half of it:
    // 90 to 40 counts, 90 to 46 misses the bound of 45, and 70 to 20 started too low. Of several
    // candidates one is reported: the most severe climb, then the first listed, and a reset when
    // nothing climbed.
    const Row rows[] = {
        {"no previous reading", std::nullopt, {window("five_hour", 99)}, Provider::claude, std::nullopt},
        {"new window id", usage({window("a", 10)}), {window("five_hour", 99)}, Provider::claude, std::nullopt},
        {"70 to 85", usage({window("five_hour", 70)}), {window("five_hour", 85)}, Provider::claude,
         high("Claude 5-hour limit at 85%")},
        {"85 to 96", usage({window("five_hour", 85)}), {window("five_hour", 96)}, Provider::claude,
         critical("Claude 5-hour limit at 96%")},
        {"85 to 90", usage({window("five_hour", 85)}), {window("five_hour", 90)}, Provider::claude, std::nullopt},
        {"96 to 99", usage({window("five_hour", 96)}), {window("five_hour", 99)}, Provider::claude, std::nullopt},
        {"70 to 75 stays normal", usage({window("five_hour", 70)}), {window("five_hour", 75)}, Provider::claude,
         std::nullopt},
        {"90 to 40 resets", usage({window("w", 90, "Weekly")}), {window("w", 40, "Weekly")}, Provider::chatGPT,
         PlanUsage::Alert {std::nullopt, QStringLiteral("ChatGPT Weekly limit reset")}},
        {"70 to 20 is no reset", usage({window("w", 70)}), {window("w", 20)}, Provider::chatGPT, std::nullopt},
        {"90 to 46 is not below half", usage({window("w", 90)}), {window("w", 46)}, Provider::chatGPT,
         std::nullopt},
        {"high then critical", usage({window("a", 10, "A"), window("b", 10, "B")}),
         {window("a", 85, "A"), window("b", 97, "B")}, Provider::claude, critical("Claude B limit at 97%")},
        {"two at the same level", usage({window("a", 10, "A"), window("b", 10, "B")}),
         {window("a", 85, "A"), window("b", 88, "B")}, Provider::claude, high("Claude A limit at 85%")},
        {"climb beats reset", usage({window("a", 90, "A"), window("b", 10, "B")}),
         {window("a", 10, "A"), window("b", 85, "B")}, Provider::claude, high("Claude B limit at 85%")},
        {"84.5 rounds up", usage({window("a", 10)}), {window("a", 84.5)}, Provider::claude,
         high("Claude 5-hour limit at 85%")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PlanUsage::alert(row.provider, row.previous, row.windows), row.expected) << row.name;
}

TEST(PlanUsageModel, ProjectedLimitDate)
{
    const double fiveHours = 18000;
    // Times are offset from 1000000 so that a negative resetsIn still gives an ordinary time, just
    // before now.
    const auto win = [&](double percent, std::optional<double> duration, std::optional<double> resetsIn) {
        PlanUsage::Window w = window("five_hour", percent);
        w.duration = duration;
        if (resetsIn)
            w.resetsAt = at(1000000 + *resetsIn);
        return w;
    };
    const WallTime now = at(1000000);
    // A projection needs a reset time, a duration and a share strictly between 0 and 100, so the
    // first four cases each spoil one of these.
    EXPECT_FALSE(win(60, fiveHours, std::nullopt).projectedLimitDate(now));
    EXPECT_FALSE(win(60, std::nullopt, 9000).projectedLimitDate(now));
    EXPECT_FALSE(win(0, fiveHours, 9000).projectedLimitDate(now));
    EXPECT_FALSE(win(100, fiveHours, 9000).projectedLimitDate(now));
    // With 95% of the window left, 900 seconds have passed. 60% in that time would run out long
    // before the reset, but so short a stretch isn't taken as a pace.
    EXPECT_FALSE(win(60, fiveHours, fiveHours * 0.95).projectedLimitDate(now)) << "too early to judge";
    // 40% took 9000 seconds, so the other 60% would take 13500, longer than the 9000 left.
    EXPECT_FALSE(win(40, fiveHours, 9000).projectedLimitDate(now)) << "fills only after the reset";
    EXPECT_FALSE(win(60, fiveHours, -10).projectedLimitDate(now)) << "reset already passed";

    const std::optional<WallTime> projected = win(60, fiveHours, 9000).projectedLimitDate(now);
    ASSERT_TRUE(projected);
    // 60 % in 2.5 h: the rest takes 100 minutes, 50 minutes before the reset.
    EXPECT_NEAR(std::chrono::duration<double>(*projected - now).count(), 6000, 1);
}

TEST(PlanUsageModel, PinStoredText)
{
    // The text splits at its first colon, so an id may hold colons of its own.
    EXPECT_EQ(PlanUsagePin::fromStoredValue(QStringLiteral("claude:model:opus")),
              PlanUsagePin::window(Provider::claude, QStringLiteral("model:opus")));
    EXPECT_EQ(PlanUsagePin::fromStoredValue(QStringLiteral("chatGPT:codex/primary")),
              PlanUsagePin::window(Provider::chatGPT, QStringLiteral("codex/primary")));
    EXPECT_EQ(PlanUsagePin::fromStoredValue(QStringLiteral("chatGPT:")),
              PlanUsagePin::window(Provider::chatGPT, QString()));
    // Provider names match by exact case, and text that doesn't parse becomes the automatic pin
    // instead of an error.
    for (const char* text : {"Claude:five_hour", "chatgpt:x", "claude", ""})
        EXPECT_TRUE(PlanUsagePin::fromStoredValue(QString::fromLatin1(text)).isAutomatic()) << text;
    EXPECT_TRUE(PlanUsagePin::fromStoredValue(std::nullopt).isAutomatic());

    // The automatic pin has no stored text, which mirrors how an absent value reads back as
    // automatic.
    EXPECT_EQ(PlanUsagePin::automatic().storedValue(), std::nullopt);
    EXPECT_EQ(PlanUsagePin::window(Provider::claude, QStringLiteral("model:opus")).storedValue(),
              QStringLiteral("claude:model:opus"));
    // Window ids are unique within a provider at most, so the provider is part of a pin's
    // identity.
    EXPECT_NE(PlanUsagePin::window(Provider::claude, QStringLiteral("a")),
              PlanUsagePin::window(Provider::chatGPT, QStringLiteral("a")));
}

TEST(PlanUsageModel, PinResolution)
{
    // All three windows stand at 40, so the tie must fall to Claude's first window and not vary
    // between readings.
    const std::map<Provider, PlanUsage> ties {
        {Provider::claude, usage({window("five_hour", 40), window("seven_day", 40)})},
        {Provider::chatGPT, usage({window("codex/primary", 40)})}};
    auto target = PlanUsagePin::automatic().target(ties);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->provider, Provider::claude);
    EXPECT_EQ(target->window.id, QStringLiteral("five_hour"));

    const std::map<Provider, PlanUsage> mixed {
        {Provider::claude, usage({window("five_hour", 40)})},
        {Provider::chatGPT, usage({window("codex/primary", 10), window("codex/secondary", 70)})}};
    // The pinned window wins at 40% although another stands at 70%.
    const PlanUsagePin pinned = PlanUsagePin::window(Provider::claude, QStringLiteral("five_hour"));
    EXPECT_EQ(pinned.target(mixed)->window.id, QStringLiteral("five_hour"));
    EXPECT_EQ(pinned.effective(mixed), pinned);

    // A pin of a provider without a reading falls back to the most used window, without changing.
    const std::map<Provider, PlanUsage> chatGPTOnly {{Provider::chatGPT, mixed.at(Provider::chatGPT)}};
    EXPECT_EQ(pinned.target(chatGPTOnly)->window.id, QStringLiteral("codex/secondary"));
    EXPECT_TRUE(pinned.effective(chatGPTOnly).isAutomatic());
    // An id that matches no window falls back in the same way, even though its provider has a
    // reading.
    const PlanUsagePin empty = PlanUsagePin::window(Provider::chatGPT, QString());
    EXPECT_EQ(empty.target(mixed)->window.id, QStringLiteral("codex/secondary"));
    EXPECT_TRUE(empty.effective(mixed).isAutomatic());

    // With no readings at all there is nothing to fall back to, pinned or not.
    EXPECT_FALSE(PlanUsagePin::automatic().target({}));
    EXPECT_FALSE(pinned.target({}));
}

TEST(PlanUsageModel, OutcomesAndEntries)
{
    // Outcome names match by exact case, so "Reset" is unknown. A credit that was already redeemed
    // gets the same message as a fresh reset.
    EXPECT_EQ(PlanUsage::resetOutcome(QStringLiteral("alreadyRedeemed")), PlanUsage::ResetOutcome::alreadyRedeemed);
    EXPECT_EQ(PlanUsage::message(PlanUsage::ResetOutcome::alreadyRedeemed),
              PlanUsage::message(PlanUsage::ResetOutcome::reset));
    EXPECT_EQ(PlanUsage::message(PlanUsage::ResetOutcome::nothingToReset), QStringLiteral("Nothing to reset yet"));
    EXPECT_EQ(PlanUsage::message(PlanUsage::ResetOutcome::noCredit), QStringLiteral("No resets available"));
    EXPECT_FALSE(PlanUsage::resetOutcome(QStringLiteral("Reset")));

    // An entry can exist before its first reading. usages() drops such entries, leaving one of the
    // two here.
    std::map<Provider, PlanUsageEntry> entries;
    entries[Provider::claude] = PlanUsageEntry {};
    entries[Provider::chatGPT] = PlanUsageEntry {usage({window("a", 1)}), std::nullopt, false, false};
    const auto usages = PlanUsageEntry::usages(entries);
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_TRUE(usages.contains(Provider::chatGPT));
}

} // namespace
} // namespace kv
