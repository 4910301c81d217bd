#pragma once
// The in-memory key event source: tests feed modifier changes and other input by hand.

#include "platform/key_event_source.h"

namespace kv {

class MemoryKeyEventSource final : public KeyEventSource {
public:
    explicit MemoryKeyEventSource(std::optional<QString> unavailable = std::nullopt)
        : m_unavailable(std::move(unavailable)) {}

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

    // Delivered only while listening, as a real source would.
    void modifiers(std::uint64_t flags, double time, bool globe = false)
    {
        if (m_listening && onModifierChange)
            onModifierChange(ModifierChange{flags, globe, time});
    }
    void other(OtherInput::Kind kind, double time)
    {
        if (m_listening && onOtherInput)
            onOtherInput(OtherInput{kind, time});
    }

private:
    std::optional<QString> m_unavailable;
    bool m_listening = false;
};

} // namespace kv
