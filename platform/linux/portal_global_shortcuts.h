#pragma once
// Global shortcuts in a Wayland session through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), where the desktop's portal backend offers it (KDE
// Plasma's does). The portal owns the keys: the program opens a session, binds its shortcuts
// with the combination it would like as the preferred trigger, and hears their presses as
// Activated and Deactivated signals. The desktop may show the user a dialog and pick another
// trigger, so a combination counts as grabbed once it is asked for, and stops counting when the
// portal refuses. Every call is asynchronous: the main thread never waits on the portal.
// Main thread.

#include "platform/hot_key_registrar.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <map>
#include <optional>
#include <set>

class QDBusMessage;

namespace kv {

class PortalGlobalShortcuts final : public QObject, public HotKeyRegistrar {
    Q_OBJECT
public:
    enum class State { starting, ready, failed };

    // `unavailable`: the sentence the user sees should the portal offer no shortcuts after all
    // (how to bind the command in the desktop's own settings).
    PortalGlobalShortcuts(QDBusConnection bus, QString unavailable);
    ~PortalGlobalShortcuts() override;

    // Whether the portal on this bus offers global shortcuts; answered on the main thread.
    static void probe(QDBusConnection bus, QObject* context, std::function<void(bool offered)> answer);

    State state() const { return m_state; }
    // The combination's trigger as the portal describes it once bound ("Ctrl+Space"), if said.
    std::optional<QString> triggerDescription(const KeyCombination& combination) const;
    // The id a combination goes by in the portal ("kestrova-49-256").
    static QString shortcutID(const KeyCombination& combination);
    // The portal's form of a combination ("CTRL+space"), none for a key it has no name for.
    static std::optional<QString> preferredTrigger(const KeyCombination& combination);

    std::optional<QString> unavailableReason() const override;
    std::expected<void, GrabError> acquire(const KeyCombination& combination) override;
    void release(const KeyCombination& combination) override;
    bool isGrabbed(const KeyCombination& combination) const override;
    // The portal never says who else holds a key.
    bool isTakenByOthers(const KeyCombination&) override { return false; }

    // Told whenever `state()` changed.
    std::function<void()> onStateChanged;

private Q_SLOTS:
    void handleResponse(const QDBusMessage& message);
    void handleActivated(const QDBusMessage& message);
    void handleDeactivated(const QDBusMessage& message);
    void handleShortcutsChanged(const QDBusMessage& message);

private:
    enum class Pending { createSession, bindShortcuts };
    void start();
    void fail(const QString& why);
    void scheduleBind();
    void bind();
    // Calls a portal method that answers through a Request object, with its Response routed to
    // `handleResponse`.
    void callWithRequest(Pending what, const QString& method, QList<QVariant> arguments, QVariantMap options);
    std::optional<KeyCombination> combinationOf(const QString& id) const;
    // The combination an Activated or Deactivated signal of this session names.
    std::optional<KeyCombination> combinationOfSignal(const QDBusMessage& message) const;
    void setState(State state);

    QDBusConnection m_bus;
    QString m_unavailable;
    State m_state = State::starting;
    std::optional<QString> m_failure;
    QDBusObjectPath m_session;
    std::map<KeyCombination, int> m_references;
    std::map<KeyCombination, QString> m_bound; // with the trigger the portal describes
    std::map<QString, Pending> m_requests;     // request object path → what it answers
    bool m_bindScheduled = false;
    bool m_bindInFlight = false;
    bool m_bindAgain = false;
    int m_token = 0;
};

} // namespace kv
