// The settings window offscreen: navigation, search, scroll and flash on the manual clock, the
// panes of its own tabs over in-memory stores, the editor panels, and screenshots in light and
// dark for review (in the build folder, "screenshots/settings-window").
#include "palette/kit/ui/window_fit.h"

#include <QScreen>
#include "settings_window/settings_window.h"
#include "settings_window/settings_window_fixture.h"

#include "settings/app_settings.h"
#include "settings/link/ui/application_appearance.h"
#include "settings/kit/settings_tabs.h"
#include "launcher/apps/ui/alias_field.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"
#include "settings/kit/ui/disabled_applications.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "palette/kit/ui/app_picker_popover.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/command_info.h"
#include "settings_window/panes/compact_shortcuts.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/search_scopes.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_search_index.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/scoped_environment.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "hotkeys/ui/shortcut_recorder_popover.h"

#include <QAccessible>
#include <QVariantAnimation>
#include <QApplication>
#include <QTimer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QStyle>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <tuple>

#include <map>

namespace kv {
namespace {

using T = SettingsTab;
using namespace std::chrono_literals;

QString screenshotFolder()
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString root = binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary);
    const QString folder = root + QStringLiteral("/screenshots/settings-window");
    QDir().mkpath(folder);
    return folder;
}

using testing::SettingsWindowRig;
using Rig = SettingsWindowRig;

TEST(SettingsWindowTest, OpensOnGeneralWithItsFrameAndHistory)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    // The designed minimum, within what the test's screen leaves once the window manager's frame
    // is around it.
    const QSize room = window.screen()->availableGeometry().size().shrunkBy(kit::kAssumedWindowFrame);
    EXPECT_EQ(window.minimumSize(), SettingsWindow::kMinimumSize.boundedTo(room));
    EXPECT_EQ(window.sidebar()->width(), SettingsWindow::kSidebarWidth);
    EXPECT_GE(window.detail()->minimumWidth(), SettingsWindow::kDetailMinimumWidth);
    EXPECT_EQ(window.windowTitle(), "General");
    EXPECT_FALSE(window.backButton()->isEnabled());
    EXPECT_FALSE(window.forwardButton()->isEnabled());

    rig.controller->show(SettingsRequest{QStringLiteral("clipboard"), {}, {}});
    EXPECT_EQ(window.windowTitle(), "Clipboard");
    EXPECT_TRUE(window.backButton()->isEnabled());
    window.backButton()->click();
    EXPECT_EQ(window.windowTitle(), "General");
    EXPECT_FALSE(window.backButton()->isEnabled());
    EXPECT_TRUE(window.forwardButton()->isEnabled());

    // A request with a handoff only keeps the handoff and raises the window.
    rig.controller->show(SettingsRequest{std::nullopt, std::nullopt, StoreInstallHandoff{"h", "n"}});
    EXPECT_EQ(rig.nav().current(), T::general);
    ASSERT_TRUE(rig.controller->pendingHandoff());

    // Escape does not close it.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(rig.controller->window());
}

// Back and Forward are the chevron symbols, not typed angle quotes: drawn in the text colour,
// faint while disabled, and as tall as the interface's text.
TEST(SettingsWindowTest, BackAndForwardShowChevronsThatDimWhenDisabled)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    const auto maxAlpha = [](const QIcon& icon, QIcon::Mode mode, int side) {
        const QImage image = icon.pixmap(QSize(side, side), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    for (QToolButton* button : {window.backButton(), window.forwardButton()}) {
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(button->text().contains(QChar(0x2039)) || button->text().contains(QChar(0x203A)));
        const int side = button->iconSize().height();
        EXPECT_EQ(side, std::max(12, QFontMetrics(button->font()).height()));
        EXPECT_GT(maxAlpha(button->icon(), QIcon::Normal, side), 200) << button->accessibleName().toStdString();
        EXPECT_LT(maxAlpha(button->icon(), QIcon::Disabled, side), 110) << button->accessibleName().toStdString();
    }
    EXPECT_EQ(window.backButton()->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(window.forwardButton()->accessibleName(), QStringLiteral("Forward"));
}

TEST(SettingsWindowTest, EveryTabShowsItsPaneAndTheRestAnEmptyForm)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    const std::set<SettingsTab> withPanes{T::general, T::applications, T::permissions, T::about, T::fileSearch,
                                          T::windowManagement, T::clipboard, T::systemActions, T::systemSettings, T::emoji, T::navigation, T::calendar, T::notes, T::dictation, T::backup,
                                          T::ai, T::quickActions, T::iCloudSync};
    for (SettingsTab tab : SettingsTabs::all()) {
        rig.nav().navigate(tab);
        ASSERT_TRUE(window.detail()->pane()) << SettingsTabs::identifier(tab).toStdString();
        EXPECT_EQ(window.detail()->showsEmptyForm(), !withPanes.contains(tab)) << SettingsTabs::identifier(tab).toStdString();
        EXPECT_EQ(window.detail()->form()->tab(), tab);
    }
}

// A search result that opens its tab but finds no such place there does nothing for the user:
// every section and row the search offers is on its pane. Left out: the panes whose sections
// come with stores this rig does not give them (AI, Quick Actions, the window layouts and
// rooms), and the input-source row, shown only where there are input sources.
TEST(SettingsWindowTest, EveryPlaceTheSearchOffersIsOnItsPane)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    const std::set<SettingsTab> builtFromStoresNotInTheRig{T::ai, T::quickActions, T::windowManagement};
    for (SettingsTab tab : SettingsTabs::all()) {
        rig.nav().navigate(tab);
        if (window.detail()->showsEmptyForm() || builtFromStoresNotInTheRig.contains(tab))
            continue;
        for (const SettingsSearchEntry& entry : SettingsSearchEntry::all()) {
            if (entry.tab == tab && entry.target && entry.title != "Auto-switch input source") {
                EXPECT_TRUE(rig.form()->elementOf(*entry.target)) << entry.id().toStdString();
            }
        }
    }
}

// A screen reader meets the sidebar's section titles as headings and the tabs as items, the
// current tab selected, also after a navigation.
TEST(SettingsWindowTest, TheSidebarReadsSectionsAsHeadingsAndSelectsTheCurrentTab)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.sidebar()->tabList());
    ASSERT_TRUE(list);
    const auto read = [&] {
        QStringList headings, selected;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            if (child->role() == QAccessible::Heading)
                headings << child->text(QAccessible::Name);
            else if (child->state().selected)
                selected << child->text(QAccessible::Name);
        }
        return std::pair{headings, selected};
    };
    EXPECT_EQ(read().first, (QStringList{"General", "Launcher", "Features", "Advanced"}));
    EXPECT_EQ(read().second, QStringList{"General"});
    rig.nav().navigate(T::notes);
    EXPECT_EQ(read().second, QStringList{"Notes"});
}

TEST(SettingsWindowTest, ATabWithNothingToStandOnIsNeitherListedNorOpened)
{
    Rig rig;
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("apple-shortcuts"), {}, {}});
    EXPECT_EQ(rig.nav().current(), T::general) << "a link to the tab opens General";
    auto* list = window.findChild<QListWidget*>(QStringLiteral("settingsTabList"));
    ASSERT_TRUE(list);
    QStringList titles;
    for (int i = 0; i < list->count(); ++i)
        titles << list->item(i)->text();
    EXPECT_FALSE(titles.contains(QStringLiteral("Apple Shortcuts")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Desktop Settings")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Quicklinks")));
}

TEST(SettingsWindowTest, AFirstRequestWithATargetScrollsAndFlashesItOnceShown)
{
    Rig rig;
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::permissions, "Microphone"), "Microphone");
    rig.open(SettingsRequest{QStringLiteral("permissions"), encodeSettingsTarget(row), {}});
    EXPECT_TRUE(rig.nav().history().back.empty());
    EXPECT_EQ(rig.nav().scrollRequest(), (SettingsScrollRequest{row, 1}));
    rig.settle();
    ASSERT_TRUE(rig.label(row));
    EXPECT_TRUE(rig.label(row)->isLit());
    rig.scheduler.advance(2s);
    EXPECT_FALSE(rig.label(row)->isLit());
    EXPECT_FALSE(rig.nav().scrollRequest());
}

// A first request that names no tab opens General, and still goes to its target there.
TEST(SettingsWindowTest, AFirstRequestWithoutATabOpensGeneralAtItsTarget)
{
    Rig rig;
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Show animations");
    rig.open(SettingsRequest{{}, encodeSettingsTarget(row), {}});
    EXPECT_EQ(rig.nav().current(), T::general);
    EXPECT_EQ(rig.nav().scrollRequest(), (SettingsScrollRequest{row, 1}));
    rig.settle();
    ASSERT_TRUE(rig.label(row));
    EXPECT_TRUE(rig.label(row)->isLit());
}

TEST(SettingsWindowTest, SearchShowsResultsAndReturnGoesToTheFirst)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    SettingsSidebar* sidebar = window.sidebar();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    window.activateWindow();
    sidebar->focusSearch();
    rig.type(sidebar->searchField(), QStringLiteral("animations"));
    ASSERT_TRUE(sidebar->showsResults());
    ASSERT_FALSE(sidebar->results().empty());
    EXPECT_EQ(sidebar->results().front().title, "Show animations");
    EXPECT_TRUE(sidebar->resultsHeader()->isVisibleTo(sidebar));
    EXPECT_EQ(sidebar->resultsHeader()->text(), "Results");
    {
        // A screen reader names the field by its prompt and reads each result's breadcrumb after
        // its title.
        EXPECT_EQ(sidebar->searchField()->accessibleName(), QStringLiteral("Search"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar->resultList());
        ASSERT_TRUE(list);
        QAccessibleInterface* first = nullptr;
        for (int i = 0; i < list->childCount() && !first; ++i)
            if (QAccessibleInterface* child = list->child(i); child && child->text(QAccessible::Name) == QStringLiteral("Show animations"))
                first = child;
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text(QAccessible::Description), sidebar->results().front().breadcrumb());
    }

    QTest::keyClick(sidebar->searchField(), Qt::Key_Return);
    rig.settle();
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Show animations");
    EXPECT_EQ(rig.nav().current(), T::general);
    ASSERT_TRUE(rig.label(row));
    EXPECT_TRUE(rig.label(row)->isLit());
    // The flashing row, for review.
    window.grab().save(screenshotFolder() + QStringLiteral("/flashing-row-light.png"));
    EXPECT_EQ(rig.form()->lastTargetControl()->metaObject()->className(), QByteArray("kv::SettingsSwitch"));

    // Escape clears the query and the tab list comes back with the current tab selected.
    QTest::keyClick(sidebar->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(sidebar->showsResults());
    EXPECT_EQ(sidebar->tabList()->currentItem()->text(), "General");

    rig.type(sidebar->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(sidebar->showsResults());
    EXPECT_TRUE(sidebar->results().empty());
    EXPECT_TRUE(sidebar->noResults()->isVisibleTo(sidebar));
    EXPECT_FALSE(sidebar->resultsHeader()->isVisibleTo(sidebar));
    sidebar->searchField()->clear();
    rig.type(sidebar->searchField(), QStringLiteral("e"));
    EXPECT_EQ(sidebar->resultList()->count(), 50);
}

TEST(SettingsWindowTest, GeneralPaneEditsTheSettings)
{
    Rig rig;
    SettingsWindow& window = rig.open();
    const SettingsTarget animations = SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Show animations");
    auto* toggle = qobject_cast<SettingsSwitch*>(
        rig.form()->elementOf(animations)->parentWidget()->parentWidget()->findChild<SettingsSwitch*>());
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(rig.settings.animationsEnabled.value());
    rig.settings.animationsEnabled.set(true);
    EXPECT_TRUE(toggle->isChecked());

    // Without compact mode the compact section's target is the window-mode row.
    const SettingsTarget compact = SettingsTarget::section(SettingsAnchor::of(T::general, "Compact Shortcuts"));
    rig.settings.compactMode.set(false);
    rig.nav().navigate(T::about);
    rig.nav().navigate(T::general);
    EXPECT_FALSE(qobject_cast<SettingsTargetLabel*>(rig.form()->elementOf(compact)));
    rig.settings.compactMode.set(true);
    rig.nav().navigate(T::about);
    rig.nav().navigate(T::general);
    EXPECT_TRUE(qobject_cast<SettingsTargetLabel*>(rig.form()->elementOf(compact)));
    window.grab().save(screenshotFolder() + QStringLiteral("/general-compact-light.png"));

    // Every place of the General tab the search offers is on the pane (the hyper key's, which
    // comes with its feature, on the line that says so), but for the input-source row, shown
    // only where there are input sources (none here).
    for (const SettingsSearchEntry& entry : SettingsSearchEntry::all())
        if (entry.tab == T::general && entry.target && entry.title != "Auto-switch input source") {
            EXPECT_TRUE(rig.form()->elementOf(*entry.target)) << entry.id().toStdString();
        }

    // Reset… asks the main application only through the confirmation; Show Again at once.
    for (QPushButton* button : rig.form()->findChildren<QPushButton*>())
        if (button->text() == "Show Again")
            button->click();
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::showOnboarding}));
}

// The calculator's number format: each option shows its style's sample, the System one the
// region's and following it while the pane is open; picking one sets the setting.
TEST(SettingsWindowTest, NumberFormatOptionsShowTheirSamplesAndFollowTheRegion)
{
    Rig rig;
    QString region = QStringLiteral("1.234.567,89");
    ObserverList<> regionChanged;
    rig.environment.systemNumberSample = [&region] { return region; };
    rig.environment.observeSystemNumberFormat = [&regionChanged](std::function<void()> changed) {
        return regionChanged.add(std::move(changed));
    };
    rig.open();
    const SettingsTarget row = SettingsTarget::row(SettingsAnchor::of(T::general, "Calculator"), "Number format");
    ASSERT_TRUE(rig.form()->elementOf(row));
    auto* picker = rig.form()->elementOf(row)->parentWidget()->parentWidget()->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("System (1.234.567,89)"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("English (1,234,567.89)"));
    EXPECT_EQ(picker->currentIndex(), 0);

    region = QStringLiteral("1\u202F234\u202F567,89");
    regionChanged.notify();
    EXPECT_EQ(picker->itemText(0), QStringLiteral("System (1\u202F234\u202F567,89)"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("English (1,234,567.89)"));

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(rig.settings.calcNumberStyle.value(), CalcNumberStyle::english);
    rig.settings.calcNumberStyle.set(CalcNumberStyle::system);
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST(SettingsWindowTest, LaunchAtLoginShowsAFailureAndTheRealState)
{
    Rig rig;
    rig.open();
    const SettingsTarget target = SettingsTarget::row(SettingsAnchor::of(T::general, "General"), "Launch at login");
    QWidget* title = rig.form()->elementOf(target);
    ASSERT_TRUE(title);
    auto* row = qobject_cast<SettingsRow*>(title->parentWidget()->parentWidget());
    ASSERT_TRUE(row);
    auto* toggle = qobject_cast<SettingsSwitch*>(row->trailing());
    rig.login.setRefuse(true);
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(rig.settings.launchAtLogin.value());
    ASSERT_TRUE(row->messageLabel());
    EXPECT_TRUE(row->messageLabel()->text().contains("could not be changed"));
    rig.login.setRefuse(false);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(rig.login.isEnabled());
    EXPECT_FALSE(row->messageLabel()->isVisibleTo(row));
}

// The General pane's recorder of the launcher shortcut.
ShortcutRecorder* launcherShortcutRecorder(QWidget& form)
{
    for (ShortcutRecorder* candidate : form.findChildren<ShortcutRecorder*>())
        if (candidate->action() == HotKeyAction::togglePalette())
            return candidate;
    return nullptr;
}

// A recorder that starts recording in any pane gets the hint bubble over the pane, pointing
// at it; the bubble goes when the recording ends.
TEST(SettingsWindowTest, RecordingAShortcutShowsTheHintBubble)
{
    Rig rig;
    rig.open();
    ShortcutRecorderPopover* hints = rig.controller->window()->detail()->recorderHints();
    ASSERT_TRUE(hints);
    ShortcutRecorder* recorder = launcherShortcutRecorder(*rig.form());
    ASSERT_TRUE(recorder);
    hints->setReduceMotion(true);
    const QPoint middle = recorder->rect().center();
    QTest::mouseClick(recorder, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(hints->isShowingBubble());
    const double recorderMiddle = recorder->mapTo(rig.controller->window()->detail(), middle).x();
    const CalloutPlacement& placement = *hints->presentedPlacement();
    EXPECT_NEAR(placement.center.x() - 88 + placement.caretX, recorderMiddle, 1.0);
    rig.hotKeys.manager.setRecording(std::nullopt);
    EXPECT_FALSE(hints->isShowingBubble());
}

// Ctrl+W closes the window, as on every other window of the desktop, but not while a shortcut
// is being recorded: the keys are the recording's.
TEST(SettingsWindowTest, CtrlWClosesTheWindowUnlessAShortcutIsBeingRecorded)
{
    Rig rig;
    rig.open();
    ShortcutRecorder* recorder = launcherShortcutRecorder(*rig.form());
    ASSERT_TRUE(recorder);
    QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->rect().center());
    ASSERT_TRUE(recorder->isRecording());
    QTest::keyClick(rig.controller->window(), Qt::Key_W, Qt::ControlModifier);
    rig.settle();
    ASSERT_TRUE(rig.controller->window());
    EXPECT_TRUE(rig.controller->window()->isVisible());
    rig.hotKeys.manager.setRecording(std::nullopt);

    QTest::keyClick(rig.controller->window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(testing::waitUntil([&] { return !rig.controller->window() || !rig.controller->window()->isVisible(); }));
}

// The recorders' context menu copies the action's link the window was given.
TEST(SettingsWindowTest, ARecordersMenuCopiesItsDeepLink)
{
    Rig rig;
    QString copied;
    rig.environment.shortcutDeepLink = [](const HotKeyAction& action) -> std::optional<QString> {
        if (action == HotKeyAction::togglePalette())
            return QStringLiteral("kestrova://search/");
        return std::nullopt;
    };
    rig.environment.copyShortcutDeepLink = [&copied](const QString& link) { copied = link; };
    rig.open();
    ShortcutRecorder* recorder = launcherShortcutRecorder(*rig.form());
    ASSERT_TRUE(recorder);
    QStringList offered;
    QTimer::singleShot(0, [&offered] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                offered << action->text();
            menu->actions().front()->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, recorder->rect().center(), recorder->mapToGlobal(recorder->rect().center()));
    QApplication::sendEvent(recorder, &event);
    EXPECT_EQ(offered, QStringList{QStringLiteral("Copy Deeplink")});
    EXPECT_EQ(copied, QStringLiteral("kestrova://search/"));
}

TEST(SettingsWindowTest, PermissionsProbeEverySecondAndReportFileAccessChangesOnce)
{
    Rig rig;
    rig.permissions.fullDiskAccess = true;
    rig.open(SettingsRequest{QStringLiteral("permissions"), {}, {}});
    rig.settle();
    EXPECT_TRUE(rig.sent.empty()); // opened with access granted: nothing to tell
    const auto statuses = [&] {
        QStringList texts;
        for (QWidget* status : rig.form()->findChildren<QWidget*>(QStringLiteral("permissionStatus")))
            texts << status->accessibleName();
        return texts;
    };
    // Each state's symbol, drawn in its colour beside its word.
    const auto symbols = [&] {
        QStringList names;
        for (auto* status : rig.form()->findChildren<SettingsStatusLine*>(QStringLiteral("permissionStatus"))) {
            const QImage image = status->symbolMark().toImage();
            bool inked = false;
            for (int y = 0; y < image.height() && !inked; ++y)
                for (int x = 0; x < image.width() && !inked; ++x)
                    inked = qAlpha(image.pixel(x, y)) > 128;
            names << (inked ? status->symbol() : QStringLiteral("(nothing drawn)"));
        }
        return names;
    };
    EXPECT_EQ(statuses(), (QStringList{"Granted", "Granted", "Granted", "Granted"}));
    EXPECT_EQ(symbols(), QStringList(4, QStringLiteral("checkmark.circle.fill")));
    rig.permissions.fullDiskAccess = false;
    rig.permissions.microphone = MicrophoneAccess::notDetermined;
    rig.permissions.accessibility = false;
    rig.scheduler.advance(1s);
    rig.scheduler.advance(3s);
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::refreshFileAccess}));
    EXPECT_EQ(statuses(), (QStringList{"Not granted", "Not granted", "Granted", "Not asked yet"}));
    EXPECT_EQ(symbols(), (QStringList{"exclamationmark.triangle.fill", "exclamationmark.triangle.fill", "checkmark.circle.fill",
                                      "questionmark.circle.fill"}));
    rig.permissions.fullDiskAccess = true;
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.sent.size(), 2u);
    // Refused because there is none: the row says so, not that access is wanting.
    rig.permissions.microphone = MicrophoneAccess::denied;
    rig.scheduler.advance(1s);
    EXPECT_EQ(statuses().value(3), QStringLiteral("Not granted"));
    rig.permissions.noMicrophone = true;
    rig.permissions.microphone = MicrophoneAccess::notDetermined;
    rig.scheduler.advance(1s);
    rig.permissions.microphone = MicrophoneAccess::denied;
    rig.scheduler.advance(1s);
    EXPECT_EQ(statuses().value(3), QStringLiteral("No microphone"));
    // X11 has no privacy pages: the buttons are hidden.
    for (QPushButton* button : rig.form()->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isVisibleTo(rig.form()));
}

// With no system tray on the desktop, the tray rows of General, Notes and AI say why their icon
// does not appear while their switch is on; off, or with a tray running, they say nothing.
TEST(SettingsWindowTest, TrayRowsSayWhenTheDesktopRunsNoTray)
{
    Rig rig;
    bool trayRuns = false;
    int asked = 0;
    rig.environment.askSystemTray = [&](QObject* context, std::function<void(bool)> answer) {
        ++asked;
        QMetaObject::invokeMethod(context, [answer, runs = trayRuns] { answer(runs); }, Qt::QueuedConnection);
    };
    rig.settings.notesEnabled.set(true);
    const auto rowOf = [&](SettingsTab tab, const char* pane, const char* section, const char* title) -> SettingsRow* {
        rig.open(SettingsRequest{QString::fromLatin1(pane), {}, {}});
        rig.settle();
        QApplication::processEvents();
        const SettingsAnchor anchor = SettingsAnchor::of(tab, section);
        QWidget* element = rig.form()->elementOf(SettingsTarget::row(anchor, title));
        for (QWidget* w = element; w; w = w->parentWidget())
            if (auto* row = qobject_cast<SettingsRow*>(w))
                return row;
        return nullptr;
    };
    const auto message = [](SettingsRow* row) {
        return row && row->messageLabel() && row->messageLabel()->isVisibleTo(row) ? row->messageLabel()->text() : QString();
    };
    SettingsRow* general = rowOf(SettingsTab::general, "general", "General", "Show in system tray");
    ASSERT_TRUE(general);
    EXPECT_TRUE(message(general).contains(QStringLiteral("no system tray"))) << message(general).toStdString();
    auto* trayswitch = general->findChild<SettingsSwitch*>();
    ASSERT_TRUE(trayswitch);
    trayswitch->click();
    QApplication::processEvents();
    EXPECT_EQ(message(general), QString()) << "off: nothing to explain";
    trayRuns = true;
    trayswitch->click(); // asks again
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(message(general), QString()) << "a tray now runs";
    EXPECT_GE(asked, 2);

    trayRuns = false;
    SettingsRow* notes = rowOf(SettingsTab::notes, "notes", "Options", "Show in System Tray");
    ASSERT_TRUE(notes);
    auto* notesSwitch = notes->findChild<SettingsSwitch*>();
    ASSERT_TRUE(notesSwitch);
    EXPECT_EQ(message(notes), QString()) << "off at first";
    notesSwitch->click();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(message(notes).contains(QStringLiteral("no system tray"))) << "turned on where no tray runs";

    // The calendar's own tray item is a choice: any but "Disabled" wants the tray.
    SettingsRow* calendar = rowOf(SettingsTab::calendar, "calendar", "System Tray", "Calendar in System Tray");
    ASSERT_TRUE(calendar);
    rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::disabled);
    QApplication::processEvents();
    EXPECT_EQ(message(calendar), QString());
    rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::meetingTitle);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(message(calendar).contains(QStringLiteral("no system tray")));
}

// The missing tray is explained in the words of the desktop in use: GNOME's extension only under
// GNOME, Plasma's widget under Plasma, sway's bar under sway.
TEST(SettingsWindowTest, TheMissingTrayIsExplainedForTheDesktopInUse)
{
    const struct {
        const char* desktop;
        const char* swaySocket;
        QString hint;
    } cases[] = {
        {"GNOME", nullptr, QStringLiteral("“AppIndicator and KStatusNotifierItem Support” extension")},
        {"KDE", nullptr, QStringLiteral("System Tray widget to a Plasma panel")},
        {"sway", "/run/user/1000/sway-ipc.sock", QStringLiteral("swaybar shows one")},
        {"", nullptr, QStringLiteral("A panel with a system tray shows it.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        testing::ScopedEnvironment socket("SWAYSOCK", c.swaySocket);
        Rig rig;
        rig.environment.askSystemTray = [](QObject* context, std::function<void(bool)> answer) {
            QMetaObject::invokeMethod(context, [answer] { answer(false); }, Qt::QueuedConnection);
        };
        rig.open(SettingsRequest{QStringLiteral("general"), {}, {}});
        rig.settle();
        QApplication::processEvents();
        QWidget* element = rig.form()->elementOf(SettingsTarget::row(SettingsAnchor::of(SettingsTab::general, "General"), "Show in system tray"));
        SettingsRow* row = nullptr;
        for (QWidget* w = element; w && !row; w = w->parentWidget())
            row = qobject_cast<SettingsRow*>(w);
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->messageLabel());
        const QString shown = row->messageLabel()->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("This desktop runs no system tray, so the icon can't appear."))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.hint)) << shown.toStdString();
        EXPECT_EQ(shown.contains(QStringLiteral("GNOME")), QByteArray(c.desktop) == "GNOME") << shown.toStdString();
    }
}

// Where the desktop has no privacy page to send the user to, a refused permission says what to
// do instead; a granted one says nothing more.
TEST(SettingsWindowTest, RefusedPermissionsWithoutAPageSayWhatToDo)
{
    Rig rig;
    rig.permissions.accessibility = false;
    rig.permissions.accessibilityReason = QStringLiteral("No XTest here.");
    rig.permissions.microphone = MicrophoneAccess::denied;
    rig.permissions.microphoneReason = QStringLiteral("No microphone.");
    rig.open(SettingsRequest{QStringLiteral("permissions"), {}, {}});
    rig.settle();
    const auto messageOf = [&](const char* title) -> QString {
        const SettingsAnchor anchor = SettingsAnchor::of(T::permissions, title);
        auto* row = qobject_cast<SettingsRow*>(rig.form()->elementOf(SettingsTarget::row(anchor, title))->parentWidget()->parentWidget());
        EXPECT_TRUE(row) << title;
        if (!row || !row->messageLabel() || !row->messageLabel()->isVisibleTo(row))
            return {};
        return row->messageLabel()->text();
    };
    EXPECT_EQ(messageOf("Accessibility"), QStringLiteral("No XTest here."));
    EXPECT_EQ(messageOf("Microphone"), QStringLiteral("No microphone."));
    EXPECT_EQ(messageOf("File Access"), QString());

    // Granted within the next second: the advice goes away with the refusal.
    rig.permissions.accessibility = true;
    rig.permissions.microphone = MicrophoneAccess::authorized;
    rig.scheduler.advance(1s);
    EXPECT_EQ(messageOf("Accessibility"), QString());
    EXPECT_EQ(messageOf("Microphone"), QString());
}

// Where the desktop asks for the keyboard itself at the first paste (GNOME's remote desktop
// question), the Accessibility row says so instead of "Granted".
TEST(SettingsWindowTest, WhereTheDesktopAsksAtTheFirstPasteTheAccessibilityRowSaysSo)
{
    Rig rig;
    rig.permissions.accessibilityAsked = QStringLiteral("GNOME asks at the first paste.");
    rig.open(SettingsRequest{QStringLiteral("permissions"), {}, {}});
    rig.settle();
    auto* status = rig.form()->findChild<SettingsStatusLine*>(QStringLiteral("permissionStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->accessibleName(), QStringLiteral("Asked at first paste"));
    EXPECT_EQ(status->symbol(), QStringLiteral("questionmark.circle.fill"));
    const SettingsAnchor anchor = SettingsAnchor::of(T::permissions, "Accessibility");
    auto* row = qobject_cast<SettingsRow*>(rig.form()->elementOf(SettingsTarget::row(anchor, "Accessibility"))->parentWidget()->parentWidget());
    ASSERT_TRUE(row && row->messageLabel());
    EXPECT_TRUE(row->messageLabel()->isVisibleTo(row));
    EXPECT_EQ(row->messageLabel()->text(), QStringLiteral("GNOME asks at the first paste."));
}

// A tiling window manager gives the window the size it likes, below its minimum too: at 640 px
// wide every control of a pane can still be scrolled into view, none is cut off for good.
TEST(SettingsWindowTest, AtSixHundredFortyPixelsWideTheControlsScrollIntoView)
{
    Rig rig;
    rig.permissions.opensSettings = true;
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("permissions"), {}, {}});
    window.setMinimumSize(0, 0);
    window.resize(640, 700);
    rig.settle();
    auto* scroller = window.findChild<QScrollArea*>(QStringLiteral("settingsScroller"));
    ASSERT_TRUE(scroller);
    int checked = 0;
    for (QPushButton* button : window.detail()->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window))
            continue;
        scroller->ensureWidgetVisible(button, 0, 0);
        rig.settle();
        const QRect shown(button->mapTo(scroller->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(shown)) << button->text().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 4); // the four rows' buttons
}

// With a page to open, each button says where it goes; the calendar's first ask turns the
// calendar on and tells the main program, and the microphone's asks, then shows the answer at
// once.
TEST(SettingsWindowTest, PermissionButtonsAskOrOpenTheirPage)
{
    Rig rig;
    rig.permissions.opensSettings = true;
    rig.permissions.calendar = CalendarAccess::notDetermined;
    rig.permissions.microphone = MicrophoneAccess::notDetermined;
    rig.settings.calendarEnabled.set(false);
    std::vector<SettingsAction> asked;
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { asked.push_back(action); };
    rig.open(SettingsRequest{QStringLiteral("permissions"), {}, {}});
    rig.settle();
    std::map<QString, QPushButton*> buttons;
    for (const char* title : {"Accessibility", "File Access", "Calendars", "Microphone"}) {
        const SettingsAnchor anchor = SettingsAnchor::of(T::permissions, title);
        auto* row = qobject_cast<SettingsRow*>(rig.form()->elementOf(SettingsTarget::row(anchor, title))->parentWidget()->parentWidget());
        ASSERT_TRUE(row);
        buttons[title] = row->trailing()->findChild<QPushButton*>();
        ASSERT_TRUE(buttons[title]);
        EXPECT_TRUE(buttons[title]->isVisibleTo(rig.form())) << title;
    }
    EXPECT_EQ(buttons["Accessibility"]->text(), QStringLiteral("Open\u2026"));
    EXPECT_EQ(buttons["Accessibility"]->toolTip(), QStringLiteral("Opens the desktop's privacy settings for accessibility."));
    EXPECT_EQ(buttons["Calendars"]->text(), QStringLiteral("Grant Access\u2026"));
    EXPECT_EQ(buttons["Microphone"]->toolTip(), QStringLiteral("Asks the desktop for microphone access."));

    buttons["Accessibility"]->click();
    EXPECT_EQ(rig.permissions.settingsOpened, 1);
    buttons["Calendars"]->click();
    EXPECT_FALSE(rig.settings.calendarEnabled.value()) << "the main application asks the user first";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind(), SettingsActionKind::setCalendarEnabled);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.permissions.settingsOpened, 1);

    rig.permissions.grantOnRequest = false;
    buttons["Microphone"]->click();
    EXPECT_EQ(rig.permissions.microphoneRequests, 1);
    EXPECT_EQ(buttons["Microphone"]->text(), QStringLiteral("Open\u2026")); // refused: no waiting for the timer
    EXPECT_EQ(buttons["Microphone"]->toolTip(), QStringLiteral("Opens the desktop's privacy settings for the microphone."));
    buttons["Microphone"]->click();
    EXPECT_EQ(rig.permissions.microphoneRequests, 1);
    EXPECT_EQ(rig.permissions.settingsOpened, 2);
}

// General's automatic-check row tells the truth of the build: a local build never checks, so
// its switch is off-limits and the row says so instead of promising a manual check.
TEST(SettingsWindowTest, TheAutomaticUpdateRowFollowsWhetherTheBuildUpdatesItself)
{
    Rig rig;
    MainAppStatus status;
    ObserverList<> statusChanged;
    rig.environment.status = [&status] { return status; };
    rig.environment.observeStatus = [&statusChanged](std::function<void()> changed) { return statusChanged.add(std::move(changed)); };
    rig.open(SettingsRequest{QStringLiteral("general"), {}, {}});
    const SettingsAnchor general = SettingsAnchor::of(T::general, "General");
    auto* row = qobject_cast<SettingsRow*>(
        rig.form()->elementOf(SettingsTarget::row(general, "Automatically check for updates"))->parentWidget()->parentWidget());
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->subtitleLabel());
    EXPECT_FALSE(row->trailing()->isEnabled());
    EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("This is a local build: it doesn’t check for updates. Rebuild it to move it forward."));
    status.updates.updatesItself = true;
    statusChanged.notify();
    EXPECT_TRUE(row->trailing()->isEnabled());
    EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("You can still check for updates manually."));
}

// The About pane follows the main program's update status, and both of its buttons reach the
// main program.
TEST(SettingsWindowTest, AboutChecksForUpdatesAndOpensSupport)
{
    Rig rig;
    MainAppStatus status;
    status.updates.updatesItself = true;
    status.updates.isChecking = true;
    ObserverList<> statusChanged;
    rig.environment.status = [&status] { return status; };
    rig.environment.observeStatus = [&statusChanged](std::function<void()> changed) { return statusChanged.add(std::move(changed)); };
    rig.open(SettingsRequest{QStringLiteral("about"), {}, {}});
    const SettingsAnchor about = SettingsAnchor::of(T::about, "About");
    auto* updateRow =
        qobject_cast<SettingsRow*>(rig.form()->elementOf(SettingsTarget::row(about, "Check for Updates"))->parentWidget()->parentWidget());
    ASSERT_TRUE(updateRow);
    auto* check = qobject_cast<QPushButton*>(updateRow->trailing());
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(updateRow->subtitleLabel()->text(), QStringLiteral("Checking for updates\u2026"));

    status.updates.isChecking = false;
    status.updates.availableVersion = QStringLiteral("2.1.0");
    status.updates.lastCheckedAt = QDateTime::currentDateTimeUtc();
    statusChanged.notify();
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(updateRow->subtitleLabel()->text(), QStringLiteral("Version 2.1.0 is available"));
    check->click();

    auto* support = rig.form()->findChild<QPushButton*>(QStringLiteral("aboutSupport"));
    ASSERT_TRUE(support);
    EXPECT_TRUE(support->isEnabled());
    support->click();
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::checkForUpdates, SettingsActionKind::showSupport}));
}

// The About header: the icon casts its shadow downwards, and a link's arrow reads stronger
// while the pointer is over its row.
TEST(SettingsWindowTest, AboutIconCastsAShadowAndEachLinkIsNamedWithAnArrowThatFollowsThePointer)
{
    // An icon that fills its square, as the program's own does.
    const QIcon before = QApplication::windowIcon();
    QPixmap square(88, 88);
    square.fill(QColor(40, 120, 220));
    QApplication::setWindowIcon(QIcon(square));
    const auto restore = qScopeGuard([&] { QApplication::setWindowIcon(before); });
    Rig rig;
    rig.open(SettingsRequest{QStringLiteral("about"), {}, {}});
    auto* icon = rig.form()->findChild<QLabel*>(QStringLiteral("aboutIcon"));
    ASSERT_TRUE(icon);
    QWidget* header = icon->parentWidget();
    QImage shot(header->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    header->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // The picture's own rectangle inside the label, and the rows just above and below it.
    const QRect picture = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(88, 88), icon->geometry());
    const auto darkness = [&](int y) {
        int sum = 0;
        for (int x = picture.left() + 20; x < picture.right() - 20; ++x)
            sum += 255 - qGray(shot.pixel(x, y));
        return sum;
    };
    EXPECT_GT(darkness(picture.bottom() + 4), darkness(picture.top() - 3) + 100) << "the shadow falls below the icon, not above it";

    // Each link row is read by its title and detail, which it draws in child labels.
    const struct {
        const char* id;
        QString name, description;
    } links[] = {{"website", "Website", "kestrova.app"},
                 {"github", "GitHub", "github.com/lornquist/kestrova"},
                 {"discord", "Discord", "Join the community"},
                 {"x", "X", "@kestrovaapp"},
                 {"email", "Email", "hello@kestrova.app"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.id);
        auto* linkRow = rig.form()->findChild<QPushButton*>(QStringLiteral("aboutLink-") + QLatin1String(link.id));
        ASSERT_TRUE(linkRow);
        EXPECT_EQ(linkRow->accessibleName(), link.name);
        EXPECT_EQ(linkRow->accessibleDescription(), link.description);
    }

    auto* row = rig.form()->findChild<QPushButton*>(QStringLiteral("aboutLink-github"));
    ASSERT_TRUE(row);
    auto* arrow = row->findChild<QLabel*>(QStringLiteral("aboutLinkArrow"));
    ASSERT_TRUE(arrow);
    const QImage resting = arrow->pixmap().toImage();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(row, &enter);
    const QImage hovered = arrow->pixmap().toImage();
    EXPECT_NE(hovered, resting);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_EQ(arrow->pixmap().toImage(), resting);
}

// The About header's version capsule and description, and the links' glyphs, follow a switch of
// light and dark made while the pane is open.
TEST(SettingsWindowTest, TheAboutPaneFollowsLightAndDarkWhileOpen)
{
    const QPalette start = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(start); });
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    Rig rig;
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("about"), {}, {}});
    auto* version = rig.form()->findChild<QLabel*>(QStringLiteral("aboutVersion"));
    auto* description = rig.form()->findChild<QLabel*>(QStringLiteral("aboutDescription"));
    auto* glyph = rig.form()->findChild<QPushButton*>(QStringLiteral("aboutLink-github"))->findChild<QLabel*>(QStringLiteral("aboutLinkGlyph"));
    ASSERT_TRUE(version && description && glyph);
    // The mean grey of the drawn ink, and of a label's text as rendered on the window's background.
    const auto glyphInk = [&] {
        const QImage image = glyph->pixmap().toImage();
        long sum = 0, count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 128) {
                    sum += qGray(c.rgb());
                    ++count;
                }
        return count ? int(sum / count) : -1;
    };
    const auto textInk = [&](QLabel* label) {
        QImage shot(label->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(window.palette().color(QPalette::Window));
        label->render(&shot);
        const int background = qGray(window.palette().color(QPalette::Window).rgb());
        int furthest = background;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (std::abs(qGray(shot.pixel(x, y)) - background) > std::abs(furthest - background))
                    furthest = qGray(shot.pixel(x, y));
        return furthest;
    };
    const int lightGlyph = glyphInk(), lightText = textInk(description);
    EXPECT_LT(lightGlyph, 100);
    EXPECT_LT(lightText, 160);
    EXPECT_TRUE(version->styleSheet().contains(QStringLiteral("rgba(0,0,0,0.04)")));

    QApplication::setPalette(ApplicationAppearance::paletteFor(true, start));
    QApplication::processEvents();
    EXPECT_GT(glyphInk(), 160) << "the glyph kept the light appearance's ink";
    EXPECT_GT(textInk(description), 110) << "the description kept the light appearance's text colour";
    EXPECT_TRUE(version->styleSheet().contains(QStringLiteral("rgba(255,255,255,0.05)"))) << version->styleSheet().toStdString();
    // Secondary, not the full text colour.
    const int full = qGray(window.palette().color(QPalette::WindowText).rgb());
    EXPECT_LT(textInk(description), full - 20);
}

// Under a running model download's bar, the byte counts stand on the left and the share on the
// right, each at its end of the bar.
TEST(SettingsWindowTest, ADictationDownloadShowsItsBytesOnTheLeftAndItsShareOnTheRight)
{
    Rig rig;
    rig.settings.dictationEnabled.set(true);
    rig.settings.dictationModel.set(DictationModel::redux);
    MainAppStatus status;
    status.dictationModels.downloading = QStringLiteral("redux");
    status.dictationModels.received = 55'000'000;
    status.dictationModels.total = 220'000'000;
    rig.environment.status = [&status] { return status; };
    rig.open(SettingsRequest{QStringLiteral("dictation"), {}, {}});
    auto* bar = rig.form()->findChild<QProgressBar*>();
    auto* bytes = rig.form()->findChild<QLabel*>(QStringLiteral("dictationDownloadBytes"));
    auto* share = rig.form()->findChild<QLabel*>(QStringLiteral("dictationDownloadPercent"));
    ASSERT_TRUE(bar && bytes && share);
    ASSERT_TRUE(testing::waitUntil([&] { return bar->isVisible() && bar->width() > 200; }));
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Model download progress"));
    EXPECT_FALSE(bytes->text().contains(QLatin1Char('%')));
    EXPECT_TRUE(bytes->text().contains(QStringLiteral(" of ")));
    EXPECT_EQ(share->text(), QLocale().toString(25.0, 'f', 0) + QLocale().percent());
    const auto left = [&](QWidget* w) { return w->mapTo(rig.form(), QPoint(0, 0)).x(); };
    const auto textRight = [&](QLabel* label) {
        return left(label) + label->contentsRect().right() - (label->contentsRect().width() - label->fontMetrics().horizontalAdvance(label->text()));
    };
    EXPECT_NEAR(left(bytes), left(bar), 2);
    EXPECT_NEAR(textRight(share), left(bar) + bar->width() - 1, 3);
}

// Only the current interface size sits on a filled square, and its "Aa" reads stronger than
// the others'.
TEST(SettingsWindowTest, TheCurrentInterfaceSizeTileAloneIsFilled)
{
    Rig rig;
    rig.settings.interfaceSize.set(InterfaceSize::large);
    rig.open(SettingsRequest{QStringLiteral("general"), {}, {}});
    const QList<QToolButton*> tiles = rig.form()->findChildren<QToolButton*>(QStringLiteral("interfaceSizeTile"));
    ASSERT_EQ(tiles.size(), 3);
    const QColor ground(200, 60, 60);
    const auto shot = [&](QWidget* tile) {
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Inside the rounded square, clear of the letters.
    const QPoint edge(4, 14);
    EXPECT_EQ(shot(tiles[0]).pixelColor(edge), ground);
    EXPECT_NE(shot(tiles[1]).pixelColor(edge), ground);
    EXPECT_EQ(shot(tiles[2]).pixelColor(edge), ground);
    EXPECT_EQ(shot(tiles[0]).pixelColor(QPoint(1, 1)), ground) << "the corner is rounded off";
    EXPECT_EQ(shot(tiles[1]).pixelColor(QPoint(0, 0)), ground) << "the corner is rounded off";

    // The letters: full text colour on the current tile, dimmed on the others.
    const auto strongestInk = [&](QWidget* tile) {
        const QImage image = shot(tile);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)) - qGray(ground.rgb()) + 255);
        return darkest;
    };
    EXPECT_LT(strongestInk(tiles[1]) + 30, strongestInk(tiles[0]));

    tiles[2]->click();
    EXPECT_EQ(rig.settings.interfaceSize.value(), InterfaceSize::larger);
    EXPECT_EQ(shot(tiles[1]).pixelColor(edge), ground);
    EXPECT_NE(shot(tiles[2]).pixelColor(edge), ground);
}

// A command's title as a tool button carries it ("&" doubled).
QString literalTitle(CommandID command)
{
    return commandTitle(command).replace(u'&', QStringLiteral("&&"));
}

// With the bar full the add button is greyed and says why, to the pointer and to a screen reader;
// once one goes it adds again.
TEST(SettingsWindowTest, AFullCompactBarSaysWhyNothingMoreCanBeAdded)
{
    Rig rig;
    rig.settings.compactMode.set(true);
    const std::vector<CommandID> four{CommandID::clipboardHistory, CommandID::searchEmoji, CommandID::searchFiles,
                                      CommandID::searchQuicklinks};
    rig.settings.compactBarCommands.set(four);
    rig.open();
    const auto add = [&] { return rig.form()->findChild<QToolButton*>(QStringLiteral("compactShortcutAdd")); };
    ASSERT_TRUE(add());
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_EQ(add()->toolTip(), "The bar holds 4 shortcuts. Remove one to add another.");
    EXPECT_EQ(add()->accessibleDescription(), add()->toolTip());
    rig.settings.compactBarCommands.set({four.begin(), four.end() - 1});
    ASSERT_TRUE(testing::waitUntil([&] { return add() && add()->isEnabled(); }));
    EXPECT_TRUE(add()->toolTip().isEmpty());
}

// Compact Shortcuts comes and goes with compact mode while the pane stays open, right after
// Appearance; while it is away a search for it lands on the window-mode row.
TEST(SettingsWindowTest, CompactShortcutsFollowTheWindowModeInPlace)
{
    Rig rig;
    rig.settings.compactMode.set(false);
    rig.open();
    SettingsForm* form = rig.form();
    const SettingsAnchor compactAnchor = SettingsAnchor::of(T::general, "Compact Shortcuts");
    const SettingsTarget compact = SettingsTarget::section(compactAnchor);
    auto* section = form->findChild<SettingsFormSection*>(QStringLiteral("compactShortcutsSection"));
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->isVisibleTo(form));
    QWidget* modeTitle = form->elementOf(SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Window mode"));
    ASSERT_TRUE(modeTitle);
    EXPECT_EQ(form->elementOf(compact), modeTitle->parentWidget()->parentWidget());

    QAbstractButton* compactTile = nullptr;
    for (QAbstractButton* tile : form->findChildren<QAbstractButton*>(QStringLiteral("windowModeTile")))
        if (tile->text() == "Compact")
            compactTile = tile;
    ASSERT_TRUE(compactTile);
    compactTile->click();
    EXPECT_TRUE(rig.settings.compactMode.value());
    EXPECT_EQ(rig.form(), form); // the same pane, not a new one
    EXPECT_TRUE(section->isVisibleTo(form));
    EXPECT_EQ(form->elementOf(compact), section->header());
    // Between the Appearance section and the Hyper Key section.
    auto* layout = qobject_cast<QVBoxLayout*>(form->content()->layout());
    ASSERT_TRUE(layout);
    const int at = layout->indexOf(section);
    EXPECT_EQ(layout->indexOf(testing::sectionOf(modeTitle)), at - 1);
    EXPECT_EQ(layout->indexOf(testing::sectionOf(form->elementOf(SettingsTarget::section(SettingsAnchor::of(T::general, "Hyper Key"))))),
              at + 1);

    // A command the launcher hides stays in its row, marked "Off", and the bar leaves it out.
    rig.settings.compactBarCommands.set({CommandID::clipboardHistory, CommandID::searchEmoji});
    rig.index.setCommandSets({CommandID::searchEmoji}, {});
    QApplication::processEvents();
    QStringList marked;
    for (QWidget* row : section->findChildren<QWidget*>(QStringLiteral("compactShortcutRow")))
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == "Off")
                marked << row->findChild<QToolButton*>()->text();
    EXPECT_EQ(marked, QStringList{literalTitle(CommandID::searchEmoji)});
    EXPECT_EQ(CompactShortcuts::availableCommands(rig.settings.compactBarCommands.value(), rig.index.hiddenCommands()),
              std::vector<CommandID>{CommandID::clipboardHistory});

    rig.settings.compactMode.set(false);
    EXPECT_FALSE(section->isVisibleTo(form));
    EXPECT_EQ(form->elementOf(compact), modeTitle->parentWidget()->parentWidget());
}

// A row's move and remove buttons show only their symbols (the title is the tooltip), remove
// drawn in red; with one command both moves are off; the add button carries the plus symbol.
TEST(SettingsWindowTest, CompactShortcutRowsShowSymbolButtons)
{
    Rig rig;
    rig.settings.compactMode.set(true);
    rig.settings.compactBarCommands.set({CommandID::clipboardHistory});
    rig.index.setCommandSets({CommandID::clipboardHistory}, {});
    rig.open();
    auto* section = rig.form()->findChild<SettingsFormSection*>(QStringLiteral("compactShortcutsSection"));
    ASSERT_TRUE(section);
    auto* row = section->findChild<QWidget*>(QStringLiteral("compactShortcutRow"));
    ASSERT_TRUE(row);
    const auto buttons = row->findChildren<QToolButton*>(QStringLiteral("compactShortcutButton"));
    ASSERT_EQ(buttons.size(), 3);
    const QStringList titles{"Move Up", "Move Down", "Remove"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        EXPECT_EQ(buttons[i]->toolTip(), titles[i]);
        EXPECT_TRUE(buttons[i]->text().isEmpty());
        EXPECT_FALSE(buttons[i]->icon().isNull());
        EXPECT_EQ(buttons[i]->size(), QSize(24, 24));
        EXPECT_EQ(buttons[i]->isEnabled(), i == 2);
    }
    const QImage removeIcon = buttons[2]->icon().pixmap(16, 16).toImage();
    int red = 0;
    for (int y = 0; y < removeIcon.height(); ++y)
        for (int x = 0; x < removeIcon.width(); ++x) {
            const QColor c = removeIcon.pixelColor(x, y);
            red += c.alpha() > 128 && c.red() > 180 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_GT(red, 20);

    // The command's symbol is drawn for a screen of twice the density too, not scaled up.
    auto* commandMenu = row->findChild<QToolButton*>();
    ASSERT_TRUE(commandMenu);
    ASSERT_FALSE(commandMenu->icon().availableSizes().isEmpty());
    EXPECT_GE(commandMenu->icon().availableSizes().front().width(), 40);

    auto* add = section->findChild<QToolButton*>(QStringLiteral("compactShortcutAdd"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), "Add Shortcut");
    EXPECT_FALSE(add->icon().isNull());
    EXPECT_TRUE(add->isEnabled());

    // Light and dark switched while the pane is open: the symbols take the new text shade.
    const auto upInk = [&] {
        const QImage image = section->findChild<QToolButton*>(QStringLiteral("compactShortcutButton"))->icon().pixmap(16, 16).toImage();
        QColor strongest;
        int opacity = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > opacity) {
                    opacity = c.alpha();
                    strongest = c;
                }
        return strongest;
    };
    // The "Off" marker of a command whose feature is off is in the secondary text shade.
    const auto offInk = [&] {
        auto* off = section->findChild<QLabel*>(QStringLiteral("compactShortcutOff"));
        if (!off)
            return QColor();
        QImage image(off->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        off->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QColor strongest;
        int opacity = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > opacity) {
                    opacity = c.alpha();
                    strongest = c;
                }
        return strongest;
    };
    ASSERT_TRUE(offInk().isValid());
    const bool wasLight = upInk().lightness() < 128;
    EXPECT_EQ(offInk().lightness() < 128, wasLight);
    QPalette flipped = rig.form()->palette();
    flipped.setColor(QPalette::WindowText, wasLight ? Qt::white : Qt::black);
    rig.form()->setPalette(flipped);
    EXPECT_TRUE(testing::waitUntil([&] { return (upInk().lightness() < 128) != wasLight; }))
        << "the move symbol kept the other appearance's shade";
    EXPECT_TRUE(testing::waitUntil([&] { return offInk().isValid() && (offInk().lightness() < 128) != wasLight; }))
        << "the Off marker kept a shade of its own";
}

// A window-mode tile dims only once held for 20 ms: a quicker click never dims it.
// A command links may run without asking is listed with a remove button: the drawn circled cross
// in the text's third level (in the new shade after a switch of appearance), named for what it
// does, and pressing it makes links ask again.
TEST(SettingsWindowTest, AnAllowedLinksRemoveButtonIsTheCircledCross)
{
    Rig rig;
    std::vector<std::pair<QString, QString>> links{{QStringLiteral("command:clipboard-history"), QStringLiteral("Clipboard History")}};
    QStringList removed;
    rig.environment.allowedLinks = [&] { return links; };
    rig.environment.removeAllowedLink = [&](const QString& key) { removed << key; };
    rig.open();
    auto* remove = rig.form()->findChild<QToolButton*>(QStringLiteral("allowedLinkRemove"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->text().isEmpty()) << "a typed cross";
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Ask before a link runs Clipboard History"));
    const auto ink = [&] {
        auto* button = rig.form()->findChild<QToolButton*>(QStringLiteral("allowedLinkRemove"));
        const QImage mark = button->icon().pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
        return mark.pixelColor(mark.width() / 2, mark.height() / 4);
    };
    EXPECT_NEAR(ink().alphaF(), 0.4, 0.08);
    const bool wasDark = ink().lightness() < 128;
    QPalette flipped = rig.form()->palette();
    flipped.setColor(QPalette::WindowText, wasDark ? Qt::white : Qt::black);
    rig.form()->setPalette(flipped);
    EXPECT_TRUE(testing::waitUntil([&] { return (ink().lightness() < 128) != wasDark; })) << "the cross kept the old shade";
    rig.form()->findChild<QToolButton*>(QStringLiteral("allowedLinkRemove"))->click();
    EXPECT_EQ(removed, QStringList{QStringLiteral("command:clipboard-history")});
}

TEST(SettingsWindowTest, AWindowModeTileDimsOnlyWhenHeld)
{
    Rig rig;
    rig.open();
    QAbstractButton* expanded = nullptr;
    for (QAbstractButton* tile : rig.form()->findChildren<QAbstractButton*>(QStringLiteral("windowModeTile")))
        if (tile->text() == "Expanded")
            expanded = tile;
    ASSERT_TRUE(expanded);
    expanded->setDown(true);
    Q_EMIT expanded->pressed();
    rig.scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(expanded->property("showsPressed").toBool());
    expanded->setDown(false);
    Q_EMIT expanded->released();
    rig.scheduler.advance(std::chrono::milliseconds(30));
    EXPECT_FALSE(expanded->property("showsPressed").toBool());

    expanded->setDown(true);
    Q_EMIT expanded->pressed();
    rig.scheduler.advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(expanded->property("showsPressed").toBool());
    expanded->setDown(false);
    Q_EMIT expanded->released();
    EXPECT_FALSE(expanded->property("showsPressed").toBool());
}

// Adding search scopes: several folders at once, stored in their short form; a cancelled
// choice or one that adds nothing leaves the list, and Restore Defaults, as they were.
TEST(SettingsWindowTest, SearchScopesAddSeveralFoldersAndRestoreTheDefaults)
{
    Rig rig;
    const QString home = rig.environment.paths.home();
    QStringList answer;
    int asked = 0;
    rig.environment.chooseFolders = [&](const QString& message, QWidget*) {
        ++asked;
        EXPECT_EQ(message, QStringLiteral("Choose folders or applications to include in the launcher."));
        return answer;
    };
    rig.settings.searchScopes.set(SearchScopes::defaults());
    rig.open(SettingsRequest{QStringLiteral("applications"), {}, {}});
    const auto addButton = [&] { return rig.form()->findChild<QPushButton*>(QStringLiteral("searchScopesAdd")); };
    const auto restoreButton = [&] { return rig.form()->findChild<QPushButton*>(QStringLiteral("searchScopesRestore")); };
    ASSERT_TRUE(addButton());
    EXPECT_FALSE(restoreButton());

    addButton()->click(); // cancelled
    QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.settings.searchScopes.value(), SearchScopes::defaults());

    answer = {home + QStringLiteral("/Tools/"), QStringLiteral("/opt/apps")};
    addButton()->click();
    QApplication::processEvents();
    const QStringList added = SearchScopes::defaults() + QStringList{QStringLiteral("~/Tools"), QStringLiteral("/opt/apps")};
    EXPECT_EQ(rig.settings.searchScopes.value(), added);
    ASSERT_TRUE(restoreButton());
    restoreButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.settings.searchScopes.value(), SearchScopes::defaults());
    EXPECT_FALSE(restoreButton());

    // A folder that is gone says so, and its row removes it.
    QDir().mkpath(home + QStringLiteral("/Here"));
    rig.settings.searchScopes.set({QStringLiteral("~/Gone"), QStringLiteral("~/Here")});
    QApplication::processEvents();
    QList<QLabel*> warnings = rig.form()->findChildren<QLabel*>(QStringLiteral("scopeMissing"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0]->toolTip(), QStringLiteral("This location no longer exists."));
    QToolButton* remove = nullptr;
    for (QToolButton* button : rig.form()->findChildren<QToolButton*>(QStringLiteral("scopeRemove")))
        if (button->accessibleName() == QStringLiteral("Remove ~/Gone"))
            remove = button;
    ASSERT_TRUE(remove);
    remove->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.settings.searchScopes.value(), QStringList{QStringLiteral("~/Here")});
}

// The alias field stores what was typed when editing ends and shows the stored form; Escape
// and changes made elsewhere behave as the user expects while typing and while not.
TEST(AliasFieldTest, StoresOnEndRevertsOnEscapeAndLeavesTypingAlone)
{
    Rig rig;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new AliasField(rig.aliases, QStringLiteral("command:a"), QStringLiteral("Alpha"));
    auto* next = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(next);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Add Alias"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Alias for Alpha"));
    // A 120 × 24 field on a faint rounded fill with a hairline edge, not the toolkit's frame.
    EXPECT_EQ(field->size(), QSize(120, 24));
    {
        const QImage shot = field->grab().toImage();
        const QColor inside = shot.pixelColor(3, 12), edge = shot.pixelColor(60, 0);
        EXPECT_NE(inside, edge) << "no edge drawn";
        // Black at 4 % over the light window.
        EXPECT_NEAR(inside.lightness(), 0.96 * window.palette().color(QPalette::Window).lightness(), 3)
            << "the fill is a faint shade of the window, not the toolkit's white field";
    }
    EXPECT_FALSE(field->clearAction()->isVisible());
    const auto stored = [&](const char* key) { return rig.aliases.alias(QString::fromLatin1(key)).value_or(QStringLiteral("<none>")); };

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("  gh  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored("command:a"), QStringLiteral("gh"));
    EXPECT_EQ(field->text(), QStringLiteral("gh"));
    EXPECT_FALSE(field->hasFocus()) << "Return ends editing";
    EXPECT_TRUE(field->clearAction()->isVisible());
    EXPECT_EQ(field->clearAction()->text(), QStringLiteral("Clear alias for Alpha"));
    {
        // The clear mark is the circled cross in the text's third shade, and takes the new shade
        // when light and dark switch.
        const auto mark = [&] {
            const QImage image = field->clearAction()->icon().pixmap(QSize(11, 11)).toImage();
            QColor strongest;
            int opacity = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor c = image.pixelColor(x, y); c.alpha() > opacity) {
                        opacity = c.alpha();
                        strongest = c;
                    }
            return strongest;
        };
        const QColor light = mark();
        EXPECT_NEAR(light.alphaF(), 0.4, 0.05) << "the toolkit's own clear icon, not the tertiary mark";
        EXPECT_LT(light.lightness(), 128);
        const QImage expected = kit::renderSymbol(QStringLiteral("xmark.circle.fill"), QSize(11, 11) * field->devicePixelRatioF(), light);
        EXPECT_EQ(field->clearAction()->icon().pixmap(QSize(11, 11)).toImage().convertToFormat(expected.format()), expected);
        QPalette dark = field->palette();
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        field->setPalette(dark);
        EXPECT_GT(mark().lightness(), 128) << "the mark kept the light appearance's shade";
        field->setPalette(QPalette());
    }

    // Escape puts the stored alias back and stores nothing new.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("xyz"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("gh"));
    EXPECT_EQ(stored("command:a"), QStringLiteral("gh"));

    // Changed elsewhere: shown while not editing, left alone while typing.
    rig.aliases.setAlias(QStringLiteral("hub"), QStringLiteral("command:a"));
    EXPECT_EQ(field->text(), QStringLiteral("hub"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mine"));
    rig.aliases.setAlias(QStringLiteral("theirs"), QStringLiteral("command:a"));
    EXPECT_EQ(field->text(), QStringLiteral("mine"));

    // Another entry in its place: the typing goes to the entry it was typed for.
    field->setKey(QStringLiteral("command:b"), QStringLiteral("Beta"));
    EXPECT_EQ(stored("command:a"), QStringLiteral("mine"));
    EXPECT_EQ(stored("command:b"), QStringLiteral("<none>"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Alias for Beta"));

    // Pasted lines become one; Tab stores and moves on.
    for (const auto& [pasted, expected] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("two\nwords"), QStringLiteral("two words")},
             {QStringLiteral("two\r\nwords"), QStringLiteral("two words")},
             {QStringLiteral("a\u2028b\u0085c"), QStringLiteral("a b c")}}) {
        field->setFocus();
        field->selectAll();
        QApplication::clipboard()->setText(pasted);
        field->paste();
        EXPECT_EQ(field->text(), expected) << pasted.toStdString();
    }
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(stored("command:b"), QStringLiteral("a b c"));

    // The clear button removes the alias and the placeholder returns.
    field->clearAction()->trigger();
    EXPECT_EQ(stored("command:b"), QStringLiteral("<none>"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->clearAction()->isVisible());
}

TEST(FeatureCommandsSectionTest, TheBoxMeansShownAndExcludedCommandsAreLeftOut)
{
    Rig rig;
    rig.open();
    SettingsForm form(rig.nav(), T::clipboard, rig.scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(T::clipboard, "Commands");
    const std::vector<AppEntry> owned = AppEntry::featureCommandEntries(T::clipboard);
    ASSERT_GE(owned.size(), 2u);
    const CommandID first = *commandFromRawValue(owned.front().id);
    FeatureCommandsWidgets all = addFeatureCommandsSection(form, rig.environment, T::clipboard, anchor, {CommandID::quickAI});
    ASSERT_EQ(all.rows->rows().size(), owned.size()); // a command the tab does not own changes nothing
    FeatureCommandsWidgets fewer = addFeatureCommandsSection(form, rig.environment, T::clipboard, anchor, {first});
    ASSERT_EQ(fewer.rows->rows().size(), owned.size() - 1);
    EXPECT_EQ(fewer.rows->rows().front()->entry().id, owned[1].id);
    EXPECT_TRUE(addFeatureCommandsSection(form, rig.environment, T::dictation, anchor).rows->rows().empty());

    QCheckBox* shown = all.rows->rows().front()->shownBox();
    EXPECT_TRUE(shown->isChecked());
    shown->click(); // unticked: hidden
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(owned.front().itemKey()));
    EXPECT_LT(all.rows->rows().front()->labelOpacity(), 1.0);
    shown->click();
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().empty());
}

TEST(FeatureSwitchSectionTest, ShowInLauncherFollowsTheFeatureAndAHiddenHeaderStillScrolls)
{
    Rig rig;
    rig.open();
    SettingsForm form(rig.nav(), T::notes, rig.scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(T::notes, "Notes");
    FeatureSwitchBinding binding;
    binding.isEnabled = [&] { return rig.settings.notesEnabled.value(); };
    binding.setEnabled = [&](bool on) { rig.settings.notesEnabled.set(on); };
    binding.showsInLauncher = [&] { return rig.settings.snippetsShowInLauncher.value(); };
    binding.setShowsInLauncher = [&](bool on) { rig.settings.snippetsShowInLauncher.set(on); };
    binding.observe = [&](std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(rig.settings.notesEnabled.observe([changed](const bool&) { changed(); }));
        return subscriptions;
    };
    const FeatureSwitchWidgets widgets =
        addFeatureSwitchSection(form, anchor, QStringLiteral("Enable Notes"), QStringLiteral("Floating notes."), binding, true, false);
    EXPECT_EQ(form.elementOf(SettingsTarget::section(anchor)), widgets.section);
    EXPECT_TRUE(form.elementOf(SettingsTarget::row(anchor, QStringLiteral("Enable Notes"))));
    const bool shown = rig.settings.snippetsShowInLauncher.value();
    rig.settings.notesEnabled.set(false);
    EXPECT_FALSE(widgets.showInLauncher->isEnabled());
    EXPECT_DOUBLE_EQ(widgets.showInLauncherRow->labelOpacity(), 0.45);
    EXPECT_EQ(rig.settings.snippetsShowInLauncher.value(), shown); // switching the feature off keeps it
    widgets.enable->click();
    EXPECT_TRUE(rig.settings.notesEnabled.value());
    EXPECT_TRUE(widgets.showInLauncher->isEnabled());
    EXPECT_DOUBLE_EQ(widgets.showInLauncherRow->labelOpacity(), 1.0);
}

TEST(CompactShortcutsTest, EditsKeepTheListValid)
{
    using C = CommandID;
    const std::vector<CommandID> three{C::clipboardHistory, C::searchEmoji, C::searchFiles};
    const std::vector<CommandID> four{C::clipboardHistory, C::searchEmoji, C::searchFiles, C::quickAI};
    struct Case {
        const char* name;
        std::vector<CommandID> result;
        std::vector<CommandID> expected;
    };
    namespace S = CompactShortcuts;
    const Case cases[]{
        {"add", S::add(three, C::quickAI), four},
        {"add a fifth", S::add(four, C::showNotes), four},
        {"add a repeat", S::add(three, C::searchEmoji), three},
        {"replace", S::replace(three, C::searchEmoji, C::showNotes), {C::clipboardHistory, C::showNotes, C::searchFiles}},
        {"replace by one held", S::replace(three, C::searchEmoji, C::searchFiles), three},
        {"replace by itself", S::replace(three, C::searchEmoji, C::searchEmoji), three},
        {"replace one missing", S::replace(three, C::quickAI, C::showNotes), three},
        {"move up", S::move(three, C::searchFiles, -1), {C::clipboardHistory, C::searchFiles, C::searchEmoji}},
        {"move the first up", S::move(three, C::clipboardHistory, -1), three},
        {"move the last down", S::move(three, C::searchFiles, +1), three},
        {"remove", S::remove(three, C::searchEmoji), {C::clipboardHistory, C::searchFiles}},
        {"remove one missing", S::remove(three, C::quickAI), three},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;

    const std::set<CommandID> off{C::showNotes, C::quickAI};
    EXPECT_EQ(S::availableCommands(four, off), three);
    const S::MenuChoices add = S::addChoices(three, off);
    EXPECT_EQ(add.on, (std::vector<CommandID>{C::searchQuicklinks, C::searchSnippets, C::mySchedule}));
    EXPECT_EQ(add.off, (std::vector<CommandID>{C::showNotes, C::quickAI}));
    EXPECT_EQ(S::replacementChoices(four, C::searchEmoji, {}).on,
              (std::vector<CommandID>{C::searchEmoji, C::searchQuicklinks, C::searchSnippets, C::showNotes, C::mySchedule}));
    EXPECT_EQ(S::addChoices({}, {}).on.size(), 8u);
}

TEST(SearchScopesTest, AdditionsAreStoredNormalizedAndRemovalTakesEveryCopy)
{
    const QString home = QStringLiteral("/home/ada");
    struct Case {
        const char* name;
        QStringList result;
        QStringList expected;
    };
    const QStringList base{QStringLiteral("/opt/apps/"), QStringLiteral("~/Apps")};
    const Case cases[]{
        {"home folder as ~", SearchScopes::add({}, {QStringLiteral("/home/ada/Tools")}, home), {QStringLiteral("~/Tools")}},
        {"listed with a slash", SearchScopes::add(base, {QStringLiteral("/opt/apps")}, home),
         {QStringLiteral("/opt/apps"), QStringLiteral("~/Apps")}},
        {"blank entry dropped", SearchScopes::add({QStringLiteral("  \t")}, {QStringLiteral("/x")}, home), {QStringLiteral("/x")}},
        {"a listed folder is not added twice", SearchScopes::add({QStringLiteral("~/Tools")}, {home + QStringLiteral("/Tools")}, home),
         {QStringLiteral("~/Tools")}},
        {"remove every copy", SearchScopes::remove({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")}, QStringLiteral("/a")),
         {QStringLiteral("/b")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    const QSet<QString> missing = SearchScopes::missing({QStringLiteral("~/Gone"), QStringLiteral("/here")}, home,
                                                        [](const QString& path) { return path == u"/here"; });
    EXPECT_EQ(missing, QSet<QString>{QStringLiteral("~/Gone")});
}

// The list of a launcher kind's entries stands under the settings section header of its
// anchor: a screen reader reads it as a heading, and a search for the section lights it and
// gives Tab to the list's filter.
TEST(SettingsWindowTest, ALauncherItemsListStandsUnderAHeaderTheSearchLights)
{
    Rig rig;
    rig.open();
    const struct {
        SettingsTab tab;
        const char* anchor;
    } lists[] = {{T::applications, "Applications"}, {T::systemActions, "System Actions"}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.anchor);
        const SettingsTarget section = SettingsTarget::section(SettingsAnchor::of(list.tab, list.anchor));
        rig.nav().navigate(list.tab, section);
        rig.settle();
        auto* header = qobject_cast<SettingsTargetLabel*>(rig.form()->elementOf(section));
        ASSERT_TRUE(header) << "the section has no header the search can light";
        EXPECT_TRUE(header->isLit());
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(header);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), QAccessible::Heading);
        EXPECT_EQ(read->text(QAccessible::Name), QString::fromLatin1(list.anchor));
        auto* filter = qobject_cast<QLineEdit*>(rig.form()->lastTargetControl());
        ASSERT_TRUE(filter);
        EXPECT_FALSE(filter->placeholderText().isEmpty());
        rig.scheduler.advance(2s);
    }
}

TEST(DisabledApplicationsTest, AddGoesLastAndRemoveTakesEveryCopy)
{
    using DisabledApplications::add;
    using DisabledApplications::remove;
    const QStringList list{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    EXPECT_EQ(add({}, QStringLiteral("x")), QStringList{QStringLiteral("x")});
    EXPECT_EQ(add(list, QStringLiteral("d")).last(), QStringLiteral("d"));
    EXPECT_EQ(remove(list, QStringLiteral("a")), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(remove(list, QStringLiteral("A")), list); // exact comparison
    EXPECT_EQ(remove({}, QStringLiteral("a")), QStringList{});
}

TEST(DisabledApplicationsTest, TheIndexCatalogFindsInstalledEntriesItDoesNotList)
{
    Rig rig;
    rig.home.writeFile(QStringLiteral(".local/share/applications/org.example.Vault.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Vault\nNoDisplay=true\nExec=/bin/true\n");
    AppIndexCatalog catalog(rig.index, {});
    const auto vault = catalog.installedApplication(QStringLiteral("org.example.Vault"));
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->first, QStringLiteral("Vault"));
    for (const char* id : {"org.example.Missing", "../applications/org.example.Vault", ""})
        EXPECT_FALSE(catalog.installedApplication(QString::fromUtf8(id))) << id;
    EXPECT_EQ(kit::appPickerAppInfo(QStringLiteral("org.example.Missing"), catalog).name, QStringLiteral("org.example.Missing"));
}

// Menus show a catalogue application's icon from its desktop file through the icon cache, so the
// catalogue names that file; other kinds of entry have none.
TEST(DisabledApplicationsTest, TheIndexCatalogNamesEachApplicationsDesktopFile)
{
    Rig rig;
    AppEntry editor;
    editor.id = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    editor.name = QStringLiteral("Text Editor");
    editor.kind = AppEntry::Kind::application;
    editor.bundleID = QStringLiteral("org.gnome.TextEditor");
    editor.url = QUrl::fromLocalFile(editor.id);
    AppEntry command;
    command.id = QStringLiteral("command:lock");
    command.name = QStringLiteral("Lock Screen");
    command.kind = AppEntry::Kind::command;
    command.url = QUrl(QStringLiteral("kestrova://lock"));
    rig.index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles({editor, command}));
    AppIndexCatalog catalog(rig.index, {});
    QStringList files;
    for (const kit::AppEntry& entry : catalog.apps())
        files << entry.name + u'=' + entry.iconFile;
    EXPECT_TRUE(files.contains(QStringLiteral("Text Editor=/usr/share/applications/org.gnome.TextEditor.desktop"))) << files.join(u',').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Lock Screen="))) << files.join(u',').toStdString();
}

struct TwoAppCatalog : kit::AppCatalog {
    std::vector<kit::AppEntry> entries{{QStringLiteral("1"), QStringLiteral("Keyring"), QStringLiteral("org.gnome.seahorse.Application")},
                                       {QStringLiteral("2"), QStringLiteral("Passwords"), QStringLiteral("org.keepassxc.KeePassXC")}};
    std::vector<kit::AppEntry> apps() const override { return entries; }
    std::vector<kit::AppEntry> search(const QString&, int) const override { return entries; }
    QImage icon(const kit::AppEntry&) const override
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(QColor(0x2f, 0x80, 0xed));
        return image;
    }
    std::optional<std::pair<QString, QImage>> installedApplication(const QString&) const override { return std::nullopt; }
    QImage genericApplicationIcon() const override { return QImage(2, 2, QImage::Format_ARGB32); }
};

// The picker opens under "Add Application…", or over it when the button stands near the bottom
// of the screen, and never runs off the screen.
TEST(DisabledApplicationsTest, ThePickerStaysOnTheScreen)
{
    Rig rig;
    TwoAppCatalog catalog;
    QWidget window;
    auto* list = new DisabledApplicationsList(DisabledApplicationsBinding::of(rig.settings.clipboardDisabledApps), catalog, &window);
    window.resize(400, list->sizeHint().height());
    const QRect room = window.screen()->availableGeometry();
    for (const bool nearBottom : {false, true}) {
        SCOPED_TRACE(nearBottom);
        window.move(room.left() + 20, nearBottom ? room.bottom() - window.height() - 10 : room.top() + 20);
        window.show();
        QApplication::processEvents();
        list->openPicker();
        QWidget* popup = list->picker() ? list->picker()->window() : nullptr;
        ASSERT_TRUE(popup);
        QApplication::processEvents();
        const QRect placed = popup->frameGeometry();
        EXPECT_TRUE(room.contains(placed)) << placed.y() << "+" << placed.height() << " in " << room.height();
        auto* add = list->findChild<QPushButton*>();
        const int buttonTop = add->mapToGlobal(QPoint(0, 0)).y();
        if (nearBottom)
            EXPECT_LT(placed.center().y(), buttonTop) << "over the button";
        else
            EXPECT_GE(placed.top(), buttonTop + add->height() - 1) << "under the button";
        popup->close();
        QApplication::processEvents();
    }
}

TEST(DisabledApplicationsTest, RowsRemovalAndThePicker)
{
    Rig rig;
    TwoAppCatalog catalog;
    rig.settings.clipboardDisabledApps.set({QStringLiteral("com.gone.App"), QStringLiteral("org.keepassxc.KeePassXC"),
                                            QStringLiteral("com.gone.App")});
    SettingsNavigationState navigation(T::clipboard);
    SettingsForm form(navigation, T::clipboard, rig.scheduler);
    SettingsFormSection* section =
        addDisabledApplicationsSection(form, SettingsAnchor::of(T::clipboard, "Excluded Applications"),
                                       QStringLiteral("Copies from these apps aren't recorded."),
                                       DisabledApplicationsBinding::of(rig.settings.clipboardDisabledApps), catalog);
    auto* list = section->findChild<DisabledApplicationsList*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(qobject_cast<SettingsTargetLabel*>(form.elementOf(
        SettingsTarget::section(SettingsAnchor::of(T::clipboard, "Excluded Applications")))));
    // An application nobody knows is shown by its identifier, and can still be removed.
    QStringList names;
    for (QWidget* remove : list->removeButtons())
        names << remove->accessibleName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Stop excluding com.gone.App"), QStringLiteral("Stop excluding Passwords"),
                                  QStringLiteral("Stop excluding com.gone.App")}));
    {
        // Each remove button is the drawn circled cross in the text's third level, not a typed one.
        auto* remove = qobject_cast<QToolButton*>(list->removeButtons().first());
        ASSERT_TRUE(remove);
        EXPECT_TRUE(remove->text().isEmpty()) << "a typed cross";
        const QImage mark = remove->icon().pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(mark.isNull());
        const QColor filled = mark.pixelColor(mark.width() / 2, mark.height() / 4);
        EXPECT_NEAR(filled.alphaF(), 0.4, 0.08);
        EXPECT_EQ(filled.rgb() & 0xffffff, remove->palette().color(QPalette::WindowText).rgb() & 0xffffff);
    }
    qobject_cast<QToolButton*>(list->removeButtons().first())->click();
    EXPECT_EQ(rig.settings.clipboardDisabledApps.value(), QStringList{QStringLiteral("org.keepassxc.KeePassXC")});
    QApplication::processEvents();
    EXPECT_EQ(list->removeButtons().size(), 1);

    // The picker offers what is not listed; a choice goes last and closes it.
    list->openPicker();
    ASSERT_TRUE(list->picker());
    ASSERT_EQ(list->picker()->list()->count(), 1);
    EXPECT_EQ(list->picker()->list()->item(0)->text(), QStringLiteral("Keyring"));
    Q_EMIT list->picker()->selected(QStringLiteral("org.gnome.seahorse.Application"));
    QApplication::processEvents();
    EXPECT_FALSE(list->picker());
    EXPECT_EQ(rig.settings.clipboardDisabledApps.value(),
              (QStringList{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("org.gnome.seahorse.Application")}));
    list->openPicker();
    EXPECT_EQ(list->picker()->list()->count(), 0);
    list->picker()->window()->close();
    form.addStretch();
    form.resize(600, 400);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(screenshotFolder() + QStringLiteral("/excluded-applications-light.png")));

    // Emptied: only the add button, and the footer stays.
    rig.settings.clipboardDisabledApps.set({});
    QApplication::processEvents();
    EXPECT_TRUE(list->removeButtons().isEmpty());
    EXPECT_TRUE(list->addButton()->isVisibleTo(list));
    EXPECT_TRUE(section->findChild<QLabel*>() != nullptr);
    form.hide();
}

TEST(SettingsEditorPresenterTest, PanelsStackAndDismissInOrder)
{
    QWidget window;
    window.resize(900, 700);
    SettingsEditorPresenter presenter;
    std::vector<std::string> dismissed;
    const auto content = [] { return new QPushButton(QStringLiteral("Field")); };
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // Made before the window exists: they wait, then open as a stack.
    presenter.present(a, content, [&] { dismissed.push_back("a"); });
    presenter.present(b, content, [&] { dismissed.push_back("b"); });
    int built = 0;
    presenter.present(a, [&] { ++built; return new QWidget; }, {}); // already waiting: ignored
    EXPECT_EQ(presenter.pendingIDs().size(), 2u);
    presenter.attach(&window);
    EXPECT_EQ(presenter.openIDs(), (std::vector<QUuid>{a, b}));
    EXPECT_EQ(built, 0);
    // The second is centred over the first; the first is blocked.
    EXPECT_LE((presenter.panel(b)->geometry().center() - presenter.panel(a)->geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(presenter.blocker(b)->geometry(), presenter.panel(a)->geometry());
    EXPECT_EQ(presenter.blocker(a)->geometry(), window.rect());

    // Dismissing the lower one closes the upper one first, with its onDismiss.
    presenter.dismiss(a, false);
    EXPECT_TRUE(presenter.openIDs().empty());
    EXPECT_EQ(dismissed, (std::vector<std::string>{"b"}));

    presenter.present(a, content, [&] { dismissed.push_back("a"); });
    presenter.present(c, content, [&] { dismissed.push_back("c"); });
    // Escape in the top panel closes only that one.
    QTest::keyClick(presenter.panel(c), Qt::Key_Escape);
    EXPECT_EQ(presenter.openIDs(), (std::vector<QUuid>{a}));
    EXPECT_EQ(dismissed.back(), "c");
    presenter.dismissAction(QUuid::createUuid())(); // nothing open with that id
    presenter.closeAll();
    EXPECT_EQ(dismissed, (std::vector<std::string>{"b", "c", "a"}));
}

// Tab and Shift+Tab go round the controls of the top editor panel: the window and the panels
// under it are blocked for the keyboard as for the pointer.
TEST(SettingsEditorPresenterTest, TabStaysInTheTopPanel)
{
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* behind = new QLineEdit(&window);
    behind->setObjectName(QStringLiteral("behind"));
    layout->addWidget(behind);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SettingsEditorPresenter presenter;
    presenter.attach(&window);
    const auto editor = [](const QString& prefix) {
        return [prefix] {
            auto* content = new QWidget;
            auto* fields = new QVBoxLayout(content);
            for (const char* name : {"first", "second"}) {
                auto* field = new QLineEdit(content);
                field->setObjectName(prefix + QString::fromLatin1(name));
                fields->addWidget(field);
            }
            return content;
        };
    };
    const QUuid lower = QUuid::createUuid(), upper = QUuid::createUuid();
    presenter.present(lower, editor(QStringLiteral("lower.")), {});
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("lower.first"));
    for (const auto& [key, modifiers, expected] :
         {std::tuple{Qt::Key_Tab, Qt::NoModifier, "lower.second"}, std::tuple{Qt::Key_Tab, Qt::NoModifier, "lower.first"},
          std::tuple{Qt::Key_Backtab, Qt::ShiftModifier, "lower.second"}}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(expected));
    }
    presenter.present(upper, editor(QStringLiteral("upper.")), {});
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(QApplication::focusWidget()->objectName().startsWith(QStringLiteral("upper.")))
            << QApplication::focusWidget()->objectName().toStdString();
    }
    presenter.closeAll();
}

// At a scale factor of 2 the window can be shorter than an editor's design: the editor is
// bounded by the window, its scrolling part gives up the difference, its buttons stay in view;
// a window grown again gives it its design back.
TEST(SettingsEditorPresenterTest, AnEditorTallerThanTheWindowKeepsItsButtonsInView)
{
    QWidget window;
    window.resize(900, 480);
    SettingsEditorPresenter presenter;
    presenter.attach(&window);
    QPushButton* save = nullptr;
    presenter.present(QUuid::createUuid(), [&] {
        auto* editor = new QWidget;
        editor->setFixedSize(620, 560);
        auto* column = new QVBoxLayout(editor);
        auto* scroll = new QScrollArea;
        auto* fields = new QWidget;
        fields->setMinimumHeight(900);
        scroll->setWidget(fields);
        column->addWidget(scroll, 1);
        column->addWidget(save = new QPushButton(QStringLiteral("Save")));
        return editor;
    }, {});
    window.show();
    const auto inView = [&](QWidget* widget) {
        return window.rect().contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()));
    };
    ASSERT_TRUE(save);
    EXPECT_TRUE(testing::waitUntil([&] {
        QApplication::processEvents();
        return inView(save) && save->isVisible();
    }));
    EXPECT_LE(save->parentWidget()->height(), 480);

    window.resize(900, 800);
    EXPECT_TRUE(testing::waitUntil([&] {
        QApplication::processEvents();
        return save->parentWidget()->height() == 560 && inView(save);
    }));
}

TEST(SettingsEditorPresenterTest, TheScrimFadesUnlessAnimationsAreOff)
{
    QWidget window;
    window.resize(900, 700);
    window.setAutoFillBackground(true);
    SettingsEditorPresenter presenter;
    presenter.attach(&window);
    const auto scrimLightness = [&](const QUuid& id) {
        QWidget* blocker = presenter.blocker(id);
        return qGray(window.grab(QRect(blocker->geometry().topLeft() + QPoint(40, 40), QSize(1, 1))).toImage().pixel(0, 0));
    };
    const QUuid id = QUuid::createUuid();
    presenter.present(id, [] { return new QWidget; }, {});
    const int clear = qGray(window.palette().color(QPalette::Window).rgb());
    EXPECT_GE(scrimLightness(id), clear - 2) << "the scrim starts clear";
    {
        // The fade in runs 0.12 s on the panels' ease-out curve (0, 0, 0.58, 1), not a cubic.
        auto* fade = presenter.blocker(id)->findChild<QVariantAnimation*>();
        ASSERT_TRUE(fade);
        EXPECT_EQ(fade->duration(), 120);
        for (const double t : {0.25, 0.5, 0.75})
            EXPECT_NEAR(fade->easingCurve().valueForProgress(t), kit::easeOut(0.12).value(t), 0.02) << t;
    }
    EXPECT_TRUE(testing::waitUntil([&] { return scrimLightness(id) < clear - 50; }, std::chrono::seconds(5)));
    presenter.dismiss(id, false);
    EXPECT_TRUE(testing::waitUntil([&] { return !window.findChild<QWidget*>(QStringLiteral("settingsEditorBlocker")); },
                                   std::chrono::seconds(5)));

    kit::Motion::setAnimationsEnabled(false);
    presenter.present(id, [] { return new QWidget; }, {});
    EXPECT_LT(scrimLightness(id), clear - 50) << "without animations the scrim is there at once";
    presenter.dismiss(id, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("settingsEditorBlocker")));
    kit::Motion::setAnimationsEnabled(true);
}

// What a pane binds its editor panels to: a flag, or an item told apart by its identity.
TEST(SettingsEditorPresenterTest, PanelBindingsFollowTheirValues)
{
    struct Item {
        int id = 0;
        QString name;
        bool operator==(const Item&) const = default;
    };
    QWidget window;
    window.resize(900, 700);
    SettingsEditorPresenter presenter;
    Observable<bool> flag(true);
    Observable<std::optional<Item>> item;
    std::vector<std::string> built;
    {
        // Set while the window is being built: it opens once the presenter is attached.
        BooleanPanelModifier flagPanel(&presenter, flag, [&] { built.push_back("flag"); return new QPushButton; });
        EXPECT_EQ(presenter.pendingIDs(), std::vector<QUuid>{flagPanel.presentationID()});
        presenter.attach(&window);
        EXPECT_EQ(presenter.openIDs(), std::vector<QUuid>{flagPanel.presentationID()});
        // Dismissed from inside: the flag goes false.
        presenter.dismissAction(flagPanel.presentationID())();
        EXPECT_FALSE(flag.value());
        EXPECT_TRUE(presenter.openIDs().empty());
        flag.set(true);
        flag.set(false); // the pane withdraws it: closed, nothing else
        EXPECT_TRUE(presenter.openIDs().empty());

        ItemPanelModifier<Item, int> itemPanel(&presenter, item, [](const Item& i) { return i.id; },
                                               [&](const Item& i) { built.push_back(i.name.toStdString()); return new QPushButton(i.name); });
        item.set(Item{1, QStringLiteral("one")});
        const QUuid itemID = itemPanel.presentationID();
        QWidget* first = presenter.panel(itemID);
        ASSERT_TRUE(first);
        // Other fields of the same item: the panel stays as it is.
        item.set(Item{1, QStringLiteral("one, renamed")});
        EXPECT_EQ(presenter.panel(itemID), first);
        // Another item replaces the panel and is not cleared by the old one going.
        item.set(Item{2, QStringLiteral("two")});
        ASSERT_TRUE(presenter.panel(itemID));
        EXPECT_EQ(item.value()->id, 2);
        // Escape in it clears the binding.
        QTest::keyClick(presenter.panel(itemID), Qt::Key_Escape);
        EXPECT_FALSE(item.value());

        // Both open, flag panel below: dismissing the flag's panel closes the item's first,
        // and each binding ends cleared.
        flag.set(true);
        item.set(Item{3, QStringLiteral("three")});
        EXPECT_EQ(presenter.openIDs(), (std::vector<QUuid>{flagPanel.presentationID(), itemID}));
        presenter.dismiss(flagPanel.presentationID(), true);
        EXPECT_FALSE(flag.value());
        EXPECT_FALSE(item.value());

        // The window closes with a panel open: its binding is cleared.
        item.set(Item{4, QStringLiteral("four")});
        presenter.closeAll();
        EXPECT_FALSE(item.value());
        presenter.attach(&window);
        // The pane goes away with its panel open: the panel closes with it.
        flag.set(true);
        EXPECT_EQ(presenter.openIDs().size(), 1u);
    }
    EXPECT_TRUE(presenter.openIDs().empty());
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(built, (std::vector<std::string>{"flag", "flag", "one", "two", "flag", "three", "four", "flag"}));

    // Outside the settings window (no presenter) nothing opens.
    Observable<bool> alone(true);
    BooleanPanelModifier nowhere(nullptr, alone, [] { return new QWidget; });
    EXPECT_TRUE(alone.value());
}

void screenshotAll(Rig& rig, SettingsWindow& window, const QString& suffix)
{
    const std::pair<SettingsTab, const char*> panes[]{
        {T::general, "general"}, {T::applications, "applications"}, {T::permissions, "permissions"}, {T::about, "about"}};
    for (const auto& [tab, name] : panes) {
        rig.nav().navigate(tab);
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(screenshotFolder() + u'/' + QLatin1String(name) + u'-' + suffix + QStringLiteral(".png")));
    }
    window.sidebar()->focusSearch();
    rig.type(window.sidebar()->searchField(), QStringLiteral("clip"));
    EXPECT_TRUE(window.grab().save(screenshotFolder() + QStringLiteral("/search-results-") + suffix + QStringLiteral(".png")));
    window.sidebar()->searchField()->clear();
    // A row just found, scrolled into view and lit.
    const SettingsTarget flashing = SettingsTarget::row(SettingsAnchor::of(T::general, "Appearance"), "Show animations");
    rig.controller->show(SettingsRequest{QStringLiteral("general"), encodeSettingsTarget(flashing), {}});
    rig.settle();
    rig.scheduler.advance(300ms); // the scroll's animation
    QApplication::processEvents();
    EXPECT_TRUE(rig.label(flashing) && rig.label(flashing)->isLit());
    EXPECT_TRUE(window.grab().save(screenshotFolder() + QStringLiteral("/flashing-row-") + suffix + QStringLiteral(".png")));
    rig.scheduler.advance(3s); // lit for 2 s, then fading out
    // An editor panel over the window, opened by a pane's flag.
    Observable<bool> editing;
    BooleanPanelModifier editorPanel(
        rig.controller->editorPresenter(), editing,
        [] {
            auto* editor = new QWidget;
            auto* layout = new QVBoxLayout(editor);
            layout->setSpacing(14);
            layout->addWidget(makeSettingsEditorHeader(QStringLiteral("New Custom Size"),
                                                       QStringLiteral("A size the window commands can use.")));
            layout->addWidget(makeSettingsEditorField(QStringLiteral("Size"), new QLineEdit(QStringLiteral("1280 × 800"))));
            layout->addWidget(new QPushButton(QStringLiteral("Save")), 0, Qt::AlignRight);
            return editor;
        });
    editing.set(true);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(screenshotFolder() + QStringLiteral("/editor-panel-") + suffix + QStringLiteral(".png")));
    editing.set(false);
    EXPECT_TRUE(rig.controller->editorPresenter()->openIDs().empty());
}

TEST(SettingsWindowScreenshots, LightAndDark)
{
    const QPalette start = QApplication::palette();
    // Still pictures: fades end at once.
    kit::Motion::setAnimationsEnabled(false);
    {
        Rig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
        SettingsWindow& window = rig.open();
        screenshotAll(rig, window, QStringLiteral("light"));
        const QImage light = window.grab().toImage();
        QApplication::setPalette(ApplicationAppearance::paletteFor(true, start));
        QApplication::processEvents();
        screenshotAll(rig, window, QStringLiteral("dark"));
        const QImage dark = window.grab().toImage();
        EXPECT_LT(qGray(dark.pixel(dark.width() - 20, dark.height() - 20)), qGray(light.pixel(light.width() - 20, light.height() - 20)));
    }
    QApplication::setPalette(start);
    kit::Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv
