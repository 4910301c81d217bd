#pragma once
// A stand-in for a desktop's settings daemon on an X server: it owns `_XSETTINGS_S0`, announces
// itself with MANAGER on the root window and publishes string settings in `_XSETTINGS_SETTINGS`
// as the daemons of Xfce, MATE and Cinnamon do. Header only; the includer links xcb.

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kv::testing {

class XSettingsManager {
public:
    // `bigEndian`: write the blob in the other byte order, which a reader must handle too.
    explicit XSettingsManager(const QString& display, bool bigEndian = false) : m_bigEndian(bigEndian)
    {
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_selection = atom("_XSETTINGS_S0");
        m_settings = atom("_XSETTINGS_SETTINGS");
        m_manager = atom("MANAGER");
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(m_connection);
    }
    ~XSettingsManager()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    XSettingsManager(const XSettingsManager&) = delete;
    XSettingsManager& operator=(const XSettingsManager&) = delete;

    bool isConnected() const { return m_connection && !xcb_connection_has_error(m_connection); }

    // Publishes the settings (and takes the selection at the first call); the server has them
    // when it returns.
    void set(const std::string& name, const QByteArray& value)
    {
        m_values[name] = value;
        const QByteArray blob = this->blob();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_settings, m_settings, 8, std::uint32_t(blob.size()),
                            blob.constData());
        if (!m_owning) {
            m_owning = true;
            xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = m_root;
            message.type = m_manager;
            message.data.data32[0] = XCB_CURRENT_TIME;
            message.data.data32[1] = m_selection;
            message.data.data32[2] = m_window;
            xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        }
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    void card(QByteArray& out, std::uint32_t value, int width) const
    {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (m_bigEndian ? width - 1 - i : i);
            out.append(char((value >> shift) & 0xff));
        }
    }
    static void padded(QByteArray& out, const QByteArray& bytes)
    {
        out.append(bytes);
        out.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    }
    QByteArray blob()
    {
        QByteArray out;
        out.append(char(m_bigEndian ? 1 : 0));
        out.append(QByteArray(3, '\0'));
        card(out, ++m_serial, 4);
        // A number first, as real daemons publish many: a reader must step over it.
        card(out, std::uint32_t(m_values.size() + 1), 4);
        out.append(char(0));
        out.append('\0');
        card(out, 22, 2);
        padded(out, "Net/CursorBlinkTimeout");
        card(out, 0, 4);
        card(out, 1200, 4);
        for (const auto& [name, value] : m_values) {
            out.append(char(1));
            out.append('\0');
            card(out, std::uint32_t(name.size()), 2);
            padded(out, QByteArray::fromStdString(name));
            card(out, m_serial, 4);
            card(out, std::uint32_t(value.size()), 4);
            padded(out, value);
        }
        return out;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0, m_window = 0;
    xcb_atom_t m_selection = 0, m_settings = 0, m_manager = 0;
    bool m_owning = false;
    bool m_bigEndian;
    std::uint32_t m_serial = 0;
    std::map<std::string, QByteArray> m_values;
};

} // namespace kv::testing
