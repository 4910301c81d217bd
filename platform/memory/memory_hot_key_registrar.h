#pragma once
// The in-memory registrar: tests press and release combinations by hand and mark combinations
// as held by another program. With an unavailable reason it refuses every grab, which is what
// the program uses on a desktop without global shortcuts.

#include "platform/hot_key_registrar.h"

#include <map>
#include <set>

namespace kv {

class MemoryHotKeyRegistrar final : public HotKeyRegistrar {
public:
    explicit MemoryHotKeyRegistrar(std::optional<QString> unavailable = std::nullopt)
        : m_unavailable(std::move(unavailable)) {}

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    std::expected<void, GrabError> acquire(const KeyCombination& c) override
    {
        if (m_unavailable)
            return std::unexpected(GrabError::unavailable);
        if (m_takenByOthers.contains(c))
            return std::unexpected(GrabError::takenByOther);
        ++m_references[c];
        return {};
    }
    void release(const KeyCombination& c) override
    {
        auto it = m_references.find(c);
        if (it != m_references.end() && --it->second <= 0)
            m_references.erase(it);
    }
    bool isGrabbed(const KeyCombination& c) const override { return m_references.contains(c); }
    bool isTakenByOthers(const KeyCombination& c) override { return m_takenByOthers.contains(c); }

    // Test controls.
    void setTakenByOthers(const KeyCombination& c, bool taken)
    {
        if (taken)
            m_takenByOthers.insert(c);
        else
            m_takenByOthers.erase(c);
    }
    int references(const KeyCombination& c) const
    {
        auto it = m_references.find(c);
        return it == m_references.end() ? 0 : it->second;
    }
    std::size_t grabCount() const { return m_references.size(); }
    // Returns whether a grab caught the press.
    bool press(const KeyCombination& c, std::uint64_t flags = 0)
    {
        if (!isGrabbed(c))
            return false;
        deliverPress(c, flags);
        return true;
    }
    bool releaseKey(const KeyCombination& c)
    {
        if (!isGrabbed(c))
            return false;
        deliverRelease(c);
        return true;
    }

private:
    std::optional<QString> m_unavailable;
    std::map<KeyCombination, int> m_references;
    std::set<KeyCombination> m_takenByOthers;
};

} // namespace kv
