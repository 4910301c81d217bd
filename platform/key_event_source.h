#pragma once
// A listen-only view of the whole session's keyboard, for gestures made of modifier keys alone.
// It reports the modifier state (keyboard event flags with the device bits of the keys that are
// down) and, for every other key or click, only that one happened: never which key, so nothing
// typed can leak through it. Times are the events' own timestamps in seconds, so a busy main
// thread does not stretch a tap. Events arrive on the main thread.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

struct ModifierChange {
    std::uint64_t flags = 0; // device-independent and device-dependent bits (modifier_flags.h)
    bool globeKeyChanged = false;
    double timestamp = 0; // seconds, monotonic
};

struct OtherInput {
    enum class Kind {
        key,        // any key that is not a modifier
        confirmKey, // Return, keypad Enter or Escape, which a held modifier may survive
        mouse,
    };
    Kind kind = Kind::key;
    double timestamp = 0;
};

class KeyEventSource {
public:
    virtual ~KeyEventSource() = default;

    // Why the session's keys cannot be observed here, or none.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Starts or stops listening; start returns false when listening is impossible.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isListening() const = 0;

    std::function<void(const ModifierChange&)> onModifierChange;
    std::function<void(const OtherInput&)> onOtherInput;
};

} // namespace kv
