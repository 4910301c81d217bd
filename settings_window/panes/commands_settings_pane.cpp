// The Commands tab: the built-in commands (their switch and their list) and the custom
// commands (the feature switch, the feature's two commands, one row per command with its
// alias, shortcut, edit, delete and enabled box, "Add Custom Command" and "Import Raycast
// Scripts"). Adding and editing go to the main application, which opens the palette's editor;
// deleting asks here first; importing runs here through this process's coordinator.

#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "commands/custom_command_coordinator.h"
#include "commands/shell_command_runner.h"
#include "platform/user_account.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_index.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/visibility_store.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "palette/kit/menu_icons.h"
#include "platform/async.h"

#include <QCheckBox>
#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// The title goes in untranslated, while the button rows further down pass tr(title) for theirs.
SettingsAnchor commandsAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::commands, title);
}

// One action serves both adding and editing. With an id the payload names the command to edit;
// without one it stays empty, which is how the Add button calls it. Nothing in the store changes
// here.
void sendCommandEdit(SettingsEnvironment& environment, const std::optional<QUuid>& id)
{
    QJsonObject payload;
    // The id travels as upper-case text without braces: {6f9619ff-...} becomes 6F9619FF-... under
    // the key "_0".
    if (id)
        payload.insert(QStringLiteral("_0"), id->toString(QUuid::WithoutBraces).toUpper());
    settingsPerform(environment, SettingsAction::make(SettingsActionKind::editCustomCommand, payload));
}

// A widget at full strength, or disabled and drawn at 0.45.
void setUsable(QWidget* widget, bool usable)
{
    widget->setEnabled(usable);
    setSettingsSectionUsable(widget, usable);
}

// The rows of the custom commands, sorted by name, rebuilt whenever the list or a switch changes.
class CustomCommandRows : public QObject {
public:
    // The form is the QObject parent and so owns this object, which is why the caller can create
    // it without keeping the pointer. The coordinator and the command store in the environment
    // must both be non-null: the store is used right here, the coordinator by the delete button.
    CustomCommandRows(SettingsForm& form, SettingsEnvironment& environment, QVBoxLayout* layout)
        : QObject(&form), m_form(form), m_environment(environment), m_layout(layout)
    {
        form.keep(m_environment.customCommands->observe([this](const auto&) { rebuild(); }));
        // This switch is one of the conditions for a usable alias field, so the rows have to be
        // made again when it flips.
        form.keep(m_environment.settings.customCommandsShowInLauncher.observe([this](bool) { rebuild(); }));
        // The row symbols are drawn in the text's shades: a switch of appearance draws them again,
        // once the change has been delivered to every row.
        onPaletteChange(&form, [this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); });
        rebuild();
    }

    // Ascending by name without regard to case; equal names keep their store order.
    static std::vector<CustomCommand> sorted(std::vector<CustomCommand> commands)
    {
        // Works on its own copy, so the store's order is untouched. For example "banana", "Apple",
        // "apple" comes out as "Apple", "apple", "banana": the two apples compare equal and the
        // stable sort leaves them as they were.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(commands.begin(), commands.end(),
                         [&](const CustomCommand& a, const CustomCommand& b) { return collator.compare(a.name, b.name) < 0; });
        return commands;
    }

private:
    // Throws away whatever the layout holds and fills it again from the store, so a row never has
    // to be updated in place. Row state that is not in the store or the settings does not survive
    // this.
    void rebuild()
    {
        // Taking an item shifts the rest down, so index 0 is the next one each time, until takeAt
        // returns null on an empty layout.
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            // Later, not now: the click that changed the list may come from this row.
            if (QWidget* widget = item->widget()) {
                // The widget lives on until the event loop runs its deferred delete. Hidden, it
                // does not show among the new rows in the meantime.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt hands the layout item over to the caller. Deleting it does not delete the
            // widget it wraps.
            delete item;
        }
        const auto& commands = m_environment.customCommands->commands();
        if (commands.empty()) {
            auto* empty = new QLabel(tr("No custom commands yet."));
            empty->setObjectName(QStringLiteral("customCommandsEmpty"));
            empty->setEnabled(false);
            // Inside the section's box, its words where the row titles below start theirs.
            empty->setContentsMargins(18, 9, 18, 9);
            m_layout->addWidget(empty);
            return;
        }
        for (const CustomCommand& command : sorted(commands))
            m_layout->addWidget(makeRow(command));
    }

    // Builds the controls at the row's right end first, in the order they appear, then wraps them
    // in a settings row with the command's name and symbol.
    QWidget* makeRow(const CustomCommand& command)
    {
        auto* trailing = new QWidget;
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        // The colour is read once and painted into the pixmap, so it cannot follow a later palette
        // change by itself.
        const QColor secondary = m_form.palette().color(QPalette::PlaceholderText);
        if (!command.showsInRootSearch) {
            auto* hidden = new QLabel;
            hidden->setObjectName(QStringLiteral("hiddenFromRootSearch"));
            hidden->setPixmap(QPixmap::fromImage(kit::symbolImage(QStringLiteral("eye.slash"), secondary, 14)));
            hidden->setToolTip(tr("Hidden from root search"));
            // A screen reader names the mark, not an unnamed picture.
            hidden->setAccessibleName(tr("Hidden from root search"));
            layout->addWidget(hidden);
        }
        const QString key = command.entryKey();
        QLineEdit* alias = launcherAliasField(m_environment, key, command.name, QStringLiteral("customCommandAlias"));
        // An alias needs the command enabled, custom commands shown in the launcher and this
        // command shown in root search. An enabled command hidden from root search therefore has
        // its alias greyed out while its shortcut recorder stays usable.
        setUsable(alias, command.isEnabled && m_environment.settings.customCommandsShowInLauncher.value() && command.showsInRootSearch);
        layout->addWidget(alias);
        auto* recorder = new ShortcutRecorder(m_environment.hotKeys, HotKeyAction::customCommand(command.id));
        // Depends on the enabled box alone, so a command that the launcher does not list can still
        // be given a shortcut.
        setUsable(recorder, command.isEnabled);
        layout->addWidget(recorder);
        // The handlers below keep a copy of the id, not the command: the reference points into the
        // sorted temporary, which is gone once the loop in rebuild ends.
        const QUuid id = command.id;
        layout->addWidget(rowSymbolButton(QStringLiteral("editCustomCommand"), QStringLiteral("pencil"), RowSymbolInk::text,
                                          tr("Edit Custom Command"),
                                          tr("Edit %1").arg(command.name), [this, id] { sendCommandEdit(m_environment, id); }));
        // The row is not removed here. It goes when the store reports a changed list and rebuild
        // runs.
        layout->addWidget(rowSymbolButton(QStringLiteral("deleteCustomCommand"), QStringLiteral("trash"), RowSymbolInk::destructive,
                                          tr("Delete Custom Command"), tr("Delete %1").arg(command.name),
                                          [this, id] { m_environment.customCommandCoordinator->confirmDelete(id); }));
        auto* enabled = new QCheckBox;
        enabled->setObjectName(QStringLiteral("customCommandEnabled"));
        // Set before the signal is connected, so showing the stored state does not write it back.
        enabled->setChecked(command.isEnabled);
        enabled->setToolTip(tr("Enabled"));
        enabled->setAccessibleName(tr("Enable %1").arg(command.name));
        layout->addWidget(enabled);
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { m_environment.customCommands->setEnabled(on, id); });

        SettingsRow::Options options;
        options.title = command.name;
        options.subtitleLineLimit = 1;
        options.icon = new SettingsSymbolTile(command.symbol(), IconTint::graphite, SettingsSymbolTile::Scale::row);
        options.trailing = trailing;
        auto* row = new SettingsRow(m_form, std::move(options));
        row->setObjectName(QStringLiteral("customCommandRow"));
        return row;
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    // Belongs to the widget it was created on, not to this class. Rebuild empties it completely,
    // so nothing else may be placed in it.
    QVBoxLayout* m_layout;
};

} // namespace

// Builds the tab from top to bottom and returns the form. The handlers keep references to the
// environment, its settings and its stores, so these must outlive the form.
SettingsForm* makeCommandsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::commands, environment.scheduler);
    AppSettings& settings = environment.settings;
    const SettingsAnchor builtIn = commandsAnchor("Commands");

    // The built-in commands: the kind's switch and its list.
    SettingsFormSection* first = form->addSection(std::optional<SettingsAnchor>());
    auto* enable = new SettingsSwitch;
    enable->setObjectName(QStringLiteral("enableCommands"));
    SettingsRow::Options options;
    options.title = tr("Enable Commands");
    options.subtitle = tr("Disables the feature and its associated shortcuts.");
    options.anchor = builtIn;
    options.trailing = enable;
    first->addRow(new SettingsRow(*form, options));
    VisibilityStore& visibility = environment.visibility;
    const auto kind = AppEntry::Kind::command;
    // Done before connecting, so that opening the pane writes nothing to the store.
    enable->setChecked(!visibility.isKindDisabled(kind));
    QObject::connect(enable, &QAbstractButton::toggled, enable, [&visibility, kind](bool on) {
        // The box says "on" and the store says "disabled", so equal values mean that they
        // disagree. Switched on while the kind is disabled, true == true, and the kind is
        // unhidden; if it is already enabled, true == false and nothing is written.
        if (on == visibility.isKindDisabled(kind))
            visibility.setKindHidden(kind, !on);
    });
    AppIndex& index = environment.appIndex;
    LauncherItemStores stores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons};
    // The index holds entries of other kinds too; this keeps the commands, in the order the index
    // gives them.
    const auto commandsOnly = [](const std::vector<AppEntry>& entries) {
        std::vector<AppEntry> commands;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(commands),
                     [](const AppEntry& entry) { return entry.kind == AppEntry::Kind::command; });
        return commands;
    };
    auto* items = new LauncherItemsSection(
        [&index, commandsOnly] { return commandsOnly(index.searchEntries()); },
        [&index](const QString& query, qsizetype limit) { return index.search(query, limit); }, stores, kind, QString(),
        tr("Search commands\u2026"), localized("commands-empty", tr("Nothing here yet.")));
    // Under the section header, which a search for the section lights.
    SettingsFormSection* list = form->addSection(builtIn);
    list->addRow(items);
    form->setTargetControl(SettingsTarget::section(builtIn), items->filterField());
    const auto syncBuiltIn = [enable, &visibility, kind, items, list] {
        // Without the blocker, setChecked would emit toggled and run the handler above as if the
        // user had clicked.
        const QSignalBlocker quiet(enable);
        enable->setChecked(!visibility.isKindDisabled(kind));
        // The switch sits in the section before this one, so it stays usable for turning the
        // commands back on.
        setUsable(list, !visibility.isKindDisabled(kind));
        items->refresh();
    };
    syncBuiltIn();
    // Runs on each new revision of the store, so a change made elsewhere also reaches the switch
    // and the list.
    form->keep(visibility.observeRevision([syncBuiltIn](const std::int64_t&) { syncBuiltIn(); }));

    // The custom commands.
    FeatureSwitchBinding binding;
    binding.isEnabled = [&settings] { return settings.customCommandsEnabled.value(); };
    binding.setEnabled = [&settings](bool on) { settings.customCommandsEnabled.set(on); };
    binding.showsInLauncher = [&settings] { return settings.customCommandsShowInLauncher.value(); };
    binding.setShowsInLauncher = [&settings](bool on) { settings.customCommandsShowInLauncher.set(on); };
    // Both settings feed the same callback. The subscriptions are returned, not kept here, so how
    // long they last is up to the caller.
    binding.observe = [&settings](std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(settings.customCommandsEnabled.observe([changed](bool) { changed(); }));
        subscriptions.push_back(settings.customCommandsShowInLauncher.observe([changed](bool) { changed(); }));
        return subscriptions;
    };
    const SettingsAnchor custom = commandsAnchor("Custom Commands");
    // Used for the first text and again for the looked-up one, so the comparison below differs
    // only when the shell does. Given /bin/zsh, it starts "Run as you in /bin/zsh".
    const auto runsIn = [](const QString& shell) {
        return tr("Run as you in %1, or the interpreter a #! line names. Use full executable paths.").arg(shell);
    };
    // The account's shell is looked up off the main thread, as a password database served over
    // the network can take its time; the session's shell stands in until it answers.
    const FeatureSwitchWidgets customSwitch =
        addFeatureSwitchSection(*form, custom, tr("Enable custom commands"),
                                runsIn(ShellEnvironment::userShell(qEnvironmentVariable("SHELL"))), std::move(binding), false, true);
    // Relies on the switch being a direct child of its row. If it is not, or the row has no
    // subtitle, the lookup is skipped and the session's shell stays in the text.
    if (QPointer<SettingsRow> row = qobject_cast<SettingsRow*>(customSwitch.enable->parentWidget()); row && row->subtitleLabel())
        runOffMain(
            row, [] { return ShellEnvironment::userShell(userLoginShell()); },
            [row, runsIn](const QString& shell) {
                // The pane may have been closed during the lookup; the QPointer is then null and
                // the answer is dropped.
                if (row && row->subtitleLabel()->text() != runsIn(shell))
                    row->subtitleLabel()->setText(runsIn(shell));
            });
    // The rows and the import button use both pointers without checking them, so without either
    // one the pane ends after the feature switch.
    if (!environment.customCommands || !environment.customCommandCoordinator) {
        form->addStretch();
        return form;
    }

    // One parent for the feature's commands, the list and the buttons, so a single call can
    // disable and dim them together. The feature switch stays outside it.
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("customCommandsGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(group);
    auto* featureRows = addFeatureCommandsSection(*form, environment, SettingsTab::commands, custom).section;
    // Adding the section to this layout makes the group its parent, which is what lets it follow
    // the group's state.
    groupLayout->addWidget(featureRows);
    SettingsFormSection* section = form->addSection(std::optional<SettingsAnchor>());
    // The changing rows get a container of their own, so a rebuild leaves the two buttons below
    // them alone.
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    section->addRow(rows);
    new CustomCommandRows(*form, environment, rowsLayout);
    // The whole row is the button, its label the row title that settings search lands on.
    const auto button = [&](const char* title, const char* objectName, std::function<void()> action) {
        auto* push = new QPushButton;
        push->setObjectName(QString::fromLatin1(objectName));
        push->setFlat(true);
        push->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, only a label laid out inside it, so a screen reader
        // needs the name set here.
        push->setAccessibleName(tr(title));
        auto* label = new QHBoxLayout(push);
        label->setContentsMargins(12, 8, 12, 8);
        label->addWidget(makeSettingsRowTitle(*form, custom, tr(title)));
        label->addStretch(1);
        // A QPushButton sizes itself from its own text and icon, not from a layout inside it. With
        // a title 20 pixels high, the margins of 8 above and below give 36.
        push->setMinimumHeight(label->sizeHint().height());
        QObject::connect(push, &QPushButton::clicked, push, std::move(action));
        section->addRow(push);
        // The same translated title is used for the label and the target, so that a search hit on
        // the title leads to this button.
        form->setTargetControl(SettingsTarget::row(custom, tr(title)), push);
    };
    button("Add Custom Command", "addCustomCommand", [&environment] { sendCommandEdit(environment, std::nullopt); });
    CustomCommandCoordinator* coordinator = environment.customCommandCoordinator;
    button("Import Raycast Scripts", "importRaycastScripts", [coordinator] { coordinator->importScriptFolder(); });
    section->setFooter(tr("Import reads a folder of Raycast script commands."));
    groupLayout->addWidget(section);

    // Qt keeps a child's own disabled state when its parent is enabled again, so the alias and
    // shortcut of a disabled command stay disabled after the feature is switched back on.
    const auto syncGroup = [group, &settings] { setUsable(group, settings.customCommandsEnabled.value()); };
    syncGroup();
    form->keep(settings.customCommandsEnabled.observe([syncGroup](bool) { syncGroup(); }));
    form->addStretch();
    return form;
}

} // namespace kv
