// The Notes pane offscreen over in-memory settings: its switches write the settings the main
// application follows, the feature switch dims what depends on it, and the folder row stores a
// chosen folder as the setting expects; screenshots light and dark in the build folder.

#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// window stays null until openPane has run, and find searches the form of the open pane, so a test
// calls openPane before it uses either.
struct NotesPaneRig : testing::SettingsWindowRig {
    SettingsWindow* window = nullptr;
    SettingsForm* openPane()
    {
        window = &open();
        nav().navigate(SettingsTab::notes);
        settle();
        return form();
    }
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
};

// True only for a widget that is both disabled and drawn through an opacity effect at 0.45. A
// disabled widget without an effect gives false, because qobject_cast passes the null effect on as
// null.
bool dimmed(QWidget* widget)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return !widget->isEnabled() && effect && qFuzzyCompare(effect->opacity(), 0.45);
}

// Climbs from a control to the SettingsRow around it. A widget that is itself a row comes back
// unchanged, and null comes back when no ancestor is a row.
QWidget* rowOf(QWidget* widget)
{
    while (widget && !qobject_cast<SettingsRow*>(widget))
        widget = widget->parentWidget();
    return widget;
}

TEST(NotesSettingsPane, SwitchesWriteTheSettingsAndTheFeatureSwitchDims)
{
    NotesPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* enabled = rig.find<SettingsSwitch>("notesEnabled");
    auto* markdown = rig.find<SettingsSwitch>("notesRendersMarkdown");
    auto* bar = rig.find<SettingsSwitch>("notesShowsFormattingBar");
    ASSERT_TRUE(enabled && markdown && bar);
    // Notes start switched off, so the rows that depend on them must be dimmed before the first
    // click.
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_TRUE(dimmed(rowOf(markdown)));
    enabled->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.notesEnabled.value());
    EXPECT_FALSE(dimmed(rowOf(markdown)));
    // Rendering markdown starts on, so this one click turns it off.
    markdown->click();
    rig.settle();
    EXPECT_FALSE(rig.settings.notesRendersMarkdown.value());
    EXPECT_TRUE(dimmed(rowOf(bar))); // the bar needs rendered markdown
}

TEST(NotesSettingsPane, TheFolderRowStoresChosenFoldersAndGoesBackToTheDefault)
{
    NotesPaneRig rig;
    const QString chosen = rig.home.path() + QStringLiteral("/Documents/Notes");
    QDir().mkpath(chosen);
    // Answers in place of a folder dialog. The lambda captures chosen by reference, which holds
    // because chosen lives to the end of the test.
    rig.environment.chooseFolders = [&](const QString&, QWidget*) { return QStringList{chosen}; };
    ASSERT_TRUE(rig.openPane());
    auto* useDefault = rig.find<QPushButton>("notesUseDefaultFolder");
    auto* choose = rig.find<QPushButton>("notesChooseFolder");
    ASSERT_TRUE(useDefault && choose);
    EXPECT_TRUE(useDefault->isHidden());
    choose->click();
    rig.settle();
    // The chosen folder lies under the home folder, so its home part is stored as a tilde.
    EXPECT_EQ(rig.settings.notesFolder.value(), QStringLiteral("~/Documents/Notes"));
    EXPECT_FALSE(useDefault->isHidden());
    // The cast relies on rowOf stopping at a SettingsRow. The label is read again after Use
    // Default, so that step has to update this row and not build a new one.
    auto* path = static_cast<SettingsRow*>(rowOf(choose))->subtitleLabel();
    EXPECT_EQ(path->text(), QStringLiteral("~/Documents/Notes"));
    useDefault->click();
    rig.settle();
    EXPECT_FALSE(rig.settings.notesFolder.value());
    EXPECT_EQ(path->text(), QStringLiteral("~/.local/share/com.lornquist.kestrova/Notes"));
    // Choosing the default folder itself stores no folder.
    EXPECT_FALSE(notesFolderSetting(rig.home.paths().applicationSupport() + QStringLiteral("/Notes"), rig.home.paths()));
    // So does choosing it through a link to it.
    QDir().mkpath(rig.home.paths().applicationSupport() + QStringLiteral("/Notes"));
    ASSERT_TRUE(QFile::link(rig.home.paths().applicationSupport() + QStringLiteral("/Notes"), rig.home.path() + QStringLiteral("/notes-link")));
    EXPECT_FALSE(notesFolderSetting(rig.home.path() + QStringLiteral("/notes-link"), rig.home.paths()));
    // A folder outside the home keeps its absolute path and loses only the trailing slash.
    EXPECT_EQ(notesFolderSetting(QStringLiteral("/srv/notes/"), rig.home.paths()), QStringLiteral("/srv/notes"));
}

TEST(NotesSettingsPane, ScreenshotsLightAndDark)
{
    // The palette belongs to the whole application, so it is put back after the loop; otherwise
    // later tests in the same process would run with the dark one.
    const QPalette start = QApplication::palette();
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        NotesPaneRig rig;
        // Both palettes are derived from start, not from the one the previous round set.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.notesEnabled.set(true);
        rig.openPane();
        rig.window->resize(900, 760);
        rig.settle();
        EXPECT_TRUE(rig.window->grab().save(folder + (dark ? "/notes-pane-dark.png" : "/notes-pane-light.png")));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
