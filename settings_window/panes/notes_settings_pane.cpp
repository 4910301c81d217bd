// The Notes tab: the feature's switch, how the editor behaves, the tray item, the folder that
// holds the note files, and the notes commands. Every control writes its setting; the main
// application follows (a new folder moves the notes store to it; nothing is copied).

#include "settings_window/panes/settings_panes.h"

#include "notes/notes_repository.h"
#include "settings/app_settings.h"
#include "settings_window/panes/feature_commands_section.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kv {

namespace {

QString notesPaneText(const char* english)
{
    return QCoreApplication::translate("NotesSettings", english);
}

SettingsAnchor notesAnchor(const char* section)
{
    return SettingsAnchor::of(SettingsTab::notes, section);
}

} // namespace

// Shortens a folder under the home directory for display. With home "/home/user",
// "/home/user/Notes" loses its first 10 characters and becomes "~/Notes", and home itself becomes
// "~". The comparison is on the text alone, so links are not resolved here.
QString notesFolderDisplayPath(const std::optional<QString>& setting, const Paths& paths)
{
    const QString folder = NotesRepository::folderForSetting(setting, paths.home(), paths.applicationSupport());
    const QString home = paths.home();
    if (folder == home)
        return QStringLiteral("~");
    // The added slash keeps a sibling such as "/home/user2" from being taken for a folder inside
    // "/home/user".
    if (folder.startsWith(home + u'/'))
        return u'~' + folder.mid(home.size());
    return folder;
}

// Turns a chosen folder into the value to store: none for the default folder, a path from "~" for
// one inside home, and otherwise the absolute path with its links resolved.
std::optional<QString> notesFolderSetting(const QString& chosen, const Paths& paths)
{
    // Compared with links resolved, so the default folder reached through a link is the default.
    const auto resolved = [](const QString& path) {
        // canonicalFilePath is empty for a path that does not exist, as the default folder may not
        // yet. The cleaned path then stands in, so the comparison still works.
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? QDir::cleanPath(path) : real;
    };
    const QString folder = resolved(chosen);
    if (folder == resolved(NotesRepository::folderForSetting(std::nullopt, paths.home(), paths.applicationSupport())))
        return std::nullopt;
    // The chosen folder has had its links resolved, so home is tried both as given and resolved.
    // If "/home/user" links to "/data/user", a choice of "/home/user/Work" resolves to
    // "/data/user/Work"; only the second form matches, and "~/Work" is stored. Home itself has no
    // slash after it, so it falls through and is stored as an absolute path.
    for (const QString& home : {paths.home(), resolved(paths.home())})
        if (folder.startsWith(home + u'/'))
            return u'~' + folder.mid(home.size());
    return folder;
}

SettingsForm* makeNotesSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::notes, environment.scheduler);
    form->setObjectName(QStringLiteral("notesPane"));

    // 1. The feature's switch.
    addFeatureSwitchSection(*form, SettingsTab::notes, notesAnchor("Notes"), notesPaneText("Enable Notes"),
                            notesPaneText("Plain Markdown in a floating editor."), settings.notesEnabled, QStringLiteral("notesEnabled"));

    // 2. Options.
    const SettingsAnchor options = notesAnchor("Options");
    SettingsFormSection* optionsSection = form->addSection(options);
    // Captures by reference and is used only while the pane is being built. The object name goes
    // on the control, not on the row, so a lookup by that name finds the switch. A null subtitle
    // leaves the row without one.
    const auto optionRow = [&](const char* title, const char* subtitle, QWidget* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        SettingsRow::Options row;
        row.title = notesPaneText(title);
        if (subtitle)
            row.subtitle = notesPaneText(subtitle);
        row.anchor = options;
        row.trailing = control;
        auto* made = new SettingsRow(*form, std::move(row));
        optionsSection->addRow(made);
        return made;
    };
    SettingsRow* markdownRow = optionRow("Render Markdown", "Formats as you type.", boundSwitch(*form, settings.notesRendersMarkdown),
                                         "notesRendersMarkdown");
    SettingsRow* barRow = optionRow("Show Formatting Bar", nullptr, boundSwitch(*form, settings.notesShowsFormattingBar),
                                    "notesShowsFormattingBar");
    auto* menuBarSwitch = boundSwitch(*form, settings.notesShowsInMenuBar);
    SettingsRow* menuBarRow = optionRow("Show in System Tray", "Right-click the icon to create or search notes.", menuBarSwitch,
                                        "notesShowsInMenuBar");
    explainMissingSystemTray(environment, menuBarRow, menuBarSwitch);

    // The folder row: "Use Default" while a folder is chosen, and "Choose…".
    auto* folderButtons = new QWidget;
    auto* buttons = new QHBoxLayout(folderButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* useDefault = new QPushButton(notesPaneText("Use Default"));
    useDefault->setObjectName(QStringLiteral("notesUseDefaultFolder"));
    auto* choose = new QPushButton(notesPaneText("Choose…"));
    choose->setObjectName(QStringLiteral("notesChooseFolder"));
    buttons->addWidget(useDefault);
    buttons->addWidget(choose);
    SettingsRow::Options folder;
    folder.title = notesPaneText("Notes Folder");
    // The path is given from the start because follow() rewrites the subtitle label only if the
    // row has one.
    folder.subtitle = notesFolderDisplayPath(settings.notesFolder.value(), environment.paths);
    folder.anchor = options;
    folder.trailing = folderButtons;
    auto* folderRow = new SettingsRow(*form, std::move(folder));
    optionsSection->addRow(folderRow);
    QObject::connect(useDefault, &QPushButton::clicked, form, [&settings] {
        // Skips the write when no folder is set, so nothing is stored over a setting that is
        // already unset.
        if (settings.notesFolder.value())
            settings.notesFolder.set(std::nullopt);
    });
    QObject::connect(choose, &QPushButton::clicked, form, [&environment, &settings, form] {
        const QString message = notesPaneText("Choose the folder your notes are kept in.");
        QString chosen;
        // A chooser supplied by the environment takes the dialog's place. Only its first folder
        // counts, and an empty list gives an empty string, the same as a cancelled dialog.
        if (environment.chooseFolders) {
            const QStringList folders = environment.chooseFolders(message, form->window());
            chosen = folders.value(0);
        } else {
            // The dialog opens at the folder now in use, which is the default one while none is
            // set.
            chosen = QFileDialog::getExistingDirectory(
                form->window(), message, NotesRepository::folderForSetting(settings.notesFolder.value(), environment.paths.home(),
                                                                           environment.paths.applicationSupport()));
        }
        // An empty result means the user cancelled, and the setting stays as it was. Picking the
        // default folder by hand stores no value, which also hides "Use Default" through follow().
        if (!chosen.isEmpty())
            settings.notesFolder.set(notesFolderSetting(chosen, environment.paths));
    });

    // 3. The commands of the feature.
    QWidget* commands = addFeatureCommandsSection(*form, environment, SettingsTab::notes, notesAnchor("Commands")).section;

    // Recomputes the whole state from the settings on each run, so it does not matter which
    // observer calls it. The widgets are captured as plain pointers and belong to the form, while
    // the settings and the environment are held by reference and must outlive it.
    const auto follow = [&settings, &environment, markdownRow, barRow, menuBarRow, folderRow, useDefault, commands] {
        const bool enabled = settings.notesEnabled.value();
        // The formatting bar needs both switches: with notes on and Markdown rendering off, its
        // row is unusable while the other two stay usable. With notes off all three are unusable.
        // The folder row is left out on purpose of this list and can be used either way.
        for (auto [row, usable] : {std::pair{static_cast<QWidget*>(markdownRow), enabled},
                                   std::pair{static_cast<QWidget*>(barRow), enabled && settings.notesRendersMarkdown.value()},
                                   std::pair{static_cast<QWidget*>(menuBarRow), enabled}})
            setSettingsSectionUsable(row, usable);
        setSettingsSectionUsable(commands, enabled);
        // Visible only while a folder is stored, so it disappears once the setting is back to
        // none.
        useDefault->setVisible(settings.notesFolder.value().has_value());
        if (QLabel* path = folderRow->subtitleLabel())
            path->setText(notesFolderDisplayPath(settings.notesFolder.value(), environment.paths));
    };
    // Brings the rows to their starting state without waiting for a first change.
    follow();
    // One observer for each setting that follow() reads. A condition added there on another
    // setting needs its own observer here, or the rows would go stale.
    form->keep(settings.notesEnabled.observe([follow](const bool&) { follow(); }));
    form->keep(settings.notesRendersMarkdown.observe([follow](const bool&) { follow(); }));
    form->keep(settings.notesFolder.observe([follow](const std::optional<QString>&) { follow(); }));
    form->addStretch();
    return form;
}

} // namespace kv
