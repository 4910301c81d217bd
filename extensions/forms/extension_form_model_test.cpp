/*
 * Pins down the logic behind extension forms without creating a widget: field kinds, sizes, list
 * placement, key decoding, text and focus exchange with the script, and the choices of dropdowns
 * and tag pickers. The stateless parts are checked through tables of inputs and expected results.
 * The stateful ones are driven through a sequence of calls, where each expectation depends on the
 * calls before it, so their lines can't be reordered freely. Picker state doesn't hold the chosen
 * values: a test hands them in with every call and copies a report back into the input itself when
 * it wants the choice to take effect.
 */
#include "extensions/forms/extension_form_model.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kv::extensions;

namespace {

// Falls back to a default node when the JSON doesn't decode, so a mistyped literal shows up as a
// failed expectation in the test and not as access to an empty optional.
RenderNode nodeFromJson(const char* json)
{
    return RenderNode::fromJson(QJsonDocument::fromJson(json).object()).value_or(RenderNode{});
}

// Matching is exact: a different case or one trailing space already makes the field inert, as does
// a form element that takes no input. Password fields share the text kind.
TEST(ExtensionFormField, KindsComeFromTheExactType)
{
    EXPECT_EQ(formFieldFromType(QStringLiteral("Form.TextField")), ExtensionFormField::text);
    EXPECT_EQ(formFieldFromType(QStringLiteral("Form.PasswordField")), ExtensionFormField::text);
    EXPECT_EQ(formFieldFromType(QStringLiteral("Form.TagPicker")), ExtensionFormField::tagPicker);
    EXPECT_EQ(formFieldFromType(QStringLiteral("form.textfield")), ExtensionFormField::inert);
    EXPECT_EQ(formFieldFromType(QStringLiteral("Form.TextField ")), ExtensionFormField::inert);
    EXPECT_EQ(formFieldFromType(QStringLiteral("Form.Separator")), ExtensionFormField::inert);
}

TEST(ExtensionFormMetrics, WidthsAndListHeightsAtEveryInterfaceSize)
{
    // The expected sizes are not the scale 1 sizes multiplied and rounded: 358 × 1.2 is 429.6, yet
    // the field is 428 wide. A new interface size therefore needs its own measured row here.
    struct Row {
        double scale, field, title, single, cap;
    };
    for (const Row& row : {Row{1, 358, 188, 34, 241}, Row{1.1, 393, 207, 38, 267}, Row{1.2, 428, 226, 41, 286}}) {
        SCOPED_TRACE(row.scale);
        EXPECT_EQ(ExtensionFormMetrics::fieldWidth(row.scale), row.field);
        EXPECT_EQ(ExtensionFormMetrics::titleWidth(row.scale), row.title);
        EXPECT_EQ(ExtensionFormMetrics::singleLineHeight(row.scale), row.single);
        // A hundred items are far more than fit, so this reads the height cap.
        EXPECT_EQ(ExtensionFormMetrics::listHeight(100, 0, row.scale), row.cap);
    }
    // Without items the height is zero even though three headers are passed.
    EXPECT_EQ(ExtensionFormMetrics::listHeight(0, 3, 1), 0);
    EXPECT_EQ(ExtensionFormMetrics::listHeight(1, 1, 1), 61);
    EXPECT_EQ(ExtensionFormMetrics::listHeight(6, 0, 1), 221);
    // The content height is not capped: the seventh row adds 37 to the 221 of six rows and gives
    // 258, while the visible list stops at 241 and has to scroll.
    EXPECT_EQ(ExtensionFormMetrics::listContentHeight(7, 0, 1), 258);
    EXPECT_EQ(ExtensionFormMetrics::listHeight(7, 0, 1), 241);
}

TEST(ExtensionFormMetrics, AListOpensBelowAboveOrIsPushedUpToFit)
{
    using P = ExtensionFormMetrics::Placement;
    // The gap between field and list is 6 at scale 1, hence 134 + 6 = 140. In the placements the
    // flag says whether the list opens above, and the number is its top edge.
    const QRectF anchor(196, 100, 358, 34); // bottom 134, below = 140
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(anchor, 100, 240, 1), (P{false, 140})); // exactly fits below
    // One pixel short: below would end at 240, above would start at 100 - 6 - 100 = -6, so the
    // list is pushed up to 239 - 100 = 139. The flag stays false, since a pushed list does not
    // count as opening above.
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(anchor, 100, 239, 1), (P{false, 139}));
    // Below would end at 340 + 200 = 540 in a window of 400, but above there is room: 300 - 6 -
    // 200 = 94.
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(QRectF(196, 300, 358, 34), 200, 400, 1), (P{true, 94}));
    // Neither below nor above: pushed up as far as the window allows.
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(QRectF(196, 20, 358, 34), 200, 220, 1), (P{false, 20}));
    // A list taller than the window would start at 220 - 300 = -80; the top is held at 0 so that
    // its first rows stay visible.
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(QRectF(196, 20, 358, 34), 300, 220, 1), (P{false, 0}));
    // Gaps scale with the interface.
    EXPECT_EQ(ExtensionFormMetrics::listPlacement(anchor, 10, 1000, 1.2), (P{false, 141}));
}

TEST(ExtensionFieldKeyCommand, DecodesKeysOfFieldsWithAList)
{
    using K = ExtensionFieldKeyCommand::Kind;
    // The open flag is part of the input because the same key means different things on a closed
    // field and over an open list.
    struct Row {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool open;
        K kind;
        QString inserted;
        int step;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Return, Tab, Backspace and Escape can arrive with a control character as their text, so text
    // alone must not decide that something is inserted. Shift still allows typing, while Control,
    // Alt and Meta turn even a known key into ignore. Space opens a closed list but is an ordinary
    // filter character once the list is open.
    const std::vector<Row> rows{
        {Qt::Key_Down, {}, none, false, K::open, {}, 0},
        {Qt::Key_Down, {}, none, true, K::moveDown, {}, 0},
        {Qt::Key_Up, {}, none, false, K::ignore, {}, 0},
        {Qt::Key_Up, {}, none, true, K::moveUp, {}, 0},
        {Qt::Key_Return, QStringLiteral("\r"), none, false, K::open, {}, 0},
        {Qt::Key_Enter, QString(QChar(3)), none, true, K::choose, {}, 0},
        {Qt::Key_Escape, {}, none, false, K::ignore, {}, 0},
        {Qt::Key_Escape, {}, none, true, K::close, {}, 0},
        {Qt::Key_Left, {}, none, false, K::step, {}, -1},
        {Qt::Key_Right, {}, none, false, K::step, {}, +1},
        {Qt::Key_Right, {}, none, true, K::ignore, {}, 0},
        {Qt::Key_Space, QStringLiteral(" "), none, false, K::open, {}, 0},
        {Qt::Key_Space, QStringLiteral(" "), none, true, K::insert, QStringLiteral(" "), 0},
        {Qt::Key_Tab, QStringLiteral("\t"), none, true, K::ignore, {}, 0},
        {Qt::Key_Backspace, QString(QChar(8)), none, true, K::deleteBackward, {}, 0},
        {Qt::Key_Delete, QString(QChar(0x7F)), none, false, K::ignore, {}, 0},
        {Qt::Key_A, QStringLiteral("a"), none, false, K::ignore, {}, 0},
        {Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier, true, K::insert, QStringLiteral("A"), 0},
        {Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier, true, K::ignore, {}, 0},
        {Qt::Key_Down, {}, Qt::AltModifier, true, K::ignore, {}, 0},
        {Qt::Key_Down, {}, Qt::MetaModifier, false, K::ignore, {}, 0},
        {Qt::Key_unknown, QString(QChar(0x1B)), none, true, K::ignore, {}, 0},
        {Qt::Key_unknown, {}, none, true, K::ignore, {}, 0},
        {Qt::Key_unknown, QStringLiteral("é"), none, true, K::insert, QStringLiteral("é"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("key %1 text %2 open %3").arg(row.key).arg(row.text).arg(row.open).toStdString());
        const auto command = ExtensionFieldKeyCommand::decode(row.key, row.text, row.modifiers, row.open);
        EXPECT_EQ(command.kind, row.kind);
        // Checked for every row, so a command other than insert must leave its text empty: the
        // "\r" of Return may not leak through.
        EXPECT_EQ(command.text, row.inserted);
        EXPECT_EQ(command.step, row.step);
    }
}

TEST(ExtensionFormKeys, ReturnEnterAndSpaceByFieldKind)
{
    using F = ExtensionFormField;
    using O = ExtensionFormKeys::Outcome;
    // The name command stands for the Control modifier here.
    const Qt::KeyboardModifiers none = Qt::NoModifier, command = Qt::ControlModifier;
    struct Row {
        F field;
        int key;
        Qt::KeyboardModifiers modifiers;
        O outcome;
    };
    // Modifiers have to match exactly: Control submits from a text field, but Control with Shift
    // passes, and so does Shift+Space on a checkbox. A plain Return is swallowed in a single-line
    // field and passed on in a text area. Dropdowns let Space through, which the key table for
    // fields with a list turns into open.
    for (const Row& row : {Row{F::text, Qt::Key_Return, none, O::swallow}, Row{F::text, Qt::Key_Return, command, O::submit},
                           Row{F::textArea, Qt::Key_Return, none, O::pass}, Row{F::textArea, Qt::Key_Enter, command, O::submit},
                           Row{F::checkbox, Qt::Key_Return, none, O::activate}, Row{F::checkbox, Qt::Key_Space, none, O::activate},
                           Row{F::checkbox, Qt::Key_Space, Qt::ShiftModifier, O::pass},
                           Row{F::dropdown, Qt::Key_Space, none, O::pass}, Row{F::datePicker, Qt::Key_Enter, none, O::activate},
                           Row{F::filePicker, Qt::Key_Space, none, O::activate},
                           Row{F::tagPicker, Qt::Key_Return, command | Qt::ShiftModifier, O::pass},
                           Row{F::inert, Qt::Key_Return, command, O::pass}, Row{F::text, Qt::Key_Space, none, O::pass}}) {
        SCOPED_TRACE(int(row.field));
        EXPECT_EQ(ExtensionFormKeys::decide(row.field, row.key, row.modifiers, false, false), row.outcome);
    }
    // Composing text or an open menu keeps every key from the form.
    EXPECT_EQ(ExtensionFormKeys::decide(F::checkbox, Qt::Key_Space, none, true, false), O::pass);
    // Without the last flag this combination submits, as the table shows, so the pass can only
    // come from the open menu.
    EXPECT_EQ(ExtensionFormKeys::decide(F::text, Qt::Key_Return, command, false, true), O::pass);
}

// The edit calls return what has to be reported to the script, and render returns whether the text
// on screen changed. Reports the script has not answered yet decide whether a render is a late
// echo or a new value.
TEST(ExtensionControlledText, LateAndRepeatedRendersNeverLoseTyping)
{
    ExtensionControlledText text;
    text.appear(QString());
    // Three quick letters: three reports.
    EXPECT_EQ(text.edit(QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(text.edit(QStringLiteral("ab")), QStringLiteral("ab"));
    EXPECT_EQ(text.edit(QStringLiteral("abc")), QStringLiteral("abc"));
    // The script's echoes of the older texts arrive late: nothing changes on screen.
    EXPECT_FALSE(text.render(QStringLiteral("a")));
    EXPECT_FALSE(text.render(QStringLiteral("ab")));
    // "ab" was already answered by the line before, but "abc" is still outstanding. The repeat
    // must not be taken for a value set by the script, or the "c" would vanish from the screen.
    EXPECT_FALSE(text.render(QStringLiteral("ab"))); // repeated
    EXPECT_EQ(text.text(), QStringLiteral("abc"));
    EXPECT_TRUE(text.sent());
    // The echo of the newest report changes nothing on screen either; it only ends the waiting,
    // which is what lets the next render be adopted.
    EXPECT_FALSE(text.render(QStringLiteral("abc")));
    EXPECT_FALSE(text.sent());
    // With nothing pending the script's own value is adopted and not reported back.
    EXPECT_TRUE(text.render(QStringLiteral("reset")));
    EXPECT_EQ(text.text(), QStringLiteral("reset"));
    EXPECT_TRUE(text.render(QString()));
    EXPECT_EQ(text.text(), QString());
    // Editing back to exactly the value reports nothing.
    text.edit(QStringLiteral("x"));
    // The comparison is with the value last rendered, the empty text, and not with the "x" edited
    // in between.
    EXPECT_EQ(text.edit(QString()), std::nullopt);
}

// "é" composed as one character and as e plus a combining accent is the same text: an edit that
// only recomposes the value reports nothing, and the script's echo of a report in the other
// form clears it.
TEST(ExtensionControlledText, CanonicallyEqualTextsAreTheSame)
{
    // The two differ as QStrings, with four and five UTF-16 units, so a plain == would treat them
    // as different texts.
    const QString composed = QString::fromUtf8("caf\u00e9"), decomposed = QString::fromUtf8("cafe\u0301");
    ExtensionControlledText text;
    text.appear(composed);
    EXPECT_EQ(text.edit(decomposed), std::nullopt);
    EXPECT_FALSE(text.sent());
    // The report keeps the form that was typed; only the comparison ignores how the accent is
    // composed.
    EXPECT_EQ(text.edit(decomposed + QStringLiteral("s")), decomposed + QStringLiteral("s"));
    EXPECT_FALSE(text.render(composed + QStringLiteral("s")));
    EXPECT_FALSE(text.sent());
}

TEST(ExtensionFormFocus, FocusAndSelectionSettleAfterOneExchange)
{
    ExtensionFormFocus focus;
    EXPECT_EQ(focus.appear(1, 3, 0), 1);
    // The selection coming back for the item that already has focus must leave everything as it
    // is, otherwise focus and selection would keep triggering each other.
    focus.selectionChanged(1, 3);
    EXPECT_EQ(focus.focused(), 1);
    // A selection outside the items leaves focus where it is.
    focus.selectionChanged(7, 3);
    EXPECT_EQ(focus.focused(), 1);
    // The second argument is the current selection. Focusing item 2 while 1 is selected asks for
    // the selection to follow; once it is 2, the next call returns nothing and the exchange ends.
    EXPECT_EQ(focus.focus(2, 1), 2);
    EXPECT_EQ(focus.focus(2, 2), std::nullopt);
    ExtensionFormFocus empty;
    EXPECT_EQ(empty.appear(0, 0, 0), std::nullopt);
    EXPECT_FALSE(empty.isEditing());
}

TEST(ExtensionPickerItem, CollectsItemsUnderSectionsWithIconsAndDuplicates)
{
    const RenderNode node = nodeFromJson(R"({"id":1,"type":"Form.Dropdown","props":{},"children":[
        {"id":2,"type":"Form.Dropdown.Item","props":{"value":"a","title":"Alpha","icon":"star-16"},"children":[]},
        {"id":3,"type":"Form.Dropdown.Section","props":{"title":"Numbers"},"children":[
            {"id":4,"type":"Form.Dropdown.Item","props":{"value":3},"children":[]},
            {"id":5,"type":"Form.Dropdown.Item","props":{"value":2.5,"title":"Two and a half"},"children":[]},
            {"id":6,"type":"Form.Dropdown.Section","props":{},"children":[
                {"id":7,"type":"Form.Dropdown.Item","props":{"value":true},"children":[]}]}]},
        {"id":8,"type":"Wrapper","props":{},"children":[{"id":9,"type":"Form.Dropdown.Item","props":{"value":"hidden"},"children":[]}]},
        {"id":10,"type":"Form.Dropdown.Item","props":{},"children":[]},
        {"id":11,"type":"Form.Dropdown.Item","props":{"value":"a","title":"Alpha again"},"children":[]}]})");
    std::vector<ExtensionPickerItem> items;
    ExtensionPickerItem::collect(node, std::nullopt, items);
    // Items 2, 4, 5, 7, 10 and 11 in document order. Item 9 is left out because an unknown wrapper
    // is not searched, while sections are, at any depth shown here. The assertion stops the test
    // before the indexing below could run past the end.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].title, QStringLiteral("Alpha"));
    ASSERT_TRUE(items[0].iconValue);
    EXPECT_EQ(items[0].iconValue->stringValue(), QStringLiteral("star-16"));
    EXPECT_EQ(items[0].section, std::nullopt);
    // Numbers and booleans become text, and an item without a title shows its value instead.
    EXPECT_EQ(items[1].value, QStringLiteral("3"));
    EXPECT_EQ(items[1].title, QStringLiteral("3"));
    EXPECT_EQ(items[1].section, QStringLiteral("Numbers"));
    EXPECT_EQ(items[2].value, QStringLiteral("2.5"));
    EXPECT_EQ(items[3].value, QStringLiteral("true"));
    EXPECT_EQ(items[3].section, std::nullopt); // a nested section without a title gives none
    // An item without any props is still kept, with an empty value and title.
    EXPECT_EQ(items[4].value, QString());
    EXPECT_EQ(items[4].title, QString());
    // Two items may share the value "a"; the later one is not dropped.
    EXPECT_EQ(items[5].title, QStringLiteral("Alpha again"));
    // Only "Numbers" gets a header, although two items in a row carry it.
    EXPECT_EQ(ExtensionPickerState::headerCount(items), 1);
}

ExtensionPickerState::Input pickerInput(std::vector<QString> chosen, bool multiple)
{
    ExtensionPickerState::Input input;
    // Each value is the title in lower case. The order matters, as the tests below use the
    // positions: Drum 0, Address 1, Red 2, event 3.
    for (const char* title : {"Drum", "Address", "Red", "event"})
        input.items.push_back({QString::fromLatin1(title).toLower(), QString::fromLatin1(title)});
    input.chosen = std::move(chosen);
    input.placeholder = QStringLiteral("Select…");
    input.allowsMultipleSelection = multiple;
    return input;
}

TEST(ExtensionPickerState, FiltersByTitleCharactersInOrder)
{
    const auto input = pickerInput({}, false);
    auto titles = [](const std::vector<ExtensionPickerItem>& items) {
        QStringList list;
        for (const auto& item : items)
            list << item.title;
        return list;
    };
    // The characters must occur in this order but not side by side: Address has a d before its r,
    // while in Red the r comes first.
    EXPECT_EQ(titles(ExtensionPickerState::visibleItems(input.items, QStringLiteral("dr"))), (QStringList{"Drum", "Address"}));
    // Case and accents do not count: "É" keeps "event" (and every title with an e), not "Drum".
    EXPECT_EQ(titles(ExtensionPickerState::visibleItems(input.items, QStringLiteral("É"))), (QStringList{"Address", "Red", "event"}));
    // A query of nothing but spaces filters nothing out.
    EXPECT_EQ(ExtensionPickerState::visibleItems(input.items, QStringLiteral("   ")).size(), 4u);
    // Panel heights at scale 1: empty 48, three rows 122, with a header 147, ten rows capped at 253.
    EXPECT_EQ(ExtensionPickerState::panelHeight({}, 1), 48);
    std::vector<ExtensionPickerItem> three(input.items.begin(), input.items.begin() + 3);
    EXPECT_EQ(ExtensionPickerState::panelHeight(three, 1), 122);
    // One titled section adds a header of 25 to the 122 of three rows.
    three[0].section = QStringLiteral("S");
    EXPECT_EQ(ExtensionPickerState::panelHeight(three, 1), 147);
    // The copied item has no section, so the cap is reached by rows alone.
    EXPECT_EQ(ExtensionPickerState::panelHeight(std::vector<ExtensionPickerItem>(10, three[1]), 1), 253);
}

TEST(ExtensionPickerState, ATagPickerTogglesValuesKeepingTheirOrder)
{
    auto input = pickerInput({QStringLiteral("gone"), QStringLiteral("red")}, true);
    ExtensionPickerState state;
    // The chosen value "gone" matches no item, so the summary leaves it out, though reports keep
    // it.
    EXPECT_EQ(ExtensionPickerState::summary(input), QStringLiteral("Red"));
    state.activate(input);
    EXPECT_TRUE(state.isOpen());
    EXPECT_EQ(state.highlighted(), 2); // the first chosen item
    // Typing into the open list filters it and moves the highlight back to the first remaining
    // row.
    state.key(input, Qt::Key_D, QStringLiteral("d"), Qt::NoModifier, false);
    EXPECT_EQ(state.highlighted(), 0);
    // "d" leaves Drum, Address, Red: choosing Drum appends it at the end, the unknown value stays.
    auto outcome = state.choose(input, 0);
    EXPECT_EQ(outcome.report, (std::vector<QString>{"gone", "red", "drum"}));
    EXPECT_TRUE(state.isOpen());
    EXPECT_EQ(state.query(), QStringLiteral("d"));
    // The state does not remember the choice; without this line the next report would start from
    // the old values and lose "drum".
    input.chosen = *outcome.report;
    // Row 2 of the filtered list is Red, which is already chosen, so choosing it again removes it.
    outcome = state.choose(input, 2);
    EXPECT_EQ(outcome.report, (std::vector<QString>{"gone", "drum"}));
    // The second report was not copied into the input, so Red still counts. The summary follows
    // the order of choosing, not that of the items, which would give "Drum, Red".
    EXPECT_EQ(ExtensionPickerState::summary(input), QStringLiteral("Red, Drum"));
    // Left and Right do not step a tag picker; Escape closes its list and empties the query.
    EXPECT_TRUE(state.key(input, Qt::Key_Escape, {}, Qt::NoModifier, false).handled);
    EXPECT_FALSE(state.isOpen());
    EXPECT_TRUE(state.query().isEmpty());
    EXPECT_FALSE(state.key(input, Qt::Key_Right, {}, Qt::NoModifier, false).handled);
}

TEST(ExtensionPickerState, ADropdownChoosesOneValueAndStepsWhileClosed)
{
    auto input = pickerInput({}, false);
    ExtensionPickerState state;
    EXPECT_EQ(ExtensionPickerState::summary(input), QStringLiteral("Select…"));
    // Letters on a closed field are not consumed; Up is left to the palette.
    EXPECT_FALSE(state.key(input, Qt::Key_A, QStringLiteral("a"), Qt::NoModifier, false).handled);
    EXPECT_FALSE(state.key(input, Qt::Key_Up, {}, Qt::NoModifier, false).handled);
    EXPECT_FALSE(state.key(input, Qt::Key_Escape, {}, Qt::NoModifier, false).handled);
    // With nothing chosen, stepping counts from the first item, so Right lands on Address.
    EXPECT_EQ(state.key(input, Qt::Key_Right, {}, Qt::NoModifier, false).report, (std::vector<QString>{"address"}));
    // The input was not updated, so this again starts at the first item; there is nothing to its
    // left, and no report is made.
    EXPECT_EQ(state.key(input, Qt::Key_Left, {}, Qt::NoModifier, false).report, std::nullopt);
    input.chosen = {QStringLiteral("event")};
    // "event" is the last item, and stepping does not wrap around.
    EXPECT_EQ(state.key(input, Qt::Key_Right, {}, Qt::NoModifier, false).report, std::nullopt);
    state.key(input, Qt::Key_Down, {}, Qt::NoModifier, false);
    EXPECT_TRUE(state.isOpen());
    // Opening highlights the chosen item, and the Down that opened the list does not also move the
    // highlight.
    EXPECT_EQ(state.highlighted(), 3);
    state.key(input, Qt::Key_Down, {}, Qt::NoModifier, false);
    // Down on the last row stays there.
    EXPECT_EQ(state.highlighted(), 3);
    // Choosing the chosen value reports it again, closes the list and keeps the focus.
    const auto outcome = state.activate(input);
    EXPECT_EQ(outcome.report, (std::vector<QString>{"event"}));
    EXPECT_TRUE(outcome.focus);
    EXPECT_FALSE(state.isOpen());
    // An open menu of the palette keeps every key.
    EXPECT_FALSE(state.key(input, Qt::Key_Down, {}, Qt::NoModifier, true).handled);
}

TEST(ExtensionPickerState, DeleteRemovesTheLastTypedCharacterWhole)
{
    // An emoji is two UTF-16 units and an accent may be typed as its own code point: Delete must
    // never leave half of either in the filter, which would then match nothing.
    auto input = pickerInput({}, true);
    const struct {
        QString typed;
        QString left;
    } cases[] = {
        {QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("a")},
        {QStringLiteral("ae") + QString::fromUtf8("\xCC\x81"), QStringLiteral("a")},
        {QStringLiteral("ab"), QStringLiteral("a")},
    };
    for (const auto& row : cases) {
        ExtensionPickerState state;
        // A closed field does not consume letters, so the list has to be open before anything can
        // be typed.
        state.key(input, Qt::Key_Down, {}, Qt::NoModifier, false);
        // The whole text arrives as one key press, the way an input method may deliver it.
        ASSERT_TRUE(state.key(input, Qt::Key_unknown, row.typed, Qt::NoModifier, false).handled);
        state.key(input, Qt::Key_Backspace, {}, Qt::NoModifier, false);
        EXPECT_EQ(state.query(), row.left) << row.typed.toStdString();
    }
    // Deleting from an empty text must be harmless.
    EXPECT_EQ(withoutLastCharacter(QString()), QString());
}

} // namespace
