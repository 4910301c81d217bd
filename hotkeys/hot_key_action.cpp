/*
 * Writes a hot key action as an identifier, an entry id or a JSON object, and reads the last two
 * back. An action is a kind plus a payload string; the kind decides the prefix, the JSON member
 * and the check its payload must pass. Both readers test catalogue ids against the built-in tables
 * and UUIDs with `parseHyphenatedUuid`, and store UUIDs in lower case. `fromEntryID` answers
 * nullopt for text it does not take, while `fromJson` returns a message.
 */
#include "hotkeys/hot_key_action.h"

#include "hotkeys/built_in_catalogue.h"

#include <QJsonValue>

#include <array>

namespace kv {
namespace {

using Kind = HotKeyAction::Kind;

// Position is the numeric value of a `Kind`: `actionCaseName` indexes with it and `fromJson` casts
// it back, so the order must follow the enum. The names are the JSON keys, so respelling one makes
// actions stored under it unreadable.
constexpr std::array<const char*, 16> kActionCaseNames = {
    "togglePalette", "dictation",  "command",         "app",        "settingsPane",
    "customCommand", "systemAction", "windowCommand", "windowLayout", "windowRoom",
    "customWindowSize", "quicklink", "quickAction",   "appleShortcut", "snippet",
    "extensionCommand",
};

QString actionCaseName(Kind kind) { return QString::fromLatin1(kActionCaseNames[static_cast<int>(kind)]); }

// A prefix includes its colon. None in the table begins another, so at most one row fits an entry
// id.
struct UuidPrefix {
    const char* prefix;
    Kind kind;
};
// The order in which entry ids are tried.
constexpr UuidPrefix kUuidEntryPrefixes[] = {
    {"window-size:", Kind::customWindowSize}, {"window-layout:", Kind::windowLayout},
    {"window-room:", Kind::windowRoom},       {"quick-action:", Kind::quickAction},
    {"custom-command:", Kind::customCommand}, {"quicklink:", Kind::quicklink},
    {"apple-shortcut:", Kind::appleShortcut},
};

} // namespace

std::optional<QUuid> parseHyphenatedUuid(const QString& text)
{
    // 32 digits and 4 hyphens. `QUuid::fromString` also takes a braced form, which this length
    // check shuts out.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        // The hyphens of the 8-4-4-4-12 grouping.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                     || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// The one spelling kept in payloads, so the same UUID yields the same identifier and entry id
// whatever case it was read in.
QString lowerUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

QString invalidKeyCountMessage()
{
    return QStringLiteral("Invalid number of keys found, expected one.");
}

HotKeyAction HotKeyAction::withUuid(Kind kind, const QUuid& id)
{
    return {kind, lowerUuidText(id)};
}

// Must name the same kinds as `kUuidEntryPrefixes` and the default branch of `fromJson`; `toJson`
// uses it to choose upper case.
bool HotKeyAction::isUuidKind(Kind kind)
{
    switch (kind) {
    case Kind::customCommand:
    case Kind::windowLayout:
    case Kind::windowRoom:
    case Kind::customWindowSize:
    case Kind::quicklink:
    case Kind::quickAction:
    case Kind::appleShortcut:
        return true;
    default:
        return false;
    }
}

QString HotKeyAction::identifier() const
{
    switch (m_kind) {
    case Kind::togglePalette: return QStringLiteral("hotkey.togglePalette");
    case Kind::dictation: return QStringLiteral("hotkey.dictation");
    // The payload brings its own prefix, giving `hotkey.command:define`.
    case Kind::command: return QStringLiteral("hotkey.") + m_payload;
    case Kind::app: return QStringLiteral("hotkey.app.") + m_payload;
    case Kind::settingsPane: return QStringLiteral("hotkey.pane.") + m_payload;
    // The system action `sleep` becomes `hotkey.systemAction.sleep`.
    default: return QStringLiteral("hotkey.") + actionCaseName(m_kind) + QLatin1Char('.') + m_payload;
    }
}

std::optional<QString> HotKeyAction::entryID() const
{
    switch (m_kind) {
    case Kind::command:
        // `fromJson` accepts every catalogue command, so an action may hold `command:quit`; it has
        // no entry id.
        if (!hotkeys::isBindableCommand(m_payload))
            return std::nullopt;
        return m_payload;
    case Kind::systemAction: return QStringLiteral("system-action:") + m_payload;
    case Kind::windowCommand: return QStringLiteral("window-command:") + m_payload;
    case Kind::customCommand: return QStringLiteral("custom-command:") + m_payload;
    case Kind::windowLayout: return QStringLiteral("window-layout:") + m_payload;
    case Kind::windowRoom: return QStringLiteral("window-room:") + m_payload;
    case Kind::customWindowSize: return QStringLiteral("window-size:") + m_payload;
    case Kind::quicklink: return QStringLiteral("quicklink:") + m_payload;
    case Kind::quickAction: return QStringLiteral("quick-action:") + m_payload;
    case Kind::appleShortcut: return QStringLiteral("apple-shortcut:") + m_payload;
    case Kind::snippet: return QStringLiteral("snippet:") + m_payload;
    default: return std::nullopt;
    }
}

std::optional<HotKeyAction> HotKeyAction::fromEntryID(const QString& entryID)
{
    // Command ids are matched whole, so this comes before any prefix is cut.
    if (hotkeys::isCommandID(entryID)) {
        if (!hotkeys::isBindableCommand(entryID))
            return std::nullopt;
        return command(entryID);
    }
    static const QString systemPrefix = QStringLiteral("system-action:");
    // An unknown id after the prefix falls through; no later prefix fits it, so the result is
    // nullopt.
    if (entryID.startsWith(systemPrefix) && hotkeys::isSystemActionID(entryID.mid(systemPrefix.size())))
        return systemAction(entryID.mid(systemPrefix.size()));
    static const QString windowPrefix = QStringLiteral("window-command:");
    if (entryID.startsWith(windowPrefix) && hotkeys::isWindowCommandID(entryID.mid(windowPrefix.size())))
        return windowCommand(entryID.mid(windowPrefix.size()));
    for (const auto& [prefix, kind] : kUuidEntryPrefixes) {
        const QLatin1String p(prefix);
        if (entryID.startsWith(p)) {
            if (auto id = parseHyphenatedUuid(entryID.mid(p.size())))
                return withUuid(kind, *id);
            // A matching prefix settles the kind, so a malformed UUID ends the search.
            return std::nullopt;
        }
    }
    // Whatever follows the prefix is taken as the snippet's payload, unchecked.
    static const QString snippetPrefix = QStringLiteral("snippet:");
    if (entryID.startsWith(snippetPrefix))
        return snippet(entryID.mid(snippetPrefix.size()));
    return std::nullopt;
}

const std::vector<HotKeyAction>& HotKeyAction::builtInActions()
{
    // Built on first use and kept, so the returned reference stays valid.
    static const std::vector<HotKeyAction> actions = [] {
        // The two fixed actions come first, then the bindable commands: 2 + (48 - 3) = 47 entries.
        std::vector<HotKeyAction> list{togglePalette(), dictation()};
        for (const auto& item : hotkeys::builtInCommands()) {
            const QString id = QString::fromLatin1(item.id);
            if (hotkeys::isBindableCommand(id))
                list.push_back(command(id));
        }
        return list;
    }();
    return actions;
}

QJsonObject HotKeyAction::toJson() const
{
    QJsonObject payload;
    switch (m_kind) {
    // The payload stays empty but is still written, as `{"togglePalette":{}}`, because `fromJson`
    // insists on an object.
    case Kind::togglePalette:
    case Kind::dictation:
        break;
    case Kind::command:
        payload.insert(QStringLiteral("_0"), m_payload);
        break;
    case Kind::app:
    case Kind::settingsPane:
        payload.insert(QStringLiteral("bundleID"), m_payload);
        break;
    case Kind::extensionCommand:
        payload.insert(QStringLiteral("entryID"), m_payload);
        break;
    default:
        // UUIDs travel in upper case; they are read in either case.
        payload.insert(QStringLiteral("id"), isUuidKind(m_kind) ? m_payload.toUpper() : m_payload);
        break;
    }
    QJsonObject object;
    object.insert(actionCaseName(m_kind), payload);
    return object;
}

std::expected<HotKeyAction, QString> HotKeyAction::fromJson(const QJsonObject& object)
{
    std::optional<Kind> found;
    int matches = 0;
    // Runs through all names instead of stopping at the first hit, so an object with both
    // `command` and `app` counts 2 and is refused. Unknown keys are not counted and do no harm
    // beside a known one.
    for (int i = 0; i < static_cast<int>(kActionCaseNames.size()); ++i) {
        if (object.contains(QLatin1String(kActionCaseNames[static_cast<std::size_t>(i)]))) {
            ++matches;
            found = static_cast<Kind>(i);
        }
    }
    // Past this line `found` is set, which makes the dereference below valid.
    if (matches != 1)
        return std::unexpected(invalidKeyCountMessage());
    const Kind kind = *found;
    const QJsonValue value = object.value(actionCaseName(kind));
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected an object for “%1”.").arg(actionCaseName(kind)));
    const QJsonObject payload = value.toObject();
    // Tells a missing member from one of the wrong type; a JSON null is present, so it gets the
    // "Expected text" message.
    auto text = [&](const char* member) -> std::expected<QString, QString> {
        const QJsonValue v = payload.value(QLatin1String(member));
        if (v.isUndefined())
            return std::unexpected(QStringLiteral("No value for “%1”.").arg(QLatin1String(member)));
        if (!v.isString())
            return std::unexpected(QStringLiteral("Expected text for “%1”.").arg(QLatin1String(member)));
        return v.toString();
    };
    switch (kind) {
    case Kind::togglePalette: return togglePalette();
    case Kind::dictation: return dictation();
    case Kind::command: {
        auto id = text("_0");
        if (!id)
            return std::unexpected(id.error());
        // Tests for a known command, not a bindable one, so `command:quit` decodes here although
        // `fromEntryID` refuses it.
        if (!hotkeys::isCommandID(*id))
            return std::unexpected(QStringLiteral("Cannot initialize CommandID from invalid String value %1").arg(*id));
        return command(*id);
    }
    // Any text passes, even empty; there is no catalogue to check it against.
    case Kind::app:
    case Kind::settingsPane: {
        auto id = text("bundleID");
        if (!id)
            return std::unexpected(id.error());
        return HotKeyAction(kind, *id);
    }
    case Kind::extensionCommand: {
        auto id = text("entryID");
        if (!id)
            return std::unexpected(id.error());
        return extensionCommand(*id);
    }
    case Kind::systemAction:
    case Kind::windowCommand: {
        auto id = text("id");
        if (!id)
            return std::unexpected(id.error());
        const bool known = kind == Kind::systemAction ? hotkeys::isSystemActionID(*id)
                                                      : hotkeys::isWindowCommandID(*id);
        if (!known)
            return std::unexpected(QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                       .arg(kind == Kind::systemAction ? QStringLiteral("SystemAction.ID")
                                                                      : QStringLiteral("WindowCommand.ID"),
                                            *id));
        return HotKeyAction(kind, *id);
    }
    case Kind::snippet: {
        auto id = text("id");
        if (!id)
            return std::unexpected(id.error());
        return snippet(*id);
    }
    // Takes the seven kinds of `isUuidKind`. A new kind without its own case lands here and must
    // carry a UUID.
    default: {
        auto id = text("id");
        if (!id)
            return std::unexpected(id.error());
        auto uuid = parseHyphenatedUuid(*id);
        if (!uuid)
            return std::unexpected(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
        return withUuid(kind, *uuid);
    }
    }
}

} // namespace kv
