/*
 * Connects the custom command coordinator to the running program by acting as its host: the
 * coordinator calls back here to show palette screens, ask questions, open settings or present
 * output. In the other direction, launcher entries arrive through runCommand and argumentCount.
 * The palette screens are registered as factories that look the coordinator up only when it is
 * called for. The editor's icon menu is state shared with the palette: it is filled just before
 * the menu opens and dropped when the editor is left.
 */
#include "app/app_custom_commands.h"
#include "app/features/custom_commands.h"

#include "app/app_core.h"
#include "commands/ui/command_output_view.h"
#include "commands/ui/custom_command_editor_screen.h"
#include "commands/ui/custom_command_list_screen.h"
#include "palette/ui/palette_assembly.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace kv {

// Members are initialised in the order the header declares them, so m_coordinator exists by the
// time m_editorPresence dereferences it; swapping those two declarations would break this. The
// coordinator receives *this while construction is still under way.
AppCustomCommands::AppCustomCommands(AppCore& core)
    : m_core(core), m_coordinator(std::make_unique<CustomCommandCoordinator>(core.customCommandStore, core.appIndex, *this)),
      m_editorPresence(std::make_unique<CustomCommandEditorPresence>(core.palette, *m_coordinator))
{
}

AppCustomCommands::~AppCustomCommands()
{
    // The window's view reads the presenter, which goes with the coordinator.
    m_window.reset();
    // The presence was built from the coordinator, so it goes first. Implicit destruction would
    // run in reverse order of declaration and take the window last, which is why the three resets
    // are written out.
    m_editorPresence.reset();
    m_coordinator.reset();
}

bool AppCustomCommands::customCommandsEnabled() const
{
    return m_core.settings.customCommandsEnabled.value();
}

bool AppCustomCommands::customCommandsShowInLauncher() const
{
    return m_core.settings.customCommandsShowInLauncher.value();
}

bool AppCustomCommands::isPaletteVisible() const
{
    // The short circuit keeps windowController() from being reached while there is no palette; the
    // answer is then false.
    return m_core.hasPalette() && m_core.windowController().isPanelVisible();
}

void AppCustomCommands::hidePalette(bool focusBack)
{
    if (m_core.hasPalette())
        m_core.windowController().hide(focusBack);
}

void AppCustomCommands::openArguments(const CustomCommand& command, const std::map<QString, QString>& values)
{
    // A map iterates in ascending key order, so the pairs arrive sorted by key and not in the
    // order the command lists its arguments: values for "to" and "from" are passed as "from",
    // "to".
    std::vector<std::pair<QString, QString>> typed(values.begin(), values.end());
    m_core.paletteCoordinator().openForArguments(command.entryKey(), command.name, typed);
}

void AppCustomCommands::presentDialog(kit::DialogRequest request, std::function<void(int)> answer)
{
    m_core.presentDialog(std::move(request), std::move(answer));
}

void AppCustomCommands::showMessage(const QString& message, kit::DialogTone tone)
{
    m_core.showMessage(message, tone);
}

void AppCustomCommands::openCommandSettings()
{
    m_core.showSettings(SettingsRequest{QStringLiteral("commands"), {}, {}});
}

void AppCustomCommands::showOutputWindow(CommandOutputPresenter& presenter)
{
    // The controller is made once and kept for later runs, so these settings are read only the
    // first time.
    if (!m_window) {
        AppWindowSettings settings;
        settings.title = QCoreApplication::translate("CustomCommands", "Command Output");
        settings.contentSize = QSize(720, 460);
        // The minimum equals the opening size: the window can grow but not shrink below 720 by
        // 460.
        settings.minimumSize = QSize(720, 460);
        settings.isResizable = true;
        settings.autosaveName = QStringLiteral("CommandOutputWindow");
        settings.activation = &m_core.activationPolicy;
        settings.closesOnEscape = true;
        settings.defaults = &m_core.services().environment.defaults;
        m_window = std::make_unique<AppWindowController>(std::move(settings));
    }
    kit::KitEnvironment& kit = m_core.services().environment.kit;
    // The lambda holds the presenter and the kit by reference, so both must outlive the view it
    // builds. A false result means this call did not put the window up, and it is brought forward
    // instead.
    const bool made = m_window->show([&presenter, &kit] {
        return new CommandOutputView(presenter, kit, [](const QString& text) {
            // An ordinary copy: the clipboard history records it like any other.
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        });
    });
    if (!made)
        m_window->bringToFront();
}

void AppCustomCommands::forgetCommands(const std::set<QUuid>& ids, const std::set<QString>& keys)
{
    // The launcher is told in one call about both forms under which it may know a command: the hot
    // key action built from its id, and its entry key.
    std::vector<HotKeyAction> actions;
    for (const QUuid& id : ids)
        actions.push_back(HotKeyAction::customCommand(id));
    m_core.forgetLauncherItems(actions, keys);
}

// Looks at the palette's mode alone, so it is also true while a hidden palette is still in one of
// the two modes. isShowingListScreen differs in that it requires the palette to be visible.
bool AppCustomCommands::isShowingCommandScreen() const
{
    return m_core.palette.mode() == PaletteMode::customCommands || m_core.palette.mode() == PaletteMode::customCommandEditor;
}

void AppCustomCommands::resetPaletteToLauncher()
{
    m_core.palette.reset(PaletteMode::launcher);
}

std::optional<QString> AppCustomCommands::chooseImportFolder()
{
    QFileDialog dialog(nullptr, QCoreApplication::translate("CustomCommands", "Choose a folder of Raycast script commands."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("CustomCommands", "Import"));
    // exec() runs a nested event loop, so other events are still delivered before it returns.
    // Accepting with nothing selected counts as cancelling.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

bool AppCustomCommands::isShowingListScreen() const
{
    return isPaletteVisible() && m_core.palette.mode() == PaletteMode::customCommands;
}

bool AppCustomCommands::isShowingEditorScreen() const
{
    return m_core.palette.mode() == PaletteMode::customCommandEditor;
}

void AppCustomCommands::showListScreen(const std::optional<QString>& query)
{
    m_core.paletteCoordinator().open(PaletteMode::customCommands, false, query);
}

void AppCustomCommands::showEditorScreen()
{
    m_core.paletteCoordinator().open(PaletteMode::customCommandEditor, false);
}

void AppCustomCommands::leaveEditorScreen()
{
    // The menu belongs to the editor, so it is cleared on both ways out below.
    m_iconMenu.reset();
    if (m_core.palette.pop(true))
        return;
    // With no earlier screen to pop back to, the palette hides and hands focus back. The mode is
    // then set to the launcher, so that the editor is not left as the current mode.
    hidePalette(true);
    m_core.palette.reset(PaletteMode::launcher);
}

void AppCustomCommands::chooseWorkingFolder(const QString& start, std::function<void(std::optional<QString>)> done)
{
    // The dialog lives on the heap because open() returns at once; WA_DeleteOnClose then frees it.
    // An empty start folder falls back to the home folder.
    auto* dialog = new QFileDialog(nullptr, QCoreApplication::translate("CustomCommands", "Choose the folder this command runs in."),
                                   start.isEmpty() ? m_core.services().environment.paths.home() : start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("CustomCommands", "Choose"));
    // The callback is moved into the lambda because this method has returned by the time the user
    // answers. It runs for cancelling too, with nullopt, so the caller always learns that the
    // dialog ended.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front()) : std::nullopt);
    });
    dialog->open();
}

void AppCustomCommands::registerScreens(AppCore& core, PaletteAssembly& assembly)
{
    // The factories run long after this method returns, so they capture plain pointers; the core
    // and the root controller must outlive the registered screens.
    RootPaletteController* root = &assembly.root;
    AppCore* self = &core;
    assembly.screens.registerScreen(PaletteMode::customCommands, [self, root] {
        CustomCommandListServices services;
        services.store = &self->customCommandStore;
        services.palette = &self->palette;
        services.environment = &self->services().environment.kit;
        services.coordinator = [self]() -> CustomCommandCoordinator& { return self->feature<CustomCommandsFeature>().customCommands().coordinator(); };
        services.openActions = [root] { root->openActions(); };
        services.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
        services.shortcutKeyCaps = [self](const QUuid& id) {
            const auto binding = self->hotKeys.manager.binding(HotKeyAction::customCommand(id));
            // A command without a shortcut yields an empty list, not a placeholder.
            return binding ? binding->keyCaps() : std::vector<QString>{};
        };
        return std::make_unique<CustomCommandListScreen>(std::move(services));
    });
    assembly.screens.registerScreen(PaletteMode::customCommandEditor, [self, root] {
        CustomCommandEditorServices services;
        services.coordinator = [self]() -> CustomCommandCoordinator& { return self->feature<CustomCommandsFeature>().customCommands().coordinator(); };
        services.environment = &self->services().environment.kit;
        services.openInputMenu = [self, root](PopoverMenuContent content, QRectF control, int index) {
            // The content is stored before the menu opens, because the palette takes it from
            // iconMenu(). In the other order it would find the previous menu or none.
            self->feature<CustomCommandsFeature>().customCommands().m_iconMenu = std::move(content);
            root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, true)}, index);
        };
        return std::make_unique<CustomCommandEditorScreen>(std::move(services));
    });
}

void AppCustomCommands::runCommand(const QString& id, const LauncherArguments& arguments)
{
    // An id that is not a canonical UUID is ignored without a message.
    if (const auto uuid = parseCanonicalUuid(id))
        m_coordinator->runCommand(*uuid, arguments);
}

std::optional<int> AppCustomCommands::argumentCount(const QString& entryID) const
{
    // Zero and nullopt differ: zero is a custom command without arguments, nullopt an entry key
    // that belongs to no custom command.
    if (const CustomCommand* command = m_core.customCommandStore.findCommandForEntryKey(entryID))
        return int(command->arguments.size());
    return std::nullopt;
}

} // namespace kv
