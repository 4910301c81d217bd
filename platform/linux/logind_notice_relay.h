#pragma once
// logind's notices for a watch that lives on one thread (the main one), from a system bus
// connected on a thread of its own: connecting waits for the bus to answer, and a match on
// logind's name asks the bus who owns it, so a slow or hung system bus would hold the watch's
// thread.

#include "platform/async.h"

#include <QDBusConnection>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <utility>

namespace kv {

// Takes the notices for a watch on the watch's thread, and goes with it. Made and connected on
// the thread of its own, then handed to the watch's thread: the watch may go while the bus is
// being connected, and nothing on that thread touches it then.
class LogindNoticeRelay : public QObject {
public:
    explicit LogindNoticeRelay(QPointer<QObject> watch) : m_watch(std::move(watch)) {}

    // On the watch's thread: kept by the watch, or gone when the watch went meanwhile.
    void adopt()
    {
        if (m_watch)
            setParent(m_watch.data());
        else
            deleteLater();
    }

protected:
    // The watch while it is there; on the watch's thread.
    template <typename Watch>
    Watch* watch() const
    {
        return static_cast<Watch*>(m_watch.data());
    }

private:
    QPointer<QObject> m_watch;
};

// On a thread of its own: a `Relay` made for `watch` and given with the system bus to `connect`,
// which connects it and may ask the bus more. The relay goes to the watch's thread and is adopted
// there, and what `connect` gave (a std::function<void(Relay&)>, may be empty) runs on it then:
// until that, nothing but this frees the relay, so `connect` may take its time. The quit does not
// wait for a system bus that does not answer: the relays hold nothing to write, and one given
// back as the program ends is left to it.
template <typename Relay, typename Connect>
void connectLogindNotices(QObject* watch, Connect connect)
{
    startThreadTheQuitCutsShort([watch = QPointer<QObject>(watch), home = watch->thread(), connect = std::move(connect)]() mutable {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        auto* relay = new Relay(watch);
        relay->moveToThread(home);
        std::function<void(Relay&)> then = connect(bus, *relay);
        async_detail::postUnlessQuitEnding([relay, &then] {
            QMetaObject::invokeMethod(relay, [relay, then = std::move(then)] {
                relay->adopt();
                if (then)
                    then(*relay);
            }, Qt::QueuedConnection);
        });
    });
}

} // namespace kv
