#pragma once
// Accessibility switched on for a test, with the events the program posts recorded instead of
// handed to the platform bridge: what kind, and the name of the element each concerns, read when
// it was posted (row interfaces may be gone by the time the test looks). Needs Qt6::GuiPrivate:
// QAccessible::setActive only tells observers, so the platform's switch is set directly.

#include <QAccessible>
#include <QAccessibleInterface>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace kv::testing {

class AccessibilityEventLog {
public:
    struct Event {
        QAccessible::Event type;
        QString name;
        QObject* object = nullptr;
        int modelChange = -1; // QAccessibleTableModelChangeEvent::ModelChangeType
        friend bool operator==(const Event&, const Event&) = default;
    };

    AccessibilityEventLog()
    {
        s_log = this;
        m_previous = QAccessible::installUpdateHandler(&record);
        setActive(true);
    }
    ~AccessibilityEventLog()
    {
        setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        s_log = nullptr;
    }
    AccessibilityEventLog(const AccessibilityEventLog&) = delete;
    AccessibilityEventLog& operator=(const AccessibilityEventLog&) = delete;

    const std::vector<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }
    // The events of one kind, in order.
    std::vector<Event> of(QAccessible::Event type) const
    {
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.type == type)
                found.push_back(e);
        return found;
    }

private:
    static void setActive(bool active)
    {
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(active);
    }

    static void record(QAccessibleEvent* event)
    {
        if (!s_log)
            return;
        Event e{event->type(), {}, event->object(), -1};
        if (QAccessibleInterface* iface = event->accessibleInterface())
            e.name = iface->text(QAccessible::Name);
        if (event->type() == QAccessible::TableModelChanged)
            e.modelChange = static_cast<QAccessibleTableModelChangeEvent*>(event)->modelChangeType();
        s_log->m_events.push_back(std::move(e));
    }

    static inline AccessibilityEventLog* s_log = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
    std::vector<Event> m_events;
};

} // namespace kv::testing
