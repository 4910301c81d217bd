/*
 * Exercises the kit's controls, artwork, application picker and feature routines through their
 * public calls and through Qt events sent by hand, so the literal sizes, colours and counts are
 * the contract a change has to keep. Many tests build a KitEnvironment, pass it to a control, then
 * alter the environment or send an event and read the control back. The animation switch in Motion
 * is shared by the whole process: a test that turns it off turns it on again before it ends.
 * Expected colours come from the design tokens, while the expected atmosphere is painted here a
 * second time by a single painter.
 */
#include "palette/kit/app_picker.h"
#include "palette/kit/brand_artwork.h"
#include "palette/kit/feature_routines.h"
#include "palette/kit/interaction.h"
#include "palette/kit/ui/app_picker_popover.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/window_chrome.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QTest>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kv::kit {
namespace {

// Both geometries take the same second argument, so the differing side padding, 7 against 9, comes
// from the compact flag alone.
TEST(BarButton, GeometryAndFillPrecedence)
{
    const auto compact = BarButtonGeometry::at(true, 1.1);
    const auto regular = BarButtonGeometry::at(false, 1.1);
    EXPECT_EQ(compact.sidePadding, 7);
    EXPECT_EQ(regular.sidePadding, 9);
    EXPECT_EQ(regular.height, 31);
    EXPECT_EQ(regular.radius, 9);
    // With both flags set the selected fill wins over the hover fill. With neither, the answer is
    // nullopt and not a transparent colour, so a caller can tell that there is nothing to paint.
    EXPECT_EQ(barButtonFill(true, true), DesignTokens::rowSelectedFill());
    EXPECT_EQ(barButtonFill(false, true), DesignTokens::rowHoverFill());
    EXPECT_EQ(barButtonFill(false, false), std::nullopt);
}

TEST(HeaderMenuButton, ChevronFlipsAtOnceWithReducedMotionAndTitleGivesWay)
{
    KitEnvironment env;
    HeaderMenuButton button(env);
    button.setTitle("Sort");
    button.setIcon(PopoverMenuIcon::blank());
    // The baseline for the later width checks, read while the icon is the blank one; it has to be
    // taken before another icon is set.
    const int blankWidth = button.sizeHint().width();
    // The angle is read straight after the call, with no event loop in between, so a turn that was
    // merely started would still be short of π here.
    button.setOpen(true, true);
    EXPECT_DOUBLE_EQ(button.chevronAngle(), M_PI);
    button.setIcon(PopoverMenuIcon::symbol("no.such.symbol"));
    EXPECT_EQ(button.sizeHint().width(), blankWidth); // an unknown symbol takes no room
    button.setIcon(PopoverMenuIcon::symbol("clock"));
    // A symbol that is found widens the button by 20 over the baseline, 14 and 6.
    EXPECT_EQ(button.sizeHint().width(), blankWidth + 14 + 6);
    EXPECT_EQ(button.sizeHint().height(), 28);
    // The second flag of the next call is false, so it is this switch that lets the chevron reach
    // 0 within the call.
    Motion::setAnimationsEnabled(false);
    button.setOpen(false, false);
    EXPECT_DOUBLE_EQ(button.chevronAngle(), 0);
    // The switch outlives the test, so leaving it off would change what later tests in the same
    // process see.
    Motion::setAnimationsEnabled(true);
}

TEST(ModalActionButton, FillByStatePressedOverHovered)
{
    KitEnvironment env;
    env.setAppearance(Appearance::dark);
    // With motion off, currentFill() can be compared with its final value right after each change
    // of state; a fade would give a colour in between.
    Motion::setAnimationsEnabled(false);
    ModalActionButton standard("Keep", ModalButtonRole::standard, env);
    EXPECT_EQ(standard.currentFill(), DesignTokens::chipFill().dark);
    // Sent by hand, so the hover does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&standard, &enter);
    EXPECT_EQ(standard.currentFill(), DesignTokens::buttonFill().dark);
    // The button is still hovered at this point, so the pressed fill has to win over the hover
    // fill and not merely replace the resting one.
    standard.setDown(true);
    EXPECT_EQ(standard.currentFill(), DesignTokens::buttonFillPressed().dark);
    ModalActionButton primary("Save", ModalButtonRole::primary, env);
    // The alpha goes through QColor's reduced precision, hence the tolerance; 0.005 still
    // separates 0.20 from 0.36 clearly.
    EXPECT_NEAR(primary.currentFill().alphaF(), 0.20, 0.005);
    primary.setDown(true);
    EXPECT_NEAR(primary.currentFill().alphaF(), 0.36, 0.005);
    EXPECT_EQ(primary.sizeHint().height(), 34);
    // The button exists already when the size changes, so its hint must follow the environment and
    // not a size taken at construction.
    env.setInterfaceSize(InterfaceSize::larger);
    EXPECT_EQ(primary.sizeHint().height(), 41);
    Motion::setAnimationsEnabled(true);
}

TEST(PlaceholderMenuButton, ReportsItsFrame)
{
    KitEnvironment env;
    QWidget window;
    PlaceholderMenuButton button(env, &window);
    QRect reported;
    // Each report overwrites the last, so the final check sees the frame that the move announced.
    QObject::connect(&button, &PlaceholderMenuButton::frameChanged, [&](const QRect& r) { reported = r; });
    window.show();
    button.setGeometry(10, 20, 120, 18);
    // A move keeps the size, so no resize event comes with it. A button that reported only resizes
    // would leave the earlier position 10, 20 here.
    button.move(30, 40);
    EXPECT_EQ(reported, QRect(30, 40, 120, 18));
}

TEST(FormTextInput, HeightPerScaleAndTabMovesFocus)
{
    KitEnvironment env;
    FormTextInput input(env);
    EXPECT_EQ(input.sizeHint().height(), 34);
    // The same input is asked again after each change: 34, 38 and 41 must come from the
    // environment's current size.
    env.setInterfaceSize(InterfaceSize::large);
    EXPECT_EQ(input.sizeHint().height(), 38);
    env.setInterfaceSize(InterfaceSize::larger);
    EXPECT_EQ(input.sizeHint().height(), 41);
    std::vector<bool> moves;
    input.moveFocus = [&](bool backward) { moves.push_back(backward); };
    // Both keys must reach the moveFocus callback, with false for forward and true for backward.
    // The empty text checked at the end shows that neither key typed a tab.
    QTest::keyClick(&input, Qt::Key_Tab);
    QTest::keyClick(&input, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(moves, (std::vector<bool>{false, true}));
    EXPECT_TRUE(input.text().isEmpty());
}

TEST(FormTextArea, OutsideTextIsOneUndoStepAndKeysFollowTheRules)
{
    KitEnvironment env;
    FormTextArea area(env);
    // A fixed width keeps the wrapping, and with it the later height checks, independent of a
    // default widget size.
    area.resize(300, 100);
    QStringList edits;
    QObject::connect(&area, &FormTextArea::textEdited, [&](const QString& t) { edits.append(t); });
    QTest::keyClicks(&area, "ab");
    // Stands for a change made by the owner of the text and not by the user, so it must replace
    // the content without a textEdited signal; an echo would send the owner its own value.
    area.setBoundText("replaced");
    EXPECT_EQ(area.textCursor().position(), 8); // caret at the end
    EXPECT_EQ(edits, (QStringList{"a", "ab"}));  // the outside change is not reported back
    // A single undo has to bring back the typed text. Landing on an empty or half-replaced text
    // would mean that the replacement took several steps or had cleared the history.
    QTest::keyClick(&area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(area.toPlainText(), "ab");
    QTest::keyClick(&area, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(area.toPlainText(), "replaced");

    // The pair is a start and a length: from 6, five characters of "hello world" are "world".
    area.setBoundText("hello world", std::pair{6, 5});
    EXPECT_EQ(area.textCursor().selectedText(), "world");

    // With line breaks disallowed, Return must leave no newline behind, even though a word is
    // selected that a typed key could replace.
    area.setAllowsLineBreaks(false);
    QTest::keyClick(&area, Qt::Key_Return);
    EXPECT_FALSE(area.toPlainText().contains('\n'));
    std::vector<bool> moves;
    area.moveFocus = [&](bool backward) { moves.push_back(backward); };
    QTest::keyClick(&area, Qt::Key_Tab);
    QTest::keyClick(&area, Qt::Key_Backtab, Qt::ShiftModifier);
    // Tab with Alt is the way to type a real tab: the text gains one, and the list of moves stays
    // at the two calls before it.
    QTest::keyClick(&area, Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(moves, (std::vector<bool>{false, true}));
    EXPECT_TRUE(area.toPlainText().contains('\t'));

    area.setAllowsLineBreaks(true);
    // A floor of 0 leaves the content alone to decide the height; a larger one could hide the
    // growth from one line to two.
    area.setMinimumFieldHeight(0);
    area.setBoundText("one");
    const int oneLine = area.heightForWidth(300);
    QTest::keyClick(&area, Qt::Key_Return);
    EXPECT_GT(area.heightForWidth(300), oneLine);
    // Now the floor is higher than the two lines, so it is returned exactly.
    area.setMinimumFieldHeight(200);
    EXPECT_EQ(area.heightForWidth(300), 200);
}

// Focus is told to the chrome by a call, so no window has to be active for this test.
TEST(FormFieldChrome, BorderThickensWithFocus)
{
    KitEnvironment env;
    FormFieldChrome chrome(new QWidget, env);
    EXPECT_EQ(chrome.borderWidth(), 1);
    chrome.setFocused(true);
    EXPECT_EQ(chrome.borderWidth(), 2);
    // The focused border stays at 2 when the interface grows, while the label column below is
    // measured at this larger size.
    env.setInterfaceSize(InterfaceSize::larger);
    EXPECT_EQ(chrome.borderWidth(), 2);
    FormRow row("Name", new QWidget, FormRowAlignment::top, std::nullopt, env);
    EXPECT_EQ(row.labelColumnWidth(), 144);
}

// Follows one field from empty to filled, revealed and emptied again, reading the inner line edit
// as well as the eye button.
TEST(RevealableSecureField, RevealKeepsTheSelectionAndClearingHidesAgain)
{
    KitEnvironment env;
    RevealableSecureField field("API key", env);
    // With no text there is nothing to reveal, so the button starts disabled and is enabled by the
    // first text.
    EXPECT_FALSE(field.eyeButton()->isEnabled());
    field.setText("sk-12345");
    EXPECT_TRUE(field.eyeButton()->isEnabled());
    // Start 3 and length 2 select the characters "12". Revealing changes the echo mode, and both
    // numbers must come through it unchanged.
    field.field()->setSelection(3, 2);
    field.setRevealed(true);
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field.field()->selectionStart(), 3);
    EXPECT_EQ(field.field()->selectionLength(), 2);
    EXPECT_EQ(field.eyeButton()->accessibleName(), "Hide API key");
    // Emptying the field also ends the reveal, so the next value entered starts out masked.
    field.setText("");
    EXPECT_FALSE(field.isRevealed());
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Password);
}

TEST(RedactedTextView, ClickRevealsAndHides)
{
    RedactedTextView view("user@example.com", "Show key", "Hide key");
    EXPECT_FALSE(view.isRevealed());
    EXPECT_EQ(view.shownText(), RedactedText::maskedValue("user@example.com"));
    // The accessible name must not be the value while it is masked, since a screen reader would
    // speak it aloud.
    EXPECT_EQ(view.accessibleName(), "Hidden");
    view.click();
    EXPECT_EQ(view.shownText(), "user@example.com");
    // The tooltip names what the next click does, so it says hide while the value is shown.
    EXPECT_EQ(view.toolTip(), "Hide key");
    view.click();
    EXPECT_FALSE(view.isRevealed());
}

// The blur comes and goes with the toggle over a short ease-out, not at once; a view starts
// blurred in full, and without motion the blur changes at once.
TEST(RedactedTextView, TheBlurEasesWithTheToggle)
{
    using namespace std::chrono_literals;
    // Set explicitly, since the checks halfway through the ease mean nothing when the blur changes
    // at once.
    Motion::setAnimationsEnabled(true);
    RedactedTextView view("sk-0123456789", "Show key", "Hide key");
    EXPECT_EQ(view.blurRadius(), 3.0);
    view.click();
    EXPECT_GT(view.blurRadius(), 0.0); // on its way, not there yet
    // The comparison is exact on purpose: the ease has to end on its target and not close to it,
    // or the wait runs out. The 20 s is a limit for slow machines, not the length of the ease.
    ASSERT_TRUE(testing::waitUntil([&] { return view.blurRadius() == 0.0; }, 20s));
    view.click();
    // Checked before the event loop runs again, so the blur must start from 0 and not jump back to
    // 3.
    EXPECT_LT(view.blurRadius(), 3.0);
    ASSERT_TRUE(testing::waitUntil([&] { return view.blurRadius() == 3.0; }, 20s));
    Motion::setAnimationsEnabled(false);
    view.click();
    EXPECT_EQ(view.blurRadius(), 0.0);
    Motion::setAnimationsEnabled(true);
}

// Counts editingFinished along the way, because both the line edit's own loss of focus and the
// release object could report the end of one edit.
TEST(FocusRelease, OutsideClickEndsSingleLineEditing)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    // A plain QWidget takes no focus when clicked, so a field that loses focus after such a click
    // lost it through the release object.
    auto* other = new QWidget(&window);
    other->setGeometry(0, 40, 100, 30);
    field->setGeometry(0, 0, 100, 30);
    {
        FocusReleaseOnOutsideClick* release = new FocusReleaseOnOutsideClick(&window);
        EXPECT_EQ(FocusReleaseOnOutsideClick::installedCount(), 1);
        window.show();
        window.activateWindow();
        // A widget has focus only inside the active window, and some platforms used for tests do
        // not activate a shown window on their own.
        QApplication::setActiveWindow(&window);
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        int finished = 0;
        QObject::connect(field, &QLineEdit::editingFinished, [&] { ++finished; });
        // A click inside the field being edited is not an outside click: focus stays and no end of
        // editing is reported.
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_EQ(finished, 0);
        QTest::keyClicks(field, "typed");
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(finished, 1); // committed once, not once more by the release
        // Unchanged text still reports the end of editing, once.
        field->setFocus();
        // Setting the focus again may follow earlier signals, so the count starts afresh and the 1
        // below belongs to the next click alone.
        finished = 0;
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_EQ(finished, 1);
        // Deleted by hand although the window is its parent: Qt takes a deleted child off its
        // parent's list, so the window does not delete it again. The count must then drop to 0, or
        // the object would go on acting on later tests.
        delete release;
    }
    EXPECT_EQ(FocusReleaseOnOutsideClick::installedCount(), 0);
}

TEST(Interaction, DragTrackerNeedsMoreThanThreePoints)
{
    DragTracker t;
    int began = 0;
    t.onBegan = [&] { ++began; };
    t.press({100, 100}, {10, 10});
    // Two points along each axis are about 2.83 in a straight line, still under three. A sum of
    // the axes would give 4 and wrongly begin a drag.
    EXPECT_EQ(t.move({102, 102}), std::nullopt);
    EXPECT_FALSE(t.release()); // a click
    t.press({100, 100}, {10, 10});
    // The answer is the origin given at the press plus the pointer's offset: (10, 10) plus (10, 0)
    // is (20, 10).
    EXPECT_EQ(t.move({110, 100}), QPointF(20, 10));
    EXPECT_EQ(t.move({100, 100}), QPointF(10, 10)); // back to the start is still a drag
    EXPECT_TRUE(t.release());
    // One drag with two moves begins once, and the earlier press that ended as a click adds
    // nothing.
    EXPECT_EQ(began, 1);
}

// The drag handle moves its window by the pointer's offset and reports a drag or a click, never both.
TEST(DragView, MovesItsWindowByTheOffsetAndReportsADragOrAClick)
{
    QWidget window;
    window.move(100, 100);
    auto* handle = new DragView(&window);
    handle->resize(40, 20);
    int began = 0, ended = 0, clicks = 0;
    handle->onBegan = [&] { ++began; };
    handle->onEnded = [&] { ++ended; };
    handle->onClick = [&] { ++clicks; };
    // Only the global position varies, while the local one stays at (5, 5). The handle has to work
    // from global positions, because its window moves under the pointer and local ones would shift
    // along with it.
    const auto send = [&](QEvent::Type type, QPointF global) {
        // Qt leaves the button just let go out of the held buttons of a release event.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), global, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    // The moves are offsets from the press and not from one another; offset is where the window
    // must end up, measured from where the case started.
    struct Case {
        const char* name;
        std::vector<QPointF> moves;
        int began, ended, clicks;
        QPoint offset;
    };
    // The first case sits exactly on the threshold, which must still be a click. In the second,
    // the 2-point move alone starts nothing, and the window ends at the last offset, (40, 20), not
    // at the sum of the moves.
    const Case cases[] = {
        {"three points of movement is a click", {{3, 0}}, 0, 0, 1, {0, 0}},
        {"a drag", {{2, 0}, {10, 5}, {40, 20}}, 1, 1, 0, {40, 20}},
        {"a drag that comes back to its start", {{10, 0}, {0, 0}}, 1, 1, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        began = ended = clicks = 0;
        // Read anew for each case, since the window is not put back: the second case leaves it 40
        // right and 20 down.
        const QPoint origin = window.pos();
        const QPointF start(500, 500);
        send(QEvent::MouseButtonPress, start);
        for (const QPointF& move : c.moves)
            send(QEvent::MouseMove, start + move);
        // The release comes where the last move ended, so a case needs at least one move; back()
        // on an empty list is undefined.
        send(QEvent::MouseButtonRelease, start + c.moves.back());
        EXPECT_EQ(began, c.began);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(window.pos(), origin + c.offset);
    }
}

TEST(Interaction, ArmedHoverAndFocusRefusal)
{
    ArmedHover hover;
    hover.pointerMoved(false);
    EXPECT_FALSE(hover.hovered());
    hover.pointerMoved(true);
    EXPECT_TRUE(hover.hovered());
    // A changed token drops the hover even though the pointer has not moved.
    hover.disarmTokenChanged();
    EXPECT_FALSE(hover.hovered());

    // The mark is a second base class beside QWidget, so it has to be found from a widget pointer
    // at run time.
    struct Refusing : QWidget, KeyboardFocusRefusing {};
    Refusing preview;
    auto* inner = new QWidget(&preview);
    QWidget plain;
    // The inner widget does not carry the mark itself; the answer has to come from its parent.
    EXPECT_TRUE(KeyboardFocus::refuses(inner));
    EXPECT_FALSE(KeyboardFocus::refuses(&plain));
}

TEST(SteadySegmentedPicker, WidthsStayFixed)
{
    KitEnvironment env;
    SteadySegmentedPicker picker("Mode", {"A", "A much longer title"}, env);
    const QFontMetricsF fm(picker.font());
    // Measured with the picker's own font, so the check holds for whatever font is installed. An
    // advance of 8.4 would give 34.4 and a segment of 35.
    EXPECT_EQ(picker.segmentWidths()[0], int(std::ceil(fm.horizontalAdvance("A") + 26)));
    const auto before = picker.sizeHint();
    picker.setSelectedIndex(1);
    EXPECT_EQ(picker.sizeHint(), before);
    // An index past the two options clears the selection; it is not clamped to the last one.
    picker.setSelectedIndex(7);
    EXPECT_EQ(picker.selectedIndex(), -1);
    picker.setOptionValues({QStringLiteral("same"), QStringLiteral("same")});
    picker.selectValue(QStringLiteral("same"));
    EXPECT_EQ(picker.selectedIndex(), 0); // equal values: the first is shown selected
    picker.selectValue(QStringLiteral("other"));
    EXPECT_EQ(picker.selectedIndex(), -1);
}

TEST(BrandArtwork, GrainIsFixedBySeed)
{
    const QImage& grain = BrandArtwork::grainImage();
    ASSERT_EQ(grain.size(), QSize(128, 128));
    // Replays the first two steps of the generator. The state advances before a pixel is taken, so
    // the seed itself is not the first pixel.
    std::uint32_t state = 7449687u;
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator, working modulo a power of
    // two, repeat in short cycles and would show as a pattern.
    EXPECT_EQ(grain.constScanLine(0)[0], state >> 24);
    state = state * 1664525u + 1013904223u;
    EXPECT_EQ(grain.constScanLine(0)[1], state >> 24);
    EXPECT_DOUBLE_EQ(BrandArtwork::markGlowRadius(40), 8.8);
}

// The atmosphere painted in bands on the pool is the one a single painter paints, band edges
// and rounded corners included, and its grain lies where a tiled pixmap of the noise put it.
TEST(BrandArtwork, AtmosphereInBandsIsTheWholeOne)
{
    // The dark flag must stay true, as the reference below uses the dark alphas, 0.24 for the glow
    // and 0.085 for the grain.
    const BrandArtwork::AtmosphereLook look{QColor(24, 20, 38), true};
    struct Case {
        QSize size;
        qreal ratio;
        double radius;
    };
    // The first case splits 217 rows unevenly, into bands of 27 or 28. The second has no radius
    // and two pixels a point. The third rounds 7.5 rows to 8, so each of the eight bands is a
    // single row.
    for (const Case& c : {Case{{333, 217}, 1.0, 26.0}, Case{{101, 57}, 2.0, 0.0}, Case{{40, 5}, 1.5, 4.0}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.size.width()).arg(c.size.height()).arg(c.ratio).toStdString());
        QImage whole((QSizeF(c.size) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(c.ratio);
        whole.fill(Qt::transparent);
        {
            const QRectF bounds(QPointF(0, 0), QSizeF(c.size));
            QPainterPath shape;
            if (c.radius > 0)
                shape.addRoundedRect(bounds, c.radius, c.radius);
            else
                shape.addRect(bounds);
            // The inner scope ends the painter before the image is read.
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(shape);
            painter.fillRect(bounds, look.base);
            QColor violet = DesignTokens::brandViolet().dark;
            violet.setAlphaF(0.24f);
            QRadialGradient glow(QPointF(bounds.width() * 0.49, bounds.height() * 0.05), 0.63 * bounds.width());
            glow.setColorAt(0, violet);
            glow.setColorAt(1, Qt::transparent);
            painter.fillRect(bounds, glow);
            painter.setOpacity(0.085);
            painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
            // The reference tiles a pixmap, which belongs to the main thread. The banded painting
            // uses an image brush instead, so this compares the two ways of laying the grain.
            painter.drawTiledPixmap(bounds, QPixmap::fromImage(BrandArtwork::grainImage()));
        }
        // Again and again: bands that shared anything unguarded came out blank now and then.
        for (int attempt = 0; attempt < 12; ++attempt) {
            const QImage banded = BrandArtwork::atmosphereImage(c.size, c.ratio, c.radius, look);
            // Asserted, not just expected, because the loop below reads both images by the same
            // coordinates.
            ASSERT_EQ(banded.size(), whole.size());
            EXPECT_EQ(banded.devicePixelRatio(), c.ratio);
            // The largest difference found in any channel of any pixel, so one stray pixel is
            // enough to fail.
            int worst = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x) {
                    const QRgb a = banded.pixel(x, y), b = whole.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            // A clipped edge's coverage may round one level apart where a band starts.
            ASSERT_LE(worst, 1) << "attempt " << attempt;
        }
    }
}

// A fixed catalog for the picker tests. Its search answers in the reverse of the list order, so
// code that sorted the results again would be noticed.
struct FakeCatalog : AppCatalog {
    // Only Files and Terminal are fit to pick: the other two have an empty identifier, and Notes
    // cmd also has false in its last field.
    std::vector<AppEntry> entries{{"1", "Files", "org.gnome.Nautilus"}, {"2", "Notes cmd", "", false},
                                  {"3", "Terminal", "org.gnome.Terminal"}, {"4", "No id", ""}};
    std::vector<AppEntry> apps() const override { return entries; }
    std::vector<AppEntry> search(const QString& q, int) const override
    {
        std::vector<AppEntry> r;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->name.contains(q.trimmed(), Qt::CaseInsensitive))
                r.push_back(*it);
        return r;
    }
    QImage icon(const AppEntry&) const override { return QImage(2, 2, QImage::Format_ARGB32); }
    // Knows one application that is not among the entries and gives it a null image, so a lookup
    // that gets this far can be told from one answered by the list.
    std::optional<std::pair<QString, QImage>> installedApplication(const QString& id) const override
    {
        if (id == "org.kde.kate")
            return std::pair{QString("org.kde.kate"), QImage()};
        return std::nullopt;
    }
    // One pixel square, against the two of icon(), so the size alone tells which image was used.
    QImage genericApplicationIcon() const override { return QImage(1, 1, QImage::Format_ARGB32); }
};

TEST(AppPicker, ResultsAndInfo)
{
    FakeCatalog catalog;
    auto names = [](const std::vector<AppEntry>& v) {
        QStringList n;
        for (const auto& e : v)
            n.append(e.name);
        return n;
    };
    EXPECT_EQ(names(appPickerResults(catalog, "", {})), (QStringList{"Files", "Terminal"}));
    EXPECT_EQ(names(appPickerResults(catalog, "", {"org.gnome.Terminal"})), QStringList{"Files"});
    // "e" is found in Files, Notes cmd and Terminal. Notes cmd is filtered out and the other two
    // keep the order of the search.
    EXPECT_EQ(names(appPickerResults(catalog, "e", {})), (QStringList{"Terminal", "Files"})); // ranked order
    // "cmd" matches Notes cmd alone, so filtering leaves an empty list.
    EXPECT_TRUE(appPickerResults(catalog, "cmd", {}).empty());
    EXPECT_EQ(appPickerAppInfo("org.gnome.Terminal", catalog).name, "Terminal");
    EXPECT_EQ(appPickerAppInfo("org.kde.kate", catalog).name, "org.kde.kate");
    const auto unknown = appPickerAppInfo("com.nobody", catalog);
    // An identifier that nobody knows serves as its own name and gets the generic icon.
    EXPECT_EQ(unknown.name, "com.nobody");
    EXPECT_EQ(unknown.icon.size(), QSize(1, 1));
}

// Rows are 32 high and 1 apart, 6 inside the list; each icon is stretched into 20 × 20 at 8 from
// the row's side and 6 from its top.
TEST(AppPicker, RowMetrics)
{
    // Plain red icons make the edges of the drawn square readable pixel by pixel; being 4 × 4,
    // they must be scaled up to reach 20.
    struct RedCatalog : FakeCatalog {
        QImage icon(const AppEntry&) const override
        {
            QImage red(4, 4, QImage::Format_ARGB32);
            red.fill(Qt::red);
            return red;
        }
    } catalog;
    AppPickerPopover picker(catalog, {});
    picker.show();
    QListWidget* list = picker.list();
    // Two of the four catalog entries pass the filter, and the row distance below needs both.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->viewport()->geometry().topLeft() - list->contentsRect().topLeft(), QPoint(6, 6));
    EXPECT_EQ(list->visualItemRect(list->item(1)).top() - list->visualItemRect(list->item(0)).top(), 33);
    const QImage rows = list->viewport()->grab().toImage();
    const QRect first = list->visualItemRect(list->item(0));
    // Offsets count from the first row's corner. They are used directly as pixel indices, which
    // holds at one device pixel a point.
    auto isRed = [&](int x, int y) { return QColor(rows.pixel(first.left() + x, first.top() + y)) == QColor(Qt::red); };
    // The icon covers 8 to 27 across and 6 to 25 down. Two opposite corners must be red, and
    // points just outside its left, right and top edges must not.
    EXPECT_TRUE(isRed(8, 6));
    EXPECT_TRUE(isRed(27, 25));
    EXPECT_FALSE(isRed(7, 6));
    EXPECT_FALSE(isRed(28, 15));
    EXPECT_FALSE(isRed(8, 5));
}

TEST(FeatureRoutines, ProgressTitles)
{
    EXPECT_EQ(progressTitle(BuiltInQuickAction::fixGrammar), QString::fromUtf8("Fixing Grammar\u2026"));
    EXPECT_EQ(progressTitle(BuiltInQuickAction::rewrite), QString::fromUtf8("Rewriting\u2026"));
    EXPECT_EQ(progressTitle(BuiltInQuickAction::translate), QString::fromUtf8("Translating\u2026"));
    EXPECT_EQ(progressTitle(BuiltInQuickAction::summarize), QString::fromUtf8("Summarizing\u2026"));
    // The default factory can be called but makes no client, so its users have to cope with null.
    EXPECT_EQ(defaultKeyboardMappingClientFactory()(), nullptr);
    EXPECT_EQ(plainTextAttributes().font.pixelSize(), 11);
    // Equal addresses show that one shared object is handed out and not a copy for each call.
    EXPECT_EQ(&plainTextAttributes(), &plainTextAttributes());
}

TEST(FeatureRoutines, PdfSurfaceOpensOnlyOnChangeAndRemembersFailures)
{
    struct Doc : PdfDocumentHandle {
        int pageCount() const override { return 1; }
    };
    // Counts the calls to the opener; the surface is judged by how seldom it asks.
    int opens = 0;
    PDFSurface surface([&](const QUrl& url) -> std::unique_ptr<PdfDocumentHandle> {
        ++opens;
        if (url.fileName() == "broken.pdf")
            return nullptr;
        return std::make_unique<Doc>();
    });
    const QUrl a = QUrl::fromLocalFile("/tmp/a.pdf"), b = QUrl::fromLocalFile("/tmp/b.pdf"),
               broken = QUrl::fromLocalFile("/tmp/broken.pdf");
    surface.update(a);
    const auto* first = surface.document();
    surface.update(a);
    // The same address must keep the very same document. The pointer is compared before another
    // file is shown, while the surface still holds the object.
    EXPECT_EQ(surface.document(), first);
    surface.update(b);
    EXPECT_EQ(opens, 2);
    // Three requests for a file that cannot be opened cost one attempt, which takes the count from
    // 2 to 3. Without a remembered failure it would reach 5.
    surface.update(broken);
    surface.update(broken);
    surface.update(broken);
    EXPECT_EQ(surface.document(), nullptr);
    EXPECT_EQ(opens, 3);
    // A remembered failure must not stick to the surface: going back to a readable file gives a
    // document again.
    surface.update(a);
    EXPECT_NE(surface.document(), nullptr);
}

TEST(FeatureRoutines, PopplerRefusesWhatIsNotAPdf)
{
    testing::TemporaryHome home;
    const QString path = home.writeFile("not.pdf", "hello");
    // The file exists and can be read, so the null comes from its content. The second address is
    // not a local file and is refused as well.
    EXPECT_EQ(popplerPdfOpener()(QUrl::fromLocalFile(path)), nullptr);
    EXPECT_EQ(popplerPdfOpener()(QUrl("https://example.com/x.pdf")), nullptr);
}

} // namespace
} // namespace kv::kit
