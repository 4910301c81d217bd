#pragma once
// A QMenu offered to the desktop over com.canonical.dbusmenu, so that a StatusNotifier host
// draws it: its rows with their labels, state, icons, keys and submenus, under ids that stay
// with a row for as long as its action lives (an open menu is updated in place). A click on a
// row triggers its action; the desktop about to open a menu (AboutToShow) or closing it emits
// that menu's aboutToShow or aboutToHide, where the menu's owner fills it. Main thread.

#include "platform/linux/status_item/status_item_dbus_types.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QAction>
#include <QMenu>
#include <QPointer>

namespace kv::status_item {

class DBusMenuExporter : public QObject {
    Q_OBJECT
public:
    explicit DBusMenuExporter(QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // The menu offered, or none (an empty menu).
    void setMenu(QMenu* menu);

    uint revision() const { return m_revision; }
    DBusMenuLayout layout(int parentId, int depth, const QStringList& names);
    QVariantMap properties(int id, const QStringList& names);
    // Handles a desktop's event on a row; false when no row has the id.
    bool event(int id, const QString& eventId);
    bool aboutToShow(int id);
    bool knows(int id) const;

    // The label dbusmenu shows for an action's text: "_" marks the mnemonic, "&&" is "&".
    static QString label(const QString& text);

Q_SIGNALS:
    void layoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    QMenu* menuOf(int id) const;
    void watch(QMenu* menu);
    void changed();

    QPointer<QMenu> m_menu;
    QHash<int, QPointer<QAction>> m_actions;
    QHash<const QAction*, int> m_ids;
    QList<QPointer<QMenu>> m_watched;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_updatePending = false;
};

// The object the menu is exported as. The bus hands a call's context to the object an adaptor
// serves, not to the adaptor, so a call answered with an error is answered through it.
class DBusMenuHost : public QObject, public QDBusContext {
    Q_OBJECT
public:
    using QObject::QObject;
};

// The com.canonical.dbusmenu interface of an exporter.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"com.canonical.dbusmenu\">\n"
"    <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
"    <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
"    <method name=\"GetLayout\">\n"
"      <arg type=\"i\" name=\"parentId\" direction=\"in\"/>\n"
"      <arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>\n"
"      <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
"      <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
"      <arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"kv::status_item::DBusMenuLayout\"/>\n"
"    </method>\n"
"    <method name=\"GetGroupProperties\">\n"
"      <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
"      <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
"      <arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"kv::status_item::DBusMenuItemList\"/>\n"
"    </method>\n"
"    <method name=\"GetProperty\">\n"
"      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
"      <arg type=\"s\" name=\"name\" direction=\"in\"/>\n"
"      <arg type=\"v\" name=\"value\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"Event\">\n"
"      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
"      <arg type=\"s\" name=\"eventId\" direction=\"in\"/>\n"
"      <arg type=\"v\" name=\"data\" direction=\"in\"/>\n"
"      <arg type=\"u\" name=\"timestamp\" direction=\"in\"/>\n"
"    </method>\n"
"    <method name=\"EventGroup\">\n"
"      <arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.In0\" value=\"kv::status_item::DBusMenuEventList\"/>\n"
"      <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"AboutToShow\">\n"
"      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
"      <arg type=\"b\" name=\"needUpdate\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"AboutToShowGroup\">\n"
"      <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
"      <arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>\n"
"      <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
"    </method>\n"
"    <signal name=\"ItemsPropertiesUpdated\">\n"
"      <arg type=\"a(ia{sv})\" name=\"updatedProps\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"kv::status_item::DBusMenuItemList\"/>\n"
"      <arg type=\"a(ias)\" name=\"removedProps\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"kv::status_item::DBusMenuItemKeysList\"/>\n"
"    </signal>\n"
"    <signal name=\"LayoutUpdated\">\n"
"      <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
"      <arg type=\"i\" name=\"parent\" direction=\"out\"/>\n"
"    </signal>\n"
"    <signal name=\"ItemActivationRequested\">\n"
"      <arg type=\"i\" name=\"id\" direction=\"out\"/>\n"
"      <arg type=\"u\" name=\"timestamp\" direction=\"out\"/>\n"
"    </signal>\n"
"  </interface>\n")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    DBusMenuAdaptor(DBusMenuHost* host, DBusMenuExporter& exporter);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, kv::status_item::DBusMenuLayout& layout);
    kv::status_item::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const kv::status_item::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const kv::status_item::DBusMenuItemList& updatedProps,
                                const kv::status_item::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuHost* m_host;
    DBusMenuExporter& m_exporter;
};

} // namespace kv::status_item
