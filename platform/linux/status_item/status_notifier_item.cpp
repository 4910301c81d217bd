/*
 * Shows one status item, either over D-Bus on a connection of its own or through a QSystemTrayIcon
 * as the fallback. setVisible() opens a session: startSession() connects on the pool,
 * sessionReady() exports the objects and looks for the watcher, and registerWithWatcher() offers
 * the bus name, whose acceptance removes the fallback. The answers to these steps carry the
 * generation they were started under and are dropped once m_generation has moved on, so a hidden
 * or reshown item is not touched by its earlier session. The adaptor turns the desktop's calls
 * into activate() and the item's change signals into D-Bus signals. The free functions at the end
 * create an item and find out whether a status area exists.
 */
#include "platform/linux/status_item/status_notifier_item.h"

#include "platform/async.h"
#include "platform/linux/status_item/dbus_menu_exporter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QGuiApplication>
#include <QtEndian>

#include <xcb/xcb.h>

#include <atomic>

namespace kv {

namespace status_item {

Q_LOGGING_CATEGORY(lcStatusItem, "com.kestrova.statusitem")

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// Counts sessions, not items: an item hidden and shown again takes a new number, so it does not
// collide with its previous connection or bus name. The first session of process 4321 uses
// kestrova-status-item-1 and org.kde.StatusNotifierItem-4321-1.
std::atomic<int> s_sessions{0};

// Renders the icon once per size it reports, or at four usual sizes when it reports none. A null
// icon gives an empty list.
DBusImageList pixmapsOf(const QIcon& icon)
{
    DBusImageList images;
    if (icon.isNull())
        return images;
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    for (const QSize& size : std::as_const(sizes)) {
        // The pixmap can differ in size from the one asked for, so width and height are taken from
        // the image below. The conversion guarantees 32-bit pixels, which reading the rows as
        // quint32 relies on.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        DBusImage converted{image.width(), image.height(), QByteArray()};
        // Four bytes a pixel without row padding, so 22 by 22 gives 1936 bytes. Widening the first
        // factor keeps the product out of int.
        converted.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(converted.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // Rows are fetched singly because a QImage's scan lines may be padded. An opaque red
            // pixel, 0xFFFF0000, is written as the bytes ff ff 00 00 whatever the host's byte
            // order.
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(row[x]);
        }
        images << converted;
    }
    return images;
}

} // namespace

// Builds the objects to export but does not touch the bus; that waits for setVisible(true).
StatusNotifierItem::StatusNotifierItem(StatusItemIdentity identity, QObject* parent)
    : QObject(parent),
      m_identity(std::move(identity)),
      m_itemObject(new QObject(this)),
      m_menuObject(new DBusMenuHost(this)),
      m_exporter(new DBusMenuExporter(this))
{
    registerDBusTypes();
    // Each adaptor is owned by the object it is attached to. The two have separate hosts because
    // ExportAdaptors publishes all adaptors of an object, and each path should offer just its own
    // interface.
    new StatusNotifierItemAdaptor(m_itemObject, *this);
    new DBusMenuAdaptor(m_menuObject, *m_exporter);
}

StatusNotifierItem::~StatusNotifierItem()
{
    endSession();
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // Converted here once, so that reads of IconPixmap only hand out the finished list. It must be
    // done before iconChanged: the NewIcon signal carries no data, and a desktop reads the
    // property again on receiving it.
    m_pixmaps = pixmapsOf(icon);
    if (m_fallback)
        m_fallback->setIcon(icon);
    Q_EMIT iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    if (m_fallback)
        m_fallback->setToolTip(text);
    Q_EMIT toolTipChanged();
}

void StatusNotifierItem::setMenu(QMenu* menu)
{
    // The menu is not owned; the QPointer turns null if it is deleted elsewhere. No signal is
    // needed, since the Menu property is a fixed path and the exporter behind it serves the rows.
    m_menu = menu;
    m_exporter->setMenu(menu);
    if (m_fallback)
        m_fallback->setContextMenu(menu);
}

QMenu* StatusNotifierItem::menu() const
{
    return m_menu;
}

QString StatusNotifierItem::menuPath() const
{
    return kMenuPath;
}

// Only the fallback icon knows its place on the screen; an item held by the watcher reports a null
// rectangle.
QRect StatusNotifierItem::geometry() const
{
    return m_fallback ? m_fallback->geometry() : QRect();
}

void StatusNotifierItem::setVisible(bool visible)
{
    // Without this check a second setVisible(true) would start another session and overwrite the
    // name of the first connection, which could then no longer be closed.
    if (visible == m_wanted)
        return;
    m_wanted = visible;
    if (visible)
        startSession();
    else
        endSession();
}

// Reached from the D-Bus adaptor only. The fallback calls onActivated directly, because
// QSystemTrayIcon opens its context menu itself.
void StatusNotifierItem::activate(Activation activation, int x, int y)
{
    // A desktop that draws no menu of its own asks for the program's.
    if (activation == Activation::context && m_menu && !m_menu->isEmpty())
        m_menu->popup(QPoint(x, y));
    if (onActivated)
        onActivated(activation);
}

void StatusNotifierItem::startSession()
{
    // Makes answers still on their way for an earlier session stale.
    const quint64 generation = ++m_generation;
    const int number = ++s_sessions;
    const QString connection = QStringLiteral("kestrova-status-item-%1").arg(number);
    m_connectionName = connection;
    m_connecting = true;
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    // Connecting and asking for the name are round trips to the bus, which can hang. The answer
    // comes to the application, not to the item: an item gone meanwhile still lets the
    // connection go, or its bus name would stay taken for as long as the program runs.
    runOffMain(
        QCoreApplication::instance(),
        [connection, service = m_service] {
            // Qt keeps connections by name, which is how sessionReady() picks up this one on the
            // main thread. A bus name that cannot be taken counts as a failed connection.
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
            return bus.isConnected() && bus.registerService(service);
        },
        [self = QPointer<StatusNotifierItem>(this), generation, connection](bool connected) {
            // Closes the captured connection rather than m_connectionName, which may already name
            // a newer session's.
            if (!self || generation != self->m_generation) {
                QDBusConnection::disconnectFromBus(connection);
                return;
            }
            self->m_connecting = false;
            if (!connected) {
                qCInfo(lcStatusItem) << "no session bus for the status item" << self->m_identity.id << "- trying the X11 tray";
                QDBusConnection::disconnectFromBus(connection);
                // Empties serviceName() and turns registerWithWatcher() into a no-op. Without a
                // bus no watcher can appear, so the fallback stays until the item is hidden.
                self->m_connectionName.clear();
                self->showFallback();
                return;
            }
            self->sessionReady(generation);
        });
}

void StatusNotifierItem::sessionReady(quint64 generation)
{
    QDBusConnection bus(m_connectionName);
    // Both objects are exported before the item is offered to the watcher, so a desktop that reads
    // them as soon as it hears of the item finds them in place.
    bus.registerObject(kItemPath, m_itemObject, QDBusConnection::ExportAdaptors);
    bus.registerObject(kMenuPath, m_menuObject, QDBusConnection::ExportAdaptors);
    // A watcher that starts later (the desktop's panel restarted) takes the item again.
    m_watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // Asked after the watch is set, so a watcher starting in between is not missed.
    auto* running = new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kWatcher), this);
    connect(running, &QDBusPendingCallWatcher::finished, this, [this, running, generation] {
        running->deleteLater();
        if (generation != m_generation)
            return;
        // A failed query counts as no watcher. The service watcher stays set, so one that starts
        // later still replaces the fallback.
        const QDBusPendingReply<bool> reply = *running;
        if (reply.isValid() && reply.value())
            registerWithWatcher();
        else
            showFallback();
    });
}

// Runs each time a watcher appears, and can run twice for the same one: from the signal and from
// the NameHasOwner answer. Both calls offer the same bus name.
void StatusNotifierItem::registerWithWatcher()
{
    if (m_connectionName.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                                          QStringLiteral("RegisterStatusNotifierItem"));
    message << m_service;
    auto* call = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(message), this);
    const quint64 generation = m_generation;
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, generation] {
        call->deleteLater();
        if (generation != m_generation)
            return;
        if (call->isError()) {
            qCWarning(lcStatusItem) << "the desktop's status area did not take the item" << m_identity.id << ":"
                                    << call->error().message();
            showFallback();
            return;
        }
        // The fallback goes only after the watcher has accepted, so the item does not vanish while
        // the call is under way.
        dropFallback();
    });
}

// May run twice, as when a hidden item is destroyed: the second time the name is empty and there
// is nothing to close.
void StatusNotifierItem::endSession()
{
    ++m_generation;
    delete m_watcher;
    m_watcher = nullptr;
    if (const QString connection = std::exchange(m_connectionName, QString()); !connection.isEmpty()) {
        // The desktop drops the item when its bus name goes. A connection still being made is
        // closed by its answer instead: closed under the pool's call for the name, that call
        // would never be answered and the pool, which the quit waits for, never free again.
        if (!std::exchange(m_connecting, false))
            QDBusConnection::disconnectFromBus(connection);
    }
    dropFallback();
}

// Several failures can lead here within one session, so an existing icon is kept. The new one
// starts from the stored icon, text and menu; later changes reach it through the setters.
void StatusNotifierItem::showFallback()
{
    if (!m_wanted || m_fallback)
        return;
    m_fallback = std::make_unique<QSystemTrayIcon>();
    m_fallback->setIcon(m_icon);
    m_fallback->setToolTip(m_toolTip);
    m_fallback->setContextMenu(m_menu);
    connect(m_fallback.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!onActivated)
            return;
        switch (reason) {
        case QSystemTrayIcon::Trigger: onActivated(Activation::trigger); break;
        case QSystemTrayIcon::DoubleClick: onActivated(Activation::doubleClick); break;
        case QSystemTrayIcon::MiddleClick: onActivated(Activation::middleClick); break;
        case QSystemTrayIcon::Context: onActivated(Activation::context); break;
        case QSystemTrayIcon::Unknown: break;
        }
    });
    m_fallback->show();
}

void StatusNotifierItem::dropFallback()
{
    if (!m_fallback)
        return;
    m_fallback->hide();
    m_fallback.reset();
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(QObject* host, StatusNotifierItem& item) : QDBusAbstractAdaptor(host), m_item(item)
{
    connect(&item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(&item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    m_item.activate(StatusItem::Activation::context, x, y);
}

// The coordinates matter only to the context menu. A double click is reported by the fallback
// alone, as this interface has no call for it.
void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    m_item.activate(StatusItem::Activation::trigger, x, y);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    m_item.activate(StatusItem::Activation::middleClick, x, y);
}

// The interface declares the method, so the call is accepted and ignored instead of answered with
// an error.
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

} // namespace status_item

std::unique_ptr<StatusItem> openStatusItem(StatusItemIdentity identity)
{
    return std::make_unique<status_item::StatusNotifierItem>(std::move(identity));
}

namespace {

// The embedding tray an item falls back to on X11: the owner of the screen's tray selection, a
// question the X server answers itself.
bool embeddingTrayRuns()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The desktop's tray sits on the default screen, the first of the display's.
    const QByteArray name = QByteArrayLiteral("_NET_SYSTEM_TRAY_S0");
    // The argument 1 asks for the atom only if it already exists. When no client has created it,
    // no tray can own the selection, and the reply is XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    // The reply is malloc'ed and belongs to the caller. It is null on an error, which the check
    // and std::free() both accept.
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

void askStatusAreaAvailable(QObject* context, std::function<void(bool)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that the answer comes after this function has returned, as it does on the
        // D-Bus path, and is dropped if the context goes first.
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(embeddingTrayRuns()); }, Qt::QueuedConnection);
        return;
    }
    // Asks for a registered host, not just for a running watcher: a watcher without a host has
    // nothing that displays items.
    QDBusMessage get = QDBusMessage::createMethodCall(status_item::kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << status_item::kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context, [call, answer = std::move(answer)] {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error, such as no watcher on the bus, counts as no. The X server is asked only when
        // D-Bus did not say yes.
        answer((reply.isValid() && reply.value().variant().toBool()) || embeddingTrayRuns());
    });
}

} // namespace kv
