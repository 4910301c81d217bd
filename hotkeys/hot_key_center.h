#pragma once
// Registrations of key combinations under key texts (an action identifier, or another key the
// manager picks), over the platform's registrar. It knows nothing of actions: a press calls the
// key-down handler of the registration, a release its key-up handler. When two registrations
// share one combination they share one grab, and a press goes to the one registered first.
// A combination the desktop refused is remembered, so the interface can show that binding as
// not working.

#include "hotkeys/key_shortcut.h"
#include "platform/hot_key_registrar.h"
#include "platform/observable.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace kv {

class HotKeyRegistering {
public:
    using KeyDown = std::function<void(std::uint64_t eventFlags)>;
    using KeyUp = std::function<void()>;
    virtual ~HotKeyRegistering() = default;
    virtual void registerKey(const QString& key, const KeyShortcut& shortcut, KeyDown onKeyDown,
                             KeyUp onKeyUp = {}) = 0;
    virtual void unregister(const QString& key) = 0;
    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // Whether the desktop or another program already holds the combination.
    virtual bool isSystemShortcut(int keyCode, std::uint32_t modifiers) = 0;
    // Why the registration under `key` is not working, or none (also none while paused).
    virtual std::optional<QString> registrationProblem(const QString& key) const = 0;
    // Told when a registration starts or stops working.
    [[nodiscard]] virtual Subscription observeProblems(std::function<void()> callback) = 0;
};

class HotKeyCenter final : public HotKeyRegistering {
public:
    explicit HotKeyCenter(HotKeyRegistrar& registrar);
    ~HotKeyCenter() override;

    void registerKey(const QString& key, const KeyShortcut& shortcut, KeyDown onKeyDown,
                     KeyUp onKeyUp = {}) override;
    void unregister(const QString& key) override;
    bool isPaused() const override { return m_paused; }
    void setPaused(bool paused) override;
    bool isSystemShortcut(int keyCode, std::uint32_t modifiers) override;
    std::optional<QString> registrationProblem(const QString& key) const override;

    [[nodiscard]] Subscription observeProblems(std::function<void()> callback) override
    {
        return m_problemsChanged.add(std::move(callback));
    }
    bool isRegisteredWithSystem(const QString& key) const;
    std::optional<std::uint64_t> registrationID(const QString& key) const;

private:
    struct Entry {
        KeyShortcut shortcut;
        KeyDown onKeyDown;
        KeyUp onKeyUp;
        std::uint64_t id = 0;
        bool registered = false;
        std::optional<GrabError> failure;
    };
    void registerWithSystem(const QString& key);
    void unregisterFromSystem(const QString& key);
    void handlePress(const KeyCombination& combination, std::uint64_t flags);
    void handleRelease(const KeyCombination& combination);
    void renew();

    HotKeyRegistrar& m_registrar;
    std::map<QString, Entry> m_entries;
    std::uint64_t m_nextID = 0;
    bool m_paused = false;
    // Failures already in the log: a lasting one (no global shortcuts on this desktop, a key
    // another program holds) is said once, not at every registration of the same key.
    std::map<QString, GrabError> m_loggedFailures;
    bool m_loggedUnavailable = false;
    // The registration that took the press of a combination, so its release goes there too.
    std::map<KeyCombination, std::uint64_t> m_pressed;
    ObserverList<> m_problemsChanged;
};

} // namespace kv
