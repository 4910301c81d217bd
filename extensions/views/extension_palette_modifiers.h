#pragma once
// What the palette adds around a running command's screen: the selection forwarder (tells the
// command's selection handler which item is selected, and applies the screen's own selected item
// once per screen) and the key of a press as action shortcuts compare it. Plain logic; the
// program calls it on every change of the palette or the session. Main thread.

#include "extensions/runtime/extension_screen.h"
#include "palette/core/palette_key.h"

#include <Qt>
#include <QString>

#include <map>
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

// The values of search-bar dropdowns while a command runs, by the dropdown's node: controlled by
// the script when it gives one, else remembered here, seeded from the stored value, the default
// or the first choice.
class ExtensionAccessoryValues {
public:
    std::optional<QString> current(const ExtensionSearchAccessory& accessory) const;
    // After a render: the value to seed (and report to the script) when the dropdown has none yet;
    // `stored` is what the extension's data keeps under the dropdown's key.
    std::optional<QString> seed(const ExtensionSearchAccessory& accessory, const std::optional<QString>& stored);
    void choose(const ExtensionSearchAccessory& accessory, const QString& value) { m_values[accessory.nodeID] = value; }
    void reset() { m_values.clear(); }

private:
    std::map<std::int64_t, QString> m_values;
};

// A press as the extension API's shortcuts name it: the key equivalent and the modifiers in Qt's
// terms (Command is Ctrl, Control is Super).
struct ExtensionPressedKey {
    QString key;
    Qt::KeyboardModifiers modifiers;
    static ExtensionPressedKey of(const PaletteKeyPress& press, QChar chordCharacter);
};

} // namespace kv::extensions
