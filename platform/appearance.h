#pragma once
// The desktop's light or dark preference. On Linux: the freedesktop portal's "color-scheme"
// setting (org.freedesktop.appearance), read without blocking and followed as it changes.
// Where no portal answers, the preference stays unknown and callers fall back to the
// lightness of the application palette.

#include "platform/subscription.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

enum class SystemColorScheme { noPreference, dark, light };

class SystemAppearance {
public:
    virtual ~SystemAppearance() = default;
    // Nothing until (and unless) the desktop has answered.
    virtual std::optional<SystemColorScheme> colorScheme() const = 0;
    // Called on the main thread when the answer arrives or the preference changes.
    [[nodiscard]] virtual Subscription observe(std::function<void(SystemColorScheme)> callback) = 0;

    // The portal on the session bus.
    static std::unique_ptr<SystemAppearance> portal();
    // The portal on the bus at `address` (tests run their own bus).
    static std::unique_ptr<SystemAppearance> portalOnBus(const QString& address);
};

} // namespace kv
