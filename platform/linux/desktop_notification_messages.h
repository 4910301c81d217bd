#pragma once
// The program's transient messages as the desktop's own notifications (org.freedesktop.Notifications),
// where a window of the program's would take the keyboard from the program in front: GNOME
// Shell on Wayland gives every new window of a program the keyboard, and its banners take none.
// One message is up at a time: each replaces the one before. A message no notification server
// took (none runs, or it failed) goes to its `undelivered`, to be shown another way. Never waits
// on the bus. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace kv {

class DesktopNotificationMessages : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotificationMessages(QDBusConnection bus, QObject* parent = nullptr);
    ~DesktopNotificationMessages() override;

    // A message that goes on its own.
    void show(const QString& message, std::function<void()> undelivered = {});
    // A message of work under way, up until the next message or dismissProgress(); with
    // `onCancel`, its Cancel button runs it. `undelivered` gets the cancel handler back.
    void showProgress(const QString& message, std::function<void()> onCancel = {},
                      std::function<void(std::function<void()> onCancel)> undelivered = {});
    // Takes a shown progress message down; a plain message goes on its own.
    void dismissProgress();
    // A progress message stays on screen until it is taken down (or replaced), where the
    // desktop otherwise takes a banner down after a few seconds: for a state that lasts as
    // long as the user works in it (dictation listening), not a run's passing progress.
    bool progressStaysOnScreen = false;
    // How long a server has to answer a Notify before the message counts as not taken. Also
    // bounds the watcher kept for the answer of a Notify still on its way as this goes.
    std::chrono::milliseconds replyTimeout = std::chrono::seconds(25);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key);
    void closed(uint id, uint reason);

private:
    struct Request {
        QString message;
        bool progress = false;
        std::function<void()> onCancel;
        // Handed the cancel handler back when no server took the message.
        std::function<void(std::function<void()> onCancel)> undelivered;
    };
    void send(const Request& request);
    void sent(std::optional<uint> id);
    void close(uint id);
    static void closeOn(QDBusConnection& bus, uint id);

    QDBusConnection m_bus;
    // The notification shown last, the next one's to replace, and its Cancel button's handler.
    uint m_shown = 0;
    bool m_shownIsProgress = false;
    std::function<void()> m_shownCancel;
    // While a Notify is on its way: its request, which becomes the shown one once the server
    // answers (a Cancel pressed on the banner it replaces until then is that banner's), the
    // request that came after it, sent once its id is known, and whether a dismissal came.
    bool m_sending = false;
    QDBusPendingCallWatcher* m_watcher = nullptr;
    std::optional<Request> m_inFlight;
    std::optional<Request> m_queued;
    bool m_dismissQueued = false;
};

} // namespace kv
