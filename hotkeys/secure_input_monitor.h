#pragma once
// Secure keyboard input has no counterpart on X11: no program can keep keystrokes from the
// others' observers. The monitor exists for the hyper key feature and always reports inactive.

#include <functional>
#include <optional>

namespace kv {

class SecureInputMonitor {
public:
    std::function<void(bool)> onChange;
    bool isActive() const { return false; }
    void start() {}
    std::optional<int> ownerProcess() const { return std::nullopt; }
};

} // namespace kv
