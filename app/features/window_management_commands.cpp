#include "app/features/window_management_commands.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "app/kernel/store_inputs.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/application_scan.h"
#include "platform/desktop_session.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"
#include "windows/custom_window_size.h"
#include "windows/custom_window_size_store.h"
#include "windows/space_switcher.h"
#include "windows/window_mover.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace kv {

AppWindowCommands::AppWindowCommands(CoreServices& services, CustomWindowSizeStore& sizes, WindowFrames* frames,
                                     WindowSystem& windows)
    : m_services(services), m_sizes(sizes), m_windows(windows), m_frames(frames)
{
    if (frames) {
        m_mover = std::make_unique<WindowMover>(*frames, services.clock, services.scheduler);
        m_spaces = std::make_unique<SpaceSwitcher>(*frames);
    }
}

AppWindowCommands::~AppWindowCommands() = default;

void AppWindowCommands::start()
{
    m_enabled = m_services.settings.windowManagementEnabled.observe([this](const bool&) { publish(); });
    m_shown = m_services.settings.windowManagementShowInLauncher.observe([this](const bool&) { publish(); });
    publish();
}

std::vector<AppEntry> AppWindowCommands::entries()
{
    std::vector<AppEntry> rows;
    for (const WindowCommand& command : WindowCommand::all()) {
        const std::string_view raw = WindowCommand::rawValue(command.id);
        AppEntry entry = AppEntry::windowCommandEntry(QString::fromLatin1(raw.data(), qsizetype(raw.size())), command.name,
                                                      command.englishName);
        entry.iconOverride = EntryIcon::tile(command.sfSymbol, IconTint::mint);
        rows.push_back(std::move(entry));
    }
    return rows;
}

std::vector<AppEntry> AppWindowCommands::launcherEntries(bool enabled, bool showInLauncher)
{
    // While window management is off its commands stay findable, each row offering to switch it on.
    std::vector<AppEntry> commands;
    if (showInLauncher)
        commands = entries();
    if (!enabled)
        for (AppEntry& entry : commands)
            entry = AppIndex::switchedOffEntry(std::move(entry));
    return commands;
}

void AppWindowCommands::publish()
{
    const bool enabled = m_services.settings.windowManagementEnabled.value();
    const bool listed = enabled && m_services.settings.windowManagementShowInLauncher.value();
    m_services.appIndex.setEntries(AppIndex::List::windowCommands,
                                   launcherEntries(enabled, m_services.settings.windowManagementShowInLauncher.value()));
    std::vector<AppEntry> sizes;
    if (listed)
        for (const CustomWindowSize& size : m_sizes.sizes()) {
            AppEntry entry = AppEntry::customWindowSizeEntry(size.id, size.name);
            entry.iconOverride = EntryIcon::tile(QStringLiteral("macwindow.and.cursorarrow"), IconTint::mint);
            sizes.push_back(std::move(entry));
        }
    m_services.appIndex.setEntries(AppIndex::List::customWindowSizes, std::move(sizes));
}

bool AppWindowCommands::applyCustomSize(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull())
        return false;
    runCustomSize(uuid);
    return true;
}

void AppWindowCommands::runCustomSize(const QUuid& id)
{
    if (!m_services.settings.windowManagementEnabled.value())
        return;
    if (const CustomWindowSize* size = m_sizes.size(id))
        applySize(*size);
}

void AppWindowCommands::applySize(const CustomWindowSize& size)
{
    if (!m_services.settings.windowManagementEnabled.value())
        return;
    const auto target = takeTarget();
    if (!target)
        return;
    m_mover->apply(size, *target, double(m_services.settings.windowGap.value()), {}, tooSmallNotice(size.name),
                   refusalNotice(*target));
}

QString windowApplicationName(CoreServices& services, WindowFrames& frames, quintptr window)
{
    const auto described = frames.describe({window});
    if (described.empty() || !described.front() || described.front()->className.isEmpty())
        return QString();
    return shownApplicationName(described.front()->className, services.appScan.identities(), services.appIndex.apps());
}

QString windowRefusalText(WindowMover::Refusal why, const QString& application)
{
    using Refusal = WindowMover::Refusal;
    const bool named = !application.isEmpty();
    switch (why) {
    case Refusal::gone:
        return named ? QObject::tr("%1’s window closed before it could be moved.").arg(application)
                     : QObject::tr("The window closed before it could be moved.");
    case Refusal::fullScreen:
        return named ? QObject::tr("%1’s window is full screen, and the window manager doesn’t let it move until it leaves full "
                                   "screen.")
                           .arg(application)
                     : QObject::tr("The window is full screen, and the window manager doesn’t let it move until it leaves full "
                                   "screen.");
    case Refusal::notMovable:
        return named ? QObject::tr("The window manager doesn’t let %1’s window move.").arg(application)
                     : QObject::tr("The window manager doesn’t let this window move.");
    case Refusal::notResized:
        return named ? QObject::tr("The window manager didn’t let %1’s window resize.").arg(application)
                     : QObject::tr("The window manager didn’t let this window resize.");
    case Refusal::fullScreenKept:
        return named ? QObject::tr("%1’s window didn’t leave full screen, so it wasn’t moved.").arg(application)
                     : QObject::tr("The window didn’t leave full screen, so it wasn’t moved.");
    case Refusal::ignored: break;
    }
    return named ? QObject::tr("Couldn’t move %1’s window: the window manager kept it where it was.").arg(application)
                 : QObject::tr("Couldn’t move the window: the window manager kept it where it was.");
}

WindowMover::Refused AppWindowCommands::refusalNotice(quintptr window)
{
    // Named now: a window that goes meanwhile can no longer say whose it was.
    const QString application = m_frames ? windowApplicationName(m_services, *m_frames, window) : QString();
    // The mover calls back only while it lives, which these commands own.
    return [this, application](WindowMover::Refusal why) { m_services.showFailure(windowRefusalText(why, application)); };
}

std::function<void(const QSizeF&, const QSizeF&)> AppWindowCommands::tooSmallNotice(const QString& what)
{
    // The mover calls back only while it lives, which these commands own.
    // A size a link described may have no name of its own.
    const QString named = what.isEmpty() ? QObject::tr("This size") : u'“' + what + u'”';
    return [this, named](const QSizeF& asked, const QSizeF& landed) {
        const bool wider = landed.width() > asked.width() + 2;
        const bool taller = landed.height() > asked.height() + 2;
        const int width = qRound(landed.width());
        const int height = qRound(landed.height());
        if (wider && taller)
            m_services.showFailure(QObject::tr("%1 is smaller than this window can be: it needs at least %2 × %3 pixels.")
                                       .arg(named)
                                       .arg(width)
                                       .arg(height));
        else if (wider)
            m_services.showFailure(
                QObject::tr("%1 is narrower than this window can be: it needs at least %2 pixels across.").arg(named).arg(width));
        else
            m_services.showFailure(QObject::tr("%1 is shorter than this window can be: it needs at least %2 pixels down.").arg(named).arg(height));
    };
}

void AppWindowCommands::noteLinkArrived(const QUrl& url)
{
    // Remembered only for the command the link runs: a link that opens one of our windows (a
    // chat, a note) must not leave the window behind it as the target of later shortcuts there.
    const QString host = url.host().toLower();
    const bool namesWindow = host == u"window-command" || host == u"window-size";
    const auto active = namesWindow ? m_windows.activeWindow() : std::nullopt;
    m_linkTarget = active && active->pid != ownPid() ? active : std::nullopt;
}

std::optional<quintptr> AppWindowCommands::movableOwnWindow(quintptr window, QWindow* inFront,
                                                            const std::function<std::optional<quintptr>(const QWindow&)>& idOnTheDesktop)
{
    QWindow* found = nullptr;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == window) {
            found = w;
            break;
        }
    // Found by its id, the window's own id is the desktop's; else the desktop's id is the one
    // given, and its owner's has to be asked for.
    const bool idsAreQts = found != nullptr;
    if (!found)
        found = inFront;
    if (!found)
        return window;
    // A panel, a sheet or a popup cannot be arranged on its own: it goes where its owner goes.
    const auto qualifies = [](const QWindow* w) {
        return w && w->isVisible() && (w->type() == Qt::Window || w->type() == Qt::Dialog);
    };
    if (qualifies(found))
        return window;
    QWindow* owner = found->transientParent();
    if (!qualifies(owner))
        return std::nullopt;
    if (idsAreQts)
        return owner->winId();
    return idOnTheDesktop ? idOnTheDesktop(*owner) : std::nullopt;
}

std::optional<quintptr> AppWindowCommands::movableOwnWindowOnTheDesktop(quintptr window, QWidget* inFront) const
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return movableOwnWindow(window);
    return movableOwnWindow(window, inFront ? inFront->windowHandle() : nullptr,
                            [this](const QWindow& owner) { return desktopIdOf(owner); });
}

std::optional<quintptr> AppWindowCommands::desktopIdOf(const QWindow& window) const
{
    if (!m_frames || window.title().isEmpty())
        return std::nullopt;
    const std::vector<quintptr> list = m_frames->clientList();
    std::optional<quintptr> found;
    for (const auto& described : m_frames->describe(list))
        if (described && described->pid == ownPid() && described->title == window.title()) {
            // Two of ours under one title: either could be meant, so neither is moved.
            if (found)
                return std::nullopt;
            found = described->window;
        }
    return found;
}

std::int64_t AppWindowCommands::ownPid() const
{
    return ownProcessID(m_services.environment);
}

std::optional<quintptr> AppWindowCommands::takeTarget()
{
    // Taken before the palette hides: the window that was in front when it showed. With the
    // palette hidden (a shortcut or a link) the window in front now is meant.
    std::optional<DesktopWindow> target;
    if (m_services.isPaletteVisible()) {
        // One of our own windows in front (the chat window) is meant before any other
        // application, as long as it is still up; hiding hands the keyboard back to it.
        const auto own = m_services.previousOwnWindow();
        const auto movable = own && m_windows.isWindowMapped(*own)
                                 ? movableOwnWindowOnTheDesktop(*own, m_services.previousOwnWidget())
                                 : std::nullopt;
        if (movable)
            target = DesktopWindow{*movable, ownPid(), QString()};
        else
            target = m_services.previousApp();
        m_services.hidePalette(true);
    } else {
        target = m_windows.activeWindow();
        // The program's own window in front (the question a link asked): the link meant the
        // window that was in front when it arrived.
        if (target && target->pid == ownPid() && m_linkTarget)
            target = m_linkTarget;
        else if (target && target->pid == ownPid())
            target = movableOwnWindowOnTheDesktop(target->id, QApplication::activeWindow()).transform([this](quintptr id) {
                return DesktopWindow{id, ownPid(), QString()};
            });
    }
    m_linkTarget.reset();
    if (!m_mover) {
        m_services.showFailure(windowsUnavailableReason(m_services.environment.switcherWindows != nullptr));
        return std::nullopt;
    }
    if (!target) {
        // Under GNOME only X11 programs' windows are named in front; no other can be moved.
        m_services.showFailure(waylandFrontWindowUnmovableReason().value_or(QObject::tr("There is no window to arrange.")));
        return std::nullopt;
    }
    // A new command always wins over a half-finished leave-full-screen-then-place.
    m_mover->cancelFullScreenTransition(target->id);
    return target->id;
}

bool AppWindowCommands::run(const QString& entryID)
{
    const WindowCommand* command = WindowCommand::byEntryID(entryID);
    if (!command)
        return false;
    if (!m_services.settings.windowManagementEnabled.value()) {
        const WindowCommand::ID id = command->id;
        m_services.confirm(QCoreApplication::translate("Launcher", "Turn on %1?").arg(QCoreApplication::translate("Launcher", "Window Management")),
                                  QCoreApplication::translate("Launcher", "“%1” belongs to %2, which is turned off. Turning it on also lists its "
                                                                          "other commands; you can turn it off again in Settings.")
                                      .arg(command->name, QCoreApplication::translate("Launcher", "Window Management")),
                                  QStringLiteral("power"), QCoreApplication::translate("Launcher", "Turn On"), kit::DialogTone::neutral,
                                  kit::DialogAction::Role::standard, [this, id](bool yes) {
                                      if (!yes)
                                          return;
                                      m_services.settings.windowManagementEnabled.set(true);
                                      runCommand(id);
                                  });
        return true;
    }
    runCommand(command->id);
    return true;
}

void AppWindowCommands::runCommand(WindowCommand::ID id)
{
    if (!m_services.settings.windowManagementEnabled.value())
        return;
    const WindowCommand::Kind kind = WindowCommand::byID(id).kind;
    if (kind == WindowCommand::Kind::space) {
        // No window is meant: the palette goes without handing the keyboard back, since the
        // desktop it was on is left anyway.
        m_services.hidePalette(false);
        if (!m_spaces) {
            m_services.showFailure(windowsUnavailableReason(m_services.environment.switcherWindows != nullptr));
            return;
        }
        // The switcher calls back only while it lives, which these commands own.
        m_spaces->switchSpace(id == WindowCommand::ID::nextSpace, [this](SpaceSwitcher::Result result) {
            if (result == SpaceSwitcher::Result::unavailable)
                m_services.showFailure(QObject::tr("The window manager offers no desktops to switch between."));
        });
        return;
    }
    const auto target = takeTarget();
    if (!target)
        return;
    if (kind == WindowCommand::Kind::fullscreen) {
        toggleFullScreen(*target);
        return;
    }
    const AppSettings& settings = m_services.settings;
    const WindowMover::Options options{double(settings.windowGap.value()), settings.windowCycle.value(),
                                       settings.windowWrapsDisplays.value(), settings.windowKeepsProportions.value()};
    const bool reenters = id == WindowCommand::ID::nextDisplay || id == WindowCommand::ID::previousDisplay;
    // A command that cannot be carried out leaves the window as it was, and says why (the window's
    // own smallest size, the window manager's refusal), or it would seem to do nothing.
    m_mover->apply(id, *target, options, reenters, {}, tooSmallNotice(WindowCommand::byID(id).name), refusalNotice(*target));
}

void AppWindowCommands::toggleFullScreen(quintptr window)
{
    // The mover calls back only while it lives, which these commands own.
    m_mover->toggleFullScreen(window, [this](WindowMover::FullScreenRequest request, bool) {
        if (request == WindowMover::FullScreenRequest::unsupported)
            m_services.showFailure(QObject::tr("This window can't change to or from full screen."));
    });
}

} // namespace kv
