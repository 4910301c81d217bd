#pragma once
// Shortcuts as the human-editable settings file writes them ("ctrl+shift+k", "double-tap alt",
// "left ctrl", "hyper+space"), in both directions, and the object through which every section of
// that file reads the current bindings and applies the ones a file asks for. Removals happen
// while a file is resolved, new bindings after the whole file was read, so files that swap two
// shortcuts apply cleanly.

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;
class KeyboardLayout;

struct ShortcutTextContext {
    std::optional<std::uint32_t> hyperModifiers; // Carbon bits, none while no hyper key is set up
    std::map<int, QString> layoutNames;
    std::map<QString, int> layoutKeyCodes;
};

// A problem with one shortcut of the file, filed under the settings-file key that asked.
struct ShortcutFileIssue {
    enum class Kind { invalidValue, invalidEntry };
    Kind kind = Kind::invalidEntry;
    QString key;
    QString message; // empty for invalidValue
    friend bool operator==(const ShortcutFileIssue&, const ShortcutFileIssue&) = default;
};

class HotKeySettingsFile {
public:
    struct Wanted {
        HotKeyAction action;
        std::optional<QString> text;
        QString label;
    };
    struct Change {
        HotKeyAction action;
        HotKeyBinding binding;
        std::optional<HotKeyBinding> previous;
        QString label;
        QString text;
        QString key;
    };

    explicit HotKeySettingsFile(HotKeyManager& hotKeys) : m_hotKeys(hotKeys) {}

    static ShortcutTextContext textContext(const std::map<int, QString>& layoutCharacters,
                                           std::optional<std::uint32_t> hyperModifiers);
    // The context of this moment: the current layout's keys 0…127 and the hyper key.
    static ShortcutTextContext currentContext();

    static QString shortcutText(const HotKeyBinding& binding, const ShortcutTextContext& context);
    static std::optional<HotKeyBinding> parseShortcut(const QString& text, const ShortcutTextContext& context);

    QJsonValue fileValue(const HotKeyAction& action);
    std::vector<ShortcutFileIssue> applyFileValue(const QJsonValue& value, const QString& key,
                                                  const HotKeyAction& action, const QString& label);
    std::vector<ShortcutFileIssue> resolve(const std::vector<Wanted>& wanted, const QString& key);
    std::vector<ShortcutFileIssue> applyChanges();

    const std::vector<Change>& pending() const { return m_pending; }

private:
    static std::optional<ModifierKey> parseSideModifier(const QString& text);
    static std::optional<int> keyCode(const QString& name, const ShortcutTextContext& context);
    static QString keyName(int keyCode, const ShortcutTextContext& context);

    HotKeyManager& m_hotKeys;
    std::vector<Change> m_pending;
    // What this program last wrote for each action, so a file re-read under another keyboard
    // layout does not move a shortcut whose letter now sits on another key.
    std::map<HotKeyAction, std::pair<QString, HotKeyBinding>> m_written;
};

} // namespace kv
