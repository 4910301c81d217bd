#pragma once
// The physical modifier keys a gesture can name, and the two small detectors that turn changes
// of the held keys into taps: DoubleTapDetector (either side of one modifier, for `doubleTap`
// bindings) and ModifierKeyDetector (one particular key, for single and double presses and long
// holds). They differ on purpose: the first ignores sides and reports only completed doubles.

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kv {

enum class DoubleTapModifier : std::uint8_t { control, option, shift, command };

enum class ModifierKey : std::uint8_t {
    leftControl,
    rightControl,
    leftOption,
    rightOption,
    leftShift,
    rightShift,
    leftCommand,
    rightCommand,
    globe,
};

inline constexpr ModifierKey kAllModifierKeys[] = {
    ModifierKey::leftControl, ModifierKey::rightControl, ModifierKey::leftOption,
    ModifierKey::rightOption, ModifierKey::leftShift,    ModifierKey::rightShift,
    ModifierKey::leftCommand, ModifierKey::rightCommand, ModifierKey::globe,
};
inline constexpr DoubleTapModifier kAllDoubleTapModifiers[] = {
    DoubleTapModifier::control, DoubleTapModifier::option, DoubleTapModifier::shift,
    DoubleTapModifier::command,
};

QString rawValue(DoubleTapModifier modifier);
std::optional<DoubleTapModifier> doubleTapModifierFromRaw(const QString& raw);
std::uint64_t eventFlag(DoubleTapModifier modifier);
QString glyph(DoubleTapModifier modifier);

QString rawValue(ModifierKey key);
std::optional<ModifierKey> modifierKeyFromRaw(const QString& raw);
// The device-dependent flag bit, 0 for the globe key.
std::uint64_t deviceFlag(ModifierKey key);
bool isLeft(ModifierKey key);
bool isRight(ModifierKey key);
// The either-side modifier of a left/right key; none for the globe key.
std::optional<DoubleTapModifier> genericModifier(ModifierKey key);
std::optional<ModifierKey> oppositeKey(ModifierKey key);
QString glyph(ModifierKey key);
// The side word ("Left"/"Right") when the key has one, then its cap.
std::vector<QString> keyCaps(ModifierKey key);
std::set<ModifierKey> heldKeys(std::uint64_t flags, bool globeDown);
bool otherSideHeld(std::uint64_t flags, ModifierKey key);

namespace taptiming {
inline constexpr double kTapLimit = 0.25;
inline constexpr double kDoubleTapGap = 0.3;
inline constexpr double kSingleDeferral = 0.57;
} // namespace taptiming

class DoubleTapDetector {
public:
    struct Press {
        DoubleTapModifier modifier;
        double startedAt;
    };
    struct Tap {
        DoubleTapModifier modifier;
        double releasedAt;
    };

    // One modifier-change event; returns the modifier whose double tap just completed.
    std::optional<DoubleTapModifier> handle(const std::set<DoubleTapModifier>& held, bool globeHeld,
                                            double now);
    void clearPending()
    {
        m_press.reset();
        m_pendingTap.reset();
    }
    void reset()
    {
        clearPending();
        m_held.clear();
    }
    const std::set<DoubleTapModifier>& held() const { return m_held; }
    const std::optional<Press>& press() const { return m_press; }
    const std::optional<Tap>& pendingTap() const { return m_pendingTap; }

    static std::set<DoubleTapModifier> heldFromFlags(std::uint64_t flags);

private:
    std::set<DoubleTapModifier> m_held;
    std::optional<Press> m_press;
    std::optional<Tap> m_pendingTap;
};

class ModifierKeyDetector {
public:
    struct Outcome {
        enum class Kind { pressed, released, interrupted };
        Kind kind;
        ModifierKey key = ModifierKey::globe;
        bool isDouble = false;
        bool wasLong = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    std::optional<Outcome> update(const std::set<ModifierKey>& held, double now);
    void clearPending()
    {
        m_press.reset();
        m_pendingTap.reset();
    }
    void reset()
    {
        clearPending();
        m_held.clear();
    }
    const std::set<ModifierKey>& held() const { return m_held; }
    bool hasPress() const { return m_press.has_value(); }
    bool hasPendingTap() const { return m_pendingTap.has_value(); }

private:
    struct Mark {
        ModifierKey key;
        double time;
    };
    std::set<ModifierKey> m_held;
    std::optional<Mark> m_press;
    std::optional<Mark> m_pendingTap;
};

} // namespace kv
