#pragma once
// The keyword key source where the session's keys cannot be observed (it refuses with the
// sentence the user sees), and for tests, which feed events through it.

#include "platform/keyword_key_source.h"

namespace kv {

class MemoryKeywordKeySource final : public KeywordKeySource {
public:
    explicit MemoryKeywordKeySource(std::optional<QString> unavailable = std::nullopt) : m_unavailable(std::move(unavailable)) {}

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    bool start() override
    {
        if (m_unavailable)
            return false;
        m_listening = true;
        return true;
    }
    void stop() override { m_listening = false; }
    bool isListening() const override { return m_listening; }
    bool isSecureInputActive() const override { return secureInput; }
    bool isSessionActive() const override { return sessionActive; }

    // Tests: what a listening source would report.
    void emitEvent(const KeywordKeyEvent& event)
    {
        if (m_listening && onEvent)
            onEvent(event);
    }
    bool secureInput = false;
    bool sessionActive = true;

private:
    std::optional<QString> m_unavailable;
    bool m_listening = false;
};

} // namespace kv
