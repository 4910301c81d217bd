/*
 * Builds a working palette around fakes whose fields a test can set and read directly. The rig
 * creates the state first, then the window controller and the coordinator that use it, and
 * registers a row screen for every mode. Screens write each request as text into one shared log,
 * while the panel counts its calls. Objects refer to one another by reference or through a
 * captured this, so declaration order matters and the rig must stay where it was built.
 */
#pragma once
#include <set>
// A palette wired together for model tests: state, settings in memory, a fake panel, in-memory
// windows and screens, the window controller, the coordinator, and screens made of rows.

#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_screen_factory.h"
#include "palette/core/palette_state.h"
#include "palette/core/palette_window_controller.h"
#include "palette/core/root_palette_controller.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "settings/app_settings.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>

namespace kv::testing {

// Visibility and key status are separate: orderFront does not make the panel key, so a test that
// needs a key panel sets the field itself.
class FakePanel final : public PalettePanelHost {
public:
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    quintptr windowId() const override { return 0x500; }
    // The id the desktop knows the panel by: a Wayland compositor's is not the toolkit's.
    bool isDesktopWindow(const DesktopWindow& window) const override { return window.id == desktopId; }
    QRect frame() const override { return rect; }
    void setFrame(const QRect& r) override { rect = r; }
    std::optional<double> desktopCentring() const override { return centring; }
    void orderFront() override
    {
        visible = true;
        // Counts every call, even when the panel is already visible, so repeated raises can be
        // detected.
        ++fronts;
    }
    void orderOut() override
    {
        visible = false;
        // A hidden panel must not stay key.
        key = false;
    }
    void setLevel(int l) override { level = l; }
    void selectAllSearchText() override { ++selectAlls; }

    bool visible = false;
    bool key = false;
    quintptr desktopId = 0x500;
    std::optional<double> centring;
    QRect rect;
    // Starts at -1, so a test can tell whether another level has been set.
    int level = -1;
    int fronts = 0;
    int selectAlls = 0;
};

// A list screen of `count` rows that records what it was asked to do.
struct ScreenLog {
    // Entries in call order, such as "activate 3" or "menu Delete".
    std::vector<QString> calls;
};

// Keeps a reference to the log, which must outlive the screen. The row count is fixed at
// construction, and indexes are logged without a range check.
class RowsScreen : public PaletteScreen {
public:
    RowsScreen(std::int64_t count, ScreenLog& log) : m_count(count), m_log(log) {}
    std::int64_t rowCount() const override { return m_count; }
    QString primaryActionTitle() const override { return QStringLiteral("Open"); }
    void activate(std::int64_t i) override { m_log.calls.push_back(QStringLiteral("activate %1").arg(i)); }
    bool commandActivate(std::int64_t i) override
    {
        m_log.calls.push_back(QStringLiteral("commandActivate %1").arg(i));
        // Always reports the command as handled, so this screen cannot exercise the path for a
        // refused one.
        return true;
    }
    bool rowCommand(const PaletteRowCommand& c, std::int64_t i) override
    {
        // The command holds either a chord or a favorite slot. A chord is logged by its enum
        // number, then the row: slot 2 on row 5 gives "slot 2 5".
        if (const auto* chord = std::get_if<PaletteChordCommand>(&c))
            m_log.calls.push_back(QStringLiteral("chord %1 %2").arg(int(*chord)).arg(i));
        else
            m_log.calls.push_back(QStringLiteral("slot %1 %2").arg(std::get<FavoriteSlot>(c).index).arg(i));
        return true;
    }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t) const override
    {
        PopoverMenuContent menu;
        for (const char* title : {"Open", "Copy Path", "Delete"}) {
            PopoverMenuItem item;
            item.title = QString::fromLatin1(title);
            // Captures the log pointer, not the screen, so the action still works after the screen
            // is gone. title points to a string literal, which lives for the whole program.
            item.action = [log = &m_log, title] { log->calls.push_back(QStringLiteral("menu ") + QLatin1String(title)); };
            menu.items.push_back(item);
        }
        return menu;
    }
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t, const std::optional<QString>&) const override
    {
        return accessory;
    }
    // Builds no widget: these screens serve model tests only.
    QWidget* content(QWidget*, std::int64_t, const ScrollIntent&) override { return nullptr; }
    bool hidesSearchField() const override { return hidesField; }

    std::optional<PaletteHeaderAccessory> accessory;
    bool hidesField = false;

private:
    std::int64_t m_count;
    ScreenLog& m_log;
};

// Members are initialized from top to bottom, and each one passed to another's constructor must be
// declared above it. panel and signingIn come before window because its callbacks use them.
struct PaletteRig {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    MemoryWindowSystem windows;
    PaletteState state{scheduler};
    // Set when the window controller asks for a panel and null until then. The unique_ptr handed
    // over owns the panel, so never delete it through this pointer.
    FakePanel* panel = nullptr;
    bool signingIn = false;
    int fileSearchCancels = 0;
    PaletteWindowController window{state, settings, windows, scheduler, clock,
                                   [this] {
                                       auto p = std::make_unique<FakePanel>();
                                       panel = p.get();
                                       return p;
                                   },
                                   PaletteWindowHooks{.isExtensionSigningIn = [this] { return signingIn; },
                                                      .cancelFileSearch = [this] { ++fileSearchCancels; }}};
    PaletteCoordinator coordinator{state, settings, window, {}};
    PaletteScreenFactory screens;
    ScreenLog log;
    // Read when a screen is built, so a change affects only screens created afterwards.
    std::int64_t rows = 10;
    // The modes whose screens show no search field (as the editors do).
    std::set<PaletteMode> hidingModes;

    PaletteRig()
    {
        // Two screens side by side: the second starts at x = 1440, where the first ends. On the
        // first, the second rectangle leaves out the top 25 pixels, so 900 - 25 = 875 remain.
        windows.desktopScreens = {DesktopScreen{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), QStringLiteral("d1"), true},
                                  DesktopScreen{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080), QStringLiteral("d2"), false}};
        // Lies on the first screen.
        windows.pointer = QPoint(100, 100);
        settings.compactMode.set(false);
        // Wired here and not through the constructor, because the coordinator is built after the
        // window and takes it as an argument.
        window.setCompactTest([this] { return coordinator.isCompact(); });
        // Each factory captures its mode by value, since the loop variable is gone by the time it
        // runs.
        for (PaletteMode mode : allCases<PaletteMode>())
            screens.registerScreen(mode, [this, mode] {
                auto screen = std::make_unique<RowsScreen>(rows, log);
                screen->hidesField = hidingModes.contains(mode);
                return screen;
            });
    }
    // Another application's window is active.
    void activateOther(quintptr id)
    {
        // Each call adds an entry, even for an id already listed. Use an id other than the panel's
        // desktopId, or the panel will take this window for its own.
        windows.mapped.push_back(id);
        windows.active = DesktopWindow{id, 424242, QStringLiteral("Gedit")};
    }
};

} // namespace kv::testing
