/*
 * Drives a real ExtensionFormView inside a host widget, with JSON nodes as input and a
 * PaletteState beside it. The fixture plays the running command: render() decodes a screen, show()
 * hands it to the form, and the callbacks record selections, changes and submits. Only a selection
 * is answered with another show(); changes are merely recorded, so a test that wants a new value
 * on screen must render it. Keys go straight to a field's focus target, and the assertions read
 * the form, the palette, the records and the accessibility interfaces. The clock, the calendar and
 * where needed the file chooser are replaced, so results do not depend on the machine.
 */
#include "extensions/forms/ui/extension_form_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

// The zone and the locale are both fixed, as the date tests compare formatted text and UTC times.
const ExtensionDateCalendar kCalendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
// Relative words are read from this moment, so "tomorrow" is 9 January 2026. Berlin is one hour
// ahead of UTC in January.
const QDateTime kNow(QDate(2026, 1, 8), QTime(15, 30), QTimeZone("Europe/Berlin"));

// Holds the node's id and a copy of the value, so a record stays valid after a later render has
// replaced the screen the node came from.
struct Change {
    std::int64_t node;
    QJsonValue value;
};

class ExtensionFormViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(int(750 * kit.metrics().scale), int(420 * kit.metrics().scale));
        // The host owns the form as its child. The image store is null, which the form accepts.
        form = new ExtensionFormView(kit, &palette, nullptr, &host);
        form->setGeometry(host.rect());
        form->setClock([] { return kNow; });
        form->setCalendar(kCalendar);
        host.show();
        // hasFocus() is true only inside the active window, so without this the focus assertions
        // would fail even with the right field focused.
        QApplication::setActiveWindow(&host);
    }
    // Renders `children` (JSON nodes) as the form's screen.
    void render(const QString& children, std::int64_t rootID = 900)
    {
        // The arg() calls fill the lowest marker left, first the children and then the root id.
        // Children must therefore contain no markers of their own by the time they get here.
        auto tree = RenderTree::fromJson(
            QStringLiteral(R"({"children":[{"id":1,"type":"__screen","props":{},"children":[{"id":%2,"type":"Form","props":{},"children":[%1]}]}]})")
                .arg(children)
                .arg(rootID)
                .toUtf8());
        // A failed assertion leaves only render(), not the test that called it, so later lines
        // then run against the previous screen.
        ASSERT_TRUE(tree) << children.toStdString();
        screen = std::make_shared<const ExtensionScreen>(ExtensionScreen::decode(*tree, QString()));
        show();
    }
    void show()
    {
        // The same scroll value goes with each request, so its nonce does not change from one
        // render to the next.
        ExtensionFormRequest request{screen, palette.selection(), std::nullopt, scroll};
        // Answers as a host would: the palette takes the selection and the form is shown again
        // with it. That second show() must not ask for a selection again, or this would not end.
        request.select = [this](std::int64_t index) {
            selects.push_back(index);
            palette.setSelection(index);
            show();
        };
        request.change = [this](const RenderNode& node, const QJsonValue& value) { changes.push_back({node.id, value}); };
        request.submit = [this] { ++submits; };
        form->show(request);
        // Runs what the form has queued, such as follow() and the second applyFocus(), before the
        // test looks at the result.
        QApplication::processEvents();
    }
    void select(std::int64_t index)
    {
        palette.setSelection(index);
        show();
    }
    // Delivers a press directly to the target, without a release and whether or not it has focus.
    // The handler has finished when this returns.
    static void key(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &press);
    }
    static void type(QWidget* target, const QString& text)
    {
        // Qt's key codes for Latin letters equal the upper-case character, so 'a' goes out as 0x41
        // with the text "a". Digits and "!" equal their own code as well.
        for (QChar c : text)
            key(target, c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c));
    }
    // The index has to belong to a shown field, as there is no check for null.
    QWidget* focusOf(int index) { return form->field(index)->focusTarget(); }
    QImage shot()
    {
        // The grabbed picture is thrown away; the call is there because it makes Qt finish pending
        // layouts before the form is drawn.
        host.grab();
        QImage image(host.size(), QImage::Format_ARGB32);
        // The form paints no background of its own, so the image is filled with the window colour
        // first, and only the children are drawn over it.
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    void save(const QImage& image, const QString& name)
    {
        // The appearance ends up in the name, so both runs of a loop are kept: "form-every-field"
        // in dark becomes form-every-field-dark.png.
        image.save(kv::testing::screenshotFolder(QStringLiteral("extension-forms")) + u'/' + name
                   + (kit.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")) + QStringLiteral(".png"));
    }

    // Members are destroyed from the last to the first, so the host and the form in it go before
    // the palette, the scheduler and the kit. The form's destructor still uses the palette, which
    // makes this order necessary.
    kit::KitEnvironment kit;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    QWidget host;
    ExtensionFormView* form = nullptr;
    std::shared_ptr<const ExtensionScreen> screen;
    ScrollIntent scroll;
    std::vector<std::int64_t> selects;
    std::vector<Change> changes;
    int submits = 0;
};

// Four nodes but only two items: the text field is index 0 and the checkbox index 1, because the
// separator and the description are not counted.
const QString kTextSeparatorDescriptionCheckbox = QStringLiteral(
    R"({"id":10,"type":"Form.TextField","props":{"title":"Name","onKestrovaChange":{"$fn":"h1"}},"children":[]},)"
    R"({"id":11,"type":"Form.Separator","props":{},"children":[]},)"
    R"({"id":12,"type":"Form.Description","props":{"text":"Some words"},"children":[]},)"
    R"({"id":13,"type":"Form.Checkbox","props":{"label":"Subscribe"},"children":[]})");

TEST_F(ExtensionFormViewTest, AppearanceFocusesTheFirstFieldAndTheSelectionMovesFocus)
{
    render(kTextSeparatorDescriptionCheckbox);
    EXPECT_EQ(form->focused(), 0);
    // The first field already matches the palette's selection 0, so the form takes focus without
    // asking for anything.
    EXPECT_TRUE(selects.empty());
    EXPECT_TRUE(palette.isEditingField());
    EXPECT_TRUE(focusOf(0)->hasFocus());
    select(1);
    EXPECT_EQ(form->focused(), 1);
    EXPECT_TRUE(focusOf(1)->hasFocus());
    select(5); // outside the items: focus stays
    EXPECT_EQ(form->focused(), 1);
    // Rows are laid out in one centred column: at scale 1 in 750 points the control spans 196 to 554.
    QWidget* field = form->field(0);
    const QPoint origin = field->mapTo(&host, QPoint(0, 0));
    EXPECT_EQ(origin.x(), 196);
    EXPECT_EQ(field->width(), 358);
    // The least height of a row at scale 1, 28 + 6.
    EXPECT_EQ(field->height(), 34);
}

// A form longer than the palette scrolls with the kit's thin bar and faded edges, never with
// the desktop's own scroll bar.
TEST_F(ExtensionFormViewTest, ALongFormScrollsWithTheThinBarAndFadedEdges)
{
    QStringList fields;
    // Twenty fields of 34 with 19 gaps of 18 and two margins of 16 come to 680 + 342 + 32 = 1054
    // at scale 1, well over the host's 420. The marker occurs twice and arg() fills both, so ids
    // and titles run from 100 to 119.
    for (int i = 0; i < 20; ++i)
        fields << QStringLiteral(R"({"id":%1,"type":"Form.TextField","props":{"title":"Field %1"},"children":[]})").arg(100 + i);
    form->installScrollbar(scheduler);
    // The second call has to find the first bar and add none; the count further down checks that.
    form->installScrollbar(scheduler);
    render(fields.join(u','));
    EXPECT_GT(form->verticalScrollBar()->maximum(), 0) << "the form is long enough to scroll";
    EXPECT_EQ(form->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(form->verticalScrollBar()->isVisible());
    EXPECT_EQ(form->findChildren<kit::ThinScrollbar*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_NE(form->viewport()->graphicsEffect(), nullptr) << "the edges dissolve";
}

TEST_F(ExtensionFormViewTest, AutoFocusSelectsItsFieldOnce)
{
    render(QStringLiteral(R"({"id":10,"type":"Form.TextField","props":{},"children":[]},)"
                          R"({"id":11,"type":"Form.TextField","props":{"autoFocus":true},"children":[]})"));
    // Exactly one entry shows that the render answering the selection did not count as a new
    // appearance. If it did, auto focus would select its field again.
    EXPECT_EQ(selects, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(form->focused(), 1);
}

TEST_F(ExtensionFormViewTest, FocusFollowsItsIndexWhenARenderAddsOrRemovesFields)
{
    render(QStringLiteral(R"({"id":10,"type":"Form.TextField","props":{},"children":[]},)"
                          R"({"id":11,"type":"Form.TextField","props":{},"children":[]})"));
    select(1);
    // Kept as a pointer, so that the next render can be checked for handing back the very same
    // widget and not an equal new one.
    ExtensionFormFieldWidget* second = form->field(1);
    static_cast<QLineEdit*>(focusOf(1))->setText(QStringLiteral("kept"));
    // A field comes in front: the node keeps its view (and text), focus stays on index 1.
    render(QStringLiteral(R"({"id":9,"type":"Form.Checkbox","props":{},"children":[]},)"
                          R"({"id":10,"type":"Form.TextField","props":{},"children":[]},)"
                          R"({"id":11,"type":"Form.TextField","props":{},"children":[]})"));
    EXPECT_EQ(form->fieldOfNode(11), second);
    EXPECT_EQ(static_cast<QLineEdit*>(second->focusTarget())->text(), QStringLiteral("kept"));
    EXPECT_EQ(form->focused(), 1);
    // Node 11 has moved to index 2, and index 1 now belongs to node 10. Focus belongs to the
    // index, so it passes to another widget although neither field was removed.
    EXPECT_EQ(form->field(1)->node().id, 10);
    EXPECT_TRUE(focusOf(1)->hasFocus());
    // The focused field goes away: focus lands on what now has the index, the gone view is deleted.
    QPointer<QWidget> gone = form->fieldOfNode(10);
    render(QStringLiteral(R"({"id":9,"type":"Form.Checkbox","props":{},"children":[]},)"
                          R"({"id":11,"type":"Form.TextField","props":{},"children":[]})"));
    EXPECT_TRUE(gone.isNull());
    // With node 10 gone the items are 9 and 11, so index 1 is node 11 again, still in its first
    // widget.
    EXPECT_EQ(form->field(1), second);
    EXPECT_TRUE(second->focusTarget()->hasFocus());
}

TEST_F(ExtensionFormViewTest, TypingReportsEveryEditAndLateRendersKeepTheText)
{
    render(kTextSeparatorDescriptionCheckbox);
    type(focusOf(0), QStringLiteral("Ada"));
    // One report per key, each with the whole text so far, so the third one carries "Ada" and not
    // just its last letter. The size is asserted first because the lines below index into the
    // records.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].node, 10);
    EXPECT_EQ(changes[2].value.toString(), QStringLiteral("Ada"));
    // The script answers late with "A": the text stays.
    render(QString(kTextSeparatorDescriptionCheckbox).replace(QStringLiteral(R"("title":"Name")"),
                                                                    QStringLiteral(R"("title":"Name","value":"A")")));
    EXPECT_EQ(static_cast<QLineEdit*>(focusOf(0))->text(), QStringLiteral("Ada"));
    // Return alone does nothing in a text field; Ctrl+Return submits.
    key(focusOf(0), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(submits, 0);
    key(focusOf(0), Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
    EXPECT_EQ(submits, 1);
}

TEST_F(ExtensionFormViewTest, APasswordFieldReportsItsTextButShowsItMasked)
{
    render(QStringLiteral(R"({"id":10,"type":"Form.PasswordField","props":{"value":"hunter2"},"children":[]})"));
    auto* edit = static_cast<QLineEdit*>(focusOf(0));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_NE(edit->displayText(), QStringLiteral("hunter2"));
    type(edit, QStringLiteral("!"));
    ASSERT_EQ(changes.size(), 1u);
    // The field starts with the rendered value and typing adds to its end. The report holds the
    // plain text although the display is masked.
    EXPECT_EQ(changes[0].value.toString(), QStringLiteral("hunter2!"));
}

TEST_F(ExtensionFormViewTest, SpaceTogglesACheckboxWithoutKeepingItsValue)
{
    render(kTextSeparatorDescriptionCheckbox);
    select(1);
    key(focusOf(1), Qt::Key_Space, QStringLiteral(" "));
    key(focusOf(1), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].value, QJsonValue(true));
    // The report is the opposite of the rendered value. As no render follows the first press, the
    // box is still off and the second press reports true again.
    EXPECT_EQ(changes[1].value, QJsonValue(true)); // the script did not render the new value
    auto* box = static_cast<ExtensionCheckbox*>(form->field(1));
    EXPECT_FALSE(box->isChecked());
}

// A screen reader hears a checkbox as one toggle whose value is "On" or "Off", and a file
// picker as a button whose value is the summary it shows.
TEST_F(ExtensionFormViewTest, CheckboxAndFilePickerSpeakTheirValues)
{
    // The three nodes cover the cases that matter for speech: a numeric 1 counts as on, a checkbox
    // without a label is named by its title, and a picker without a title is called "File".
    render(QStringLiteral(R"({"id":60,"type":"Form.Checkbox","props":{"label":"Remember me","value":1},"children":[]},)"
                          R"({"id":61,"type":"Form.Checkbox","props":{"title":"Terms"},"children":[]},)"
                          R"({"id":62,"type":"Form.FilePicker","props":{"value":["/home/u/one.pdf"]},"children":[]})"));
    QAccessibleInterface* on = QAccessible::queryAccessibleInterface(form->field(0));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->role(), QAccessible::CheckBox);
    EXPECT_EQ(on->text(QAccessible::Name), QStringLiteral("Remember me"));
    EXPECT_EQ(on->text(QAccessible::Value), QStringLiteral("On"));
    EXPECT_TRUE(on->state().checkable);
    EXPECT_TRUE(on->state().checked);
    QAccessibleInterface* off = QAccessible::queryAccessibleInterface(form->field(1));
    EXPECT_EQ(off->text(QAccessible::Name), QStringLiteral("Terms"));
    EXPECT_EQ(off->text(QAccessible::Value), QStringLiteral("Off"));
    EXPECT_FALSE(off->state().checked);
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(form->field(2));
    EXPECT_EQ(picker->role(), QAccessible::Button);
    EXPECT_EQ(picker->text(QAccessible::Name), QStringLiteral("File"));
    // Only the file's name is spoken, not its folder.
    EXPECT_EQ(picker->text(QAccessible::Value), QStringLiteral("one.pdf"));
}

// The items are the dropdown at 0, the tag picker at 1 and the date field at 2; sections and
// choices take no index. The marker stands for the tag picker's value as raw JSON and must be
// filled before render(), which uses markers itself.
const QString kPickers = QStringLiteral(
    R"({"id":20,"type":"Form.Dropdown","props":{"title":"City"},"children":[)"
    R"({"id":21,"type":"Form.Dropdown.Section","props":{"title":"Europe"},"children":[)"
    R"({"id":22,"type":"Form.Dropdown.Item","props":{"value":"oslo","title":"Oslo","icon":"globe-16"},"children":[]},)"
    R"({"id":23,"type":"Form.Dropdown.Item","props":{"value":"paris","title":"Paris"},"children":[]}]},)"
    R"({"id":24,"type":"Form.Dropdown.Section","props":{"title":"Asia"},"children":[)"
    R"({"id":25,"type":"Form.Dropdown.Item","props":{"value":"tokyo","title":"Tokyo"},"children":[]}]}]},)"
    R"({"id":30,"type":"Form.TagPicker","props":{"title":"Bags","value":%1},"children":[)"
    R"({"id":31,"type":"Form.TagPicker.Item","props":{"value":"carry","title":"Carry-on"},"children":[]},)"
    R"({"id":32,"type":"Form.TagPicker.Item","props":{"value":"checked","title":"Checked"},"children":[]},)"
    R"({"id":33,"type":"Form.TagPicker.Item","props":{"value":"skis","title":"Skis"},"children":[]}]},)"
    R"({"id":40,"type":"Form.DatePicker","props":{"title":"Leaving"},"children":[]})");

TEST_F(ExtensionFormViewTest, ADropdownFiltersByTypingAndReportsItsChoice)
{
    render(kPickers.arg(QStringLiteral("[]")));
    QWidget* dropdown = focusOf(0);
    auto* field = static_cast<ExtensionPickerField*>(form->field(0));
    // A screen reader hears whether the list is showing.
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Opens a list of choices"));
    // The hint puts the error before the info although the info is the first argument, and ends
    // with whether the list shows.
    EXPECT_EQ(ExtensionPickerField::accessibilityHintText(QStringLiteral("Where to go"), QStringLiteral("Required"), true),
              QStringLiteral("Required. Where to go. Showing choices"));
    key(dropdown, Qt::Key_T, QStringLiteral("t")); // closed: no type-ahead
    EXPECT_FALSE(palette.isControlListOpen());
    field->setFixedWidth(200); // a field squeezed by its row still opens a list of the form's width
    key(dropdown, Qt::Key_Down);
    EXPECT_TRUE(palette.isControlListOpen());
    ASSERT_TRUE(field->list());
    // The list takes the form's field width, 358 at scale 1, and not the 200 the field was
    // squeezed to.
    EXPECT_EQ(field->list()->width(), int(ExtensionFormMetrics::fieldWidth(1.0)));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Showing choices"));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    ASSERT_TRUE(field->list());
    EXPECT_TRUE(field->list()->isVisible());
    // The three cities come from two sections; the section titles are not among the items.
    EXPECT_EQ(field->list()->items().size(), 3u);
    type(dropdown, QStringLiteral("to"));
    // Of Oslo, Paris and Tokyo only the last contains "to", so Return below has a single choice to
    // take.
    EXPECT_EQ(field->list()->items().size(), 1u);
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("to"));
    key(dropdown, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value.toString(), QStringLiteral("tokyo"));
    EXPECT_FALSE(palette.isControlListOpen());
    // The list object outlives its closing and is only hidden, so list() can still be used here.
    EXPECT_FALSE(field->list()->isVisible());
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Opens a list of choices"));
    // A fresh dismiss token closes an open list.
    key(dropdown, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(palette.isControlListOpen());
    // The form's observer closes the list before the call returns, as no events are processed in
    // between.
    palette.bumpControlListDismissToken();
    EXPECT_FALSE(palette.isControlListOpen());
}

TEST_F(ExtensionFormViewTest, ATagPickerReportsItsChosenValuesInOrder)
{
    render(kPickers.arg(QStringLiteral(R"(["skis"])")));
    select(1);
    QWidget* tags = focusOf(1);
    key(tags, Qt::Key_Return, QStringLiteral("\r"));
    type(tags, QStringLiteral("car"));
    // With the list open the spoken value joins the chosen titles and the filter.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->field(1))->text(QAccessible::Value), QStringLiteral("Skis, searching car"));
    key(tags, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(changes.size(), 1u);
    // The new choice goes after the one already there. In order of the options carry would come
    // first, so this tells the order of choosing from the order of the list.
    EXPECT_EQ(changes[0].value, QJsonValue(QJsonArray{"skis", "carry"}));
    // The list stays open with its filter for the next choice.
    EXPECT_TRUE(palette.isControlListOpen());
    // "car" still matches Carry-on, and the filter is left as typed.
    EXPECT_EQ(static_cast<ExtensionPickerField*>(form->field(1))->state().query(), QStringLiteral("car"));
    key(tags, Qt::Key_Escape);
    EXPECT_FALSE(palette.isControlListOpen());
}

TEST_F(ExtensionFormViewTest, ADateFieldTurnsTypedWordsIntoADate)
{
    render(kPickers.arg(QStringLiteral("[]")));
    select(2);
    QWidget* date = focusOf(2);
    auto* field = static_cast<ExtensionDateField*>(form->field(2));
    EXPECT_EQ(field->valueText(), QStringLiteral("No Date"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Leaving"));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Opens a list of dates"));
    type(date, QStringLiteral("x")); // closed: typing does nothing
    EXPECT_FALSE(field->isOpen());
    key(date, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(field->isOpen());
    EXPECT_EQ(field->list()->items().size(), 8u);
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Showing dates"));
    EXPECT_EQ(field->accessibilityValueText(), QStringLiteral("No Date"));
    type(date, QStringLiteral("tomorrow 9am"));
    // While the list is open the typed words are spoken in place of the field's value, which was
    // "No Date" just before.
    EXPECT_EQ(field->accessibilityValueText(), QStringLiteral("tomorrow 9am"));
    key(date, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(changes.size(), 1u);
    // Nine in the morning on 9 January in Berlin is 08:00 in UTC. The date is sent as an object
    // with a "$date" key and not as a bare string.
    EXPECT_EQ(changes[0].value.toObject().value(QStringLiteral("$date")).toString(), QStringLiteral("2026-01-09T08:00:00Z"));
    EXPECT_FALSE(field->isOpen());
    // Choosing "No Date" reports null.
    key(date, Qt::Key_Down);
    // Nothing is typed after opening, so Return takes the entry highlighted at first.
    key(date, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].value.isNull());
    // Tabbing away with the list open closes it; so does the selection moving elsewhere.
    key(date, Qt::Key_Down);
    EXPECT_TRUE(palette.isControlListOpen());
    key(date, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_FALSE(palette.isControlListOpen());
    key(date, Qt::Key_Down);
    // No key goes to the field this time. The new selection passes through show() and
    // focusChanged(), which tells each field that focus moved.
    select(0);
    EXPECT_FALSE(palette.isControlListOpen());
}

TEST(ExtensionDateFieldHintTest, ErrorAndInfoComeBeforeWhetherTheDatesShow)
{
    EXPECT_EQ(ExtensionDateField::accessibilityHintText(QStringLiteral("When you leave"), QStringLiteral("Required"), false),
              QStringLiteral("Required. When you leave. Opens a list of dates"));
    // An empty info and a missing error leave no stray separator behind.
    EXPECT_EQ(ExtensionDateField::accessibilityHintText(QString(), std::nullopt, true), QStringLiteral("Showing dates"));
}

TEST_F(ExtensionFormViewTest, FilePickerSummarisesItsPathsAndReportsTheChosenOnes)
{
    EXPECT_EQ(ExtensionFilePicker::summary({}), QStringLiteral("Choose…"));
    form->setFileChooser([](bool multiple, bool files, bool folders, std::function<void(QStringList)> done) {
        // The node sets none of the three options, so these are the defaults: several paths,
        // files, no folders.
        EXPECT_TRUE(multiple);
        EXPECT_TRUE(files);
        EXPECT_FALSE(folders);
        // Answers before the chooser returns, so the change is recorded by the time key() is done.
        done({QStringLiteral("/tmp/a.txt")});
    });
    render(QStringLiteral(R"({"id":50,"type":"Form.FilePicker","props":{"value":["/home/u/one.pdf",{"x":1},"/home/u/two.png"]},"children":[]})"));
    // The object between the two paths is not a string and is left out, and the summary joins the
    // names that remain.
    EXPECT_EQ(ExtensionFilePicker::summary(ExtensionFilePicker::paths(form->field(0)->node())), QStringLiteral("one.pdf, two.png"));
    key(focusOf(0), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_EQ(changes.size(), 1u);
    // The chosen path replaces the two old ones and is sent as an array although there is only
    // one.
    EXPECT_EQ(changes[0].value, QJsonValue(QJsonArray{"/tmp/a.txt"}));
}

TEST(ExtensionFormCaretTest, BlinksInWholeSecondsFromTheLastKeystroke)
{
    // The caret shows for the first half of each second: 499 is on and 500 off, 1200 is 200 into
    // the next second and on again, and 1700 is 700 into it and off.
    for (const auto& [ms, shown] : std::vector<std::pair<qint64, bool>>{{0, true}, {200, true}, {499, true}, {500, false}, {700, false},
                                                                        {1000, true}, {1200, true}, {1700, false}})
        EXPECT_EQ(extensionCaretShown(ms), shown) << ms;
}

TEST_F(ExtensionFormViewTest, ScreenshotsInLightAndDark)
{
    // The separator takes no index, so after the checkbox at 3 the file picker is 4, the dropdown
    // 5, the tag picker 6 and the date field 7. The last node has a type the form does not
    // support, which puts its sentence into the picture too.
    const QString everything = QStringLiteral(
        R"({"id":10,"type":"Form.TextField","props":{"title":"Name","placeholder":"Who is travelling","value":"Ada"},"children":[]},)"
        R"({"id":11,"type":"Form.PasswordField","props":{"title":"Password","value":"secret"},"children":[]},)"
        R"({"id":12,"type":"Form.TextArea","props":{"title":"Notes","placeholder":"Anything else?"},"children":[]},)"
        R"({"id":13,"type":"Form.Checkbox","props":{"title":"Insurance","label":"Travel insurance","value":true},"children":[]},)"
        R"({"id":14,"type":"Form.Separator","props":{},"children":[]},)"
        R"({"id":15,"type":"Form.FilePicker","props":{"title":"Tickets","info":"PDF files"},"children":[]},)"
        R"({"id":16,"type":"Form.Dropdown","props":{"title":"City","value":"oslo"},"children":[{"id":17,"type":"Form.Dropdown.Section","props":{"title":"Europe"},"children":[)"
        R"({"id":24,"type":"Form.Dropdown.Item","props":{"value":"oslo","title":"Oslo","icon":"globe-16"},"children":[]},)"
        R"({"id":25,"type":"Form.Dropdown.Item","props":{"value":"paris","title":"Paris"},"children":[]}]}]},)"
        R"({"id":18,"type":"Form.TagPicker","props":{"title":"Bags","value":["carry"]},"children":[{"id":19,"type":"Form.TagPicker.Item","props":{"value":"carry","title":"Carry-on"},"children":[]}]},)"
        R"({"id":20,"type":"Form.DatePicker","props":{"title":"Leaving","value":{"$date":"2026-01-09T08:00:00Z"}},"children":[]},)"
        R"({"id":21,"type":"Form.TextField","props":{"title":"Email","value":"ada@","error":"Enter a whole address"},"children":[]},)"
        R"({"id":22,"type":"Form.Description","props":{"title":"Note","text":"Saved when you press Ctrl+Return."},"children":[]},)"
        R"({"id":23,"type":"Form.Slider","props":{"title":"Mood"},"children":[]})");
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        host.resize(750, 900);
        form->setGeometry(host.rect());
        // Each appearance gets its own root id, so the form is built anew and nothing of the first
        // round remains, although the nodes keep their ids.
        render(everything, 901 + int(appearance));
        // 08:00 in UTC is shown as nine o'clock in the calendar's zone.
        EXPECT_EQ(static_cast<ExtensionDateField*>(form->field(7))->valueText(), QStringLiteral("Jan 9, 2026  9:00 AM"));
        save(shot(), QStringLiteral("form-every-field"));
        // A title sits on its control's line: a field's, and a description's first line.
        const auto labelled = [&](const QString& text) { return kv::testing::labelTitled(*form, text); };
        QLabel* note = labelled(QStringLiteral("Note"));
        QLabel* description = labelled(QStringLiteral("Saved when you press Ctrl+Return."));
        ASSERT_TRUE(note && description && labelled(QStringLiteral("Name")));
        // Compares vertical positions with a tolerance of one pixel, as the layout rounds its
        // coordinates to whole numbers.
        EXPECT_NEAR(kv::testing::verticalOffset(*form, *description, *note), 0, 1.0);
        EXPECT_NEAR(kv::testing::verticalOffset(*form, *form->field(0), *labelled(QStringLiteral("Name"))), 0, 1.0);
        // The dropdown shows its choice's icon; a tag picker never does.
        EXPECT_TRUE(static_cast<ExtensionPickerField*>(form->field(5))->chosenIcon());
        EXPECT_FALSE(static_cast<ExtensionPickerField*>(form->field(6))->chosenIcon());
        select(3);
        auto* box = static_cast<ExtensionCheckbox*>(form->field(3));
        // Hovering is produced by sending the event by hand, so the picture does not depend on
        // where the real pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(box, &enter);
        EXPECT_TRUE(box->isHovered());
        save(shot(), QStringLiteral("form-checkbox-hovered-checked"));
        select(5);
        key(focusOf(5), Qt::Key_Down);
        EXPECT_TRUE(palette.isControlListOpen());
        save(shot(), QStringLiteral("form-dropdown-open"));
        key(focusOf(5), Qt::Key_Escape);
        select(7);
        key(focusOf(7), Qt::Key_Down);
        // An unfinished word, so that the picture shows suggestions and not a finished date.
        type(focusOf(7), QStringLiteral("tom"));
        save(shot(), QStringLiteral("form-date-suggestions"));
        key(focusOf(7), Qt::Key_Escape);
        EXPECT_FALSE(palette.isControlListOpen());
        // Puts the selection back to the first item, because the next round's form takes its
        // starting selection from the palette.
        select(0);
    }
}

} // namespace
