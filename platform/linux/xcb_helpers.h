#pragma once
// What every X11 backend asks of xcb: replies freed with std::free, atoms by name and the bytes
// of a property.

#include <QByteArray>
#include <QCryptographicHash>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace kv {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

// The identity of a monitor from its EDID: the same monitor gives the same one on every port and
// after every restart.
inline QUuid edidMonitorUuid(const QByteArray& edid)
{
    return QUuid::fromRfc4122(QCryptographicHash::hash(edid, QCryptographicHash::Md5));
}

inline xcb_atom_t xcbAtom(xcb_connection_t* c, const char* name)
{
    auto reply = xcbReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Interns several atoms in one round trip: every request goes out before the first reply is
// read (one by one, a backend's dozen atoms waited on the server a dozen times while the
// program started). An atom the server refuses is XCB_ATOM_NONE.
inline void xcbInternAtoms(xcb_connection_t* c, std::span<const std::pair<xcb_atom_t*, const char*>> atoms)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (const auto& [target, name] : atoms)
        cookies.push_back(xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name));
    auto cookie = cookies.begin();
    for (const auto& [target, name] : atoms) {
        auto reply = xcbReply(xcb_intern_atom_reply(c, *cookie++, nullptr));
        *target = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

inline void xcbInternAtoms(xcb_connection_t* c, std::initializer_list<std::pair<xcb_atom_t*, const char*>> atoms)
{
    xcbInternAtoms(c, std::span(atoms.begin(), atoms.size()));
}

// The bytes of a property reply (taking it); empty when the property is absent.
inline QByteArray xcbPropertyBytes(xcb_get_property_reply_t* raw)
{
    auto reply = xcbReply(raw);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// A property's bytes, up to `longLength` 32-bit units; empty when absent.
inline QByteArray xcbProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                              std::uint32_t longLength = 1024)
{
    return xcbPropertyBytes(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longLength), nullptr));
}

} // namespace kv
