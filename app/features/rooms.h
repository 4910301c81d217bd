#pragma once
// Rooms in the running program: made at their start step (windows a previous run left parked
// come back), the Rooms screen, the palette's clean-up of the window picker's session, the four
// room commands, and the restore of parked windows at quit. The store, the ledger, the runner
// and the coordinator live in AppRooms. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "launcher/apps/launcher_coordinator.h"
#include "platform/subscription.h"
#include "windows/rooms/room_coordinator.h"
#include "windows/rooms/ui/room_hud.h"
#include "windows/rooms/ui/room_preview.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class ApplicationWindows;
class PaletteAssembly;
struct RootPaletteHooks;
class WindowFrames;

// The store ("windowRooms"), the minimum sizes, the parking ledger and the runner over the window
// manager, the coordinator, the launcher's "window-room:" rows and the four room commands (shown
// while window management is on), room shortcuts, the Rooms screen, a start-up restore of
// windows a previous run left parked, and the restore at quit.
class AppRooms final : public RoomEntryRunner {
public:
    // The rooms of the running module, through which the palette's hooks and screens find them:
    // none before the start or once the module has gone.
    using Started = std::function<AppRooms*()>;
    // Without window frames (no X11 desktop) entering a room says so.
    AppRooms(CoreServices& services, Started started, WindowFrames* frames, ApplicationWindows& windows);
    ~AppRooms() override;

    RoomStore store;
    RoomMinimumSizeStore minimums;
    RoomParkingLedger ledger;
    RoomCoordinator& coordinator() { return *m_coordinator; }

    void start();
    // Puts parked windows back before the program goes; `finishQuit` hears when they are.
    void stop();
    void finishQuit(std::function<void()> done);
    void applySettings();
    void registerScreen(PaletteAssembly& assembly);
    // Leaving the Rooms screen and the window picker for another screen ends the picker's session.
    static void addPaletteHooks(Started started, RootPaletteHooks& hooks);
    // The four room commands.
    void runCommand(CommandID command);

    // A row's identifier ("window-room:" and the room's).
    void enter(const QString& id) override;
    // Asked from the settings window; each does nothing while window management is off.
    void createFromSettings();
    void enter(const QUuid& id);
    // The window picker on a stored room, its windows picked; nothing without such a room or
    // while window management is off.
    void editWindows(const QUuid& id);
    // Deletes the room with its shortcut and launcher references; without it, nothing.
    void deleteRoom(const QUuid& id);
    // Asks first, in the program's dialog; only "Delete" deletes.
    void confirmDelete(const Room& room);
    // The rooms of a backup in place of the stored ones; the shortcuts, favourites, hidden marks,
    // aliases and ranking of rooms that go go with them. Answers how many rooms were stored.
    int replaceRooms(const std::vector<Room>& rooms);
    // The display whose layout a room takes: the one under the pointer, else the first.
    static std::optional<QString> displayKeyOf(WindowFrames& frames, const std::optional<QPoint>& pointer);

private:
    std::optional<QString> displayKey() const;
    QString iconOf(const QString& bundleID) const;
    // The icon of an application still installed; none once it is gone.
    std::optional<QString> installedIcon(const QString& bundleID) const;
    // The palette's frame while it shows, which the preview's icons keep clear of.
    std::optional<QRectF> paletteFrame() const;
    void cycleLayout(const Room& room, bool backwards);

    CoreServices& m_services;
    Started m_started;
    WindowFrames* m_frames;
    std::unique_ptr<RoomHUDController> m_hud;
    std::unique_ptr<RoomPreviewController> m_preview;
    std::unique_ptr<RoomRunner> m_runner;
    std::unique_ptr<RoomCoordinator> m_coordinator;
    std::vector<Subscription> m_subscriptions;
    // Work posted to the event loop dies with this object.
    QObject m_postContext;
};


// The rooms of the running program's module; none before the start or once the modules have gone.
AppRooms* startedRooms(const CoreServicesHost& core);

class RoomsFeature final : public FeatureModule {
public:
    explicit RoomsFeature(CoreServices& services);
    ~RoomsFeature() override;

    std::string_view name() const override { return "rooms"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void finishQuit(std::function<void()> done) override;
    void registerScreens(PaletteAssembly& assembly) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;
    void paletteDidHide() override;

    // None before the start.
    AppRooms* rooms() const { return m_rooms.get(); }

private:
    AppRooms::Started started() const;

    CoreServices& m_services;
    std::unique_ptr<AppRooms> m_rooms;
    // The palette once made, which gets the screens at the start step when it came first.
    PaletteAssembly* m_palette = nullptr;
    // What the lookups hold: this module while it exists.
    std::shared_ptr<RoomsFeature*> m_self = std::make_shared<RoomsFeature*>(this);
};

} // namespace kv
