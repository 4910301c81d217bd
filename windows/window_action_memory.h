#pragma once
// What the window mover last did to each window, so that a repeated command continues its
// cycle and "Restore" returns to where the window was before the first command of a series.
// Bounded, least recently touched first out; never stored. Main thread.

#include "platform/clock.h"
#include "windows/window_command.h"

#include <QRectF>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv {

struct WindowActionRecord {
    QRectF restoreFrame;
    bool restoresFullScreen = false;
    QRectF appliedFrame;
    bool appliedFullScreen = false;
    std::optional<WindowCommand::ID> command; // none for a custom size
    std::optional<WindowCommand::ID> tile;
    int step = 0;
    std::int64_t screenID = 0;
    std::int64_t originScreenID = 0;
    WallTime at;
    // The restore point was a tiled window (sway): restoring tiles it again instead of writing
    // its frame, which would keep it floating.
    bool restoresTiled = false;
    friend bool operator==(const WindowActionRecord&, const WindowActionRecord&) = default;
};

template <typename Key>
class WindowActionMemory {
public:
    using Record = WindowActionRecord;

    explicit WindowActionMemory(std::size_t capacity, std::optional<double> cycleTimeout = std::nullopt)
        : m_capacity(capacity), m_cycleTimeout(cycleTimeout)
    {
    }

    const Record* record(const Key& key) const
    {
        const auto it = m_records.find(key);
        return it == m_records.end() ? nullptr : &it->second;
    }
    void store(const Key& key, Record record) { m_records.insert_or_assign(key, std::move(record)); }
    Record* mutableRecord(const Key& key)
    {
        const auto it = m_records.find(key);
        return it == m_records.end() ? nullptr : &it->second;
    }

    void touch(const Key& key)
    {
        std::erase(m_order, key);
        m_order.push_back(key);
        while (m_order.size() > m_capacity) {
            m_records.erase(m_order.front());
            m_order.erase(m_order.begin());
        }
    }

    void forget(const Key& key)
    {
        if (m_records.erase(key) > 0)
            std::erase(m_order, key);
    }

    std::size_t size() const { return m_records.size(); }
    const std::vector<Key>& order() const { return m_order; }
    std::optional<double> cycleTimeout() const { return m_cycleTimeout; }

private:
    std::size_t m_capacity;
    std::optional<double> m_cycleTimeout;
    std::map<Key, Record> m_records;
    std::vector<Key> m_order; // least recently touched first
};

} // namespace kv
