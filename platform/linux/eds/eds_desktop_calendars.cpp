// Evolution Data Server behind `DesktopCalendars`, built as a module of its own that the program
// loads at the first read of the desktop's calendars (linux/desktop_calendars_module.cpp). Every
// EDS object lives on one thread of ours that runs its own GLib main context: the clients and
// views deliver their signals to the context they were made in, and Qt's main loop must never
// have to run it. Calls from other threads are handed to that thread and waited for.

#include "platform/desktop_calendars.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcEds, "com.kestrova.calendar.eds")

constexpr const char* kSourcesService = "org.gnome.evolution.dataserver.Sources5";
// Opening a calendar does not wait for its backend to come online (offline it would wait the whole
// time for every calendar): an online calendar answers from its cache at first, and its view
// reports the events it fetches later.
constexpr guint32 kConnectSeconds = guint32(-1); // EDS: "do not wait"

// Looks the sentence up in the "Calendar" translation context; without a translation Qt gives the
// English text back.
QString edsText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

// Null becomes an empty string, so unset values from EDS can go straight on to `trimmed()` and
// `isEmpty()`. The text is copied; whoever owned it still frees it.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// unique_ptr skips the deleter for null, so a call that set no error can be wrapped in the same
// way.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

QString message(const GError* error)
{
    return error ? fromUtf8(error->message) : QString();
}

// "20261218T000000Z"
std::string icalUtc(const QDateTime& when)
{
    // The Z in the format is a literal, so the conversion to UTC has to come first: 01:00 on 18
    // December 2026 at +01:00 gives the text above.
    return when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
}

// `read` and `createEvent` wait for the EDS thread, `watch` only queues work for it. The registry,
// the clients and the views are touched on that thread alone and need no lock; the callback is
// shared between threads and has `m_watchMutex`.
class EdsDesktopCalendars final : public DesktopCalendars {
public:
    EdsDesktopCalendars() = default;
    ~EdsDesktopCalendars() override;

    DesktopCalendarSnapshot read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) override;
    std::expected<void, QString> createEvent(const QByteArray& vevent) override;
    void watch(std::function<void()> changed) override;

private:
    // Holds one reference to the client and one to the view. An entry in `m_calendars` has a
    // client; the view stays null until changes are watched and it could be opened.
    struct Calendar {
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
        QString ownAddress;
    };

    // Runs `work` on the EDS thread and waits for its result.
    template <typename Work>
    auto onThread(Work work) -> std::invoke_result_t<Work&>;
    // Runs `work` on the EDS thread without waiting.
    void post(std::function<void()> work);
    void startThread();

    // On the EDS thread.
    bool connectRegistry();
    ECalClient* client(ESource* source, QString* problem);
    void openView(Calendar& calendar);
    void closeViews();
    void teardown();
    void notifyChanged();
    std::vector<QByteArray> components(ECalClient* client, const QDateTime& start, const QDateTime& end, QString* problem);
    std::vector<QString> identityAddresses() const;
    // GLib passes the `this` given at connecting as the last argument. What changed is ignored:
    // the receiver learns only that something did.
    static void changedSignal(gpointer, gpointer, gpointer self) { static_cast<EdsDesktopCalendars*>(self)->notifyChanged(); }
    static void viewSignal(ECalClientView*, gpointer, gpointer self) { static_cast<EdsDesktopCalendars*>(self)->notifyChanged(); }

    std::mutex m_startMutex;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GCancellable* m_cancellable = nullptr;

    // Owned by the EDS thread.
    GDBusConnection* m_bus = nullptr;
    ESourceRegistry* m_registry = nullptr;
    std::map<std::string, Calendar> m_calendars; // by source UID
    bool m_wantViews = false;
    bool m_reportedSchemas = false;

    std::mutex m_watchMutex;
    std::function<void()> m_changed;
};

EdsDesktopCalendars::~EdsDesktopCalendars()
{
    {
        // Taking the lock waits for a callback that is running, and once it is cleared no signal
        // can reach the receiver while the rest is taken down.
        std::scoped_lock lock(m_watchMutex);
        m_changed = {};
    }
    if (!m_thread.joinable())
        return;
    // Cancelled before the last job is queued: a blocking EDS call under way can then return early
    // instead of holding up the teardown behind it.
    g_cancellable_cancel(m_cancellable);
    // The clients and views have to be released on the thread they live on. The job returns 0
    // because `onThread` passes the result to `set_value`, which would not compile for void.
    onThread([this] {
        teardown();
        g_main_loop_quit(m_loop);
        return 0;
    });
    // The thread uses the raw loop and context pointers until it ends, so they are released after
    // the join.
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    g_object_unref(m_cancellable);
}

// The lock and the `joinable` check make the first caller alone create the context, loop,
// cancellable and thread. They then stay the same until the destructor.
void EdsDesktopCalendars::startThread()
{
    std::scoped_lock lock(m_startMutex);
    if (m_thread.joinable())
        return;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_cancellable = g_cancellable_new();
    m_thread = std::thread([context = m_context, loop = m_loop] {
        // EDS objects take the thread's default context when they are made. Without this push
        // their signals would go to the global context, which this thread does not run.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        // Let the last replies and unrefs of the clients finish before the context goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    });
}

// Blocks the caller, which is why `work` may capture the caller's locals by reference. On the EDS
// thread itself GLib runs the job at once, since that thread owns the context, so a nested call
// does not wait for itself.
template <typename Work>
auto EdsDesktopCalendars::onThread(Work work) -> std::invoke_result_t<Work&>
{
    startThread();
    using Result = std::invoke_result_t<Work&>;
    // GLib takes plain function pointers, so the work and its promise travel in one heap object.
    // The destroy callback frees it after the run; the future keeps the result alive beyond that.
    struct Job {
        Work work;
        std::promise<Result> promise;
    };
    auto* job = new Job{std::move(work), {}};
    std::future<Result> future = job->promise.get_future();
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* running = static_cast<Job*>(data);
            running->promise.set_value(running->work());
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    return future.get();
}

// The caller does not wait, so `work` must own what it captures. Capturing `this` is fine: jobs
// share one priority and run in the order queued, so the destructor's job comes after those posted
// before it.
void EdsDesktopCalendars::post(std::function<void()> work)
{
    startThread();
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// EDS's libraries abort the process when their settings schemas cannot be found (a session whose
// XDG_DATA_DIRS leaves out the system's folder): without them the desktop's calendars are not used.
bool schemasInstalled()
{
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (!schemas)
        return false;
    // Both schemas have to be there. TRUE extends the search to the parent sources, which cover
    // the other data folders.
    for (const char* id : {"org.gnome.evolution-data-server", "org.gnome.evolution-data-server.calendar"}) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, id, TRUE);
        if (!schema)
            return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

// Succeeds at once when the registry is already held, and the probing below is then not repeated.
// A failure leaves `m_registry` null, so the next read or new event tries again from the start.
bool EdsDesktopCalendars::connectRegistry()
{
    if (m_registry)
        return true;
    if (!schemasInstalled()) {
        // Each read comes through here again while the schemas are missing, so the message is
        // logged only once.
        if (!m_reportedSchemas)
            qCInfo(lcEds) << "the desktop's calendars are not used: the settings schemas of Evolution Data Server are missing";
        m_reportedSchemas = true;
        return false;
    }
    // Only a sources service that runs, or that the bus can start, counts: without one the
    // registry would wait for the bus's time-out on every read.
    // No session bus named: GLib would try to launch one.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        // The usual socket of a user's bus: a runtime folder of "/run/user/1000" gives
        // "/run/user/1000/bus". If it exists, GLib can connect to it without launching anything.
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        const std::string socket = std::string(runtime ? runtime : "") + "/bus";
        if (!runtime || !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS))
            return false;
    }
    // The probe has a connection of its own: the shared one stays bound to the bus it first met.
    GError* raw = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, m_cancellable, &raw);
    Error error(raw);
    if (!address)
        return false;
    // GLib wants the error pointer to be null on entry, so it is cleared before each reuse;
    // `error` already owns what it held.
    raw = nullptr;
    // The message bus flag makes GLib register with the bus first, which a bus demands before it
    // answers other calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_cancellable, &raw);
    g_free(address);
    error.reset(raw);
    if (!bus)
        return false;
    // Stays false when a call fails or takes longer than five seconds, so a bus that does not
    // answer counts as having no sources service.
    bool present = false;
    if (GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "NameHasOwner", g_variant_new("(s)", kSourcesService), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, m_cancellable, nullptr)) {
        // `g_variant_get` writes a gboolean, which is as wide as an int; pointing it at the bool
        // would write past it.
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        present = has;
        g_variant_unref(owner);
    }
    // A service that is not running still counts if the bus can start it on demand; the registry's
    // first call then does so.
    if (!present) {
        if (GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                          "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, m_cancellable, nullptr)) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &iter);
            // "&s" lends the name out of `names` instead of copying it, so there is nothing to
            // free and `names` must live until the loop ends.
            while (g_variant_iter_loop(iter, "&s", &name))
                if (g_strcmp0(name, kSourcesService) == 0)
                    present = true;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!present)
        return false;
    // The clients share the process's session connection; a bus that goes away must not end the
    // program.
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, m_cancellable, nullptr);
    // A null connection is not taken as a failure here; making the registry decides that.
    if (m_bus)
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    raw = nullptr;
    m_registry = e_source_registry_new_sync(m_cancellable, &raw);
    error.reset(raw);
    if (!m_registry) {
        qCWarning(lcEds) << "the calendar sources service did not answer:" << message(error.get());
        // Undoes the only state set so far, so the next attempt starts as this one did.
        g_clear_object(&m_bus);
        return false;
    }
    // Connected once, as the registry is made once; `teardown` disconnects them by the same
    // `this`.
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
        g_signal_connect(m_registry, signal, G_CALLBACK(&EdsDesktopCalendars::changedSignal), this);
    return true;
}

// Opens a calendar at its first use and keeps it by UID for later calls. The returned client is
// borrowed: the map holds the reference and the caller must not release it. On failure `problem`
// gets a sentence for the user and nothing is kept, so the next call tries again.
ECalClient* EdsDesktopCalendars::client(ESource* source, QString* problem)
{
    const std::string uid = e_source_get_uid(source);
    if (auto found = m_calendars.find(uid); found != m_calendars.end())
        return found->second.client;
    GError* raw = nullptr;
    EClient* opened = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, m_cancellable, &raw);
    Error error(raw);
    if (!opened) {
        qCWarning(lcEds) << "a calendar could not be opened:" << message(error.get());
        *problem = edsText("The calendar “%1” could not be opened.").arg(fromUtf8(e_source_get_display_name(source)));
        return nullptr;
    }
    // The entry is made only after the client opened. `read` and `teardown` rely on this when they
    // release clients without a null check.
    Calendar& calendar = m_calendars[uid];
    calendar.client = E_CAL_CLIENT(opened);
    gchar* address = nullptr;
    // The address is optional: if the backend gives none, `ownAddress` stays empty and the
    // calendar is used all the same.
    if (e_client_get_backend_property_sync(opened, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, m_cancellable, nullptr))
        calendar.ownAddress = fromUtf8(address).trimmed();
    g_free(address);
    return calendar.client;
}

// Does nothing for a calendar that already has its view, so `read` and `watch` can both call it
// freely. If the view cannot be made it stays null, and a later read tries again.
void EdsDesktopCalendars::openView(Calendar& calendar)
{
    if (calendar.view || !calendar.client)
        return;
    ECalClientView* view = nullptr;
    // "#t" is the query that matches all events, so changes outside the window last read are
    // reported too.
    if (!e_cal_client_get_view_sync(calendar.client, "#t", &view, m_cancellable, nullptr) || !view)
        return;
    // The events already there were just read: only later changes matter.
    e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    // The handlers are connected before the view starts, so no change falls between the two.
    for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(view, signal, G_CALLBACK(&EdsDesktopCalendars::viewSignal), this);
    e_cal_client_view_start(view, nullptr);
    calendar.view = view;
}

// The clients stay open, so later reads go on using them and only the reports of changes stop.
void EdsDesktopCalendars::closeViews()
{
    for (auto& [uid, calendar] : m_calendars) {
        if (!calendar.view)
            continue;
        // Disconnected before the stop, so that a signal still on its way cannot reach this
        // object. The null afterwards lets `openView` make a new view.
        g_signal_handlers_disconnect_by_data(calendar.view, this);
        e_cal_client_view_stop(calendar.view, nullptr);
        g_object_unref(calendar.view);
        calendar.view = nullptr;
    }
}

// Works from the inside out: views, then the clients they came from, then the registry and the
// bus. It also works when the registry was never connected, as the map is then empty and the
// pointers are null.
void EdsDesktopCalendars::teardown()
{
    closeViews();
    for (auto& [uid, calendar] : m_calendars)
        g_object_unref(calendar.client);
    m_calendars.clear();
    if (m_registry) {
        g_signal_handlers_disconnect_by_data(m_registry, this);
        g_object_unref(m_registry);
        m_registry = nullptr;
    }
    g_clear_object(&m_bus);
}

// Runs on the EDS thread, once for each signal, without grouping. The lock is held during the
// call, so after `watch` has replaced the callback the old one is neither running nor called
// again. The callback must not call `watch` itself: the mutex is not recursive.
void EdsDesktopCalendars::notifyChanged()
{
    std::scoped_lock lock(m_watchMutex);
    if (m_changed)
        m_changed();
}

// Gives the events that touch the window as iCalendar text, whole series first and the rest after
// them, not sorted by date. An empty result means a failure only if `problem` was set.
std::vector<QByteArray> EdsDesktopCalendars::components(ECalClient* client, const QDateTime& start, const QDateTime& end, QString* problem)
{
    // For the week from 18 December 2026 UTC this reads (occur-in-time-range? (make-time
    // "20261218T000000Z") (make-time "20261225T000000Z")).
    const std::string sexp = "(occur-in-time-range? (make-time \"" + icalUtc(start) + "\") (make-time \"" + icalUtc(end) + "\"))";
    GSList* found = nullptr;
    GError* raw = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(client, sexp.c_str(), &found, m_cancellable, &raw)) {
        Error error(raw);
        qCWarning(lcEds) << "a calendar's events could not be read:" << message(error.get());
        *problem = edsText("The events of a calendar could not be read.");
        return {};
    }
    std::vector<QByteArray> out;
    std::set<std::string> whole; // events taken with all their parts
    const auto add = [&out](ECalComponent* component) {
        if (gchar* text = e_cal_component_get_as_string(component)) {
            out.emplace_back(text);
            g_free(text);
        }
    };
    // A repeating event comes with all its moved or cancelled occurrences, also those outside the
    // window: one moved away from inside it must not reappear at its old time.
    for (GSList* item = found; item; item = item->next) {
        auto* component = E_CAL_COMPONENT(item->data);
        const char* uid = e_cal_component_get_uid(component);
        // Only the main component of a series leads to a fetch, and only once per UID. A moved
        // occurrence found without its series is passed over here and added by itself in the
        // second pass.
        if (!uid || !e_cal_component_has_recurrences(component) || e_cal_component_is_instance(component) || whole.contains(uid))
            continue;
        GSList* parts = nullptr;
        // If this fails, the UID stays out of `whole` and the second pass still adds the parts
        // that the query found.
        if (e_cal_client_get_objects_for_uid_sync(client, uid, &parts, m_cancellable, nullptr)) {
            whole.insert(uid);
            for (GSList* part = parts; part; part = part->next)
                add(E_CAL_COMPONENT(part->data));
            g_slist_free_full(parts, g_object_unref);
        }
    }
    // Adds what the first pass did not cover. With a weekly event, its moved occurrence and a
    // single event found, the first pass took both parts of the weekly one and only the single
    // event is added here.
    for (GSList* item = found; item; item = item->next) {
        auto* component = E_CAL_COMPONENT(item->data);
        const char* uid = e_cal_component_get_uid(component);
        if (e_cal_component_get_vtype(component) == E_CAL_COMPONENT_EVENT && !(uid && whole.contains(uid)))
            add(component);
    }
    g_slist_free_full(found, g_object_unref);
    return out;
}

// Collects the user's own addresses from the enabled mail identities, aliases included. Needs a
// connected registry; an address used by two identities appears twice.
std::vector<QString> EdsDesktopCalendars::identityAddresses() const
{
    std::vector<QString> addresses;
    GList* identities = e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* item = identities; item; item = item->next) {
        auto* identity = static_cast<ESourceMailIdentity*>(e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        const QString address = fromUtf8(e_source_mail_identity_get_address(identity)).trimmed();
        if (!address.isEmpty())
            addresses.push_back(address);
        // The aliases are the table's keys, which belong to it, so they are copied before it is
        // released. The result is null for an identity without aliases.
        if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
            GHashTableIter iter;
            gpointer key = nullptr;
            g_hash_table_iter_init(&iter, aliases);
            while (g_hash_table_iter_next(&iter, &key, nullptr))
                if (const QString alias = fromUtf8(static_cast<const char*>(key)).trimmed(); !alias.isEmpty())
                    addresses.push_back(alias);
            g_hash_table_unref(aliases);
        }
    }
    g_list_free_full(identities, g_object_unref);
    return addresses;
}

DesktopCalendarSnapshot EdsDesktopCalendars::read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden)
{
    return onThread([&] {
        DesktopCalendarSnapshot snapshot;
        // The snapshot returned here never had `available` set, which tells a desktop without EDS
        // from one that has no calendars.
        if (!connectRegistry())
            return snapshot;
        snapshot.available = true;
        snapshot.ownAddresses = identityAddresses();
        ESource* defaultSource = e_source_registry_ref_default_calendar(m_registry);
        // The UID is copied into a string before the source that owns it is released.
        const std::string defaultUID = defaultSource ? e_source_get_uid(defaultSource) : "";
        if (defaultSource)
            g_object_unref(defaultSource);

        // Hidden calendars are entered too, so hiding one that was already opened does not close
        // it below.
        std::set<std::string> enabled;
        GList* sources = e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item; item = item->next) {
            ESource* source = E_SOURCE(item->data);
            const std::string uid = e_source_get_uid(source);
            enabled.insert(uid);
            DesktopCalendar calendar;
            calendar.id = QString::fromStdString(uid);
            calendar.title = fromUtf8(e_source_get_display_name(source));
            // The parent source is the account that the calendar belongs to; a calendar without
            // one leaves `accountName` unset.
            if (const char* parentUID = e_source_get_parent(source))
                if (ESource* parent = e_source_registry_ref_source(m_registry, parentUID)) {
                    calendar.accountName = fromUtf8(e_source_get_display_name(parent));
                    g_object_unref(parent);
                }
            auto* selectable = static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
            calendar.color = fromUtf8(e_source_selectable_get_color(selectable)).trimmed();
            calendar.isDefault = uid == defaultUID;
            // Added before the check for hidden ones: a hidden calendar is still listed, but it is
            // neither opened nor read.
            snapshot.calendars.push_back(calendar);
            if (std::ranges::find(hidden, calendar.id) != hidden.end())
                continue;
            QString problem;
            ECalClient* opened = client(source, &problem);
            // One calendar that fails adds a sentence to the problems and the others are still
            // read.
            if (!opened) {
                snapshot.problems.push_back(problem);
                continue;
            }
            // `client` has just made or found this entry, so the lookup creates no empty one.
            Calendar& state = m_calendars[uid];
            if (!state.ownAddress.isEmpty())
                snapshot.ownAddresses.push_back(state.ownAddress);
            // The view opens before the events are read: a change that lands in between is
            // reported, not lost until the next one.
            if (m_wantViews)
                openView(state);
            // `problem` is still empty at this point, so text in it afterwards comes from this
            // call. A calendar whose events failed to load keeps its entry, with no events in it.
            DesktopCalendarEvents events{calendar.id, components(opened, start, end, &problem)};
            if (!problem.isEmpty())
                snapshot.problems.push_back(problem);
            snapshot.events.push_back(std::move(events));
        }
        g_list_free_full(sources, g_object_unref);

        // Calendars that were disabled or removed meanwhile are closed.
        for (auto it = m_calendars.begin(); it != m_calendars.end();) {
            if (enabled.contains(it->first)) {
                ++it;
                continue;
            }
            // Done here and not through `closeViews`, which would also close the views of the
            // calendars that stay.
            if (it->second.view) {
                g_signal_handlers_disconnect_by_data(it->second.view, this);
                e_cal_client_view_stop(it->second.view, nullptr);
                g_object_unref(it->second.view);
            }
            g_object_unref(it->second.client);
            it = m_calendars.erase(it);
        }
        return snapshot;
    });
}

// Saves to the desktop's default calendar. No read is needed first, since the registry and the
// client are opened here if they are not yet. The error is a sentence for the user, while EDS's
// own message goes only to the log.
std::expected<void, QString> EdsDesktopCalendars::createEvent(const QByteArray& vevent)
{
    return onThread([&]() -> std::expected<void, QString> {
        if (!connectRegistry())
            return std::unexpected(edsText("The desktop's calendars are not available."));
        ESource* source = e_source_registry_ref_default_calendar(m_registry);
        if (!source)
            return std::unexpected(edsText("No calendar accepts new events."));
        QString problem;
        ECalClient* opened = client(source, &problem);
        // Only the client is needed from here on, and the map keeps that alive.
        g_object_unref(source);
        if (!opened)
            return std::unexpected(problem);
        if (e_client_is_readonly(E_CLIENT(opened)))
            return std::unexpected(edsText("No calendar accepts new events."));
        ICalComponent* component = i_cal_component_new_from_string(vevent.constData());
        // Null means the text did not parse as iCalendar; nothing has been sent to the calendar
        // then.
        if (!component)
            return std::unexpected(edsText("The event could not be saved."));
        GError* raw = nullptr;
        const bool saved = e_cal_client_create_object_sync(opened, component, E_CAL_OPERATION_FLAG_NONE, nullptr, m_cancellable, &raw);
        Error error(raw);
        g_object_unref(component);
        if (!saved) {
            qCWarning(lcEds) << "an event could not be saved:" << message(error.get());
            return std::unexpected(edsText("The event could not be saved."));
        }
        return {};
    });
}

// An empty function ends the watching. Calling again with another function just swaps the
// callback, as views already open are left alone.
void EdsDesktopCalendars::watch(std::function<void()> changed)
{
    // Noted before the move, after which `changed` can no longer be asked.
    const bool on = bool(changed);
    {
        std::scoped_lock lock(m_watchMutex);
        m_changed = std::move(changed);
    }
    // Called from the main thread: the views open or close on the EDS thread, unwaited. Calendars
    // not read yet get their view at their first read.
    if (!on && !m_thread.joinable())
        return;
    post([this, on] {
        // Kept for `read`, which opens views for calendars it meets later.
        m_wantViews = on;
        if (on) {
            for (auto& [uid, calendar] : m_calendars)
                openView(calendar);
        } else {
            closeViews();
        }
    });
}

} // namespace

} // namespace kv

// The module's one entry; the program owns what it returns.
extern "C" Q_DECL_EXPORT kv::DesktopCalendars* kestrovaMakeDesktopCalendars()
{
    // Making the object starts no thread and contacts no service; the first `read`, `createEvent`
    // or `watch` with a callback does.
    return new kv::EdsDesktopCalendars();
}
