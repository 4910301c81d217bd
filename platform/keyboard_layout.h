#pragma once
// What the keys of the current ASCII-capable keyboard layout type, by stored key code. Key caps
// and shortcut texts show and read letters through it while shortcuts keep physical keys.

#include "platform/subscription.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kv {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The text the key types with no modifier (or with Command held when `command`), none when
    // it types nothing.
    virtual std::optional<QString> character(int keyCode, bool command = false) const = 0;
    // Tells when the layout changed.
    virtual Subscription observeChanges(std::function<void()> callback) = 0;

    // Every key code in [first, end) that types something, with its text.
    std::map<int, QString> charactersByKeyCode(int first, int end) const
    {
        std::map<int, QString> table;
        for (int code = first; code < end; ++code) {
            if (auto text = character(code); text && !text->isEmpty())
                table.emplace(code, *text);
        }
        return table;
    }
};

} // namespace kv
