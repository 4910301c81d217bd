// The Window Management pane offscreen over in-memory stores: the feature switch dimming what
// depends on it, the options bound to the settings the window commands read, the command rows
// with their alias, shortcut and launcher checkbox; screenshots light and dark in the build
// folder ("screenshots/settings-window").
#include "settings_window/panes/window_management_settings_pane.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/modal_action_button.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/panes/custom_window_sizes_section.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_window_fixture.h"
#include "windows/window_shortcut_preset.h"
#include "windows/custom_window_size_store.h"
#include "settings_window/panes/rooms_section.h"
#include "settings_window/panes/window_layouts_section.h"
#include "windows/editor/window_layout_editor_panel.h"
#include "windows/editor/window_layout_number_field.h"
#include "windows/window_layout_store.h"
#include "windows/rooms/room_store.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;

// Base of the pane tests: it adds three stores and a set of recording callbacks to the settings
// window's environment. Requests meant for the main application end up in plain members (deleted,
// actions, captures) that a test reads back, while sizes, layouts and rooms are real stores that
// the pane edits directly. A test that needs another environment changes it before openPane.
struct WindowPaneRig : SettingsWindowRig {
    WindowPaneRig()
    {
        environment.customWindowSizes = &sizes;
        // Deletion is recorded and nothing more. The size stays in the store after a confirmed
        // deletion, so a test can still compare the recorded id with the store's first entry.
        environment.deleteCustomWindowSize = [this](const QUuid& id) { deleted.push_back(id); };
        environment.windowLayouts = &layouts;
        // The panel gets the address of the same layout store the pane lists, so saving in the
        // panel shows up as a row without further wiring. The dismiss callback belongs to the pane
        // and is moved into the panel, which ends its own display through it.
        environment.windowLayoutEditor = [this](const WindowLayoutEditRequest& request, std::function<void()> dismiss) -> QWidget* {
            WindowLayoutEditorPanel::Environment e;
            e.store = &layouts;
            // One display under the key "aaaa", the same key the layout entries in these tests
            // carry, so an entry refers to a display that the editor knows. Its two rectangles are
            // equal.
            e.screens = [] {
                return std::vector<WindowLayoutScreen>{
                    {{QStringLiteral("aaaa"), QStringLiteral("Screen")}, {0, QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800)}}};
            };
            return new WindowLayoutEditorPanel(e, request, std::move(dismiss));
        };
        // The error string is left untouched, so an empty result stands for "nothing to capture".
        // The counter shows that the button asked exactly once, even when no editor follows.
        environment.captureWindowLayout = [this](QString*) {
            ++captures;
            return captured;
        };
        environment.rooms = &rooms;
        // Kinds and payloads are kept in the order they were sent, so a test can check both the
        // number of requests and the last one.
        environment.performActionWithPayload = [this](const SettingsAction& action) { actions.push_back(action); };
    }
    // The stores are built from members of the base, which is complete before these members are
    // initialised. The constructor's body runs after all of them, so the addresses it puts in the
    // environment point at finished stores.
    RoomStore rooms{defaults, home.paths().applicationSupport() + QStringLiteral("/rooms-unreadable.json")};
    std::vector<SettingsAction> actions;
    CustomWindowSizeStore sizes{defaults, home.paths().applicationSupport() + QStringLiteral("/sizes-unreadable.json")};
    WindowLayoutStore layouts{defaults, home.paths().applicationSupport() + QStringLiteral("/layouts-unreadable.json")};
    std::vector<QUuid> deleted;
    // Empty until a test fills it; the value decides whether the capture button leads to a notice
    // or to the editor.
    std::optional<WindowLayout> captured;
    int captures = 0;

    // Searches the whole window rather than the form, because the panel opens over the pane. A
    // null result is how the tests recognise that the panel has closed.
    CustomWindowSizeEditor* editor() { return controller->window()->findChild<CustomWindowSizeEditor*>(); }
    // Looks the rows up anew on each call. Ask again after a change to the store instead of
    // keeping the pointers, since the pane may have built new rows.
    std::vector<QWidget*> sizeRows() const
    {
        const auto rows = controller->window()->findChildren<QWidget*>(QStringLiteral("customSizeRow"));
        return {rows.begin(), rows.end()};
    }

    // Opens the window, goes to the tab and lets pending work finish before asking for the form;
    // the form belongs to the tab shown, so the order matters. Settings that should hold from the
    // first display are set before this call. Callers check the result for null.
    SettingsForm* openPane()
    {
        open();
        nav().navigate(T::windowManagement);
        settle();
        return form();
    }
    // Looks inside the form alone and gives null for an absent name. Editors and questions that
    // lie over the pane are looked for from the window or among the top-level widgets instead.
    template <typename W>
    W* find(const QString& name)
    {
        return form()->findChild<W*>(name);
    }
    // The row of a command, found by its name in the command sections.
    LauncherItemRow* commandRow(const QString& name)
    {
        // The name alone is not enough: the id's prefix keeps out a launcher row of another kind
        // that happens to carry the same name.
        for (LauncherItemRow* row : form()->findChildren<LauncherItemRow*>())
            if (row->entry().name == name && row->entry().id.startsWith(QStringLiteral("window-command:")))
                return row;
        return nullptr;
    }
};

// Runs the options in both directions: a control writes its setting, and a setting changed
// elsewhere shows in the control. It starts from fresh settings with the feature off, so the first
// checks see the dimmed state before the switch is clicked.
TEST(WindowManagementSettingsPane, SwitchDimsTheOptionsWhichWriteTheSettingsTheCommandsRead)
{
    WindowPaneRig rig;
    SettingsForm* form = rig.openPane();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->tab(), T::windowManagement);
    auto* cycle = rig.find<QComboBox>(QStringLiteral("windowCycle"));
    auto* gap = rig.find<QSpinBox>(QStringLiteral("windowGap"));
    ASSERT_TRUE(cycle && gap);
    LauncherItemRow* leftHalf = rig.commandRow(QStringLiteral("Left Half"));
    ASSERT_NE(leftHalf, nullptr);
    // One widget from the options and one from the commands stand for their sections. Dimming is
    // checked on the section, so the two widgets serve to find it.
    QWidget* const dependent[]{testing::sectionOf(cycle), testing::sectionOf(leftHalf)};
    for (QWidget* section : dependent)
        EXPECT_TRUE(testing::dimmed(section));
    // The value beside the stepper, in the secondary colour; nothing to type into.
    auto* gapValue = rig.find<QLabel>(QStringLiteral("windowGapValue"));
    ASSERT_TRUE(gapValue);
    EXPECT_EQ(gapValue->text(), QStringLiteral("0 pt")); // a fresh installation
    EXPECT_EQ(gapValue->foregroundRole(), QPalette::PlaceholderText);
    // Visibility is asked relative to the stepper, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_FALSE(gap->findChild<QLineEdit*>()->isVisibleTo(gap));
    EXPECT_LT(gap->sizeHint().width(), 40) << "the arrows alone";

    // No object name is given, so this takes the first switch the search meets. The check on
    // windowManagementEnabled after the click shows that it was the feature's own.
    auto* enable = form->findChild<SettingsSwitch*>();
    ASSERT_NE(enable, nullptr);
    enable->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.windowManagementEnabled.value());
    for (QWidget* section : dependent)
        EXPECT_FALSE(testing::dimmed(section));

    // The gap moves in steps of 2 within 0…64; a value set elsewhere shows.
    gap->stepUp();
    // From 0, one step up gives 2, and the setting has it at once, without settling.
    EXPECT_EQ(rig.settings.windowGap.value(), 2);
    // The spin box limits the number to its range before the setting sees it: 90 becomes 64, and
    // -4 becomes 0.
    gap->setValue(90);
    EXPECT_EQ(rig.settings.windowGap.value(), 64);
    gap->setValue(-4);
    EXPECT_EQ(rig.settings.windowGap.value(), 0);
    // The other direction: the setting is changed behind the control's back, and both the stepper
    // and the label beside it must follow. The step down then starts from 12 and gives 10, which
    // proves the stepper took the new value and not just the label.
    rig.settings.windowGap.set(12);
    EXPECT_EQ(gap->value(), 12);
    EXPECT_EQ(gapValue->text(), QStringLiteral("12 pt"));
    gap->stepDown();
    EXPECT_EQ(gapValue->text(), QStringLiteral("10 pt"));
    // A stored value off the steps (from the settings file) shows as it is.
    rig.settings.windowGap.set(7);
    EXPECT_EQ(gapValue->text(), QStringLiteral("7 pt"));
    // Digits of equal width: the value does not change its width as it steps. In the program's
    // font, whose own figures are proportional ("1" is narrower than "6").
    gapValue->setFont(QFont(QStringLiteral("Inter"), 13));
    // 11 and 64 both have two digits. Their labels ask for the same width only if "1" takes as
    // much room as "6" and "4".
    rig.settings.windowGap.set(11);
    const int narrowDigits = gapValue->sizeHint().width();
    rig.settings.windowGap.set(64);
    EXPECT_EQ(gapValue->sizeHint().width(), narrowDigits);
    {
        // And they are drawn in those cells: the ink of "11 pt" reaches as far right as "64 pt"'s.
        const auto inkRight = [gapValue](int value) {
            // Writes the label directly and leaves the setting alone, then resizes to the new hint
            // so that the picture has the size the text asks for.
            gapValue->setText(QString::number(value) + QStringLiteral(" pt"));
            gapValue->resize(gapValue->sizeHint());
            QImage shot(gapValue->size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(Qt::transparent);
            // Without the flag for the window background the label paints only its text on the
            // transparent image. With a background, the pixels behind the text would count as ink
            // and the right edge would be the label's own edge.
            gapValue->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            int right = -1;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (qAlpha(shot.pixel(x, y)) > 60)
                        right = std::max(right, x);
            return right;
        };
        // One pixel of tolerance covers the shape and the smoothing of the last letter's edge; a
        // difference in digit widths would move the ink further.
        EXPECT_NEAR(inkRight(11), inkRight(64), 1);
    }

    // The note under "Cycling" follows the choice.
    QLabel* note = nullptr;
    // The note has no name of its own to search for. It is found through the row whose trailing
    // control is the cycling box.
    for (SettingsRow* row : form->findChildren<SettingsRow*>())
        if (row->trailing() == cycle)
            note = row->subtitleLabel();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Repeating a half keeps the same frame."));
    // Setting the index in code does not make a combo box emit activated, which Qt keeps for a
    // choice by the user. The test therefore emits it itself, after the index, so that a handler
    // reading the box sees the new choice.
    cycle->setCurrentIndex(1);
    Q_EMIT cycle->activated(1);
    rig.settle();
    EXPECT_EQ(rig.settings.windowCycle.value(), WindowCycle::sizes);
    EXPECT_EQ(note->text(), windowCycleNote(WindowCycle::sizes));
    EXPECT_EQ(cycle->count(), 3);

    // The options' second lines wrap in a narrow window; none is cut short.
    rig.controller->window()->resize(700, 600);
    // The new width has to reach the rows before their lines are asked for; otherwise the wrapping
    // would still be that of the wider window.
    rig.settle();
    int options = 0;
    for (SettingsRow* row : testing::sectionOf(cycle)->findChildren<SettingsRow*>()) {
        // Rows without a second line, or with a label of another type, give null here and are
        // skipped.
        auto* subtitle = qobject_cast<SettingsRowSubtitle*>(row->subtitleLabel());
        if (!subtitle)
            continue;
        ++options;
        // The lines are those laid out at the width the label has now. An ellipsis among them is
        // the sign that text was cut.
        const QString shown = subtitle->shownLines(subtitle->contentsRect().width()).join(u' ');
        EXPECT_FALSE(shown.contains(u'\u2026')) << shown.toStdString();
    }
    // The count keeps the loop honest: with no matching rows it would pass without checking
    // anything.
    EXPECT_EQ(options, 5);
}

// Covers the two ways a command can disappear from the launcher: its own checkbox, tried on "Left
// Half", and the feature's launcher switch, seen on "Right Half", which was not unticked. In both
// cases the alias loses its use while the shortcut recorder stays enabled.
TEST(WindowManagementSettingsPane, CommandRowsCarryAliasShortcutAndLauncherCheckbox)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    rig.openPane();
    // Eight groups, all 39 commands.
    int rows = 0;
    // Each row adds 1 when its id starts with the command prefix and 0 otherwise, so launcher rows
    // of other kinds in the form do not count.
    for (LauncherItemRow* row : rig.form()->findChildren<LauncherItemRow*>())
        rows += row->entry().id.startsWith(QStringLiteral("window-command:"));
    EXPECT_EQ(rows, 39);
    LauncherItemRow* row = rig.commandRow(QStringLiteral("Left Half"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->recorder(), nullptr);
    // The recorder's action uses the part after the prefix: the row "window-command:left-half"
    // records for the command "left-half".
    EXPECT_EQ(row->recorder()->action(), HotKeyAction::windowCommand(QStringLiteral("left-half")));
    EXPECT_TRUE(row->aliasField()->isEnabled());

    // Each group's title heads its section as the other headers do: in their weight, and
    // read as a heading.
    QLabel* options = nullptr;
    // "Options" is an ordinary section header and serves as the measure. The group titles have
    // another object name, so the two searches do not mix.
    for (QLabel* label : rig.form()->findChildren<QLabel*>(QStringLiteral("settingsSectionHeader")))
        if (label->text() == QStringLiteral("Options"))
            options = label;
    ASSERT_NE(options, nullptr);
    const auto groups = rig.form()->findChildren<QLabel*>(QStringLiteral("windowCommandGroupHeader"));
    // An empty list would let the loop below pass without checking a single header.
    ASSERT_FALSE(groups.isEmpty());
    for (QLabel* group : groups) {
        EXPECT_EQ(group->font().weight(), options->font().weight()) << group->text().toStdString();
        // The role and the name are read as a screen reader would get them, so a title that merely
        // looks like a heading fails here.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(group);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::Heading) << group->text().toStdString();
        EXPECT_EQ(read->text(QAccessible::Name), group->text());
    }

    // Unticked: hidden from the launcher, its alias field dimmed, its shortcut still usable.
    row->shownBox()->click();
    rig.settle();
    // The row is looked up again because the pointer from before the click may belong to a row
    // that has since been replaced.
    row = rig.commandRow(QStringLiteral("Left Half"));
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(QStringLiteral("window-command:left-half")));
    EXPECT_TRUE(testing::dimmed(row->aliasField()));
    EXPECT_TRUE(row->recorder()->isEnabled());
    EXPECT_FALSE(row->shownBox()->isChecked());
    // The name must keep its full strength because the command itself still works by shortcut; the
    // checkbox concerns the launcher alone.
    EXPECT_EQ(row->labelOpacity(), 1.0) << "the command's name faded with its launcher entry";

    // With the feature's launcher switch off every alias field is dimmed.
    rig.settings.windowManagementShowInLauncher.set(false);
    rig.settle();
    LauncherItemRow* right = rig.commandRow(QStringLiteral("Right Half"));
    ASSERT_NE(right, nullptr);
    // This row's own checkbox was left alone, so the dimming can come only from the feature's
    // launcher switch.
    EXPECT_TRUE(testing::dimmed(right->aliasField()));
    EXPECT_TRUE(right->recorder()->isEnabled());
}

// Custom sizes: "New Custom Size" opens the editor with the defaults, Save goes through the
// store's validation (a clash keeps the panel and says why), the row shows the summary, and a
// confirmed deletion goes to the main application.
TEST(WindowManagementSettingsPane, CustomSizesAreCreatedInTheEditorListedAndDeleted)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    EXPECT_TRUE(rig.sizeRows().empty());
    auto* add = rig.find<QPushButton>(QStringLiteral("newCustomSize"));
    ASSERT_NE(add, nullptr);

    // Opens the editor, checks its fresh state, types the name and presses Save. The result is the
    // editor still open afterwards: null means saved and closed, a pointer means that the store
    // refused. It expects a new size each time, so it must not be used to edit an existing one.
    const auto create = [&](const QString& name) {
        // The button is fetched for each call, since saving a size changes the section and the
        // earlier pointer may be out of date.
        add = rig.find<QPushButton>(QStringLiteral("newCustomSize"));
        add->click();
        rig.settle();
        CustomWindowSizeEditor* editor = rig.editor();
        EXPECT_NE(editor, nullptr);
        // A gtest ASSERT returns without a value and cannot be used in a lambda that returns a
        // pointer. Hence the EXPECT followed by an explicit return.
        if (!editor)
            return editor;
        EXPECT_EQ(editor->workingCopy().width, (CustomWindowSize::Dimension{60, CustomWindowSize::Dimension::Unit::percent}));
        EXPECT_EQ(editor->workingCopy().anchor, WindowLayoutAnchor::center);
        // The panel's two capsule buttons share the row: Cancel, then Save as the primary.
        auto* save = editor->findChild<kit::ModalActionButton*>(QStringLiteral("customSizeSave"));
        auto* cancel = editor->findChild<kit::ModalActionButton*>(QStringLiteral("customSizeCancel"));
        EXPECT_TRUE(save && cancel);
        if (!save || !cancel)
            return editor;
        EXPECT_EQ(save->role(), kit::ModalButtonRole::primary);
        EXPECT_EQ(cancel->role(), kit::ModalButtonRole::cancel);
        EXPECT_EQ(cancel->shortcut(), QKeySequence(Qt::Key_Escape));
        // The geometry of the two buttons shares one parent, so comparing edges is enough to prove
        // the order and that they do not overlap.
        EXPECT_LT(cancel->geometry().right(), save->geometry().left());
        EXPECT_NEAR(cancel->width(), save->width(), 1);
        // The name is still empty here, and that alone disables Save; the default width and
        // position would be acceptable.
        EXPECT_FALSE(save->isEnabled());
        rig.type(editor->nameField(), QStringLiteral("   "));
        EXPECT_FALSE(save->isEnabled()); // spaces only
        editor->nameField()->clear();
        rig.type(editor->nameField(), name);
        EXPECT_TRUE(save->isEnabled());
        save->click();
        rig.settle();
        // Asks the window again instead of returning the local pointer, which may refer to a
        // deleted panel once Save has succeeded.
        return rig.editor();
    };
    EXPECT_EQ(rig.form()->elementOf(SettingsTarget::row(SettingsAnchor::of(SettingsTab::windowManagement, "Custom Sizes"),
                                                        QStringLiteral("New Custom Size"))),
              rig.find<QPushButton>(QStringLiteral("newCustomSize")))
        << "settings search's New Custom Size lands on the button";
    EXPECT_EQ(create(QStringLiteral("Wide")), nullptr); // saved and closed
    ASSERT_EQ(rig.sizes.sizes().size(), 1u);
    ASSERT_EQ(rig.sizeRows().size(), 1u);
    EXPECT_TRUE(rig.sizeRows().front()->findChild<QLabel*>() != nullptr);

    // "wide" against the stored "Wide": names clash regardless of case. Save is enabled all the
    // same, since the button looks at whether there is a name, and the store finds the clash when
    // saving.
    CustomWindowSizeEditor* clash = create(QStringLiteral("wide"));
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(clash->errorLabel()->text(), QStringLiteral("A custom size with this name already exists."));
    EXPECT_EQ(rig.sizes.sizes().size(), 1u);
    clash->nameField()->clear();
    rig.type(clash->nameField(), QStringLiteral("Tall"));
    // The panel that was refused stays usable: with a new name the same editor saves, and the pane
    // then lists two sizes.
    EXPECT_TRUE(clash->save());
    rig.settle();
    EXPECT_EQ(rig.sizeRows().size(), 2u);

    // Delete asks first; only a confirmation reaches the main application.
    auto* trash = rig.sizeRows().front()->findChild<QToolButton*>(QStringLiteral("customSizeDelete"));
    ASSERT_NE(trash, nullptr);
    // The click comes back with the question still open, so the test can find the box among the
    // top-level widgets and answer it.
    trash->click();
    rig.settle();
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete “Tall”?"));
    EXPECT_EQ(box->text(), QStringLiteral("Delete “Tall”?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Its shortcut and launcher references go with it."));
    EXPECT_EQ(box->property("symbol").toString(), QStringLiteral("macwindow.and.cursorarrow"));
    EXPECT_FALSE(box->iconPixmap().isNull());
    // The button is found by its role, not its text, so the check does not depend on the wording
    // of the answer.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    rig.settle();
    // One confirmation, one request. Both sizes are still in the store because the rig's callback
    // only records.
    ASSERT_EQ(rig.deleted.size(), 1u);
    EXPECT_EQ(rig.deleted.front(), rig.sizes.sizes().front().id); // by name: "Tall" before "Wide"
}

// Applies one preset to an empty set of shortcuts, then a second over the first with one key
// already taken. This covers the three outcomes in turn: applied without a question, applied after
// a question, and applied with a key skipped.
TEST(WindowManagementSettingsPane, TheShortcutPresetRowAppliesAPresetOnce)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    auto* picker = rig.find<QComboBox>(QStringLiteral("windowShortcutPreset"));
    auto* apply = rig.find<QPushButton>(QStringLiteral("applyWindowShortcutPreset"));
    ASSERT_TRUE(picker && apply);
    EXPECT_FALSE(apply->isEnabled()); // "Choose…"
    // Index 0 is the "Choose…" entry, which applies nothing; the presets start at 1.
    picker->setCurrentIndex(1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Rectangle / Magnet"));
    EXPECT_TRUE(apply->isEnabled());
    // None of the user's shortcuts is in the way yet, so the preset is applied without a question.
    apply->click();
    rig.settle();
    EXPECT_TRUE(rig.hotKeys.manager.binding(HotKeyAction::windowCommand(QStringLiteral("left-half"))).has_value());
    EXPECT_FALSE(apply->isEnabled()); // every key of the chosen preset is in place
    // The outcome reads as a success, not in the row's error line.
    auto* outcome = rig.find<SettingsStatusLine>(QStringLiteral("windowShortcutPresetOutcome"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isVisibleTo(picker->window()));
    EXPECT_EQ(outcome->text(), QStringLiteral("Applied Rectangle / Magnet shortcuts"));
    EXPECT_EQ(outcome->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(outcome->textLabel()->palette().color(QPalette::WindowText), SettingsStatusLine::successColor());
    auto* error = picker->window()->findChild<QLabel*>(QStringLiteral("settingsRowMessage"));
    // The error line may be missing altogether or present but hidden; both mean that nothing was
    // reported as a failure.
    EXPECT_TRUE(!error || !error->isVisibleTo(picker->window()));
    // Another choice makes the line about the previous preset out of date, so it disappears, and
    // the button is enabled again because the new preset's keys are not all in place.
    picker->setCurrentIndex(2);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(outcome->isVisibleTo(picker->window()));

    // A preset key another action holds is skipped, and the line says so as a problem.
    const HotKeyBinding taken = WindowShortcutPresets::bindings(WindowShortcutPreset::spectacle).front().second;
    // Gives the first key of the second preset to a window layout with a new random id. That
    // action is not a window command, so the preset has to leave the key where it is and count it
    // as skipped.
    rig.hotKeys.manager.setBinding(taken, HotKeyAction::windowLayout(QUuid::createUuid()));
    apply->click();
    rig.settle();
    // The keys Rectangle set are replaced only after the question.
    QMessageBox* question = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            question = b;
    ASSERT_NE(question, nullptr);
    // The question itself heads the box; what goes is said under it (the two display keys are
    // the same in both presets).
    EXPECT_EQ(question->text(), QStringLiteral("Replace 13 shortcuts?"));
    // Only the end of the sentence is compared, so the number in front of it can change with the
    // presets.
    EXPECT_TRUE(question->informativeText().endsWith(QStringLiteral(" more will use the Spectacle keys instead of the ones you set.")))
        << question->informativeText().toStdString();
    EXPECT_EQ(question->property("symbol").toString(), QStringLiteral("keyboard"));
    EXPECT_FALSE(question->iconPixmap().isNull());
    // Nothing is replaced until the destructive button is pressed; the outcome line is read after
    // that.
    for (QAbstractButton* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    rig.settle();
    // A partly applied preset counts as a problem: the text gives the number skipped, and the
    // symbol and colour change with it, so the state is not told by colour alone.
    EXPECT_EQ(outcome->text(), QStringLiteral("Applied Spectacle shortcuts \u2014 1 skipped, keys in use"));
    EXPECT_EQ(outcome->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(outcome->textLabel()->palette().color(QPalette::WindowText), SettingsStatusLine::problemColor());
}

// The first argument of setUnit chooses the dimension, true for the width. The number is converted
// so that the window keeps its size on the screen given to the editor.
TEST(WindowManagementSettingsPane, TheEditorConvertsUnitsAgainstTheScreen)
{
    WindowPaneRig rig;
    // No existing size is passed, so this is a new one with the default of 60 %. The screen is 800
    // by 600.
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    using Unit = CustomWindowSize::Dimension::Unit;
    // 60 % of 800 is 480 points, and 480 of 800 is 60 % again, so going there and back loses
    // nothing.
    editor.setUnit(true, Unit::points);
    EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{480, Unit::points}));
    editor.setUnit(true, Unit::percent);
    EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{60, Unit::percent}));
    // With an empty screen size there is nothing to convert against: the number 60 stays and only
    // its unit changes. The editor must not divide by the missing width.
    CustomWindowSizeEditor noScreen(rig.sizes, std::nullopt, QSizeF(), [] {});
    noScreen.setUnit(true, Unit::points);
    EXPECT_EQ(noScreen.workingCopy().width, (CustomWindowSize::Dimension{60, Unit::points}));
}

// Each block's label sits 6 points over what it names, and a dimension's unit control 6 points
// after its field, its two segments side by side.
TEST(WindowManagementSettingsPane, TheEditorsBlocksKeepTheirSpacing)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    // The panel is laid out as if shown, without appearing on screen. Its geometry is valid only
    // after show and the event run that follows; before that the distances below would mean
    // nothing.
    editor.setAttribute(Qt::WA_DontShowOnScreen);
    editor.show();
    QApplication::processEvents();
    // The labels have no object names, so they are found by their text; null when none matches.
    const auto label = [&](const QString& text) -> QWidget* {
        for (QLabel* found : editor.findChildren<QLabel*>())
            if (found->text() == text)
                return found;
        return nullptr;
    };
    ASSERT_NE(label(QStringLiteral("New Custom Size")), nullptr);
    QWidget* name = label(QStringLiteral("Name"));
    QWidget* size = label(QStringLiteral("Size"));
    auto* width = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeWidth"));
    ASSERT_TRUE(name && size && width);
    // QRect's bottom is the last row inside it, hence the extra 1. A label from 0 with height 16
    // has its bottom at 15, and a field at 22 then gives 22 - 15 - 1 = 6. The same holds for
    // right.
    EXPECT_EQ(editor.nameField()->geometry().top() - name->geometry().bottom() - 1, 6);
    EXPECT_EQ(width->geometry().top() - size->geometry().bottom() - 1, 6);
    auto* unit = editor.findChild<QWidget*>(QStringLiteral("customSizeWidthUnit"));
    ASSERT_TRUE(unit);
    const QList<QToolButton*> units = unit->findChildren<QToolButton*>();
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(unit->geometry().left() - width->geometry().right() - 1, 6);
    // Zero means the segments touch: the second starts in the column right after the first one's
    // last.
    EXPECT_EQ(units[1]->geometry().left() - units[0]->geometry().right() - 1, 0);
}

// A screen reader meets each unit control as "Width unit" or "Height unit" with segments read
// as their units, and the nine cells as one "Position" group; the name field is the editor's
// text field, and the error line takes the system red of the appearance it is drawn in.
TEST(WindowManagementSettingsPane, TheEditorsControlsAreNamedAndDrawnAsTheEditorsOwn)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    editor.setAttribute(Qt::WA_DontShowOnScreen);
    editor.show();
    QApplication::processEvents();
    // Pairs of object name and spoken name, so that both dimensions go through the same checks.
    for (const auto& [object, name] : {std::pair{"customSizeWidthUnit", "Width unit"}, std::pair{"customSizeHeightUnit", "Height unit"}}) {
        auto* control = editor.findChild<QWidget*>(QString::fromLatin1(object));
        ASSERT_TRUE(control) << object;
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->text(QAccessible::Name), QString::fromLatin1(name));
        ASSERT_EQ(group->childCount(), 2);
        // The order matters: points first, percent second. The other tests press the segments by
        // these positions.
        EXPECT_EQ(group->child(0)->text(QAccessible::Name), QStringLiteral("pt"));
        EXPECT_EQ(group->child(1)->text(QAccessible::Name), QStringLiteral("%"));
        EXPECT_TRUE(group->child(1)->state().checked); // a new size is in percent
    }
    auto* positions = editor.findChild<QWidget*>(QStringLiteral("customSizePositionGrid"));
    ASSERT_TRUE(positions);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(positions);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Position"));
    ASSERT_EQ(grid->childCount(), 9);
    // Counts the checked cells instead of asking for a certain one, so it proves that exactly one
    // position is chosen.
    int checked = 0;
    for (int i = 0; i < 9; ++i)
        checked += grid->child(i)->state().checked ? 1 : 0;
    EXPECT_EQ(checked, 1);

    EXPECT_FALSE(editor.nameField()->hasFrame());
    EXPECT_EQ(editor.nameField()->height(), 34);

    // The appearance is told by the palette's window colour. Both are set on the same open editor,
    // so the error colour has to be worked out again when the palette changes and not just once on
    // construction.
    for (const bool dark : {false, true}) {
        QPalette palette = editor.palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        editor.setPalette(palette);
        EXPECT_EQ(editor.errorLabel()->palette().color(QPalette::WindowText),
                  kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light));
    }
}

// The size and offset fields are the layout editor's number field (caption, digits, divider and
// unit in one rounded frame); a unit change draws the dimension's field again with the new unit.
// The unit control is one rounded frame as tall as the field, the chosen segment raised in it.
TEST(WindowManagementSettingsPane, TheEditorsFieldsAreTheLayoutEditorsAndAUnitChangeRedrawsThem)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    editor.setAttribute(Qt::WA_DontShowOnScreen);
    editor.show();
    QApplication::processEvents();
    // The accessible description holds number and unit together, so one string shows that both
    // were updated. A missing field is reported and gives an empty text instead of a crash.
    const auto unitOf = [&](const char* field) {
        auto* number = editor.findChild<WindowLayoutNumberField*>(QString::fromLatin1(field));
        EXPECT_TRUE(number) << field;
        return number ? number->accessibleDescription() : QString();
    };
    EXPECT_EQ(unitOf("customSizeWidth"), QStringLiteral("60 %"));
    EXPECT_EQ(unitOf("customSizeX"), QStringLiteral("0 pt"));
    auto* width = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeWidth"));
    auto* widthUnit = editor.findChild<QWidget*>(QStringLiteral("customSizeWidthUnit"));
    ASSERT_TRUE(width && widthUnit);
    const QList<QToolButton*> segments = widthUnit->findChildren<QToolButton*>();
    ASSERT_EQ(segments.size(), 2);

    // The click goes through the real control, unlike setUnit: 60 % of 800 gives 480, which must
    // reach the working copy, the digits and the description alike. The height keeps its percent,
    // since each dimension has its own unit.
    segments[0]->click(); // "pt"
    EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{480, CustomWindowSize::Dimension::Unit::points}));
    EXPECT_EQ(width->text(), QStringLiteral("480"));
    EXPECT_EQ(unitOf("customSizeWidth"), QStringLiteral("480 pt"));
    EXPECT_EQ(unitOf("customSizeHeight"), QStringLiteral("60 %"));
    // The points range holds numbers the percent one refused: 1200 is handed on while typing.
    width->lineEdit()->selectAll();
    // No Return is pressed: the value reaches the working copy while typing, as long as it is
    // within the range of the current unit.
    QTest::keyClicks(width->lineEdit(), QStringLiteral("1200"));
    EXPECT_EQ(editor.workingCopy().width.value, 1200);
    segments[1]->click(); // back to "%": 1200 of 800 is 150 %, clamped
    // The conversion alone would give 150 %, outside the range of a percent, so the result is
    // limited to 100.
    EXPECT_EQ(unitOf("customSizeWidth"), QStringLiteral("100 %"));

    // The redrawn fields have to be laid out before their heights are compared and the picture is
    // taken.
    QApplication::processEvents();
    EXPECT_EQ(widthUnit->height(), width->height());
    const QImage shot = editor.grab().toImage();
    // Positions in the control are moved into the panel's coordinates, as the picture is of the
    // whole panel. Widget coordinates and image pixels agree at a pixel ratio of 1.
    const QPoint origin = widthUnit->mapTo(&editor, QPoint(0, 0));
    const auto at = [&](int x, int y) { return shot.pixelColor(origin + QPoint(x, y)); };
    // Three pixels to the left lies in the gap of 6 between the field and the control, so this is
    // the panel's plain background.
    const QColor outside = at(-3, widthUnit->height() / 2); // between the field and the control
    EXPECT_EQ(at(0, 0), outside) << "the frame's corners are rounded";
    EXPECT_NE(at(widthUnit->width() / 2, 0), outside) << "the frame is drawn along its edge";
    // Both colours are read at the same place within their segments, so a difference comes from
    // the chosen state. The second segment is chosen after the click back to "%".
    const QColor chosen = at(segments[1]->x() + 4, widthUnit->height() / 2);
    const QColor other = at(segments[0]->x() + 4, widthUnit->height() / 2);
    EXPECT_NE(other, outside);
    EXPECT_NE(chosen, other) << "the chosen segment is raised";
}

// The panel's texts come from the interface language's catalogue, the captions "W" and "H"
// among them; "X", "Y" and the units "pt" and "%" are shown as they stand.
TEST(WindowManagementSettingsPane, TheEditorsCaptionsFollowTheInterfaceLanguageButNotItsLettersAndUnits)
{
    // Marks each text it is asked for instead of holding translations, which shows exactly which
    // texts go through the catalogue. isEmpty is overridden because no file is loaded and the
    // texts come from translate.
    class Catalogue : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // A null string tells Qt that this translator has no such text, and the next one or
            // the source text is used. Texts of other contexts therefore stay unmarked.
            if (QLatin1String(context) != QLatin1String("CustomWindowSizes"))
                return {};
            return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
        }
    } catalogue;
    WindowPaneRig rig;
    // Installed just while the editor is built: the captions are fetched during construction, and
    // the checks read them after the translator has been removed. The rig comes first, so its
    // window is built without the marks.
    QCoreApplication::installTranslator(&catalogue);
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    QCoreApplication::removeTranslator(&catalogue);
    // Collects the labels of one field in the order they were created, the caption before the
    // unit, which is the order the expected lists use.
    const auto labels = [&](const char* field) {
        QStringList texts;
        if (auto* number = editor.findChild<WindowLayoutNumberField*>(QString::fromLatin1(field)))
            for (QLabel* label : number->findChildren<QLabel*>())
                texts << label->text();
        return texts;
    };
    EXPECT_EQ(labels("customSizeWidth"), (QStringList{QStringLiteral("«W»"), QStringLiteral("%")}));
    EXPECT_EQ(labels("customSizeHeight"), (QStringList{QStringLiteral("«H»"), QStringLiteral("%")}));
    EXPECT_EQ(labels("customSizeX"), (QStringList{QStringLiteral("X"), QStringLiteral("pt")}));
    EXPECT_EQ(labels("customSizeY"), (QStringList{QStringLiteral("Y"), QStringLiteral("pt")}));
    QStringList segments;
    for (QToolButton* segment : editor.findChild<QWidget*>(QStringLiteral("customSizeWidthUnit"))->findChildren<QToolButton*>())
        segments << segment->text();
    EXPECT_EQ(segments, (QStringList{QStringLiteral("pt"), QStringLiteral("%")}));
    // One match among all labels is enough; the other texts of the panel are not compared.
    bool sizeLabel = false;
    for (QLabel* label : editor.findChildren<QLabel*>())
        sizeLabel = sizeLabel || label->text() == QStringLiteral("«Size»");
    EXPECT_TRUE(sizeLabel);
}

// Types into the fields as a user would and commits with Return. The name stays empty throughout,
// so Return does not save and the same editor can be used for each case.
TEST(WindowManagementSettingsPane, TheEditorsNumberFieldsClampWhatIsTypedWhenTheyCommit)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    using Unit = CustomWindowSize::Dimension::Unit;
    auto* width = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeWidth"));
    auto* x = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeX"));
    ASSERT_TRUE(width && x);
    const auto type = [](WindowLayoutNumberField* field, const QString& text) {
        // Selecting everything first makes the typed text replace the old number; otherwise the
        // digits would be added to it.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    };
    // One case on each side of the percent range and one within: 150 falls to 100, 0 rises to 1,
    // and 42 stays as typed.
    const struct {
        QString text;
        std::int64_t stored;
    } widths[] = {{QStringLiteral("150"), 100}, {QStringLiteral("0"), 1}, {QStringLiteral("42"), 42}};
    for (const auto& c : widths) {
        type(width, c.text);
        EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{c.stored, Unit::percent})) << c.text.toStdString();
    }
    editor.setUnit(true, Unit::points);
    // In points the upper limit is 16000, so the range has to change together with the unit; with
    // the percent range still in force this would end at 100.
    type(width, QStringLiteral("20000"));
    EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{16000, Unit::points}));
    type(x, QStringLiteral("5000"));
    EXPECT_EQ(editor.workingCopy().offset.x, 4000);
    // Letters are no number, so the last committed offset stays: 4000, the limit that 5000 was
    // brought down to.
    type(x, QStringLiteral("abc"));
    EXPECT_EQ(editor.workingCopy().offset.x, 4000);
}

// Return is the panel's default action in every field: in a number field it first commits what
// was typed, then saves; with a blank name it does nothing.
TEST(WindowManagementSettingsPane, ReturnInAnyFieldOfTheEditorSaves)
{
    WindowPaneRig rig;
    // Counts the calls of the dismiss callback, which stands for the panel closing; the editor
    // itself lives on the stack here.
    int dismissed = 0;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [&] { ++dismissed; });
    auto* field = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeWidth"));
    ASSERT_TRUE(field);
    QLineEdit* width = field->lineEdit();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("70"));
    QTest::keyClick(width, Qt::Key_Return);
    // The name is still empty, so Return committed 70 to the field but neither stored a size nor
    // closed the panel.
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(rig.sizes.sizes().empty());
    QTest::keyClicks(editor.nameField(), QStringLiteral("Big"));
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("75"));
    QTest::keyClick(width, Qt::Key_Return);
    // A single Return commits and saves. The stored width is 75, so the commit came before the
    // save; in the other order the typed number could be lost.
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(rig.sizes.sizes().size(), 1u);
    EXPECT_EQ(rig.sizes.sizes().front().name, QStringLiteral("Big"));
    EXPECT_EQ(rig.sizes.sizes().front().width, (CustomWindowSize::Dimension{75, CustomWindowSize::Dimension::Unit::percent}));
}

// The four fields hold numbers but are no spin boxes: the keys that would step one leave the value
// as it is.
TEST(WindowManagementSettingsPane, TheEditorsNumberFieldsAreTypedNotStepped)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    for (const char* name : {"customSizeWidth", "customSizeHeight", "customSizeX", "customSizeY"}) {
        auto* field = editor.findChild<WindowLayoutNumberField*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        const int before = field->value();
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
            QTest::keyClick(field->lineEdit(), key);
            EXPECT_EQ(field->value(), before) << name << " key " << key;
        }
    }
    // The working copy is checked as well as the fields, so a key that changed the model without
    // showing it would also be noticed.
    EXPECT_EQ(editor.workingCopy().width, (CustomWindowSize::Dimension{60, CustomWindowSize::Dimension::Unit::percent}));
    EXPECT_EQ(editor.workingCopy().offset.x, 0);
}

// Escape reaches the panel's Cancel as a shortcut unless the field claims it first; the field
// claims it only while it has text to put back.
TEST(WindowManagementSettingsPane, EscapeInANumberFieldPutsItsTextBackBeforeItClosesTheEditor)
{
    WindowPaneRig rig;
    CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(800, 600), [] {});
    auto* field = editor.findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeWidth"));
    ASSERT_NE(field, nullptr);
    QLineEdit* width = field->lineEdit();
    // Qt offers a key to the focused widget as a ShortcutOverride before it looks for shortcuts; a
    // widget that accepts it gets the key press instead. Events start out accepted, so ignore() is
    // needed first, or the answer would be true even when the field does nothing.
    const auto fieldClaimsEscape = [&] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        override.ignore();
        QApplication::sendEvent(width, &override);
        return override.isAccepted();
    };
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("150")); // "15" is handed on; "150" is beyond the range
    // Typing hands on 1, then 15; 150 is above the percent limit of 100 and is not handed on. The
    // working copy therefore stays at 15 while the field shows 150, and that difference is what
    // Escape can put back.
    EXPECT_EQ(editor.workingCopy().width.value, 15);
    EXPECT_TRUE(fieldClaimsEscape());
    QTest::keyClick(width, Qt::Key_Escape);
    EXPECT_EQ(width->text(), QStringLiteral("15"));
    EXPECT_EQ(editor.workingCopy().width.value, 15);
    EXPECT_FALSE(fieldClaimsEscape()); // nothing left to put back: the next Escape closes the editor

    // The same two Escapes in the panel the pane opens over the Settings window. The field's text
    // put back shows the first Escape reached the field, not the panel's Cancel.
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    rig.find<QPushButton>(QStringLiteral("newCustomSize"))->click();
    rig.settle();
    ASSERT_NE(rig.editor(), nullptr);
    // A panel opened by the pane starts afresh at 60 %, so the height can go through the same
    // steps: 150 typed, 15 handed on.
    QLineEdit* height = rig.editor()->findChild<WindowLayoutNumberField*>(QStringLiteral("customSizeHeight"))->lineEdit();
    // Escape goes to the field only if it has the focus, as it would for a user typing there.
    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, QStringLiteral("150"));
    QTest::keyClick(height, Qt::Key_Escape);
    EXPECT_EQ(height->text(), QStringLiteral("15"));
    QTest::keyClick(height, Qt::Key_Escape);
    // Closing may take a few rounds of the event loop, so this polls for up to ten seconds and
    // goes on as soon as the panel is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.editor() == nullptr; }, 10000)) << "the second Escape left the panel open";
}

// Offscreen Qt has one display unless a configuration names more, so the check runs again in a
// child process of this test binary with two displays, the Settings window on the second.
TEST(WindowManagementSettingsPane, TheEditorConvertsAgainstTheDisplayTheSettingsWindowIsOn)
{
    // This branch is the parent's: it starts the same test in a process with two displays, judges
    // its result and returns. In the child there are two displays, so the branch is skipped and no
    // further process is started.
    if (QGuiApplication::screens().size() < 2) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile config(dir.filePath(QStringLiteral("screens.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [
            {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
            {"name": "second", "x": 800, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1}]})");
        // Closing writes the buffered text to the disk; the child reads the file as it starts.
        config.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The platform plugin reads its displays at startup, which is why a new process is needed
        // and a change in this one would come too late.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
        child.setProcessEnvironment(env);
        // Both output channels are joined so that a failure in the child appears whole in the
        // message of the parent.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowManagementSettingsPane.TheEditorConvertsAgainstTheDisplayTheSettingsWindowIsOn")});
        // The limit is five minutes, given in milliseconds.
        ASSERT_TRUE(child.waitForFinished(300000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code is not enough, because gtest also ends with 0 when the filter matches no
        // test. The text proves that one test ran and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    QScreen* second = QGuiApplication::screens().at(1);
    ASSERT_NE(second, QGuiApplication::primaryScreen());
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    QWidget* window = rig.controller->window();
    // The screen is set on the native window, which exists once the window has been opened. The
    // move then puts it at 840, 40, inside the second display, which starts at 800.
    window->windowHandle()->setScreen(second);
    window->move(second->geometry().topLeft() + QPoint(40, 40));
    rig.settle();
    // The rest is worth checking only if the window really is on the second display.
    ASSERT_EQ(window->screen(), second);
    rig.find<QPushButton>(QStringLiteral("newCustomSize"))->click();
    rig.settle();
    ASSERT_NE(rig.editor(), nullptr);
    using Unit = CustomWindowSize::Dimension::Unit;
    rig.editor()->setUnit(true, Unit::points);
    rig.editor()->setUnit(false, Unit::points);
    // 60 % of the second display, not of the 800 × 600 primary one.
    EXPECT_EQ(rig.editor()->workingCopy().width, (CustomWindowSize::Dimension{960, Unit::points}));
    // 60 % of 1600 by 1000 is 960 by 600. The primary display would have given 480 by 360, so a
    // conversion against the wrong one cannot pass.
    EXPECT_EQ(rig.editor()->workingCopy().height, (CustomWindowSize::Dimension{600, Unit::points}));
}

// --- Window layouts section ---
WindowLayout layoutNamed(const QString& name)
{
    // A small layout with a single entry, on the same display key as the rig's screen, so that the
    // editor can open it. It is given as a value; the caller decides whether to store it.
    WindowLayout layout;
    layout.name = name;
    WindowLayoutEntry entry;
    entry.bundleID = QStringLiteral("xterm");
    entry.display = {QStringLiteral("aaaa"), QStringLiteral("Screen")};
    layout.entries = {entry};
    return layout;
}

// Tests the filter and the messages as plain functions, without a window.
TEST(WindowManagementSettingsPane, LayoutSearchKeepsTheQueryAsTypedAndSaysWhatIsMissing)
{
    std::vector<WindowLayout> saved;
    for (const char* name : {"Work", "Homework", "WORKSHOP", "Wo rk", "Play"})
        saved.push_back(layoutNamed(QString::fromUtf8(name)));
    std::vector<QString> found;
    // Case is ignored and the match may be anywhere in the name, while "Wo rk" fails because of
    // its space. The results keep the order of the list.
    for (const WindowLayout& l : filteredWindowLayouts(saved, QStringLiteral("work")))
        found.push_back(l.name);
    EXPECT_EQ(found, (std::vector<QString>{QStringLiteral("Work"), QStringLiteral("Homework"), QStringLiteral("WORKSHOP")}));
    // An empty query is no filter and returns the whole list.
    EXPECT_EQ(filteredWindowLayouts(saved, QString()).size(), saved.size());
    // A query of one space is not trimmed: it matches "Wo rk", the one name with a space in it.
    EXPECT_EQ(filteredWindowLayouts(saved, QStringLiteral(" ")).size(), 1u);
    // In Turkish the capital of i is İ.
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back a few lines below. The
    // check in between is an EXPECT, which does not leave the test early.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    WindowLayout izmir;
    izmir.name = QStringLiteral("İzmir Desk");
    EXPECT_EQ(filteredWindowLayouts({izmir}, QStringLiteral("izmir")).size(), 1u);
    QLocale::setDefault(before);
    // The first argument says whether there are layouts at all. With some, the message quotes the
    // query, including its trailing space; with none, it explains the feature instead.
    EXPECT_EQ(windowLayoutsEmptyMessage(true, QStringLiteral("zz ")), QStringLiteral("No layout matches \u201Czz \u201D."));
    EXPECT_EQ(windowLayoutsEmptyMessage(false, QString()), QStringLiteral("Save an arrangement, then restore it with one shortcut."));
}

// Follows a layout through its life in one window: created, edited, duplicated and its deletion
// declined, then the search with more of them. The counts build on each other, so a step added in
// the middle shifts the later ones.
TEST(WindowManagementSettingsPane, LayoutRowsOpenTheEditorAndSaveThroughTheStore)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    auto* empty = rig.find<QLabel>(QStringLiteral("windowLayoutsEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Save an arrangement, then restore it with one shortcut."));
    EXPECT_FALSE(rig.find<QLineEdit>(QStringLiteral("windowLayoutsSearch"))->isVisibleTo(rig.form()));

    // "New Layout": the editor, a name and an app, Save.
    rig.find<QPushButton>(QStringLiteral("windowLayoutsNew"))->click();
    rig.settle();
    auto* editor = rig.controller->window()->findChild<WindowLayoutEditorPanel*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("New Window Layout"));
    // The draft is filled directly instead of through the panel's controls; what matters here is
    // that Save takes it to the store and the pane shows it.
    editor->draft().setName(QStringLiteral("Desk"));
    editor->addApp(QStringLiteral("xterm"));
    ASSERT_TRUE(editor->save());
    rig.settle();
    EXPECT_EQ(rig.controller->window()->findChild<WindowLayoutEditorPanel*>(), nullptr);
    ASSERT_EQ(rig.layouts.layouts().size(), 1u);
    auto rows = rig.form()->findChildren<QWidget*>(QStringLiteral("windowLayoutRow"));
    ASSERT_EQ(rows.size(), 1);

    // Edit opens that layout; Duplicate adds "Desk Copy".
    rows.front()->findChild<QToolButton*>(QStringLiteral("windowLayoutEdit"))->click();
    rig.settle();
    editor = rig.controller->window()->findChild<WindowLayoutEditorPanel*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("Edit Window Layout"));
    // The draft carries the id of the stored layout, so saving it would replace that layout and
    // not add another.
    EXPECT_EQ(editor->draft().existingID(), rig.layouts.layouts().front().id);
    editor->cancel();
    rig.settle();
    // Rows are fetched again after the editor has closed, before one of them is clicked.
    rows = rig.form()->findChildren<QWidget*>(QStringLiteral("windowLayoutRow"));
    rows.front()->findChild<QToolButton*>(QStringLiteral("windowLayoutDuplicate"))->click();
    rig.settle();
    ASSERT_EQ(rig.layouts.layouts().size(), 2u);
    EXPECT_EQ(rig.layouts.layouts()[1].name, QStringLiteral("Desk Copy"));

    // Delete asks in the box itself, with what goes under the question; Cancel keeps the layout.
    rows = rig.form()->findChildren<QWidget*>(QStringLiteral("windowLayoutRow"));
    rows.front()->findChild<QToolButton*>(QStringLiteral("windowLayoutDelete"))->click();
    rig.settle();
    auto* question = rig.controller->window()->findChild<QMessageBox*>(QStringLiteral("layoutDeleteConfirmation"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Delete \u201CDesk\u201D?"));
    EXPECT_EQ(question->informativeText(), QStringLiteral("Its global shortcut and launcher references go with it."));
    // Rejecting the box is the same as Cancel or Escape, and both layouts remain.
    question->reject();
    rig.settle();
    EXPECT_EQ(rig.layouts.layouts().size(), 2u);

    // The search comes at seven layouts.
    std::vector<WindowLayout> more = rig.layouts.layouts();
    // Two layouts are there already, so five more make exactly seven, the number at which the
    // field appears.
    for (int i = 0; i < 5; ++i)
        more.push_back(layoutNamed(QStringLiteral("Extra %1").arg(i)));
    rig.layouts.replaceAll(more);
    rig.settle();
    auto* search = rig.find<QLineEdit>(QStringLiteral("windowLayoutsSearch"));
    EXPECT_TRUE(search->isVisibleTo(rig.form()));
    search->setText(QStringLiteral("desk"));
    rig.settle();
    // "desk" finds "Desk" and "Desk Copy"; the five "Extra" layouts drop out.
    EXPECT_EQ(rig.form()->findChildren<QWidget*>(QStringLiteral("windowLayoutRow")).size(), 2);
}
// The section's switch, search field and two buttons are the places a settings search for
// their titles lands; the switch lists or hides every layout in the launcher.
TEST(WindowManagementSettingsPane, LayoutSectionControlsAreSearchTargets)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    rig.settings.windowLayoutsShowInLauncher.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    // The anchor names the section; a row title added to it names one place within, which is how
    // the settings search addresses a control.
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::windowManagement, "Window Layouts");
    auto* title = qobject_cast<SettingsTargetLabel*>(rig.form()->elementOf(SettingsTarget::row(anchor, "Show layouts in launcher")));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Show layouts in launcher"));
    auto* toggle = rig.find<SettingsSwitch>(QStringLiteral("windowLayoutsShowInLauncher"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(rig.settings.windowLayoutsShowInLauncher.value());
    auto* search = rig.find<QLineEdit>(QStringLiteral("windowLayoutsSearch"));
    ASSERT_NE(search, nullptr);
    // The field has to sit in the settings' own filter field, which its parent's type shows.
    EXPECT_NE(qobject_cast<SettingsFilterField*>(search->parentWidget()), nullptr);
    // Each pair holds the button's object name and its title. The target made from the title must
    // lead to the very button found by name.
    for (const auto& [name, text] : {std::pair{"windowLayoutsNew", "New Layout"}, std::pair{"windowLayoutsCapture", "Create Layout from Current Windows"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rig.form()->elementOf(SettingsTarget::row(anchor, QString::fromUtf8(text))), rig.find<QPushButton>(QString::fromUtf8(name)));
    }
}

// Presses the same button twice with a different answer from the capture callback, so it also
// shows that the notice of the first press goes away on the second.
TEST(WindowManagementSettingsPane, CaptureOpensTheEditorWithTheWindowsOrSaysThereAreNone)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    auto* capture = rig.find<QPushButton>(QStringLiteral("windowLayoutsCapture"));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->text(), QStringLiteral("Create Layout from Current Windows"));
    // Fetched before the first press, so the label exists from the start and is merely hidden
    // until there is something to say.
    auto* notice = rig.find<QLabel>(QStringLiteral("windowLayoutsNotice"));

    // No window on screen: said so, no editor.
    capture->click();
    rig.settle();
    EXPECT_EQ(rig.captures, 1);
    EXPECT_TRUE(notice->isVisibleTo(rig.form()));
    EXPECT_EQ(notice->text(), QStringLiteral("No windows to capture"));
    EXPECT_EQ(rig.controller->window()->findChild<WindowLayoutEditorPanel*>(), nullptr);

    // Windows: the capture editor opens with them, and nothing is stored before Save.
    WindowLayout windows = layoutNamed(QStringLiteral("Captured Layout"));
    WindowLayoutEntry entry;
    entry.bundleID = QStringLiteral("xterm");
    entry.display = {QStringLiteral("aaaa"), QStringLiteral("Screen")};
    entry.widthFraction = 0.5;
    windows.entries = {entry};
    rig.captured = windows;
    capture->click();
    rig.settle();
    EXPECT_FALSE(notice->isVisibleTo(rig.form()));
    auto* editor = rig.controller->window()->findChild<WindowLayoutEditorPanel*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("Capture Window Layout"));
    EXPECT_EQ(editor->draft().name(), QStringLiteral("Captured Layout"));
    // The entries are compared whole, so the half width must come through the capture and the
    // draft unchanged, and through the store after Save.
    EXPECT_EQ(editor->draft().entries(), windows.entries);
    EXPECT_TRUE(rig.layouts.layouts().empty());
    ASSERT_TRUE(editor->save());
    rig.settle();
    ASSERT_EQ(rig.layouts.layouts().size(), 1u);
    EXPECT_EQ(rig.layouts.layouts().front().entries, windows.entries);
}
// --- end window layouts section ---

// --- rooms section ---
Room roomNamed(const QString& name, int windows)
{
    Room room;
    room.name = name;
    // Windows are numbered from 0 in their titles, "term 0", "term 1" and so on; the rest of them
    // is alike.
    for (int i = 0; i < windows; ++i)
        room.windows.push_back(RoomWindow{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("term %1").arg(i), {}, QRectF(0, 0, 1, 1), {}});
    return room;
}

// The symbols of a layout's, a room's and a custom size's row are drawn in the ink of the
// appearance the pane is in, the trash in the system red, and again after a light/dark switch
// while the pane is open.
TEST(WindowManagementSettingsPane, RowSymbolsFollowALightDarkSwitch)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    // One item in each of the three stores gives one row of each kind, and the pane picks them up
    // while it is open.
    rig.layouts.replaceAll({layoutNamed(QStringLiteral("Desk"))});
    ASSERT_TRUE(rig.rooms.save(roomNamed(QStringLiteral("Music"), 1)));
    CustomWindowSize wide;
    wide.name = QStringLiteral("Wide");
    rig.sizes.setSizes({wide});
    rig.settle();
    // The colour of the symbol's most opaque pixel, without its alpha.
    const auto ink = [](QToolButton* button) {
        // The format without premultiplied alpha gives back the colour as it was meant, also for
        // half-transparent pixels.
        const QImage image = button->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        // A symbol that was not drawn would leave the starting transparent colour, so a faint or
        // empty icon fails here before its colour is compared.
        EXPECT_GT(best.alpha(), 128);
        return best;
    };
    // Alike but for the rounding of premultiplied alpha.
    const auto near = [](const QColor& a, const QColor& b) {
        // Each channel may differ by 2, judged separately.
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    // For each kind of row: the row, a button in the normal ink and its trash button.
    const struct {
        const char* row;
        const char* plain;
        const char* trash;
    } rows[] = {{"windowLayoutRow", "windowLayoutRun", "windowLayoutDelete"},
                {"roomRow", "roomEnter", "roomDelete"},
                {"customSizeRow", "customSizeEdit", "customSizeDelete"}};
    // Dark, light and dark again covers the change in both directions on the same open window; an
    // icon coloured once would fail in the second round.
    for (const bool dark : {true, false, true}) {
        QPalette look = rig.controller->window()->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        look.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x20, 0x20, 0x20));
        // A palette set on the window is passed down to its children. The symbols are pictures and
        // do not follow by themselves, so the rows have to draw them again.
        rig.controller->window()->setPalette(look);
        rig.settle();
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.row) + (dark ? " dark" : " light"));
            auto* row = rig.form()->findChild<QWidget*>(QString::fromLatin1(r.row));
            ASSERT_NE(row, nullptr);
            auto* plain = row->findChild<QToolButton*>(QString::fromLatin1(r.plain));
            auto* trash = row->findChild<QToolButton*>(QString::fromLatin1(r.trash));
            ASSERT_TRUE(plain && trash);
            EXPECT_TRUE(near(ink(trash), kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light)));
            EXPECT_TRUE(near(ink(plain), look.color(QPalette::WindowText)));
        }
    }
}

// The pane does not enter, create or delete rooms itself: each button sends an action, and the
// test counts them from 1 to 4. The counts run through the whole test, so each step relies on the
// ones before it.
TEST(WindowManagementSettingsPane, RoomRowsAskTheMainApplicationAndFollowTheLauncherSwitch)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    auto* empty = rig.find<QLabel>(QStringLiteral("roomsEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Save a project's windows as a room, then walk into it with one shortcut."));
    // Settings search's "New Room" lands on the button.
    EXPECT_EQ(rig.form()->elementOf(SettingsTarget::row(SettingsAnchor::of(SettingsTab::windowManagement, "Rooms"),
                                                        QStringLiteral("New Room"))),
              rig.find<QPushButton>(QStringLiteral("roomsNew")));
    rig.find<QPushButton>(QStringLiteral("roomsNew"))->click();
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::createRoom);

    Room desk = roomNamed(QStringLiteral("Desk"), 2);
    desk.layout = RoomLayoutKind::grid;
    ASSERT_TRUE(rig.rooms.save(desk));
    ASSERT_TRUE(rig.rooms.save(roomNamed(QStringLiteral("Music"), 1)));
    rig.settle();
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("roomsEmpty")), nullptr);
    // A function rather than a list, so that each use sees the rows that exist at that moment.
    const auto rows = [&] { return rig.form()->findChildren<QWidget*>(QStringLiteral("roomRow")); };
    ASSERT_EQ(rows().size(), 2);
    // The row is picked by its accessible name, so the test does not depend on the order in which
    // rooms are listed.
    QWidget* deskRow = rows()[0]->accessibleName() == "Desk" ? rows()[0] : rows()[1];
    EXPECT_EQ(roomSettingsSubtitle(desk, std::nullopt), QStringLiteral("2 windows  \u00B7  Grid"));
    EXPECT_EQ(roomSettingsSubtitle(roomNamed(QStringLiteral("One"), 1), std::nullopt), QStringLiteral("1 window  \u00B7  Auto"));

    deskRow->findChild<QToolButton*>(QStringLiteral("roomEnter"))->click();
    ASSERT_EQ(rig.actions.size(), 2u);
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::enterRoom);
    // The payload carries the room's id as text under "_0"; comparing it as a QUuid ignores how
    // the text is written.
    EXPECT_EQ(QUuid::fromString(rig.actions.back().text(QStringLiteral("_0"))), desk.id);
    auto* choose = deskRow->findChild<QToolButton*>(QStringLiteral("roomChooseWindows"));
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->accessibleName(), QStringLiteral("Choose windows for Desk"));
    choose->click();
    ASSERT_EQ(rig.actions.size(), 3u);
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::editRoomWindows);
    EXPECT_EQ(QUuid::fromString(rig.actions.back().text(QStringLiteral("_0"))), desk.id);

    // The launcher switch off: aliases are inert, the rest stays usable.
    auto* launcherSwitch = rig.find<SettingsSwitch>(QStringLiteral("windowRoomsShowInLauncher"));
    ASSERT_NE(launcherSwitch, nullptr) << "showing rooms in the launcher is a switch";
    EXPECT_TRUE(launcherSwitch->isChecked());
    launcherSwitch->click();
    EXPECT_FALSE(rig.settings.windowRoomsShowInLauncher.value());
    rig.settle();
    for (QWidget* row : rows()) {
        EXPECT_FALSE(row->findChild<QLineEdit*>(QStringLiteral("roomAlias"))->isEnabled());
        EXPECT_TRUE(row->findChild<QToolButton*>(QStringLiteral("roomEnter"))->isEnabled());
    }
    // Unticking one room hides only that room's entry.
    rig.settings.windowRoomsShowInLauncher.set(true);
    rig.settle();
    EXPECT_TRUE(launcherSwitch->isChecked());
    // The rows may have been replaced by the two changes of the switch, so the pointer is renewed
    // before the click.
    deskRow = rows()[0]->accessibleName() == "Desk" ? rows()[0] : rows()[1];
    deskRow->findChild<QCheckBox*>(QStringLiteral("roomShown"))->click();
    rig.settle();
    // The hidden key is built the way the launcher builds it for this room, so the checkbox and
    // the launcher speak of the same entry.
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(AppEntry::roomEntry(desk.id, desk.name).itemKey()));
    deskRow = rows()[0]->accessibleName() == "Desk" ? rows()[0] : rows()[1];
    EXPECT_FALSE(deskRow->findChild<QLineEdit*>(QStringLiteral("roomAlias"))->isEnabled());

    // Delete asks first; Cancel sends nothing, Delete sends the room's identifier.
    const auto confirm = [&](bool yes) {
        // deskRow is captured by reference, so the question is opened from the row that was looked
        // up last.
        deskRow->findChild<QToolButton*>(QStringLiteral("roomDelete"))->click();
        rig.settle();
        auto* box = rig.controller->window()->findChild<QMessageBox*>(QStringLiteral("roomDeleteConfirmation"));
        // This ASSERT leaves the lambda, not the test. The lambda returns nothing, which is what
        // allows it here.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Delete \u201CDesk\u201D?"));
        EXPECT_EQ(box->property("symbol").toString(), QStringLiteral("door.left.hand.open"));
        EXPECT_FALSE(box->iconPixmap().isNull());
        // The door in the danger red of the appearance shown.
        {
            const QImage image = box->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            // Keeps the most opaque pixel seen so far, starting from alpha 0; that pixel shows the
            // symbol's colour least mixed with its smoothed edge.
            QColor best(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > best.alpha())
                        best = image.pixelColor(x, y);
            // The appearance is worked out from the window colour, so the check holds in whichever
            // one the test runs. The three channel differences may add up to 6.
            const bool dark = rig.controller->window()->palette().color(QPalette::Window).lightness() < 128;
            const QColor red = kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
            EXPECT_LE(std::abs(best.red() - red.red()) + std::abs(best.green() - red.green()) + std::abs(best.blue() - red.blue()), 6)
                << best.name().toStdString();
        }
        if (yes)
            box->findChild<QPushButton*>(QStringLiteral("confirmRoomDelete"))->click();
        else
            box->reject();
        rig.settle();
    };
    confirm(false);
    // Still three, as after the request to choose windows: declining sent nothing.
    EXPECT_EQ(rig.actions.size(), 3u);
    confirm(true);
    ASSERT_EQ(rig.actions.size(), 4u);
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::deleteRoom);
    EXPECT_EQ(QUuid::fromString(rig.actions.back().text(QStringLiteral("_0"))), desk.id);
}
// Without the main application nobody can move windows: each press says so and how to go on,
// and nothing is said before the user presses anything.
TEST(WindowManagementSettingsPane, RoomButtonsSayWhyWhileKestrovaCannotBeReached)
{
    WindowPaneRig rig;
    // Both callbacks are removed before the window opens, which is how the pane sees that there is
    // no main application to ask.
    rig.environment.performAction = nullptr;
    rig.environment.performActionWithPayload = nullptr;
    QStringList told;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_TRUE(rig.rooms.save(roomNamed(QStringLiteral("Desk"), 1)));
    ASSERT_NE(rig.openPane(), nullptr);

    // Finds the visible box by its object name; one that has been closed but not yet deleted does
    // not count.
    const auto unreachableBox = []() -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("mainAppUnreachable") && widget->isVisible())
                return qobject_cast<QMessageBox*>(widget);
        return nullptr;
    };
    // Opening the pane with a room in it must not bring up the box by itself.
    EXPECT_EQ(unreachableBox(), nullptr);

    // The box itself, once.
    rig.find<QPushButton>(QStringLiteral("roomsNew"))->click();
    rig.settle();
    QMessageBox* box = unreachableBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Lost the connection to Kestrova."));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Start Kestrova")));
    // The box is closed before the callback below takes over the message.
    box->close();
    rig.settle();

    // Set while the pane is already open, so the buttons must look at the environment when they
    // are pressed and not at a copy made earlier.
    rig.environment.showMainAppUnreachable = [&](const QString& text) { told << text; };
    QWidget* row = rig.form()->findChild<QWidget*>(QStringLiteral("roomRow"));
    ASSERT_NE(row, nullptr);
    for (const char* button : {"roomEnter", "roomChooseWindows"}) {
        SCOPED_TRACE(button);
        const qsizetype before = told.size();
        row->findChild<QToolButton*>(QString::fromLatin1(button))->click();
        // Each press tells the user again, exactly once; a message is not held back because an
        // earlier one said the same.
        ASSERT_EQ(told.size(), before + 1);
        EXPECT_TRUE(told.back().startsWith(QStringLiteral("Lost the connection to Kestrova.")));
    }
    rig.find<QPushButton>(QStringLiteral("roomsNew"))->click();
    // Two presses in the row and one on the new room button make three.
    EXPECT_EQ(told.size(), 3);
}
// A room row's symbols are drawn in the colours of the moment: after a switch between light and
// dark the "play" button is drawn in the new colour of the words.
TEST(WindowManagementSettingsPane, RoomRowSymbolsFollowASwitchBetweenLightAndDark)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    ASSERT_TRUE(rig.rooms.save(roomNamed(QStringLiteral("Desk"), 2)));
    rig.settle();
    // Gives the mean grey of the first "play" icon that has enough ink to measure, and no value if
    // none does, so the caller can tell a missing symbol from a black one.
    const auto playInk = [&]() -> std::optional<int> {
        for (QToolButton* play : rig.form()->findChildren<QToolButton*>(QStringLiteral("roomEnter"))) {
            const QImage image = play->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
            if (const auto grey = testing::meanInkGrey(image, 200))
                return int(*grey);
        }
        return std::nullopt;
    };
    const QPalette start = QApplication::palette();
    // The test switches to the opposite of whatever it starts in, so it works on a light and on a
    // dark system.
    const bool wasDark = start.color(QPalette::Window).lightness() < 128;
    const auto before = playInk();
    ASSERT_TRUE(before);
    QApplication::setPalette(ApplicationAppearance::paletteFor(!wasDark, start));
    // The change arrives in stages: the application's event, then those of the widgets, then the
    // queued calls that show the new rows. Sending them by type in this order brings the pane up
    // to date before the ink is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the new rows show
    const auto after = playInk();
    // The palette belongs to the whole process. It is restored before the ASSERT, because a
    // failure there leaves the test and would hand the wrong appearance to the next one.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    ASSERT_TRUE(after);
    // More than 100 of 255 grey levels apart, so a slight shift in shade does not pass as a change
    // between light and dark ink.
    EXPECT_GT(std::abs(*after - *before), 100) << *before << " then " << *after;
}

// The same for a custom size row's pencil.
TEST(WindowManagementSettingsPane, CustomSizeRowSymbolsFollowASwitchBetweenLightAndDark)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    ASSERT_NE(rig.openPane(), nullptr);
    CustomWindowSize size;
    size.name = QStringLiteral("Wide");
    // Saved through the store, not the editor; the open pane has to build the row by itself.
    ASSERT_TRUE(rig.sizes.save(size));
    rig.settle();
    // Measures the edit button in the same way, skipping icons without enough ink.
    const auto pencilInk = [&]() -> std::optional<int> {
        for (QToolButton* edit : rig.form()->findChildren<QToolButton*>(QStringLiteral("customSizeEdit"))) {
            const QImage image = edit->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
            if (const auto grey = testing::meanInkGrey(image, 200))
                return int(*grey);
        }
        return std::nullopt;
    };
    const QPalette start = QApplication::palette();
    const bool wasDark = start.color(QPalette::Window).lightness() < 128;
    const auto before = pencilInk();
    ASSERT_TRUE(before);
    QApplication::setPalette(ApplicationAppearance::paletteFor(!wasDark, start));
    // The icon is read only after the three kinds of events have been delivered in turn; before
    // that it would still have its old colour.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the new rows show
    const auto after = pencilInk();
    // Back to the starting palette before any check can end the test early.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    ASSERT_TRUE(after);
    EXPECT_GT(std::abs(*after - *before), 100) << *before << " then " << *after;
}

// --- end rooms section ---

TEST(WindowManagementSettingsPane, ScreenshotsLightAndDark)
{
    // Without the variable the pictures go to the system's temporary folder, so the test also runs
    // outside the build.
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    // Kept as the basis for both palettes, so the dark one is not derived from the light one set
    // before it.
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        // A new rig for each appearance: the layout and the room stored in the light round do not
        // appear in the first pictures of the dark one.
        WindowPaneRig rig;
        // Set before the window is opened, so its widgets are created in the right colours.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.windowManagementEnabled.set(true);
        SettingsWindow& window = rig.open();
        rig.nav().navigate(T::windowManagement);
        rig.settle();
        const QString suffix = dark ? "-dark.png" : "-light.png";
        EXPECT_TRUE(window.grab().save(folder + "/window-management" + suffix));
        // Half of the scroll range brings the command sections into view; the picture waits until
        // the scrolling has settled.
        rig.form()->verticalScrollBar()->setValue(rig.form()->verticalScrollBar()->maximum() / 2);
        rig.settle();
        EXPECT_TRUE(window.grab().save(folder + "/window-management-commands" + suffix));
        CustomWindowSizeEditor editor(rig.sizes, std::nullopt, QSizeF(1280, 800), [] {});
        editor.setAttribute(Qt::WA_DontShowOnScreen);
        editor.show();
        QApplication::processEvents();
        EXPECT_TRUE(editor.grab().save(folder + "/custom-size-editor" + suffix));
        // Stored after the first pictures, so those show the sections while they are empty.
        rig.layouts.replaceAll({layoutNamed(QStringLiteral("Desk"))});
        rig.settle();
        // The vertical margin of 200 keeps part of the section in view around its edge instead of
        // leaving it flush with the window's border.
        rig.form()->ensureWidgetVisible(rig.find<QWidget>(QStringLiteral("windowLayouts")), 0, 200);
        rig.settle();
        EXPECT_TRUE(window.grab().save(folder + "/window-management-layouts" + suffix));
        ASSERT_TRUE(rig.rooms.save(roomNamed(QStringLiteral("Writing"), 3)));
        rig.settle();
        rig.form()->ensureWidgetVisible(rig.find<QWidget>(QStringLiteral("rooms")), 0, 200);
        rig.settle();
        EXPECT_TRUE(window.grab().save(folder + "/window-management-rooms" + suffix));
    }
    // Restores the appearance for the tests that run after this one in the same process.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
