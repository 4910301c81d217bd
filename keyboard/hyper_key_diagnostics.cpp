/*
 * Turns the diagnostics snapshot into JSON and back, and collects two of its parts: running key
 * remappers and XKB options that remap Caps Lock. Reading goes through small typed readers that
 * answer none for the wrong type; `required` and `optionalMember` store their answers in the
 * snapshot, and one refusal refuses the whole of it. The two directions must stay matched: a
 * member that `toJson` writes only when set is read with `optionalMember`, the others with
 * `required`. No state is kept between calls.
 */
#include "keyboard/hyper_key_diagnostics.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <map>

namespace kv {

namespace {

QJsonArray textArray(const QStringList& list) { return QJsonArray::fromStringList(list); }

// All or nothing: an empty array gives an empty list, but one element that is not a string refuses
// the list, so a caller never gets a shortened one.
std::optional<QStringList> textList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

// A member that must be present and of its type; `read` answers none for the wrong type.
template <typename T, typename Read>
bool required(const QJsonObject& o, const char* key, T& out, Read read)
{
    // A missing key reads as an undefined value, which the readers refuse like a wrong type, so
    // absence needs no test of its own. `out` is written only on success.
    const auto value = read(o.value(QLatin1StringView(key)));
    if (!value)
        return false;
    out = *value;
    return true;
}

// A member that may be missing (or null); present, it must read.
template <typename T, typename Read>
bool optionalMember(const QJsonObject& o, const char* key, std::optional<T>& out, Read read)
{
    const QJsonValue value = o.value(QLatin1StringView(key));
    // Absence counts as success and leaves `out` as it was; `fromJson` starts from a fresh
    // snapshot, so it stays empty there. False is answered only for a value that is present and
    // unreadable.
    if (value.isUndefined() || value.isNull())
        return true;
    const auto read_ = read(value);
    if (!read_)
        return false;
    out = *read_;
    return true;
}

// The type is tested first because toBool() answers false for anything that is not a boolean:
// without the test, the number 1 or a string would pass as a real false.
std::optional<bool> boolean(const QJsonValue& v) { return v.isBool() ? std::optional(v.toBool()) : std::nullopt; }
std::optional<QString> text(const QJsonValue& v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; }

// `T` cannot be deduced from the arguments, so callers name it. `read` gets an object and answers
// an optional `T`; an element that is no object is refused before `read` is called.
template <typename T, typename Read>
std::optional<std::vector<T>> objects(const QJsonValue& value, Read read)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<T> list;
    for (const QJsonValue& item : value.toArray()) {
        auto element = item.isObject() ? read(item.toObject()) : std::nullopt;
        if (!element)
            return std::nullopt;
        list.push_back(std::move(*element));
    }
    return list;
}

std::optional<HyperKeyDiagnostics::ConflictingApp> conflictingApp(const QJsonObject& o)
{
    HyperKeyDiagnostics::ConflictingApp app;
    if (!required(o, "name", app.name, text) || !required(o, "severity", app.severity, text))
        return std::nullopt;
    // Only these two spellings pass, case included. A new severity has to be added here as well,
    // or snapshots that carry it are refused whole by `fromJson`.
    if (app.severity != u"blocking" && app.severity != u"warning")
        return std::nullopt;
    return app;
}

std::optional<HyperKeyDiagnostics::KeyboardTap> keyboardTap(const QJsonObject& o)
{
    HyperKeyDiagnostics::KeyboardTap tap;
    if (!required(o, "appName", tap.appName, text) || !required(o, "isSlow", tap.isSlow, boolean))
        return std::nullopt;
    return tap;
}

// Takes the raw value and not an object, since `optionalMember` hands over whatever stands under
// the key; the object test therefore belongs here. Once the object is present, both of its lists
// are required, though they may be empty.
std::optional<HyperKeyDiagnostics::Takeover> readTakeover(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    HyperKeyDiagnostics::Takeover t;
    if (!required(o, "keyboards", t.keyboards, textList) || !required(o, "likelyApps", t.likelyApps, textList))
        return std::nullopt;
    return t;
}

std::optional<HyperKeyDiagnostics::SecureInput> readSecureInput(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    HyperKeyDiagnostics::SecureInput s;
    // `reportedOwner` alone may be absent: secure input can be on with no owner named, and that
    // must not refuse the object.
    if (!optionalMember(o, "reportedOwner", s.reportedOwner, text) || !required(o, "ownerIsLoginWindow", s.ownerIsLoginWindow, boolean)
        || !required(o, "likelyOwners", s.likelyOwners, textList))
        return std::nullopt;
    return s;
}

// Key remappers that read the keyboard devices themselves, so the X server may never see the
// key the hyper key is on: by the process names they run under (at most 15 characters).
struct Remapper {
    const char* process;
    const char* name;
    bool prefix = false; // its processes are named after it ("input-remapper-service", cut at 15)
};
// The position in this table is the index `runningRemappers` counts under, so it also sets the
// order of the result. An entry without `prefix` needs the full process name: "keydd" is not
// "keyd".
constexpr Remapper kRemappers[] = {
    {"xcape", "xcape"}, {"keyd", "keyd"}, {"kanata", "Kanata"}, {"kmonad", "KMonad"}, {"input-remapper", "Input Remapper", true},
};

} // namespace

// Optional members that are empty are left out rather than written as null. Lists are written even
// when empty, because `fromJson` requires them.
QJsonObject HyperKeyDiagnostics::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("isActive"), isActive);
    if (activeKeyTitle)
        o.insert(QStringLiteral("activeKeyTitle"), *activeKeyTitle);
    if (eventTapEnabled)
        o.insert(QStringLiteral("eventTapEnabled"), *eventTapEnabled);
    if (runLoopSourceValid)
        o.insert(QStringLiteral("runLoopSourceValid"), *runLoopSourceValid);
    o.insert(QStringLiteral("remappedKeyboards"), textArray(remappedKeyboards));
    QJsonArray apps;
    for (const ConflictingApp& app : conflictingApps)
        apps.append(QJsonObject{{QStringLiteral("name"), app.name}, {QStringLiteral("severity"), app.severity}});
    o.insert(QStringLiteral("conflictingApps"), apps);
    o.insert(QStringLiteral("karabinerVirtualKeyboards"), textArray(karabinerVirtualKeyboards));
    o.insert(QStringLiteral("karabinerConflict"), karabinerConflict);
    o.insert(QStringLiteral("capsLockMappingConflicts"), textArray(capsLockMappingConflicts));
    if (takeover)
        o.insert(QStringLiteral("takeover"), QJsonObject{{QStringLiteral("keyboards"), textArray(takeover->keyboards)},
                                                         {QStringLiteral("likelyApps"), textArray(takeover->likelyApps)}});
    QJsonArray taps;
    for (const KeyboardTap& tap : keyboardTaps)
        taps.append(QJsonObject{{QStringLiteral("appName"), tap.appName}, {QStringLiteral("isSlow"), tap.isSlow}});
    o.insert(QStringLiteral("keyboardTaps"), taps);
    o.insert(QStringLiteral("secureInputCompatibilityActive"), secureInputCompatibilityActive);
    if (secureInput) {
        QJsonObject s{{QStringLiteral("ownerIsLoginWindow"), secureInput->ownerIsLoginWindow},
                      {QStringLiteral("likelyOwners"), textArray(secureInput->likelyOwners)}};
        if (secureInput->reportedOwner)
            s.insert(QStringLiteral("reportedOwner"), *secureInput->reportedOwner);
        o.insert(QStringLiteral("secureInput"), s);
    }
    return o;
}

std::optional<HyperKeyDiagnostics> HyperKeyDiagnostics::fromJson(const QJsonObject& o)
{
    HyperKeyDiagnostics d;
    // The chain stops at the first member that fails, and the partly filled `d` is then dropped.
    // Members with unknown names are not looked at, so extra ones do no harm.
    const bool ok = required(o, "isActive", d.isActive, boolean) && optionalMember(o, "activeKeyTitle", d.activeKeyTitle, text)
                    && optionalMember(o, "eventTapEnabled", d.eventTapEnabled, boolean)
                    && optionalMember(o, "runLoopSourceValid", d.runLoopSourceValid, boolean)
                    && required(o, "remappedKeyboards", d.remappedKeyboards, textList)
                    && required(o, "conflictingApps", d.conflictingApps,
                                [](const QJsonValue& v) { return objects<ConflictingApp>(v, conflictingApp); })
                    && required(o, "karabinerVirtualKeyboards", d.karabinerVirtualKeyboards, textList)
                    && required(o, "karabinerConflict", d.karabinerConflict, boolean)
                    && required(o, "capsLockMappingConflicts", d.capsLockMappingConflicts, textList)
                    && optionalMember(o, "takeover", d.takeover, readTakeover)
                    && required(o, "keyboardTaps", d.keyboardTaps,
                                [](const QJsonValue& v) { return objects<KeyboardTap>(v, keyboardTap); })
                    && required(o, "secureInputCompatibilityActive", d.secureInputCompatibilityActive, boolean)
                    && optionalMember(o, "secureInput", d.secureInput, readSecureInput);
    if (!ok)
        return std::nullopt;
    return d;
}

namespace HyperKeyConflicts {

// Counts first and builds the list afterwards, so the result follows the remapper table and not
// the order of the directory entries. A `procRoot` that cannot be listed gives an empty result.
std::vector<HyperKeyDiagnostics::ConflictingApp> runningRemappers(const QString& procRoot)
{
    std::map<int, int> running; // remapper index → processes
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        // /proc also holds directories that are no process, and links such as "self" that lead to
        // one: counting those would report a process twice.
        if (!numeric)
            continue;
        QFile comm(procRoot + u'/' + pid + QStringLiteral("/comm"));
        // A process may end between the listing and this open; it is passed over, not treated as
        // an error.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends the name with a newline, which would defeat the exact comparison below.
        const QByteArray name = comm.readAll().trimmed();
        for (int i = 0; i < int(std::size(kRemappers)); ++i)
            if (name == kRemappers[i].process || (kRemappers[i].prefix && name.startsWith(kRemappers[i].process)))
                ++running[i];
    }
    std::vector<HyperKeyDiagnostics::ConflictingApp> apps;
    // The map is sorted by index. With two xcape processes and one kanata it holds {0: 2, 2: 1},
    // which gives xcape, xcape, Kanata.
    for (const auto& [index, count] : running)
        for (int n = 0; n < count; ++n)
            apps.push_back({QString::fromLatin1(kRemappers[index].name), QStringLiteral("warning")});
    return apps;
}

// Every option of the "caps:" group counts, whatever follows the colon; from the "ctrl:" group
// just the two named here do, so "ctrl:ralt_rctrl" is passed over. Order and duplicates of the
// input are kept.
QStringList capsLockOptions(const QStringList& xkbOptions)
{
    QStringList conflicts;
    for (const QString& option : xkbOptions)
        if (option.startsWith(QLatin1StringView("caps:")) || option == u"ctrl:nocaps" || option == u"ctrl:swapcaps")
            conflicts << option;
    return conflicts;
}

} // namespace HyperKeyConflicts

} // namespace kv
