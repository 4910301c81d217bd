#include "platform/linux/desktop_notification_messages.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace kv {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kCancelKey = QStringLiteral("cancel");
}

DesktopNotificationMessages::DesktopNotificationMessages(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // From whichever program serves the notifications: naming the service would have the bus
    // asked who owns it, a round trip the main thread waits for. The ids tell ours apart.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

DesktopNotificationMessages::~DesktopNotificationMessages()
{
    // A progress message of a run that ends with the program would otherwise stay.
    if (!m_sending) {
        if (m_shown && m_shownIsProgress)
            close(m_shown);
        return;
    }
    // So would one whose Notify is still on its way: its id comes after this is gone, and a
    // watcher of its own closes it then. The call's time-out ends that wait when the server
    // never answers, and the watcher goes with the application at the latest. The progress
    // that Notify replaces is not closed by its id now, which by the time the server takes the
    // close may be the new message's; it is closed only when the Notify failed and left it up.
    const bool inFlightIsProgress = m_inFlight && m_inFlight->progress;
    const uint replacedProgress = m_shown && m_shownIsProgress ? m_shown : 0;
    if (m_watcher && (inFlightIsProgress || replacedProgress)) {
        auto* late = new QDBusPendingCallWatcher(static_cast<const QDBusPendingCall&>(*m_watcher), QCoreApplication::instance());
        QObject::connect(late, &QDBusPendingCallWatcher::finished, late,
                         [bus = m_bus, inFlightIsProgress, replacedProgress](QDBusPendingCallWatcher* finished) mutable {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             if (!reply.isValid()) {
                                 if (replacedProgress)
                                     closeOn(bus, replacedProgress);
                             } else if (inFlightIsProgress && reply.value()) {
                                 closeOn(bus, reply.value());
                             }
                         });
    }
}

void DesktopNotificationMessages::show(const QString& message, std::function<void()> undelivered)
{
    std::function<void(std::function<void()>)> otherwise;
    if (undelivered)
        otherwise = [undelivered = std::move(undelivered)](std::function<void()>) { undelivered(); };
    send({message, false, {}, std::move(otherwise)});
}

void DesktopNotificationMessages::showProgress(const QString& message, std::function<void()> onCancel,
                                               std::function<void(std::function<void()>)> undelivered)
{
    send({message, true, std::move(onCancel), std::move(undelivered)});
}

void DesktopNotificationMessages::dismissProgress()
{
    if (m_sending) {
        // Only a progress is taken down: a plain message on its way still goes, and is still
        // shown another way when no server takes it.
        if (m_queued ? m_queued->progress : m_inFlight->progress) {
            m_queued.reset();
            m_dismissQueued = true;
        }
        return;
    }
    m_shownCancel = {};
    if (m_shown && m_shownIsProgress) {
        close(m_shown);
        m_shown = 0;
        m_shownIsProgress = false;
    }
}

void DesktopNotificationMessages::send(const Request& request)
{
    if (m_sending) {
        m_queued = request;
        m_dismissQueued = false;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (request.progress && request.onCancel)
        actions << kCancelKey << tr("Cancel");
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("com.lornquist.kestrova")},
        // Gone once seen: a message is of the moment, as the palette's own is, not one to keep
        // in the desktop's list of notifications.
        {QStringLiteral("transient"), true},
        // Critical is the urgency a desktop (GNOME's among them) keeps on screen until it is closed.
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(request.progress && progressStaysOnScreen ? 2 : 1))},
    };
    // The body is markup where the desktop reads markup: the text, which may hold a user's
    // file or command name, is escaped to be shown as it is.
    call.setArguments({QStringLiteral("Kestrova"), m_shown, QStringLiteral("com.lornquist.kestrova"), QStringLiteral("Kestrova"),
                       request.message.toHtmlEscaped(), actions, hints, -1});
    m_sending = true;
    m_inFlight = request;
    const int timeout = int(replyTimeout.count());
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeout), this);
    m_watcher = watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_watcher = nullptr;
        const QDBusPendingReply<uint> reply = *finished;
        sent(reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt);
    });
}

void DesktopNotificationMessages::sent(std::optional<uint> id)
{
    m_sending = false;
    Request request = std::move(*std::exchange(m_inFlight, std::nullopt));
    m_shown = id.value_or(0);
    m_shownIsProgress = id && request.progress;
    m_shownCancel = id && request.progress ? std::move(request.onCancel) : std::function<void()>();
    // Shown another way unless a newer message already replaces it.
    if (!id && request.undelivered && !m_queued && !m_dismissQueued)
        request.undelivered(std::move(request.onCancel));
    if (std::optional<Request> next = std::exchange(m_queued, std::nullopt)) {
        send(*next);
        return;
    }
    if (std::exchange(m_dismissQueued, false))
        dismissProgress();
}

void DesktopNotificationMessages::close(uint id)
{
    closeOn(m_bus, id);
}

void DesktopNotificationMessages::closeOn(QDBusConnection& bus, uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call.setArguments({id});
    bus.asyncCall(call);
}

void DesktopNotificationMessages::actionInvoked(uint id, const QString& key)
{
    if (id == 0 || id != m_shown || key != kCancelKey || !m_shownIsProgress)
        return;
    // Once: the run is over, and the desktop takes the banner down itself.
    if (std::function<void()> cancel = std::exchange(m_shownCancel, {}))
        cancel();
}

void DesktopNotificationMessages::closed(uint id, uint)
{
    if (id != 0 && id == m_shown) {
        m_shown = 0;
        m_shownIsProgress = false;
        m_shownCancel = {};
    }
}

} // namespace kv
