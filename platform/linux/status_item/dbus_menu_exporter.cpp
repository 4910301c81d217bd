/*
 * Answers a desktop's dbusmenu calls from a live QMenu. The adaptor takes each call from the bus
 * and hands it to the exporter, which reads the QAction objects at that moment and keeps no copy
 * of their state. Reading a layout gives rows their ids, and every later call names a row by that
 * id, so a row is unknown until a layout has included it. Edits to a watched menu come back
 * through the event filter, raise the revision once per run and leave as LayoutUpdated, after
 * which the desktop reads again.
 */
#include "platform/linux/status_item/dbus_menu_exporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

namespace kv::status_item {

namespace {

// Gives one list per step of the sequence, modifiers first and the key last: Ctrl+Shift+S becomes
// {{"Control", "Shift", "S"}}, and a two-step sequence such as Ctrl+K, Ctrl+C becomes two lists.
DBusMenuShortcut shortcutOf(const QKeySequence& sequence)
{
    DBusMenuShortcut chord;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination step = sequence[i];
        QStringList names;
        if (step.keyboardModifiers() & Qt::ControlModifier)
            names << QStringLiteral("Control");
        if (step.keyboardModifiers() & Qt::AltModifier)
            names << QStringLiteral("Alt");
        if (step.keyboardModifiers() & Qt::ShiftModifier)
            names << QStringLiteral("Shift");
        if (step.keyboardModifiers() & Qt::MetaModifier)
            names << QStringLiteral("Super");
        // The key is taken without its modifiers, which are already in the list. PortableText
        // keeps its name the same in every locale.
        names << QKeySequence(step.key()).toString(QKeySequence::PortableText);
        chord << names;
    }
    return chord;
}

// The size is in logical pixels: at a device pixel ratio of 2 the image can be up to 32 by 32. An
// icon with nothing to draw gives an empty array, and the caller then leaves the property out.
QByteArray pngOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(16, 16), qApp ? qApp->devicePixelRatio() : 1.0).toImage();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only what differs from the protocol's defaults is put in, so a visible, enabled, plain row
// carries just its label. GetProperty relies on this and fills the gaps from its own table; a
// default changed in one place must be changed in the other.
QVariantMap actionProperties(const QAction& action)
{
    QVariantMap properties;
    if (!action.isVisible())
        properties.insert(QStringLiteral("visible"), false);
    // A separator with a text heads a section: the text shows, and cannot be chosen.
    if (action.isSeparator() && action.text().isEmpty()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), DBusMenuExporter::label(action.text()));
    if (!action.isEnabled() || action.isSeparator())
        properties.insert(QStringLiteral("enabled"), false);
    if (action.isCheckable()) {
        const bool radio = action.actionGroup() && action.actionGroup()->isExclusive();
        properties.insert(QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action.isChecked() ? 1 : 0);
    }
    if (!action.icon().isNull() && action.isIconVisibleInMenu()) {
        const QByteArray png = pngOf(action.icon());
        if (!png.isEmpty())
            properties.insert(QStringLiteral("icon-data"), png);
    }
    if (!action.shortcut().isEmpty() && action.isShortcutVisibleInContextMenu())
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcutOf(action.shortcut())));
    if (action.menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
}

// An empty list of names asks for all properties, not for none.
QVariantMap only(QVariantMap properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    for (auto it = properties.begin(); it != properties.end();)
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QObject* parent) : QObject(parent)
{
    registerDBusTypes();
}

DBusMenuExporter::~DBusMenuExporter() = default;

// Turns Qt's mnemonic marks into dbusmenu's. "_" is doubled because a single one would be read as
// a mark: "&Save_As" becomes "_Save__As", and "A && B" becomes "A & B". A lone "&" at the very end
// has nothing to mark and is kept as text.
QString DBusMenuExporter::label(const QString& text)
{
    QString label;
    label.reserve(text.size());
    bool marked = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == u'&') {
                label += u'&';
                continue;
            }
            // Only the first mark counts, as in a menu drawn by the program.
            if (!marked)
                label += u'_';
            marked = true;
            label += next == u'_' ? QStringLiteral("__") : QString(next);
        } else {
            label += c;
        }
    }
    return label;
}

void DBusMenuExporter::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    m_menu = menu;
    if (menu)
        watch(menu);
    changed();
}

// Called on every layout read, so a menu already listed returns early. Entries whose menu has been
// deleted have turned null and are dropped before a new one is added, which keeps the list from
// growing as submenus come and go.
void DBusMenuExporter::watch(QMenu* menu)
{
    for (const QPointer<QMenu>& watched : std::as_const(m_watched))
        if (watched == menu)
            return;
    m_watched.removeAll(nullptr);
    m_watched << menu;
    menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        changed();
        break;
    default:
        break;
    }
    // The base class returns false, so the menu still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::changed()
{
    // Changes come in runs (a menu rebuilt row by row): the desktop hears of a run once.
    if (m_updatePending)
        return;
    m_updatePending = true;
    // The zero timer fires once control is back in the event loop. Ten rows added in one go at
    // revision 1 give a single signal with revision 2. Parent 0 tells the desktop to read the
    // whole tree again.
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        ++m_revision;
        Q_EMIT layoutUpdated(m_revision, 0);
    });
}

// Ids start at 1, as 0 stands for the root menu, and a number is not handed out twice.
int DBusMenuExporter::idOf(QAction* action)
{
    if (const auto found = m_ids.constFind(action); found != m_ids.constEnd())
        return *found;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // By the time this runs the action is being destroyed, so the pointer serves only as a key.
    // Both entries must go: a new action may be allocated at the same address and would otherwise
    // inherit the old id.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

// The root counts as known even when no menu is set.
bool DBusMenuExporter::knows(int id) const
{
    return id == 0 || m_actions.value(id);
}

QMenu* DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return m_menu;
    const QAction* action = m_actions.value(id);
    return action ? action->menu() : nullptr;
}

// A negative depth reads the whole tree, 0 the node alone, and 1 the node with its rows but not
// the rows of their submenus. An unknown parent gives a node with that id and nothing else.
DBusMenuLayout DBusMenuExporter::layout(int parentId, int depth, const QStringList& names)
{
    DBusMenuLayout node;
    node.id = parentId;
    if (parentId == 0)
        node.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    else if (QAction* action = m_actions.value(parentId))
        node.properties = only(actionProperties(*action), names);
    QMenu* menu = menuOf(parentId);
    if (!menu || depth == 0)
        return node;
    watch(menu);
    for (QAction* action : menu->actions()) {
        const int id = idOf(action);
        if (action->menu() && depth != 1) {
            // From depth 2, a submenu is read with depth 1, so its own rows are the last level. A
            // negative depth is passed on unchanged and never runs out.
            node.children << layout(id, depth < 0 ? depth : depth - 1, names);
        } else {
            DBusMenuLayout row;
            row.id = id;
            row.properties = only(actionProperties(*action), names);
            node.children << row;
        }
    }
    return node;
}

QVariantMap DBusMenuExporter::properties(int id, const QStringList& names)
{
    if (id == 0)
        return only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
    const QAction* action = m_actions.value(id);
    return action ? only(actionProperties(*action), names) : QVariantMap();
}

bool DBusMenuExporter::event(int id, const QString& eventId)
{
    if (!knows(id))
        return false;
    if (eventId == u"clicked") {
        // Row state is checked again here because the desktop may act on an older layout. The root
        // has no action, so a click on it is ignored; such ignored clicks still return true, as
        // the id itself is valid. With the action as context, Qt drops the queued call if the
        // action is destroyed first.
        QAction* action = m_actions.value(id);
        if (!action || action->menu() || !action->isEnabled() || action->isSeparator())
            return true;
        // After the desktop has its answer: what the action does may take the menu away.
        QMetaObject::invokeMethod(action, [action] { action->trigger(); }, Qt::QueuedConnection);
    } else if (eventId == u"closed") {
        // "opened" is not passed on: a desktop asks AboutToShow before it opens a menu and says
        // "opened" after, and only the first fills the menu, or every opening would fill it twice.
        if (QMenu* menu = menuOf(id))
            Q_EMIT menu->aboutToHide();
    }
    return true;
}

bool DBusMenuExporter::aboutToShow(int id)
{
    QMenu* menu = menuOf(id);
    if (!menu)
        return false;
    // Slots connected directly run inside this emit, so rows they change in a watched menu have
    // already set m_updatePending through the event filter when it is read below. The flag is for
    // the whole tree: an earlier change not yet announced also gives true.
    Q_EMIT menu->aboutToShow();
    // A menu filled as it opens has changed under the desktop, which then reads it again.
    return m_updatePending;
}

// The exporter is held by reference and must outlive any call to the adaptor.
DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuHost* host, DBusMenuExporter& exporter)
    : QDBusAbstractAdaptor(host), m_host(host), m_exporter(exporter)
{
    connect(&exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

QString DBusMenuAdaptor::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayout& layout)
{
    layout = m_exporter.layout(parentId, recursionDepth, propertyNames);
    // A change still waiting for its timer is already in the layout but not in this number; the
    // signal that follows carries a higher one and makes the desktop read again.
    return m_exporter.revision();
}

DBusMenuItemList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
{
    DBusMenuItemList items;
    for (int id : ids)
        if (m_exporter.knows(id))
            items << DBusMenuItem{id, m_exporter.properties(id, propertyNames)};
    return items;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name)
{
    // A row leaves out what is at its default, and an empty value cannot be sent: without an
    // answer the desktop would wait for the call's time-out.
    if (!m_exporter.knows(id)) {
        // sendErrorReply answers the call itself, and the empty value returned after it is not
        // sent.
        m_host->sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item with id %1").arg(id));
        return {};
    }
    // For an enabled row "enabled" is absent, so this is an invalid QVariant and the table below
    // answers true.
    const QVariant value = m_exporter.properties(id, {name}).value(name);
    if (value.isValid())
        return QDBusVariant(value);
    static const QVariantMap defaults{
        {QStringLiteral("type"), QStringLiteral("standard")},
        {QStringLiteral("label"), QString()},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("visible"), true},
        {QStringLiteral("icon-name"), QString()},
        {QStringLiteral("icon-data"), QByteArray()},
        {QStringLiteral("shortcut"), QVariant::fromValue(DBusMenuShortcut())},
        {QStringLiteral("toggle-type"), QString()},
        {QStringLiteral("toggle-state"), -1},
        {QStringLiteral("children-display"), QString()},
        {QStringLiteral("disposition"), QStringLiteral("normal")},
        {QStringLiteral("accessible-desc"), QString()},
    };
    if (const auto found = defaults.constFind(name); found != defaults.constEnd())
        return QDBusVariant(*found);
    m_host->sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item property named %1").arg(name));
    return {};
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    m_exporter.event(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events)
{
    QList<int> unknown;
    for (const DBusMenuEvent& event : events)
        if (!m_exporter.event(event.id, event.eventId))
            unknown << event.id;
    return unknown;
}

bool DBusMenuAdaptor::AboutToShow(int id)
{
    return m_exporter.aboutToShow(id);
}

// Unknown ids go to idErrors, and the result lists the menus to read again. With ids 0, 3 and 99,
// where only submenu 3 refills itself and 99 is unknown, the result is {3} and idErrors {99}.
// Order matters: menus asked after 3 would be listed too, since the pending flag is shared.
QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    QList<int> updates;
    for (int id : ids) {
        if (!m_exporter.knows(id))
            idErrors << id;
        else if (m_exporter.aboutToShow(id))
            updates << id;
    }
    return updates;
}

} // namespace kv::status_item
