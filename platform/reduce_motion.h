#pragma once
// The desktop's wish for less motion. On Linux: "enable-animations" of
// "org.gnome.desktop.interface" read through the settings portal without blocking; false
// (motion allowed) until and unless the portal answers.

#include <QString>

#include <memory>

namespace kv {

class ReduceMotionPreference {
public:
    virtual ~ReduceMotionPreference() = default;
    virtual bool reducesMotion() const = 0;

    // The portal on the session bus.
    static std::unique_ptr<ReduceMotionPreference> portal();
};

// A fixed answer, for tests and for programs without a session bus.
class FixedReduceMotion final : public ReduceMotionPreference {
public:
    explicit FixedReduceMotion(bool reduces = false) : reduces(reduces) {}
    bool reducesMotion() const override { return reduces; }
    bool reduces;
};

} // namespace kv
