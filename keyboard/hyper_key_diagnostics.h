#pragma once
// A snapshot of what decides whether the hyper key works here, taken by the main application on
// request and shown by the settings window: whether it is active and on which key, the
// keyboards it changed, key remappers running beside it, and XKB options that already map Caps
// Lock elsewhere. A plain value with its JSON form (the settings link carries it).

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

struct HyperKeyDiagnostics {
    struct ConflictingApp {
        QString name;
        QString severity; // "blocking" or "warning"
        friend bool operator==(const ConflictingApp&, const ConflictingApp&) = default;
    };
    struct Takeover {
        QStringList keyboards;
        QStringList likelyApps;
        friend bool operator==(const Takeover&, const Takeover&) = default;
    };
    struct KeyboardTap {
        QString appName;
        bool isSlow = false;
        friend bool operator==(const KeyboardTap&, const KeyboardTap&) = default;
    };
    struct SecureInput {
        std::optional<QString> reportedOwner;
        bool ownerIsLoginWindow = false;
        QStringList likelyOwners;
        friend bool operator==(const SecureInput&, const SecureInput&) = default;
    };

    bool isActive = false;
    std::optional<QString> activeKeyTitle;
    std::optional<bool> eventTapEnabled;
    std::optional<bool> runLoopSourceValid;
    QStringList remappedKeyboards;
    std::vector<ConflictingApp> conflictingApps;
    QStringList karabinerVirtualKeyboards;
    bool karabinerConflict = false;
    QStringList capsLockMappingConflicts;
    std::optional<Takeover> takeover;
    std::vector<KeyboardTap> keyboardTaps;
    bool secureInputCompatibilityActive = false;
    std::optional<SecureInput> secureInput;

    QJsonObject toJson() const;
    // None when a member is missing or of the wrong type (the optional ones may be missing).
    static std::optional<HyperKeyDiagnostics> fromJson(const QJsonObject& object);
    friend bool operator==(const HyperKeyDiagnostics&, const HyperKeyDiagnostics&) = default;
};

// Other software that takes the hyper key's key before the X server sees it, or maps it
// elsewhere in the keymap. Reads the system afresh on every call.
namespace HyperKeyConflicts {

// Key remappers running now (found by process name under `procRoot`), one entry per process,
// in the order of the remapper table.
std::vector<HyperKeyDiagnostics::ConflictingApp> runningRemappers(const QString& procRoot = QStringLiteral("/proc"));
// The XKB options that send Caps Lock elsewhere ("caps:escape", "ctrl:nocaps", "ctrl:swapcaps").
QStringList capsLockOptions(const QStringList& xkbOptions);

} // namespace HyperKeyConflicts

} // namespace kv
