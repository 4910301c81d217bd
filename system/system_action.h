#pragma once
// The fixed catalogue of the commands that control the computer itself: identifiers, titles,
// icons and what must be asked before each runs. Pure data; running is the coordinator's and the
// runner's business. The tables are built once, on first use, and read from any thread after.

#include "launcher/app_entry.h"
#include "launcher/entry_icon.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

struct SystemAction {
    enum class ID {
        lockScreen, sleep, sleepDisplays, restart, shutDown, logOut, showScreenSaver, playPause, nextTrack,
        previousTrack, toggleMute, toggleMicrophoneMute, volumeUp, volumeDown, setVolume, volume0, volume25,
        volume50, volume75, volume100, showDesktop, toggleAppearance, toggleStageManager, openTrash, emptyTrash,
        ejectAllDisks, toggleHiddenFiles, hideOtherApps, unhideAllApps, quitAllApps, dismissNotifications,
        toggleBluetooth
    };
    static constexpr int count = 32;

    struct Confirmation {
        enum class Kind { required, followsFinder, none, computed };
        Kind kind = Kind::none;
        QString title;
        QString message;
        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };

    ID id = ID::lockScreen;
    QString name;
    QString englishName;
    QString sfSymbol;
    IconTint tint = IconTint::gray;
    Confirmation confirmation;
    friend bool operator==(const SystemAction&, const SystemAction&) = default;

    static std::string_view rawValue(ID id);
    // Exact and case-sensitive: anything but one of the 32 raw ids is none.
    static std::optional<ID> idFromRaw(std::string_view raw);
    static std::optional<ID> idFromRaw(const QString& raw);
    static QString englishTitle(ID id);
    static QString symbol(ID id);
    static IconTint tintOf(ID id);
    static Confirmation confirmationOf(ID id);

    static const std::vector<SystemAction>& all();
    static const SystemAction& byID(ID id);
    // "system-action:" and the raw id; anything else finds nothing.
    static const SystemAction* byCommandID(const QString& entryID);
    static QString commandID(ID id);
    static std::vector<ID> allIDs();
};

// The launcher rows of the actions this desktop has a counterpart for, in catalogue order
// ("Toggle Stage Manager" has none on Linux desktops).
std::vector<AppEntry> systemActionEntries();

} // namespace kv
