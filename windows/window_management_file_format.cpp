/*
 * Translates window management settings between the settings file's JSON and the program's
 * records: custom sizes, layouts, and the shortcuts and aliases of commands. A decoder returns
 * nothing only when its outer value has the wrong type; otherwise it keeps what it can read and
 * collects a message for the user about what it can't. A record's name is checked first, because
 * the name labels later messages and can supply the identifier, under which the shortcut and alias
 * are then filed. The value functions write the same member names the decoders look for, so a
 * change to one side needs the same change on the other.
 */
#include "windows/window_management_file_format.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>

namespace kv::WindowManagementFileFormat {

namespace rules {

QString quoted(const QString& text) { return QStringLiteral("“%1”").arg(text); }

// The problems a hand-edited file is told with are the user's to read, in their language.
QString settingsFileText(const char* english) { return QCoreApplication::translate("WindowManagementFile", english); }

// Without braces the text is 36 characters long, the length that identifier() insists on, so a
// written id is accepted when read back.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

QString anchorName(WindowLayoutAnchor anchor)
{
    // A string_view needn't end in a null character, so the length is passed along with the
    // pointer.
    const std::string_view raw = rawValue(anchor);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

// Rule 1: an object with a "name" text; its label, "layout “Desk”", heads its later problems.
std::optional<Named> named(const SettingsFileJSON& element, const QString& kind, int position, QStringList& problems)
{
    const auto name = element.asObject() ? element.member(QStringLiteral("name")) : std::nullopt;
    // Only the type is checked: an empty text passes as a name. The position in the message is
    // counted from 1 by the callers.
    if (!name || !name->asString()) {
        problems.append(settingsFileText("%1 %2 needs a %3").arg(kind).arg(position).arg(quoted(QStringLiteral("name"))));
        return std::nullopt;
    }
    // Named keeps the element's address, so the parsed value must outlive the record.
    return Named{&element, *name->asString(), kind + QLatin1Char(' ') + quoted(*name->asString())};
}

// Rule 2: the identifier written, else one derived from the kind and the name.
QUuid identifier(const Named& record, const QString& prefix, QStringList& problems)
{
    // A custom size "Desk" is derived from "custom-size:desk" and a layout "Desk" from
    // "layout:desk", so the two kinds start from different texts. Without a written id, changing
    // the capitals of a name keeps the identifier, while any other renaming derives it from a new
    // text.
    const QUuid derived = settingsFileDerivedUUID(prefix + record.name.toLower());
    const auto id = record.object->member(QStringLiteral("id"));
    if (!id)
        return derived;
    if (const QString* text = id->asString()) {
        const QUuid parsed = QUuid::fromString(*text);
        // QUuid also reads the form in braces, which has 38 characters; the length check turns
        // that away. An id that isn't text, such as a number, ends at the same message below.
        if (text->size() == 36 && !parsed.isNull())
            return parsed;
    }
    problems.append(settingsFileText("%1: %2 isn't a UUID, so one was derived from the name").arg(record.label, quoted(QStringLiteral("id"))));
    return derived;
}

// Rule 3: "shortcut" and "alias": a text asks for it, null for none, absent keeps what is there.
void readShortcutAndAlias(const Named& record, const QUuid& id, std::map<QUuid, std::optional<QString>>& shortcuts,
                          std::map<QUuid, std::optional<QString>>& aliases, QStringList& problems)
{
    // The maps can tell three cases apart: a text, an empty optional for an explicit null, and no
    // entry at all for an absent member. A member of the wrong type is reported and also leaves no
    // entry, so it isn't mistaken for a request to clear.
    for (const auto& [member, map] : {std::pair{QStringLiteral("shortcut"), &shortcuts}, std::pair{QStringLiteral("alias"), &aliases}}) {
        const auto value = record.object->member(member);
        if (!value)
            continue;
        if (const QString* text = value->asString())
            (*map)[id] = *text;
        else if (value->isNull())
            (*map)[id] = std::nullopt;
        else
            problems.append(settingsFileText("%1: %2 needs quotes, or null").arg(record.label, quoted(member)));
    }
}

SettingsFileJSON textOrNull(const std::optional<QString>& text) { return text ? SettingsFileJSON(*text) : SettingsFileJSON::null(); }

} // namespace rules

namespace {

using namespace rules;


QString rawText(WindowCommand::ID id)
{
    const std::string_view raw = WindowCommand::rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

// Reads an object of command names and texts. The message for a wrong value comes from the caller
// and has to contain %1, which is filled with the command's name as written in the file.
std::optional<CommandTexts> decodeCommandTexts(const SettingsFileJSON& value, const QString& wrongValueMessage)
{
    const auto* members = value.asObject();
    if (!members)
        return std::nullopt;
    CommandTexts result;
    // Commands start out as none, so one left out of the file counts as null. This differs from
    // readShortcutAndAlias, where an absent member leaves no entry.
    for (const WindowCommand& command : WindowCommand::all())
        result.texts.emplace(command.id, std::nullopt);
    for (const SettingsFileJSON::Member& member : *members) {
        const auto id = WindowCommand::idFromRaw(member.key);
        if (!id) {
            result.problems.append(settingsFileText("no command is called “%1”").arg(member.key));
            continue;
        }
        if (const QString* text = member.value.asString())
            result.texts[*id] = *text;
        else if (member.value.isNull())
            result.texts[*id] = std::nullopt;
        else {
            // Taking the command out of the map keeps an unreadable value apart from null: no
            // entry means it couldn't be read, an empty optional means none.
            result.texts.erase(*id);
            result.problems.append(wrongValueMessage.arg(member.key));
        }
    }
    return result;
}

// A bare number counts as points, while a text must end in "pt" or "%". " 900 PT " is trimmed and
// lowered to "900 pt", loses its unit, is trimmed again and gives 900 points. Nothing is reported
// here; the caller does that when it gets no result.
std::optional<CustomWindowSize::Dimension> dimension(const std::optional<SettingsFileJSON>& value)
{
    using Unit = CustomWindowSize::Dimension::Unit;
    if (!value)
        return std::nullopt;
    double number = 0;
    Unit unit = Unit::points;
    if (const double* n = value->asNumber()) {
        number = *n;
    } else if (const QString* text = value->asString()) {
        // Only spaces and tabs are removed. A line break after the unit stays, so the text no
        // longer ends in a known unit and is refused.
        const auto trimmed = [](QString t) {
            qsizetype start = 0, end = t.size();
            while (start < end && (t[start] == u' ' || t[start] == u'\t'))
                ++start;
            while (end > start && (t[end - 1] == u' ' || t[end - 1] == u'\t'))
                --end;
            return t.mid(start, end - start);
        };
        QString t = trimmed(*text).toLower();
        if (t.endsWith(QLatin1String("pt")))
            t.chop(2);
        else if (t.endsWith(u'%')) {
            t.chop(1);
            unit = Unit::percent;
        } else
            return std::nullopt;
        // Read the same whatever the user's locale: a decimal point, never the locale's comma.
        QByteArray digits = trimmed(t).toLatin1();
        // A unit on its own, such as "%", leaves nothing to read.
        if (digits.isEmpty() || trimmed(t).size() != digits.size())
            return std::nullopt;
        // from_chars accepts a leading minus but not a plus, so one plus is taken off; with two,
        // the second still makes the text fail.
        if (digits.startsWith('+'))
            digits.remove(0, 1);
        const char* last = digits.constData() + digits.size();
        const auto [end, error] = std::from_chars(digits.constData(), last, number);
        // Parsing must reach the end: "12x%" would otherwise pass as 12, since from_chars stops
        // quietly at the first character it can't use.
        if (error != std::errc() || end != last)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const double rounded = std::round(number);
    // This must come before the cast below, because converting a double that doesn't fit in 64
    // bits is undefined. It also catches the "inf" and "nan" that from_chars reads as numbers.
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        return std::nullopt;
    const std::int64_t high = unit == Unit::points ? CustomWindowSize::Dimension::kMaxPoints : CustomWindowSize::Dimension::kMaxPercent;
    // Values out of range are moved to the nearest limit without a message: "0.4%" rounds to 0 and
    // becomes 1%, and "-5pt" becomes 1pt.
    return CustomWindowSize::Dimension{std::clamp<std::int64_t>(std::int64_t(rounded), 1, high), unit};
}

// The unit is always written, so dimension() reads the text back with the same unit.
QString dimensionText(const CustomWindowSize::Dimension& d)
{
    return QString::number(d.value) + (d.unit == CustomWindowSize::Dimension::Unit::percent ? QStringLiteral("%") : QStringLiteral("pt"));
}

// No "offset" is (0, 0); a present one needs numbers for "x" and "y".
QPointF offset(const Named& record, QStringList& problems)
{
    const auto value = record.object->member(QStringLiteral("offset"));
    if (!value)
        return {};
    const auto x = value->member(QStringLiteral("x")), y = value->member(QStringLiteral("y"));
    // The pair is taken whole or not at all: an offset with just an "x" of 5 gives (0, 0) and a
    // message, not (5, 0). Good values are returned as written, without rounding or limits.
    if (!value->asObject() || !x || !y || !x->asNumber() || !y->asNumber()) {
        problems.append(settingsFileText("%1: %2 needs numbers for %3 and %4")
                            .arg(record.label, quoted(QStringLiteral("offset")), quoted(QStringLiteral("x")), quoted(QStringLiteral("y"))));
        return {};
    }
    return {*x->asNumber(), *y->asNumber()};
}

WindowLayoutAnchor position(const SettingsFileJSON& object, const QString& label, QStringList& problems)
{
    const auto value = object.member(QStringLiteral("position"));
    const QString* text = value ? value->asString() : nullptr;
    // A position that is absent or isn't text means the centre, without a message. Only a text
    // that matches no anchor name exactly, capitals included, is reported below.
    if (!text)
        return WindowLayoutAnchor::center;
    for (WindowLayoutAnchor anchor : allCases<WindowLayoutAnchor>())
        if (anchorName(anchor) == *text)
            return anchor;
    problems.append(settingsFileText("%1: no position is called %2").arg(label, quoted(*text)));
    return WindowLayoutAnchor::center;
}

std::int64_t offsetComponent(double value)
{
    const double rounded = std::round(value);
    // As in dimension(), the check protects the cast. A value beyond this range gives 0, not the
    // nearest limit.
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        return 0;
    return std::clamp<std::int64_t>(std::int64_t(rounded), -CustomWindowSize::kMaxOffset, CustomWindowSize::kMaxOffset);
}


SettingsFileJSON offsetValue(double x, double y)
{
    return SettingsFileJSON::makeObject({{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
}

} // namespace

std::optional<Decoded<CustomWindowSize>> decodeCustomSizes(const SettingsFileJSON& value)
{
    const auto* elements = value.asArray();
    if (!elements)
        return std::nullopt;
    Decoded<CustomWindowSize> decoded;
    int position = 0;
    for (const SettingsFileJSON& element : *elements) {
        // Counted before anything can skip the element, so the number in a message is its place in
        // the file's list.
        ++position;
        const auto record = named(element, settingsFileText("custom size"), position, decoded.problems);
        if (!record)
            continue;
        const auto width = dimension(element.member(QStringLiteral("width")));
        const auto height = dimension(element.member(QStringLiteral("height")));
        // Width and height have no default, so the size is dropped here, before its shortcut and
        // alias could reach the maps.
        if (!width || !height) {
            decoded.problems.append(settingsFileText("%1 needs a %2 and %3, as \"60%\" or \"900pt\"")
                                        .arg(record->label, quoted(QStringLiteral("width")), quoted(QStringLiteral("height"))));
            continue;
        }
        CustomWindowSize size;
        size.id = identifier(*record, QStringLiteral("custom-size:"), decoded.problems);
        size.name = record->name;
        size.width = *width;
        size.height = *height;
        const QPointF o = offset(*record, decoded.problems);
        size.offset = {offsetComponent(o.x()), offsetComponent(o.y())};
        // The local counter named position hides the function of that name, hence the full
        // qualification.
        size.anchor = ::kv::WindowManagementFileFormat::position(element, record->label, decoded.problems);
        // Repeated and empty names aren't refused at this point; such sizes are added like the
        // others.
        decoded.records.push_back(size);
        readShortcutAndAlias(*record, size.id, decoded.shortcuts, decoded.aliases, decoded.problems);
    }
    return decoded;
}

std::optional<Decoded<WindowLayout>> decodeLayouts(const SettingsFileJSON& value)
{
    const auto* elements = value.asArray();
    if (!elements)
        return std::nullopt;
    Decoded<WindowLayout> decoded;
    int count = 0;
    for (const SettingsFileJSON& element : *elements) {
        ++count;
        const auto record = named(element, settingsFileText("layout"), count, decoded.problems);
        if (!record)
            continue;
        WindowLayout layout;
        layout.id = identifier(*record, QStringLiteral("layout:"), decoded.problems);
        layout.name = record->name;
        const auto apps = element.member(QStringLiteral("apps"));
        int m = 0;
        // Mixing the file's list with an empty one makes the conditional yield a temporary array,
        // which the loop keeps alive while it runs. An "apps" that is missing or isn't a list
        // therefore gives no entries and no message.
        for (const SettingsFileJSON& app : apps && apps->asArray() ? *apps->asArray() : SettingsFileJSON::Array{}) {
            ++m;
            const auto bundle = app.member(QStringLiteral("app"));
            const auto display = app.member(QStringLiteral("display"));
            const auto displayID = display ? display->member(QStringLiteral("id")) : std::nullopt;
            // A failure here costs only this app, and the layout goes on with the next one. The
            // display must be an object with a text "id"; its name is optional.
            if (!app.asObject() || !bundle || !bundle->asString() || !display || !display->asObject() || !displayID
                || !displayID->asString()) {
                decoded.problems.append(settingsFileText("%1: app %2 needs an %3 and a %4")
                                            .arg(record->label)
                                            .arg(m)
                                            .arg(quoted(QStringLiteral("app")), quoted(QStringLiteral("display.id"))));
                continue;
            }
            // An application ID names a desktop file: never a path out of the applications folders.
            if (!isUsableApplicationID(*bundle->asString())) {
                decoded.problems.append(
                    settingsFileText("%1: app %2: %3 isn't an application ID").arg(record->label).arg(m).arg(quoted(*bundle->asString())));
                continue;
            }
            WindowLayoutEntry entry;
            // The identifier comes from the layout's identifier and the entry's index among those
            // kept, not its place in the file: if app 1 was skipped, app 2 gets index 0.
            // Reordering the apps thus changes which identifier each receives.
            entry.id = settingsFileDerivedUUID(layout.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(':')
                                               + QString::number(layout.entries.size()));
            // The app is wrapped under the layout's label, so a bad offset is reported against the
            // layout. Unlike a custom size's offset, this one isn't rounded or limited here.
            entry.offset = offset(Named{&app, record->name, record->label}, decoded.problems);
            if (const auto open = app.member(QStringLiteral("open")); open && open->asString())
                entry.argument = *open->asString();
            entry.bundleID = *bundle->asString();
            entry.display.uuid = *displayID->asString();
            const auto name = display->member(QStringLiteral("name"));
            entry.display.name = name && name->asString() ? *name->asString() : QCoreApplication::translate("WindowLayout", "Display");
            // A fraction that is missing or isn't a number becomes 1.0, the full extent, without a
            // message. Numbers outside 0 to 1 pass through unchanged.
            const auto fraction = [&app](const char* member) {
                const auto v = app.member(QLatin1String(member));
                return v && v->asNumber() ? *v->asNumber() : 1.0;
            };
            entry.widthFraction = fraction("width");
            entry.heightFraction = fraction("height");
            entry.anchor = ::kv::WindowManagementFileFormat::position(app, record->label, decoded.problems);
            layout.entries.push_back(entry);
            const auto frontmost = app.member(QStringLiteral("frontmost"));
            // The first app marked true wins, and later marks are ignored. A skipped app never
            // gets this far, so its mark doesn't count.
            if (!layout.frontmostEntryID && frontmost && frontmost->asBool() && *frontmost->asBool())
                layout.frontmostEntryID = entry.id;
        }
        if (const auto icon = element.member(QStringLiteral("icon")); icon && icon->asString())
            layout.iconSymbol = *icon->asString();
        const auto usesGap = element.member(QStringLiteral("usesGap"));
        // Only a written false turns the gap off; an absent value or one of another type means
        // true.
        layout.usesPreferredGap = usesGap && usesGap->asBool() ? *usesGap->asBool() : true;
        // The layout is added even if none of its apps could be read, so callers may receive one
        // with no entries.
        decoded.records.push_back(layout);
        readShortcutAndAlias(*record, layout.id, decoded.shortcuts, decoded.aliases, decoded.problems);
    }
    return decoded;
}

// A missing shortcut or alias is written as null, not left out, because the decoder takes null as
// none but an absent member as no change.
SettingsFileJSON customSizeValue(const CustomWindowSize& size, const std::optional<QString>& shortcut, const std::optional<QString>& alias)
{
    return SettingsFileJSON::makeObject({{QStringLiteral("id"), uuidText(size.id)},
                                         {QStringLiteral("name"), size.name},
                                         {QStringLiteral("width"), dimensionText(size.width)},
                                         {QStringLiteral("height"), dimensionText(size.height)},
                                         {QStringLiteral("position"), anchorName(size.anchor)},
                                         {QStringLiteral("offset"), offsetValue(double(size.offset.x), double(size.offset.y))},
                                         {QStringLiteral("shortcut"), textOrNull(shortcut)},
                                         {QStringLiteral("alias"), textOrNull(alias)}});
}

// Width and height are written as plain fractions, where 1 is the full extent, not as the "60%" or
// "900pt" texts of custom sizes.
SettingsFileJSON layoutEntryValue(const WindowLayoutEntry& entry, bool frontmost)
{
    return SettingsFileJSON::makeObject(
        {{QStringLiteral("app"), entry.bundleID},
         {QStringLiteral("open"), textOrNull(entry.argument)},
         {QStringLiteral("display"), SettingsFileJSON::makeObject({{QStringLiteral("id"), entry.display.uuid},
                                                                   {QStringLiteral("name"), entry.display.name}})},
         {QStringLiteral("width"), entry.widthFraction},
         {QStringLiteral("height"), entry.heightFraction},
         {QStringLiteral("position"), anchorName(entry.anchor)},
         {QStringLiteral("offset"), offsetValue(entry.offset.x(), entry.offset.y())},
         {QStringLiteral("frontmost"), frontmost}});
}

SettingsFileJSON layoutValue(const WindowLayout& layout, const std::optional<QString>& shortcut, const std::optional<QString>& alias)
{
    SettingsFileJSON::Array apps;
    // An empty frontmostEntryID equals no identifier, so all apps then get false. Entry
    // identifiers aren't written: the decoder derives them again from the order of the apps.
    for (const WindowLayoutEntry& entry : layout.entries)
        apps.push_back(layoutEntryValue(entry, layout.frontmostEntryID == entry.id));
    return SettingsFileJSON::makeObject({{QStringLiteral("id"), uuidText(layout.id)},
                                         {QStringLiteral("name"), layout.name},
                                         {QStringLiteral("icon"), textOrNull(layout.iconSymbol)},
                                         {QStringLiteral("usesGap"), layout.usesPreferredGap},
                                         {QStringLiteral("shortcut"), textOrNull(shortcut)},
                                         {QStringLiteral("alias"), textOrNull(alias)},
                                         {QStringLiteral("apps"), SettingsFileJSON(std::move(apps))}});
}

std::optional<CommandTexts> decodeCommandShortcuts(const SettingsFileJSON& value)
{
    // The %1 is left open on purpose here, for decodeCommandTexts to fill with the name of the
    // command at fault.
    return decodeCommandTexts(value, settingsFileText("“%1” needs a shortcut in quotes, or null"));
}

std::optional<CommandTexts> decodeCommandAliases(const SettingsFileJSON& value)
{
    return decodeCommandTexts(value, settingsFileText("“%1” needs an alias in quotes, or null"));
}

// Qt replaces %n with the count and uses it to choose the plural form in a translation, so the
// number must go in as the last argument and not through arg().
QString skippedSizesMessage(int count)
{
    return QCoreApplication::translate("WindowManagementFile", "%n custom sizes were skipped: a name is empty or used twice",
                                       nullptr, count);
}

// Layouts have one more reason than sizes, having no apps, since decodeLayouts lets such layouts
// through.
QString skippedLayoutsMessage(int count)
{
    return QCoreApplication::translate("WindowManagementFile",
                                       "%n layouts were skipped: a name is empty or used twice, or it has no apps", nullptr, count);
}

// Rooms have a full sentence of their own, so a translation can fit its grammar to the noun.
QString skippedRoomsMessage(int count)
{
    return QCoreApplication::translate("WindowManagementFile",
                                       "%n rooms were skipped: a name is empty or used twice, or it has no windows", nullptr, count);
}

// Commands without a shortcut are listed too, with null, so the file shows the names that can be
// used. The order is that of WindowCommand::all(), not of the map.
SettingsFileJSON commandShortcutsValue(const std::map<WindowCommand::ID, QString>& shortcuts)
{
    SettingsFileJSON::Object members;
    for (const WindowCommand& command : WindowCommand::all()) {
        const auto it = shortcuts.find(command.id);
        members.push_back({rawText(command.id), it == shortcuts.end() ? SettingsFileJSON::null() : SettingsFileJSON(it->second)});
    }
    return SettingsFileJSON::object(std::move(members));
}

SettingsFileJSON commandAliasesValue(const std::map<WindowCommand::ID, QString>& aliases)
{
    SettingsFileJSON::Object members;
    // Only commands with an alias are written. Nothing is lost by that, because decodeCommandTexts
    // counts a command left out as having none.
    for (const WindowCommand& command : WindowCommand::all())
        if (const auto it = aliases.find(command.id); it != aliases.end())
            members.push_back({rawText(command.id), SettingsFileJSON(it->second)});
    return SettingsFileJSON::object(std::move(members));
}

} // namespace kv::WindowManagementFileFormat
