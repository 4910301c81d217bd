#pragma once
// Follows whether another program keeps the keyboard to itself (see
// platform/secure_input_source.h) and tells its owner when that changes. The hyper key feature
// sets `onChange` and starts it. A change notice from the source may come on any thread: it only
// queues a re-check on the main thread, and only a re-check that finds another state than the
// last one calls `onChange`, so several notices for one change report it once. Main thread.

#include "platform/secure_input_source.h"
#include "platform/subscription.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kv {

class SecureInputMonitor {
public:
    // Without a source the monitor always reports inactive.
    explicit SecureInputMonitor(SecureInputSource* source = nullptr) : m_source(source) {}
    SecureInputMonitor(const SecureInputMonitor&) = delete;
    SecureInputMonitor& operator=(const SecureInputMonitor&) = delete;

    std::function<void(bool)> onChange;
    bool isActive() const { return m_isActive; }
    // Reads the state (calling `onChange` when it differs from the last known one), then listens
    // for change notices. Starting again reads again and listens anew.
    void start();
    // The process that holds the keyboard: X11 does not say who grabbed it.
    std::optional<int> ownerProcess() const { return std::nullopt; }
    bool isListening() const { return m_notices.isActive(); }

private:
    void recheck();

    SecureInputSource* m_source;
    bool m_isActive = false;
    // Queued re-checks run in this object's name, so none outlives the monitor.
    QObject m_mainThread;
    Subscription m_notices;
};

} // namespace kv
