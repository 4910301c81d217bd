// The CLIPBOARD selection over the program's X11 session. Ownership changes come from XFixes;
// what we own is served on the session's connection (large data by INCR); reads of what others
// own run on a worker over the session's second connection, with a deadline per reply and one
// per transfer, so a program that never answers costs a worker a few seconds and the
// interface nothing.

#include "platform/async.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/observable.h"
#include "platform/pasteboard.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace kv {

Q_LOGGING_CATEGORY(lcX11Pasteboard, "com.kestrova.pasteboard")

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kReplyDeadline = std::chrono::seconds(1);
constexpr auto kTransferDeadline = std::chrono::seconds(3);
// Larger data goes by INCR, in chunks of this size.
constexpr qsizetype kIncrChunk = 256 * 1024;

// Waits for the first event that `accept` takes, until `deadline`; other events are dropped.
template <typename Accept>
xcb_generic_event_t* waitForEvent(xcb_connection_t* c, SteadyClock::time_point deadline, Accept accept)
{
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if (accept(event))
                return event;
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&descriptor, 1, int(left));
    }
}

class X11SelectionReader final : public PasteboardReader {
public:
    X11SelectionReader(X11Session::SelectionReadConnection& link) : m_link(link), m_c(link.connection)
    {
        xcbInternAtoms(m_c, {
            {&m_clipboard, "CLIPBOARD"},
            {&m_incr, "INCR"},
        });
        if (m_link.property == XCB_NONE)
            m_link.property = xcbAtom(m_c, "KESTROVA_SELECTION");
        m_property = m_link.property;
    }

    QStringList types() override
    {
        if (m_types)
            return *m_types;
        m_types = QStringList();
        const auto bytes = convert(xcbAtom(m_c, "TARGETS"), 64 * 1024);
        if (!bytes)
            return {};
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(bytes->constData());
        const qsizetype count = bytes->size() / qsizetype(sizeof(xcb_atom_t));
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (qsizetype i = 0; i < count; ++i)
            cookies.push_back(xcb_get_atom_name(m_c, atoms[i]));
        for (auto cookie : cookies) {
            auto reply = xcbReply(xcb_get_atom_name_reply(m_c, cookie, nullptr));
            if (reply)
                *m_types << QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        }
        return *m_types;
    }

    std::optional<QByteArray> data(const QString& type, qint64 maxBytes) override
    {
        const QByteArray name = type.toLatin1();
        return convert(xcbAtom(m_c, name.constData()), maxBytes);
    }

private:
    // The read ended while its owner may still answer or send chunks into the property: later
    // reads ask for answers on another window, so none of that reaches them. An owner that
    // stalls at every read then costs no atom, which the server would keep till it ends.
    void abandonWindow()
    {
        ++m_link.abandonedReads;
        m_link.renewWindow();
    }

    std::optional<QByteArray> convert(xcb_atom_t target, qint64 maxBytes)
    {
        std::optional<QByteArray> result;
        if (!convertInto(target, maxBytes, result))
            abandonWindow();
        return result;
    }

    // False when the read ended before its owner was done with the property.
    bool convertInto(xcb_atom_t target, qint64 maxBytes, std::optional<QByteArray>& result)
    {
        if (target == XCB_ATOM_NONE)
            return true;
        const auto started = SteadyClock::now();
        xcb_delete_property(m_c, m_link.window, m_property);
        xcb_convert_selection(m_c, m_link.window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        xcb_generic_event_t* event = waitForEvent(m_c, started + kReplyDeadline, [&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            // A late answer to an earlier read names that read's property.
            return notify->requestor == m_link.window && notify->target == target
                   && (notify->property == m_property || notify->property == XCB_NONE);
        });
        if (!event)
            return false;
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_NONE;
        std::free(event);
        if (refused)
            return true;
        // No more than one byte past the most wanted is fetched: the owner may have made the
        // property as large as the server lets it by appending to it, and the reply would hold
        // all of it. What is past the limit is told by the bytes left after the read.
        const qint64 wanted = std::clamp<qint64>(maxBytes, 0, qint64(0x1fffffff) * 4);
        const std::uint32_t words = std::uint32_t(std::min<qint64>(0x1fffffff, (wanted + 1) / 4 + 1));
        auto reply = xcbReply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_link.window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
        if (!reply)
            return false;
        if (reply->type != m_incr) {
            result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                std::min<qint64>(xcb_get_property_value_length(reply.get()), wanted + 1));
            return true;
        }
        // INCR: deleting the property (done by the read above) asks for each next chunk; an
        // empty chunk ends the transfer.
        QByteArray bytes;
        const auto transferDeadline = started + kTransferDeadline;
        // Once more than the limit has come, the rest is let go unread: each chunk is deleted
        // without fetching it, so the owner sends on and ends the transfer with its empty chunk
        // rather than waiting for a deletion that never comes. Should the owner stall or the
        // transfer outlast its deadline, what came already tells the data is too long.
        bool pastLimit = false;
        for (;;) {
            const auto deadline = std::min(transferDeadline, SteadyClock::now() + kReplyDeadline);
            xcb_generic_event_t* next = waitForEvent(m_c, deadline, [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return notify->window == m_link.window && notify->atom == m_property
                       && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!next) {
                if (pastLimit)
                    result = std::move(bytes);
                return false;
            }
            std::free(next);
            // Past the limit nothing of the chunk is fetched: the reply tells only its length,
            // and deletes it when it is the empty last one.
            auto chunk = xcbReply(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 1, m_link.window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, pastLimit ? 0 : words),
                nullptr));
            if (!chunk) {
                xcb_flush(m_c);
                if (pastLimit)
                    result = std::move(bytes);
                return false;
            }
            const int length = xcb_get_property_value_length(chunk.get());
            if (length == 0 && chunk->bytes_after == 0) {
                xcb_flush(m_c);
                result = std::move(bytes);
                return true;
            }
            if (!pastLimit)
                bytes.append(static_cast<const char*>(xcb_get_property_value(chunk.get())), length);
            if (bytes.size() > maxBytes) {
                bytes.truncate(maxBytes + 1);
                pastLimit = true;
            }
            // A chunk not read to its end is not deleted by the read: it is deleted here, which
            // asks the owner for the next one.
            if (chunk->bytes_after > 0)
                xcb_delete_property(m_c, m_link.window, m_property);
            xcb_flush(m_c);
        }
    }

    X11Session::SelectionReadConnection& m_link;
    xcb_connection_t* m_c;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    std::optional<QStringList> m_types;
};

class X11Pasteboard final : public QObject, public Pasteboard {
public:
    X11Pasteboard(X11Session& session, std::chrono::milliseconds handOverLimit)
        : m_session(session), m_c(session.connection()), m_handOverLimit(handOverLimit)
    {
        session.internAtoms({
            {&m_clipboard, "CLIPBOARD"},
            {&m_targets, "TARGETS"},
            {&m_timestamp, "TIMESTAMP"},
            {&m_incr, "INCR"},
            {&m_text, "TEXT"},
            {&m_utf8String, "UTF8_STRING"},
        });
        m_atomType = XCB_ATOM_ATOM;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, session.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (const auto* xfixes = xcb_get_extension_data(m_c, &xcb_xfixes_id); xfixes && xfixes->present) {
            if (session.xfixesVersion().first == 0) // not asked at the opening
                std::free(xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 5, 0), nullptr));
            m_xfixesEvent = std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(m_c, m_window, m_clipboard,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        } else {
            qCWarning(lcX11Pasteboard) << "the X server lacks XFixes: copies are not noticed";
        }
        session.flush();
        m_events = session.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    }

    ~X11Pasteboard() override
    {
        // A read under way finishes within its deadline on the session's connection; its
        // result is dropped (the guard of `read`).
        m_events = {};
        xcb_destroy_window(m_c, m_window);
        xcb_flush(m_c);
    }

    bool isAvailable() const override { return m_xfixesEvent != 0; }
    std::int64_t changeCount() const override { return m_changeCount; }

    void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) override
    {
        std::shared_ptr<X11Session::SelectionReadConnection> link = m_session.selectionReadConnection();
        runOffMain(this, [link, work = std::move(work)]() mutable {
            const std::lock_guard lock(link->mutex);
            // Without the second connection (or with the session gone) there is nothing to
            // read; `done` still runs.
            if (link->open()) {
                X11SelectionReader reader(*link);
                work(reader);
            }
        }, [done = std::move(done)] {
            if (done)
                done();
        });
    }

    bool write(std::vector<PasteboardRepresentation> representations) override
    {
        std::map<xcb_atom_t, QByteArray> content;
        const auto add = [&](const char* name, const QByteArray& data) {
            const xcb_atom_t atom = xcbAtom(m_c, name);
            if (atom != XCB_NONE && !content.contains(atom))
                content[atom] = data;
        };
        for (const auto& representation : representations) {
            const QByteArray name = representation.type.toLatin1();
            add(name.constData(), representation.data);
            if (representation.type == u"text/plain;charset=utf-8") {
                // Older programs ask for the X names of text. STRING is Latin-1 by the ICCCM:
                // UTF-8 bytes under that name would reach them garbled, so they get the text
                // converted, "?" for what Latin-1 lacks.
                for (const char* alias : {"UTF8_STRING", "text/plain", "TEXT"})
                    add(alias, representation.data);
                add("STRING", QString::fromUtf8(representation.data).toLatin1());
            }
        }
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        auto owner = xcbReply(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        if (!owner || owner->owner != m_window) {
            qCWarning(lcX11Pasteboard) << "could not take the clipboard";
            return false;
        }
        m_content = std::move(content);
        m_owning = true;
        ++m_changeCount;
        m_session.drainSoon();
        m_changes.notify();
        return true;
    }

    bool offerAsPrimary() override
    {
        if (!m_owning)
            return false;
        xcb_set_selection_owner(m_c, m_window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        auto owner = xcbReply(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, XCB_ATOM_PRIMARY), nullptr));
        if (!owner || owner->owner != m_window) {
            qCWarning(lcX11Pasteboard) << "could not take the PRIMARY selection";
            return false;
        }
        m_primaryContent = m_content;
        m_owningPrimary = true;
        return true;
    }

    Subscription observeChanges(std::function<void()> callback) override { return m_changes.add(std::move(callback)); }
    // XFixes reports every new owner, and our own writes announce themselves above.
    bool announcesChanges() const override { return true; }
    Subscription observeFetched(std::function<void()> callback) override { return m_fetched.add(std::move(callback)); }

    void handOver(std::function<void()> done) override
    {
        const xcb_atom_t manager = xcbAtom(m_c, "CLIPBOARD_MANAGER");
        auto owner = xcbReply(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, manager), nullptr));
        if (!m_owning || !owner || owner->owner == XCB_NONE) {
            if (done)
                done();
            return;
        }
        // The manager asks for our targets (served as usual) and answers when it has them.
        m_handOverDone = std::move(done);
        m_manager = manager;
        xcb_convert_selection(m_c, m_window, manager, xcbAtom(m_c, "SAVE_TARGETS"), xcbAtom(m_c, "KESTROVA_SAVE"),
                              XCB_CURRENT_TIME);
        xcb_flush(m_c);
        QTimer::singleShot(m_handOverLimit, this, [this] { finishHandOver(); });
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
    };

    void handle(const xcb_generic_event_t* event)
    {
        const std::uint8_t type = event->response_type & 0x7f;
        if (m_xfixesEvent && type == m_xfixesEvent) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection != m_clipboard || notify->owner == m_window)
                return;
            ++m_changeCount;
            m_changes.notify();
            return;
        }
        switch (type) {
        case XCB_SELECTION_NOTIFY:
            if (reinterpret_cast<const xcb_selection_notify_event_t*>(event)->selection == m_manager)
                finishHandOver();
            break;
        case XCB_SELECTION_REQUEST: serve(reinterpret_cast<const xcb_selection_request_event_t*>(event)); break;
        case XCB_SELECTION_CLEAR:
            if (reinterpret_cast<const xcb_selection_clear_event_t*>(event)->selection == m_clipboard) {
                m_owning = false;
                m_content.clear();
            } else if (reinterpret_cast<const xcb_selection_clear_event_t*>(event)->selection == XCB_ATOM_PRIMARY) {
                m_owningPrimary = false;
                m_primaryContent.clear();
            }
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->state == XCB_PROPERTY_DELETE)
                continueTransfer(notify->window, notify->atom);
            break;
        }
        default: break;
        }
    }

    void serve(const xcb_selection_request_event_t* request)
    {
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.time = request->time;
        reply.requestor = request->requestor;
        reply.selection = request->selection;
        reply.target = request->target;
        const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
        reply.property = XCB_NONE;
        const bool primary = request->selection == XCB_ATOM_PRIMARY;
        const bool owned = primary ? m_owningPrimary : request->selection == m_clipboard && m_owning;
        const std::map<xcb_atom_t, QByteArray>& content = primary ? m_primaryContent : m_content;
        if (owned && request->owner == m_window) {
            if (request->target == m_targets) {
                std::vector<xcb_atom_t> atoms{m_targets, m_timestamp};
                for (const auto& [atom, data] : content)
                    atoms.push_back(atom);
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, property, m_atomType, 32,
                                    std::uint32_t(atoms.size()), atoms.data());
                reply.property = property;
            } else if (request->target == m_timestamp) {
                const std::uint32_t time = XCB_CURRENT_TIME;
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
                reply.property = property;
            } else if (auto it = content.find(request->target); it != content.end()) {
                const QByteArray& data = it->second;
                // TEXT asks for any encoding; the answer names the one it is in.
                const xcb_atom_t type = request->target == m_text ? m_utf8String : request->target;
                if (data.size() > kIncrChunk) {
                    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(m_c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    const std::uint32_t size = std::uint32_t(data.size());
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, property, m_incr, 32, 1, &size);
                    m_transfers.push_back({request->requestor, property, type, data, 0});
                } else {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
                                        std::uint32_t(data.size()), data.constData());
                    notifyFetchedSoon();
                }
                reply.property = property;
            }
        }
        xcb_send_event(m_c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
        xcb_flush(m_c);
    }

    void continueTransfer(xcb_window_t window, xcb_atom_t property)
    {
        for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
            if (it->requestor != window || it->property != property)
                continue;
            const qsizetype length = std::min(kIncrChunk, it->data.size() - it->offset);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, property, it->type, 8, std::uint32_t(length),
                                it->data.constData() + it->offset);
            it->offset += length;
            if (length == 0) {
                const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &none);
                m_transfers.erase(it);
                notifyFetchedSoon();
            }
            xcb_flush(m_c);
            return;
        }
    }

    void finishHandOver()
    {
        if (auto done = std::exchange(m_handOverDone, {}))
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    }

    // After the event handler has returned, never inside it.
    void notifyFetchedSoon()
    {
        QMetaObject::invokeMethod(this, [this] { m_fetched.notify(); }, Qt::QueuedConnection);
    }

    X11Session& m_session;
    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = XCB_NONE, m_targets = XCB_NONE, m_timestamp = XCB_NONE, m_incr = XCB_NONE, m_atomType = XCB_NONE;
    xcb_atom_t m_text = XCB_NONE, m_utf8String = XCB_NONE;
    std::uint8_t m_xfixesEvent = 0;
    std::int64_t m_changeCount = 0;
    bool m_owning = false;
    std::map<xcb_atom_t, QByteArray> m_content;
    bool m_owningPrimary = false;
    std::map<xcb_atom_t, QByteArray> m_primaryContent;
    std::vector<Transfer> m_transfers;
    xcb_atom_t m_manager = XCB_NONE;
    std::function<void()> m_handOverDone;
    std::chrono::milliseconds m_handOverLimit;
    ObserverList<> m_changes;
    ObserverList<> m_fetched;
    Subscription m_events;
};

} // namespace

std::unique_ptr<Pasteboard> Pasteboard::x11(X11Session& session, std::chrono::milliseconds handOverLimit)
{
    return std::make_unique<X11Pasteboard>(session, handOverLimit);
}

} // namespace kv
