/*
 * Converts rooms between the settings file's JSON and Room values. decodeRooms reads an array and
 * collects rooms, shortcuts, aliases and a list of problems, skipping a bad entry instead of
 * giving up on the rest. roomValue and roomWindowValue write the same member names back, so a name
 * changed on one side has to change on the other. Shortcuts and aliases aren't part of Room:
 * reading returns them beside the rooms, and writing takes them as arguments.
 */
#include "windows/rooms/room_file_format.h"

#include "windows/window_layout.h"

#include <cmath>

namespace kv::WindowManagementFileFormat {

using namespace rules;

namespace {

// Accepts a number without a fraction that fits a 32-bit int: 3.0 gives 3, while 2.5, text or an
// absent member gives none. The range is tested before the cast, because converting a double that
// int can't hold is undefined.
std::optional<int> wholeNumber(const std::optional<SettingsFileJSON>& value)
{
    const double* n = value ? value->asNumber() : nullptr;
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || *n < -2147483648.0 || *n > 2147483647.0)
        return std::nullopt;
    return int(*n);
}

} // namespace

// None means the value isn't an array at all. Anything wrong further in leaves a result, in most
// cases with a line in `problems`.
std::optional<Decoded<Room>> decodeRooms(const SettingsFileJSON& value)
{
    const auto* elements = value.asArray();
    if (!elements)
        return std::nullopt;
    Decoded<Room> decoded;
    int count = 0;
    for (const SettingsFileJSON& element : *elements) {
        // Counted before any check, so the number in a message is the entry's place in the file,
        // starting at 1, even after skipped entries.
        ++count;
        const auto record = named(element, settingsFileText("room"), count, decoded.problems);
        if (!record)
            continue;
        Room room;
        room.id = identifier(*record, QStringLiteral("room:"), decoded.problems);
        room.name = record->name;
        const auto windows = element.member(QStringLiteral("windows"));
        int m = 0;
        // An absent `windows`, or one that isn't an array, reads as an empty list without a
        // problem being noted; the room itself is still kept.
        for (const SettingsFileJSON& w : windows && windows->asArray() ? *windows->asArray() : SettingsFileJSON::Array{}) {
            ++m;
            const auto app = w.member(QStringLiteral("app"));
            if (!w.asObject() || !app || !app->asString()) {
                // The window is left out and the room goes on with its others; `m` still counts
                // it, so later messages match the file.
                decoded.problems.append(settingsFileText("%1: window %2 needs an %3").arg(record->label).arg(m).arg(quoted(QStringLiteral("app"))));
                continue;
            }
            // An application ID names a desktop file: never a path out of the applications folders.
            if (!isUsableApplicationID(*app->asString())) {
                decoded.problems.append(
                    settingsFileText("%1: window %2: %3 isn't an application ID").arg(record->label).arg(m).arg(quoted(*app->asString())));
                continue;
            }
            RoomWindow window;
            window.bundleID = *app->asString();
            const auto appName = w.member(QStringLiteral("appName"));
            // The application ID stands in for a missing name, so the window has something to
            // show.
            window.appName = appName && appName->asString() ? *appName->asString() : window.bundleID;
            const auto title = w.member(QStringLiteral("title"));
            window.title = title && title->asString() ? *title->asString() : QString();
            // The whole display is the fallback. A frame counts when all four members are numbers:
            // with x, y and width but no height the window keeps 0, 0, 1, 1.
            window.unitFrame = QRectF(0, 0, 1, 1);
            if (const auto frame = w.member(QStringLiteral("frame"))) {
                const auto x = frame->member(QStringLiteral("x")), y = frame->member(QStringLiteral("y"));
                const auto width = frame->member(QStringLiteral("width")), height = frame->member(QStringLiteral("height"));
                if (x && y && width && height && x->asNumber() && y->asNumber() && width->asNumber() && height->asNumber())
                    window.unitFrame = QRectF(*x->asNumber(), *y->asNumber(), *width->asNumber(), *height->asNumber());
            }
            if (const auto cell = w.member(QStringLiteral("cell")); cell && cell->asObject()) {
                const auto column = wholeNumber(cell->member(QStringLiteral("column")));
                const auto columns = wholeNumber(cell->member(QStringLiteral("columns")));
                const auto row = wholeNumber(cell->member(QStringLiteral("row")));
                const auto rows = wholeNumber(cell->member(QStringLiteral("rows")));
                // A cell is taken whole or not at all: a column of 1.5 next to three good numbers
                // leaves the window without a cell, and no problem is noted.
                if (column && columns && row && rows)
                    window.cell = RoomGrid::Cell{*column, *columns, *row, *rows};
            }
            room.windows.push_back(window);
        }
        if (const auto layout = element.member(QStringLiteral("layout")); layout && layout->asString()) {
            // An unknown name is reported and the room keeps its default, the automatic layout.
            if (const auto kind = roomLayoutKindFromRaw(*layout->asString()))
                room.layout = *kind;
            else
                decoded.problems.append(settingsFileText("%1: no layout is called %2").arg(record->label, quoted(*layout->asString())));
        }
        // Unlike the main layout, an unknown name here is dropped without a message. Keys are
        // stored in lower case, so two that differ just in case become one entry and the later one
        // wins.
        if (const auto byDisplay = element.member(QStringLiteral("layoutsByDisplay")); byDisplay && byDisplay->asObject())
            for (const SettingsFileJSON::Member& member : *byDisplay->asObject())
                if (const QString* text = member.value.asString())
                    if (const auto kind = roomLayoutKindFromRaw(*text))
                        room.layoutsByDisplay[member.key.toLower()] = *kind;
        decoded.records.push_back(room);
        // Shortcut and alias are tied to the room by `room.id`, so the identifier must have been
        // settled above.
        readShortcutAndAlias(*record, room.id, decoded.shortcuts, decoded.aliases, decoded.problems);
    }
    return decoded;
}

// The window number isn't written, as it means something just while that window exists. A window
// without a cell gets an explicit null, which decodeRooms reads as no cell.
SettingsFileJSON roomWindowValue(const RoomWindow& window)
{
    const QRectF& f = window.unitFrame;
    SettingsFileJSON cell = SettingsFileJSON::null();
    if (window.cell)
        cell = SettingsFileJSON::makeObject({{QStringLiteral("column"), window.cell->column},
                                             {QStringLiteral("columns"), window.cell->columns},
                                             {QStringLiteral("row"), window.cell->row},
                                             {QStringLiteral("rows"), window.cell->rows}});
    return SettingsFileJSON::makeObject(
        {{QStringLiteral("app"), window.bundleID},
         {QStringLiteral("appName"), window.appName},
         {QStringLiteral("title"), window.title},
         {QStringLiteral("frame"), SettingsFileJSON::makeObject({{QStringLiteral("x"), f.x()},
                                                                 {QStringLiteral("y"), f.y()},
                                                                 {QStringLiteral("width"), f.width()},
                                                                 {QStringLiteral("height"), f.height()}})},
         {QStringLiteral("cell"), cell}});
}

// The time of the last entry is left out, so a room read back from this value has none until
// adoptingRuntimeState brings it over from the stored room.
SettingsFileJSON roomValue(const Room& room, const std::optional<QString>& shortcut, const std::optional<QString>& alias)
{
    // std::map keeps the displays in ascending key order.
    std::vector<std::pair<QString, SettingsFileJSON>> byDisplay;
    for (const auto& [key, kind] : room.layoutsByDisplay)
        byDisplay.emplace_back(key, roomLayoutKindRaw(kind));
    SettingsFileJSON::Array windows;
    // The order of the windows is kept, since they fill the layout's slots in that order.
    for (const RoomWindow& window : room.windows)
        windows.push_back(roomWindowValue(window));
    // The identifier is written in lower case without braces, the same form that RoomRow::id uses
    // after its prefix.
    return SettingsFileJSON::makeObject({{QStringLiteral("id"), room.id.toString(QUuid::WithoutBraces).toLower()},
                                         {QStringLiteral("name"), room.name},
                                         {QStringLiteral("layout"), roomLayoutKindRaw(room.layout)},
                                         {QStringLiteral("layoutsByDisplay"), SettingsFileJSON::makeObject(std::move(byDisplay))},
                                         {QStringLiteral("shortcut"), textOrNull(shortcut)},
                                         {QStringLiteral("alias"), textOrNull(alias)},
                                         {QStringLiteral("windows"), SettingsFileJSON(std::move(windows))}});
}


} // namespace kv::WindowManagementFileFormat
