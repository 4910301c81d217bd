/*
 * Drives a real HotKeyManager, hot key centre and tap monitor over in-memory storage, key grabs
 * and key events, so the path from a stored binding to the handler it fires runs without a
 * desktop. The manager tests each build their own Fixture, edit bindings through setBinding, and
 * then look at both ends: what was written to storage and what the registrar has grabbed or the
 * handlers have logged. Grabs need registerAll first, so tests that leave it out look at bindings,
 * storage and conflicts alone. The last test leaves the manager aside and checks how the
 * user-defaults storage reads and writes its values.
 */
#include "hotkeys/hot_key_manager.h"

#include "hotkeys/hot_key_settings_file.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;

// Fixed identifiers, so that stored keys and lists can be compared with literal text.
const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

// The same key and modifiers are needed in two types: a binding for the manager and, from comboOf,
// a combination for asking the registrar.
HotKeyBinding combo(int key, std::uint32_t mods) { return HotKeyBinding::combo(KeyShortcut{key, mods}); }
KeyCombination comboOf(int key, std::uint32_t mods) { return KeyCombination{key, mods}; }

// The order of the members matters: they are built from top to bottom and each takes references to
// earlier ones, the manager last of the connected objects. They are destroyed in reverse, so the
// manager goes before the storage, centre and monitor it refers to.
struct Fixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    std::vector<QString> log;

    // The handlers capture this, so a Fixture has to stay where it was built and must not be
    // copied or moved. Only these handlers are installed; performing an action of another kind
    // leaves no trace in the log.
    Fixture()
    {
        // Each handler writes a distinct text, which lets one log show both which action fired and
        // in what order.
        manager.onTogglePalette = [this] { log.push_back("toggle"); };
        manager.onRunCommand = [this](const QString& id) { log.push_back(id); };
        manager.onOpenQuicklink = [this](const QUuid& id) { log.push_back("quicklink " + lowerUuidText(id)); };
        manager.onDictationPressed = [this] { log.push_back("dictation down"); };
        manager.onDictationReleased = [this] { log.push_back("dictation up"); };
        manager.onDictationCancelled = [this] { log.push_back("dictation cancelled"); };
    }
};

TEST(HotKeyManager, StoresBeforeActivationAndRegistersOnce)
{
    Fixture f;
    const auto action = HotKeyAction::quicklink(kA);
    f.manager.setBinding(combo(40, kCarbonCommand | kCarbonOption), action);
    EXPECT_EQ(f.manager.revision(), 1u);
    // The modifiers are stored as one sum: command is 256 and option 2048, which gives 2304.
    EXPECT_EQ(f.defaults.string(action.identifier()),
              QStringLiteral(R"({"combo":{"_0":{"carbonKeyCode":40,"carbonModifiers":2304}}})"));
    // Besides the binding itself, the item's identifier goes into a list for its kind, in lower
    // case and without braces.
    EXPECT_EQ(f.defaults.stringList("boundQuicklinkIDs"), QStringList{"00000000-0000-0000-0000-00000000000a"});
    EXPECT_EQ(f.registrar.grabCount(), 0u);

    f.manager.registerAll();
    // The second call must add nothing. A doubled registration would show as two references below.
    f.manager.registerAll();
    EXPECT_EQ(f.registrar.references(comboOf(40, kCarbonCommand | kCarbonOption)), 1);
    EXPECT_TRUE(f.registrar.press(comboOf(40, kCarbonCommand | kCarbonOption)));
    EXPECT_THAT(f.log, ::testing::ElementsAre("quicklink 00000000-0000-0000-0000-00000000000a"));

    f.manager.setBinding(std::nullopt, action);
    // Clearing a binding removes its key altogether, while the list of bound items stays behind as
    // an empty list rather than a missing one.
    EXPECT_FALSE(f.defaults.contains(action.identifier()));
    EXPECT_EQ(f.defaults.stringList("boundQuicklinkIDs"), QStringList{});
    EXPECT_EQ(f.registrar.grabCount(), 0u);
    // The begin and end iterators come from two separate calls, which is valid only because
    // candidateActions returns a reference to one cached list and no binding changes in between.
    // An unbound quicklink is no longer a candidate.
    EXPECT_EQ(std::count(f.manager.candidateActions().begin(), f.manager.candidateActions().end(), action), 0);
}

TEST(HotKeyManager, EditHookLeavesEverythingAlone)
{
    Fixture f;
    std::vector<std::pair<HotKeyAction, std::optional<HotKeyBinding>>> edits;
    // With this hook set, setBinding hands the edit over and changes nothing itself: the revision
    // stays at 0 and no key is written. Whoever installs the hook has to carry out the edit.
    f.manager.onBindingEdit = [&](const HotKeyAction& a, const std::optional<HotKeyBinding>& b) { edits.emplace_back(a, b); };
    f.manager.setBinding(combo(40, kCarbonCommand), HotKeyAction::togglePalette());
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(f.manager.revision(), 0u);
    EXPECT_FALSE(f.defaults.contains("hotkey.togglePalette"));
}

TEST(HotKeyManager, ConflictTable)
{
    // registerAll is not called in this test, so conflicts are found from the bindings even while
    // nothing is registered.
    Fixture f;
    // Two actions share one combination on purpose. Asked for a third action, the palette is named
    // first; asked for the palette, its own binding is passed over and the clipboard command is
    // named.
    f.manager.setBinding(combo(49, kCarbonCommand), HotKeyAction::togglePalette());
    f.manager.setBinding(combo(49, kCarbonCommand), HotKeyAction::command("command:clipboard-history"));
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightOption), HotKeyAction::command("command:define"));
    f.manager.setBinding(HotKeyBinding::doubleModifier(ModifierKey::leftOption), HotKeyAction::command("command:settings"));
    f.manager.setBinding(HotKeyBinding::globe(), HotKeyAction::command("command:about"));
    // A combination held outside the program counts as a conflict only when checkSystem is true,
    // hence the two rows for key 12 with different answers.
    f.registrar.setTakenByOthers(comboOf(12, kCarbonCommand), true);

    struct Case {
        HotKeyBinding binding;
        HotKeyAction action;
        bool system;
        std::optional<QString> owner;
    };
    const HotKeyAction other = HotKeyAction::command("command:search-files");
    // Gestures clash by meaning, not by how they were built: a double tap of either option key
    // covers the bound double press of the left one, and a globe modifier equals the plain globe
    // binding. A single and a double press of one key stay apart, as do double presses of the left
    // and right keys.
    const Case cases[] = {
        {combo(49, kCarbonCommand), other, false, "App Launcher"},
        {combo(49, kCarbonCommand), HotKeyAction::togglePalette(), false, "Clipboard History"},
        {combo(49, kCarbonCommand | kCarbonShift), other, true, std::nullopt},
        {HotKeyBinding::modifier(ModifierKey::rightOption), HotKeyAction::command("command:define"), false, std::nullopt},
        {HotKeyBinding::doubleModifier(ModifierKey::rightOption), other, false, std::nullopt},
        {HotKeyBinding::doubleTap(DoubleTapModifier::option), other, false, "Kestrova Settings"},
        {HotKeyBinding::modifier(ModifierKey::globe), other, false, "About Kestrova"},
        {HotKeyBinding::doubleGlobe(), other, false, std::nullopt},
        {combo(12, kCarbonCommand), other, false, std::nullopt},
        {combo(12, kCarbonCommand), other, true, "the desktop or another app"},
    };
    for (const auto& c : cases) {
        // The shortcut's text is added to a failure, since the loop would otherwise not tell which
        // row broke.
        EXPECT_EQ(f.manager.conflictDescription(c.binding, c.action, c.system), c.owner)
            << HotKeySettingsFile::shortcutText(c.binding, {}).toStdString();
    }
    // Hold-to-talk dictation on a key clashes with any other gesture on that key.
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightCommand), HotKeyAction::dictation());
    const auto doubled = HotKeyBinding::doubleModifier(ModifierKey::rightCommand);
    EXPECT_EQ(f.manager.conflictDescription(doubled, other, false), std::nullopt);
    // The bindings are the same before and after; only the mode changes the answer. A conflict
    // result is therefore good only for the dictation mode it was asked in.
    f.manager.setDictationHoldToTalk(true);
    EXPECT_EQ(f.manager.conflictDescription(doubled, other, false), QStringLiteral("Dictation"));
}

TEST(HotKeyManager, SharedCombinationFiresTheEarlierAction)
{
    Fixture f;
    // The palette is bound second yet fires first, so the winner follows the order of the
    // candidates and not the order in which bindings were set.
    f.manager.setBinding(combo(49, kCarbonCommand), HotKeyAction::command("command:clipboard-history"));
    f.manager.setBinding(combo(49, kCarbonCommand), HotKeyAction::togglePalette());
    f.manager.registerAll();
    // Both actions keep a registration on the shared combination, though one press fires just one
    // of them. That is why the clipboard command takes over below as soon as the palette's binding
    // is cleared, with no new registerAll.
    EXPECT_EQ(f.registrar.references(comboOf(49, kCarbonCommand)), 2);
    f.registrar.press(comboOf(49, kCarbonCommand));
    EXPECT_THAT(f.log, ::testing::ElementsAre("toggle"));
    f.manager.setBinding(std::nullopt, HotKeyAction::togglePalette());
    f.registrar.press(comboOf(49, kCarbonCommand));
    EXPECT_THAT(f.log, ::testing::ElementsAre("toggle", "command:clipboard-history"));
}

TEST(HotKeyManager, RefusedActionsAreWithheldAndComeBack)
{
    Fixture f;
    bool allowed = false;
    // Refuses commands alone until allowed is set; the lambda reads the variable by reference, so
    // its answer can change later without being installed again.
    f.manager.allowsAction = [&](const HotKeyAction& a) { return allowed || a.kind() != HotKeyAction::Kind::command; };
    f.manager.setBinding(combo(8, kCarbonCommand | kCarbonShift), HotKeyAction::command("command:clipboard-history"));
    f.manager.registerAll();
    EXPECT_EQ(f.registrar.grabCount(), 0u);
    EXPECT_TRUE(f.manager.suppressedActions().contains(HotKeyAction::command("command:clipboard-history")));
    // Permission is also checked when an action is performed directly. A command handler is
    // installed, so the empty log shows that the call was stopped before it.
    f.manager.perform(HotKeyAction::command("command:clipboard-history"));
    EXPECT_TRUE(f.log.empty());
    allowed = true;
    // The manager is told to ask again. The stored binding is then registered without being set a
    // second time, which is what withholding an action, rather than unbinding it, makes possible.
    f.manager.applyAllowedActions();
    EXPECT_EQ(f.registrar.grabCount(), 1u);
    EXPECT_TRUE(f.manager.suppressedActions().empty());
}

TEST(HotKeyManager, RecordingPausesEverythingAndReportsFailedGrabs)
{
    Fixture f;
    f.manager.setBinding(combo(40, kCarbonCommand), HotKeyAction::togglePalette());
    // Marked as taken before registerAll, so the grab of key 41 fails and leaves its reason for
    // bindingProblem, while key 40 is grabbed as usual.
    f.registrar.setTakenByOthers(comboOf(41, kCarbonCommand), true);
    f.manager.setBinding(combo(41, kCarbonCommand), HotKeyAction::command("command:define"));
    f.manager.registerAll();
    EXPECT_EQ(f.manager.bindingProblem(HotKeyAction::togglePalette()), std::nullopt);
    EXPECT_EQ(f.manager.bindingProblem(HotKeyAction::command("command:define")),
              grabErrorMessage(GrabError::takenByOther));

    // Recording must release the grabs, not just ignore them: a grabbed combination would fire
    // instead of reaching the recorder.
    f.manager.setRecording(HotKeyAction::command("command:settings"));
    EXPECT_TRUE(f.center.isPaused());
    EXPECT_TRUE(f.monitor.isPaused());
    EXPECT_EQ(f.registrar.grabCount(), 0u);
    // There are two separate reasons to pause, and they overlap here. Ending the first must not
    // resume the shortcuts while the second still holds.
    f.manager.setRecordingInSettings(true);
    f.manager.setRecording(std::nullopt);
    EXPECT_TRUE(f.center.isPaused());
    f.manager.setRecordingInSettings(false);
    EXPECT_FALSE(f.center.isPaused());
    // One grab comes back, not two, because key 41 is still held elsewhere.
    EXPECT_EQ(f.registrar.grabCount(), 1u);
}

TEST(HotKeyManager, ModifierTapTableAndDictationModes)
{
    Fixture f;
    f.manager.setBinding(HotKeyBinding::doubleModifier(ModifierKey::rightCommand), HotKeyAction::dictation());
    // This gesture is given to two actions at once. The tap table holds one action per gesture, so
    // one of them has to give way.
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightOption), HotKeyAction::command("command:define"));
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightOption), HotKeyAction::systemAction("lock-screen"));
    f.manager.setDictationEnabled(true);
    f.manager.registerAll();
    // The later candidate wins an identical gesture; system actions come after commands.
    EXPECT_EQ(f.manager.modifierTaps().at(HotKeyBinding::modifier(ModifierKey::rightOption)),
              HotKeyAction::systemAction("lock-screen"));
    EXPECT_TRUE(f.manager.modifierTaps().contains(HotKeyBinding::doubleModifier(ModifierKey::rightCommand)));
    EXPECT_TRUE(f.keys.isListening());
    // Empties the log so that the next check sees only what the change of mode itself causes.
    f.log.clear();
    // Changing the mode cancels dictation even though no press came before it in this test, so the
    // cancel handler must cope with nothing being under way.
    f.manager.setDictationHoldToTalk(true);
    EXPECT_THAT(f.log, ::testing::ElementsAre("dictation cancelled"));
    // A double press cannot be held, so hold-to-talk leaves it out.
    EXPECT_FALSE(f.manager.modifierTaps().contains(HotKeyBinding::doubleModifier(ModifierKey::rightCommand)));
    // A single press can be held, so with hold-to-talk still on this key goes to the monitor as
    // its hold key.
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightCommand), HotKeyAction::dictation());
    EXPECT_EQ(f.monitor.holdKey(), ModifierKey::rightCommand);
}

TEST(HotKeyManager, DictationCombinationPressAndRelease)
{
    // Dictation on a key combination needs both edges, press and release, unlike the other actions
    // here, which log once per press. The test turns on neither dictation setting, and both edges
    // still arrive.
    Fixture f;
    f.manager.setBinding(combo(2, kCarbonCommand | kCarbonOption), HotKeyAction::dictation());
    f.manager.registerAll();
    f.log.clear();
    f.registrar.press(comboOf(2, kCarbonCommand | kCarbonOption));
    f.registrar.releaseKey(comboOf(2, kCarbonCommand | kCarbonOption));
    EXPECT_THAT(f.log, ::testing::ElementsAre("dictation down", "dictation up"));
}

TEST(HotKeyManager, PruningKeepsBindingsOfStoresThatFailedToLoad)
{
    Fixture f;
    f.manager.setBinding(combo(1, kCarbonCommand), HotKeyAction::customCommand(kA));
    f.manager.setBinding(combo(2, kCarbonCommand), HotKeyAction::customCommand(kB));
    f.manager.setBinding(combo(3, kCarbonCommand), HotKeyAction::quicklink(kA));

    HotKeyManager::ExistingItems items;
    // Command kA exists and kB does not, so of the two bound commands only the second loses its
    // binding, in memory and in storage alike.
    items.customCommands = std::set<QUuid>{kA};
    // quicklinks: the store failed to load (none), so its binding stays.
    f.manager.pruneDeletedItemBindings(items);
    EXPECT_TRUE(f.manager.binding(HotKeyAction::customCommand(kA)));
    EXPECT_FALSE(f.manager.binding(HotKeyAction::customCommand(kB)));
    EXPECT_FALSE(f.defaults.contains(HotKeyAction::customCommand(kB).identifier()));
    EXPECT_TRUE(f.manager.binding(HotKeyAction::quicklink(kA)));
    EXPECT_EQ(f.defaults.stringList("boundQuicklinkIDs")->size(), 1);

    f.manager.setBinding(combo(4, kCarbonCommand), HotKeyAction::snippet("kept"));
    f.manager.setBinding(combo(5, kCarbonCommand), HotKeyAction::snippet("gone"));
    // None and a set mean different things: with none nothing is judged and both snippets stay,
    // while a set removes each bound snippet it does not name.
    f.manager.pruneSnippetBindings(std::nullopt);
    EXPECT_TRUE(f.manager.binding(HotKeyAction::snippet("gone")));
    f.manager.pruneSnippetBindings(std::set<QString>{"kept"});
    EXPECT_TRUE(f.manager.binding(HotKeyAction::snippet("kept")));
    EXPECT_FALSE(f.manager.binding(HotKeyAction::snippet("gone")));
    EXPECT_EQ(f.defaults.stringList("boundSnippetIDs"), QStringList{"kept"});
}

// A store handing in items that all still exist changes no binding: the revision stays and no
// observer is told (the palette's rows would be built again for nothing); a deleted item's
// binding going is a change.
TEST(HotKeyManager, PruningNothingIsNoChange)
{
    Fixture f;
    f.manager.setBinding(combo(1, kCarbonCommand), HotKeyAction::customCommand(kA));
    f.manager.setBinding(combo(2, kCarbonCommand), HotKeyAction::quickAction(kB));
    // Counts notifications apart from the revision, since observers could be told without a change
    // or a change made without telling them.
    int told = 0;
    const Subscription watch = f.manager.observe([&told] { ++told; });
    const auto revision = f.manager.revision();

    HotKeyManager::ExistingItems items;
    items.customCommands = std::set<QUuid>{kA};
    // An existing item without a binding, here kA, is simply of no interest to the pruning.
    items.quickActions = std::set<QUuid>{kA, kB};
    f.manager.pruneDeletedItemBindings(items);
    EXPECT_EQ(f.manager.revision(), revision);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(f.manager.binding(HotKeyAction::quickAction(kB)));

    items.quickActions = std::set<QUuid>{kA};
    f.manager.pruneDeletedItemBindings(items);
    EXPECT_NE(f.manager.revision(), revision);
    // One pass over the items tells the observers once.
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(f.manager.binding(HotKeyAction::quickAction(kB)));
}

TEST(HotKeyManager, PruneStaleFollowsTheOtherProcess)
{
    Fixture f;
    f.manager.setBinding(combo(1, kCarbonCommand), HotKeyAction::togglePalette());
    f.manager.registerAll();
    const auto revision = f.manager.revision();
    // With storage and memory in agreement this must change nothing, not even the revision.
    f.manager.pruneStaleBindings();
    EXPECT_EQ(f.manager.revision(), revision);

    f.manager.setRecording(HotKeyAction::togglePalette());
    // These edits go straight to storage, past the manager, as another process would make them:
    // one binding removed, one added and one left unreadable. The bad text must not keep the good
    // one from being taken up.
    f.defaults.remove("hotkey.togglePalette");
    f.defaults.setString("hotkey.command:define", R"({"combo":{"_0":{"carbonKeyCode":2,"carbonModifiers":256}}})");
    f.defaults.setString("hotkey.command:settings", "garbage");
    f.manager.pruneStaleBindings();
    // The removal and the addition count as a single change, because both are found in one pass.
    EXPECT_EQ(f.manager.revision(), revision + 1);
    // The recorded action lost its binding, so its recording ends too. Without that the centre
    // would stay paused and the new combination could not be grabbed below.
    EXPECT_FALSE(f.manager.recording());
    EXPECT_FALSE(f.center.isPaused());
    EXPECT_FALSE(f.manager.binding(HotKeyAction::togglePalette()));
    EXPECT_EQ(f.manager.binding(HotKeyAction::command("command:define")), combo(2, kCarbonCommand));
    EXPECT_TRUE(f.registrar.isGrabbed(comboOf(2, kCarbonCommand)));
    EXPECT_FALSE(f.registrar.isGrabbed(comboOf(1, kCarbonCommand)));
}

TEST(HotKeyManager, HyperShiftAndMissingApplications)
{
    Fixture f;
    // The three modifiers that make up the hyper combination without shift.
    const std::uint32_t hyper = kCarbonControl | kCarbonOption | kCarbonCommand;
    f.manager.setBinding(combo(40, hyper), HotKeyAction::command("command:define"));
    f.manager.setBinding(combo(41, hyper), HotKeyAction::command("command:settings"));
    f.manager.setBinding(combo(41, hyper | kCarbonShift), HotKeyAction::command("command:about"));
    f.manager.setBinding(combo(42, kCarbonControl | kCarbonOption), HotKeyAction::command("command:support"));
    // Adds shift to bindings with exactly the hyper modifiers. Key 40 moves; key 41 stays, because
    // its combination with shift already belongs to another command; key 42 lacks command and is
    // left alone.
    f.manager.applyHyperShift(true);
    EXPECT_EQ(f.manager.binding(HotKeyAction::command("command:define")), combo(40, hyper | kCarbonShift));
    EXPECT_EQ(f.manager.binding(HotKeyAction::command("command:settings")), combo(41, hyper));
    EXPECT_EQ(f.manager.binding(HotKeyAction::command("command:support")), combo(42, kCarbonControl | kCarbonOption));

    f.manager.setBinding(combo(7, kCarbonCommand), HotKeyAction::app("gone.app"));
    f.manager.setBinding(combo(8, kCarbonCommand), HotKeyAction::app("here.app"));
    // Recording for an application that is about to be dropped, to show that the recording ends
    // along with the binding.
    f.manager.setRecording(HotKeyAction::app("gone.app"));
    f.manager.dropMissingApplications([](const QString& id) { return id == "gone.app"; });
    EXPECT_FALSE(f.manager.recording());
    EXPECT_FALSE(f.manager.binding(HotKeyAction::app("gone.app")));
    EXPECT_EQ(f.defaults.stringList("boundAppBundleIDs"), QStringList{"here.app"});
}

TEST(HotKeyManager, SecureInputEquivalents)
{
    Fixture f;
    const std::uint32_t hyper = kCarbonControl | kCarbonOption | kCarbonCommand;
    f.manager.setBinding(combo(40, hyper), HotKeyAction::command("command:define"));
    // This plain control binding uses the same key as the hyper binding above, so the equivalent
    // installed next falls on a combination already in use.
    f.manager.setBinding(combo(40, kCarbonControl), HotKeyAction::command("command:settings"));
    f.manager.registerAll();
    // With false, the hyper binding on key 40 also answers to control alone on that key. The
    // identifier of the equivalent is a fixed prefix followed by the action's own identifier.
    f.manager.setSecureInputEquivalents(false);
    EXPECT_EQ(f.manager.secureInputEquivalentIDs(),
              std::vector<QString>{"secureInputEquivalent.hotkey.command:define"});
    // Still one reference: the equivalent takes the place of the ordinary registration instead of
    // standing beside it, so it has to serve both actions.
    EXPECT_EQ(f.registrar.references(comboOf(40, kCarbonControl)), 1);
    // The side of the control key decides between them: right control runs the hyper action, left
    // control the action bound to plain control.
    f.registrar.press(comboOf(40, kCarbonControl), kControl | kRightControl);
    f.registrar.releaseKey(comboOf(40, kCarbonControl));
    f.registrar.press(comboOf(40, kCarbonControl), kControl | kLeftControl);
    EXPECT_THAT(f.log, ::testing::ElementsAre("command:define", "command:settings"));
    // None takes the equivalents away and must put the replaced registration back, which is why
    // the count is one again and not zero.
    f.manager.setSecureInputEquivalents(std::nullopt);
    EXPECT_TRUE(f.manager.secureInputEquivalentIDs().empty());
    EXPECT_EQ(f.registrar.references(comboOf(40, kCarbonControl)), 1);
    f.registrar.press(comboOf(40, kCarbonControl), kControl | kLeftControl);
    EXPECT_EQ(f.log.back(), "command:settings");
}

} // namespace
} // namespace kv

#include "hotkeys/user_defaults_hot_key_storage.h"
#include "platform/memory/memory_user_defaults.h"

namespace kv {
namespace {

TEST(UserDefaultsHotKeyStorage, ListsDecodeElementByElement)
{
    MemoryUserDefaults defaults;
    UserDefaultsHotKeyStorage storage(defaults);
    // An element of the wrong type is skipped on its own; the strings around it survive in their
    // order, rather than the whole list being rejected.
    defaults.setValue("boundSnippetIDs", DefaultsValue::array({DefaultsValue::string("a"), DefaultsValue::integer(3),
                                                               DefaultsValue::string("b")}));
    EXPECT_EQ(storage.stringList("boundSnippetIDs"), (QStringList{"a", "b"}));
    // A missing key reads as none, which keeps it distinct from a list that is stored but empty.
    EXPECT_EQ(storage.stringList("missing"), std::nullopt);
    storage.setString("hotkey.dictation", R"({"globe":{}})");
    // Read back through the defaults themselves, to show that the text is stored as a plain string
    // exactly as given.
    EXPECT_EQ(defaults.stringValue("hotkey.dictation"), QStringLiteral(R"({"globe":{}})"));
    storage.remove("hotkey.dictation");
    EXPECT_FALSE(defaults.value("hotkey.dictation"));
}

} // namespace
} // namespace kv
