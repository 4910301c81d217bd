#pragma once
// The JSON of settings.json: a value model, the system's own byte-exact renderer (sections in
// key order, two-space indentation, integers without a fraction, "/" not escaped, a final
// line feed), a strict reader, and the issues reported about the file with their one-line
// messages. The settings link has its own JSON writer (it escapes "/"); this one is only for
// the settings file and the sync payloads built from it.

#include "settings/settings_file_key.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kv {

class SettingsFileJSON {
public:
    enum class Kind { boolean, number, string, array, object, null };
    struct Member;
    using Array = std::vector<SettingsFileJSON>;
    using Object = std::vector<Member>;

    // Defined below, once Member is complete: constructing the variant instantiates every
    // alternative's destructor, which the incomplete Member cannot have yet.
    SettingsFileJSON();
    SettingsFileJSON(bool b);
    SettingsFileJSON(int n);
    SettingsFileJSON(std::int64_t n);
    SettingsFileJSON(double d);
    SettingsFileJSON(const char* s);
    SettingsFileJSON(QString s);
    SettingsFileJSON(Array a);
    static SettingsFileJSON null() { return {}; }
    static SettingsFileJSON object(Object members);
    // An object of (key, value) pairs in the given order.
    static SettingsFileJSON makeObject(std::vector<std::pair<QString, SettingsFileJSON>> pairs);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    const bool* asBool() const { return std::get_if<bool>(&m_value); }
    const double* asNumber() const { return std::get_if<double>(&m_value); }
    const QString* asString() const { return std::get_if<QString>(&m_value); }
    const Array* asArray() const { return std::get_if<Array>(&m_value); }
    const Object* asObject() const { return std::get_if<Object>(&m_value); }

    // The value of the first member named `key` of an object; nothing otherwise.
    std::optional<SettingsFileJSON> member(const QString& key) const;

    // Same kind and equal payloads: numbers as doubles (NaN equals nothing), texts as
    // Unicode text with canonically equivalent forms equal, containers in order.
    bool operator==(const SettingsFileJSON& other) const;

    // One value rendered for a nesting level (0: the document).
    QString rendered(int level = 0) const;

private:
    std::variant<bool, double, QString, Array, Object, std::monostate> m_value;
};

struct SettingsFileJSON::Member {
    QString key;
    SettingsFileJSON value;
    bool operator==(const Member& other) const { return key == other.key && value == other.value; }
};

inline SettingsFileJSON::SettingsFileJSON() : m_value(std::monostate{}) {}
inline SettingsFileJSON::SettingsFileJSON(bool b) : m_value(b) {}
inline SettingsFileJSON::SettingsFileJSON(int n) : m_value(static_cast<double>(n)) {}
inline SettingsFileJSON::SettingsFileJSON(std::int64_t n) : m_value(static_cast<double>(n)) {}
inline SettingsFileJSON::SettingsFileJSON(double d) : m_value(d) {}
inline SettingsFileJSON::SettingsFileJSON(const char* s) : m_value(QString::fromUtf8(s)) {}
inline SettingsFileJSON::SettingsFileJSON(QString s) : m_value(std::move(s)) {}
inline SettingsFileJSON::SettingsFileJSON(Array a) : m_value(std::move(a)) {}

using SettingsFileValues = std::map<SettingsFileKey, SettingsFileJSON>;

class SettingsFileIssue {
public:
    enum class Kind { invalidJSON, notAnObject, unknownSetting, invalidValue, invalidEntry, unreadable, unwritable };

    static SettingsFileIssue invalidJSON(QString reason) { return {Kind::invalidJSON, std::move(reason), {}}; }
    static SettingsFileIssue notAnObject(std::optional<QString> section = std::nullopt)
    {
        SettingsFileIssue i{Kind::notAnObject, section.value_or(QString()), {}};
        i.m_hasName = section.has_value();
        return i;
    }
    static SettingsFileIssue unknownSetting(QString name) { return {Kind::unknownSetting, std::move(name), {}}; }
    static SettingsFileIssue invalidValue(SettingsFileKey key) { return {Kind::invalidValue, {}, key}; }
    static SettingsFileIssue invalidEntry(SettingsFileKey key, QString message) { return {Kind::invalidEntry, std::move(message), key}; }
    static SettingsFileIssue unreadable() { return {Kind::unreadable, {}, {}}; }
    static SettingsFileIssue unwritable() { return {Kind::unwritable, {}, {}}; }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    std::optional<SettingsFileKey> key() const { return m_key; }

    // The one-line message, read after "settings.json: ".
    QString message() const;
    // Nothing for no issue; else "settings.json: " + the first message (+ " (+n more)").
    static std::optional<QString> summary(const std::vector<SettingsFileIssue>& issues);

    bool operator==(const SettingsFileIssue& other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text && m_key == other.m_key && m_hasName == other.m_hasName;
    }

private:
    SettingsFileIssue(Kind kind, QString text, std::optional<SettingsFileKey> key)
        : m_kind(kind), m_text(std::move(text)), m_key(key) {}
    Kind m_kind;
    QString m_text;
    std::optional<SettingsFileKey> m_key;
    bool m_hasName = false;
};

using SettingsFileIssues = std::vector<SettingsFileIssue>;

// Members of a file that name no setting of this version, as they were read: written back
// beside the settings, so what a newer version (or the user) put there outlives our saves.
struct UnknownSettingsMembers {
    // Top-level members that are no section, in the order read.
    SettingsFileJSON::Object topLevel;
    // Members of a known section that name no setting, per section, in the order read.
    std::map<QString, SettingsFileJSON::Object> inSections;
    bool empty() const { return topLevel.empty() && inSections.empty(); }
    bool operator==(const UnknownSettingsMembers&) const = default;
};

struct ParsedSettingsFile {
    SettingsFileValues values;
    SettingsFileIssues issues;
    UnknownSettingsMembers unknown;
};

// A text as a JSON string literal, quotes included.
QString quoted(const QString& text);

// The whole settings file for these values, UTF-8, ending in a line feed. Unknown members
// follow the settings: those of a section at its end, the top-level ones after the sections.
QByteArray renderDocument(const SettingsFileValues& values, const UnknownSettingsMembers& unknown = {});

// Strict JSON (no comments, trailing commas, single quotes, NaN or Infinity); the top level
// must be an object or an array. Objects come back with their members sorted by key; a
// repeated key keeps its last value. Fails with `invalidJSON` (with a reason) or
// `notAnObject`; members that name no setting become issues while the rest is still read.
std::expected<ParsedSettingsFile, SettingsFileIssue> parseDocument(const QByteArray& bytes);

// Only the JSON reading step: a value, or the reason the bytes are not JSON.
std::expected<SettingsFileJSON, QString> readJSON(const QByteArray& bytes);

// A stable identifier from a text (SHA-256, version nibble 8, RFC 4122 variant).
QUuid settingsFileDerivedUUID(const QString& text);

} // namespace kv
