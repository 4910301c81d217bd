#include "platform/linux/atspi_accessible_text.h"

#include "platform/async.h"
#include "platform/lazy/lazy_atspi.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMetaObject>
#include <QPromise>

#include <atspi/atspi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

// How long a program on the bus has to answer each question.
constexpr std::chrono::milliseconds kBusTimeout{1000};
// A failure that took nearly all of it was no answer.
constexpr std::chrono::milliseconds kUnansweredAfter = kBusTimeout * 9 / 10;

// A reference-counted AT-SPI object.
struct ObjectRef {
    AtspiAccessible* object = nullptr;
    ObjectRef() = default;
    explicit ObjectRef(AtspiAccessible* o) : object(o) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(ObjectRef&& other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    ~ObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
};

bool hasState(AtspiAccessible* object, AtspiStateType state, bool* unanswered = nullptr)
{
    // No set at all is a question its program did not answer (it timed out, or failed).
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set && unanswered)
        *unanswered = true;
    const bool has = set && atspi_state_set_contains(set, state);
    if (set)
        g_object_unref(set);
    return has;
}

std::int64_t processOf(AtspiAccessible* object)
{
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &error);
    if (error) {
        g_error_free(error);
        return 0;
    }
    return pid;
}

// What a field's text interface answered: its text, and the length it gave for it.
struct BusText {
    QString text;
    gint count = 0;
};

// None when the program did not answer (in time). A program slow to answer can also leave
// the library answering an empty text without an error, so offsets are checked against it.
std::optional<BusText> textOf(AtspiText* text)
{
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    gchar* bytes = atspi_text_get_text(text, 0, count, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    BusText out{QString::fromUtf8(bytes), count};
    g_free(bytes);
    return out;
}

// How a field counts the offsets it takes and gives. The bus means characters (code points),
// and GTK counts so; Qt (6.4) counts UTF-16 units, and says so only through the length it gives
// for its own text, which differs from the character count where the text holds a character
// beyond the first plane. Without one the two agree for every offset in the text.
enum class OffsetUnits { either, codePoints, utf16 };

OffsetUnits unitsOf(const BusText& read)
{
    if (codePointOffset(read.text, read.text.size()) == read.text.size())
        return OffsetUnits::either;
    return read.count == read.text.size() ? OffsetUnits::utf16 : OffsetUnits::codePoints;
}

// A UTF-16 offset into `text` as the field counts it, and back.
qsizetype toField(const QString& text, qsizetype offset, OffsetUnits units)
{
    return units == OffsetUnits::utf16 ? offset : codePointOffset(text, offset);
}

qsizetype fromField(const QString& text, qsizetype offset, OffsetUnits units)
{
    return units == OffsetUnits::utf16 ? offset : utf16Offset(text, offset);
}

// The focused object below `node`, depth first, looking at no more than `budget` objects.
// `unanswered` is set when a question on the way got no answer: none found then says nothing.
AtspiAccessible* findFocused(AtspiAccessible* node, int& budget, bool& unanswered)
{
    if (--budget < 0)
        return nullptr;
    if (hasState(node, ATSPI_STATE_FOCUSED, &unanswered)) {
        g_object_ref(node);
        return node;
    }
    GError* error = nullptr;
    const gint children = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        unanswered = true;
        return nullptr;
    }
    for (gint i = 0; i < children && budget > 0; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            unanswered = true;
            continue;
        }
        if (!child)
            continue;
        AtspiAccessible* found = findFocused(child, budget, unanswered);
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

} // namespace

// Everything of libatspi lives on one thread of its own, the bus thread: its calls are blocking
// round trips to the programs asked, which a program that hangs holds for the bus's time-out,
// and libatspi is no thread-safe library, so its connection, its cache and its focus events are
// all served there, from a main loop on a context of the thread's own.
struct AtspiAccessibleText::State {
    // Bus thread only.
    bool failed = false;
    // Who served the accessibility bus on the session bus when libatspi started on it.
    QString busOwner;
    AtspiEventListener* listener = nullptr;
    ObjectRef focused;

    // Read on any thread: whether the bus was started (nothing can be focused before).
    std::atomic<bool> started = false;
    // What the bus thread last learnt of the focused object, for the password check that is
    // asked at every key: its process and whether it is a focused password field. A program
    // that did not answer (slow past the bus's time-out) may have one: unknown counts as one
    // for that process until the next focus event or check learns better.
    enum class Password { no, yes, unknown };
    // kEveryProcess: whichever process asks (the bus cannot be reached).
    static constexpr std::int64_t kEveryProcess = -1;
    std::mutex publishedMutex;
    std::int64_t publishedPid = 0;
    Password publishedPassword = Password::no;
    // A refresh of the above is queued on the bus thread.
    std::atomic<bool> refreshQueued = false;

    // Who follows the focus events, by number; told on the main thread. Taken out there too, so
    // an event already on its way to one that left finds it gone and tells nobody.
    std::mutex observersMutex;
    std::map<std::uint64_t, std::function<void(bool)>> observers;
    std::uint64_t nextObserver = 0;
    // After a focus event, on the bus thread: each observer hears on the main thread.
    void tellObservers(const std::shared_ptr<State>& self);
    std::weak_ptr<State> weakSelf;

    void publish(std::int64_t pid, Password password)
    {
        const std::lock_guard lock(publishedMutex);
        publishedPid = pid;
        publishedPassword = password;
    }
    // Whether nothing typed in `pid`'s window may be matched: a password field has the focus
    // there, or its program did not say.
    bool published(std::int64_t pid)
    {
        const std::lock_guard lock(publishedMutex);
        return publishedPassword != Password::no && (publishedPid == pid || publishedPid == kEveryProcess);
    }
    // Set as the object goes: the calls still queued answer at once, without the bus, so that
    // the program's end waits for the one under way at most.
    std::atomic<bool> stopping = false;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    // Whether the thread has ended, and whether the object that went left it to the quit (see
    // the destructor); under the mutex.
    std::mutex endMutex;
    std::condition_variable endChanged;
    bool ended = false;
    bool leftToTheQuit = false;

    // The event is ours to free.
    static void onFocus(AtspiEvent* event, void* data)
    {
        auto* state = static_cast<State*>(data);
        if (event->source && event->detail1 == 1) {
            g_object_ref(event->source);
            state->focused = ObjectRef(event->source);
        } else if (event->source && event->source == state->focused.object) {
            state->focused = ObjectRef(); // it lost the focus
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        state->publishFocused();
        if (auto self = state->weakSelf.lock())
            state->tellObservers(self);
    }

    // Learns the focused object's process and role (round trips to its program), on the bus
    // thread.
    void publishFocused();
    // Whether the accessibility bus libatspi started on is still the session's, published when
    // not: libatspi stays on the bus it started on (a bus that came back after its launcher
    // ended is one this program cannot ask: every check answers unknown from then on), and
    // with no bus at all there is nothing to ask, as before the start. A round trip to the
    // session bus's daemon, on the bus thread.
    bool busReachable();
    // After a search of `pid`'s tree that found no focused object: unknown when a question of
    // the search went unanswered.
    void publishSearched(std::int64_t pid, bool unanswered) { publish(unanswered ? pid : 0, unanswered ? Password::unknown : Password::no); }

    // The thread's own reference keeps the state until the loop has ended, whenever the object
    // that made it goes.
    static void run(std::shared_ptr<State> state)
    {
        g_main_context_push_thread_default(state->context);
        // The connection libatspi opens to each program asked is served here from its start.
        lazy::serveAtspiConnectionsOn(state->context);
        g_main_loop_run(state->loop);
        if (state->listener) {
            atspi_event_listener_deregister(state->listener, "object:state-changed:focused", nullptr);
            g_object_unref(state->listener);
            state->listener = nullptr;
        }
        state->focused = ObjectRef();
        g_main_context_pop_thread_default(state->context);
        // Calls still queued end with their fallbacks as the context goes.
        g_main_loop_unref(state->loop);
        g_main_context_unref(state->context);
        const std::lock_guard lock(state->endMutex);
        state->ended = true;
        if (state->leftToTheQuit)
            async_detail::shortThreadEnded();
        state->endChanged.notify_all();
    }
};

namespace {

// `work` on the bus thread, its answer through the future; `fallback` where the thread ended,
// or began to, before it ran.
template <typename Result, typename Work>
QFuture<Result> onBusThread(GMainContext* context, const std::atomic<bool>& stopping, Work work, Result fallback)
{
    struct Job {
        QPromise<Result> promise;
        Work work;
        Result fallback;
        const std::atomic<bool>& stopping;
        bool ran = false;
    };
    auto* job = new Job{QPromise<Result>(), std::move(work), std::move(fallback), stopping};
    job->promise.start();
    QFuture<Result> future = job->promise.future();
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* queued = static_cast<Job*>(data);
            if (queued->stopping)
                return G_SOURCE_REMOVE;
            queued->promise.addResult(queued->work());
            queued->ran = true;
            return G_SOURCE_REMOVE;
        },
        job,
        [](gpointer data) {
            auto* finished = static_cast<Job*>(data);
            if (!finished->ran)
                finished->promise.addResult(std::move(finished->fallback));
            finished->promise.finish();
            delete finished;
        });
    return future;
}

} // namespace

AtspiAccessibleText::AtspiAccessibleText() : d(std::make_shared<State>())
{
    d->weakSelf = d;
    d->context = g_main_context_new();
    d->loop = g_main_loop_new(d->context, FALSE);
    d->thread = std::thread(&State::run, d);
}

AtspiAccessibleText::~AtspiAccessibleText()
{
    d->stopping = true;
    // Quit from the bus thread itself: a quit before the loop runs would be lost. The thread lets
    // go of the context as soon as it has quit, which can be before the invocation here has
    // finished with it (waking the context, letting go of the source it attached): this call
    // holds a reference of its own meanwhile.
    GMainContext* context = g_main_context_ref(d->context);
    g_main_context_invoke(context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, d->loop);
    g_main_context_unref(context);
    // The thread ends within moments once its loop has quit, unless a call there waits on a
    // program that does not answer, which can take the bus's time-out per question: it is waited
    // for within the quit's bound. Left running, it would go on inside libatspi, GObject and
    // libdbus (starting the bus even, loading them) while the exit handlers tear down what they
    // build on; so it is left to the quit as work it cuts short, which then ends the process
    // without those handlers. Nothing queued there touches this object.
    std::unique_lock lock(d->endMutex);
    if (d->endChanged.wait_until(lock, quitWaitDeadline(kBusTimeout * 2).deadline<std::chrono::steady_clock>(),
                                 [this] { return d->ended; })) {
        lock.unlock();
        d->thread.join();
        return;
    }
    d->leftToTheQuit = true;
    async_detail::shortThreadStarting();
    lock.unlock();
    d->thread.detach();
}

namespace {

bool ensureStarted(AtspiAccessibleText::State& state)
{
    auto* d = &state;
    if (d->started)
        return true;
    // A job already under way as the object goes does not start the bus: the quit would meet
    // the library's loading, and the connections it opens, on the way out.
    if (d->failed || d->stopping)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
        return false; // checked again next time: the bus may come up later
    if (d->stopping)
        return false;
    if (atspi_init() > 1) {
        d->failed = true;
        return false;
    }
    // libatspi cannot be started again on another bus: atspi_exit keeps its table of programs
    // by their names on the bus, which a new bus hands out again from the start, and its main
    // context, so the bus it started on is the one it keeps (see busReachable).
    d->busOwner = bus.interface()->serviceOwner(QStringLiteral("org.a11y.Bus")).value();
    // libatspi's connections are served by this thread's context from their start (see run);
    // those an earlier object's thread served, and libatspi's queue of events, move here.
    atspi_set_main_context(d->context);
    atspi_set_timeout(int(kBusTimeout.count()), int(kBusTimeout.count()));
    d->listener = atspi_event_listener_new(&AtspiAccessibleText::State::onFocus, d, nullptr);
    atspi_event_listener_register(d->listener, "object:state-changed:focused", nullptr);
    d->started = true;
    return true;
}

// The focused object the events named, held for the length of a look at it: a focus event
// dispatched while one of the look's questions waits for its answer replaces, and so frees, the
// one the state remembers.
ObjectRef heldFocus(const AtspiAccessibleText::State& state)
{
    if (state.focused.object)
        g_object_ref(state.focused.object);
    return ObjectRef(state.focused.object);
}

// The focused object of `pid`: the one focus events named, else a search of its tree, which sets
// `unanswered` (when given) where a question in it got no answer.
AtspiAccessible* focusedOf(AtspiAccessible* remembered, std::int64_t pid, bool* unanswered = nullptr)
{
    if (remembered && processOf(remembered) == pid && hasState(remembered, ATSPI_STATE_FOCUSED)) {
        g_object_ref(remembered);
        return remembered;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, &error);
    AtspiAccessible* found = nullptr;
    bool searchUnanswered = false;
    for (gint i = 0; !error && i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (!app)
            continue;
        if (processOf(app) == pid) {
            int budget = 4000;
            found = findFocused(app, budget, searchUnanswered);
        }
        g_object_unref(app);
    }
    if (error) {
        g_error_free(error);
        searchUnanswered = true;
    }
    if (unanswered && !found && searchUnanswered)
        *unanswered = true;
    g_object_unref(desktop);
    return found;
}

using Field = AccessibleText::Field;
using Focus = AccessibleText::Focus;

std::optional<Field> fieldOnBusThread(AtspiAccessibleText::State& state, std::int64_t pid)
{
    auto* d = &state;
    if (pid <= 0 || !ensureStarted(state))
        return std::nullopt;
    const ObjectRef remembered = heldFocus(state);
    ObjectRef focused(focusedOf(remembered.object, pid));
    if (!focused.object || !hasState(focused.object, ATSPI_STATE_EDITABLE))
        return std::nullopt;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(focused.object);
    AtspiText* text = atspi_accessible_get_text_iface(focused.object);
    std::optional<Field> field;
    const std::optional<BusText> content = editable && text ? textOf(text) : std::nullopt;
    if (content) {
        Field f;
        f.text = content->text;
        const OffsetUnits units = unitsOf(*content);
        GError* error = nullptr;
        const gint caret = atspi_text_get_caret_offset(text, &error);
        gint start = caret, end = caret;
        if (!error && atspi_text_get_n_selections(text, &error) > 0 && !error) {
            if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
                if (range->end_offset > range->start_offset) {
                    start = range->start_offset;
                    end = range->end_offset;
                }
                g_free(range);
            }
        }
        // A caret beyond the text read: the text was not really read.
        const qsizetype last = toField(f.text, f.text.size(), units);
        if (!error && caret >= 0 && caret <= last && start >= 0 && start <= last && end <= last) {
            f.selectionStart = fromField(f.text, start, units);
            f.selectionLength = fromField(f.text, end, units) - f.selectionStart;
            field = f;
        }
        if (error)
            g_error_free(error);
    }
    if (editable)
        g_object_unref(editable);
    if (text)
        g_object_unref(text);
    return field;
}

bool passwordFocusedOnBusThread(AtspiAccessibleText::State& state, std::int64_t pid)
{
    // The last field focus events named. It counts only in the window the keys go to: a
    // prompt that went away takes its field with it without a focus event, and its state as
    // last reported stays in the cache, so a program without a place on the bus (xterm) would
    // otherwise find keywords paused for good. Asked before anything started the bus, or
    // before a focus event named anything, the field with the focus is looked up in the tree of
    // the window's program: a fresh answer is never a mere "nothing known yet".
    if (pid <= 0 || !ensureStarted(state))
        return false;
    if (!state.busReachable())
        return state.published(pid);
    if (!state.focused.object) {
        bool unanswered = false;
        if (AtspiAccessible* found = focusedOf(nullptr, pid, &unanswered)) {
            state.focused = ObjectRef(found);
        } else {
            state.publishSearched(pid, unanswered);
            return state.published(pid);
        }
    }
    state.publishFocused();
    return state.published(pid);
}

// Whether a step that failed with `error` after `started` went unanswered, so that its program
// may still carry it out, late. libatspi keeps only the message of the bus's error (every one is
// ATSPI_ERROR_IPC to it), and a reply that did not come in time is libdbus's NoReply, whose
// message is libdbus's own; a program's refusal, however slow, is an answer (the object went, or
// does not take the request). libdbus also ends a call with that NoReply at once when the
// connection drops, which is no step under way either: only one that took the time-out counts.
bool unanswered(const GError* error, std::chrono::steady_clock::time_point started)
{
    static constexpr char kNoReply[] = "Did not receive a reply";
    return error && error->message && std::strncmp(error->message, kNoReply, sizeof kNoReply - 1) == 0
        && std::chrono::steady_clock::now() - started >= kUnansweredAfter;
}

// The length that makes the field take `text` whole, none where it cannot be known. Toolkits
// cut the inserted text to the length they are given, each counting it its own way: GTK in
// bytes, Qt in UTF-16 units (and pads a longer one with whatever lies past the text), the
// others in characters. Qt does not name itself, so a field that showed no count of its own
// (`units`) and names no toolkit is not given a text where the two counts differ.
std::optional<gint> insertionLength(AtspiAccessible* object, const QString& text, OffsetUnits units)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_toolkit_name(object, &error);
    const QString toolkit = QString::fromUtf8(name ? name : "").toLower();
    g_free(name);
    if (error)
        g_error_free(error);
    if (toolkit == QLatin1String("gtk") || toolkit == QLatin1String("gail"))
        return gint(text.toUtf8().size());
    if (units == OffsetUnits::utf16 || toolkit == QLatin1String("qt"))
        return gint(text.size());
    const qsizetype characters = codePointOffset(text, text.size());
    if (units == OffsetUnits::either && toolkit.isEmpty() && characters != text.size())
        return std::nullopt;
    return gint(characters);
}

AccessibleText::Edit replaceOnBusThread(AtspiAccessibleText::State& state, std::int64_t pid, qsizetype start, qsizetype length,
                                        const QString& replacement)
{
    using Edit = AccessibleText::Edit;
    auto* d = &state;
    if (!ensureStarted(state))
        return Edit::refused;
    // Its program too slow to say which object has the focus: nothing is asked to change. The
    // search takes the time-out then, though libatspi answers an unanswered state question
    // with an empty set, as it answers an unanswered text with an empty one.
    const auto finding = std::chrono::steady_clock::now();
    bool searchUnanswered = false;
    ObjectRef focused(focusedOf(d->focused.object, pid, &searchUnanswered));
    if (!focused.object)
        return searchUnanswered || std::chrono::steady_clock::now() - finding >= kUnansweredAfter ? Edit::unanswered : Edit::refused;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(focused.object);
    AtspiText* text = atspi_accessible_get_text_iface(focused.object);
    Edit edit = Edit::refused;
    // Unread, or too short for the range (not really read), the offsets cannot be placed:
    // nothing is edited.
    const auto reading = std::chrono::steady_clock::now();
    BusText read;
    bool placed = false;
    if (editable && text) {
        if (std::optional<BusText> answered = textOf(text)) {
            read = std::move(*answered);
            placed = start >= 0 && length >= 0 && start + length <= read.text.size();
        } else if (std::chrono::steady_clock::now() - reading >= kUnansweredAfter) {
            edit = Edit::unanswered;
        }
    }
    const OffsetUnits units = placed ? unitsOf(read) : OffsetUnits::either;
    const std::optional<gint> insertion = placed ? insertionLength(focused.object, replacement, units) : std::nullopt;
    // A text without a length the field takes it whole by is refused before anything changes:
    // keys type it.
    if (placed && insertion) {
        const QString& current = read.text;
        const gint from = gint(toField(current, start, units));
        const gint to = gint(toField(current, start + length, units));
        GError* error = nullptr;
        auto step = std::chrono::steady_clock::now();
        const bool deleted = from == to || atspi_editable_text_delete_text(editable, from, to, &error);
        if (!deleted || error) {
            edit = unanswered(error, step) ? Edit::deletionUnanswered : Edit::refused;
        } else if (replacement.isEmpty()) {
            edit = Edit::done;
        } else {
            const QByteArray bytes = replacement.toUtf8();
            step = std::chrono::steady_clock::now();
            const bool inserted = atspi_editable_text_insert_text(editable, from, bytes.constData(), *insertion, &error);
            edit = inserted && !error ? Edit::done : unanswered(error, step) ? Edit::insertionUnanswered : Edit::refused;
        }
        if (error)
            g_error_free(error);
    }
    if (editable)
        g_object_unref(editable);
    if (text)
        g_object_unref(text);
    return edit;
}

bool setCaretOnBusThread(AtspiAccessibleText::State& state, std::int64_t pid, qsizetype offset)
{
    auto* d = &state;
    if (!ensureStarted(state))
        return false;
    ObjectRef focused(focusedOf(d->focused.object, pid));
    AtspiText* text = focused.object ? atspi_accessible_get_text_iface(focused.object) : nullptr;
    if (!text)
        return false;
    const std::optional<BusText> current = textOf(text);
    if (!current || offset < 0 || offset > current->text.size()) {
        g_object_unref(text);
        return false;
    }
    GError* error = nullptr;
    const bool ok = atspi_text_set_caret_offset(text, gint(toField(current->text, offset, unitsOf(*current))), &error);
    if (error)
        g_error_free(error);
    g_object_unref(text);
    return ok && !error;
}

// The focused object in the active window of a program other than ours, looked for window by
// window. Focus events do not tell everything: a window given the keyboard back (GNOME's hand-back
// after its own question) often focuses its widget again without one, and a question that closes
// takes its focused object with it without one either, so the events alone would say nothing
// has the focus while the app in front has it back, or long before it has.
AtspiAccessible* focusedInActiveWindow()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    const std::int64_t own = QCoreApplication::applicationPid();
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, &error);
    AtspiAccessible* found = nullptr;
    for (gint i = 0; !error && i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (!app)
            continue;
        if (processOf(app) != own) {
            GError* windowError = nullptr;
            const gint windows = atspi_accessible_get_child_count(app, &windowError);
            for (gint j = 0; !windowError && j < windows && j < 32 && !found; ++j) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, j, &windowError);
                if (!window)
                    continue;
                if (hasState(window, ATSPI_STATE_ACTIVE)) {
                    int budget = 500;
                    // A window that did not answer is passed over here: the focus then reads
                    // as nothing, and the wait before typing goes on as it does without one.
                    bool unanswered = false;
                    found = findFocused(window, budget, unanswered);
                }
                g_object_unref(window);
            }
            if (windowError)
                g_error_free(windowError);
        }
        g_object_unref(app);
    }
    if (error)
        g_error_free(error);
    g_object_unref(desktop);
    return found;
}

Focus focusOnBusThread(AtspiAccessibleText::State& state)
{
    auto* d = &state;
    Focus focus;
    if (!ensureStarted(state))
        return focus;
    focus.kind = Focus::Kind::nothing;
    ObjectRef held = heldFocus(state);
    if (!held.object || !hasState(held.object, ATSPI_STATE_FOCUSED)) {
        AtspiAccessible* found = focusedInActiveWindow();
        if (!found)
            return focus;
        g_object_ref(found);
        d->focused = ObjectRef(found);
        held = ObjectRef(found);
    }
    AtspiAccessible* const object = held.object;
    const std::int64_t pid = processOf(object);
    if (pid <= 0)
        return focus;
    focus.kind = Focus::Kind::object;
    focus.pid = pid;
    GError* error = nullptr;
    if (AtspiAccessible* application = atspi_accessible_get_application(object, &error)) {
        if (gchar* name = atspi_accessible_get_name(application, nullptr)) {
            focus.application = QString::fromUtf8(name);
            g_free(name);
        }
        g_object_unref(application);
    }
    if (error)
        g_error_free(error);
    return focus;
}

} // namespace

bool AtspiAccessibleText::State::busReachable()
{
    if (!started)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString owner = bus.isConnected() && bus.interface()
        ? bus.interface()->serviceOwner(QStringLiteral("org.a11y.Bus")).value()
        : QString();
    if (owner.isEmpty()) {
        publish(0, Password::no);
        return false;
    }
    // An owner not learnt at the start (it went away meanwhile) cannot be told from another.
    if (owner != busOwner && !busOwner.isEmpty()) {
        publish(kEveryProcess, Password::unknown);
        return false;
    }
    return true;
}

void AtspiAccessibleText::State::publishFocused()
{
    if (!started) {
        publish(0, Password::no);
        return;
    }
    if (!busReachable())
        return;
    if (!focused.object) {
        publish(0, Password::no);
        return;
    }
    // The process comes from the bus itself; none is a program that left the bus, and its
    // fields with it.
    const ObjectRef held = heldFocus(*this);
    const std::int64_t pid = processOf(held.object);
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(held.object, &error);
    // A focus event that came while the questions waited has published the newer focus.
    if (focused.object != held.object) {
        if (error)
            g_error_free(error);
        return;
    }
    if (error) {
        // Its program did not answer in time: the field may well be a password's.
        g_error_free(error);
        publish(pid, Password::unknown);
        return;
    }
    if (role != ATSPI_ROLE_PASSWORD_TEXT) {
        publish(pid, Password::no);
        return;
    }
    bool unanswered = false;
    const bool focusedNow = hasState(held.object, ATSPI_STATE_FOCUSED, &unanswered);
    if (focused.object != held.object)
        return;
    publish(pid, focusedNow ? Password::yes : unanswered ? Password::unknown : Password::no);
}

void AtspiAccessibleText::State::tellObservers(const std::shared_ptr<State>& self)
{
    bool password = false;
    {
        const std::lock_guard lock(publishedMutex);
        password = publishedPassword == Password::yes;
    }
    std::vector<std::uint64_t> ids;
    {
        const std::lock_guard lock(observersMutex);
        for (const auto& entry : observers)
            ids.push_back(entry.first);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (ids.empty() || !app)
        return;
    QMetaObject::invokeMethod(app, [weak = std::weak_ptr<State>(self), ids = std::move(ids), password] {
        for (const std::uint64_t id : ids) {
            const auto state = weak.lock();
            if (!state)
                return;
            std::function<void(bool)> changed;
            {
                const std::lock_guard lock(state->observersMutex);
                const auto it = state->observers.find(id);
                if (it == state->observers.end())
                    continue; // left after the event came
                changed = it->second;
            }
            changed(password);
        }
    }, Qt::QueuedConnection);
}

bool AtspiAccessibleText::isPasswordFocused(std::int64_t pid)
{
    // Asked at every key the user types: nothing to ask before the bus runs, and the answer is
    // what the bus thread last learnt, brought up to date there for the next key.
    if (pid <= 0 || !d->started)
        return false;
    if (!d->refreshQueued.exchange(true))
        (void)onBusThread(d->context, d->stopping, [state = d] {
            state->refreshQueued = false;
            state->publishFocused();
            return true;
        }, false);
    return d->published(pid);
}

QFuture<bool> AtspiAccessibleText::readPasswordFocused(std::int64_t pid)
{
    // Starts the bus where nothing has yet: the answer lets a keyword expand.
    if (pid <= 0)
        return QtFuture::makeReadyFuture(false);
    return onBusThread(d->context, d->stopping, [state = d, pid] { return passwordFocusedOnBusThread(*state, pid); }, false);
}

QFuture<std::optional<AccessibleText::Field>> AtspiAccessibleText::readFocusedField(std::int64_t pid)
{
    return onBusThread(d->context, d->stopping, [state = d, pid] { return fieldOnBusThread(*state, pid); }, std::optional<Field>());
}

QFuture<AccessibleText::Edit> AtspiAccessibleText::replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text)
{
    return onBusThread(d->context, d->stopping, [state = d, pid, start, length, text] { return replaceOnBusThread(*state, pid, start, length, text); },
                       Edit::refused);
}

QFuture<bool> AtspiAccessibleText::setCaretLater(std::int64_t pid, qsizetype offset)
{
    return onBusThread(d->context, d->stopping, [state = d, pid, offset] { return setCaretOnBusThread(*state, pid, offset); }, false);
}

Subscription AtspiAccessibleText::observeFocus(std::function<void(bool)> changed)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(d->observersMutex);
        id = ++d->nextObserver;
        d->observers.emplace(id, std::move(changed));
    }
    // The bus starts on its own thread, as for any call; its focus events come there.
    (void)onBusThread(d->context, d->stopping, [state = d] { return ensureStarted(*state); }, false);
    return Subscription([weak = std::weak_ptr<State>(d), id] {
        if (auto state = weak.lock()) {
            const std::lock_guard lock(state->observersMutex);
            state->observers.erase(id);
        }
    });
}

QFuture<AccessibleText::Focus> AtspiAccessibleText::readFocus()
{
    return onBusThread(d->context, d->stopping, [state = d] { return focusOnBusThread(*state); }, Focus());
}

} // namespace kv
