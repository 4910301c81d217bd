#pragma once
// The identity of everything that can carry a shortcut, with its three text forms: the
// identifier ("hotkey." + kind + payload; the user-defaults key of its binding and the key of its
// registration), the launcher entry id, and the JSON form carried whole between processes.

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kv {

class HotKeyAction {
public:
    enum class Kind : std::uint8_t {
        togglePalette,
        dictation,
        command,
        app,
        settingsPane,
        customCommand,
        systemAction,
        windowCommand,
        windowLayout,
        windowRoom,
        customWindowSize,
        quicklink,
        quickAction,
        appleShortcut,
        snippet,
        extensionCommand,
    };

    static HotKeyAction togglePalette() { return {Kind::togglePalette, {}}; }
    static HotKeyAction dictation() { return {Kind::dictation, {}}; }
    static HotKeyAction command(const QString& commandID) { return {Kind::command, commandID}; }
    static HotKeyAction app(const QString& bundleID) { return {Kind::app, bundleID}; }
    static HotKeyAction settingsPane(const QString& bundleID) { return {Kind::settingsPane, bundleID}; }
    static HotKeyAction systemAction(const QString& id) { return {Kind::systemAction, id}; }
    static HotKeyAction windowCommand(const QString& id) { return {Kind::windowCommand, id}; }
    static HotKeyAction snippet(const QString& id) { return {Kind::snippet, id}; }
    static HotKeyAction extensionCommand(const QString& entryID) { return {Kind::extensionCommand, entryID}; }
    // The kinds whose payload is a UUID.
    static HotKeyAction withUuid(Kind kind, const QUuid& id);
    static HotKeyAction customCommand(const QUuid& id) { return withUuid(Kind::customCommand, id); }
    static HotKeyAction windowLayout(const QUuid& id) { return withUuid(Kind::windowLayout, id); }
    static HotKeyAction windowRoom(const QUuid& id) { return withUuid(Kind::windowRoom, id); }
    static HotKeyAction customWindowSize(const QUuid& id) { return withUuid(Kind::customWindowSize, id); }
    static HotKeyAction quicklink(const QUuid& id) { return withUuid(Kind::quicklink, id); }
    static HotKeyAction quickAction(const QUuid& id) { return withUuid(Kind::quickAction, id); }
    static HotKeyAction appleShortcut(const QUuid& id) { return withUuid(Kind::appleShortcut, id); }

    Kind kind() const { return m_kind; }
    // The payload as text: command, system action or window command id, bundle identifier,
    // snippet id, entry id, or the lower-case UUID.
    const QString& payload() const { return m_payload; }
    QUuid uuid() const { return QUuid::fromString(m_payload); }
    static bool isUuidKind(Kind kind);

    QString identifier() const;
    std::optional<QString> entryID() const;
    static std::optional<HotKeyAction> fromEntryID(const QString& entryID);

    // togglePalette, dictation, then every bindable built-in command in catalogue order.
    static const std::vector<HotKeyAction>& builtInActions();

    QJsonObject toJson() const;
    static std::expected<HotKeyAction, QString> fromJson(const QJsonObject& object);

    friend bool operator==(const HotKeyAction&, const HotKeyAction&) = default;
    friend auto operator<=>(const HotKeyAction& a, const HotKeyAction& b)
    {
        if (auto c = a.m_kind <=> b.m_kind; c != 0)
            return c;
        return a.m_payload.compare(b.m_payload) <=> 0;
    }

private:
    HotKeyAction(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

// The strict 8-4-4-4-12 form, hexadecimal digits in either case; none for anything else.
std::optional<QUuid> parseHyphenatedUuid(const QString& text);
QString lowerUuidText(const QUuid& id);

// The decoder's message when an object has not exactly one case member.
QString invalidKeyCountMessage();

} // namespace kv
