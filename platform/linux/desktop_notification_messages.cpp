#include "platform/linux/desktop_notification_messages.h"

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
    if (m_shown && m_shownIsProgress)
        close(m_shown);
}

void DesktopNotificationMessages::show(const QString& message, std::function<void()> undelivered)
{
    send({message, false, false, std::move(undelivered)});
}

void DesktopNotificationMessages::showProgress(const QString& message, std::function<void()> onCancel,
                                               std::function<void(std::function<void()>)> undelivered)
{
    const bool cancellable = static_cast<bool>(onCancel);
    m_onCancel = std::move(onCancel);
    std::function<void()> otherwise;
    if (undelivered)
        otherwise = [this, undelivered = std::move(undelivered)] { undelivered(std::exchange(m_onCancel, {})); };
    send({message, true, cancellable, std::move(otherwise)});
}

void DesktopNotificationMessages::dismissProgress()
{
    if (m_sending) {
        // Only a progress is taken down: a plain message on its way still goes, and is still
        // shown another way when no server takes it.
        if (m_queued ? m_queued->progress : m_shownIsProgress) {
            m_queued.reset();
            m_dismissQueued = true;
        }
        return;
    }
    m_onCancel = {};
    if (m_shown && m_shownIsProgress) {
        close(m_shown);
        m_shown = 0;
    }
}

void DesktopNotificationMessages::send(const Request& request)
{
    if (m_sending) {
        m_queued = request;
        m_dismissQueued = false;
        return;
    }
    if (!request.progress)
        m_onCancel = {};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (request.cancellable)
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
    m_sendingUndelivered = request.undelivered;
    m_shownIsProgress = request.progress;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        sent(reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt);
    });
}

void DesktopNotificationMessages::sent(std::optional<uint> id)
{
    m_sending = false;
    m_shown = id.value_or(0);
    std::function<void()> undelivered = std::exchange(m_sendingUndelivered, {});
    if (!id) {
        m_shownIsProgress = false;
        // Shown another way unless a newer message already replaces it.
        if (undelivered && !m_queued && !m_dismissQueued)
            undelivered();
    }
    if (std::optional<Request> next = std::exchange(m_queued, std::nullopt)) {
        send(*next);
        return;
    }
    if (std::exchange(m_dismissQueued, false))
        dismissProgress();
}

void DesktopNotificationMessages::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call.setArguments({id});
    m_bus.asyncCall(call);
}

void DesktopNotificationMessages::actionInvoked(uint id, const QString& key)
{
    if (id == 0 || id != m_shown || key != kCancelKey || !m_shownIsProgress)
        return;
    // Once: the run is over, and the desktop takes the banner down itself.
    if (std::function<void()> cancel = std::exchange(m_onCancel, {}))
        cancel();
}

void DesktopNotificationMessages::closed(uint id, uint)
{
    if (id != 0 && id == m_shown) {
        m_shown = 0;
        m_shownIsProgress = false;
    }
}

} // namespace kv
