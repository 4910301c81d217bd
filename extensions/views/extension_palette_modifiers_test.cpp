/*
 * Drives the selection forwarder, the dropdown values and the key conversion with screens and
 * nodes decoded from JSON. Calls on one forwarder build on each other, since an outcome depends on
 * what that forwarder was given before, so their order within a test matters. A new forwarder or
 * value store starts an independent case.
 */
#include "extensions/views/extension_palette_modifiers.h"

#include "platform/modifier_flags.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

// Builds a list whose items have the ids i10, i11 and so on. The extra props are pasted in after
// onSelectionChange, so a non-empty string must begin with a comma.
ExtensionScreen listScreen(const QString& extraProps, int items)
{
    QStringList children;
    for (int i = 0; i < items; ++i)
        children << QStringLiteral(R"({"id":%1,"type":"List.Item","props":{"title":"T%1","id":"i%1"},"children":[]})").arg(10 + i);
    // Both texts go through one arg call, which replaces the markers in a single pass and leaves a
    // percent sign inside the inserted text alone.
    const auto tree = RenderTree::fromJson(QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[
        {"id":1,"type":"List","props":{"onSelectionChange":{"$fn":"sel"}%1},"children":[%2]}]}]})")
                                               .arg(extraProps, children.join(u','))
                                               .toUtf8());
    EXPECT_TRUE(tree);
    return ExtensionScreen::decode(*tree, QString());
}

using Outcome = ExtensionSelectionForwarder::Outcome;

Outcome report(const char* json)
{
    return {std::nullopt, std::pair{QStringLiteral("sel"), QString::fromLatin1(json)}};
}

TEST(ExtensionSelectionForwarderTest, ReportsOnlyRealChanges)
{
    const QString key = QStringLiteral("extension:x/y:1");
    ExtensionSelectionForwarder forwarder;
    const auto screen = listScreen({}, 3);
    EXPECT_EQ(forwarder.update(screen, 0, key), report(R"(["i10"])"));
    EXPECT_EQ(forwarder.update(screen, 0, key), Outcome{}); // a redraw
    EXPECT_EQ(forwarder.update(listScreen({}, 3), 0, key), Outcome{}); // a new render, same item
    EXPECT_EQ(forwarder.update(screen, 1, key), report(R"(["i11"])"));
    EXPECT_EQ(forwarder.update(screen, 9, key), report(R"(["i12"])")); // beyond the end: the last
    // Clamped to index 0, and reported because the last report was i12.
    EXPECT_EQ(forwarder.update(screen, -4, key), report(R"(["i10"])"));

    ExtensionSelectionForwarder empty;
    // A list with a handler but no items still reports, with null in place of an id.
    EXPECT_EQ(empty.update(listScreen({}, 0), 0, key), report("[null]"));
    ExtensionSelectionForwarder none;
    // The empty screen yields no selection change at all, so there is nothing to run.
    EXPECT_EQ(none.update(ExtensionScreen::empty(), 0, key), Outcome{});
}

TEST(ExtensionSelectionForwarderTest, AppliesTheScreensOwnSelectionOncePerScreen)
{
    const QString key = QStringLiteral("extension:x/y:1");
    ExtensionSelectionForwarder forwarder;
    const auto screen = listScreen(QStringLiteral(R"(,"selectedItemId":"i12")"), 3);
    // The first call only asks for the move to index 2. The script hears of i12 when the palette
    // comes back with that selection.
    EXPECT_EQ(forwarder.update(screen, 0, key), (Outcome{2, std::nullopt}));
    EXPECT_EQ(forwarder.update(screen, 2, key), report(R"(["i12"])"));
    // Later renders naming another item do not move the selection again.
    const auto later = listScreen(QStringLiteral(R"(,"selectedItemId":"i10")"), 3);
    // The screen's own item is now index 0, but this key was already seeded, so index 1 is
    // reported as it stands.
    EXPECT_EQ(forwarder.update(later, 1, key), report(R"(["i11"])"));
    // Naming the selected item, or no item, reports at once.
    ExtensionSelectionForwarder same;
    EXPECT_EQ(same.update(listScreen(QStringLiteral(R"(,"selectedItemId":"i10")"), 3), 0, key), report(R"(["i10"])"));
    ExtensionSelectionForwarder missing;
    EXPECT_EQ(missing.update(listScreen(QStringLiteral(R"(,"selectedItemId":"nope")"), 3), 1, key), report(R"(["i11"])"));
}

TEST(ExtensionPressedKeyTest, PressesAsShortcutsNameThem)
{
    // Holds the control character as its text, so the expected "c" can only come from the chord
    // argument.
    PaletteKeyPress press{8, QStringLiteral("\x03"), modflags::kCommand | modflags::kShift};
    const auto pressed = ExtensionPressedKey::of(press, u'c');
    EXPECT_EQ(pressed.key, QStringLiteral("c"));
    EXPECT_EQ(pressed.modifiers, Qt::ControlModifier | Qt::ShiftModifier);
    // With neither text nor a chord character, the key code alone has to name the key.
    const auto enter = ExtensionPressedKey::of(PaletteKeyPress{paletteKeys::kReturn, QString(), modflags::kControl | modflags::kOption}, QChar());
    EXPECT_EQ(enter.key, QStringLiteral("return"));
    EXPECT_EQ(enter.modifiers, Qt::MetaModifier | Qt::AltModifier);
}

// The second choice sits inside a section, so finding the value 2 requires looking below the
// dropdown's direct children.
ExtensionSearchAccessory dropdown(const QString& props, bool withItems = true)
{
    const QString items = withItems ? QStringLiteral(R"({"id":41,"type":"List.Dropdown.Item","props":{"title":"One","value":"1"},"children":[]},
        {"id":42,"type":"List.Dropdown.Section","props":{},"children":[{"id":43,"type":"List.Dropdown.Item","props":{"title":"Two","value":"2"},"children":[]}]})")
                                    : QString();
    const auto node = RenderNode::fromJson(
        QJsonDocument::fromJson(QStringLiteral(R"({"id":40,"type":"List.Dropdown","props":{%1},"children":[%2]})").arg(props, items).toUtf8())
            .object());
    EXPECT_TRUE(node);
    return *ExtensionSearchAccessory::fromNode(*node);
}

TEST(ExtensionAccessoryValuesTest, SeedsFromTheStoredValueThenTheDefaultThenTheFirstChoice)
{
    struct Case {
        const char* props;
        std::optional<QString> stored;
        std::optional<QString> seeded;
    };
    // The value "gone" matches no choice and is passed over, while the default 9 is seeded
    // although no choice has it.
    const Case cases[] = {
        {R"("storeValue":true)", QStringLiteral("2"), QStringLiteral("2")},
        {R"("storeValue":true,"defaultValue":"1")", QStringLiteral("gone"), QStringLiteral("1")},
        {R"("storeValue":true)", QStringLiteral("gone"), QStringLiteral("1")},
        {R"("defaultValue":"9")", QStringLiteral("2"), QStringLiteral("9")}, // not stored: the stored value is not read
        {R"()", QStringLiteral("2"), QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        ExtensionAccessoryValues values;
        const auto accessory = dropdown(QString::fromLatin1(c.props));
        EXPECT_EQ(values.seed(accessory, c.stored), c.seeded) << c.props;
        EXPECT_EQ(values.current(accessory), c.seeded) << c.props;
        // A remembered value is never seeded over.
        EXPECT_EQ(values.seed(accessory, QStringLiteral("1")), std::nullopt) << c.props;
    }
    ExtensionAccessoryValues none;
    // With no choices, default or stored value there is nothing to seed.
    EXPECT_EQ(none.seed(dropdown({}, false), std::nullopt), std::nullopt);
}

TEST(ExtensionAccessoryValuesTest, StorageKeysAndTheScriptsOwnValue)
{
    // A dropdown that stores its value without an id falls back to a fixed key; the numbers 1 and
    // 0 count as true and false.
    EXPECT_EQ(dropdown(R"("storeValue":true)").storageKey, QStringLiteral("searchBarAccessory"));
    EXPECT_EQ(dropdown(R"("storeValue":1,"id":"colour")").storageKey, QStringLiteral("colour"));
    EXPECT_EQ(dropdown(R"("storeValue":0,"id":"colour")").storageKey, std::nullopt);
    EXPECT_EQ(dropdown(R"("id":"colour")").storageKey, std::nullopt);
    ExtensionAccessoryValues values;
    const auto controlled = dropdown(R"("value":"2")");
    EXPECT_EQ(values.seed(controlled, std::nullopt), std::nullopt);
    // The choice is remembered, yet current still answers with the script's value, which takes
    // precedence.
    values.choose(controlled, QStringLiteral("1"));
    EXPECT_EQ(values.current(controlled), QStringLiteral("2"));
}

} // namespace
