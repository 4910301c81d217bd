/*
 * Checks the typed settings against in-memory and on-disk key-value stores: what a fresh store
 * yields, which key each value lands under, how bad stored data is replaced, and who hears of a
 * change. Most tests seed the store, build the settings on it, then assign through a property and
 * look at the raw stored value, or go the other way through reload. Launch at login is the
 * exception, as its state lives in a login item. Later groups cover what is derived from the
 * settings or their surroundings: dark appearance, interface language, the locale environment and
 * the translations that are available.
 */
#include "settings/app_settings.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_language.h"
#include "settings/defaults_key.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

const QString kBundle = QStringLiteral("com.lornquist.kestrova");

// Owns the two stores that a settings object works on. Declare it before the result of make(), as
// the tests do, so that the settings are destroyed first. Values put into the defaults before
// make() are picked up at construction; later ones need reload().
struct Fixture {
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    std::unique_ptr<AppSettings> make() { return std::make_unique<AppSettings>(defaults, kBundle, login); }
};

TEST(AppSettings, FreshDomainGivesTheDefaults)
{
    Fixture f;
    // Registered before make(), because launchAtLogin takes its starting value from the login
    // item. The store itself stays empty, so true below can only come from here.
    f.login.setRegistered(true);
    auto s = f.make();
    EXPECT_EQ(s->clipboardDisabledApps.value(), (QStringList{"org.gnome.seahorse.Application", "org.kde.kwalletmanager5"}));
    EXPECT_EQ(s->fileSearchScopes.value(), QStringList{"~"});
    EXPECT_EQ(s->searchScopes.value(), QStringList{});
    EXPECT_TRUE(s->compactMode.value());
    EXPECT_FALSE(s->paletteDraggable.value());
    EXPECT_TRUE(s->launchAtLogin.value()); // only the login-item registration decides
    EXPECT_EQ(s->rootSearchSensitivity.value(), SearchSensitivity::medium);
    EXPECT_EQ(s->clipboardRetention.value(), ClipboardRetention::threeMonths);
    EXPECT_EQ(s->emojiGridColumns.value(), EmojiGridColumns::eight);
    EXPECT_EQ(s->dictationMode.value(), DictationMode::toggle);
    EXPECT_EQ(s->dictationIdleRelease.value(), DictationIdleRelease::oneMinute);
    EXPECT_EQ(s->calendarLauncherLimit.value(), CalendarLauncherLimit::five);
    EXPECT_EQ(s->calendarSpan.value(), MeetingSpan::todayAndTomorrow);
    EXPECT_EQ(s->joinWindowMinutes.value(), JoinWindow::five);
    EXPECT_EQ(s->hideCurrentEvent.value(), HideCurrentEvent::dontHide);
    EXPECT_EQ(s->compactBarCommands.value(), (std::vector<CommandID>{CommandID::clipboardHistory, CommandID::searchEmoji,
                                                                     CommandID::searchFiles, CommandID::searchQuicklinks}));
    EXPECT_EQ(s->language.value(), AppLanguage::english);
    // The arrow reaches the held value, here an optional. No folder chosen is an empty optional,
    // not an empty string.
    EXPECT_FALSE(s->notesFolder->has_value());
    EXPECT_EQ(s->windowGap.value(), 0);
    // The object writes nothing when it is made.
    EXPECT_EQ(f.defaults.changeCount(), 0);

    // Twenty-six switches default to true; a stored false is told apart from a missing key.
    int trueSwitches = 0;
// The if constexpr drops settings of other types at compile time, which is what lets one lambda
// take them all: an enum or a list could not stand in the condition. launchAtLogin is left out
// because this fixture registered the login item; counting it would give 27.
const auto count = [&](const auto& setting) {
        if constexpr (std::is_same_v<std::decay_t<decltype(setting.value())>, bool>) {
            if (setting.id() != SettingID::launchAtLogin && setting.value())
                ++trueSwitches;
        }
    };
// KV_APP_SETTINGS expands the macro once for each setting it lists, so a new switch is counted
// without touching this test. If it defaults to true, the total below has to go up by one.
#define KV_COUNT(T, name) count(s->name);
    KV_APP_SETTINGS(KV_COUNT)
#undef KV_COUNT
    EXPECT_EQ(trueSwitches, 26);
}

TEST(AppSettings, RenamedKeysAreUsedAndNeverThePropertyName)
{
    // The settings whose stored key differs from the property name. These keys are the storage
    // format: changing one would leave values already saved under the old key unread.
    const std::vector<std::pair<SettingID, const char*>> renamed{
        {SettingID::searchScopes, "launcherSearchScopes"}, {SettingID::clipboardRetention, "clipboardRetentionDays"},
        {SettingID::hyperKey, "hyperKeyPhysicalKey"}, {SettingID::language, "AppleLanguages"},
        {SettingID::calcNumberStyle, "calculatorNumberStyle"}, {SettingID::autoSwitchInputSourceID, "autoSwitchInputSource"},
        {SettingID::palettePositions, "palettePosition"}, {SettingID::dictationIdleRelease, "dictationIdleReleaseMinutes"},
        {SettingID::meetingBrowserBundleID, "meetingBrowser"}, {SettingID::windowGap, "windowManagementGap"},
        {SettingID::windowCycle, "windowManagementCycleMode"}, {SettingID::windowWrapsDisplays, "windowManagementWrapDisplays"},
        {SettingID::windowKeepsProportions, "windowManagementKeepProportions"}, {SettingID::supportRemindersEnabled, "supportReminders"},
    };
    // Guards the table above from the other side. It has 14 entries, so renaming one more key
    // gives 15 here and fails until both the table and the number are updated.
    int differing = 0;
    for (int i = 0; i < kSettingCount; ++i) {
        const auto id = static_cast<SettingID>(i);
        if (id != SettingID::launchAtLogin && settingKey(id) != settingName(id))
            ++differing;
    }
    EXPECT_EQ(differing, 14);

    Fixture f;
    // Seeded under the stored keys before make(): 7 has to come back as the week case and 12 as a
    // plain number.
    f.defaults.setValue("clipboardRetentionDays", DefaultsValue::integer(7));
    f.defaults.setValue("windowManagementGap", DefaultsValue::integer(12));
    f.defaults.setValue("meetingBrowser", DefaultsValue::string("org.mozilla.firefox"));
    f.defaults.setValue("clipboardRetention", DefaultsValue::integer(1)); // the property name: ignored
    auto s = f.make();
    EXPECT_EQ(s->clipboardRetention.value(), ClipboardRetention::week);
    EXPECT_EQ(s->windowGap.value(), 12);
    EXPECT_EQ(*s->meetingBrowserBundleID.value(), "org.mozilla.firefox");

    // The decoy has to go before the loop below, which demands that nothing is stored under any
    // property name. Left in place, it would look as if set() had written there.
    f.defaults.removeValue("clipboardRetention");
    s->clipboardRetention.set(ClipboardRetention::day);
    s->windowWrapsDisplays.set(false);
    s->autoSwitchInputSourceID.set(QStringLiteral("us"));
    s->supportRemindersEnabled.set(false);
    // Runs after the four assignments, so it also shows that set() writes to the renamed key only
    // and leaves no second copy under the property name.
    for (const auto& [id, key] : renamed) {
        EXPECT_EQ(settingKey(id), QString::fromLatin1(key));
        EXPECT_FALSE(f.defaults.value(settingName(id)).has_value()) << key;
    }
    EXPECT_EQ(f.defaults.value("windowManagementWrapDisplays"), DefaultsValue::boolean(false));
    EXPECT_EQ(f.defaults.value("autoSwitchInputSource"), DefaultsValue::string("us"));
    EXPECT_EQ(f.defaults.value("supportReminders"), DefaultsValue::boolean(false));

    // Every key of the settings is in the reload order, and only the 23 of other stores are not settings.
    int settingsKeys = 0;
    // Counts matching pairs, so a setting key missing from kDefaultsKeys lowers the total and one
    // listed twice raises it. The key is converted with its explicit length instead of relying on
    // a terminating zero.
    for (auto key : kDefaultsKeys) {
        for (int i = 0; i < kSettingCount; ++i) {
            if (settingKey(static_cast<SettingID>(i)) == QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())))
                ++settingsKeys;
        }
    }
    EXPECT_EQ(settingsKeys, 104);
}

TEST(AppSettings, UnusableStoredValuesReadAsTheDefault)
{
    // One raw value placed under one key, and a predicate on the settings built from it. The
    // predicate is type-erased because each row looks at a property of a different type.
    struct Case {
        const char* key;
        DefaultsValue stored;
        std::function<bool(const AppSettings&)> check;
    };
    // Enums match on the exact raw value and type: 45 is no retention, so three months applies;
    // "qwen-1.7b" is a raw value, while the case name "qwenLarge" is not. For the launcher limit
    // the integer 0 means all, but the string "0" is rejected. Switches are looser: integer 0
    // reads as false and "YES" as true. One wrong element discards a whole scope list or position
    // dictionary. Compact bar lists with five entries, duplicates or unknown commands fall back to
    // the four defaults, yet an empty list is kept. The sync set just drops what it does not know.
    const std::vector<Case> cases{
        {"popToRootTimeout", DefaultsValue::integer(45), [](auto& s) { return s.popToRootTimeout.value() == PopToRootTimeout::immediately; }},
        {"popToRootTimeout", DefaultsValue::integer(15), [](auto& s) { return s.popToRootTimeout.value() == PopToRootTimeout::afterFifteen; }},
        {"clipboardRetentionDays", DefaultsValue::integer(45), [](auto& s) { return s.clipboardRetention.value() == ClipboardRetention::threeMonths; }},
        {"emojiGridColumns", DefaultsValue::integer(11), [](auto& s) { return s.emojiGridColumns.value() == EmojiGridColumns::eight; }},
        {"dictationModel", DefaultsValue::string("qwen-1.7b"), [](auto& s) { return s.dictationModel.value() == DictationModel::qwenLarge; }},
        {"dictationModel", DefaultsValue::string("qwenLarge"), [](auto& s) { return s.dictationModel.value() == DictationModel::redux; }},
        {"rootSearchSensitivity", DefaultsValue::string("High"), [](auto& s) { return s.rootSearchSensitivity.value() == SearchSensitivity::medium; }},
        {"dictationMode", DefaultsValue::string("push"), [](auto& s) { return s.dictationMode.value() == DictationMode::toggle; }},
        {"dictationMode", DefaultsValue::string("pushToTalk"), [](auto& s) { return s.dictationMode.value() == DictationMode::pushToTalk; }},
        {"calendarSpan", DefaultsValue::integer(3), [](auto& s) { return s.calendarSpan.value() == MeetingSpan::todayAndTomorrow; }},
        {"calendarLauncherLimit", DefaultsValue::integer(0), [](auto& s) { return s.calendarLauncherLimit.value() == CalendarLauncherLimit::all; }},
        {"calendarLauncherLimit", DefaultsValue::integer(4), [](auto& s) { return s.calendarLauncherLimit.value() == CalendarLauncherLimit::five; }},
        {"calendarLauncherLimit", DefaultsValue::string("0"), [](auto& s) { return s.calendarLauncherLimit.value() == CalendarLauncherLimit::five; }},
        {"hideCurrentEvent", DefaultsValue::string("5"), [](auto& s) { return s.hideCurrentEvent.value() == HideCurrentEvent::dontHide; }},
        {"hideCurrentEvent", DefaultsValue::integer(0), [](auto& s) { return s.hideCurrentEvent.value() == HideCurrentEvent::automatically; }},
        {"dictationIdleReleaseMinutes", DefaultsValue::boolean(false), [](auto& s) { return s.dictationIdleRelease.value() == DictationIdleRelease::oneMinute; }},
        {"dictationIdleReleaseMinutes", DefaultsValue::integer(0), [](auto& s) { return s.dictationIdleRelease.value() == DictationIdleRelease::never; }},
        {"joinWindowMinutes", DefaultsValue::integer(0), [](auto& s) { return s.joinWindowMinutes.value() == JoinWindow::five; }},
        {"calendarMenuBarDisplay", DefaultsValue::integer(3), [](auto& s) { return s.calendarMenuBarDisplay.value() == CalendarMenuBarDisplay::disabled; }},
        {"appearance", DefaultsValue::string("Dark"), [](auto& s) { return s.appearance.value() == AppAppearance::system; }},
        {"dictationLanguage", DefaultsValue::string("english"), [](auto& s) { return !s.dictationLanguage->has_value(); }},
        {"dictationLanguage", DefaultsValue::string("English"), [](auto& s) { return s.dictationLanguage.value() == QStringLiteral("English"); }},
        {"fileSearchScopes", DefaultsValue::string("~/x"), [](auto& s) { return s.fileSearchScopes.value() == QStringList{"~"}; }},
        {"fileSearchScopes", DefaultsValue::array({DefaultsValue::string("/a"), DefaultsValue::integer(1)}),
         [](auto& s) { return s.fileSearchScopes.value() == QStringList{"~"}; }},
        {"clipboardEnabled", DefaultsValue::integer(0), [](auto& s) { return !s.clipboardEnabled.value(); }},
        {"paletteDraggable", DefaultsValue::string("YES"), [](auto& s) { return s.paletteDraggable.value(); }},
        {"compactBarCommands", DefaultsValue::stringArray({"command:clipboard-history", "command:search-emoji", "command:search-files", "command:search-quicklinks", "command:search-snippets"}),
         [](auto& s) { return s.compactBarCommands->size() == 4 && s.compactBarCommands->at(3) == CommandID::searchQuicklinks; }},
        {"compactBarCommands", DefaultsValue::stringArray({"command:ai-chat", "command:ai-chat"}), [](auto& s) { return s.compactBarCommands->size() == 4; }},
        {"compactBarCommands", DefaultsValue::stringArray({"command:nope"}), [](auto& s) { return s.compactBarCommands->size() == 4; }},
        {"compactBarCommands", DefaultsValue::stringArray({"command:quit"}), [](auto& s) { return s.compactBarCommands->size() == 4; }},
        {"compactBarCommands", DefaultsValue::stringArray({}), [](auto& s) { return s.compactBarCommands->empty(); }},
        {"compactBarCommands", DefaultsValue::stringArray({"command:ai-chat", "command:my-schedule"}),
         [](auto& s) { return s.compactBarCommands.value() == std::vector<CommandID>{CommandID::quickAI, CommandID::mySchedule}; }},
        {"iCloudSyncDisabledCategories", DefaultsValue::stringArray({"notes", "notes", "calendar"}),
         [](auto& s) { return s.iCloudSyncDisabledCategories.value() == std::set<SyncCategory>{SyncCategory::notes}; }},
        {"palettePosition", DefaultsValue::dictionary({{"a", DefaultsValue::array({DefaultsValue::real(1), DefaultsValue::real(2)})}, {"b", DefaultsValue::string("x")}}),
         [](auto& s) { return s.palettePositions->empty(); }},
    };
    for (const Case& c : cases) {
        // A new fixture for every row, since several rows use the same key and a value left by one
        // would hide the result of the next.
        Fixture f;
        f.defaults.setValue(QString::fromLatin1(c.key), c.stored);
        auto s = f.make();
        EXPECT_TRUE(c.check(*s)) << c.key;
    }
}

TEST(AppSettings, AssignmentWritesAlwaysAndNotifiesOnlyOnChange)
{
    Fixture f;
    auto s = f.make();
    int clipboardCalls = 0, otherCalls = 0, anyCalls = 0;
    auto a = s->clipboardEnabled.observe([&](bool) { ++clipboardCalls; });
    auto b = s->showInMenuBar.observe([&](bool) { ++otherCalls; });
    // Hears changes of every setting and gets the id of the one that changed, whereas the two
    // observers above are tied to a single property.
    auto c = s->observeAnyChange([&](const SettingID&) { ++anyCalls; });

    s->clipboardEnabled.set(true); // the same value: written, not notified
    EXPECT_EQ(f.defaults.value("clipboardEnabled"), DefaultsValue::boolean(true));
    EXPECT_EQ(clipboardCalls, 0);
    // Removing the key behind the object's back leaves its value at true. The next set(true)
    // changes nothing in memory, so the key can only reappear if the write does not depend on a
    // difference.
    f.defaults.removeValue("clipboardEnabled");
    s->clipboardEnabled.set(true);
    EXPECT_TRUE(f.defaults.value("clipboardEnabled").has_value()); // rewritten even though unchanged

    std::vector<bool> before;
    // Called before the new value is in place: on the change from true to false it receives true,
    // while an observe() callback runs for the completed change.
    auto w = s->clipboardEnabled.observeWillChange([&](bool current) { before.push_back(current); });
    s->clipboardEnabled.set(false);
    EXPECT_EQ(before, std::vector<bool>{true});
    EXPECT_EQ(clipboardCalls, 1);
    EXPECT_EQ(otherCalls, 0);
    // One in total, for the change to false. The two assignments of an equal value above reached
    // no observer of either kind.
    EXPECT_EQ(anyCalls, 1);

    s->autoSwitchInputSourceID.set(QStringLiteral("com.x"));
    // Assigning no value removes the key, so the next start sees it as missing and not as an empty
    // string.
    s->autoSwitchInputSourceID.set(std::nullopt);
    EXPECT_FALSE(f.defaults.value("autoSwitchInputSource").has_value());

    // The order of assignment does not reach the store: notes is given first here, but aiChats is
    // written first. A stable order keeps equal sets equal when stored values are compared.
    s->iCloudSyncOptedInCategories.set({SyncCategory::notes, SyncCategory::aiChats});
    EXPECT_EQ(f.defaults.value("iCloudSyncOptedInCategories"), DefaultsValue::stringArray({"aiChats", "notes"}));
    // Stored as a list with one language code, not as a plain string. resolveLanguage works on
    // such a list, and a bare string under this key counts as absent.
    s->language.set(AppLanguage::german);
    EXPECT_EQ(f.defaults.value("AppleLanguages"), DefaultsValue::stringArray({"de"}));
    // Forever has the raw value -1, so code that reads the stored number as a count of days has to
    // treat it separately.
    s->clipboardRetention.set(ClipboardRetention::forever);
    EXPECT_EQ(f.defaults.value("clipboardRetentionDays"), DefaultsValue::integer(-1));
    // modify() edits the current value and then stores it like an assignment. The list starts as
    // the four defaults, although none were stored, and loses its last entry, searchQuicklinks.
    s->compactBarCommands.modify([](auto& list) { list.pop_back(); });
    EXPECT_EQ(f.defaults.value("compactBarCommands"),
              DefaultsValue::stringArray({"command:clipboard-history", "command:search-emoji", "command:search-files"}));
}

TEST(AppSettings, LaunchAtLoginFollowsTheLoginItem)
{
    Fixture f;
    auto s = f.make();
    s->launchAtLogin.set(true);
    EXPECT_TRUE(f.login.isEnabled());
    EXPECT_FALSE(f.defaults.value("launchAtLogin").has_value());
    // From here the login item rejects changes, so the property and the real registration drift
    // apart: the property says false while the item stays enabled.
    f.login.setRefuse(true);
    s->launchAtLogin.set(false); // refused: logged, the property keeps the assigned value
    EXPECT_FALSE(s->launchAtLogin.value());
    EXPECT_TRUE(f.login.isEnabled());
    // Not reloaded.
    f.login.setRefuse(false);
    // The item is registered and the property says false, so a reload that looked at the login
    // item would turn it to true. It stays false, which shows that reload() leaves this setting
    // alone.
    f.login.setRegistered(true);
    s->reload();
    EXPECT_FALSE(s->launchAtLogin.value());
}

TEST(AppSettings, ReloadAssignsOnlyWhatChanged)
{
    Fixture f;
    auto s = f.make();
    MemoryLoginItem otherLogin;
    // Shares the defaults but has its own login item, so the stored values are the only link
    // between the two objects.
    AppSettings other(f.defaults, kBundle, otherLogin); // the other process, same domain

    // Counting per id makes the comparison below strict: it fails on a second notification for the
    // same setting as well as on one for any other setting.
    std::map<SettingID, int> notified;
    auto sub = s->observeAnyChange([&](const SettingID& id) { ++notified[id]; });
    // Nothing in the store differs from what the object holds, so nothing is assigned. Notifying
    // here would make every reload look like a change of all settings.
    s->reload();
    EXPECT_TRUE(notified.empty());

    other.clipboardEnabled.set(false);
    s->reload();
    EXPECT_EQ(notified, (std::map<SettingID, int>{{SettingID::clipboardEnabled, 1}}));
    EXPECT_FALSE(s->clipboardEnabled.value());
}

TEST(AppSettings, PalettePositionsFollowTheInterfaceSize)
{
    Fixture f;
    auto s = f.make();
    // A position is exactly two numbers, x and y. The entry with three stays in the dictionary,
    // but palettePosition() reports none for it.
    s->palettePositions.set({{"a", {100, 50}}, {"b", {1, 2, 3}}});
    EXPECT_FALSE(s->palettePosition("b").has_value());
    EXPECT_EQ(*s->palettePosition("a"), QPointF(100, 50));

    // Changing the size moves every usable position: x goes from 100 to 62.5, a shift of 37.5, and
    // y stays. The malformed entry is passed through untouched instead of being dropped.
    s->interfaceSize.set(InterfaceSize::large);
    EXPECT_EQ(*s->palettePosition("a"), QPointF(62.5, 50));
    EXPECT_EQ(s->palettePositions->at("b"), (std::vector<double>{1, 2, 3}));
    // The shift depends on the old and the new size, so going by way of larger and back to
    // standard cancels out and returns exactly 100.
    s->interfaceSize.set(InterfaceSize::larger);
    s->interfaceSize.set(InterfaceSize::standard);
    EXPECT_EQ(*s->palettePosition("a"), QPointF(100, 50));
    // An equal value is still written to the store, but the shift must hang on a real change, or
    // repeated assignments would push the palette further each time.
    s->interfaceSize.set(InterfaceSize::standard); // no shift
    EXPECT_EQ(*s->palettePosition("a"), QPointF(100, 50));

    // A reloaded size shifts this object's positions before the stored positions are compared.
    MemoryLoginItem otherLogin;
    AppSettings other(f.defaults, kBundle, otherLogin);
    // This stores the new size and also the positions already shifted by the other object, so x is
    // 62.5 in the store while this test's first object still holds 100.
    other.interfaceSize.set(InterfaceSize::large);
    int positionNotes = 0;
    auto sub = s->palettePositions.observe([&](const PalettePositions&) { ++positionNotes; });
    // The order inside reload() matters. The new size first shifts the object's own 100 to 62.5,
    // which then equals the stored value, so nothing more is assigned and one notification
    // results. Taking the stored 62.5 first and shifting afterwards would end at 25.
    s->reload();
    EXPECT_EQ(s->interfaceSize.value(), InterfaceSize::large);
    EXPECT_EQ(*s->palettePosition("a"), QPointF(62.5, 50));
    EXPECT_EQ(positionNotes, 1);

    // With true as the last argument the display is also entered in paletteExpandedCenterDisplays.
    // Passing no position removes both the position and that entry, even though the flag is still
    // true.
    s->setPalettePosition(QPointF(5, 6), "c", true);
    EXPECT_TRUE(s->paletteExpandedCenterDisplays->contains("c"));
    EXPECT_EQ(*s->palettePosition("c"), QPointF(5, 6));
    s->setPalettePosition(std::nullopt, "c", true);
    EXPECT_FALSE(s->paletteExpandedCenterDisplays->contains("c"));
    EXPECT_FALSE(s->palettePosition("c").has_value());
    // The dictionary remains in the store because it holds other displays, so the removed one has
    // to be looked for inside it. The assertion stops the test before an absent value is
    // dereferenced.
    const auto stored = f.defaults.value("palettePosition");
    ASSERT_TRUE(stored && stored->asDictionary());
    EXPECT_FALSE(stored->asDictionary()->contains("c"));
}

TEST(AppLanguage, ResolvesFromTheOwnListOrTheFirstSystemLanguage)
{
    // own is the application's stored list, where no value means the key is absent. That differs
    // from an empty list, which is an answer in itself.
    struct Case {
        std::optional<QStringList> own;
        QStringList system;
        AppLanguage expected;
    };
    // The own list wins whenever it exists: "ko" beats a Japanese system, and an empty list gives
    // English without asking the system. For system names the codeset is ignored, so "de_DE.UTF-8"
    // is German. The region matters for Chinese: zh_CN maps to the simplified script, while zh_TW
    // falls back to English.
    const std::vector<Case> cases{
        {std::nullopt, {"de_DE.UTF-8", "en_US.UTF-8"}, AppLanguage::german},
        {std::nullopt, {"it_IT.UTF-8", "fr_FR.UTF-8"}, AppLanguage::english}, // only the first counts
        {QStringList{"ko", "en"}, {"ja_JP"}, AppLanguage::korean},
        {QStringList{}, {"ja_JP"}, AppLanguage::english},
        {std::nullopt, {"zh_CN.UTF-8"}, AppLanguage::chineseSimplified},
        {std::nullopt, {"zh_TW"}, AppLanguage::english},
        {QStringList{"zh-Hans"}, {}, AppLanguage::chineseSimplified},
        {std::nullopt, {"pt_BR.UTF-8"}, AppLanguage::portuguese},
        {std::nullopt, {}, AppLanguage::english},
    };
    // The first system language labels a failure. The check for an empty list is needed because
    // first() must not be called on one.
    for (const Case& c : cases)
        EXPECT_EQ(resolveLanguage(c.own, c.system), c.expected) << (c.system.isEmpty() ? QString() : c.system.first()).toStdString();

    MemoryUserDefaults defaults;
    // Resolves the language and also writes it to the store, which is what makes the later call
    // with a Japanese system still return German.
    EXPECT_EQ(applyInterfaceLanguage(defaults, kBundle, {"de_DE.UTF-8"}), AppLanguage::german);
    EXPECT_EQ(defaults.value("AppleLanguages"), DefaultsValue::stringArray({"de"}));
    // A later start keeps the stored language whatever the system says now.
    EXPECT_EQ(applyInterfaceLanguage(defaults, kBundle, {"ja_JP.UTF-8"}), AppLanguage::german);
    defaults.setValue("AppleLanguages", DefaultsValue::string("ko")); // not a list: absent
    EXPECT_EQ(applyInterfaceLanguage(defaults, kBundle, {"ja_JP.UTF-8"}), AppLanguage::japanese);
    // Without a bundle identifier the system decides.
    EXPECT_EQ(currentLanguage(defaults, std::nullopt, {"fr_FR"}), AppLanguage::french);
}

TEST(SettingValueTypes, CaseOrderIsNotRawValueOrder)
{
    // The cases are listed in their own order, with all at the end, although its raw value 0 is
    // the smallest. Sorting by raw value would move it to the front.
    EXPECT_EQ(allCases<CalendarLauncherLimit>().back(), CalendarLauncherLimit::all);
    EXPECT_EQ(rawValue(CalendarLauncherLimit::all), 0);
    EXPECT_EQ(title(CalendarLauncherLimit::three), QStringLiteral("3 next"));
    EXPECT_EQ(title(PopToRootTimeout::afterFifteen), QStringLiteral("After 15 seconds"));
    EXPECT_EQ(title(HideCurrentEvent::dontHide), QStringLiteral("Keep visible — show time left"));
    EXPECT_FALSE(fromRawValue<AppAppearance>("Dark").has_value());
}

} // namespace
} // namespace kv

#include "platform/memory/memory_appearance.h"
#include "settings/appearance_mode.h"

namespace kv {
namespace {

// Each check gives the lower-ranked inputs the opposite answer, so it passes only if the right
// source decides. No preference and no answer from the desktop both fall through to the palette
// colour, where 240 counts as light and 30 as dark.
TEST(AppearanceMode, TheUsersChoiceWinsThenTheDesktopThenThePalette)
{
    const QColor light(240, 240, 240), dark(30, 30, 30);
    EXPECT_FALSE(isDarkAppearance(AppAppearance::light, SystemColorScheme::dark, dark));
    EXPECT_TRUE(isDarkAppearance(AppAppearance::dark, SystemColorScheme::light, light));
    EXPECT_TRUE(isDarkAppearance(AppAppearance::system, SystemColorScheme::dark, light));
    EXPECT_FALSE(isDarkAppearance(AppAppearance::system, SystemColorScheme::light, dark));
    EXPECT_TRUE(isDarkAppearance(AppAppearance::system, SystemColorScheme::noPreference, dark));
    EXPECT_FALSE(isDarkAppearance(AppAppearance::system, std::nullopt, light));

    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings(defaults, QStringLiteral("com.lornquist.kestrova"), login);
    MemoryAppearance desktop;
    // Declared after the settings and the desktop source it follows, so it is destroyed before
    // them.
    AppearanceMode mode(settings, desktop, light);
    int changes = 0;
    auto sub = mode.isDark().observe([&](bool) { ++changes; });
    EXPECT_FALSE(mode.isDark().value());
    desktop.set(SystemColorScheme::dark);
    EXPECT_TRUE(mode.isDark().value());
    settings.appearance.set(AppAppearance::light);
    EXPECT_FALSE(mode.isDark().value());
    desktop.set(SystemColorScheme::light); // the user's choice still wins: no change
    // The desktop turning dark is the first change and the user choosing light the second. The
    // last desktop change leaves the result at false, and observers hear only of a changed result.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace kv

#include <cstdlib>

namespace kv {
namespace {

TEST(AppLanguage, SystemLanguagesComeFromTheLocaleEnvironment)
{
    // The four locale variables for one run. A null pointer means the variable is unset, an empty
    // string that it is set but empty.
    struct Env {
        const char *language, *all, *messages, *lang;
        QStringList expected;
    };
    // LANGUAGE comes first and is split at its colons, then LC_ALL, LC_MESSAGES and LANG, where
    // the first one set decides. An empty LANGUAGE is passed over. "C.UTF-8" in LC_ALL names no
    // language but still hides the German LANG, so the result is empty.
    const std::vector<Env> cases{
        {"de_DE:en_US", "fr_FR.UTF-8", nullptr, "ja_JP.UTF-8", {"de_DE", "en_US"}},
        {nullptr, nullptr, "pt_BR.UTF-8", "ja_JP.UTF-8", {"pt_BR.UTF-8"}},
        {"", nullptr, nullptr, "zh_TW.UTF-8", {"zh_TW.UTF-8"}},
        {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    // Copied into strings because the pointer from getenv may not survive a later setenv. The
    // optional keeps an unset variable apart from an empty one, so that both can be restored
    // exactly.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    // Null has to go to unsetenv, since setenv needs a real string. The 1 makes setenv replace an
    // existing value.
    auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    // All four variables are set or cleared for each row, so neither the previous row nor the
    // machine's own locale can leak in.
    for (const Env& e : cases) {
        set("LANGUAGE", e.language);
        set("LC_ALL", e.all);
        set("LC_MESSAGES", e.messages);
        set("LANG", e.lang);
        // A failed expectation lets the test go on, so the environment is still restored below. An
        // assertion would return early and leave the changed locale to the tests that follow.
        EXPECT_EQ(systemLanguages(), e.expected);
    }
    for (const auto& [name, value] : saved)
        set(name.c_str(), value ? value->c_str() : nullptr);
}

} // namespace
} // namespace kv

#include "platform/linux/file_user_defaults.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

namespace kv {
namespace {

TEST(AppSettings, EveryKindSurvivesTheDefaultsFile)
{
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const QString path = FileUserDefaults::pathForDomain(home.paths(), kBundle);
    MemoryLoginItem login;
    {
        // Lives in an inner scope so that this store and its settings are gone before the file is
        // opened again. What is read afterwards can only come from the file.
        FileUserDefaults defaults(path, scheduler);
        AppSettings s(defaults, kBundle, login);
        // The values are picked to be easy to lose: raw values of 0 and -1, a negative gap, a
        // false for a switch that defaults to true, and a position with a fraction and a negative
        // part. A setting that failed to survive would show its default instead.
        s.searchScopes.set({"/opt/apps"});
        s.clipboardRetention.set(ClipboardRetention::forever);
        s.hyperKey.set(HyperKeyPhysicalKey::rightOption);
        s.language.set(AppLanguage::chineseSimplified);
        s.compactBarCommands.set({CommandID::quickAI});
        s.notesFolder.set(QStringLiteral("~/Notes"));
        s.palettePositions.set({{"display-1", {10.5, -3}}});
        s.paletteExpandedCenterDisplays.set({"display-1"});
        s.hideCurrentEvent.set(HideCurrentEvent::automatically);
        s.calendarLauncherLimit.set(CalendarLauncherLimit::all);
        s.dictationIdleRelease.set(DictationIdleRelease::never);
        s.windowGap.set(-5);
        s.iCloudSyncDisabledCategories.set({SyncCategory::windowMode, SyncCategory::aiChats});
        s.clipboardEnabled.set(false);
        s.dictationLanguage.set(QStringLiteral("Thai"));
        // The test does not advance the manual clock, so it asks for the write explicitly. Without
        // a written file the checks below would mean nothing, hence an assertion.
        ASSERT_TRUE(defaults.flush());
    }
    FileUserDefaults defaults(path, scheduler);
    AppSettings s(defaults, kBundle, login);
    EXPECT_EQ(s.searchScopes.value(), QStringList{"/opt/apps"});
    EXPECT_EQ(s.clipboardRetention.value(), ClipboardRetention::forever);
    EXPECT_EQ(s.hyperKey.value(), HyperKeyPhysicalKey::rightOption);
    EXPECT_EQ(s.language.value(), AppLanguage::chineseSimplified);
    EXPECT_EQ(s.compactBarCommands.value(), std::vector<CommandID>{CommandID::quickAI});
    EXPECT_EQ(*s.notesFolder.value(), "~/Notes");
    EXPECT_EQ(*s.palettePosition("display-1"), QPointF(10.5, -3));
    EXPECT_TRUE(s.paletteExpandedCenterDisplays->contains("display-1"));
    EXPECT_EQ(s.hideCurrentEvent.value(), HideCurrentEvent::automatically);
    EXPECT_EQ(s.calendarLauncherLimit.value(), CalendarLauncherLimit::all);
    EXPECT_EQ(s.dictationIdleRelease.value(), DictationIdleRelease::never);
    EXPECT_EQ(s.windowGap.value(), -5);
    EXPECT_EQ(s.iCloudSyncDisabledCategories.value(), (std::set<SyncCategory>{SyncCategory::windowMode, SyncCategory::aiChats}));
    EXPECT_FALSE(s.clipboardEnabled.value());
    EXPECT_EQ(*s.dictationLanguage.value(), "Thai");
}

} // namespace
} // namespace kv

#include <QDir>
#include <QFile>

namespace kv {
namespace {

TEST(AppLanguage, OnlyLanguagesWithATranslationAreOffered)
{
    kv::testing::TemporaryHome home;
    const QString carried = home.path() + QStringLiteral("/translations");
    const QString other = home.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(carried);
    QDir().mkpath(other);
    // Only the German file here can count. The French one has the wrong ending, and "zh" is not
    // the code used for simplified Chinese, which is "zh-Hans".
    for (const char* name : {"/kestrova_de.qm", "/kestrova_zh.qm", "/kestrova_fr.ts"}) {
        QFile file(carried + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Opening for writing is enough to create the file, and it stays empty: the name decides, not
    // the content.
    QFile(other + QStringLiteral("/kestrova_zh-Hans.qm")).open(QIODevice::WriteOnly);
    // English needs no file; "zh" is no language the program knows, a .ts is not built.
    EXPECT_EQ(shippedLanguages({}), std::vector<AppLanguage>{AppLanguage::english});
    // The folders are searched together: German comes from the first and simplified Chinese from
    // the second, with English added without a file.
    EXPECT_EQ(shippedLanguages({carried, other}),
              (std::vector<AppLanguage>{AppLanguage::english, AppLanguage::german, AppLanguage::chineseSimplified}));
}

} // namespace
} // namespace kv

#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace kv {
namespace {

TEST(AppLanguage, QtsOwnCatalogueLoadsForTheChosenLanguage)
{
    QTranslator english;
    // False is the expected answer for English, so a caller cannot take it as an error in itself.
    // This check stands before the skip because it needs no installed catalogue.
    EXPECT_FALSE(loadToolkitCatalogue(english, AppLanguage::english));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The German file stands in for the whole set. On a machine without the catalogues the test is
    // reported as skipped, not as failed.
    if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_de.qm")))
        GTEST_SKIP() << "Qt's catalogues (qt6-translations-l10n) are not installed";
    // The toolkit's standard buttons, as its dialogs show them.
    const struct {
        AppLanguage language;
        const char* cancel;
    } cases[]{{AppLanguage::german, "Abbrechen"}, {AppLanguage::french, "Annuler"}, {AppLanguage::chineseSimplified, "取消"}};
    for (const auto& c : cases) {
        // A new translator for each language, so a catalogue loaded earlier cannot answer for a
        // later one. It is asked directly and not installed in the application, which leaves other
        // tests unaffected.
        QTranslator translator;
        ASSERT_TRUE(loadToolkitCatalogue(translator, c.language)) << int(c.language);
        // Both the context and the source text must match the catalogue's entry. The expected text
        // is decoded as UTF-8 because the Chinese one lies outside Latin-1.
        EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel)) << int(c.language);
    }
}

} // namespace
} // namespace kv
