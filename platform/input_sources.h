#pragma once
// Keyboard input sources: on X11 the layouts (XKB groups) of the keyboard. Identified by the
// layout's name, which stays the same while the user adds or reorders other layouts.

#include "platform/subscription.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct InputSource {
    QString id;
    QString title;
    bool asciiCapable = false;
    friend bool operator==(const InputSource&, const InputSource&) = default;
};

class InputSources {
public:
    virtual ~InputSources() = default;
    // The enabled sources in the desktop's order.
    virtual std::vector<InputSource> selectableSources() const = 0;
    virtual std::optional<InputSource> current() const = 0;
    virtual bool select(const QString& id) = 0;
    // Told when the enabled sources or the current one change.
    virtual Subscription observeChanges(std::function<void()> callback) = 0;
};

} // namespace kv
