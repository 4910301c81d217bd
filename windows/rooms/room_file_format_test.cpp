// Rooms in settings.json: the fixed form they are written in, a hand-edited list read back, and
// what a room read from the file keeps of the stored one.
#include "windows/rooms/room_file_format.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

namespace F = WindowManagementFileFormat;

// Text that doesn't parse is reported as a failure, and the test goes on with a default value
// instead of reading an empty optional.
SettingsFileJSON parsed(const char* text)
{
    auto json = readJSON(QByteArray(text));
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(SettingsFileJSON());
}

TEST(RoomFileFormat, ARoomRendersInItsFixedFormAndReadsBack)
{
    Room room;
    room.id = QUuid(QStringLiteral("{1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d}"));
    room.name = QStringLiteral("Writing");
    room.layout = RoomLayoutKind::columns;
    // The keys go in as b, a and come out as a, b: the map sorts them, so the rendered text
    // doesn't depend on insertion order.
    room.layoutsByDisplay = {{QStringLiteral("b"), RoomLayoutKind::grid}, {QStringLiteral("a"), RoomLayoutKind::stack}};
    RoomWindow editor{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QStringLiteral("draft.md"), 77,
                      QRectF(0, 0, 0.5, 1), RoomGrid::Cell{0, 6, 0, 12}};
    RoomWindow browser{QStringLiteral("firefox"), QStringLiteral("Firefox"), QString(), std::nullopt, QRectF(0.5, 0, 0.5, 1), std::nullopt};
    room.windows = {editor, browser};
    // The shortcut and alias are no part of the room and are passed beside it, which is why the
    // shortcut comes back in a map keyed by the room's id.
    const SettingsFileJSON value = F::roomValue(room, QStringLiteral("ctrl+opt+r"), std::nullopt);
    EXPECT_EQ(value.rendered(), QStringLiteral(R"({
  "id": "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d",
  "name": "Writing",
  "layout": "columns",
  "layoutsByDisplay": {
    "a": "stack",
    "b": "grid"
  },
  "shortcut": "ctrl+opt+r",
  "alias": null,
  "windows": [
    {
      "app": "org.gnome.TextEditor",
      "appName": "Text Editor",
      "title": "draft.md",
      "frame": {
        "x": 0,
        "y": 0,
        "width": 0.5,
        "height": 1
      },
      "cell": {
        "column": 0,
        "columns": 6,
        "row": 0,
        "rows": 12
      }
    },
    {
      "app": "firefox",
      "appName": "Firefox",
      "title": "",
      "frame": {
        "x": 0.5,
        "y": 0,
        "width": 0.5,
        "height": 1
      },
      "cell": null
    }
  ]
})"));
    const auto decoded = F::decodeRooms(SettingsFileJSON(SettingsFileJSON::Array{value}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 1u);
    // The window number is not written; merged with the stored room it comes back, as does the
    // last entry.
    room.lastEnteredAt = 1000;
    EXPECT_EQ(decoded->records.front().adoptingRuntimeState(room), room);
    EXPECT_EQ(decoded->shortcuts.at(room.id), QStringLiteral("ctrl+opt+r"));
    EXPECT_TRUE(decoded->problems.isEmpty());
}

// A fault costs the smallest part it can: a bad cell leaves its window, a bad window leaves its
// room, and a room without a name is dropped alone.
TEST(RoomFileFormat, HandEditedRoomsKeepWhatTheyCan)
{
    const auto decoded = F::decodeRooms(parsed(R"([
        {"name": "Desk", "layout": "tiles", "layoutsByDisplay": {"ABC": "grid", "def": "nonsense"}, "windows": [
            {"app": "firefox", "cell": {"column": 1.5, "columns": 2, "row": 0, "rows": 1}},
            {"title": "no app"},
            {"app": "a/b"}
        ]},
        {"windows": []}
    ])"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 1u);
    const Room& desk = decoded->records.front();
    // With no id in the text, the id is derived from the name in lower case, so "Desk" gives the
    // same id on the next read.
    EXPECT_EQ(desk.id, settingsFileDerivedUUID(QStringLiteral("room:desk")));
    EXPECT_EQ(desk.layout, RoomLayoutKind::automatic);
    // The display key is folded to lower case. The entry naming an unknown layout is dropped
    // without a line in problems, unlike the room's own layout.
    EXPECT_EQ(desk.layoutsByDisplay, (std::map<QString, RoomLayoutKind>{{QStringLiteral("abc"), RoomLayoutKind::grid}}));
    ASSERT_EQ(desk.windows.size(), 1u);
    EXPECT_EQ(desk.windows.front().appName, QStringLiteral("firefox"));
    // Without a frame the window takes the whole unit square. The fractional column 1.5 drops the
    // cell but reports nothing.
    EXPECT_EQ(desk.windows.front().unitFrame, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(desk.windows.front().cell);
    // Windows and rooms are counted from 1 in the messages, and a room's window problems come
    // before its layout problem.
    EXPECT_EQ(decoded->problems, QStringList({QStringLiteral("room “Desk”: window 2 needs an “app”"),
                                              QStringLiteral("room “Desk”: window 3: “a/b” isn't an application ID"),
                                              QStringLiteral("room “Desk”: no layout is called “tiles”"),
                                              QStringLiteral("room 2 needs a “name”")}));
    EXPECT_FALSE(F::decodeRooms(parsed(R"({"rooms": []})")));
}

} // namespace
} // namespace kv
