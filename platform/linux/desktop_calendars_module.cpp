// The desktop's calendars come from a module loaded at their first read, not with the program:
// Evolution Data Server's libraries and the thirty-odd they bring (mail, NSS, HTTP, Kerberos)
// were a third of the libraries every start mapped and relocated, for a source most sessions
// read only once the calendar's first refresh runs on a worker.

#include "platform/desktop_calendars.h"
#include "platform/module_entry.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <mutex>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcCalendarsModule, "com.kestrova.calendar.eds")

// Nothing when the module cannot be loaded, and the reason is logged once.
DesktopCalendars* makeFromModule()
{
    using Entry = DesktopCalendars* (*)();
    const auto entry = moduleEntry<Entry>(modulePath(QStringLiteral("libkestrova-eds.so")), "kestrovaMakeDesktopCalendars",
                                          lcCalendarsModule(), "the desktop's calendars are not available:");
    return entry ? entry() : nullptr;
}

// Stands in for the module's backend until the first read or new event, which run on workers
// and may wait for the loading; watching before that is remembered and handed on.
class ModuleDesktopCalendars final : public DesktopCalendars {
public:
    DesktopCalendarSnapshot read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) override
    {
        if (DesktopCalendars* backend = loaded())
            return backend->read(start, end, hidden);
        return {};
    }

    std::expected<void, QString> createEvent(const QByteArray& vevent) override
    {
        if (DesktopCalendars* backend = loaded())
            return backend->createEvent(vevent);
        return std::unexpected(QCoreApplication::translate("Calendar", "The desktop's calendars are not available."));
    }

    void watch(std::function<void()> changed) override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_changed = std::move(changed);
        }
        handOnWatch();
    }

private:
    DesktopCalendars* loaded()
    {
        bool justLoaded = false;
        DesktopCalendars* backend = nullptr;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_tried) {
                m_tried = true;
                m_backend.reset(makeFromModule());
                justLoaded = m_backend != nullptr;
            }
            backend = m_backend.get();
        }
        if (justLoaded)
            handOnWatch();
        return backend;
    }

    // The backend gets the latest callback; one hand-over at a time, so an older one never
    // overtakes a newer. Outside `m_mutex`: the backend's callback may read again meanwhile.
    void handOnWatch()
    {
        std::scoped_lock handing(m_handOverMutex);
        std::function<void()> changed;
        DesktopCalendars* backend = nullptr;
        {
            std::scoped_lock lock(m_mutex);
            changed = m_changed;
            backend = m_backend.get();
        }
        if (backend && (changed || m_handedOver)) {
            m_handedOver = bool(changed);
            backend->watch(std::move(changed));
        }
    }

    std::mutex m_handOverMutex;
    bool m_handedOver = false;
    std::mutex m_mutex;
    bool m_tried = false;
    std::unique_ptr<DesktopCalendars> m_backend;
    std::function<void()> m_changed;
};

} // namespace

std::unique_ptr<DesktopCalendars> DesktopCalendars::create()
{
    return std::make_unique<ModuleDesktopCalendars>();
}

} // namespace kv
