#include "hotkeys/secure_input_monitor.h"

#include <QMetaObject>

namespace kv {

void SecureInputMonitor::start()
{
    recheck();
    if (!m_source)
        return;
    m_notices.reset();
    // The notice touches nothing of the monitor: it queues the re-check on the main thread, in
    // the name of the monitor's context object, so a queued call dies with the monitor. The
    // subscription ends first (it is the last member), and with it the notices.
    m_notices = m_source->observeChanges([this] {
        QMetaObject::invokeMethod(&m_mainThread, [this] { recheck(); }, Qt::QueuedConnection);
    });
}

void SecureInputMonitor::recheck()
{
    const bool active = m_source && m_source->isSecureInputEnabled();
    if (active == m_isActive)
        return;
    m_isActive = active;
    if (onChange)
        onChange(active);
}

} // namespace kv
