/*
 * Serves a list fixed at construction plus an index into it. select() moves the index to the first
 * entry with the given id, counts the selection and only then notifies, so an observer that asks
 * current() already gets the new entry.
 */
#pragma once
// Input sources as a list the test sets; selecting one makes it current.

#include "platform/input_sources.h"
#include "platform/observable.h"

namespace kv {

class MemoryInputSources final : public InputSources {
public:
    explicit MemoryInputSources(std::vector<InputSource> sources = {}) : m_sources(std::move(sources)) {}

    std::vector<InputSource> selectableSources() const override { return m_sources; }
    std::optional<InputSource> current() const override
    {
        // The index starts at 0, so the first source is current before any selection; only an
        // empty list fails this test.
        if (m_current < m_sources.size())
            return m_sources[m_current];
        return std::nullopt;
    }
    bool select(const QString& id) override
    {
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            if (m_sources[i].id == id) {
                // Choosing the source that is already current still counts and notifies.
                m_current = i;
                ++m_selections;
                m_changed.notify();
                return true;
            }
        }
        return false;
    }
    Subscription observeChanges(std::function<void()> callback) override { return m_changed.add(std::move(callback)); }
    int selections() const { return m_selections; }

private:
    std::vector<InputSource> m_sources;
    std::size_t m_current = 0;
    int m_selections = 0;
    ObserverList<> m_changed;
};

} // namespace kv
