/*
 * Pins down what decoding a render tree gives: which rows survive a search, which kinds and
 * layouts come out, how dropdown values and action panels are read. Small JSON trees are built as
 * text, parsed through the same entry points a script's output would take, and decoded with a
 * query; the tests then compare the plain values that result. The last test differs: it measures
 * this process's own memory through /proc, so it needs Linux and a tree large enough to stand out
 * from the noise.
 */
#include "extensions/runtime/extension_action.h"
#include "extensions/runtime/extension_screen.h"

#include <gmock/gmock.h>

#include <cstring>
#include <iostream>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::extensions {
namespace {

// A tree with one screen whose root is given as JSON.
RenderTree treeOf(const QString& root)
{
    // Wraps the root in the "__screen" node that decoding looks for. The check is an EXPECT
    // because gtest's ASSERT macros need a function returning void; after a failed parse the
    // caller goes on with an empty tree, and its own checks fail too.
    auto tree = RenderTree::fromJson(QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    EXPECT_TRUE(tree);
    return tree.value_or(RenderTree{});
}

// The text of `extra` lands right behind the title's closing quote, so it must begin with a comma,
// as in `,"keywords":["x"]`. Neither text is escaped, so quotes in a title would break the JSON.
QString item(int id, const char* title, const char* extra = "")
{
    return QStringLiteral(R"({"id":%1,"type":"List.Item","props":{"title":"%2"%3},"children":[]})").arg(id).arg(QLatin1String(title), QLatin1String(extra));
}

// Flattens the rows into one comparable list: a header shows as "#Title", and an item row is
// looked up in `items` through its index, so a wrong index shows up as a wrong title.
QStringList titles(const ExtensionScreen& screen)
{
    QStringList out;
    for (const auto& row : screen.rows) {
        if (const auto* header = std::get_if<ExtensionScreen::Header>(&row.value))
            out << "#" + header->title;
        else
            out << screen.items[size_t(std::get<ExtensionScreen::ItemRow>(row.value).index)].node().string("title").value_or("?");
    }
    return out;
}

TEST(ExtensionScreenTest, ListRowsFilterLocallyAndKeepTreeOrder)
{
    // Holds one loose item, a filled section, an empty section, two empty views and an item of the
    // wrong family. Each of the last four tests what is dropped or which one wins.
    const QString list = QStringLiteral(R"({"id":1,"type":"List","props":{"navigationTitle":"N"},"children":[%1,
        {"id":10,"type":"List.Section","props":{"title":"Fruit"},"children":[%2,%3]},
        {"id":11,"type":"List.Section","props":{"title":"Empty"},"children":[]},
        {"id":12,"type":"List.EmptyView","props":{"title":"first"},"children":[]},
        {"id":13,"type":"List.EmptyView","props":{"title":"second"},"children":[]},
        {"id":14,"type":"Grid.Item","props":{"title":"Grid"},"children":[]}]})")
                             .arg(item(2, "Top"), item(3, "Apple Pie", R"(,"keywords":[42,"dessert"])"), item(4, "Banana"));
    const RenderTree tree = treeOf(list);
    // A query of spaces alone counts as no query, so every item stays. The empty section yields no
    // "#Empty" header and the Grid.Item no row.
    auto all = ExtensionScreen::decode(tree, "  ");
    EXPECT_EQ(all.kind.type, ExtensionScreen::Kind::Type::List);
    EXPECT_EQ(titles(all), QStringList({"Top", "#Fruit", "Apple Pie", "Banana"}));
    // The index counts items, not rows: Banana is the fourth row, since the header takes one, but
    // the third item.
    EXPECT_EQ(all.items[2].index, 2);
    EXPECT_EQ(all.emptyView->string("title"), QStringLiteral("first"));
    // Top stands alone before the section and Apple Pie and Banana share Fruit, hence 1 and 2; the
    // empty section adds no zero.
    EXPECT_EQ(all.sectionItemCounts(), std::vector<int>({1, 2}));
    EXPECT_EQ(all.navigationTitle, QStringLiteral("N"));
    EXPECT_TRUE(all.filtersLocally);

    struct Case { const char* query; QStringList rows; };
    // The header stays as long as one item of its section matches and goes with the last one, so
    // "zz" leaves no row at all.
    const Case cases[] = {
        {"dessert", {"#Fruit", "Apple Pie"}},        // a keyword
        {"42", {"#Fruit", "Apple Pie"}},             // a number keyword by its text
        {"ap", {"#Fruit", "Apple Pie"}},
        {"ape", {"#Fruit", "Apple Pie"}},            // letters in order with others between
        {"epa", {}},                                 // the same letters out of order
        {"ba", {"#Fruit", "Banana"}},
        {"zz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(ExtensionScreen::decode(tree, c.query)), c.rows) << c.query;
}

TEST(ExtensionScreenTest, FilteringFollowsTheScriptsWishes)
{
    // Only "One" matches the query, so a count of 1 means the list was filtered here and 2 means
    // it was left to the script.
    auto visible = [](const char* props) {
        const auto tree = treeOf(QStringLiteral(R"({"id":1,"type":"List","props":{%1},"children":[%2,%3]})").arg(QLatin1String(props), item(2, "One"), item(3, "Two")));
        return ExtensionScreen::decode(tree, "one").items.size();
    };
    EXPECT_EQ(visible(""), 1u);
    EXPECT_EQ(visible(R"("filtering":false)"), 2u);
    // A search handler alone turns local filtering off, since the script is expected to answer the
    // query itself. In the next case a `filtering` object turns it on again in spite of the
    // handler.
    EXPECT_EQ(visible(R"("onSearchTextChange":{"$fn":"1:onSearchTextChange"})"), 2u);
    EXPECT_EQ(visible(R"("onSearchTextChange":{"$fn":"x"},"filtering":{"keepSectionOrder":true})"), 1u);
}

TEST(ExtensionScreenTest, OtherKindsFormsAndSelection)
{
    EXPECT_EQ(ExtensionScreen::decode(RenderTree{}, "x"), ExtensionScreen::empty());
    // An unknown root still gives a screen: its type name is kept for display and the navigation
    // title is read as for any other kind.
    auto unsupported = ExtensionScreen::decode(treeOf(R"({"id":1,"type":"Canvas","props":{"navigationTitle":"T"},"children":[]})"), "");
    EXPECT_EQ(unsupported.kind.name, "Canvas");
    EXPECT_EQ(unsupported.navigationTitle, QStringLiteral("T"));

    auto form = ExtensionScreen::decode(treeOf(R"({"id":1,"type":"Form","props":{},"children":[
        {"id":2,"type":"Form.Description","props":{},"children":[]},
        {"id":3,"type":"Form.TextField","props":{"autoFocus":1},"children":[]},
        {"id":4,"type":"Form.Separator","props":{},"children":[]}]})"), "");
    // All three children are fields, but only the text field can take focus and so becomes an
    // item. Positions count items, which makes its index 0 although it is the second field.
    EXPECT_EQ(form.fields.size(), 3u);
    ASSERT_EQ(form.items.size(), 1u);
    EXPECT_EQ(form.items[0].index, 0);
    EXPECT_EQ(form.autoFocusIndex(), 0);

    auto grid = ExtensionScreen::decode(treeOf(QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":12,"aspectRatio":"3/2","inset":"lg","fit":"fill","onSelectionChange":{"$fn":"s"},"selectedItemId":"b"},"children":[%1,
        {"id":5,"type":"Grid.Item","props":{"title":"A","id":"a"},"children":[]},{"id":6,"type":"Grid.Item","props":{"title":"B","id":"b"},"children":[]}]})").arg(item(2, "ignored"))), "");
    // Twelve columns come back as 8, "3/2" is divided to 1.5, and "lg" and "fill" are accepted
    // spellings. The List.Item inside the grid is ignored, leaving two items.
    EXPECT_EQ(grid.kind.layout, (ExtensionGridLayout{8, 1.5, true, ExtensionGridLayout::Inset::Large}));
    EXPECT_EQ(grid.items.size(), 2u);
    EXPECT_EQ(grid.selectedItemIndex(), 1);
    // The handler gets the id the script gave the item, "a", not the "item:5" form used for rows.
    // A position past the end still names the handler, with no item, which is how a cleared
    // selection is told.
    EXPECT_EQ(grid.selectionChange(0), (ExtensionScreen::SelectionChange{"s", QStringLiteral("a")}));
    EXPECT_EQ(grid.selectionChange(9), (ExtensionScreen::SelectionChange{"s", std::nullopt}));
    // Zero columns is not raised to one; with the small item size the layout has 8.
    EXPECT_EQ(ExtensionGridLayout::fromNode(RenderNode{1, "Grid", {{"columns", RenderValue::number(0)}, {"itemSize", RenderValue::string("small")}}, {}, {}}).columns, 8);
}

TEST(ExtensionGridLayoutTest, AspectRatioTexts)
{
    // A text is split at "/" and may give one number or a quotient: "/2/" has only the 2 left, and
    // "nan/2" gives 2 as well. A zero ratio, three parts, infinity or no number at all fall back
    // to 1.
    const std::pair<RenderValue, double> cases[] = {
        {RenderValue::string("2/3"), 2.0 / 3}, {RenderValue::string("0/1"), 1},  {RenderValue::string("/2/"), 2},
        {RenderValue::string("a/b"), 1},       {RenderValue::number(1.5), 1.5},   {RenderValue::string("1/2/3"), 1},
        {RenderValue::string("inf"), 1},       {RenderValue::string("1/inf"), 1}, {RenderValue::string("nan/2"), 2},
    };
    for (const auto& [value, ratio] : cases)
        EXPECT_DOUBLE_EQ(ExtensionGridLayout::fromNode(RenderNode{1, "Grid", {{"aspectRatio", value}}, {}, {}}).aspectRatio, ratio)
            << value.stringValue().value_or(QString()).toStdString();
}

TEST(ExtensionSearchAccessoryTest, ValuesTitlesAndPositions)
{
    // The dropdown arrives as a node inside a prop, not as a child of the list, and one of its
    // choices sits in a section to show that nested choices are gathered in order.
    auto tree = treeOf(R"({"id":1,"type":"List","props":{"searchBarAccessory":{"id":7,"type":"List.Dropdown","props":{"placeholder":"Pick","id":"store"},"children":[
        {"id":8,"type":"List.Dropdown.Item","props":{"value":"a","title":"Apple"},"children":[]},
        {"id":9,"type":"List.Dropdown.Section","props":{"title":"Yellow"},"children":[{"id":10,"type":"List.Dropdown.Item","props":{"value":"b","title":"Banana","icon":"star-16"},"children":[]}]}]}},"children":[]})");
    // The decoded screen is a temporary that ends with this statement, so the accessory has to own
    // its values rather than point into the screen.
    auto accessory = ExtensionSearchAccessory::fromNode(*ExtensionScreen::decode(tree, "").searchBarAccessory);
    ASSERT_TRUE(accessory);
    // The menu shows each choice's icon under its section's title.
    ASSERT_EQ(accessory->items.size(), 2u);
    EXPECT_EQ(accessory->items[0].section, std::nullopt);
    EXPECT_EQ(accessory->items[1].section, QStringLiteral("Yellow"));
    ASSERT_TRUE(accessory->items[1].iconValue);
    EXPECT_EQ(accessory->items[1].iconValue->text(), QStringLiteral("star-16"));
    // A remembered value counts only while a choice still has it: "gone" gives way to the first
    // choice, "b" is kept.
    EXPECT_EQ(accessory->initialValue(QStringLiteral("gone")), QStringLiteral("a"));
    EXPECT_EQ(accessory->initialValue(QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(accessory->title(QStringLiteral("b")), QStringLiteral("Banana"));
    // A value without a choice is shown as itself, and only a missing value brings up the
    // placeholder.
    EXPECT_EQ(accessory->title(QStringLiteral("zz")), QStringLiteral("zz"));
    EXPECT_EQ(accessory->title(std::nullopt), QStringLiteral("Pick"));
    EXPECT_EQ(accessory->index(QStringLiteral("b")), 1);
    // A default set by the script comes before the first choice, even when no choice carries that
    // value.
    accessory->defaultValue = "nowhere";
    EXPECT_EQ(accessory->initialValue(QStringLiteral("gone")), QStringLiteral("nowhere"));
}

// The JSON must describe a node, since the result is dereferenced without a check.
RenderNode panelOf(const char* json)
{
    return *RenderNode::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(ExtensionActionTest, SectionsSubmenusAndSeparators)
{
    const auto panel = panelOf(R"({"id":1,"type":"ActionPanel","props":{},"children":[
        {"id":2,"type":"Action","props":{"title":"a"},"children":[]},
        {"id":3,"type":"Action","props":{"title":"b"},"children":[]},
        {"id":4,"type":"ActionPanel.Section","props":{},"children":[
            {"id":5,"type":"Action","props":{"title":"c"},"children":[]},
            {"id":6,"type":"ActionPanel.Submenu","props":{"title":"Outer"},"children":[
                {"id":7,"type":"ActionPanel.Submenu","props":{"title":"Inner"},"children":[{"id":8,"type":"Action","props":{"title":"d"},"children":[]}]}]}]},
        {"id":9,"type":"ActionPanel.Section","props":{},"children":[]},
        {"id":10,"type":"ActionPanel","props":{},"children":[{"id":11,"type":"Action","props":{"title":"skipped"},"children":[]}]},
        {"id":12,"type":"Action","props":{"title":"e"},"children":[]}]})");
    const auto actions = ExtensionAction::actions(panel);
    // The five are a, b, c, d and e. The empty section adds nothing, and the panel nested in a
    // panel is skipped together with its child.
    ASSERT_EQ(actions.size(), 5u);
    std::vector<bool> starts;
    for (const auto& a : actions)
        starts.push_back(a.startsSection);
    // The first action never starts a section, as nothing stands above it. c opens its section, d
    // stays in it although it lies two submenus deep, and e starts a new run because the section
    // before it has ended.
    EXPECT_EQ(starts, std::vector<bool>({false, false, true, false, true}));
    // With submenus inside each other the outermost title is the one reported.
    EXPECT_EQ(actions[3].enclosingSubmenuTitle, QStringLiteral("Outer"));
    EXPECT_EQ(actions[2].enclosingSubmenuTitle, std::nullopt);
}

TEST(ExtensionActionTest, ShortcutsMatchAndShowLinuxCaps)
{
    auto action = [](const char* shortcut) {
        return ExtensionAction{panelOf(QByteArray(R"({"id":1,"type":"Action","props":{"shortcut":)") + shortcut + "},\"children\":[]}"), false, {}};
    };
    // Of the two platform entries the macOS one is used, with cmd read as Control: the key is K,
    // not x. The keypad flag is ignored when matching, while a missing or an extra modifier
    // prevents the match. The caps keep the order the script wrote.
    const auto cmdShift = action(R"({"windows":{"key":"x","modifiers":["ctrl"]},"macOS":{"key":"K","modifiers":["shift","cmd"]}})");
    EXPECT_TRUE(cmdShift.matchesShortcut("k", Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier));
    EXPECT_FALSE(cmdShift.matchesShortcut("k", Qt::ControlModifier));
    EXPECT_FALSE(cmdShift.matchesShortcut("k", Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_EQ(cmdShift.shortcutCaps(), QStringList({"Shift", "Ctrl", "K"}));

    // "opt" and "alt" both mean Alt, so the cap appears twice, yet one held Alt key satisfies
    // both. The unknown modifier is dropped instead of spoiling the shortcut.
    const auto option = action(R"({"key":"arrowDown","modifiers":["opt","alt","bogus"]})");
    EXPECT_TRUE(option.matchesShortcut(ExtensionShortcut::keyEquivalentOf(Qt::Key_Down, {}), Qt::AltModifier));
    EXPECT_EQ(option.shortcutCaps(), QStringList({"Alt", "Alt", "\u2193"}));
    EXPECT_EQ(action(R"({"key":"escape","modifiers":[]})").shortcutCaps(), QStringList({"esc"}));
    EXPECT_EQ(action(R"({"key":{"a":1}})").shortcutCaps(), std::nullopt);
    EXPECT_FALSE(action(R"({"modifiers":["cmd"]})").matchesShortcut("a", Qt::ControlModifier));
    // With Control held the key event's text is the control character 0x03, so the letter has to
    // come from the key code.
    EXPECT_EQ(ExtensionShortcut::keyEquivalentOf('C', "\x03"), "c");
}

// This process's resident memory now, or its peak since the last reset; -1 where the kernel does
// not tell.
qint64 screenTestResident(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line reads like "VmRSS:   2048 kB": the field's length is cut off, so `field` must include
    // the colon, and the first word of the rest times 1024 gives 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Writing 5 to clear_refs sets the kernel's peak back to the present resident size. The file
// closes as the function returns, so the byte has reached the kernel before the caller measures.
bool screenTestResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A long list's screen (every decode: the first render and each keystroke) names the items of
// the tree it came from instead of copying each of them: it costs a small part of the tree.
TEST(ExtensionScreenTest, ALongListsScreenDoesNotCopyItsItems)
{
    constexpr int kItems = 50000;
    QByteArray json = R"({"children":[{"id":1,"type":"__screen","props":{"active":true},"children":[{"id":2,"type":"List","props":{"filtering":false},"children":[)";
    for (int i = 0; i < kItems; ++i) {
        // Three ids per item keep them unique: item 0 takes 10, 11 and 12 for itself, its panel
        // and its action, item 1 takes 13 to 15. The screen and the list have 1 and 2.
        const QByteArray id = QByteArray::number(10 + 3 * i);
        json += QByteArray(i ? "," : "") + R"({"id":)" + id + R"(,"type":"List.Item","props":{"title":"Item )" + QByteArray::number(i)
            + R"(","subtitle":"subtitle","actions":{"id":)" + QByteArray::number(11 + 3 * i)
            + R"(,"type":"ActionPanel","props":{},"children":[{"id":)" + QByteArray::number(12 + 3 * i)
            + R"(,"type":"Action","props":{"onAction":{"$fn":")" + id + R"(:onAction"},"title":"Open"},"children":[]}]}},"children":[]})";
    }
    json += "]}]}]}";
    // Taken once the JSON text is built, so that text is not counted as part of the tree.
    const qint64 beforeTree = screenTestResident("VmRSS:");
    auto parsed = RenderTree::fromJson(json);
    ASSERT_TRUE(parsed);
    // Decoding from a shared pointer picks the overload whose items point into the tree; passing
    // the plain tree would measure the other one.
    const auto tree = std::make_shared<const RenderTree>(std::move(*parsed));
    const qint64 treeBytes = screenTestResident("VmRSS:") - beforeTree;

    ASSERT_TRUE(screenTestResetPeak()) << "the kernel lets no process reset its peak";
    // Read right after the reset, the peak is the starting level, and the difference below also
    // includes memory that decoding took and gave back.
    const qint64 beforeScreen = screenTestResident("VmHWM:");
    const ExtensionScreen screen = ExtensionScreen::decode(tree, QString());
    const qint64 screenBytes = screenTestResident("VmHWM:") - beforeScreen;

    ASSERT_EQ(screen.items.size(), std::size_t(kItems));
    EXPECT_EQ(screen.items.back().node().string("title"), QStringLiteral("Item %1").arg(kItems - 1));
    // The panel is a prop of the item's node, so finding it shows that the item still reaches its
    // whole subtree.
    EXPECT_NE(screen.actionsNode(kItems - 1), nullptr);
    // A copy of every item was about half the tree again, over 30 MB here; naming them costs 6 MB.
    EXPECT_LT(screenBytes, qint64(14) << 20) << "the tree took " << treeBytes / 1024 << " kB, its screen " << screenBytes / 1024 << " kB";
    std::cout << "[ list screen ] " << kItems << " items: tree " << treeBytes / 1024 << " kB, screen " << screenBytes / 1024 << " kB"
              << std::endl;
}

} // namespace
} // namespace kv::extensions
