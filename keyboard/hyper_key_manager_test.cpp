#include "keyboard/hyper_key_manager.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

#include "testing/event_loop.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include <thread>
#include <chrono>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kCaps = 66, kK = 45;

// A keymap in memory: which key is changed, the records it handed out and restored, and what
// the quick press did.
class FakeKeymap final : public HyperKeymap {
public:
    std::optional<std::uint32_t> installed;
    bool refuses = false;
    bool refusesRestore = false;
    bool hangs = false;
    bool capsLock = false;
    int escapes = 0;
    std::vector<QByteArray> restored;
    std::vector<QString> events; // in order: "keep", "change", "restore"
    HyperKeymap::KeyCallback tap;
    std::function<void()> keymapChanged;
    std::function<void()> devicesChanged;

    // The devices whose key an install reads anew (the others still hold the change), and what
    // it reads there.
    std::vector<int> readDevices{3};
    QString definition = QStringLiteral("own");

    std::expected<QByteArray, QString> install(std::uint32_t keycode, bool, std::function<bool(const QByteArray&)> keep) override
    {
        QJsonArray keys;
        for (const int device : readDevices)
            keys.append(QJsonObject{{"device", device}, {"keycode", int(keycode)}, {"definition", definition}});
        const QByteArray record = QJsonDocument(keys).toJson(QJsonDocument::Compact);
        events.push_back(QStringLiteral("keep"));
        if (keep && !keep(record))
            return std::unexpected(QStringLiteral("not kept"));
        if (refuses)
            return std::unexpected(QStringLiteral("The X server refused to change the keyboard's keymap."));
        events.push_back(QStringLiteral("change"));
        installed = keycode;
        return record;
    }
    std::expected<void, RestoreFailure> restore(const QByteArray& record) override
    {
        // An X server that stopped answering: the round trips never return.
        while (hangs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        events.push_back(QStringLiteral("restore"));
        restored.push_back(record);
        if (refusesRestore)
            return std::unexpected(RestoreFailure{QStringLiteral("refused"), true});
        installed.reset();
        return {};
    }
    bool isInstalled(std::uint32_t keycode) const override { return installed == keycode; }
    Subscription observeKeys(KeyCallback callback) override
    {
        tap = std::move(callback);
        return Subscription([this] { tap = nullptr; });
    }
    // A raw key, as the key thread would hand it over.
    void keys(std::uint32_t keycode, bool down, double seconds)
    {
        if (tap)
            tap(keycode, down, seconds, actions);
    }
    Subscription observeDevices(std::function<void()> callback) override
    {
        devicesChanged = std::move(callback);
        return Subscription([this] { devicesChanged = nullptr; });
    }
    Subscription observeKeymap(std::function<void()> callback) override
    {
        keymapChanged = std::move(callback);
        return Subscription([this] { keymapChanged = nullptr; });
    }
    bool capsLockOn() const override { return capsLock; }
    void setCapsLock(bool on) override { capsLock = on; }
    QString displayName() const override { return QStringLiteral(":7"); }
    QStringList remappedKeyboards(std::uint32_t keycode) const override
    {
        return installed == keycode ? QStringList{QStringLiteral("AT Translated Set 2 keyboard")} : QStringList();
    }
    QStringList xkbOptions() const override { return options; }
    QStringList options;

    struct Actions final : TapActions {
        FakeKeymap& keymap;
        explicit Actions(FakeKeymap& k) : keymap(k) {}
        void postEscape() override { ++keymap.escapes; }
        bool capsLockOn() override { return keymap.capsLock; }
        void setCapsLock(bool on) override { keymap.capsLock = on; }
        QStringList xkbOptions() override { return keymap.options; }
    } actions{*this};
};

struct Rig {
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    FakeKeymap keymap;
    QString boot = QStringLiteral("boot-1");
    HyperKeyManager manager{settings, defaults, &keymap, [this] { return boot; }};

    std::optional<QJsonObject> record() const
    {
        const auto value = defaults.stringValue(QString::fromLatin1(HyperKeyManager::recordKey));
        if (!value)
            return std::nullopt;
        return QJsonDocument::fromJson(value->toUtf8()).object();
    }
    void storeRecord(const QString& session, const QByteArray& keys = "[{\"key\":66}]")
    {
        defaults.setValue(QString::fromLatin1(HyperKeyManager::recordKey),
                          DefaultsValue::string(QStringLiteral("{\"session\":\"%1\",\"keys\":%2}").arg(session, QString::fromUtf8(keys))));
    }
};

TEST(HyperKeyManager, KeepsTheRecordBeforeChangingAndGivesTheKeyboardBackAtStop)
{
    Rig rig;
    rig.keymap.capsLock = true;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
    rig.manager.start();
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::running);
    EXPECT_EQ(rig.keymap.installed, kCaps);
    EXPECT_EQ(rig.keymap.events, (std::vector<QString>{"keep", "change"}));
    ASSERT_TRUE(rig.record().has_value());
    EXPECT_EQ(rig.record()->value(QStringLiteral("session")).toString(), QStringLiteral("boot-1|:7"));
    EXPECT_FALSE(rig.keymap.capsLock); // cleared once the key really holds the modifiers

    // A lone tap types Escape; a chord does not.
    rig.keymap.keys(kCaps, true, 1.0);
    rig.keymap.keys(kCaps, false, 1.1);
    EXPECT_EQ(rig.keymap.escapes, 1);
    rig.keymap.keys(kCaps, true, 2.0);
    rig.keymap.keys(kK, true, 2.1);
    rig.keymap.keys(kK, false, 2.2);
    rig.keymap.keys(kCaps, false, 2.3);
    EXPECT_EQ(rig.keymap.escapes, 1);

    // A keyboard plugged in: its original joins the record.
    rig.keymap.readDevices = {12};
    rig.keymap.devicesChanged();
    EXPECT_EQ(rig.record()->value(QStringLiteral("keys")).toArray().size(), 2);

    // setxkbmap replaced the keymap: changed again from a fresh record.
    rig.keymap.installed.reset();
    rig.keymap.keymapChanged();
    EXPECT_EQ(rig.keymap.installed, kCaps);

    rig.manager.stop(true);
    EXPECT_FALSE(rig.keymap.installed.has_value());
    EXPECT_FALSE(rig.record().has_value());
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::off);
}

// An exit() that skips the quit gives the keyboard back from its exit handler; where the X
// server hangs there, the process still ends, with the exit's status, and the record is left
// for the next start. In a process of its own, as the exit is real.
TEST(HyperKeyManager, AnExitWhileTheXServerHangsStillEndsWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A give-back that never ends fails the test rather than hanging it.
            ::alarm(60);
            auto* rig = new Rig;
            rig->settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
            rig->manager.start();
            if (rig->manager.status() != HyperKeyManager::Status::running)
                std::_Exit(2);
            rig->keymap.hangs = true;
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(HyperKeyManager, RecoveryRecordsOfThisSessionAreRestoredOthersDropped)
{
    struct Case {
        const char* what;
        QString session;
        QByteArray keys;
        bool restores;
    };
    const Case cases[]{
        {"after a crash of this session", QStringLiteral("boot-1|:7"), "[{\"key\":66}]", true},
        {"another boot", QStringLiteral("boot-0|:7"), "[{\"key\":66}]", false},
        {"another X server", QStringLiteral("boot-1|:8"), "[{\"key\":66}]", false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.storeRecord(c.session, c.keys);
        rig.manager.start(); // hyper key off
        EXPECT_EQ(rig.keymap.restored.size(), c.restores ? 1u : 0u) << c.what;
        EXPECT_FALSE(rig.record().has_value()) << c.what;
        EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::off) << c.what;
    }
    // An undecodable record is dropped and changes nothing.
    Rig rig;
    rig.defaults.setValue(QString::fromLatin1(HyperKeyManager::recordKey), DefaultsValue::string(QStringLiteral("{nope")));
    rig.manager.start();
    EXPECT_TRUE(rig.keymap.restored.empty());
    EXPECT_FALSE(rig.record().has_value());
}

// setxkbmap reached only some keyboards: those still changed are given back from the first
// record, the others get the definition the new keymap gave them.
TEST(HyperKeyManager, ANewKeymapOnSomeKeyboardsKeepsTheOthersRecorded)
{
    Rig rig;
    rig.keymap.readDevices = {256, 12};
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.manager.start();
    ASSERT_EQ(rig.keymap.installed, kCaps);

    rig.keymap.installed.reset();
    rig.keymap.readDevices = {256};
    rig.keymap.definition = QStringLiteral("from setxkbmap");
    rig.keymap.keymapChanged();
    ASSERT_EQ(rig.keymap.installed, kCaps);

    rig.manager.stop(true);
    ASSERT_EQ(rig.keymap.restored.size(), 1u);
    std::map<int, QStringList> byDevice;
    for (const QJsonValue& key : QJsonDocument::fromJson(rig.keymap.restored.front()).array())
        byDevice[key[QLatin1StringView("device")].toInt()] << key[QLatin1StringView("definition")].toString();
    EXPECT_EQ(byDevice, (std::map<int, QStringList>{{12, {"own"}}, {256, {"from setxkbmap"}}}));
    EXPECT_FALSE(rig.record().has_value());
}

// "Trigger Caps Lock": a tap while the lock is on turns it off; with Caps Lock as the layout
// switch a short tap switches layouts and a longer one locks; otherwise a very short tap is
// taken for a brush and ignored.
TEST(HyperKeyManager, TheOriginalKeysQuickPressLocksOrSwitchesLayouts)
{
    struct Case {
        const char* what;
        QStringList options;
        bool lockedBefore;
        double heldFor;
        bool lockedAfter;
        int switches;
    };
    const Case cases[]{
        {"a short tap with the layout switch", {"grp:caps_toggle"}, false, 0.1, false, 1},
        {"a long tap with the layout switch", {"grp:caps_toggle"}, false, 0.2, true, 0},
        {"a tap without it", {"grp:alt_shift_toggle"}, false, 0.1, true, 0},
        {"a brush without it", {}, false, 0.05, false, 0},
        {"a tap while locked", {"grp:caps_toggle"}, true, 0.1, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        int switches = 0;
        rig.manager.switchInputSource = [&switches] { ++switches; };
        rig.keymap.options = c.options;
        rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
        rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::originalKey);
        rig.manager.start();
        rig.keymap.capsLock = c.lockedBefore;
        rig.keymap.keys(kCaps, true, 1.0);
        rig.keymap.keys(kCaps, false, 1.0 + c.heldFor);
        EXPECT_EQ(rig.keymap.capsLock, c.lockedAfter) << c.what;
        // The layout switch is the main thread's: queued there, so delivered by the next turn.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(switches, c.switches) << c.what;
        EXPECT_EQ(rig.keymap.escapes, 0) << c.what;
    }
}

// A layout switch still on its way to the main thread belongs to the key as it was: a restart
// (or a new keymap) meanwhile drops it.
TEST(HyperKeyManager, ALayoutSwitchQueuedBeforeARestartIsDropped)
{
    Rig rig;
    int switches = 0;
    rig.manager.switchInputSource = [&switches] { ++switches; };
    rig.keymap.options = {QStringLiteral("grp:caps_toggle")};
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::originalKey);
    rig.manager.start();
    rig.keymap.keys(kCaps, true, 1.0);
    rig.keymap.keys(kCaps, false, 1.1);
    rig.manager.restart();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(switches, 0);

    rig.keymap.keys(kCaps, true, 2.0);
    rig.keymap.keys(kCaps, false, 2.1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(switches, 1);
    rig.manager.stop(true);
}

// A keyboard the server would not give back keeps its record, so that a later stop or start
// can still put it back; once it is back the record goes.
TEST(HyperKeyManager, TheRecordStaysUntilTheKeyboardIsReallyGivenBack)
{
    Rig rig;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.manager.start();
    ASSERT_EQ(rig.keymap.installed, kCaps);
    rig.keymap.refusesRestore = true;
    rig.manager.stop(true);
    ASSERT_TRUE(rig.record().has_value());
    EXPECT_EQ(rig.record()->value(QStringLiteral("session")).toString(), QStringLiteral("boot-1|:7"));
    EXPECT_EQ(rig.record()->value(QStringLiteral("keys")).toArray().size(), 1);

    rig.keymap.refusesRestore = false;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::none);
    rig.manager.start();
    EXPECT_FALSE(rig.keymap.installed.has_value());
    EXPECT_EQ(rig.keymap.restored.size(), 2u);
    EXPECT_FALSE(rig.record().has_value());
}

TEST(HyperKeyManager, WithoutAKeymapOrWhenRefusedTheCapsLockLockIsLeftAlone)
{
    Rig rig;
    rig.keymap.refuses = true;
    rig.keymap.capsLock = true;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    std::vector<QString> problems;
    rig.manager.onProblem = [&problems](const QString& sentence) { problems.push_back(sentence); };
    rig.manager.start();
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::remapUnavailable);
    EXPECT_EQ(problems, std::vector<QString>{QStringLiteral("The X server refused to change the keyboard's keymap.")});
    EXPECT_TRUE(rig.keymap.capsLock);

    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    settings.hyperKey.set(HyperKeyPhysicalKey::rightCommand);
    HyperKeyManager noDesktop(settings, defaults, nullptr, [] { return QString(); });
    noDesktop.start();
    EXPECT_EQ(noDesktop.status(), HyperKeyManager::Status::needsAccessibility);
    // The setting turned off: nothing to do.
    settings.hyperKey.set(HyperKeyPhysicalKey::none);
    EXPECT_EQ(noDesktop.status(), HyperKeyManager::Status::off);
}

// The snapshot the settings window shows: the key and the keyboards while active, XKB options
// that move Caps Lock only for Caps Lock, and the status it tells its observers.
TEST(HyperKeyManager, DiagnosticsFollowTheKeyAndTheStatusIsObserved)
{
    Rig rig;
    rig.keymap.options = {QStringLiteral("caps:escape")};
    std::vector<QString> statuses;
    Subscription watch = rig.manager.observeStatus(
        [&](const HyperKeyManager::Status& s) { statuses.push_back(HyperKeyManager::statusRawValue(s)); });
    HyperKeyDiagnostics off = rig.manager.diagnoseConflicts();
    EXPECT_FALSE(off.isActive);
    EXPECT_FALSE(off.activeKeyTitle);
    EXPECT_TRUE(off.remappedKeyboards.isEmpty());
    EXPECT_TRUE(off.capsLockMappingConflicts.isEmpty());

    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.manager.start();
    const HyperKeyDiagnostics on = rig.manager.diagnoseConflicts();
    EXPECT_TRUE(on.isActive);
    EXPECT_EQ(on.activeKeyTitle, hyperKeyTitle(HyperKeyPhysicalKey::capsLock));
    EXPECT_EQ(on.remappedKeyboards, QStringList{"AT Translated Set 2 keyboard"});
    EXPECT_EQ(on.capsLockMappingConflicts, QStringList{"All keyboards (caps:escape)"});
    EXPECT_FALSE(on.eventTapEnabled); // X11 has no event taps: shown as not applicable

    rig.settings.hyperKey.set(HyperKeyPhysicalKey::rightCommand);
    EXPECT_TRUE(rig.manager.diagnoseConflicts().capsLockMappingConflicts.isEmpty());
    rig.manager.restart();
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::running);
    rig.manager.stop(true);
    EXPECT_EQ(statuses, (std::vector<QString>{"active", "off", "active", "off"}));
}

// A held Caps Lock whose release goes to a password prompt's grab is forgotten, so no quick press
// fires later; the diagnosis says secure input is on while it is.
TEST(HyperKeyManager, SecureInputForgetsAHeldKeyAndIsDiagnosed)
{
    Rig rig;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
    rig.manager.start();
    EXPECT_FALSE(rig.manager.diagnoseConflicts().secureInput);
    rig.keymap.keys(kCaps, true, 1.0);
    rig.manager.secureInputChanged(true);
    rig.keymap.keys(kCaps, false, 1.1);
    EXPECT_EQ(rig.keymap.escapes, 0);
    // A whole tap while it stays on types nothing into the field that holds the keyboard.
    rig.keymap.keys(kCaps, true, 1.5);
    rig.keymap.keys(kCaps, false, 1.6);
    EXPECT_EQ(rig.keymap.escapes, 0);
    EXPECT_EQ(rig.manager.diagnoseConflicts().secureInput, HyperKeyDiagnostics::SecureInput{});
    rig.manager.secureInputChanged(false);
    EXPECT_FALSE(rig.manager.diagnoseConflicts().secureInput);
    rig.keymap.keys(kCaps, true, 2.0);
    rig.keymap.keys(kCaps, false, 2.1);
    EXPECT_EQ(rig.keymap.escapes, 1);
    rig.manager.stop(true);
}

// Sleep, a locked screen and a session switched away give the keyboard back until every reason
// is gone; a pause noted before the start holds from the start.
TEST(HyperKeyManager, PausesGiveTheKeyboardBackUntilEveryReasonIsGone)
{
    struct Session final : SessionStateSource {
        SessionState now;
        ObserverList<bool> observers;
        SessionState state() const override { return now; }
        Subscription observe(std::function<void()> callback) override
        {
            return observers.add([callback = std::move(callback)](const bool&) { callback(); });
        }
        void set(SessionState s)
        {
            now = s;
            observers.notify(true);
        }
    } session;
    Rig rig;
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    session.now.locked = true;
    rig.manager.followSession(session);
    rig.manager.start();
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::paused);
    EXPECT_FALSE(rig.keymap.installed);

    session.set({false, false, true});
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::running);
    EXPECT_EQ(rig.keymap.installed, kCaps);
    session.set({false, true, true}); // locked, then asleep: both must end
    session.set({true, true, true});
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::paused);
    EXPECT_FALSE(rig.keymap.installed);
    session.set({false, true, true});
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::paused);
    session.set({false, false, false}); // switched away
    EXPECT_EQ(HyperKeyManager::statusRawValue(rig.manager.status()), QStringLiteral("paused"));
    session.set({false, false, true});
    EXPECT_EQ(rig.keymap.installed, kCaps);

    // No key chosen wins over a pause.
    session.set({true, false, true});
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::none);
    EXPECT_EQ(rig.manager.status(), HyperKeyManager::Status::off);
    rig.manager.stop(true);
}

// While blocked, the copy that waits touches neither the keyboard nor the recovery record: a
// record it shares with the holder would otherwise be given back, or retried, every second.
TEST(HyperKeyManager, ABlockedCopyOnlyTriesTheLockUntilItIsFree)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/com.kestrova.hyper-key.lock");
    Rig first, second;
    first.manager.setInstanceLock(path);
    second.manager.setInstanceLock(path);
    first.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    second.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    first.manager.start();
    // A record of this session whose keys cannot all be given back stays for the next try.
    second.storeRecord(QStringLiteral("boot-1|:7"));
    second.keymap.refusesRestore = true;
    second.manager.start();
    ASSERT_EQ(second.manager.status(), HyperKeyManager::Status::blocked);
    const auto restoresAtStart = second.keymap.restored.size();
    const auto recordAtStart = second.defaults.stringValue(QString::fromLatin1(HyperKeyManager::recordKey));

    testing::spinFor(2500ms);
    EXPECT_EQ(second.keymap.restored.size(), restoresAtStart);
    EXPECT_EQ(second.defaults.stringValue(QString::fromLatin1(HyperKeyManager::recordKey)), recordAtStart);
    EXPECT_EQ(second.manager.status(), HyperKeyManager::Status::blocked);

    first.manager.stop(true);
    second.keymap.refusesRestore = false;
    EXPECT_TRUE(testing::waitUntil([&] { return second.manager.status() == HyperKeyManager::Status::running; }, 30s));
    EXPECT_EQ(second.keymap.installed, kCaps);
    second.manager.stop(true);
}

// The recovery record is shared by every copy of the user's: one that starts, stops or is
// switched off while another holds the lock gives back none of the holder's keys and keeps
// its record, so the holder still has it after a crash.
TEST(HyperKeyManager, ACopyWithoutTheLockGivesBackNothingOfTheHolders)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/com.kestrova.hyper-key.lock");
    RemapInstanceLock holder(path);
    ASSERT_TRUE(holder.acquire());
    for (const HyperKeyPhysicalKey key : {HyperKeyPhysicalKey::none, HyperKeyPhysicalKey::capsLock}) {
        Rig rig;
        rig.manager.setInstanceLock(path);
        rig.settings.hyperKey.set(key);
        rig.storeRecord(QStringLiteral("boot-1|:7"));
        const auto stored = rig.defaults.stringValue(QString::fromLatin1(HyperKeyManager::recordKey));
        rig.manager.start();
        rig.settings.hyperKey.set(HyperKeyPhysicalKey::none);
        rig.manager.stop(true);
        EXPECT_TRUE(rig.keymap.restored.empty()) << int(key);
        EXPECT_EQ(rig.defaults.stringValue(QString::fromLatin1(HyperKeyManager::recordKey)), stored) << int(key);
    }
    // Once the lock is free, the next start gives the record back.
    holder.release();
    Rig rig;
    rig.manager.setInstanceLock(path);
    rig.storeRecord(QStringLiteral("boot-1|:7"));
    rig.manager.start();
    EXPECT_EQ(rig.keymap.restored.size(), 1u);
    EXPECT_FALSE(rig.record().has_value());
    EXPECT_TRUE(RemapInstanceLock(path).acquire()) << "the lock taken for the restore was kept";
}

// Two copies over one lock file: the second leaves the keyboard alone, says so once, and takes
// the keyboard by itself once the first gives it back.
TEST(HyperKeyManager, OnlyTheHolderOfTheLockChangesTheKeyboard)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/com.kestrova.hyper-key.lock");
    Rig first, second;
    first.manager.setInstanceLock(path);
    second.manager.setInstanceLock(path);
    QStringList problems;
    second.manager.onProblem = [&](const QString& sentence) { problems << sentence; };
    first.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    second.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    first.manager.start();
    second.manager.start();
    EXPECT_EQ(first.manager.status(), HyperKeyManager::Status::running);
    EXPECT_EQ(second.manager.status(), HyperKeyManager::Status::blocked);
    EXPECT_EQ(second.manager.statusObject(),
              (QJsonObject{{"blocked", QJsonObject{{"appName", "Kestrova"}}}}));
    EXPECT_FALSE(second.keymap.installed);
    // Looks again every second while blocked, without saying it again.
    testing::spinFor(2500ms);
    EXPECT_EQ(second.manager.status(), HyperKeyManager::Status::blocked);
    EXPECT_EQ(problems, QStringList{"Quit Kestrova to use the Hyper Key"});

    first.manager.stop(true);
    EXPECT_TRUE(testing::waitUntil([&] { return second.manager.status() == HyperKeyManager::Status::running; }, 30s));
    EXPECT_EQ(second.keymap.installed, kCaps);
    EXPECT_EQ(problems.size(), 1);
    second.manager.stop(true);

    // Another process holds the lock (here `flock`, which writes nothing): the keyboard is left
    // alone until it lets go.
    ASSERT_TRUE(testing::waitUntil([&] { return RemapInstanceLock(path).acquire(); }, 10s)) << "the second copy kept the lock";
    QProcess holder;
    // `cat` ends when its input closes, and flock with it. flock waits for the lock rather than
    // giving up, since the probe below holds it for a moment on every look.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), path, QStringLiteral("cat")});
    if (holder.waitForStarted(5000)) {
        ASSERT_TRUE(testing::waitUntil([&] {
            RemapInstanceLock probe(path);
            return !probe.acquire();
        }, 30s)) << "flock did not take the lock: " << holder.readAllStandardError().toStdString();
        second.manager.restart();
        EXPECT_EQ(second.manager.status(), HyperKeyManager::Status::blocked);
        EXPECT_FALSE(second.keymap.installed);
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
        ASSERT_TRUE(testing::waitUntil([&] { return RemapInstanceLock(path).acquire(); }, 10s));
        second.manager.restart();
        EXPECT_EQ(second.manager.status(), HyperKeyManager::Status::running);
        second.manager.stop(true);
    }

    // A file that names no process: the holder is unknown.
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write("12 \n");
    text.close();
    EXPECT_EQ(RemapInstanceLock(path).holderProcessID(), std::nullopt);
}

// The holder is named only by a file that holds exactly a decimal number.
TEST(RemapInstanceLock, NamesTheHolderOnlyFromADecimalNumberAndNothingElse)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/lock");
    const std::pair<QByteArray, std::optional<qint64>> cases[]{
        {"4242", 4242}, {"+17", 17}, {"-3", -3}, {"2147483647", 2147483647},
        {"", std::nullopt}, {"2147483648", std::nullopt}, {"\t12", std::nullopt}, {"12\r", std::nullopt},
        {"\v12", std::nullopt}, {"12x", std::nullopt}, {"0x1f", std::nullopt},
        {QByteArray(40, '0') + "12", 12}, {QByteArray(40, '0') + "1 ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(RemapInstanceLock(path).holderProcessID(), expected) << text.toStdString();
    }
    EXPECT_EQ(RemapInstanceLock(folder.path() + QStringLiteral("/none")).holderProcessID(), std::nullopt);
}

// The holder's number is only a name for others: a lock file that cannot take it (here the
// always-full device) still keeps every other copy out, rather than reporting another holder.
TEST(HyperKeyManager, ALockFileThatTakesNoNumberStillLocks)
{
    const QString full = QStringLiteral("/dev/full");
    if (!QFileInfo::exists(full))
        GTEST_SKIP() << "no /dev/full here";
    RemapInstanceLock first(full);
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(RemapInstanceLock(full).acquire());
    first.release();
    EXPECT_TRUE(RemapInstanceLock(full).acquire());
}

} // namespace
} // namespace kv
