#pragma once
// A one-slot memo: the last (key, value) pair, answered only for an equal key.

#include <optional>
#include <utility>

namespace kv {

template <typename Key, typename Value>
class Memo {
public:
    const Value* lookup(const Key& key) const
    {
        if (m_slot && m_slot->first == key)
            return &m_slot->second;
        return nullptr;
    }
    void store(Key key, Value value) { m_slot.emplace(std::move(key), std::move(value)); }
    bool isEmpty() const { return !m_slot; }

private:
    std::optional<std::pair<Key, Value>> m_slot;
};

} // namespace kv
