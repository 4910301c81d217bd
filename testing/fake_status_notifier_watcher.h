#pragma once
// The desktop's StatusNotifier watcher, as a panel would run it: it records the items that
// register. Export it on a bus connection of the test's with its slots and properties.

#include <QObject>
#include <QStringList>

namespace kv::testing {

class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return hostRegistered; }
    bool hostRegistered = true;
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
    QStringList registered;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void RegisterStatusNotifierHost(const QString&) {}
};

} // namespace kv::testing
