#pragma once
// Window commands in the running program: their launcher rows, published while shown in the
// launcher (offering to switch window management on while it is off), and running a command from a row, a shortcut or
// a link against the window that was in front before the palette showed (never the palette),
// or the active window while the palette is hidden. Main thread.

#include "launcher/app_entry.h"
#include "launcher/apps/launcher_coordinator.h"
#include "platform/subscription.h"
#include "platform/window_system.h"
#include "windows/window_command.h"
#include "windows/window_mover.h"

#include <QSizeF>
#include <QUrl>
#include <QUuid>

class QWidget;
class QWindow;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

struct CoreServices;
struct CustomWindowSize;
class CustomWindowSizeStore;
class SpaceSwitcher;
class WindowFrames;
class WindowSystem;

// The name the user knows the application of `window` by; empty when the window is gone or
// names no application.
QString windowApplicationName(CoreServices& services, WindowFrames& frames, quintptr window);
// Why a write left `application`'s window (empty: unnamed) where it was, in a sentence.
QString windowRefusalText(WindowMover::Refusal why, const QString& application);

class AppWindowCommands final : public WindowCommandEntryRunner {
public:
    // Without window frames (no X11 desktop) the rows still show, and running one says why
    // nothing moves.
    AppWindowCommands(CoreServices& services, CustomWindowSizeStore& sizes, WindowFrames* frames, WindowSystem& windows);
    ~AppWindowCommands() override;

    // Publishes the rows now and again whenever the two settings that govern them change.
    void start();
    // Every command, full screen and the desktop switches included.
    static std::vector<AppEntry> entries();
    // The rows the launcher lists under the two settings that govern them, on any thread.
    static std::vector<AppEntry> launcherEntries(bool enabled, bool showInLauncher);

    bool run(const QString& entryID) override;
    // What a shortcut or a link runs: ignored while window management is off.
    void runCommand(WindowCommand::ID id);
    // A custom size's launcher row ("window-size:" and its identifier).
    bool applyCustomSize(const QString& id) override;
    // A custom size's shortcut or link: a size deleted meanwhile does nothing.
    void runCustomSize(const QUuid& id);
    // A size a link describes, applied once and not stored.
    void applySize(const CustomWindowSize& size);

    // A link from another program arrived. One naming a window command or size means the window
    // in front now, even when the program asks the user first and its own question window takes
    // the front; any other link means no window, and what an earlier one meant is dropped.
    void noteLinkArrived(const QUrl& url);

    WindowMover* mover() const { return m_mover.get(); }
    // The window a command on one of the program's own windows moves: the window itself when it
    // is a main window, else the window it belongs to (the owner of a dialog sheet or a tool
    // panel); none when neither is shown. A window unknown to the toolkit is taken as it is.
    // A Wayland compositor's ids name none of the toolkit's: there `inFront` is the toolkit's
    // window the compositor's `window` is, and `idOnTheDesktop` finds the compositor's id of an
    // owner (none when it cannot tell).
    static std::optional<quintptr> movableOwnWindow(quintptr window, QWindow* inFront = nullptr,
                                                    const std::function<std::optional<quintptr>(const QWindow&)>& idOnTheDesktop = {});
    // The rows of the commands and of the custom sizes, while window management is on and
    // shown in the launcher.
    void publish();

private:
    std::optional<quintptr> takeTarget();
    std::int64_t ownPid() const;
    // The movable window of ours for the desktop's `window`, where `inFront` is the widget of ours
    // Qt last gave the keyboard.
    std::optional<quintptr> movableOwnWindowOnTheDesktop(quintptr window, QWidget* inFront) const;
    // The compositor's id of our window: the one window of ours under its title.
    std::optional<quintptr> desktopIdOf(const QWindow& window) const;
    void toggleFullScreen(quintptr window);
    // Says why `what` (a command's or a size's name) left the window larger than it asked.
    std::function<void(const QSizeF& asked, const QSizeF& landed)> tooSmallNotice(const QString& what);
    // Says why a command left `window` where it was.
    WindowMover::Refused refusalNotice(quintptr window);

    CoreServices& m_services;
    CustomWindowSizeStore& m_sizes;
    WindowSystem& m_windows;
    WindowFrames* m_frames = nullptr;
    std::optional<DesktopWindow> m_linkTarget;
    std::unique_ptr<WindowMover> m_mover;
    std::unique_ptr<SpaceSwitcher> m_spaces;
    Subscription m_enabled;
    Subscription m_shown;
};

} // namespace kv
