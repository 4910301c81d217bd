/*
 * Offers window arranging commands as launcher rows and carries them out on a window of the
 * desktop. Two settings decide whether the rows are published, and a change to either publishes
 * the list anew. Running a row looks up its command and joins the path that takes a command id
 * directly, where the target window is chosen, unsupported cases are reported and the mover is
 * called.
 */
#include "app/app_window_commands.h"

#include "app/app_core.h"
#include "palette/core/palette_window_controller.h"
#include "platform/window_system.h"
#include "windows/window_mover.h"

namespace kv {

AppWindowCommands::AppWindowCommands(AppCore& core, WindowFrames* frames, WindowSystem& windows)
    : m_core(core), m_windows(windows)
{
    // Without window frames `m_mover` stays null, which `runCommand` later reads as "no X11
    // desktop".
    if (frames)
        m_mover = std::make_unique<WindowMover>(*frames, core.clock());
}

AppWindowCommands::~AppWindowCommands() = default;

void AppWindowCommands::start()
{
    m_enabled = m_core.settings.windowManagementEnabled.observe([this](const bool&) { publish(); });
    m_shown = m_core.settings.windowManagementShowInLauncher.observe([this](const bool&) { publish(); });
    // Publishes once for the present values; the two observers cover later changes.
    publish();
}

std::vector<AppEntry> AppWindowCommands::entries()
{
    std::vector<AppEntry> rows;
    for (const WindowCommand& command : WindowCommand::all()) {
        // Other kinds get no row, though `runCommand` can still receive their ids and answers for
        // them itself.
        if (command.kind != WindowCommand::Kind::geometry && command.kind != WindowCommand::Kind::restore)
            continue;
        const std::string_view raw = WindowCommand::rawValue(command.id);
        // The length is passed along because a string view need not end in a null character.
        AppEntry entry = AppEntry::windowCommandEntry(QString::fromLatin1(raw.data(), qsizetype(raw.size())), command.name,
                                                      command.englishName);
        entry.iconOverride = EntryIcon::tile(command.sfSymbol, IconTint::mint);
        rows.push_back(std::move(entry));
    }
    return rows;
}

void AppWindowCommands::publish()
{
    const bool listed = m_core.settings.windowManagementEnabled.value() && m_core.settings.windowManagementShowInLauncher.value();
    // An empty list replaces the rows published earlier, which is how they disappear when either
    // setting is off.
    m_core.appIndex.setEntries(AppIndex::List::windowCommands, listed ? entries() : std::vector<AppEntry>{});
}

// True means the id named a window command, not that a window moved: it is also returned when
// `runCommand` refuses.
bool AppWindowCommands::run(const QString& entryID)
{
    const WindowCommand* command = WindowCommand::byEntryID(entryID);
    if (!command)
        return false;
    runCommand(command->id);
    return true;
}

void AppWindowCommands::runCommand(WindowCommand::ID id)
{
    // Tested here as well as in `publish`, since a command can arrive without its row.
    if (!m_core.settings.windowManagementEnabled.value())
        return;
    // Taken before the palette hides: the window that was in front when it showed. With the
    // palette hidden (a shortcut or a link) the window in front now is meant.
    std::optional<DesktopWindow> target;
    if (m_core.hasPalette() && m_core.windowController().isPanelVisible()) {
        target = m_core.windowController().previousApp();
        m_core.windowController().hide(true);
    } else {
        target = m_windows.activeWindow();
    }
    // Comes after the palette has been hidden, so this message and the ones below do not appear
    // behind it.
    if (!m_mover) {
        m_core.showFailure(QObject::tr("Window commands need an X11 desktop."));
        return;
    }
    const WindowCommand::Kind kind = WindowCommand::byID(id).kind;
    if (kind == WindowCommand::Kind::fullscreen || kind == WindowCommand::Kind::space) {
        m_core.showFailure(QObject::tr("“%1” can't be run on this desktop yet.").arg(WindowCommand::byID(id).name));
        return;
    }
    if (!target) {
        m_core.showFailure(QObject::tr("There is no window to arrange."));
        return;
    }
    const AppSettings& settings = m_core.settings;
    const WindowMover::Options options{double(settings.windowGap.value()), settings.windowCycle.value(),
                                       settings.windowWrapsDisplays.value(), settings.windowKeepsProportions.value()};
    // Quiet by design: a command that cannot be carried out leaves the window as it was.
    m_mover->apply(id, target->id, options);
}

} // namespace kv
