#include "app/app_custom_commands.h"

#include "app/app_core.h"
#include "commands/ui/command_output_view.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace kv {

AppCustomCommands::AppCustomCommands(AppCore& core)
    : m_core(core), m_coordinator(std::make_unique<CustomCommandCoordinator>(core.customCommandStore, core.appIndex, *this))
{
}

AppCustomCommands::~AppCustomCommands()
{
    // The window's view reads the presenter, which goes with the coordinator.
    m_window.reset();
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
    return m_core.hasPalette() && m_core.windowController().isPanelVisible();
}

void AppCustomCommands::hidePalette(bool focusBack)
{
    if (m_core.hasPalette())
        m_core.windowController().hide(focusBack);
}

void AppCustomCommands::openArguments(const CustomCommand& command, const std::map<QString, QString>& values)
{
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
    if (!m_window) {
        AppWindowSettings settings;
        settings.title = QCoreApplication::translate("CustomCommands", "Command Output");
        settings.contentSize = QSize(720, 460);
        settings.minimumSize = QSize(720, 460);
        settings.isResizable = true;
        settings.autosaveName = QStringLiteral("CommandOutputWindow");
        settings.activation = &m_core.activationPolicy;
        settings.closesOnEscape = true;
        settings.defaults = &m_core.m_environment.defaults;
        m_window = std::make_unique<AppWindowController>(std::move(settings));
    }
    kit::KitEnvironment& kit = m_core.m_environment.kit;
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
    HotKeyManager& manager = m_core.hotKeys.manager;
    for (const QUuid& id : ids) {
        const HotKeyAction action = HotKeyAction::customCommand(id);
        if (manager.recording() && manager.recording()->action == action)
            manager.setRecording(std::nullopt);
        manager.setBinding(std::nullopt, action);
    }
    m_core.favorites.removeKeys(keys);
    m_core.visibility.forget(keys);
    m_core.aliases.removeAliases(keys);
    for (const QString& key : keys)
        m_core.launcherRanking.forget(key);
}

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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void AppCustomCommands::runCommand(const QString& id, const LauncherArguments& arguments)
{
    if (const auto uuid = parseCanonicalUuid(id))
        m_coordinator->runCommand(*uuid, arguments);
}

std::optional<int> AppCustomCommands::argumentCount(const QString& entryID) const
{
    if (const CustomCommand* command = m_core.customCommandStore.findCommandForEntryKey(entryID))
        return int(command->arguments.size());
    return std::nullopt;
}

} // namespace kv
