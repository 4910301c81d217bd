/*
 * Checks the three text forms of a shortcut's identity against literal strings: the identifier,
 * the launcher entry id and the JSON form. One table of actions and their identifiers feeds the
 * identifier, JSON and entry id tests, so a row added there is run through each of them. The
 * remaining tests list inputs one by one, mostly ones that the entry id parser and the JSON
 * decoder have to refuse.
 */
#include "hotkeys/hot_key_action.h"

#include <QJsonDocument>
#include <gmock/gmock.h>

namespace kv {
namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// The identifier is the user-defaults key of a binding, so a changed string here means that
// bindings already stored are no longer found. Two rows break the plain pattern: a command has no
// kind segment, because its payload already starts with "command:", and a settings pane is written
// as "pane". An empty payload still keeps its dot, as in "hotkey.app.".
std::vector<std::pair<HotKeyAction, QString>> identifierTable()
{
    return {
        {HotKeyAction::togglePalette(), "hotkey.togglePalette"},
        {HotKeyAction::dictation(), "hotkey.dictation"},
        {HotKeyAction::command("command:clipboard-history"), "hotkey.command:clipboard-history"},
        {HotKeyAction::app("org.gnome.Nautilus"), "hotkey.app.org.gnome.Nautilus"},
        {HotKeyAction::app(""), "hotkey.app."},
        {HotKeyAction::settingsPane("gnome-network-panel"), "hotkey.pane.gnome-network-panel"},
        {HotKeyAction::customCommand(kId), "hotkey.customCommand.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::systemAction("lock-screen"), "hotkey.systemAction.lock-screen"},
        {HotKeyAction::windowCommand("left-half"), "hotkey.windowCommand.left-half"},
        {HotKeyAction::windowLayout(kId), "hotkey.windowLayout.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::windowRoom(kId), "hotkey.windowRoom.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::customWindowSize(kId), "hotkey.customWindowSize.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::quicklink(kId), "hotkey.quicklink.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::quickAction(kId), "hotkey.quickAction.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::appleShortcut(kId), "hotkey.appleShortcut.6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {HotKeyAction::snippet("greeting.md"), "hotkey.snippet.greeting.md"},
        {HotKeyAction::extensionCommand("extension:x.y"), "hotkey.extensionCommand.extension:x.y"},
    };
}

TEST(HotKeyAction, IdentifiersOfEveryKind)
{
    for (const auto& [action, identifier] : identifierTable())
        EXPECT_EQ(action.identifier(), identifier);
}

TEST(HotKeyAction, JsonRoundTripOfEveryKind)
{
    for (const auto& [action, identifier] : identifierTable()) {
        const QJsonObject json = action.toJson();
        // One member exactly, since the decoder refuses an object with no case member or with
        // several.
        ASSERT_EQ(json.size(), 1) << identifier.toStdString();
        auto decoded = HotKeyAction::fromJson(json);
        // An assertion rather than an expectation, because the next line dereferences the result,
        // which is undefined when it holds an error.
        ASSERT_TRUE(decoded.has_value()) << identifier.toStdString();
        EXPECT_EQ(*decoded, action) << identifier.toStdString();
    }
    // UUIDs travel in upper case; commands carry their id under "_0".
    EXPECT_EQ(QJsonDocument(HotKeyAction::quicklink(kId).toJson()).toJson(QJsonDocument::Compact),
              R"({"quicklink":{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}})");
    EXPECT_EQ(QJsonDocument(HotKeyAction::command("command:define").toJson()).toJson(QJsonDocument::Compact),
              R"({"command":{"_0":"command:define"}})");
    EXPECT_EQ(QJsonDocument(HotKeyAction::dictation().toJson()).toJson(QJsonDocument::Compact),
              R"({"dictation":{}})");
}

TEST(HotKeyAction, EveryEntryIDParsesBack)
{
    // togglePalette and dictation plus 45 bindable commands. The number has to move with the
    // command catalogue.
    EXPECT_EQ(HotKeyAction::builtInActions().size(), 47u);
    int withEntry = 0;
    for (const auto& [action, identifier] : identifierTable()) {
        if (auto entry = action.entryID()) {
            ++withEntry;
            EXPECT_EQ(HotKeyAction::fromEntryID(*entry), action) << entry->toStdString();
        }
    }
    // Not every kind has an entry id, and the loop passes over those without one. The count keeps
    // the test from succeeding when entryID() returns nothing for a kind that should have one.
    EXPECT_EQ(withEntry, 11);
    for (const auto& action : HotKeyAction::builtInActions()) {
        if (auto entry = action.entryID()) {
            EXPECT_EQ(HotKeyAction::fromEntryID(*entry), action);
        }
    }
}

TEST(HotKeyAction, FromEntryIDEdgeCases)
{
    struct Case {
        QString entry;
        std::optional<HotKeyAction> expected;
    };
    // Ids are matched exactly and with regard to case, so "Left-Half" is refused although
    // "left-half" is a window command. A UUID may be in either case but not in braces, while a
    // snippet id may even be empty.
    const Case cases[] = {
        {"command:open-in-browser", std::nullopt},
        {"command:quit", std::nullopt},
        {"command:clipboard-history", HotKeyAction::command("command:clipboard-history")},
        {"snippet:", HotKeyAction::snippet("")},
        {"custom-command:not-a-uuid", std::nullopt},
        {"custom-command:6F9619FF-8B86-D011-B42D-00C04FC964FF", HotKeyAction::customCommand(kId)},
        {"custom-command:{6F9619FF-8B86-D011-B42D-00C04FC964FF}", std::nullopt},
        {"system-action:no-such-action", std::nullopt},
        {"window-command:Left-Half", std::nullopt},
        {"extension:foo.bar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotKeyAction::fromEntryID(c.entry), c.expected) << c.entry.toStdString();
    // The factory stores whatever id it is given, so an action can exist for a command that has no
    // entry id.
    EXPECT_EQ(HotKeyAction::command("command:open-in-browser").entryID(), std::nullopt);
    // Upper case goes in and lower case comes out: the parsed UUID is written anew, not echoed.
    EXPECT_EQ(HotKeyAction::fromEntryID("custom-command:6F9619FF-8B86-D011-B42D-00C04FC964FF")->entryID(),
              QStringLiteral("custom-command:6f9619ff-8b86-d011-b42d-00c04fc964ff"));
}

TEST(HotKeyAction, DecodeFailures)
{
    // Text that is not valid JSON turns into an empty object here and ends in the key count error,
    // so a mistyped literal would still satisfy the expectations that only ask for a failure.
    auto decode = [](const char* json) {
        return HotKeyAction::fromJson(QJsonDocument::fromJson(json).object());
    };
    EXPECT_EQ(decode("{}").error(), "Invalid number of keys found, expected one.");
    EXPECT_EQ(decode(R"({"app":{"bundleID":"a"},"dictation":{}})").error(),
              "Invalid number of keys found, expected one.");
    // Only known case names are counted, so an unrelated member does no harm.
    EXPECT_EQ(decode(R"({"dictation":{},"other":1})").value(), HotKeyAction::dictation());
    EXPECT_FALSE(decode(R"({"app":{}})").has_value());
    EXPECT_FALSE(decode(R"({"app":{"bundleID":3}})").has_value());
    EXPECT_FALSE(decode(R"({"command":{"_0":"command:nope"}})").has_value());
    EXPECT_FALSE(decode(R"({"systemAction":{"id":"nope"}})").has_value());
    EXPECT_FALSE(decode(R"({"quicklink":{"id":"nope"}})").has_value());
    EXPECT_EQ(decode(R"({"quicklink":{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}})").value(),
              HotKeyAction::quicklink(kId));
}

} // namespace
} // namespace kv
