// Menu bars served as D-Bus menus (com.canonical.dbusmenu). A menu registrar that some desktop
// already runs (com.canonical.AppMenu.Registrar) tells which service and object serve a window's
// menu; we never start a registrar ourselves, since Qt programs would then move their menu bars
// out of their windows.

#include "platform/menu_reader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>

namespace kv {

namespace {

const QString kRegistrar = QStringLiteral("com.canonical.AppMenu.Registrar");
const QString kRegistrarPath = QStringLiteral("/com/canonical/AppMenu/Registrar");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The tree as the program sent it, with its own item ids; walk() later flattens it into records
// and leaves the tree behind.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;
};

// (ia{sv}av): the node, its properties and its children, each a variant holding a node.
bool readNode(const QDBusArgument& argument, MenuNode& node, int depth)
{
    // The root is depth 0, so nodes down to depth 16 are read and one at 17 is refused, which
    // bounds the recursion on a tree another program controls. The type check comes before
    // beginStructure(), which needs a structure under the cursor.
    if (depth > 16 || argument.currentType() != QDBusArgument::StructureType)
        return false;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    // Each child is taken out of the array before it is examined, so one that is malformed or too
    // deep is left out with its subtree while its siblings are still read.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        MenuNode childNode;
        if (value.canConvert<QDBusArgument>() && readNode(value.value<QDBusArgument>(), childNode, depth + 1))
            node.children.push_back(std::move(childNode));
    }
    argument.endArray();
    argument.endStructure();
    return true;
}

// Programs may leave out a property that has its default value, so the caller passes what absence
// means: "visible" and "enabled" count as true when missing.
QVariant property(const MenuNode& node, const char* name, QVariant fallback = {})
{
    const auto it = node.properties.constFind(QLatin1String(name));
    return it == node.properties.constEnd() ? fallback : it.value();
}

// "_Save _As…" reads "Save As…": one underscore marks the access key, two stand for one.
QString plainLabel(const QString& label)
{
    QString out;
    out.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        // The second underscore of a pair is consumed here, so it cannot start another pair:
        // "a___b" gives "a_b". A lone underscore at the end is dropped.
        if (label[i] == u'_') {
            if (i + 1 < label.size() && label[i + 1] == u'_')
                out += label[++i];
            continue;
        }
        out += label[i];
    }
    return out;
}

// "shortcut" is a list of key chords, each a list of names ("Control", "Shift", "s"); the first
// chord is the accelerator.
QString shortcutText(const QVariant& value)
{
    // An item without a shortcut arrives as an invalid variant and gets an empty text.
    // [["Control","Shift","s"]] becomes "Ctrl+Shift+S"; longer names such as "F5" stay as they
    // are.
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QList<QStringList> chords;
    argument >> chords;
    if (chords.isEmpty() || chords.front().isEmpty())
        return {};
    QStringList parts;
    for (const QString& key : chords.front()) {
        if (key == u"Control")
            parts << QStringLiteral("Ctrl");
        else if (key == u"Super")
            parts << QStringLiteral("Super");
        else if (key.size() == 1)
            parts << key.toUpper();
        else
            parts << key;
    }
    return parts.join(u'+');
}

class DBusMenuReader final : public MenuReader {
public:
    // Qt keeps connections by name for the whole process, so a random suffix keeps two readers
    // apart. The budget is widened before multiplying; a call timeout of 1000 ms allows 5000 ms
    // for a read.
    DBusMenuReader(QString busAddress, std::chrono::milliseconds callTimeout)
        : m_connectionName(busAddress.isEmpty() ? QString() : QStringLiteral("kestrova-dbusmenu-") + QUuid::createUuid().toString(QUuid::Id128)),
          m_address(std::move(busAddress)), m_callTimeoutMs(int(callTimeout.count())), m_readBudgetMs(5 * qint64(callTimeout.count()))
    {
    }
    ~DBusMenuReader() override
    {
        // Without an address the reader uses the shared session bus, which other code in the
        // process may be using, so only a connection of its own is closed.
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
    }

    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t, std::uint32_t window) override
    {
        // Ids from an earlier read stop working here, even if this read then fails.
        release();
        QDBusConnection bus = connection();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kRegistrar))
            return std::unexpected(Failure::noMenuBar);
        if (window == 0)
            return std::unexpected(Failure::noApplication);
        QElapsedTimer clock;
        clock.start();
        QDBusMessage ask = QDBusMessage::createMethodCall(kRegistrar, kRegistrarPath, kRegistrar, QStringLiteral("GetMenuForWindow"));
        ask << window;
        const QDBusMessage where = bus.call(ask, QDBus::Block, m_callTimeoutMs);
        if (where.type() != QDBusMessage::ReplyMessage || where.arguments().size() < 2)
            return std::unexpected(Failure::noMenuBar);
        const QString service = where.arguments().at(0).toString();
        const QString path = where.arguments().at(1).value<QDBusObjectPath>().path();
        // A registrar may answer with an empty service or the bare path "/" for a window it has no
        // menu for.
        if (service.isEmpty() || path.isEmpty() || path == u"/")
            return std::unexpected(Failure::noMenuBar);

        // Programs fill submenus when they are about to show: announce the menus of the bar
        // first, then read the whole tree once.
        auto layout = fetch(bus, service, path);
        if (!layout)
            return std::unexpected(Failure::noMenuBar);
        bool changed = false;
        for (const MenuNode& menu : layout->children) {
            // Announcing may use half the budget, leaving time to read the tree again. The clock
            // is looked at between calls, so a call already begun can still run to its own
            // timeout.
            if (clock.elapsed() > m_readBudgetMs / 2)
                break;
            QDBusMessage show = QDBusMessage::createMethodCall(service, path, kMenuInterface, QStringLiteral("AboutToShow"));
            show << menu.id;
            const QDBusMessage answer = bus.call(show, QDBus::Block, m_callTimeoutMs);
            // The call is made before `changed` is consulted, so a menu that reports a change does
            // not keep later ones from being announced. An error or an empty answer counts as no
            // change.
            changed = changed || (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
                                  && answer.arguments().front().toBool());
        }
        // If the second fetch fails, the first layout is kept rather than losing the menu.
        if (changed && clock.elapsed() < m_readBudgetMs)
            if (auto again = fetch(bus, service, path))
                layout = std::move(again);

        std::vector<MenuItemRecord> items;
        for (const MenuNode& menu : layout->children)
            walk(menu, {}, items);
        if (items.empty())
            return std::unexpected(Failure::noMenuBar);
        // Stored only once there are items: press() refuses while the service is empty.
        m_service = service;
        m_path = path;
        return items;
    }

    bool press(int id) override
    {
        // The sign is tested before the cast, which would turn a negative id into a huge index.
        if (id < 0 || std::size_t(id) >= m_ids.size() || m_service.isEmpty())
            return false;
        QDBusMessage event = QDBusMessage::createMethodCall(m_service, m_path, kMenuInterface, QStringLiteral("Event"));
        // The event data must travel as a D-Bus variant, hence the QDBusVariant wrapped around the
        // 0.
        event << m_ids[std::size_t(id)] << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
              << uint(QDateTime::currentSecsSinceEpoch());
        // The program runs the item before it answers (a modal dialog: until it closes), so the
        // click is sent without waiting for the answer.
        event.setAutoStartService(false);
        // True means the message was queued for sending, not that the program acted on it. With
        // auto-start off, a click does not launch a program that has since quit.
        return connection().send(event);
    }

    void release() override
    {
        m_ids.clear();
        m_service.clear();
        m_path.clear();
    }

private:
    QDBusConnection connection() const
    {
        if (m_connectionName.isEmpty())
            return QDBusConnection::sessionBus();
        // For a name already in use Qt returns the open connection, so calling this for each read
        // and press does not connect anew.
        return QDBusConnection::connectToBus(m_address, m_connectionName);
    }

    std::optional<MenuNode> fetch(QDBusConnection& bus, const QString& service, const QString& path) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, kMenuInterface, QStringLiteral("GetLayout"));
        // From the root (0), at every depth (-1), with all properties (an empty list of names).
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(call, QDBus::Block, m_callTimeoutMs);
        // The reply holds a revision number first and the root node second.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2
            || !reply.arguments().at(1).canConvert<QDBusArgument>())
            return std::nullopt;
        MenuNode root;
        if (!readNode(reply.arguments().at(1).value<QDBusArgument>(), root, 0))
            return std::nullopt;
        return root;
    }

    void walk(const MenuNode& node, QStringList path, std::vector<MenuItemRecord>& items)
    {
        // A hidden or disabled menu takes its whole subtree with it, so nothing beneath it is
        // offered.
        if (!property(node, "visible", true).toBool() || !property(node, "enabled", true).toBool())
            return;
        if (property(node, "type").toString() == u"separator")
            return;
        const QString label = plainLabel(property(node, "label").toString());
        // A submenu that is still empty is recognised by "children-display"; otherwise it would be
        // listed as an item to press.
        const bool isMenu = !node.children.empty() || property(node, "children-display").toString() == u"submenu";
        if (isMenu) {
            // `path` is this call's own copy, so the added label reaches the children but not the
            // siblings.
            path << label;
            for (const MenuNode& child : node.children)
                walk(child, path, items);
            return;
        }
        if (label.isEmpty())
            return;
        MenuItemRecord record;
        // The record's id is its index in m_ids, where the program's own id goes below. The two
        // must grow together: the third item listed gets id 2, and press(2) sends m_ids[2].
        record.id = int(m_ids.size());
        record.path = path;
        record.title = label;
        record.shortcut = shortcutText(property(node, "shortcut"));
        items.push_back(std::move(record));
        m_ids.push_back(node.id);
    }

    // Must stay declared before m_address: members are initialised in this order, and the name
    // tests busAddress before m_address moves it away.
    QString m_connectionName;
    QString m_address;
    int m_callTimeoutMs;
    qint64 m_readBudgetMs;
    QString m_service;
    QString m_path;
    std::vector<int> m_ids;
};

// The accessibility bus first; a program that shows no menu there may serve one over D-Bus.
class DesktopMenuReader final : public MenuReader {
public:
    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t window) override
    {
        // Both readers are cleared, so m_last cannot lead to a menu from an earlier read.
        release();
        auto items = m_atspi->read(pid, window);
        if (items) {
            m_last = m_atspi.get();
            return items;
        }
        auto served = m_dbus->read(pid, window);
        if (served) {
            m_last = m_dbus.get();
            return served;
        }
        // When both fail, the caller gets the accessibility reader's failure, and press() returns
        // false because m_last is still null.
        return items;
    }
    bool press(int id) override { return m_last && m_last->press(id); }
    void release() override
    {
        m_atspi->release();
        m_dbus->release();
        m_last = nullptr;
    }

private:
    std::unique_ptr<MenuReader> m_atspi = MenuReader::atspi();
    std::unique_ptr<MenuReader> m_dbus = MenuReader::dbusMenu();
    // Points at whichever of the two readers above gave the last items, without owning it; ids
    // mean something only to that reader.
    MenuReader* m_last = nullptr;
};

} // namespace

std::unique_ptr<MenuReader> MenuReader::dbusMenu(const QString& busAddress, std::chrono::milliseconds callTimeout)
{
    return std::make_unique<DBusMenuReader>(busAddress, callTimeout);
}

std::unique_ptr<MenuReader> MenuReader::desktop()
{
    return std::make_unique<DesktopMenuReader>();
}

} // namespace kv
