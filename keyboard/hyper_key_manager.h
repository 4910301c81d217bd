#pragma once
// The hyper key in the running program: the chosen key is changed in the X server's keymap
// while the setting names one, a lone press of Caps Lock does what the quick-press setting
// says, and the keyboard is always given back as it was: at quit, and after a crash at the
// next start, from the recovery record kept in user defaults before the keymap changed. A
// keymap replaced by setxkbmap or a layout switch is read anew and changed again. Main thread;
// the keys themselves are judged on the keymap's own key thread, which answers a tap there and
// hands the main thread only what must run on it.

#include "keyboard/hyper_key_diagnostics.h"
#include "keyboard/hyper_key_engine.h"
#include "keyboard/remap_instance_lock.h"
#include "platform/observable.h"
#include "platform/session_state.h"
#include "platform/hyper_keymap.h"
#include "platform/subscription.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class AppSettings;
class DefaultsValue;
class UserDefaults;

class HyperKeyManager {
public:
    enum class Status { off, running, needsAccessibility, blocked, remapUnavailable, paused };
    enum class PauseReason { asleep, screenLocked, sessionInactive };
    static constexpr const char* recordKey = "hyperKeyKeyboardMappings";

    // `keymap` none: no X11 desktop (Wayland), so the hyper key cannot work. `bootID` names
    // this boot of the computer.
    HyperKeyManager(AppSettings& settings, UserDefaults& defaults, HyperKeymap* keymap, std::function<QString()> bootID);
    ~HyperKeyManager();

    // Gives back what an earlier run left changed, then applies the settings and follows them.
    void start();
    // Gives the keyboard back; `off` also stops following the settings.
    void stop(bool off);

    Status status() const { return m_status.value(); }
    [[nodiscard]] Subscription observeStatus(std::function<void(const Status&)> callback) { return m_status.observe(std::move(callback)); }
    // The status as the settings window reads it: "off", "active", "needsAccessibility",
    // "blocked", "remapUnavailable" or "paused".
    static QString statusRawValue(Status status);
    // The status with what it needs to be shown: {"blocked": {"appName": …}} names who holds
    // the keyboard, every other status is its raw value over an empty object.
    QJsonObject statusObject() const;
    // Who keeps the hyper key from working while the status is `blocked`.
    QString blockedBy() const { return m_blockedBy; }
    // Everything that decides whether the hyper key works here, taken now.
    HyperKeyDiagnostics diagnoseConflicts() const;
    // Gives the keyboard back and applies the settings again.
    void restart();
    // While the computer sleeps, the screen is locked or the session is switched away, the key
    // behaves normally; it becomes the hyper key again once every reason is gone.
    void followSession(SessionStateSource& session);
    void pause(PauseReason reason);
    void resume(PauseReason reason);
    // The lock file that keeps two copies of the program from changing the keyboard at once;
    // held while the hyper key is active.
    void setInstanceLock(const QString& path) { m_lock = std::make_unique<RemapInstanceLock>(path); }
    // Toggles between the Latin layout and the last other one. A quick press of Caps Lock does
    // that when the layout options had made Caps Lock the layout switch ("grp:caps_toggle").
    std::function<void()> switchInputSource;
    // Told the sentence when a chosen hyper key cannot work (no X11 desktop, a refused keymap).
    std::function<void(const QString&)> onProblem;
    std::optional<QString> lastError() const { return m_lastError; }
    // Another program began or stopped keeping the keyboard to itself (a password field, a
    // grab of the whole keyboard): a held hyper key is forgotten, since its release may go
    // elsewhere, and the diagnosis names the state.
    void secureInputChanged(bool on);
    bool isSecureInputOn() const { return m_secureInput; }
    // Reads the boot id of this computer from the kernel.
    static QString systemBootID();

private:
    void apply();
    // Stops watching keys and gives the keyboard back.
    void release();
    void install();
    void restoreRecord();
    void restoreHeldRecord(const DefaultsValue& stored);
    // An exit() that skips the quit (the toolkit's own, when its X connection breaks while the
    // server is still there) would leave the keyboard changed: the manager whose change is in
    // place gives it back from an exit handler, with the exit's status: an X server that hangs
    // rather than dies would hold the give-back's round trips, so the process ends with that
    // status once a bound has passed, the keyboard left for the next start to give back.
    static void giveBackAtExit(int status, void*);
    // On the key thread (or wherever the keymap reads keys).
    void onKey(std::uint32_t keycode, bool down, double time, HyperKeymap::TapActions& actions);
    // Sets what the key thread works with; forgets any held key.
    void setTap(std::optional<std::uint32_t> keycode, bool reportsQuickPress);
    QString bootSession() const;

    AppSettings& m_settings;
    UserDefaults& m_defaults;
    HyperKeymap* m_keymap;
    std::function<QString()> m_bootID;
    // What the key thread reads and changes, under `mutex`; held only for the engine's step,
    // never while anything is posted or asked of the server.
    struct Tap {
        std::mutex mutex;
        HyperKeyEngine engine;
        HyperKeyQuickPress quickPress = HyperKeyQuickPress::none;
        bool switchesInputSource = false;
        // A password field or another program's grab has the keyboard: a lone press acts on nothing.
        bool secureInput = false;
    };
    Tap m_tap;
    // Where the key thread's calls for the main thread are queued; gone with the manager, and
    // its calls with it.
    QObject m_mainThread;
    std::optional<std::uint32_t> m_keycode;
    Observable<Status> m_status{Status::off};
    std::optional<QString> m_lastError;
    Subscription m_keys;
    Subscription m_keymapChanges;
    Subscription m_devices;
    std::vector<Subscription> m_settingsSubscriptions;
    std::set<PauseReason> m_pauseReasons;
    Subscription m_session;
    std::unique_ptr<RemapInstanceLock> m_lock;
    QString m_blockedBy;
    bool m_secureInput = false;
    // While another copy holds the keyboard, tries the lock every second, so the key works as
    // soon as that copy quits; the keyboard and the record are left alone meanwhile.
    QTimer m_retry;
};

} // namespace kv
