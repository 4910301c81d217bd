#pragma once
// The status item on a Linux desktop. Where a StatusNotifier watcher runs (Plasma, GNOME with
// the AppIndicator extension, most panels), the item is a StatusNotifierItem of its own on a
// bus name of its own, with its id and title, and its menu over dbusmenu; it registers again
// whenever the watcher starts again (a panel restarted). Where none runs, a QSystemTrayIcon
// stands in (the XEmbed tray of an X11 panel), until a watcher appears. The bus connection is
// made and named off the main thread. Main thread.

#include "platform/linux/status_item/status_item_dbus_types.h"
#include "platform/status_item.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>

class QDBusServiceWatcher;
class QSystemTrayIcon;

namespace kv::status_item {

class DBusMenuExporter;
class DBusMenuHost;

class StatusNotifierItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit StatusNotifierItem(StatusItemIdentity identity, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    const StatusItemIdentity& identity() const override { return m_identity; }
    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return m_toolTip; }
    void setMenu(QMenu* menu) override;
    QMenu* menu() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return m_wanted; }
    QRect geometry() const override;

    // The bus name the item is offered under while it is on the bus; empty otherwise.
    QString serviceName() const { return m_connectionName.isEmpty() ? QString() : m_service; }
    // Whether the stand-in tray icon shows it (no watcher has taken the item).
    bool usesTrayIcon() const { return m_fallback != nullptr; }

    // What the item's D-Bus interface reads and is told.
    DBusImageList iconPixmaps() const { return m_pixmaps; }
    QString menuPath() const;
    void activate(Activation activation, int x, int y);

Q_SIGNALS:
    void iconChanged();
    void toolTipChanged();

private:
    void startSession();
    void endSession();
    void sessionReady(quint64 generation);
    void registerWithWatcher();
    void showFallback();
    void dropFallback();

    StatusItemIdentity m_identity;
    QIcon m_icon;
    DBusImageList m_pixmaps;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    bool m_wanted = false;
    quint64 m_generation = 0;
    QString m_connectionName;
    // The connection is still being made on the pool: its answer closes it if the item went.
    bool m_connecting = false;
    QString m_service;
    QObject* m_itemObject;
    DBusMenuHost* m_menuObject;
    DBusMenuExporter* m_exporter;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_fallback;
};

// org.kde.StatusNotifierItem of a StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"org.kde.StatusNotifierItem\">\n"
"    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
"    <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
"    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
"    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"kv::status_item::DBusImageList\"/>\n"
"    </property>\n"
"    <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"kv::status_item::DBusImageList\"/>\n"
"    </property>\n"
"    <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"kv::status_item::DBusImageList\"/>\n"
"    </property>\n"
"    <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\">\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"kv::status_item::DBusToolTip\"/>\n"
"    </property>\n"
"    <method name=\"ContextMenu\">\n"
"      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
"    </method>\n"
"    <method name=\"Activate\">\n"
"      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
"    </method>\n"
"    <method name=\"SecondaryActivate\">\n"
"      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
"    </method>\n"
"    <method name=\"Scroll\">\n"
"      <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
"    </method>\n"
"    <signal name=\"NewTitle\"/>\n"
"    <signal name=\"NewIcon\"/>\n"
"    <signal name=\"NewAttentionIcon\"/>\n"
"    <signal name=\"NewOverlayIcon\"/>\n"
"    <signal name=\"NewToolTip\"/>\n"
"    <signal name=\"NewStatus\">\n"
"      <arg name=\"status\" type=\"s\"/>\n"
"    </signal>\n"
"  </interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(kv::status_item::DBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(kv::status_item::DBusImageList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(kv::status_item::DBusImageList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(kv::status_item::DBusToolTip ToolTip READ toolTip)
public:
    StatusNotifierItemAdaptor(QObject* host, StatusNotifierItem& item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item.identity().id; }
    QString title() const { return m_item.identity().title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyText() const { return {}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(m_item.menuPath()); }
    DBusImageList iconPixmap() const { return m_item.iconPixmaps(); }
    DBusImageList noPixmap() const { return {}; }
    DBusToolTip toolTip() const { return {QString(), {}, m_item.toolTip(), QString()}; }

public Q_SLOTS:
    void ContextMenu(int x, int y);
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem& m_item;
};

} // namespace kv::status_item
