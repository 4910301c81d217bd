#pragma once
// System-wide key combinations. The registrar grabs a combination (stored key code and Carbon
// modifier bits) on the desktop and reports its presses and releases on the main thread. Grabs
// are reference counted: registering one combination twice shares one grab. A held key gives
// one press and one release, never auto-repeated presses.

#include <QString>

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace kv {

struct KeyCombination {
    int keyCode = 0;
    std::uint32_t carbonModifiers = 0;
    friend auto operator<=>(const KeyCombination&, const KeyCombination&) = default;
};

enum class GrabError {
    unavailable,     // no desktop to grab on (Wayland session, no X server)
    takenByOther,    // another program holds the combination
    keyNotAvailable, // the key or a modifier has no counterpart on this keyboard
};
QString grabErrorMessage(GrabError error);

class HotKeyRegistrar {
public:
    using PressHandler = std::function<void(const KeyCombination&, std::uint64_t eventFlags)>;
    using ReleaseHandler = std::function<void(const KeyCombination&)>;

    virtual ~HotKeyRegistrar() = default;

    // Why global shortcuts cannot work on this desktop, or none when they can.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Takes one reference on the combination; the first reference grabs it on the desktop.
    virtual std::expected<void, GrabError> acquire(const KeyCombination& combination) = 0;
    // Drops one reference; the last one ungrabs.
    virtual void release(const KeyCombination& combination) = 0;
    // Whether the combination is held by the program right now.
    virtual bool isGrabbed(const KeyCombination& combination) const = 0;
    // Whether another program holds the combination. Our own grab does not count.
    virtual bool isTakenByOthers(const KeyCombination& combination) = 0;

    // Press (with the modifier state in keyboard event flags) and release of a grabbed
    // combination; called on the main thread.
    void setHandlers(PressHandler onPress, ReleaseHandler onRelease)
    {
        m_onPress = std::move(onPress);
        m_onRelease = std::move(onRelease);
    }
    // Called after grabs were renewed (a keyboard mapping change) so owners can ask isGrabbed.
    std::function<void()> onGrabsRenewed;

protected:
    void deliverPress(const KeyCombination& c, std::uint64_t flags) const
    {
        if (m_onPress)
            m_onPress(c, flags);
    }
    void deliverRelease(const KeyCombination& c) const
    {
        if (m_onRelease)
            m_onRelease(c);
    }

private:
    PressHandler m_onPress;
    ReleaseHandler m_onRelease;
};

} // namespace kv
