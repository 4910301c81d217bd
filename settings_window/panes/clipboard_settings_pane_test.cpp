// The Clipboard pane offscreen over in-memory settings: its controls write the settings the
// main application reads, the switch dims what depends on it, the clear confirmation's wording
// and what it sends; screenshots light and dark in the build folder ("screenshots/settings-window").

#include "settings/link/ui/application_appearance.h"
#include "settings/kit/ui/disabled_applications.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include "launcher/apps/ui/launcher_items_section.h"

#include "palette/kit/design_tokens.h"
#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;

// Drives the pane in a real settings window and checks both directions: a control's use must reach
// the stored setting, and a changed setting or status must reach the controls. Except for the
// wording test, which calls the message functions directly, the tests build this rig, open the
// pane and look controls up by object name. Changes that arrive through the event loop are waited
// for with settle(). The palette belongs to the whole application and not to a rig, so the two
// tests that switch it put the starting one back at the end.
struct ClipboardPaneRig : testing::SettingsWindowRig {
    SettingsWindow* window = nullptr;
    // Sets `window` as a side effect, so a test may use that pointer only after this call.
    // Settling after the navigation lets the page come up before form() is asked for it; the
    // result is returned so that a test can assert it before going on.
    SettingsForm* openPane()
    {
        window = &open();
        nav().navigate(T::clipboard);
        settle();
        return form();
    }
    // Gives null when no descendant has both this name and the type W, which is why tests assert
    // the result before using it. The pane must be open, since the form is dereferenced without a
    // check.
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
    // A message box is a window of its own even when it has a parent, so it is looked for among
    // the top-level widgets and not inside the form. The visibility test passes over a box that
    // has closed but is not deleted yet; with none open the result is null.
    QMessageBox* confirmation()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                return box;
        return nullptr;
    }
};

QStringList itemsOf(QComboBox* picker)
{
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    return items;
}

// Starts with the widget itself and climbs until it meets a section, or gives null at the top.
// Dimming and hiding are done to whole sections, so the tests ask about the section and not the
// control.
QWidget* sectionOf(QWidget* widget)
{
    while (widget && !qobject_cast<SettingsFormSection*>(widget))
        widget = widget->parentWidget();
    return widget;
}

// Both halves are needed: a section that is only disabled, or only faded, does not count. The
// section must not be null. The opacity is compared with a tolerance because it is a
// floating-point value.
bool dimmed(QWidget* section)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(section->graphicsEffect());
    return !section->isEnabled() && effect && qFuzzyCompare(effect->opacity(), 0.45);
}

TEST(ClipboardSettingsPane, ControlsWriteTheSettingsAndFollowThem)
{
    ClipboardPaneRig rig;
    rig.settings.clipboardEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    auto* retention = rig.find<QComboBox>("clipboardRetention");
    auto* action = rig.find<QComboBox>("clipboardDefaultAction");
    auto* textSearch = rig.find<SettingsSwitch>("clipboardTextSearch");
    ASSERT_TRUE(retention && action && textSearch);
    // The order is checked as well as the words, since the calls below choose by index: 6 is
    // "Forever" in the first list and 2 is "Paste as Plain Text" in the second.
    EXPECT_EQ(itemsOf(retention),
              (QStringList{"1 Day", "1 Week", "1 Month", "3 Months", "6 Months", "1 Year", "Forever"}));
    EXPECT_EQ(itemsOf(action), (QStringList{"Paste", "Copy to Clipboard", "Paste as Plain Text"}));

    // What the user picks is stored; what arrives from the main application is shown.
    retention->activated(6);
    EXPECT_EQ(rig.settings.clipboardRetention.value(), ClipboardRetention::forever);
    // Emitting activated by hand stands for a user's choice. QComboBox doesn't emit it when code
    // changes the index, and emitting it doesn't move the index either.
    action->activated(2);
    EXPECT_EQ(rig.settings.clipboardDefaultAction.value(), ClipboardDefaultAction::pastePlainText);
    // Reading the value first and expecting its opposite keeps the check independent of the
    // setting's default.
    const bool searching = rig.settings.clipboardTextSearchEnabled.value();
    textSearch->click();
    EXPECT_EQ(rig.settings.clipboardTextSearchEnabled.value(), !searching);
    // Both values differ from the ones just stored (forever and pastePlainText), so each call is a
    // real change that the pickers have to follow.
    rig.settings.clipboardRetention.set(ClipboardRetention::week);
    rig.settings.clipboardDefaultAction.set(ClipboardDefaultAction::copy);
    rig.settle();
    EXPECT_EQ(retention->currentText(), QStringLiteral("1 Week"));
    EXPECT_EQ(action->currentText(), QStringLiteral("Copy to Clipboard"));

    // The excluded applications are the clipboard's own list.
    rig.settings.clipboardDisabledApps.set({QStringLiteral("org.keepassxc.KeePassXC")});
    rig.settle();
    auto* list = rig.find<DisabledApplicationsList>("clipboardExcludedApplications");
    ASSERT_TRUE(list);
    // An assertion that stops the test, because first() below may not be called on an empty list.
    // One excluded application gives one button, and its click must leave the stored list empty.
    ASSERT_EQ(list->removeButtons().size(), 1);
    qobject_cast<QAbstractButton*>(list->removeButtons().first())->click();
    EXPECT_TRUE(rig.settings.clipboardDisabledApps.value().isEmpty());

    // Off: commands, history and excluded applications are dimmed and inert; the switch and
    // the clear row are not.
    rig.find<SettingsSwitch>("clipboardEnabled")->click();
    rig.settle();
    EXPECT_FALSE(rig.settings.clipboardEnabled.value());
    EXPECT_TRUE(dimmed(sectionOf(retention)));
    EXPECT_TRUE(dimmed(sectionOf(list)));
    EXPECT_TRUE(dimmed(sectionOf(rig.form()->findChild<LauncherItemsTable*>())));
    EXPECT_TRUE(rig.find<SettingsSwitch>("clipboardEnabled")->isEnabled());
    EXPECT_TRUE(rig.find<QPushButton>("clearClipboardHistory")->isEnabled());
    // Switched on through the setting this time and not through the switch, so the undimming is
    // shown to follow the stored value.
    rig.settings.clipboardEnabled.set(true);
    rig.settle();
    EXPECT_FALSE(dimmed(sectionOf(retention)));
    EXPECT_TRUE(retention->isEnabled());
}

// Where the desktop hides other programs' copies, the pane says so with the main application's
// sentence, and takes it back when the status no longer carries one.
TEST(ClipboardSettingsPane, SaysWhyOnlyKestrovasOwnCopiesAreRecorded)
{
    ClipboardPaneRig rig;
    MainAppStatus status;
    std::vector<std::function<void()>> listeners;
    // The lambda reads the local `status` by reference, so assigning to that variable changes what
    // the pane's next read returns. Both hooks are in place before the pane opens.
    rig.environment.status = [&status] { return status; };
    rig.environment.observeStatus = [&listeners](std::function<void()> changed) {
        listeners.push_back(std::move(changed));
        return Subscription();
    };
    rig.openPane();
    auto* limitation = rig.find<SettingsStatusLine>("clipboardLimitation");
    auto* reason = rig.find<QLabel>("clipboardLimitationReason");
    ASSERT_TRUE(limitation);
    ASSERT_TRUE(reason);
    // isVisibleTo asks whether the section would show if the window did, so the answer doesn't
    // depend on the window being on screen.
    EXPECT_FALSE(sectionOf(limitation)->isVisibleTo(rig.window));

    status.clipboardLimitation = QStringLiteral("This compositor doesn't let programs watch the clipboard.");
    // Assigning to `status` notifies nobody; calling the collected listeners plays the part of a
    // new status arriving.
    for (const auto& changed : listeners)
        changed();
    rig.settle();
    EXPECT_TRUE(sectionOf(limitation)->isVisibleTo(rig.window));
    // The warning sign is drawn beside the sentence, in the status colour, not typed into it.
    EXPECT_EQ(limitation->text(), QStringLiteral("Only Kestrova's own copies are recorded"));
    EXPECT_EQ(limitation->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_FALSE(limitation->symbolMark().isNull());
    EXPECT_EQ(reason->text(), QStringLiteral("This compositor doesn't let programs watch the clipboard."));

    status.clipboardLimitation.reset();
    for (const auto& changed : listeners)
        changed();
    // There is no settle() before this check, so the section has to be hidden by the time the
    // listeners return.
    EXPECT_FALSE(sectionOf(limitation)->isVisibleTo(rig.window));
}

TEST(ClipboardSettingsPane, TheConfirmationSaysWhetherOtherComputersAreCleared)
{
    using C = SyncCategory;
    struct Case {
        bool syncOn;
        std::set<C> optedIn;
        std::set<C> disabled;
        bool synced;
    };
    const Case cases[] {
        {false, {C::clipboardText, C::clipboardImages}, {}, false}, // sync off: whatever is included
        {true, {C::clipboardImages}, {}, true},
        {true, {C::clipboardText}, {}, true},
        {true, {}, {}, false},                                     // clipboard data is opt-in
        {true, {C::notes}, {}, false},
        {true, {C::clipboardText}, {C::clipboardText}, true},      // opt-in follows only its own set
    };
    // A new rig for each row keeps one case's settings out of the next. The pane isn't opened,
    // because both functions under test need only the settings.
    for (const Case& c : cases) {
        testing::SettingsWindowRig rig;
        rig.settings.iCloudSyncEnabled.set(c.syncOn);
        rig.settings.iCloudSyncOptedInCategories.set(c.optedIn);
        rig.settings.iCloudSyncDisabledCategories.set(c.disabled);
        EXPECT_EQ(clipboardHistoryIsSynced(rig.settings), c.synced) << c.syncOn << " " << c.optedIn.size();
        // The expected sentence is chosen from the table's `synced` and not from the function
        // checked just above, so a wrong answer in either function is reported by itself.
        EXPECT_EQ(clipboardClearConfirmationMessage(rig.settings),
                  c.synced ? QStringLiteral("This also clears your other computers and can't be undone.")
                           : QStringLiteral("This can't be undone."));
    }
}

TEST(ClipboardSettingsPane, CancelSendsNothingAndClearHistorySendsOneRequest)
{
    ClipboardPaneRig rig;
    rig.settings.clipboardEnabled.set(false); // clearing stays possible with the history off
    ASSERT_TRUE(rig.openPane());
    auto* clear = rig.find<QPushButton>("clearClipboardHistory");
    ASSERT_TRUE(clear);

    clear->click();
    rig.settle();
    // The click has already returned while the box is still open, which is what allows the test to
    // find it and answer it.
    QMessageBox* box = rig.confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This can't be undone."));
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    rig.settle();
    EXPECT_TRUE(rig.sent.empty());

    clear->click();
    rig.settle();
    // The first box was closed by "Cancel", so the second click's box has to be looked up anew.
    box = rig.confirmation();
    ASSERT_TRUE(box);
    auto* confirm = box->findChild<QPushButton*>(QStringLiteral("confirmClearClipboard"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Clear History"));
    confirm->click();
    rig.settle();
    // Comparing the whole vector proves that exactly one request went out, and that it was the
    // right one.
    EXPECT_EQ(rig.sent, std::vector<SettingsActionKind>{SettingsActionKind::clearClipboardHistory});
    EXPECT_FALSE(rig.confirmation());
}

// "Clear…" and "Clear History" are in the system red of the appearance shown, also after a
// light/dark switch while the pane is open.
TEST(ClipboardSettingsPane, TheClearButtonsAreInTheAppearancesSystemRed)
{
    ClipboardPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* clear = rig.find<QPushButton>("clearClipboardHistory");
    ASSERT_TRUE(clear);
    // The colour is turned into its text form and searched for in the style sheet, so other rules
    // in the same sheet don't matter to the check.
    const auto red = [](bool dark) {
        return kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light).name();
    };
    const QPalette start = QApplication::palette();
    // Lightness runs from 0 to 255, so below 128 counts as dark. Working from the starting
    // appearance lets the test switch to the opposite one on a light or a dark desktop.
    const bool startsDark = start.color(QPalette::Window).lightness() < 128;
    EXPECT_TRUE(clear->styleSheet().contains(red(startsDark))) << clear->styleSheet().toStdString();
    QApplication::setPalette(ApplicationAppearance::paletteFor(!startsDark, start));
    // A null receiver means every object: palette events still queued are delivered now, before
    // the style sheet is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    EXPECT_TRUE(clear->styleSheet().contains(red(!startsDark))) << clear->styleSheet().toStdString();
    clear->click();
    rig.settle();
    QMessageBox* box = rig.confirmation();
    ASSERT_TRUE(box);
    auto* confirm = box->findChild<QPushButton*>(QStringLiteral("confirmClearClipboard"));
    ASSERT_TRUE(confirm);
    // This box was made after the switch, so it must carry the new appearance's red from the
    // start.
    EXPECT_TRUE(confirm->styleSheet().contains(red(!startsDark))) << confirm->styleSheet().toStdString();
    box->reject();
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
}

TEST(ClipboardSettingsPane, ScreenshotsLightAndDark)
{
    const QPalette start = QApplication::palette();
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        ClipboardPaneRig rig;
        // Both rounds derive their palette from `start`, so the dark pictures don't build on the
        // light round's palette. It is set before the pane opens.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.clipboardEnabled.set(true);
        rig.settings.clipboardDisabledApps.set({QStringLiteral("org.keepassxc.KeePassXC")});
        rig.openPane();
        rig.window->resize(900, 760);
        rig.settle();
        const QString suffix = dark ? "-dark.png" : "-light.png";
        // save() returns false when the file can't be written, so a folder that could not be made
        // shows up here.
        EXPECT_TRUE(rig.window->grab().save(folder + "/clipboard-pane" + suffix));
        rig.form()->verticalScrollBar()->setValue(rig.form()->verticalScrollBar()->maximum());
        rig.settle();
        EXPECT_TRUE(rig.window->grab().save(folder + "/clipboard-pane-end" + suffix));
        rig.settings.clipboardEnabled.set(false);
        rig.settle();
        EXPECT_TRUE(rig.window->grab().save(folder + "/clipboard-pane-off" + suffix));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
