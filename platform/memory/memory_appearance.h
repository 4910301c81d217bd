#pragma once
// A desktop preference that tests set by hand; unknown until set.

#include "platform/appearance.h"
#include "platform/observable.h"

namespace kv {

class MemoryAppearance final : public SystemAppearance {
public:
    std::optional<SystemColorScheme> colorScheme() const override { return m_scheme; }
    Subscription observe(std::function<void(SystemColorScheme)> callback) override { return m_observers.add(std::move(callback)); }
    void set(SystemColorScheme scheme)
    {
        m_scheme = scheme;
        m_observers.notify(scheme);
    }

private:
    std::optional<SystemColorScheme> m_scheme;
    ObserverList<SystemColorScheme> m_observers;
};

} // namespace kv
