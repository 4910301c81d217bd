#include "platform/icon_theme_name.h"

#include "platform/desktop_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/linux/xsettings.h"
#include "platform/observable.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace kv {

namespace {

// A connection of its own: the settings manager is another program, and what it owns and
// publishes is read here without touching the program's main connection's event handling.
class XSettingsIconThemeName final : public QObject, public IconThemeNameSource {
public:
    explicit XSettingsIconThemeName(const QString& display)
    {
        int screenNumber = 0;
        const QByteArray name = display.toLocal8Bit();
        m_connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i)
            xcb_screen_next(&roots);
        if (roots.rem <= 0 || !roots.data) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = roots.data->root;
        const QByteArray selection = "_XSETTINGS_S" + QByteArray::number(screenNumber);
        xcbInternAtoms(m_connection, {{&m_selection, selection.constData()},
                                      {&m_settings, "_XSETTINGS_SETTINGS"},
                                      {&m_manager, "MANAGER"}});
        // A daemon that starts later announces itself with MANAGER on the root window.
        const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootMask);
        findOwner();
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
        // The round trips above may have left events in xcb's queue, where the notifier does
        // not see them.
        QTimer::singleShot(0, this, [this] { dispatch(); });
    }
    ~XSettingsIconThemeName() override
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    std::optional<QString> themeName() const override { return m_name; }
    Subscription observe(std::function<void(const QString&)> callback) override { return m_observers.add(std::move(callback)); }

private:
    void findOwner()
    {
        auto reply = xcbReply(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        m_owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        if (m_owner == XCB_WINDOW_NONE)
            return;
        // Its property changes, and its end (another daemon may take over later).
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_owner, XCB_CW_EVENT_MASK, &mask);
        read();
    }

    void read()
    {
        if (m_owner == XCB_WINDOW_NONE)
            return;
        // 256 kB is far more than any daemon's settings.
        const QByteArray blob = xcbProperty(m_connection, m_owner, m_settings, m_settings, 64 * 1024);
        if (const auto raw = xsettings::stringSetting(blob, "Net/IconThemeName"))
            if (auto name = iconThemeFolderName(*raw))
                update(*name);
    }

    void dispatch()
    {
        if (!m_connection)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);
    }

    void handle(const xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == m_manager && message->format == 32 && message->data.data32[1] == m_selection)
                findOwner();
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_owner && notify->atom == m_settings)
                read();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_owner) {
                // The last name stays until another daemon says otherwise.
                m_owner = XCB_WINDOW_NONE;
                findOwner();
            }
            break;
        default: break;
        }
    }

    void update(const QString& name)
    {
        if (m_name == name)
            return;
        m_name = name;
        m_observers.notify(name);
    }

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE, m_settings = XCB_ATOM_NONE, m_manager = XCB_ATOM_NONE;
    std::optional<QString> m_name;
    ObserverList<QString> m_observers;
};

// One source's answer first, the other's while the first has given none. In an X11 session the
// desktop's own settings daemon (XSETTINGS) says what the user chose: the portal's GTK backend
// answers from GNOME's settings also under XFCE or openbox, where nothing changes those. In a
// Wayland session the portal speaks for the desktop.
class DesktopIconThemeName final : public IconThemeNameSource {
public:
    DesktopIconThemeName(std::unique_ptr<IconThemeNameSource> portal, std::unique_ptr<IconThemeNameSource> xsettings, bool xsettingsFirst)
        : m_first(xsettingsFirst ? std::move(xsettings) : std::move(portal)),
          m_second(xsettingsFirst ? std::move(portal) : std::move(xsettings))
    {
        m_current = themeName();
        m_firstChanges = m_first->observe([this](const QString&) { changed(); });
        m_secondChanges = m_second->observe([this](const QString&) { changed(); });
    }

    std::optional<QString> themeName() const override
    {
        if (auto name = m_first->themeName())
            return name;
        return m_second->themeName();
    }
    Subscription observe(std::function<void(const QString&)> callback) override { return m_observers.add(std::move(callback)); }

private:
    void changed()
    {
        const auto name = themeName();
        if (!name || name == m_current)
            return;
        m_current = name;
        m_observers.notify(*name);
    }

    std::unique_ptr<IconThemeNameSource> m_first, m_second;
    std::optional<QString> m_current;
    ObserverList<QString> m_observers;
    Subscription m_firstChanges, m_secondChanges;
};

} // namespace

std::unique_ptr<IconThemeNameSource> IconThemeNameSource::xsettings(const QString& display)
{
    return std::make_unique<XSettingsIconThemeName>(display);
}

std::unique_ptr<IconThemeNameSource> IconThemeNameSource::desktop()
{
    std::unique_ptr<IconThemeNameSource> x11 = qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : xsettings();
    if (!x11)
        return portal();
    return std::make_unique<DesktopIconThemeName>(portal(), std::move(x11), currentSessionKind() == SessionKind::x11);
}

} // namespace kv
