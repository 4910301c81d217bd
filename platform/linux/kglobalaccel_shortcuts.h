#pragma once
// Global shortcuts in a KDE Plasma session through Plasma's own shortcut service
// (org.kde.kglobalaccel), which every Plasma session runs whatever its portal offers: the
// program registers one action per combination under its component, asks for the combination as
// the action's key, and hears presses as the component's globalShortcutPressed signal. The user
// sees and changes the keys in System Settings → Shortcuts, under Kestrova. A combination counts
// as grabbed once the service gave it; one it refuses (held by another program's action) is not.
// Every call is asynchronous: the main thread never waits on the service. Main thread.

#include "platform/hot_key_registrar.h"

#include <QDBusConnection>
#include <QObject>

#include <map>
#include <optional>

class QDBusMessage;

namespace kv {

class KGlobalAccelShortcuts final : public QObject, public HotKeyRegistrar {
    Q_OBJECT
public:
    enum class State { starting, ready, failed };

    // `unavailable`: the sentence the user sees should the service not answer (how to bind the
    // command in the desktop's own settings).
    KGlobalAccelShortcuts(QDBusConnection bus, QString unavailable);
    ~KGlobalAccelShortcuts() override;

    // Whether Plasma's shortcut service answers on this bus; answered on the main thread.
    static void probe(QDBusConnection bus, QObject* context, std::function<void(bool offered)> answer);

    State state() const { return m_state; }
    // The action a combination goes by in the service ("kestrova-49-256").
    static QString actionID(const KeyCombination& combination);
    // The combination as Qt's key code, the form the service stores (Ctrl+Space:
    // Qt::CTRL | Qt::Key_Space); none for a key it has no code for.
    static std::optional<int> qtKey(const KeyCombination& combination);
    // The service's object for the component, as it names it from the component's name.
    static QString componentPath();

    std::optional<QString> unavailableReason() const override;
    std::expected<void, GrabError> acquire(const KeyCombination& combination) override;
    void release(const KeyCombination& combination) override;
    bool isGrabbed(const KeyCombination& combination) const override;
    bool isTakenByOthers(const KeyCombination& combination) override;

    // Told whenever `state()` changed.
    std::function<void()> onStateChanged;

private Q_SLOTS:
    void handlePressed(const QDBusMessage& message);

private:
    QStringList actionIDList(const KeyCombination& combination) const;
    void bind(const KeyCombination& combination);
    void setState(State state);

    QDBusConnection m_bus;
    QString m_unavailable;
    State m_state = State::starting;
    std::optional<QString> m_failure;
    std::map<KeyCombination, int> m_references;
    std::map<KeyCombination, bool> m_bound; // false: asked for, or refused by the service
    std::map<KeyCombination, bool> m_refused;
};

} // namespace kv
