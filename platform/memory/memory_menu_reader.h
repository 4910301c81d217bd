/*
 * Answers read() from a table keyed by process id and keeps a copy of the items last returned.
 * press() takes an index into that copy, so a successful read has to come first, and release()
 * empties it, after which every press is refused.
 */
#pragma once
// Menus in memory for tests: the items each process shows, and the presses asked for.

#include "platform/menu_reader.h"

#include <algorithm>
#include <map>

namespace kv {

class MemoryMenuReader final : public MenuReader {
public:
    std::map<std::int64_t, std::vector<MenuItemRecord>> menus;
    bool busRuns = true;
    std::vector<int> pressed;
    std::vector<int> refusing;

    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t) override
    {
        if (!busRuns)
            return std::unexpected(Failure::noAccessibilityBus);
        const auto it = menus.find(pid);
        if (it == menus.end())
            return std::unexpected(Failure::noApplication);
        if (it->second.empty())
            return std::unexpected(Failure::noMenuBar);
        // A read that fails returns before this, leaving the earlier items pressable.
        m_last = it->second;
        return it->second;
    }
    bool press(int id) override
    {
        // With three items read, ids 0 to 2 pass unless listed in `refusing`; 3 is refused.
        if (std::find(refusing.begin(), refusing.end(), id) != refusing.end() || id < 0 || std::size_t(id) >= m_last.size())
            return false;
        pressed.push_back(id);
        return true;
    }
    void release() override { m_last.clear(); }

private:
    std::vector<MenuItemRecord> m_last;
};

} // namespace kv
