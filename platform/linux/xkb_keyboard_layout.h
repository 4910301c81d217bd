#pragma once
// The ASCII-capable keyboard layout through xkbcommon: the layout (XKB group) that is active
// when it types Latin letters, else the first group that does, so shortcuts keep their letters
// while a Cyrillic or Greek group is active. Built from the X session's keymap, or from layout
// names (tests, and machines without X).

#include "platform/keyboard_layout.h"
#include "platform/observable.h"

#include <expected>
#include <memory>

struct xkb_keymap;

namespace kv {

class X11Session;

class XkbKeyboardLayout final : public KeyboardLayout {
public:
    // Follows the session's keymap and its active group.
    explicit XkbKeyboardLayout(X11Session& session);
    // A fixed layout from names, such as ("de", "") or ("us,ru", ""); `activeGroup` picks the
    // group that counts as active.
    static std::expected<std::unique_ptr<XkbKeyboardLayout>, QString>
    fromNames(const QString& layouts, const QString& variants = {}, int activeGroup = 0);
    ~XkbKeyboardLayout() override;

    std::optional<QString> character(int keyCode, bool command = false) const override;
    Subscription observeChanges(std::function<void()> callback) override;

    // The number of groups and their names, for the input source list.
    int groupCount() const;
    QString groupName(int group) const;

private:
    XkbKeyboardLayout() = default;
    int asciiGroup() const;
    int activeGroup() const;

    X11Session* m_session = nullptr;
    xkb_keymap* m_ownKeymap = nullptr;
    int m_fixedGroup = 0;
    ObserverList<> m_changed;
    Subscription m_keymap;
    Subscription m_group;
};

} // namespace kv
