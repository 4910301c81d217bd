#pragma once
// The keyboard side of the hyper key on the desktop: the chosen key is changed in the X
// server's keymap so that it holds Control, Alt, Shift and Super (every client then sees the
// real modifiers, with no added latency), and changed back from a record of its original
// definition. Raw presses and releases of every key feed the hyper key engine; a lone press
// becomes Escape or the Caps Lock lock. Main thread, except where a call says otherwise.

#include "platform/subscription.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

namespace kv {

class X11Session;

class HyperKeymap {
public:
    virtual ~HyperKeymap() = default;
    // Changes `keycode` (an X keycode) on the core keyboard and every keyboard device to hold
    // Control, Alt and Super, and Shift with `includesShift`. The record of the original
    // definitions goes to `keep` first; when it answers false nothing changes. Answers the record:
    // a JSON array with one object per changed key, each naming its "device" and "keycode".
    virtual std::expected<QByteArray, QString> install(std::uint32_t keycode, bool includesShift,
                                                       std::function<bool(const QByteArray&)> keep) = 0;
    struct RestoreFailure {
        QString message;
        // A key still holds the change (the server refused it back): the record is still needed.
        bool keysLeftChanged = false;
    };
    // Puts back what a record holds, on keys that still hold the change: a key someone changed
    // since keeps that change. Devices that are gone are passed over.
    virtual std::expected<void, RestoreFailure> restore(const QByteArray& record) = 0;
    // Whether the key currently holds the hyper modifiers on the core keyboard (a new keymap
    // from setxkbmap or a layout switch undoes the change).
    virtual bool isInstalled(std::uint32_t keycode) const = 0;
    // What a key observer may do at once, from the thread its callback runs on.
    class TapActions {
    public:
        virtual ~TapActions() = default;
        virtual void postEscape() = 0;
        virtual bool capsLockOn() = 0;
        virtual void setCapsLock(bool on) = 0;
        // As `xkbOptions` below.
        virtual QStringList xkbOptions() = 0;
    };
    using KeyCallback = std::function<void(std::uint32_t keycode, bool down, double seconds, TapActions& actions)>;
    // Raw key events of every keyboard: X keycode, press or release, time in seconds. On X11 the
    // callback runs on a thread of its own with a connection of its own, so a tap is answered
    // however busy the main thread is; it must hand anything for the main thread over in a
    // queued call. Once the subscription is gone no call is running or will run.
    [[nodiscard]] virtual Subscription observeKeys(KeyCallback callback) = 0;
    // After a keyboard was plugged in or enabled (XInput 2 hierarchy changes).
    [[nodiscard]] virtual Subscription observeDevices(std::function<void()> callback) = 0;
    // After the server loaded a new keymap.
    [[nodiscard]] virtual Subscription observeKeymap(std::function<void()> callback) = 0;
    virtual bool capsLockOn() const = 0;
    virtual void setCapsLock(bool on) = 0;
    // Which X server the keymap lives in ("host:display").
    virtual QString displayName() const = 0;
    // The names of the keyboards behind the core keyboard whose `keycode` holds the hyper
    // modifiers now (a keyboard plugged in since, or given a keymap of its own, may not).
    virtual QStringList remappedKeyboards(std::uint32_t) const { return {}; }
    // The XKB options the server's keymap was made with (_XKB_RULES_NAMES), such as
    // "caps:escape": another mapping of Caps Lock there fights the hyper key.
    virtual QStringList xkbOptions() const { return {}; }

    static std::unique_ptr<HyperKeymap> x11(X11Session& session);
};

} // namespace kv
