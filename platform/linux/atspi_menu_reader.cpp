// Menu bars read over the accessibility bus (AT-SPI), talking to the bus directly rather than
// through libatspi: libatspi asks one property per blocking round trip, about six per item, and
// a menu bar of a thousand items then takes seconds. Here every question about one level of the
// tree goes out at once on a private libdbus connection and the answers are gathered by serial,
// so a read costs one round trip per level plus the program's own time to answer. (Qt programs
// answer the cache's GetItems with nothing, so the tree is walked; QtDBus's pending calls cost
// more per call than the program answering them, hence plain libdbus.)

#include "platform/menu_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kv {

namespace {

// A program that stops answering holds a read at most this long past its last answer, and a
// press at most this long in all.
constexpr qint64 kAtspiCallTimeoutMs = 200;
constexpr qint64 kAtspiReadBudgetMs = 1000;
constexpr int kAtspiSearchDepth = 8;
constexpr std::size_t kAtspiSearchWidth = 64;
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";

// An object on the accessibility bus: its program's unique name and its path.
struct ObjectRef {
    QByteArray service;
    QByteArray path;
    bool isNull() const { return service.isEmpty() || path.isEmpty() || path == "/org/a11y/atspi/null"; }
};

// A reply (or error) owned until the end of a level.
struct Reply {
    DBusMessage* message = nullptr;
    Reply() = default;
    explicit Reply(DBusMessage* m) : message(m) {}
    Reply(Reply&& other) noexcept : message(std::exchange(other.message, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept
    {
        std::swap(message, other.message);
        return *this;
    }
    ~Reply()
    {
        if (message)
            dbus_message_unref(message);
    }
    // An iterator at the first argument of a method return, or false.
    bool begin(DBusMessageIter& it) const
    {
        return message && dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_iter_init(message, &it);
    }
};

QByteArray basicString(DBusMessageIter& it)
{
    const int type = dbus_message_iter_get_arg_type(&it);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH)
        return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(&it, &text);
    return text ? QByteArray(text) : QByteArray();
}

std::optional<std::uint32_t> readUint(const Reply& reply)
{
    DBusMessageIter it;
    if (!reply.begin(it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&it, &value);
    return value;
}

// A property's answer: a variant holding a string.
QString readVariantString(const Reply& reply)
{
    DBusMessageIter it, inner;
    if (!reply.begin(it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return {};
    dbus_message_iter_recurse(&it, &inner);
    return QString::fromUtf8(basicString(inner));
}

// Hands `read` the fields of each struct in the reply's array, at the first field.
template <typename Read>
void forEachStruct(const Reply& reply, Read read)
{
    DBusMessageIter it, array;
    if (!reply.begin(it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&array, &field);
        read(field);
    }
}

// a(so)
std::vector<ObjectRef> readRefs(const Reply& reply)
{
    std::vector<ObjectRef> out;
    forEachStruct(reply, [&](DBusMessageIter& field) {
        ObjectRef ref;
        ref.service = basicString(field);
        dbus_message_iter_next(&field);
        ref.path = basicString(field);
        if (!ref.isNull())
            out.push_back(std::move(ref));
    });
    return out;
}

// au: the state bits, 32 to a word.
bool hasState(const Reply& reply, AtspiStateType state)
{
    DBusMessageIter it, array;
    if (!reply.begin(it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return false;
    dbus_message_iter_recurse(&it, &array);
    for (int word = 0; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; dbus_message_iter_next(&array), ++word)
        if (word == int(state) / 32) {
            dbus_uint32_t bits = 0;
            dbus_message_iter_get_basic(&array, &bits);
            return (bits & (1u << (unsigned(state) % 32))) != 0;
        }
    return false;
}

// a(sss): each action's name, description and key binding; the names, lower-cased.
std::vector<QString> readActionNames(const Reply& reply)
{
    std::vector<QString> out;
    forEachStruct(reply, [&](DBusMessageIter& field) { out.push_back(QString::fromUtf8(basicString(field)).toLower()); });
    return out;
}

QString readString(const Reply& reply)
{
    DBusMessageIter it;
    return reply.begin(it) ? QString::fromUtf8(basicString(it)) : QString();
}

// GTK states "<Primary><Shift>s", Qt "Ctrl+Shift+S"; the last of the ';'-separated forms is the
// accelerator.
QString keyBindingText(const QString& raw)
{
    QString binding = raw.split(u';').last().trimmed();
    if (!binding.contains(u'<'))
        return binding;
    QString out;
    static const std::pair<const char*, const char*> modifiers[] = {
        {"<primary>", "Ctrl+"}, {"<control>", "Ctrl+"}, {"<ctrl>", "Ctrl+"}, {"<shift>", "Shift+"},
        {"<alt>", "Alt+"},      {"<mod1>", "Alt+"},     {"<super>", "Super+"}, {"<meta>", "Super+"}};
    QString lower = binding.toLower();
    for (const auto& [from, to] : modifiers)
        while (lower.contains(QLatin1StringView(from))) {
            const qsizetype at = lower.indexOf(QLatin1StringView(from));
            lower.remove(at, qsizetype(std::strlen(from)));
            binding.remove(at, qsizetype(std::strlen(from)));
            out += QLatin1StringView(to);
        }
    return out + (binding.size() == 1 ? binding.toUpper() : binding);
}

// The accessibility bus answers. Its org.a11y.Status.IsEnabled flag is not required: programs
// started with accessibility forced on publish their trees while the desktop leaves it off.
QString accessibilityBusAddress()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
        return {};
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = bus.call(ask, QDBus::Block, int(kAtspiCallTimeoutMs));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toString()
                                                                                     : QString();
}

// A private connection to the accessibility bus: calls go out without waiting, and their
// replies are gathered by serial.
class Bus {
public:
    ~Bus() { close(); }

    bool open(const QString& address)
    {
        if (m_connection && dbus_connection_get_is_connected(m_connection) && address == m_address)
            return true;
        close();
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.toUtf8().constData(), &error);
        if (m_connection) {
            dbus_connection_set_exit_on_disconnect(m_connection, false);
            if (!dbus_bus_register(m_connection, &error))
                close();
        }
        dbus_error_free(&error);
        m_address = m_connection ? address : QString();
        return m_connection != nullptr;
    }

    bool isOpen() const { return m_connection && dbus_connection_get_is_connected(m_connection); }

    // Sends a call; its serial, or 0 when it could not be sent. `arguments` are (type, value) pairs
    // as dbus_message_append_args takes them, ended by DBUS_TYPE_INVALID.
    template <typename... Arguments>
    dbus_uint32_t send(const ObjectRef& to, const char* interface, const char* method, Arguments... arguments)
    {
        if (!m_connection)
            return 0;
        DBusMessage* call = dbus_message_new_method_call(to.service.constData(), to.path.constData(), interface, method);
        if (!call)
            return 0;
        dbus_uint32_t serial = 0;
        const bool built = dbus_message_append_args(call, arguments..., DBUS_TYPE_INVALID);
        if (built && dbus_connection_send(m_connection, call, &serial))
            m_waiting.emplace(serial, Reply());
        dbus_message_unref(call);
        return built ? serial : 0;
    }

    // Sends a call whose answer nobody waits for, and hands it to the bus before returning.
    template <typename... Arguments>
    bool sendWithoutReply(const ObjectRef& to, const char* interface, const char* method, Arguments... arguments)
    {
        if (!m_connection)
            return false;
        DBusMessage* call = dbus_message_new_method_call(to.service.constData(), to.path.constData(), interface, method);
        if (!call)
            return false;
        dbus_message_set_no_reply(call, true);
        const bool sent = dbus_message_append_args(call, arguments..., DBUS_TYPE_INVALID) && dbus_connection_send(m_connection, call, nullptr);
        dbus_message_unref(call);
        if (sent)
            dbus_connection_flush(m_connection);
        return sent;
    }

    // Waits for every reply sent for, until `deadline` (on `clock`), or until no reply has come for
    // the call time-out: a program that stops answering ends the wait.
    void gather(const QElapsedTimer& clock, qint64 deadline)
    {
        qint64 lastAnswer = clock.elapsed();
        while (m_answered < m_waiting.size() && isOpen()) {
            if (DBusMessage* message = dbus_connection_pop_message(m_connection)) {
                const int type = dbus_message_get_type(message);
                if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
                    const auto found = m_waiting.find(dbus_message_get_reply_serial(message));
                    if (found != m_waiting.end() && !found->second.message) {
                        found->second = Reply(message);
                        ++m_answered;
                        lastAnswer = clock.elapsed();
                        continue;
                    }
                }
                dbus_message_unref(message);
                continue;
            }
            const qint64 now = clock.elapsed();
            const qint64 until = std::min(deadline, lastAnswer + kAtspiCallTimeoutMs);
            if (now >= until)
                break;
            dbus_connection_read_write(m_connection, int(until - now));
        }
    }

    // The reply to a serial gathered, taken out; an empty reply when none came.
    Reply take(dbus_uint32_t serial)
    {
        const auto found = m_waiting.find(serial);
        if (found == m_waiting.end())
            return {};
        Reply reply = std::move(found->second);
        m_waiting.erase(found);
        if (reply.message)
            --m_answered;
        return reply;
    }

    // Forgets the calls still unanswered; their replies, should they come, are dropped.
    void forget()
    {
        m_waiting.clear();
        m_answered = 0;
    }

private:
    void close()
    {
        forget();
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
        m_connection = nullptr;
    }

    DBusConnection* m_connection = nullptr;
    QString m_address;
    std::unordered_map<dbus_uint32_t, Reply> m_waiting;
    std::size_t m_answered = 0;
};

class AtspiMenuReader final : public MenuReader {
public:
    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t) override
    {
        release();
        m_clock.start();
        const QString address = accessibilityBusAddress();
        if (address.isEmpty() || !m_bus.open(address))
            return std::unexpected(Failure::noAccessibilityBus);
        const ObjectRef app = applicationOf(pid);
        if (app.isNull())
            return std::unexpected(Failure::noApplication);
        const ObjectRef bar = findMenuBar(app);
        if (bar.isNull())
            return std::unexpected(Failure::noMenuBar);
        auto items = readMenus(bar);
        m_bus.forget();
        return items;
    }

    bool press(int id) override
    {
        if (id < 0 || std::size_t(id) >= m_items.size() || !m_bus.isOpen())
            return false;
        const ObjectRef& item = m_items[std::size_t(id)];
        // A program that hangs must not hold the palette: D-Bus itself would wait 25 s a call.
        QElapsedTimer clock;
        clock.start();
        const char* property = kAccessible;
        const char* name = "Name";
        const dbus_uint32_t listed = m_bus.send(item, kAction, "GetActions");
        const dbus_uint32_t named = m_bus.send(item, "org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &property,
                                               DBUS_TYPE_STRING, &name);
        const dbus_uint32_t states = m_bus.send(item, kAccessible, "GetState");
        const auto& menus = m_menus[std::size_t(id)];
        std::vector<dbus_uint32_t> menuNames;
        for (const auto& [menu, menuTitle] : menus)
            menuNames.push_back(m_bus.send(menu, "org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &property,
                                           DBUS_TYPE_STRING, &name));
        m_bus.gather(clock, kAtspiCallTimeoutMs);
        const std::vector<QString> actions = readActionNames(m_bus.take(listed));
        const QString title = readVariantString(m_bus.take(named));
        const bool enabled = hasState(m_bus.take(states), ATSPI_STATE_ENABLED);
        bool samePath = true;
        for (std::size_t i = 0; i < menus.size(); ++i)
            samePath = readVariantString(m_bus.take(menuNames[i])) == menus[i].second && samePath;
        m_bus.forget();
        // The item, or a menu above it, may have been retitled, or the item disabled, since the
        // read: pressing it then would run something other than what the user chose.
        if (title != m_titles[std::size_t(id)] || !enabled || !samePath)
            return false;
        const auto pressing = std::find_if(actions.begin(), actions.end(), [](const QString& action) {
            return action == u"click" || action == u"press" || action == u"activate";
        });
        if (pressing == actions.end())
            return false;
        const dbus_int32_t action = dbus_int32_t(pressing - actions.begin());
        // The program runs the item inside its answer to DoAction: an item that opens a modal
        // dialog answers only once the dialog closes, and a caller waiting for that answer holds
        // the program's accessibility in its nested loop. So the press is sent expecting no
        // answer, and nothing waits for the program.
        return m_bus.sendWithoutReply(item, kAction, "DoAction", DBUS_TYPE_INT32, &action);
    }

    void release() override
    {
        m_items.clear();
        m_titles.clear();
        m_menus.clear();
    }

private:
    // A node of the menu tree as read, kept so the items come out in menu order.
    struct Node {
        QStringList path;
        bool visible = false;      // shown (GTK marks the items of its open menus)
        std::vector<int> children; // indices into the node table
        int record = -1;           // index into the records, for an item
        // The menus above, from the bar down, with their titles as read.
        std::vector<std::pair<ObjectRef, QString>> menus;
    };

    ObjectRef applicationOf(std::int64_t pid)
    {
        const dbus_uint32_t listed =
            m_bus.send({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, kAccessible, "GetChildren");
        m_bus.gather(m_clock, kAtspiReadBudgetMs);
        const std::vector<ObjectRef> apps = readRefs(m_bus.take(listed));
        std::vector<dbus_uint32_t> owners;
        for (const ObjectRef& app : apps) {
            const char* name = app.service.constData();
            owners.push_back(m_bus.send({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", DBUS_TYPE_STRING, &name));
        }
        m_bus.gather(m_clock, kAtspiReadBudgetMs);
        ObjectRef found;
        for (std::size_t i = 0; i < apps.size(); ++i)
            if (found.isNull() && readUint(m_bus.take(owners[i])) == std::optional<std::uint32_t>(std::uint32_t(pid)))
                found = apps[i];
        m_bus.forget();
        return found;
    }

    // The first menu bar under the application's windows, level by level. Menus live near the
    // top of a window: documents and lists are not searched.
    ObjectRef findMenuBar(const ObjectRef& app)
    {
        std::vector<ObjectRef> level{app};
        for (int depth = 0; depth <= kAtspiSearchDepth && !level.empty() && m_clock.elapsed() < kAtspiReadBudgetMs; ++depth) {
            std::vector<dbus_uint32_t> listed;
            for (const ObjectRef& node : level)
                listed.push_back(m_bus.send(node, kAccessible, "GetChildren"));
            m_bus.gather(m_clock, kAtspiReadBudgetMs);
            std::vector<ObjectRef> children;
            for (dbus_uint32_t serial : listed) {
                std::vector<ObjectRef> found = readRefs(m_bus.take(serial));
                found.resize(std::min(found.size(), kAtspiSearchWidth));
                std::move(found.begin(), found.end(), std::back_inserter(children));
            }
            std::vector<dbus_uint32_t> roles;
            for (const ObjectRef& child : children)
                roles.push_back(m_bus.send(child, kAccessible, "GetRole"));
            m_bus.gather(m_clock, kAtspiReadBudgetMs);
            std::vector<ObjectRef> next;
            ObjectRef bar;
            for (std::size_t i = 0; i < children.size(); ++i) {
                const auto role = readUint(m_bus.take(roles[i]));
                if (!role || !bar.isNull())
                    continue;
                switch (AtspiRole(*role)) {
                case ATSPI_ROLE_MENU_BAR: bar = children[i]; break;
                case ATSPI_ROLE_FRAME:
                case ATSPI_ROLE_WINDOW:
                case ATSPI_ROLE_FILLER:
                case ATSPI_ROLE_PANEL:
                case ATSPI_ROLE_ROOT_PANE:
                case ATSPI_ROLE_LAYERED_PANE:
                case ATSPI_ROLE_DIALOG: next.push_back(children[i]); break;
                default: break;
                }
            }
            m_bus.forget();
            if (!bar.isNull())
                return bar;
            level = std::move(next);
        }
        return {};
    }

    // Every level of the menus at once: for each object its role, name, states, children and
    // key binding are asked together, then the next level. Which action presses an item is
    // asked only when it is pressed.
    std::vector<MenuItemRecord> readMenus(const ObjectRef& bar)
    {
        std::vector<Node> nodes(1);
        std::vector<MenuItemRecord> records;
        std::vector<ObjectRef> found;
        std::vector<std::vector<std::pair<ObjectRef, QString>>> above;
        const dbus_uint32_t barStates = m_bus.send(bar, kAccessible, "GetState");
        const dbus_uint32_t barChildren = m_bus.send(bar, kAccessible, "GetChildren");
        m_bus.gather(m_clock, kAtspiReadBudgetMs);
        nodes[0].visible = hasState(m_bus.take(barStates), ATSPI_STATE_VISIBLE);
        // A level: each object with the node of the menu holding it.
        std::vector<std::pair<int, ObjectRef>> level;
        for (ObjectRef& child : readRefs(m_bus.take(barChildren)))
            level.push_back({0, std::move(child)});
        m_bus.forget();

        const char* property = kAccessible;
        const char* name = "Name";
        const dbus_int32_t firstAction = 0;
        struct Asked {
            dbus_uint32_t role, name, states, children, keyBinding;
        };
        while (!level.empty() && m_clock.elapsed() < kAtspiReadBudgetMs) {
            std::vector<Asked> asked;
            asked.reserve(level.size());
            for (const auto& [parent, ref] : level)
                asked.push_back({m_bus.send(ref, kAccessible, "GetRole"),
                                 m_bus.send(ref, "org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &property,
                                            DBUS_TYPE_STRING, &name),
                                 m_bus.send(ref, kAccessible, "GetState"), m_bus.send(ref, kAccessible, "GetChildren"),
                                 m_bus.send(ref, kAction, "GetKeyBinding", DBUS_TYPE_INT32, &firstAction)});
            m_bus.gather(m_clock, kAtspiReadBudgetMs);
            std::vector<std::pair<int, ObjectRef>> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                const Asked& a = asked[i];
                const auto roleValue = readUint(m_bus.take(a.role));
                // Names come as the menus show them: the toolkit has taken the mnemonic marks out
                // already, so an '&' left is the title's own ("Find & Replace").
                const QString title = readVariantString(m_bus.take(a.name));
                const bool titled = !title.trimmed().isEmpty();
                const Reply states = m_bus.take(a.states);
                std::vector<ObjectRef> below = readRefs(m_bus.take(a.children));
                const QString keyBinding = readString(m_bus.take(a.keyBinding));
                if (!roleValue)
                    continue; // gone, or the program did not answer in time
                const int parent = level[i].first;
                const AtspiRole role = AtspiRole(*roleValue);
                // Qt marks every item of a closed menu invisible, so only ENABLED decides; GTK's
                // hidden items are not VISIBLE and go.
                const bool visible = hasState(states, ATSPI_STATE_VISIBLE);
                const bool usable = hasState(states, ATSPI_STATE_ENABLED) && (!nodes[std::size_t(parent)].visible || visible);
                const bool isItem = role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
                const QStringList path = nodes[std::size_t(parent)].path;
                Node node;
                node.visible = visible;
                bool descend = false;
                if ((role == ATSPI_ROLE_MENU || (isItem && !below.empty())) && usable && titled) {
                    node.path = path + QStringList{title};
                    node.menus = nodes[std::size_t(parent)].menus;
                    node.menus.emplace_back(level[i].second, title);
                    descend = true;
                } else if ((role == ATSPI_ROLE_POPUP_MENU || (role == ATSPI_ROLE_MENU && !titled)) && !below.empty()) {
                    node.path = path; // the popup (Qt) or unnamed wrapper holding a menu's items
                    node.menus = nodes[std::size_t(parent)].menus;
                    descend = true;
                } else if (isItem && usable && titled && !path.isEmpty()) {
                    MenuItemRecord record;
                    record.path = path;
                    record.title = title;
                    record.shortcut = keyBindingText(keyBinding);
                    node.record = int(records.size());
                    records.push_back(std::move(record));
                    found.push_back(level[i].second);
                    above.push_back(nodes[std::size_t(parent)].menus);
                } else {
                    continue;
                }
                const int index = int(nodes.size());
                nodes[std::size_t(parent)].children.push_back(index);
                nodes.push_back(std::move(node));
                if (descend)
                    for (ObjectRef& child : below)
                        next.push_back({index, std::move(child)});
            }
            m_bus.forget();
            level = std::move(next);
        }

        // Menu order, depth first as the menus show them; the ids number that order and name the
        // items kept for pressing.
        std::vector<MenuItemRecord> ordered;
        ordered.reserve(records.size());
        m_items.reserve(records.size());
        m_titles.reserve(records.size());
        m_menus.reserve(records.size());
        const auto visit = [&](const auto& self, int at) -> void {
            const Node& node = nodes[std::size_t(at)];
            if (node.record >= 0) {
                MenuItemRecord record = std::move(records[std::size_t(node.record)]);
                record.id = int(ordered.size());
                m_titles.push_back(record.title);
                ordered.push_back(std::move(record));
                m_items.push_back(std::move(found[std::size_t(node.record)]));
                m_menus.push_back(std::move(above[std::size_t(node.record)]));
            }
            for (int child : node.children)
                self(self, child);
        };
        visit(visit, 0);
        return ordered;
    }

    Bus m_bus;
    QElapsedTimer m_clock;
    std::vector<ObjectRef> m_items; // the last read's items by id
    std::vector<QString> m_titles;  // and their titles as read
    std::vector<std::vector<std::pair<ObjectRef, QString>>> m_menus; // and the menus above them
};

} // namespace

std::unique_ptr<MenuReader> MenuReader::atspi()
{
    return std::make_unique<AtspiMenuReader>();
}

} // namespace kv
