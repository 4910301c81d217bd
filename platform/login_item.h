#pragma once
// Whether the program starts when the user logs in. On Linux the registration is an XDG
// autostart entry (platform/linux/autostart_login_item.h); tests use an in-memory one.

#include <QString>

#include <expected>

namespace kv {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Registered and enabled.
    virtual bool isEnabled() const = 0;
    virtual std::expected<void, QString> setEnabled(bool enabled) = 0;
};

} // namespace kv
