#include "platform/menu_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

#include <atspi/atspi.h>

#include <cstring>

namespace kv {

namespace {

constexpr int kMenuCallTimeoutMs = 200;
constexpr qint64 kMenuReadBudgetMs = 1000;

template <typename T>
struct GRef {
    T* object = nullptr;
    explicit GRef(T* o = nullptr) : object(o) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef()
    {
        if (object)
            g_object_unref(object);
    }
};

QString takeText(gchar* text)
{
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

void clearError(GError*& error)
{
    if (error)
        g_error_free(error);
    error = nullptr;
}

bool hasStates(AtspiAccessible* object, std::initializer_list<AtspiStateType> states)
{
    GRef<AtspiStateSet> set(atspi_accessible_get_state_set(object));
    if (!set.object)
        return false;
    for (AtspiStateType state : states)
        if (!atspi_state_set_contains(set.object, state))
            return false;
    return true;
}

// The accessibility bus answers. Its org.a11y.Status.IsEnabled flag is not required: programs
// started with accessibility forced on publish their trees while the desktop leaves it off.
bool accessibilityBusRuns()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
}

class AtspiMenuReader final : public MenuReader {
public:
    ~AtspiMenuReader() override { release(); }

    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t) override
    {
        release();
        if (!start())
            return std::unexpected(Failure::noAccessibilityBus);
        QElapsedTimer clock;
        clock.start();
        GRef<AtspiAccessible> app(applicationOf(pid));
        if (!app.object)
            return std::unexpected(Failure::noApplication);
        GRef<AtspiAccessible> bar(findMenuBar(app.object, clock, 0));
        if (!bar.object)
            return std::unexpected(Failure::noMenuBar);
        std::vector<MenuItemRecord> items;
        walk(bar.object, {}, items, clock, hasStates(bar.object, {ATSPI_STATE_VISIBLE}));
        return items;
    }

    bool press(int id) override
    {
        if (id < 0 || std::size_t(id) >= m_objects.size())
            return false;
        AtspiAccessible* object = m_objects[std::size_t(id)];
        GRef<AtspiAction> action(atspi_accessible_get_action_iface(object));
        if (!action.object)
            return false;
        GError* error = nullptr;
        const gint count = atspi_action_get_n_actions(action.object, &error);
        clearError(error);
        for (gint i = 0; i < count; ++i) {
            const QString name = takeText(atspi_action_get_action_name(action.object, i, &error)).toLower();
            clearError(error);
            if (name == QLatin1StringView("click") || name == QLatin1StringView("press") || name == QLatin1StringView("activate")) {
                const bool done = atspi_action_do_action(action.object, i, &error);
                const bool failed = error != nullptr;
                clearError(error);
                return done && !failed;
            }
        }
        return false;
    }

    void release() override
    {
        for (AtspiAccessible* object : m_objects)
            g_object_unref(object);
        m_objects.clear();
    }

private:
    bool start()
    {
        if (!accessibilityBusRuns())
            return false;
        if (!m_started) {
            if (atspi_init() > 1)
                return false;
            m_started = true;
        }
        atspi_set_timeout(kMenuCallTimeoutMs, 1000);
        return true;
    }

    static AtspiAccessible* applicationOf(std::int64_t pid)
    {
        GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop.object)
            return nullptr;
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop.object, &error);
        clearError(error);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.object, i, &error);
            clearError(error);
            if (!app)
                continue;
            const guint owner = atspi_accessible_get_process_id(app, &error);
            const bool mine = !error && std::int64_t(owner) == pid;
            clearError(error);
            if (mine)
                return app;
            g_object_unref(app);
        }
        return nullptr;
    }

    // The first menu bar under the application's windows, breadth-limited by the budget.
    static AtspiAccessible* findMenuBar(AtspiAccessible* object, const QElapsedTimer& clock, int depth)
    {
        if (clock.elapsed() > kMenuReadBudgetMs || depth > 8)
            return nullptr;
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(object, &error);
        clearError(error);
        for (gint i = 0; i < count && i < 64; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
            clearError(error);
            if (!child)
                continue;
            const AtspiRole role = atspi_accessible_get_role(child, &error);
            clearError(error);
            if (role == ATSPI_ROLE_MENU_BAR)
                return child;
            // Menus live near the top of a window: documents and lists are not searched.
            if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL
                || role == ATSPI_ROLE_ROOT_PANE || role == ATSPI_ROLE_LAYERED_PANE || role == ATSPI_ROLE_DIALOG) {
                if (AtspiAccessible* found = findMenuBar(child, clock, depth + 1)) {
                    g_object_unref(child);
                    return found;
                }
            }
            g_object_unref(child);
        }
        return nullptr;
    }

    // `menuVisible`: GTK keeps a hidden item in the tree without VISIBLE while its menu is VISIBLE.
    void walk(AtspiAccessible* menu, const QStringList& path, std::vector<MenuItemRecord>& items, const QElapsedTimer& clock,
              bool menuVisible)
    {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(menu, &error);
        clearError(error);
        for (gint i = 0; i < count && clock.elapsed() <= kMenuReadBudgetMs; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(menu, i, &error);
            clearError(error);
            if (!child)
                continue;
            const AtspiRole role = atspi_accessible_get_role(child, &error);
            clearError(error);
            const QString name = takeText(atspi_accessible_get_name(child, &error)).remove(u'&').trimmed();
            clearError(error);
            // Qt marks every item of a closed menu invisible, so only ENABLED decides; GTK's
            // hidden items are not VISIBLE and go.
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(child));
            const bool visible = states.object && atspi_state_set_contains(states.object, ATSPI_STATE_VISIBLE);
            const bool usable = states.object && atspi_state_set_contains(states.object, ATSPI_STATE_ENABLED) && (!menuVisible || visible);
            const gint below = atspi_accessible_get_child_count(child, &error);
            clearError(error);
            const bool isItem = role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
            if ((role == ATSPI_ROLE_MENU || (isItem && below > 0)) && usable && !name.isEmpty()) {
                walk(child, path + QStringList{name}, items, clock, visible);
            } else if ((role == ATSPI_ROLE_POPUP_MENU || (role == ATSPI_ROLE_MENU && name.isEmpty())) && below > 0) {
                walk(child, path, items, clock, visible); // the popup (Qt) or unnamed wrapper holding a menu's items
            } else if (isItem && usable && !name.isEmpty() && !path.isEmpty()) {
                MenuItemRecord item;
                item.id = int(m_objects.size());
                item.path = path;
                item.title = name;
                item.shortcut = keyBinding(child);
                items.push_back(std::move(item));
                g_object_ref(child);
                m_objects.push_back(child);
            }
            g_object_unref(child);
        }
    }

    // GTK states "<Primary><Shift>s", Qt "Ctrl+Shift+S"; the last of the ';'-separated forms
    // is the accelerator.
    static QString keyBinding(AtspiAccessible* item)
    {
        GRef<AtspiAction> action(atspi_accessible_get_action_iface(item));
        if (!action.object)
            return {};
        GError* error = nullptr;
        const QString raw = takeText(atspi_action_get_key_binding(action.object, 0, &error));
        clearError(error);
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

    bool m_started = false;
    std::vector<AtspiAccessible*> m_objects;
};

} // namespace

std::unique_ptr<MenuReader> MenuReader::atspi()
{
    return std::make_unique<AtspiMenuReader>();
}

} // namespace kv
