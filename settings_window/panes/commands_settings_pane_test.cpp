// The Commands pane over a real store in the settings window: rows sorted by name, the
// controls a switched-off command or setting disables, the group dimmed while custom commands
// are off, and screenshots in light and dark in the build folder ("screenshots/commands-ui").

#include "settings_window/settings_window_fixture.h"

#include "commands/custom_command_coordinator.h"
#include "commands/shell_command_runner.h"
#include "platform/user_account.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/panes/settings_panes.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"
#include "testing/scoped_environment.h"
#include "testing/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Stands in for the user in front of the coordinator: dialogs are answered on the spot and what
// was asked or sent is kept for the tests to read. Nothing waits for input, so a click runs
// through its dialog without a nested event loop.
class SilentHost final : public CustomCommandHost {
public:
    bool customCommandsEnabled() const override { return true; }
    bool customCommandsShowInLauncher() const override { return true; }
    bool isPaletteVisible() const override { return false; }
    void hidePalette(bool) override {}
    void openArguments(const CustomCommand&, const std::map<QString, QString>&) override {}
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        // The title is stored before the answer is given, because answering may present the next
        // dialog within the same call; this order keeps titles in the order of presentation.
        titles.push_back(request.title);
        // The first choice is taken for every dialog, so a confirmation goes ahead instead of
        // being cancelled.
        answer(0);
    }
    void showMessage(const QString&, kit::DialogTone) override {}
    void openCommandSettings() override {}
    void showOutputWindow(CommandOutputPresenter&) override {}
    void forgetCommands(const std::set<QUuid>&, const std::set<QString>&) override {}
    // Returning true claims the deletion for the other side: the id is only noted here, and the
    // store is left as it is.
    bool deletesInMainProgram(const QUuid& id) override
    {
        sent.push_back(id);
        return true;
    }
    std::optional<QString> chooseImportFolder() override { return importFolder; }
    std::vector<QString> titles;
    std::vector<QUuid> sent;
    // Empty unless a test sets it, which stands for a folder chooser closed without a choice.
    std::optional<QString> importFolder;
};

// The parameter is read only by the first test, which applies it and names its screenshot after
// it; the others run the same steps for both values.
class CommandsPane : public ::testing::TestWithParam<kit::Appearance> {
protected:
    CommandsPane()
    {
        // The pointers and the pane factory have to be in place before a test calls rig.open,
        // which builds the pane from them.
        rig.environment.customCommands = &store;
        rig.environment.customCommandCoordinator = &coordinator;
        rig.registry.add(SettingsTab::commands, [](SettingsPaneContext& context) { return makeCommandsSettingsPane(context); });
    }

    // Puts a command into the store and returns it as the store holds it after both writes, so the
    // result carries the enabled state that the local c never receives. The switch is set through
    // setEnabled, by id, once the command exists.
    CustomCommand add(const char* name, bool enabled = true, bool shown = true)
    {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = QString::fromUtf8(name);
        c.command = QStringLiteral("true");
        c.showsInRootSearch = shown;
        EXPECT_TRUE(store.add(c));
        store.setEnabled(enabled, c.id);
        return *store.findCommand(c.id);
    }

    // Finds the rows as they stand now, top to bottom. It needs an open form and a settled layout,
    // since the order comes from widget positions. Callers ask again after a change instead of
    // keeping old pointers.
    std::vector<QWidget*> rows()
    {
        std::vector<QWidget*> visible;
        for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("customCommandRow")))
            if (!row->isHidden())
                visible.push_back(row);
        // findChildren follows the object tree, not the screen, so the rows are sorted by their
        // global y, which also compares correctly between different parents.
        std::sort(visible.begin(), visible.end(), [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        return visible;
    }

    // Declaration order matters: the store is built on the rig's defaults, and the coordinator on
    // the store, the rig's index and the host, so each must come after what it refers to.
    testing::SettingsWindowRig rig;
    CustomCommandStore store{rig.defaults};
    SilentHost host;
    CustomCommandCoordinator coordinator{store, rig.index, host};
};

TEST_P(CommandsPane, ListsCommandsByNameAndDisablesWhatCannotApply)
{
    // Set before the window opens, so that the pane is built in the appearance the screenshot is
    // named after.
    kit::KitEnvironment::shared().setAppearance(GetParam());
    rig.settings.customCommandsEnabled.set(true);
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("commands"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    auto* empty = rig.form()->findChild<QLabel*>(QStringLiteral("customCommandsEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "No custom commands yet.");
    // Inside its box: its words start where the title of "Add Custom Command" under it starts.
    auto* addButton = rig.form()->findChild<QPushButton*>(QStringLiteral("addCustomCommand"));
    ASSERT_TRUE(addButton);
    auto* addTitle = addButton->findChild<QLabel*>();
    ASSERT_TRUE(addTitle);
    // Measures where the words begin, inside the label's margins, in the form's coordinates; the
    // two labels have different parents, so their own x values could not be compared.
    const auto textLeft = [&](const QLabel* label) { return label->mapTo(rig.form(), label->contentsRect().topLeft()).x(); };
    EXPECT_EQ(textLeft(empty), textLeft(addTitle));
    // contentsRect is in the label's own coordinates, so its top is the space kept above the
    // words.
    EXPECT_GE(empty->contentsRect().top(), 7);

    // "beta" goes in first, so a list in order of insertion would fail. After sorting, row 0 is
    // the switched-off "Alpha", row 1 is "alpha 2", hidden from root search, and row 2 is "beta",
    // with neither restriction, which shows that the alias field is otherwise usable.
    add("beta");
    const CustomCommand off = add("Alpha", false);
    add("alpha 2", true, false);
    rig.settle();
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3u);
    QStringList names;
    for (QWidget* row : listed)
        names << static_cast<SettingsRow*>(row)->titleLabel()->text();
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha 2", "beta"}));
    // Off: alias and shortcut disabled, the rest usable. Hidden from root search: marked, no alias.
    EXPECT_FALSE(listed[0]->findChild<QLineEdit*>(QStringLiteral("customCommandAlias"))->isEnabled());
    EXPECT_TRUE(listed[0]->findChild<QCheckBox*>(QStringLiteral("customCommandEnabled"))->isEnabled());
    ASSERT_TRUE(listed[1]->findChild<QLabel*>(QStringLiteral("hiddenFromRootSearch")));
    EXPECT_EQ(listed[1]->findChild<QLabel*>(QStringLiteral("hiddenFromRootSearch"))->accessibleName(), "Hidden from root search");
    EXPECT_FALSE(listed[1]->findChild<QLineEdit*>(QStringLiteral("customCommandAlias"))->isEnabled());
    EXPECT_TRUE(listed[2]->findChild<QLineEdit*>(QStringLiteral("customCommandAlias"))->isEnabled());

    // The checkbox writes the store; delete asks, then leaves the deleting to the main program.
    listed[0]->findChild<QCheckBox*>(QStringLiteral("customCommandEnabled"))->click();
    EXPECT_TRUE(store.findCommand(off.id)->isEnabled);
    rig.settle();
    // The rows are fetched again because the store has just changed: if that rebuilt them, the
    // pointers in listed would dangle.
    rows()[0]->findChild<QWidget*>(QStringLiteral("deleteCustomCommand"))->setFocus();
    static_cast<QAbstractButton*>(rows()[0]->findChild<QWidget*>(QStringLiteral("deleteCustomCommand")))->click();
    EXPECT_EQ(host.titles.back(), "Delete “Alpha”?");
    EXPECT_EQ(host.sent, std::vector<QUuid>{off.id});
    // The host took the deletion over, so the command must still be in this store although the
    // dialog was confirmed.
    EXPECT_TRUE(store.findCommand(off.id));

    // grab() paints the window at its current size, so the height decides how much of the pane the
    // picture holds.
    window.resize(900, 1500);
    rig.settle();
    const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_TRUE(window.grab().save(testing::screenshotFolder(QStringLiteral("commands-ui")) + QStringLiteral("/commands-pane-") + suffix
                                   + QStringLiteral(".png")));

    // Switched off while the pane is open: the group has to follow the setting without being
    // reopened.
    rig.settings.customCommandsEnabled.set(false);
    rig.settle();
    EXPECT_FALSE(rig.form()->findChild<QWidget*>(QStringLiteral("customCommandsGroup"))->isEnabled());
}

// The custom commands' switch names the shell commands run in: the account's, once it is
// looked up, whichever shell the session names.
TEST_P(CommandsPane, TheSwitchNamesTheAccountsShell)
{
    const QString shell = ShellEnvironment::userShell(userLoginShell());
    // SHELL is made to differ from the account's shell whatever that is. With /bin/zsh as the
    // account's, the session says /bin/sh, and a pane that read SHELL would show the wrong name;
    // only for /bin/sh does the session say /bin/bash.
    const testing::ScopedEnvironment session("SHELL", shell == QLatin1String("/bin/sh") ? "/bin/bash" : "/bin/sh");
    rig.open(SettingsRequest{QStringLiteral("commands"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    const QString expected = QStringLiteral("Run as you in %1, or the interpreter a #! line names. Use full executable paths.").arg(shell);
    // The name may arrive after the pane is shown, so the labels are searched afresh on each try.
    EXPECT_TRUE(testing::waitUntil([&] {
        for (QLabel* label : rig.form()->findChildren<QLabel*>())
            if (label->text() == expected)
                return true;
        return false;
    }));
}

TEST_P(CommandsPane, ImportsAScriptFolderFromItsButton)
{
    testing::TemporaryHome home;
    // The space and the apostrophe are there to test the quoting of the path in the imported
    // command.
    const QString folder = home.path() + QStringLiteral("/Scripts/it's mine");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const char* name, const QByteArray& contents) {
        QFile file(folder + u'/' + QLatin1String(name));
        // An ASSERT in a lambda leaves only the lambda; the file is closed when it goes out of
        // scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    // Four scripts, of which two are to be imported: no-interpreter.sh lacks a #! line and
    // .hidden.sh is a dot file. The two modes check showsOutput both ways, true for fullOutput and
    // false for silent.
    write("greet.sh", "#!/bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title Greet\n# @raycast.mode fullOutput\necho hi\n");
    write("quiet.sh", "#!/bin/sh\n# @raycast.title Quiet\n# @raycast.mode silent\n");
    write("no-interpreter.sh", "# @raycast.title Skipped\n");
    write(".hidden.sh", "#!/bin/sh\n# @raycast.title Hidden\n");
    host.importFolder = folder;
    rig.settings.customCommandsEnabled.set(true);
    rig.open(SettingsRequest{QStringLiteral("commands"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    auto* importButton = rig.form()->findChild<QPushButton*>(QStringLiteral("importRaycastScripts"));
    ASSERT_TRUE(importButton);
    importButton->click();
    // The folder is read off the main thread; the warning is answered "Import".
    ASSERT_TRUE(testing::waitUntil([&] { return store.commands().size() == 2; }));
    // Keyed by name, so the checks do not depend on the order in which the scripts were read.
    std::map<QString, CustomCommand> byName;
    for (const CustomCommand& c : store.commands())
        byName[c.name] = c;
    ASSERT_EQ(byName.size(), 2u);
    // Inside single quotes an apostrophe is written '\'': close, escaped apostrophe, reopen.
    // section() gives the path up to the first apostrophe, ending in "Scripts/it", so the whole
    // reads '…/Scripts/it'\''s mine/greet.sh'. The interpreter comes from the #! line, and "$@"
    // passes the arguments on.
    EXPECT_EQ(byName.at(QStringLiteral("Greet")).command, "/bin/bash '" + folder.section(u'\'', 0, 0) + "'\\''s mine/greet.sh' \"$@\"");
    EXPECT_TRUE(byName.at(QStringLiteral("Greet")).showsOutput);
    EXPECT_FALSE(byName.at(QStringLiteral("Quiet")).showsOutput);
    // Guards the index below: with fewer than two titles, size() - 2 would wrap around, being
    // unsigned.
    ASSERT_GE(host.titles.size(), 2u);
    EXPECT_EQ(host.titles[host.titles.size() - 2], "Import 2 scripts?");
    EXPECT_EQ(host.titles.back(), "Scripts Imported");
    rig.settle();
    EXPECT_EQ(rows().size(), 2u);
}

// "Add Custom Command" and "Import Raycast Scripts" are buttons whose label is the row title: a
// press on the words acts, and the words are not shown a second time beside a separate button.
TEST_P(CommandsPane, AddAndImportAreWholeRowButtons)
{
    std::vector<SettingsAction> actions;
    // Catches what the pane asks for instead of opening an editor; it is set before the window
    // opens.
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { actions.push_back(action); };
    rig.settings.customCommandsEnabled.set(true);
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("commands"), {}, {}});
    window.resize(900, 1500);
    rig.settle();
    ASSERT_TRUE(rig.form());
    for (const char* title : {"Add Custom Command", "Import Raycast Scripts"}) {
        SCOPED_TRACE(title);
        // Counted over the whole form, so a second copy of the words outside the button would be
        // found too.
        int shown = 0;
        for (QLabel* label : rig.form()->findChildren<QLabel*>())
            shown += label->text() == QLatin1String(title) ? 1 : 0;
        EXPECT_EQ(shown, 1);
    }
    auto* add = rig.form()->findChild<QPushButton*>(QStringLiteral("addCustomCommand"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->accessibleName(), "Add Custom Command");
    QLabel* words = nullptr;
    for (QLabel* label : add->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Add Custom Command"))
            words = label;
    ASSERT_TRUE(words) << "the button's label is not the row title";
    // The press is sent to the label, not to the button, so it must get from the words to the
    // button to produce the one action expected.
    QTest::mouseClick(words, Qt::LeftButton, Qt::NoModifier, words->rect().center());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind(), SettingsActionKind::editCustomCommand);
    EXPECT_FALSE(actions[0].value(QStringLiteral("_0"))) << "a new command has no identifier";
}

// The row's symbols take the new ink when light and dark switch while the pane shows.
TEST_P(CommandsPane, TheRowSymbolsFollowALightDarkSwitch)
{
    rig.settings.customCommandsEnabled.set(true);
    add("Deploy");
    rig.open(SettingsRequest{QStringLiteral("commands"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    // The mean grey of the pencil's inked pixels.
    const auto pencilGrey = [&] {
        const auto found = rows();
        if (found.empty())
            return -1.0;
        auto* edit = found[0]->findChild<QToolButton*>(QStringLiteral("editCustomCommand"));
        if (!edit)
            return -1.0;
        // ARGB32 keeps colours unmultiplied by alpha, so soft edges do not read as darker ink.
        const QImage image = edit->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        return testing::meanInkGrey(image).value_or(-1.0);
    };
    // The colour of the trash's most opaque pixel: the system red of the appearance shown.
    const auto trashInk = [&] {
        // Starts at alpha 0, so a missing button or an empty icon yields a transparent colour,
        // which isSystemRed refuses. Soft edge pixels lose to more opaque ones.
        QColor best(Qt::transparent);
        const auto found = rows();
        auto* trash = found.empty() ? nullptr : found[0]->findChild<QToolButton*>(QStringLiteral("deleteCustomCommand"));
        if (!trash)
            return best;
        const QImage image = trash->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        return best;
    };
    const auto isSystemRed = [](const QColor& seen, bool dark) {
        const QColor red = kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
        // Two steps of difference per channel allow for rounding: a red of 200 would accept 198 to
        // 202.
        return seen.alpha() > 128 && std::abs(seen.red() - red.red()) <= 2 && std::abs(seen.green() - red.green()) <= 2
               && std::abs(seen.blue() - red.blue()) <= 2;
    };
    // The palette belongs to the whole application, so it is kept here and put back before the
    // test ends.
    const QPalette start = QApplication::palette();
    const bool startsDark = start.color(QPalette::Window).lightness() < 128;
    const double before = pencilGrey();
    const QColor trashBefore = trashInk();
    // Switches to the opposite of the starting palette, whichever that is: a window lightness of
    // 240 asks for dark, one of 30 for light.
    QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
    // Delivers palette events still in the queue to all receivers now, so the pane has seen the
    // change before it settles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    // The rows are rebuilt after the change, then shown.
    rig.settle();
    rig.settle();
    const double after = pencilGrey();
    const QColor trashAfter = trashInk();
    // Up to this point results are only recorded, not asserted, so the old palette is restored
    // before any check can fail.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    EXPECT_GE(before, 0);
    // Ink that did not change would differ by about 0; going from a grey of 60 to 200 differs by
    // 140.
    EXPECT_GT(std::abs(after - before), 40) << before << " then " << after;
    EXPECT_TRUE(isSystemRed(trashBefore, startsDark)) << trashBefore.name().toStdString();
    EXPECT_TRUE(isSystemRed(trashAfter, !startsDark)) << trashAfter.name().toStdString();
}

// Two values for five tests make ten runs.
INSTANTIATE_TEST_SUITE_P(Appearances, CommandsPane, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv
