/*
 * Runs commands against hooks that write what they are asked into a list of strings, then compares
 * the list, so both the choice of hook and the order of calls are checked. `Recorder` supplies the
 * basic hooks and the palette state they report; tests for lost keyboards and switched-off
 * features add the remaining hooks before handing the set to `BuiltInCommands`. Hooks left empty
 * matter too, since they select the fallback paths.
 */
#include "app/kernel/built_in_commands.h"

#include "launcher/app_entry.h"
#include "launcher/command_info.h"
#include "platform/raw_enum.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace kv {
namespace {

// Records what a command asked of the program.
struct Recorder {
    // The hooks read these fields at each call, so a test can change `visible`, `screens` or
    // `showing` between two runs without building new hooks. Opening or hiding records a call but
    // does not update them.
    bool visible = true;
    std::set<PaletteMode> screens;
    std::optional<PaletteMode> showing;
    QStringList calls;

    // The lambdas hold `this`, so the recorder must outlive the `BuiltInCommands` made from them;
    // the tests declare it first. `featureIsOff` stays unset, which means no command asks to be
    // switched on unless a test adds that hook.
    BuiltInCommandHooks hooks(bool withSupport = true)
    {
        BuiltInCommandHooks h;
        h.paletteVisible = [this] { return visible; };
        h.hidePalette = [this](bool focusBack) { calls << (focusBack ? "hide+focus" : "hide"); };
        h.hasScreen = [this](PaletteMode mode) { return screens.contains(mode); };
        h.isShowing = [this](PaletteMode mode) { return showing == mode; };
        h.openScreen = [this](PaletteMode mode) { calls << "open " + QString::fromLatin1(rawValue(mode).data()); };
        // A request without a tab is written as "settings -", which tells the plain Settings
        // command from one that opens a given tab.
        h.openSettings = [this](const SettingsRequest& request) { calls << "settings " + request.tab.value_or("-"); };
        if (withSupport)
            h.showSupport = [this] { calls << "support"; };
        h.quit = [this] { calls << "quit"; };
        h.showUnavailable = [this](const QString& title) { calls << "unavailable " + title; };
        return h;
    }
};

TEST(BuiltInCommands, EveryCommandDoesSomethingTheUserSees)
{
    for (CommandID command : allCases<CommandID>()) {
        if (command == CommandID::openInBrowser)
            continue; // its row opens its own address
        Recorder recorder;
        BuiltInCommands commands(recorder.hooks());
        commands.runCommand(command);
        // "hide" is filtered out because it only prepares for the act. `support` records "hide"
        // and "support", which count as one; two acts or none fail the test.
        const QStringList acts = recorder.calls.filter(QRegularExpression("^(open|settings|support|quit|unavailable)"));
        EXPECT_EQ(acts.size(), 1) << commandRawValue(command).toStdString() << ": " << recorder.calls.join(", ").toStdString();
    }
}

// No screens are registered, so `clipboardHistory` ends at the missing screen. `showNotes` and
// `runShellCommand` have neither handler nor case, and reach the last line of `runCommand`.
TEST(BuiltInCommands, RunsWhatTheProgramHasAndNamesWhatItLacks)
{
    const struct {
        CommandID command;
        QStringList calls;
    } cases[] = {
        {CommandID::quit, {"quit"}},
        {CommandID::settings, {"settings -"}},
        {CommandID::about, {"settings about"}},
        {CommandID::importFromRaycast, {"settings backup"}},
        {CommandID::support, {"hide", "support"}},
        {CommandID::clipboardHistory, {"unavailable Clipboard History"}},
        {CommandID::showNotes, {"unavailable Show Notes"}},
        {CommandID::runShellCommand, {"unavailable Run Shell Command"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        BuiltInCommands commands(recorder.hooks());
        commands.runCommand(c.command);
        EXPECT_EQ(recorder.calls, c.calls) << commandRawValue(c.command).toStdString();
    }

    // Without a support window the command says so instead.
    Recorder noSupport;
    // "hide" still comes first, since the palette is hidden before the support hook is looked at.
    BuiltInCommands withoutSupport(noSupport.hooks(false));
    withoutSupport.runCommand(CommandID::support);
    EXPECT_EQ(noSupport.calls, (QStringList{"hide", "unavailable Support Kestrova"}));
}

TEST(BuiltInCommands, AScreenCommandTogglesItsScreen)
{
    Recorder recorder;
    recorder.screens = {PaletteMode::clipboard};
    BuiltInCommands commands(recorder.hooks());
    commands.runCommand(CommandID::clipboardHistory);
    // Set by hand, as the recorder does not follow what was opened. The second run now finds the
    // screen up and hides it, giving the focus back.
    recorder.showing = PaletteMode::clipboard;
    commands.runCommand(CommandID::clipboardHistory);
    // `showing` still says clipboard, but a hidden palette can't be toggled off, so the third run
    // opens the screen again.
    recorder.visible = false;
    commands.runCommand(CommandID::clipboardHistory);
    EXPECT_EQ(recorder.calls, (QStringList{"open clipboard", "hide+focus", "open clipboard"}));
}

// Left up under a window that took the keyboard, the screen comes back on its own command rather
// than going, so that what the user types next reaches it.
TEST(BuiltInCommands, AScreenLeftUnderAnotherWindowComesBackOnItsCommand)
{
    Recorder recorder;
    recorder.screens = {PaletteMode::clipboard, PaletteMode::emoji};
    recorder.showing = PaletteMode::clipboard;
    bool lost = true;
    BuiltInCommandHooks hooks = recorder.hooks();
    // Stands for the real hook's answer: true means the palette was brought back, which stops the
    // toggle from hiding it.
    hooks.bringPaletteBackIfLostKeyboard = [&] {
        if (lost)
            recorder.calls << "back";
        return lost;
    };
    BuiltInCommands commands(std::move(hooks));
    commands.runCommand(CommandID::clipboardHistory);
    // Another screen's command opens its screen, lost keyboard or not.
    commands.runCommand(CommandID::searchEmoji);
    lost = false;
    commands.runCommand(CommandID::clipboardHistory);
    EXPECT_EQ(recorder.calls, (QStringList{"back", "open emoji", "hide+focus"}));
}

// --- A command whose feature is switched off ---

TEST(BuiltInCommands, ACommandOfAFeatureThatIsOffAsksAndRunsOnceSwitchedOn)
{
    for (const bool agree : {false, true}) {
        Recorder recorder;
        recorder.screens = {PaletteMode::quicklinks};
        bool on = false;
        std::function<void(bool)> pending;
        BuiltInCommandHooks hooks = recorder.hooks();
        // Follows `on`, so the check made after `switchFeatureOn`, and the one at the start of the
        // second run, both see the feature as on.
        hooks.featureIsOff = [&](CommandID) { return !on; };
        hooks.switchFeatureOn = [&](CommandID command) {
            recorder.calls << "switch on " + commandRawValue(command);
            on = true;
        };
        hooks.confirm = [&](const QString& title, const QString&, const QString& confirmTitle, std::function<void(bool)> answer) {
            recorder.calls << "ask " + title + " / " + confirmTitle;
            // Keeps the answer instead of giving it, as a dialog would while the user decides, so
            // the list can be checked in between.
            pending = std::move(answer);
        };
        BuiltInCommands commands(std::move(hooks));
        commands.runCommand(CommandID::searchQuicklinks);
        // An assertion that ends the test on failure: if nothing had asked, `pending` would be
        // empty, and calling it below would throw.
        ASSERT_EQ(recorder.calls, QStringList({"ask Turn on Quicklinks? / Turn On"})) << "nothing runs before the answer";
        pending(agree);
        if (agree)
            EXPECT_EQ(recorder.calls,
                      QStringList({"ask Turn on Quicklinks? / Turn On", "switch on command:search-quicklinks", "open quicklinks"}));
        else
            EXPECT_EQ(recorder.calls.size(), 1);
    }
}

TEST(BuiltInCommands, AFeatureThatWillNotSwitchOnSaysSoAndEveryFeatureHasItsName)
{
    Recorder recorder;
    BuiltInCommandHooks hooks = recorder.hooks();
    // The feature stays off whatever is done, and `confirm` says yes at once. If `offerToSwitchOn`
    // ran the command again without checking, it would ask and be answered without end.
    hooks.featureIsOff = [](CommandID) { return true; };
    hooks.switchFeatureOn = [](CommandID) {};
    hooks.confirm = [](const QString&, const QString&, const QString&, std::function<void(bool)> answer) { answer(true); };
    BuiltInCommands commands(std::move(hooks));
    commands.runCommand(CommandID::searchFiles);
    EXPECT_EQ(recorder.calls, QStringList({"unavailable Search Files"}));

    // Every command a feature that can be off owns names that feature; the others belong to none
    // (the emoji picker is always on).
    for (CommandID command : allCases<CommandID>()) {
        // Ties `featureOf` to the entries' `settingsOwner`: a new command with an owner but no
        // case there fails here, as does a case without an owner.
        const bool owned = BuiltInCommands::featureTitle(command).has_value();
        EXPECT_EQ(owned, AppEntry::commandEntry(command).settingsOwner.has_value() && command != CommandID::searchEmoji)
            << commandRawValue(command).toStdString();
    }
}

} // namespace
} // namespace kv
