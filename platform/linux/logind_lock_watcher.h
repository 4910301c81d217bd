#pragma once
// Whether the user's login session is locked, from logind's LockedHint on the system bus. A
// locked screen makes typed keys meaningless to snippet expansion. Without logind (no system
// bus, no session) the session counts as unlocked. Main thread.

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
    std::function<void()> onChange;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void setLocked(bool locked);
    QString m_path;
    bool m_locked = false;
};

} // namespace kv
