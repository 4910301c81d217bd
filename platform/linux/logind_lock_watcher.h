#pragma once
// Whether the user's login session is locked (logind's LockedHint), switched away from (its
// Active property) or about to sleep (PrepareForSleep), from the system bus. A locked screen
// makes typed keys meaningless to snippet expansion; the hyper key stands down during all three.
// Without logind (no system bus, no session) the session counts as unlocked, active and awake.
// The bus is connected off the thread the watcher lives on, where the notices come; until it
// answers, the session counts as unlocked, active and awake too.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kv {

class LogindLockWatcher : public QObject {
    Q_OBJECT
public:
    LogindLockWatcher();
    bool isLocked() const { return m_locked; }
    bool isActive() const { return m_active; }
    bool isAsleep() const { return m_asleep; }
    std::function<void()> onChange;

    // logind's notices and its LockedHint as read: on this watcher's thread.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void prepareForSleep(bool start);
    // LockedHint as read at the start. It comes from another thread than the notices, and may
    // reach this one after a newer notice: once a notice told the hint, the read is older news.
    void lockedHintRead(bool locked);

private:
    void set(bool& field, bool value);
    QString m_path;
    bool m_lockedHintNoticed = false;
    bool m_locked = false;
    bool m_active = true;
    bool m_asleep = false;
};

} // namespace kv
