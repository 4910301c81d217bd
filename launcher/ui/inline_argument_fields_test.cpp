/*
 * Drives two kinds of argument row against a fake host that keeps values, focus, submits and
 * opened lists in plain members. The rows reach that state through the bindings, so a test either
 * changes a member and calls sync() to make the row look again, or sends keys to a field and reads
 * the member back. The first test is one long sequence in which later checks rely on the focus
 * history built up before them. The others cover the command row's marks, caret pixels and border
 * colours, and an icon image that arrives late.
 */
#include "launcher/ui/inline_argument_fields.h"
#include "palette/kit/design_tokens.h"

#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace kv::launcher_ui {
namespace {

// Holds what the owner of a row would hold. The bindings capture this object's address, so a Host
// has to outlive the row that uses it and must not be moved or copied once bindings() has been
// called.
struct Host {
    std::map<QString, QString> values;
    std::optional<QString> focus;
    int submits = 0;
    QStringList opened;
    ArgumentBindings bindings()
    {
        ArgumentBindings b;
        // An id without a stored value reads as an empty string. The count check also keeps a mere
        // read from inserting the key, which operator[] would do.
        b.get = [this](const QString& id) { return values.count(id) ? values[id] : QString(); };
        b.set = [this](const QString& id, const QString& text) { values[id] = text; };
        b.focused = [this] { return focus; };
        b.setFocused = [this](std::optional<QString> f) { focus = std::move(f); };
        // Requests are appended, not merged, so a list opened twice for one key press would fail
        // the comparison with a single "l".
        b.openOptions = [this](const QString& id) { opened << id; };
        b.submit = [this] { ++submits; };
        return b;
    }
};

TEST(InlineArgumentFields, RequiredFieldsAreOwedOnlyAfterTheyWereLeftEmpty)
{
    kit::KitEnvironment environment;
    Host host;
    // One field of each sort: q is required text, n is optional text and l is a required choice
    // between en and de.
    const std::vector<InlineArgument> arguments{{"q", "query", {}, false}, {"n", "note", {}, true}, {"l", "lang", {"en", "de"}, false}};
    InlineArgumentFields row(arguments, QStringLiteral("magnifyingglass"), IconTint::blue, host.bindings(), environment);
    row.show();
    EXPECT_FALSE(row.showsOwed("q")) << "never visited";
    EXPECT_EQ(row.field("q")->toolTip(), "query");
    EXPECT_EQ(row.field("n")->toolTip(), "note — optional");

    // Being owed takes a visit and a departure. The first sync() lets the row see the focus on q,
    // the second shows that it moved on while q was still empty. With one sync() after both
    // assignments the row would be told of n alone.
    host.focus = "q";
    row.sync();
    host.focus = "n"; // left the required field empty
    row.sync();
    EXPECT_TRUE(row.showsOwed("q"));
    EXPECT_EQ(row.field("q")->toolTip(), "query — required");
    // n has now been visited and left empty just as q was, so the optional flag is what keeps it
    // unmarked.
    host.focus = "l";
    row.sync();
    EXPECT_FALSE(row.showsOwed("n")) << "an optional field is never owed";

    // Typing clears the mark, emptying the field restores it.
    QTest::keyClicks(static_cast<QLineEdit*>(row.field("q")), "x");
    EXPECT_EQ(host.values["q"], "x");
    EXPECT_FALSE(row.showsOwed("q"));
    // The stored value is cleared behind the field's back, so the row needs sync() to notice. The
    // earlier visit still counts: q is owed again without another change of focus.
    host.values["q"].clear();
    row.sync();
    EXPECT_TRUE(row.showsOwed("q"));

    // Return submits from a text field; in a choice field it opens the list instead.
    QTest::keyClick(static_cast<QLineEdit*>(row.field("n")), Qt::Key_Return);
    EXPECT_EQ(host.submits, 1);
    QTest::keyClick(row.field("l"), Qt::Key_Return);
    // The letters spell one of the choices, so a field that matched typing against its list would
    // store "de" and fail the check for an empty value.
    QTest::keyClicks(row.field("l"), "de");
    EXPECT_EQ(host.opened, QStringList({"l"}));
    EXPECT_EQ(host.submits, 1);
    EXPECT_TRUE(host.values["l"].isEmpty()) << "typing does not change a choice";

    // A choice field reads as one button with its value and what it does.
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(row.field("l"));
    // Fatal on failure, because the checks that follow dereference the interface.
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->role(), QAccessible::Button);
    EXPECT_EQ(choice->text(QAccessible::Name), "lang");
    EXPECT_EQ(choice->text(QAccessible::Value), "No value");
    EXPECT_EQ(choice->text(QAccessible::Description), "Opens a list of choices");
    EXPECT_EQ(choice->childCount(), 0);
    host.values["l"] = "de";
    row.sync();
    EXPECT_EQ(choice->text(QAccessible::Value), "de");

    // Leaving from an id that is no longer an argument changes nothing.
    VisitedArguments visited;
    visited.focusMoved(QStringLiteral("gone"), arguments);
    EXPECT_FALSE(visited.isOwed(arguments[0]));
}

TEST(CommandArgumentsRow, RequiredEmptyFieldsAreMarkedAtOnceAndTheCaretIsTintedApartFromTheText)
{
    kit::KitEnvironment environment;
    // The appearance is fixed because the pixel count below depends on it: light text would itself
    // be counted as white.
    environment.setAppearance(kit::Appearance::light);
    Host host;
    // The three lists run in parallel: name is titled Name and is required, note is titled Note
    // and is not.
    CommandArgumentsRow row({"name", "note"}, {"Name", "Note"}, {true, false}, EntryIcon::symbol("terminal"),
                            host.bindings(), environment);
    row.show();
    // Nothing has had focus yet. This row marks a required empty field from the start, where the
    // inline row waits for a visit.
    EXPECT_TRUE(row.showsRequiredMark("name"));
    EXPECT_FALSE(row.showsRequiredMark("note"));
    EXPECT_EQ(row.field("name")->toolTip(), "Name — required");
    EXPECT_EQ(row.field("note")->toolTip(), "Note");
    host.focus = "name";
    row.sync();
    EXPECT_FALSE(row.showsRequiredMark("name")) << "focus removes the mark";

    // The typed text keeps the text colour, dark on the light appearance; the caret is tinted
    // white apart from it, shown only while the field has focus, and it blinks.
    QLineEdit* edit = row.field("name");
    EXPECT_EQ(edit->palette().color(QPalette::Text), commandFieldTextColor(kit::Appearance::light));
    EXPECT_EQ(edit->palette().color(QPalette::Text), kit::DesignTokens::textPrimary().light);
    EXPECT_EQ(edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit), 0)
        << "the line edit's own caret would take the text colour";
    edit->setText(QStringLiteral("abc"));
    // Counts opaque, nearly white pixels: all four channels must exceed 240 of 255, so (255, 255,
    // 255) counts and (230, 255, 255) does not. The field is rendered afresh on each call, which
    // lets the waits below follow the blinking.
    const auto whitePixels = [&] {
        const QImage image = edit->grab().toImage();
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 240 && c.red() > 240 && c.green() > 240 && c.blue() > 240)
                    ++white;
        return white;
    };
    // This zero is the baseline for the later counts: background, border and the text "abc" add no
    // white pixel, so any that appears belongs to the caret.
    EXPECT_EQ(whitePixels(), 0) << "no caret without focus";
    row.activateWindow();
    // A widget gets keyboard focus only in an active window, so activation is awaited before
    // sync() is expected to hand the edit the focus that host.focus still names.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.sync();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_TRUE(kv::testing::waitUntil([&] { return whitePixels() > 0; }));
    // A flash time of zero means that the platform does not blink carets. The caret would then
    // never vanish, and this wait would run out.
    if (QGuiApplication::styleHints()->cursorFlashTime() > 0) {
        EXPECT_TRUE(kv::testing::waitUntil([&] { return whitePixels() == 0; })) << "the caret blinks";
    }
    EXPECT_TRUE(kv::testing::waitUntil([&] { return whitePixels() > 0; }));
    edit->clearFocus();
    // Read at once, without a wait: the caret was visible a moment ago and has to vanish with the
    // focus itself, not at the next blink.
    EXPECT_EQ(whitePixels(), 0) << "the caret goes with the focus";
    host.focus.reset();
    row.sync();

    // With 1.2 as the second argument the widths are exactly 2 and 1, so no fraction comes
    // through.
    EXPECT_DOUBLE_EQ(commandFieldBorderWidth(true, 1.2), 2);
    EXPECT_DOUBLE_EQ(commandFieldBorderWidth(false, 1.2), 1);
    EXPECT_NEAR(commandFieldBorder(kit::Appearance::dark, false, true, true).alphaF(), 0.45, 0.01);
    // The marks are the desktop palette's orange and red in each appearance, not pure ones.
    for (auto appearance : {kit::Appearance::dark, kit::Appearance::light}) {
        QColor orange = kit::DesignTokens::systemOrange().resolve(appearance);
        orange.setAlphaF(0.45f);
        // rgba() compares 8-bit channels, so rounding in the stored alpha does not matter: 0.45
        // becomes 115 of 255 on both sides.
        EXPECT_EQ(commandFieldBorder(appearance, false, true, true).rgba(), orange.rgba());
        QColor red = kit::DesignTokens::systemRed().resolve(appearance);
        red.setAlphaF(0.55f);
        EXPECT_EQ(inlineFieldBorder(appearance, false, true).rgba(), red.rgba());
    }
    EXPECT_NE(commandFieldBorder(kit::Appearance::dark, true, true, true), commandFieldBorder(kit::Appearance::dark, false, true, true));
}

TEST(CommandArgumentsRow, AnExtensionsOwnImageIsDrawnOnceTheLoaderHasIt)
{
    kit::KitEnvironment environment;
    Host host;
    CommandArgumentsRow row({"q"}, {"Query"}, {false}, EntryIcon::artwork(QStringLiteral("/ext/icon.png"), 64), host.bindings(),
                            environment);
    // The test plays the loader. The row reads picture through the getter, and a request merely
    // stores its callback, so the test decides when loading is finished.
    std::optional<QImage> picture;
    std::vector<std::function<void()>> requests;
    row.setIconImages([&] { return picture; }, [&](std::function<void()> loaded) { requests.push_back(std::move(loaded)); });
    row.resize(200, row.height());
    // This point has to lie within the icon, or the colours compared below would say nothing about
    // the picture.
    const QPoint inside(int(environment.scaled(13)), row.height() / 2);
    // The first paint finds no picture and asks for one. The second grab gives a row that asks at
    // every paint the chance to do so again.
    const QColor waiting = row.grab().toImage().pixelColor(inside);
    (void)row.grab();
    ASSERT_EQ(requests.size(), 1u) << "asked once, not at every paint";
    // The picture is set before the callback runs, since the callback carries no image and the row
    // has to fetch it through the getter.
    picture = QImage(8, 8, QImage::Format_ARGB32);
    picture->fill(QColor(255, 0, 0));
    requests.front()();
    const QColor drawn = row.grab().toImage().pixelColor(inside);
    // A difference alone would also pass for another placeholder. The red and green bounds tie the
    // pixel to the picture's fill while leaving some room for blending.
    EXPECT_NE(drawn, waiting);
    EXPECT_GT(drawn.red(), 200);
    EXPECT_LT(drawn.green(), 50);
}

} // namespace
} // namespace kv::launcher_ui
