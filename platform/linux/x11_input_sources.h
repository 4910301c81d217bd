#pragma once
// Input sources as the XKB groups of the X session's keyboard; selecting one locks its group.

#include "platform/input_sources.h"
#include "platform/observable.h"

namespace kv {

class X11Session;

class X11InputSources final : public InputSources {
public:
    explicit X11InputSources(X11Session& session);

    std::vector<InputSource> selectableSources() const override;
    std::optional<InputSource> current() const override;
    bool select(const QString& id) override;
    Subscription observeChanges(std::function<void()> callback) override { return m_changed.add(std::move(callback)); }

private:
    X11Session& m_session;
    ObserverList<> m_changed;
    Subscription m_keymap;
    Subscription m_group;
};

} // namespace kv
