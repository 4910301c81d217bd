#pragma once
// What the palette adds around a running command's screen: the selection forwarder (tells the
// command's selection handler which item is selected, and applies the screen's own selected item
// once per screen) and the key of a press as action shortcuts compare it. Plain logic; the
// program calls it on every change of the palette or the session. Main thread.

#include "extensions/runtime/extension_screen.h"
#include "palette/core/palette_key.h"

#include <Qt>
#include <QString>

#include <optional>

namespace kv::extensions {

class ExtensionSelectionForwarder {
public:
    struct Outcome {
        // The palette's selection should become this (the screen's own selected item).
        std::optional<std::int64_t> select;
        // The handler to run and its JSON arguments.
        std::optional<std::pair<QString, QString>> report;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };
    // `contextKey` names the command and the screen's root; none when nothing runs.
    Outcome update(const ExtensionScreen& screen, std::int64_t selection, const std::optional<QString>& contextKey);
    void reset() { *this = {}; }

private:
    bool m_started = false;
    std::optional<ExtensionScreen::SelectionChange> m_last;
    std::optional<QString> m_seeded;
};

// A press as the extension API's shortcuts name it: the key equivalent and the modifiers in Qt's
// terms (Command is Ctrl, Control is Super).
struct ExtensionPressedKey {
    QString key;
    Qt::KeyboardModifiers modifiers;
    static ExtensionPressedKey of(const PaletteKeyPress& press, QChar chordCharacter);
};

} // namespace kv::extensions
