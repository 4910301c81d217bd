#pragma once
// An observable value: observers hear about a change only after the value has really changed
// (operator==) and after the new value is in place. Main thread only.

#include "platform/subscription.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

// The observer list shared by Observable and by stores that publish their own events.
// Observers added during a notification are not called for that notification; observers
// removed during one are not called after their removal.
template <typename... Args>
class ObserverList {
public:
    using Callback = std::function<void(const Args&...)>;

    ObserverList() : m_state(std::make_shared<State>()) {}
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription add(Callback callback)
    {
        const std::uint64_t id = ++m_state->nextId;
        m_state->entries.push_back({id, std::make_shared<Callback>(std::move(callback))});
        std::weak_ptr<State> weak = m_state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                std::erase_if(state->entries, [id](const Entry& e) { return e.id == id; });
            }
        });
    }

    void notify(const Args&... args) const
    {
        const auto snapshot = m_state->entries;
        for (const Entry& entry : snapshot) {
            const bool stillThere = std::any_of(m_state->entries.begin(), m_state->entries.end(),
                                                [&](const Entry& e) { return e.id == entry.id; });
            if (stillThere)
                (*entry.callback)(args...);
        }
    }

    bool isEmpty() const { return m_state->entries.empty(); }
    std::size_t count() const { return m_state->entries.size(); }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Callback> callback;
    };
    struct State {
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;
    };
    std::shared_ptr<State> m_state;
};

template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : m_value(std::move(initial)) {}

    const T& value() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // Returns whether the value changed (and observers were told).
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_value = std::move(value);
        m_observers.notify(m_value);
        return true;
    }

    [[nodiscard]] Subscription observe(std::function<void(const T&)> callback)
    {
        return m_observers.add(std::move(callback));
    }

private:
    T m_value{};
    ObserverList<T> m_observers;
};

// A set of fields, an editor's draft, whose observers hear of every change that really changed
// a field (operator==), once the new value is in place.
class ObservedFields {
public:
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

protected:
    template <typename T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        m_changed.notify();
    }
    void notifyChanged() { m_changed.notify(); }

private:
    ObserverList<> m_changed;
};

} // namespace kv
