#pragma once
// A keyboard layout given as a table, for tests and for desktops without a keyboard library.
// The default table is the US layout's letters, digits and punctuation.

#include "platform/keyboard_layout.h"
#include "platform/observable.h"

namespace kv {

class MemoryKeyboardLayout final : public KeyboardLayout {
public:
    MemoryKeyboardLayout();
    explicit MemoryKeyboardLayout(std::map<int, QString> table) : m_table(std::move(table)) {}

    std::optional<QString> character(int keyCode, bool = false) const override
    {
        auto it = m_table.find(keyCode);
        if (it == m_table.end())
            return std::nullopt;
        return it->second;
    }
    Subscription observeChanges(std::function<void()> callback) override
    {
        return m_changed.add(std::move(callback));
    }
    void setTable(std::map<int, QString> table)
    {
        m_table = std::move(table);
        m_changed.notify();
    }

private:
    std::map<int, QString> m_table;
    ObserverList<> m_changed;
};

} // namespace kv
