/*
 * Tests the tab tables, the anchors and their JSON form, the navigation history and the pane that
 * scrolls and flashes. The first groups call plain functions and compare exact values; the
 * navigation tests drive the state object by hand. The pane tests use a rig with a manual clock
 * and scheduler, so two-second flashes run without real waiting and the test decides when
 * callbacks fire. Expected titles are English and hold while lookup returns the English words.
 */
#include "settings/kit/settings_anchor.h"
#include "settings/kit/settings_navigation_state.h"
#include "settings/kit/settings_tabs.h"
#include "testing/manual_clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>

namespace kv {
namespace {

using T = SettingsTab;

// The set drops equal identifiers, so a size of 24 also proves that no two tabs share one.
TEST(SettingsTabsTest, IdentifiersRoundTripAndSectionsHoldEveryTabOnce)
{
    std::set<QString> identifiers;
    for (SettingsTab tab : SettingsTabs::all()) {
        identifiers.insert(SettingsTabs::identifier(tab));
        auto decoded = SettingsTabs::decode(SettingsTabs::encode(tab));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, tab);
    }
    EXPECT_EQ(identifiers.size(), 24u);

    std::vector<SettingsTab> listed;
    for (SettingsSection section : SettingsSections::all())
        for (SettingsTab tab : SettingsSections::tabs(section)) {
            listed.push_back(tab);
            EXPECT_EQ(SettingsTabs::section(tab), section);
        }
    // The two counts work together: 24 entries rule out an extra listing, 24 distinct ones rule
    // out a tab listed twice in place of another.
    EXPECT_EQ(listed.size(), 24u);
    EXPECT_EQ(std::set<SettingsTab>(listed.begin(), listed.end()).size(), 24u);
    EXPECT_EQ(SettingsSections::tabs(SettingsSection::general),
              (std::vector<SettingsTab>{T::general, T::iCloudSync, T::permissions}));
    EXPECT_EQ(SettingsSections::tabs(SettingsSection::advanced), (std::vector<SettingsTab>{T::backup, T::about}));
}

TEST(SettingsTabsTest, FixedNamesAndExactLookup)
{
    EXPECT_EQ(SettingsTabs::identifier(T::ai), "ai");
    EXPECT_EQ(SettingsTabs::identifier(T::windowManagement), "window-management");
    EXPECT_EQ(SettingsTabs::identifier(T::iCloudSync), "icloud-sync");
    EXPECT_EQ(SettingsTabs::title(T::iCloudSync), "Cloud Sync");
    EXPECT_EQ(SettingsTabs::title(T::emoji), "Emoji & Symbols");
    EXPECT_EQ(SettingsTabs::symbol(T::calendar), "calendar");
    EXPECT_EQ(SettingsTabs::all()[22], T::backup);
    // Lookup neither folds case nor trims: a capital, a trailing space and an empty string all
    // miss.
    for (const char* text : {"Clipboard", "clipboard ", ""})
        EXPECT_FALSE(SettingsTabs::fromIdentifier(QString::fromUtf8(text))) << text;
    auto wrong = SettingsTabs::decode(QJsonValue(QStringLiteral("Clipboard")));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().description, "Unknown tab Clipboard");
    // A value that isn't a string is a typeMismatch, whereas an unknown name is corruptData, as
    // the failures in TargetJSON show.
    EXPECT_EQ(SettingsTabs::decode(QJsonValue(3)).error().kind, wire::DecodeError::Kind::typeMismatch);
}

TEST(SettingsAnchorTest, TableAndSameTitlesUnderDifferentTabs)
{
    // A new section in the table behind all() changes this number, and one titled "Commands" the
    // 11 below as well.
    EXPECT_EQ(SettingsAnchor::all().size(), 94u);
    int commands = 0;
    for (const SettingsAnchor& anchor : SettingsAnchor::all())
        commands += anchor.title == "Commands";
    EXPECT_EQ(commands, 11);
    EXPECT_NE(SettingsAnchor::of(T::fileSearch, "Commands"), SettingsAnchor::of(T::clipboard, "Commands"));
    // "Search Scopes" occurs under both tabs, so these hashes can differ only through the tab.
    EXPECT_NE(qHash(SettingsTarget::section(SettingsAnchor::of(T::fileSearch, "Search Scopes"))),
              qHash(SettingsTarget::section(SettingsAnchor::of(T::applications, "Search Scopes"))));
}

// Malformed text gives an empty object here, not an error, so a typo in an example would behave
// like the {} case.
QJsonValue parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(SettingsAnchorTest, TargetJSON)
{
    const char* example = R"({"row":{"_0":{"tab":"applications","title":"Applications"},"_1":"Enable Applications"}})";
    auto row = decodeSettingsTarget(parsed(example));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, SettingsTarget::row(SettingsAnchor{T::applications, "Applications"}, "Enable Applications"));
    EXPECT_EQ(QJsonValue(encodeSettingsTarget(*row)), parsed(example));
    // The anchor is written out instead of made with of(), so no translation enters the
    // comparison.
    const SettingsTarget section = SettingsTarget::section(SettingsAnchor{T::general, "Deeplinks"});
    EXPECT_EQ(decodeSettingsTarget(encodeSettingsTarget(section)), section);

    using K = wire::DecodeError::Kind;
    struct Case {
        const char* json;
        K kind;
        const char* description; // empty: any
    };
    // Each entry breaks one thing: no case or two cases, a row without "_1", a section without
    // "_0", an anchor without its tab, an unknown tab, an unknown case. "column" is a single key,
    // so it fails by its name and not by the count.
    const Case failures[]{
        {R"({})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"row":{"_0":{"tab":"general","title":"General"},"_1":"x"},"section":{}})", K::typeMismatch,
         "Invalid number of keys found, expected one."},
        {R"({"row":{"_0":{"tab":"general","title":"General"}}})", K::keyNotFound, ""},
        {R"({"section":{}})", K::keyNotFound, ""},
        {R"({"section":{"_0":{"title":"General"}}})", K::keyNotFound, ""},
        {R"({"section":{"_0":{"tab":"Clipboard","title":"Clipboard"}}})", K::corruptData, "Unknown tab Clipboard"},
        {R"({"column":{"_0":{"tab":"general","title":"General"}}})", K::typeMismatch, ""},
    };
    for (const Case& c : failures) {
        auto decoded = decodeSettingsTarget(parsed(c.json));
        ASSERT_FALSE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.json;
        if (*c.description) {
            EXPECT_EQ(decoded.error().description, c.description) << c.json;
        }
    }
}

// Both lists keep the nearest step last. After going to ai and then back twice, forward is {ai,
// clipboard}: clipboard comes first on the way forward again.
TEST(SettingsNavigationStateTest, HistorySequences)
{
    SettingsNavigationState nav;
    int historyNotes = 0;
    Subscription s = nav.observeHistory([&] { ++historyNotes; });
    nav.navigate(T::clipboard);
    nav.navigate(T::snippets);
    EXPECT_EQ(nav.history(), (SettingsHistory{T::snippets, {T::general, T::clipboard}, {}}));
    nav.goBack();
    EXPECT_EQ(nav.history(), (SettingsHistory{T::clipboard, {T::general}, {T::snippets}}));
    nav.navigate(T::clipboard); // the current tab: nothing recorded, forward kept
    EXPECT_EQ(nav.history(), (SettingsHistory{T::clipboard, {T::general}, {T::snippets}}));
    nav.navigate(T::ai);
    EXPECT_EQ(nav.history(), (SettingsHistory{T::ai, {T::general, T::clipboard}, {}}));
    nav.goForward(); // nothing forward
    nav.goBack();
    nav.goBack();
    nav.goBack(); // nothing back
    EXPECT_EQ(nav.history(), (SettingsHistory{T::general, {}, {T::ai, T::clipboard}}));
    // Two moves, one back, the repeat, the move to ai, one forward and three back make nine.
    EXPECT_EQ(historyNotes, 9); // every call notifies, changed or not

    // History is a path, not a set: notes stands in it twice.
    SettingsNavigationState dup(T::notes);
    dup.navigate(T::calendar);
    dup.navigate(T::notes);
    dup.navigate(T::calendar);
    EXPECT_EQ(dup.history().back, (std::vector<SettingsTab>{T::notes, T::calendar, T::notes}));
}

TEST(SettingsNavigationStateTest, TargetsMakeNumberedRequestsAndNavigationEndsTheFlash)
{
    // No pane is attached, so the test sets the flash by hand and nothing consumes the request.
    SettingsNavigationState nav(T::clipboard);
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::clipboard, "History"), "Keep history for");
    nav.navigate(T::clipboard, row);
    EXPECT_TRUE(nav.history().back.empty());
    EXPECT_EQ(nav.scrollRequest(), (SettingsScrollRequest{row, 1}));
    nav.setFlashing(row);
    nav.navigate(T::clipboard, row);
    EXPECT_EQ(nav.scrollRequest(), (SettingsScrollRequest{row, 2}));
    EXPECT_FALSE(nav.flashing());
    nav.setFlashing(row);
    nav.navigate(T::snippets); // no target: the request stays, the flash ends
    EXPECT_EQ(nav.requests(), 2);
    EXPECT_EQ(nav.scrollRequest(), (SettingsScrollRequest{row, 2}));
    EXPECT_FALSE(nav.flashing());
}

// The pane is declared last and so destroyed first, while the scheduler, the navigation state and
// the vector its callback writes to still exist. The callback holds this, so a rig must not be
// copied or moved once a pane is shown.
struct ScrollRig {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    SettingsNavigationState nav{T::general};
    std::vector<SettingsTarget> scrolled;
    std::optional<SettingsScrollTarget> pane;
    void show(SettingsTab tab)
    {
        // emplace() destroys the old pane before building the new one, as when the user changes
        // tabs.
        pane.emplace(nav, tab, scheduler, [this](const SettingsTarget& t) { scrolled.push_back(t); }, clock);
    }
};

TEST(SettingsScrollTargetTest, FlashesForTwoSecondsThenConsumesTheRequest)
{
    ScrollRig rig;
    const SettingsTarget a = SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Show animations");
    const SettingsTarget b = SettingsTarget::section(SettingsAnchor::of(T::general, "Search"));
    rig.show(T::general);
    rig.nav.navigate(T::general, a);
    EXPECT_TRUE(rig.scrolled.empty()); // waits one turn of the loop
    rig.scheduler.runDue();
    EXPECT_EQ(rig.scrolled, (std::vector<SettingsTarget>{a}));
    EXPECT_EQ(rig.nav.flashing(), a);
    rig.scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(rig.nav.flashing(), a);
    // A second request within the two seconds: the first clears nothing.
    rig.nav.navigate(T::general, b);
    EXPECT_FALSE(rig.nav.flashing());
    rig.scheduler.runDue();
    EXPECT_EQ(rig.nav.flashing(), b);
    // The first request's two seconds would end 1 ms into this stretch; b staying lit shows that
    // it has no effect left.
    rig.scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(rig.nav.flashing(), b);
    rig.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rig.nav.flashing());
    EXPECT_FALSE(rig.nav.scrollRequest());
    EXPECT_EQ(rig.scrolled.size(), 2u);
}

TEST(SettingsScrollTargetTest, TheFlashCountsTimeTheComputerSpentAsleep)
{
    ScrollRig rig;
    const SettingsTarget a = SettingsTarget::section(SettingsAnchor::of(T::general, "Search"));
    rig.show(T::general);
    rig.nav.navigate(T::general, a);
    rig.scheduler.runDue();
    rig.scheduler.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(rig.nav.flashing(), a);
    // A suspend: the calendar moves on, the scheduler's clock does not.
    rig.clock.setWallTime(rig.clock.now() + std::chrono::hours(1));
    // One 250 ms slice is enough: only 750 ms have been counted, but by the calendar the end
    // passed almost an hour ago.
    rig.scheduler.advance(std::chrono::milliseconds(250));
    EXPECT_FALSE(rig.nav.flashing());
    EXPECT_FALSE(rig.nav.scrollRequest());
}

TEST(SettingsScrollTargetTest, ARequestForAnotherTabWaitsForItsPane)
{
    ScrollRig rig;
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::permissions, "Microphone"), "Microphone");
    rig.show(T::general);
    rig.nav.navigate(T::permissions, row);
    rig.scheduler.advance(std::chrono::seconds(3));
    EXPECT_TRUE(rig.scrolled.empty());
    // The pane finds the waiting request as it is built; no new navigate() is needed.
    rig.show(T::permissions);
    rig.scheduler.advance(std::chrono::milliseconds(500));
    rig.pane.reset(); // left within the two seconds: the request stays
    rig.scheduler.advance(std::chrono::seconds(3));
    EXPECT_EQ(rig.nav.scrollRequest(), (SettingsScrollRequest{row, 1}));
    rig.show(T::permissions); // back again: scrolls and flashes once more
    rig.scheduler.advance(std::chrono::seconds(3));
    // Once for each time the permissions pane was shown; the second flash ran its full time and
    // consumed the request.
    EXPECT_EQ(rig.scrolled.size(), 2u);
    EXPECT_FALSE(rig.nav.scrollRequest());
}

} // namespace
} // namespace kv
