#pragma once
// What the system actions ask of the desktop session and the system: locking, power, the
// session manager, the screen saver, media players, appearance, the Trash, removable disks,
// Bluetooth and notifications. Every call blocks for its service's answer (with a deadline), so
// callers run it off the main thread. A failure is the user's sentence, naming what is missing.

#include <QString>

#include <expected>
#include <memory>

namespace kv {

class SystemServices {
public:
    virtual ~SystemServices() = default;
    enum class Power { suspend, reboot, powerOff };
    enum class MediaKey { playPause, next, previous };

    virtual std::expected<void, QString> lockScreen() = 0;
    virtual std::expected<void, QString> power(Power what) = 0;
    virtual std::expected<void, QString> logOut() = 0;
    virtual std::expected<void, QString> sleepDisplays() = 0;
    virtual std::expected<void, QString> showScreenSaver() = 0;
    virtual std::expected<void, QString> mediaKey(MediaKey key) = 0;
    // The new state: dark, shown.
    virtual std::expected<bool, QString> toggleDarkAppearance() = 0;
    virtual std::expected<bool, QString> toggleHiddenFiles() = 0;
    virtual std::expected<void, QString> openTrash() = 0;
    // How many items were removed; 0 when the Trash was already empty.
    virtual std::expected<int, QString> emptyTrash() = 0;
    virtual std::expected<int, QString> ejectAllDisks() = 0;
    virtual std::expected<bool, QString> toggleBluetooth() = 0;
    virtual std::expected<int, QString> dismissNotifications() = 0;

    // The session bus, the system bus (logind, UDisks2, BlueZ), gsettings and the freedesktop
    // Trash under the user's data folder.
    static std::unique_ptr<SystemServices> desktop(QString trashFolder);
};

} // namespace kv
