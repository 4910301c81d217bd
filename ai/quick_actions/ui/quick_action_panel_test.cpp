/*
 * Drives the quick action panel and its controller through what a user or a screen reader meets,
 * and checks the plain functions for content, height and placement on their own. A panel test
 * builds a shared state, hands it to a panel, then changes the state and looks at the child
 * widgets; labels, buttons and status follow at once, while Markdown, layout and menus are waited
 * for through the event loop. A finished result is set in two steps, the output first and then the
 * phase. Keys go the other way, through the panel to the controller, which calls the copy or
 * replace callback. The tests find widgets by object name, so renaming one in the panel breaks
 * them.
 */
#include "ai/quick_actions/ui/quick_action_panel.h"
#include "palette/kit/kit_environment.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/symbol_mark.h"
#include "palette/kit/ui/window_chrome.h"

#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Builds a fresh state with Spanish as target, which matters only to translation. The default
// original differs from the usual output "The cat sat." at both ends ("teh" against "The", "sat"
// against "sat."), so a grammar fix has words to remove and words to add. Pass the output itself
// as the original to get a result without changes.
std::shared_ptr<QuickActionPanelState> stateFor(BuiltInQuickAction action, QString original = QStringLiteral("teh cat sat"))
{
    return std::make_shared<QuickActionPanelState>(QuickAction::builtIn(action), std::move(original), QStringLiteral("es"));
}

// A palette from which the panel takes itself to be in the dark appearance. `setColor` without a
// group sets the active, inactive and disabled colours alike, so the tests don't depend on whether
// the panel has the focus.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    p.setColor(QPalette::Text, Qt::white);
    return p;
}

TEST(QuickActionPanel, ContentByPhase)
{
    using Kind = QuickActionPanelContent::Kind;
    // A new state is already working: nothing has been set on it when the first check reads it.
    // Neither a widget nor a kit is needed here, because the content is computed from the state
    // and the dark flag alone.
    auto fix = stateFor(BuiltInQuickAction::fixGrammar);
    EXPECT_EQ(QuickActionPanelContent::of(*fix, false).kind, Kind::working);
    fix->setOutput(QStringLiteral("The cat sat."));
    fix->setPhase(QuickActionPanelState::Phase::finished);
    const auto diff = QuickActionPanelContent::of(*fix, false);
    EXPECT_EQ(diff.kind, Kind::diff);
    // The words taken out are struck through by a style inside the rich text, so the mark can be
    // looked for in the string without drawing it.
    EXPECT_TRUE(diff.text.contains(QStringLiteral("line-through")));

    auto same = stateFor(BuiltInQuickAction::fixGrammar, QStringLiteral("Fine."));
    same->setOutput(QStringLiteral("Fine."));
    same->setPhase(QuickActionPanelState::Phase::finished);
    EXPECT_EQ(QuickActionPanelContent::of(*same, false).text, QStringLiteral("Fine.")); // one equal chunk, unmarked

    auto summary = stateFor(BuiltInQuickAction::summarize);
    // The Windows line ending in the output must come out as a single newline; otherwise a
    // carriage return would reach the Markdown parser at the end of the first line.
    summary->setOutput(QStringLiteral("**Cats** sit.\r\n- a"));
    summary->setPhase(QuickActionPanelState::Phase::finished);
    EXPECT_EQ(QuickActionPanelContent::of(*summary, false).kind, Kind::markdown);
    EXPECT_EQ(QuickActionPanelContent::of(*summary, false).text, QStringLiteral("**Cats** sit.\n- a"));

    auto translation = stateFor(BuiltInQuickAction::translate);
    // For this phase the message carries two values parted by a newline: the language's name, then
    // the package. The first becomes the sentence in `text`, the second the line in `detail`.
    translation->setPhase(QuickActionPanelState::Phase::needsLanguageDownload, QStringLiteral("Spanish\napertium-eng-spa"));
    const auto download = QuickActionPanelContent::of(*translation, false);
    EXPECT_EQ(download.kind, Kind::download);
    EXPECT_EQ(download.text, QStringLiteral("Spanish hasn't been downloaded yet."));
    EXPECT_EQ(download.detail, QStringLiteral("Install the package apertium-eng-spa, then try again."));
    // This phase ends the run without a result, so there must be nothing to put in place of the
    // original.
    EXPECT_FALSE(translation->canApply());
}

TEST(QuickActionPanel, HeightAndPlacement)
{
    // The content is clamped and then added to header and footer. At scale 1, 10 is raised to 44
    // (40 + 50 + 44 = 134) and 1000 is cut to 320 (40 + 50 + 320 = 410). At 1.2 the limit grows to
    // 384, giving 474: only the limits are scaled, since header and footer are handed over as
    // measured.
    EXPECT_EQ(quickActionPanelHeight(40, 50, 10, 1.0), 134);
    EXPECT_EQ(quickActionPanelHeight(40, 50, 1000, 1.0), 410);
    EXPECT_EQ(quickActionPanelHeight(40, 50, 1000, 1.2), 474);
    const QRect screen(0, 0, 1280, 800);
    // The corner lies 12 right of and below the pointer, then is kept 8 inside the usable area.
    // Near the bottom right, 1282 is pulled back to 752 and 802 to 592. A panel wider than the
    // screen would need x = 1280 - 1400 - 8 = -128; the left margin wins, so x is 8 and the start
    // of the panel stays in view, while y is still 10 + 12 = 22.
    EXPECT_EQ(QuickActionPanel::placement({100, 100}, {520, 200}, screen), QPoint(112, 112));
    EXPECT_EQ(QuickActionPanel::placement({1270, 790}, {520, 200}, screen), QPoint(1280 - 520 - 8, 800 - 200 - 8));
    EXPECT_EQ(QuickActionPanel::placement({10, 10}, {1400, 200}, screen), QPoint(8, 22));
}

// The title row is the borderless panel's handle: a drag moves the panel by the pointer's
// movement, a press without movement leaves it where it is.
TEST(QuickActionPanel, DraggingTheTitleMovesThePanel)
{
    // The panel keeps a reference to the kit, so the kit has to be declared first: locals are
    // destroyed in reverse order, and the panel must go before it. The same order holds in the
    // other tests.
    kit::KitEnvironment kit;
    QuickActionPanel panel(stateFor(BuiltInQuickAction::fixGrammar), {}, 1.0, kit);
    panel.move(100, 100);
    panel.show();
    auto* handle = panel.findChild<QWidget*>(QStringLiteral("QuickActionDragHandle"));
    ASSERT_TRUE(handle);
    const QPoint start = handle->rect().center();
    // Two pixels across and one down is the jitter of an ordinary click. It must count as no drag,
    // or clicking the title would nudge the panel.
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(2, 1));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(2, 1));
    EXPECT_EQ(panel.pos(), QPoint(100, 100));
    const QPoint before = panel.pos();
    // The points are given in the handle's own coordinates, and the handle travels with the panel,
    // so the distance covered isn't simply the last offset. The check therefore asks only that the
    // panel has left its place.
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(handle, start + QPoint(step * 10, step * 5));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(40, 20));
    EXPECT_NE(panel.pos(), before);
}

// Return replaces only a finished result, Ctrl+C copies the whole of it, Escape dismisses.
TEST(QuickActionPanel, KeysReplaceCopyAndDismiss)
{
    // Both lists are captured by reference in callbacks that the controller keeps, so they are
    // declared before it and outlive it.
    QStringList copied, replaced;
    kit::KitEnvironment kit;
    // Stands in for the clipboard. Returning true reports that the text has arrived there.
    QuickActionPanelController controller([&](const QString& text) {
        copied << text;
        return true;
    }, kit);
    auto state = stateFor(BuiltInQuickAction::rewrite);
    controller.show(state, {}, [&](const QString& text) { replaced << text; }, {}, 1.0);
    QuickActionPanel* panel = controller.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 520);
    // Asks the controller for its panel at each key, because a panel closed by one key is replaced
    // by another at the next `show`. Only to be called while a panel is open.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(controller.panel(), &event);
    };
    // With the run still working there is no result to act on, so both keys must call nothing, and
    // Return must not close the panel either.
    press(Qt::Key_Return);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(replaced.isEmpty());
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(controller.panel());
    state->setOutput(QStringLiteral("The cat sat."));
    state->setPhase(QuickActionPanelState::Phase::finished);
    // Copying leaves the panel open, so a result can be copied first and replaced afterwards.
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, QStringList{QStringLiteral("The cat sat.")});
    EXPECT_TRUE(controller.panel());
    // The keypad's Enter has to act as Return does. The controller must have let go of the panel
    // by the time the key event returns, since the next check follows without running the event
    // loop.
    press(Qt::Key_Enter);
    EXPECT_EQ(replaced, QStringList{QStringLiteral("The cat sat.")});
    EXPECT_FALSE(controller.panel());

    // The same controller is used again after closing. Escape must not reach the replace callback,
    // so the list still holds just the one entry from the first panel.
    controller.show(stateFor(BuiltInQuickAction::rewrite), {}, [&](const QString& text) { replaced << text; }, {}, 1.0);
    press(Qt::Key_Escape);
    EXPECT_FALSE(controller.panel());
    EXPECT_EQ(replaced.size(), 1);
}

// The panel reads its keys before the text that has the focus: Ctrl+C in a partly selected
// result still copies the whole result, and Return there still replaces.
TEST(QuickActionPanel, KeysInTheSelectedResultTextActForThePanel)
{
    QStringList copied, replaced;
    kit::KitEnvironment kit;
    QuickActionPanelController controller([&](const QString& text) {
        copied << text;
        return true;
    }, kit);
    // The two actions put their result in different widgets, a label for the rewrite and a text
    // view for the summary. Each has its own handling of Ctrl+C and Return that the panel has to
    // forestall.
    for (const BuiltInQuickAction action : {BuiltInQuickAction::rewrite, BuiltInQuickAction::summarize}) {
        SCOPED_TRACE(int(action));
        copied.clear();
        replaced.clear();
        auto state = stateFor(action);
        controller.show(state, {}, [&](const QString& text) { replaced << text; }, {}, 1.0);
        QuickActionPanel* panel = controller.panel();
        ASSERT_TRUE(panel);
        state->setOutput(QStringLiteral("The whole cat sat."));
        state->setPhase(QuickActionPanelState::Phase::finished);
        QWidget* text = nullptr;
        if (action == BuiltInQuickAction::summarize) {
            auto* view = panel->markdownView()->textView();
            // Markdown reaches the document through the event loop. The cursor can be placed only
            // once the text is there, as positions past the end of a document are not accepted.
            ASSERT_TRUE(testing::waitUntil([&] { return view->document()->toPlainText().contains(QStringLiteral("cat")); }));
            QTextCursor cursor(view->document());
            // Characters 4 up to 9 of "The whole cat sat." are "whole". The label below selects
            // the same word by start and length, 4 and 5.
            cursor.setPosition(4);
            cursor.setPosition(9, QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
            text = view;
            view->setFocus();
        } else {
            auto* label = panel->findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
            ASSERT_TRUE(label);
            label->setFocus();
            label->setSelection(4, 5);
            ASSERT_TRUE(label->hasSelectedText());
            text = label;
        }
        // Sent to the text itself rather than to the panel, as a key is when the text has the
        // focus. Were the text to handle it first, the selected word "whole" would be copied
        // instead of the full sentence.
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
        QApplication::sendEvent(text, &copy);
        EXPECT_EQ(copied, QStringList{QStringLiteral("The whole cat sat.")});
        ASSERT_TRUE(controller.panel());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // This closes the panel while one of its own children is receiving the event. After it
        // `text` must not be used, because its panel has been given up.
        QApplication::sendEvent(text, &enter);
        EXPECT_EQ(replaced, QStringList{QStringLiteral("The whole cat sat.")});
        EXPECT_FALSE(controller.panel());
    }
}

// A summary is rendered Markdown, streamed while the action runs; the panel grows with it.
TEST(QuickActionPanel, ShowsASummaryAsRenderedMarkdown)
{
    auto state = stateFor(BuiltInQuickAction::summarize);
    kit::KitEnvironment kit;
    QuickActionPanel panel(state, {}, 1.0, kit);
    panel.show();
    ASSERT_TRUE(panel.markdownView());
    // The view exists from the start but stays hidden until there is something to render;
    // meanwhile the status row stands for the result.
    EXPECT_TRUE(panel.markdownView()->isHidden());
    // The phase is left as working here, so the text has to appear from the output alone, as it
    // does while an answer streams in.
    state->setOutput(QStringLiteral("**Cats** sit.\r\n\n- one $x^2$"));
    auto* view = panel.markdownView()->textView();
    ASSERT_TRUE(testing::waitUntil([&] { return view->document()->toPlainText().contains(QStringLiteral("Cats sit.")); }));
    EXPECT_FALSE(panel.markdownView()->isHidden());
    EXPECT_FALSE(view->document()->toPlainText().contains(QStringLiteral("**")));
    // The view's source must equal a direct parse of the same text with plain newlines, which
    // shows that line endings are evened out before parsing.
    EXPECT_TRUE(view->source()->blocks == MarkdownBlock::parse(QStringLiteral("**Cats** sit.\n\n- one $x^2$"), true));
    const int shortHeight = panel.height();

    state->setOutput(state->output() + QStringLiteral("\n- two\n- three\n- four\n\nMore text after the list."));
    state->setPhase(QuickActionPanelState::Phase::finished);
    ASSERT_TRUE(testing::waitUntil([&] { return view->document()->toPlainText().contains(QStringLiteral("More text")); }));
    EXPECT_FALSE(view->source()->blocks.empty());
    // The text being in the document isn't enough: the new height arrives on a later turn of the
    // event loop. Growth can be seen only between the limits of the result area, so the added
    // lines must take the content past 44 without needing to go beyond 320.
    EXPECT_TRUE(testing::waitUntil([&] { return panel.height() > shortHeight; }));

    // A rewrite is plain text even when it contains Markdown marks, so its asterisks are to be
    // shown as written and not interpreted.
    auto rewrite = stateFor(BuiltInQuickAction::rewrite);
    QuickActionPanel plain(rewrite, {}, 1.0, kit);
    rewrite->setOutput(QStringLiteral("**not** markdown"));
    rewrite->setPhase(QuickActionPanelState::Phase::finished);
    EXPECT_TRUE(plain.markdownView()->isHidden());
}

// While working the panel shows a spinner beside "Working…", after a failure the warning symbol
// beside the message; its buttons are the kit's capsule buttons, Copy and Replace disabled until
// a result is in; it is the kit's glass with the panel tint, in continuous corners of radius 20.
TEST(QuickActionPanel, StatusRowsButtonsAndGlass)
{
    kit::KitEnvironment kit;
    auto state = stateFor(BuiltInQuickAction::rewrite);
    QuickActionPanel panel(state, {}, 1.0, kit);
    panel.show();
    auto* status = panel.findChild<QWidget*>(QStringLiteral("QuickActionStatus"));
    auto* symbol = panel.findChild<QWidget*>(QStringLiteral("QuickActionStatusSymbol"));
    ASSERT_TRUE(status && symbol);
    auto* spinner = status->findChild<ChatSpinner*>();
    ASSERT_TRUE(spinner);
    // Gathers what the status row says at this moment. `isVisibleTo` asks whether a widget would
    // show inside the panel, so a label hidden along with its row is left out.
    const auto statusText = [&] {
        QStringList texts;
        for (QLabel* label : status->findChildren<QLabel*>())
            if (label != symbol && label->isVisibleTo(&panel))
                texts << label->text();
        return texts;
    };
    EXPECT_TRUE(status->isVisibleTo(&panel));
    EXPECT_TRUE(spinner->isVisibleTo(&panel));
    EXPECT_FALSE(symbol->isVisibleTo(&panel));
    EXPECT_EQ(statusText(), QStringList{QStringLiteral("Working…")});

    for (const char* name : {"QuickActionDismiss", "QuickActionCopy", "QuickActionReplace"})
        ASSERT_TRUE(panel.findChild<kit::ModalActionButton*>(QString::fromLatin1(name))) << name;
    auto* copy = panel.findChild<kit::ModalActionButton*>(QStringLiteral("QuickActionCopy"));
    auto* replace = panel.findChild<kit::ModalActionButton*>(QStringLiteral("QuickActionReplace"));
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(replace->isEnabled());

    // No refresh is called: the change of phase by itself has to swap the spinner for the symbol
    // and the text for the message.
    state->setPhase(QuickActionPanelState::Phase::failed, QStringLiteral("Too many requests."));
    EXPECT_FALSE(spinner->isVisibleTo(&panel));
    EXPECT_TRUE(symbol->isVisibleTo(&panel));
    // Drawn in the secondary colour before the message, no picture a screen reader meets first.
    EXPECT_FALSE(qobject_cast<QLabel*>(symbol));
    {
        // Drawn at twice the size with a matching pixel ratio, so the small symbol covers enough
        // pixels to count. The image is cleared first because a new `QImage` holds uninitialised
        // memory, which could pass for ink; an alpha above 60 of 255 leaves out faint edge pixels.
        QImage drawn(symbol->size() * 2, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::transparent);
        symbol->render(&drawn);
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 60 ? 1 : 0;
        EXPECT_GT(inked, 4) << "the triangle is drawn";
    }
    EXPECT_EQ(statusText(), QStringList{QStringLiteral("Too many requests.")});
    EXPECT_FALSE(replace->isEnabled());

    // The same panel goes from failed to finished, so the row and the disabled buttons of the
    // failure must be undone, not just set up once.
    state->setOutput(QStringLiteral("Done."));
    state->setPhase(QuickActionPanelState::Phase::finished);
    EXPECT_FALSE(status->isVisibleTo(&panel));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(replace->isEnabled());

    // With a compositor the corners are the glass's own shape.
    kit::setTranslucentWindowsAvailable(true);
    QImage shown(panel.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // Only the panel's own background is drawn, without its children, so that nothing lies over
    // the corners or the glass being compared.
    panel.render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The setting belongs to the kit as a whole and not to this panel, so it is put back straight
    // after drawing; left on, it would change how later tests paint.
    kit::setTranslucentWindowsAvailable(false);
    // Compared with both shapes on purpose. No misses against the continuous outline proves the
    // shape, and some misses against the circular one prove that the comparison can tell the two
    // apart at this radius.
    const kit::CornerMisses corner = kit::cornerMisses(shown, QRectF(panel.rect()), 20, 20);
    EXPECT_EQ(corner.continuous, 0);
    EXPECT_GT(corner.circular, 0);
    // Above the header's content lies the tint over the glass and nothing else.
    QImage glass(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // The reference picture: the same glass, tint and radius painted directly, under the same
    // translucency setting as the panel, since otherwise the two could differ for that reason
    // alone.
    glass.fill(Qt::transparent);
    {
        kit::setTranslucentWindowsAvailable(true);
        QPainter painter(&glass);
        kit::paintGlass(painter, kit::roundedRectPath(QRectF(panel.rect()), 20), kit, kit::DesignTokens::panelTint());
        kit::setTranslucentWindowsAvailable(false);
    }
    // Half way across and 3 pixels down is clear of the corners, which take up about 20 at each
    // side. One pixel there shows whether anything besides glass and tint was painted.
    EXPECT_EQ(shown.pixel(panel.width() / 2, 3), glass.pixel(panel.width() / 2, 3));
}

// A result that fits the area is not faded; a longer one scrolls and fades at an edge beyond
// which it goes on, 40 points deep.
TEST(QuickActionPanel, ALongResultScrollsBetweenFadedEndsWithRoomBeyondThem)
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("Line %1 of a long rewrite.").arg(i);
    for (const QString& output : {QStringLiteral("One line."), lines.join(u'\n')}) {
        kit::KitEnvironment kit;
        auto state = stateFor(BuiltInQuickAction::rewrite);
        QuickActionPanel panel(state, {}, 1.0, kit);
        panel.show();
        state->setOutput(output);
        state->setPhase(QuickActionPanelState::Phase::finished);
        auto* area = panel.findChild<QScrollArea*>();
        ASSERT_TRUE(area);
        QuickActionResultFade* fade = panel.resultFade();
        ASSERT_TRUE(fade);
        // Geometry is settled by the event loop after showing, so the area is measured only once
        // it has a height.
        ASSERT_TRUE(testing::waitUntil([&] { return area->viewport()->height() > 0; }));
        auto* text = panel.findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
        ASSERT_TRUE(text);
        if (output == QStringLiteral("One line.")) {
            EXPECT_FALSE(fade->overflows());
            // A single stop means one opacity from top to bottom.
            EXPECT_EQ(fade->currentStops().size(), 1) << "a result that fits is not faded";
            EXPECT_EQ(text->mapTo(area->widget(), QPoint(0, 0)).y(), 0) << "and has no room beyond its ends";
            continue;
        }
        ASSERT_TRUE(testing::waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
        EXPECT_TRUE(fade->overflows());
        // Sixty lines are far taller than the limit, so the area stands at its greatest height for
        // scale 1. The positions below are turned into points with this 320.
        EXPECT_EQ(area->viewport()->height(), 320);
        // At rest at the top, the fades already stand at both ends, and the first line sits
        // beyond the top one.
        ASSERT_TRUE(testing::waitUntil([&] { return fade->currentStops().size() > 1; }));
        // At the top, the middle and the bottom the stops must be the same four: clear at 0, the
        // band's inner edges at 40 / 320 = 0.125 and 0.875, clear again at 1. The fades thus don't
        // depend on how far the result is scrolled.
        for (const int value : {0, area->verticalScrollBar()->maximum() / 2, area->verticalScrollBar()->maximum()}) {
            area->verticalScrollBar()->setValue(value);
            const QGradientStops stops = fade->currentStops();
            ASSERT_EQ(stops.size(), 4) << value;
            EXPECT_NEAR(stops.front().second.alphaF(), 0, 0.01) << "faded at the top, scrolled to " << value;
            EXPECT_NEAR(stops[1].first * 320, 40, 0.5) << "over 40 points";
            EXPECT_NEAR((1 - stops[2].first) * 320, 40, 0.5) << "over 40 points";
            EXPECT_NEAR(stops.back().second.alphaF(), 0, 0.01) << "faded at the bottom, scrolled to " << value;
        }
        // The room equals the depth of the fade. With less, the first line could never be scrolled
        // fully out of the faded band, and likewise the last line at the other end.
        EXPECT_EQ(text->mapTo(area->widget(), QPoint(0, 0)).y(), 40);
        const int below = area->widget()->height() - (text->mapTo(area->widget(), QPoint(0, 0)).y() + text->height());
        EXPECT_GE(below, 40) << "room beyond the last line too";
    }
}

// Translation names its target on a flat menu button whose menu offers the languages handed
// over, in their order; other actions, and translation with nothing offered, have none.
TEST(QuickActionPanel, TheLanguageMenuOffersTheGivenLanguagesAndRetranslates)
{
    kit::KitEnvironment kit;
    // The languages are given in an order that isn't alphabetical by code, so a menu that sorted
    // them would be caught. The other two cases each lack one of the two conditions for the
    // button: a language to offer, and translation as the action.
    const struct {
        BuiltInQuickAction action;
        QStringList languages;
        bool menu;
    } cases[] = {
        {BuiltInQuickAction::translate, {QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")}, true},
        {BuiltInQuickAction::translate, {}, false},
        {BuiltInQuickAction::rewrite, {QStringLiteral("fr")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.action));
        auto state = stateFor(c.action);
        QuickActionPanel panel(state, c.languages, 1.0, kit);
        QStringList picked;
        panel.onRetranslate = [&](const QString& language) { picked << language; };
        panel.show();
        EXPECT_FALSE(panel.findChild<QComboBox*>());
        if (!c.menu) {
            EXPECT_FALSE(panel.languageButton());
            continue;
        }
        kit::HeaderMenuButton* button = panel.languageButton();
        ASSERT_TRUE(button);
        // A fixed width keeps the button at the size of its label instead of stretching across the
        // header.
        EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(button->accessibleName(), languageDisplayName(QStringLiteral("es")));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return panel.languageMenu() && panel.languageMenu()->isVisible(); }));
        QStringList offered, titles;
        for (QAction* item : panel.languageMenu()->actions()) {
            // Each menu entry carries the language code as its object name and the readable name
            // as its text. The code is what goes to `onRetranslate`.
            offered << item->objectName();
            titles << item->text();
        }
        EXPECT_EQ(offered, c.languages);
        EXPECT_EQ(titles, (QStringList{languageDisplayName(QStringLiteral("fr")), languageDisplayName(QStringLiteral("de")),
                                       languageDisplayName(QStringLiteral("es"))}));
        // Entry 1 is "de". Triggering the action directly runs it without closing the menu, so the
        // menu is closed by hand afterwards.
        panel.languageMenu()->actions().at(1)->trigger();
        EXPECT_EQ(picked, QStringList{QStringLiteral("de")});
        panel.languageMenu()->close();
        // The button follows the state's target.
        state->setTargetLanguage(QStringLiteral("de"));
        EXPECT_EQ(button->accessibleName(), languageDisplayName(QStringLiteral("de")));
    }
}

// A translation language that is missing is named in the body's secondary colour, with the
// line that says how to get it under it as a smaller callout in the tertiary colour.
TEST(QuickActionPanel, AMissingLanguageIsSaidWithItsPackageLineAsATertiaryCallout)
{
    kit::KitEnvironment kit;
    for (const bool dark : {false, true}) {
        auto state = stateFor(BuiltInQuickAction::translate);
        QuickActionPanel panel(state, {}, 1.0, kit);
        // The palette is set before the phase, so the text colours worked out for the new content
        // must already be those of the right appearance.
        if (dark)
            panel.setPalette(darkPalette());
        state->setPhase(QuickActionPanelState::Phase::needsLanguageDownload, QStringLiteral("Spanish\napertium-eng-spa"));
        auto* body = panel.findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
        auto* detail = panel.findChild<QLabel*>(QStringLiteral("QuickActionDetail"));
        ASSERT_TRUE(body && detail);
        EXPECT_EQ(body->text(), QStringLiteral("Spanish hasn't been downloaded yet."));
        EXPECT_TRUE(detail->text().contains(QStringLiteral("apertium-eng-spa")));
        EXPECT_NEAR(body->palette().color(QPalette::WindowText).alphaF(), 0.6, 0.01) << dark;
        // The tertiary opacity differs slightly between the appearances. The tolerance of 0.01 is
        // smaller than the gap of 0.02, so a colour taken from the wrong appearance fails.
        EXPECT_NEAR(detail->palette().color(QPalette::WindowText).alphaF(), dark ? 0.4 : 0.42, 0.01) << dark;
        // `QFontInfo` gives the pixel size of the font really used, whichever unit the font was
        // set in.
        EXPECT_LT(QFontInfo(detail->font()).pixelSize(), QFontInfo(body->font()).pixelSize());
    }
}

// The marked changes are in the system green and red of the appearance, and the panel takes the
// other appearance's colours when the desktop switches while it is open.
TEST(QuickActionPanel, MarkedChangesAndTheSymbolFollowTheAppearance)
{
    kit::KitEnvironment kit;
    auto state = stateFor(BuiltInQuickAction::fixGrammar);
    QuickActionPanel panel(state, {}, 1.0, kit);
    // A light palette is set outright, so the first half doesn't depend on the colours of the
    // desktop running the test.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    light.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(light);
    state->setOutput(QStringLiteral("The cat sat."));
    state->setPhase(QuickActionPanelState::Phase::finished);
    auto* body = panel.findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
    ASSERT_TRUE(body);
    // The colours are written into the rich text by name, which is why they can be searched for
    // there. Both must be present, and the output has words added as well as removed.
    const auto hasColours = [&](kit::Appearance appearance) {
        return body->text().contains(kit::DesignTokens::systemGreen().resolve(appearance).name())
               && body->text().contains(kit::DesignTokens::systemRed().resolve(appearance).name());
    };
    // The symbol's most opaque ink: black or white at the secondary 60 %.
    const auto symbolLightness = [&] {
        // Only the most opaque pixel is read, since edge pixels are too faint to tell a colour
        // from. `pixelColor` undoes the premultiplied alpha, so black at 60 % reads as lightness 0
        // and white at 60 % as 255, well apart from the limits of 60 and 200. The result is -1 if
        // nothing was drawn.
        QImage image(panel.symbolMark()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.symbolMark()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int most = 0, lightness = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > most) {
                    most = c.alpha();
                    lightness = c.lightness();
                }
        return lightness;
    };
    EXPECT_TRUE(hasColours(kit::Appearance::light)) << body->text().toStdString();
    EXPECT_LT(symbolLightness(), 60);
    // Colours already written into the label's text don't change with a palette. The panel has to
    // build the marked text again when it learns of the new one.
    panel.setPalette(darkPalette());
    EXPECT_TRUE(hasColours(kit::Appearance::dark)) << body->text().toStdString();
    EXPECT_GT(symbolLightness(), 200);
}

// The title, the result and the line under a missing language are the headline, body and
// callout styles at the interface size, as every length of the panel is.
TEST(QuickActionPanel, TextsFollowTheInterfaceSize)
{
    kit::KitEnvironment kit;
    std::map<double, int> titleSizes;
    // The scale is given at construction, so each size gets a panel of its own.
    for (const double scale : {1.0, 1.25}) {
        auto state = stateFor(BuiltInQuickAction::translate);
        QuickActionPanel panel(state, {}, scale, kit);
        state->setPhase(QuickActionPanelState::Phase::needsLanguageDownload, QStringLiteral("Spanish\napertium-eng-spa"));
        auto* title = panel.findChild<kit::DragView*>(QStringLiteral("QuickActionDragHandle"))->findChild<QLabel*>();
        auto* body = panel.findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
        auto* detail = panel.findChild<QLabel*>(QStringLiteral("QuickActionDetail"));
        ASSERT_TRUE(title && body && detail);
        EXPECT_EQ(title->text(), QStringLiteral("Translate"));
        EXPECT_EQ(title->font(), kit::InterfaceMetrics::scaledFont(kit::TextStyle::headline, scale)) << scale;
        EXPECT_EQ(body->font(), kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, scale)) << scale;
        EXPECT_EQ(detail->font(), kit::InterfaceMetrics::scaledFont(kit::TextStyle::callout, scale)) << scale;
        // The real pixel sizes are kept for the comparison after the loop. Matching `scaledFont`
        // alone would also hold if the scale had no effect on either side.
        titleSizes[scale] = QFontInfo(title->font()).pixelSize();
    }
    EXPECT_GT(titleSizes[1.25], titleSizes[1.0]);
}

// A plain result's lines, and a marked one's, stand 4 points apart beyond the font's own line
// spacing.
TEST(QuickActionPanel, ResultLinesStandFourPointsApart)
{
    kit::KitEnvironment kit;
    const auto heightOf = [&](BuiltInQuickAction action, const QString& output) {
        // The output doubles as the original, so the grammar fix has no change to mark and differs
        // from the translation only in the way its text is laid out.
        auto state = stateFor(action, output);
        QuickActionPanel panel(state, {}, 1.0, kit);
        state->setOutput(output);
        state->setPhase(QuickActionPanelState::Phase::finished);
        auto* text = panel.findChild<QLabel*>(QStringLiteral("QuickActionResultText"));
        EXPECT_TRUE(text && !text->isHidden());
        // The label's height is asked for a width of 400, ample for these short words, so lines
        // break only at the newlines. The numbers are returned by value because the panel ends
        // with this call.
        return std::pair{text->heightForWidth(400), QFontMetrics(text->font()).lineSpacing()};
    };
    for (const BuiltInQuickAction action : {BuiltInQuickAction::translate, BuiltInQuickAction::fixGrammar}) {
        const auto [one, spacing] = heightOf(action, QStringLiteral("one"));
        const auto [three, unused] = heightOf(action, QStringLiteral("one\ntwo\nthree"));
        // Subtracting the one-line height cancels whatever surrounds the lines and leaves two line
        // steps. With a font spacing of 16, for example, three lines must be 2 * (16 + 4) = 40
        // taller, give or take 2 for rounding.
        EXPECT_NEAR(three - one, 2 * (spacing + 4), 2) << int(action);
    }
}

// Offscreen pictures of the panel in its phases, light and dark.
// A screen reader meets the action's title first in the header, not a nameless picture of its
// symbol before it.
TEST(QuickActionPanel, TheHeaderReadsTheTitleWithoutANamelessPicture)
{
    kit::KitEnvironment kit;
    QuickActionPanel panel(stateFor(BuiltInQuickAction::fixGrammar), {}, 1.0, kit);
    panel.show();
    ASSERT_TRUE(testing::waitUntil([&] { return panel.isVisible(); }));
    QWidget* handle = panel.findChild<QWidget*>(QStringLiteral("QuickActionDragHandle"));
    ASSERT_TRUE(handle);
    // The handle's accessible children are what a screen reader walks through in the header, in
    // this order.
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(handle);
    ASSERT_TRUE(header);
    QStringList read;
    for (int i = 0; i < header->childCount(); ++i) {
        QAccessibleInterface* child = header->child(i);
        ASSERT_TRUE(child);
        EXPECT_FALSE(child->role() == QAccessible::Graphic && child->text(QAccessible::Name).isEmpty())
            << "child " << i << " is a nameless picture";
        if (!child->text(QAccessible::Name).isEmpty())
            read << child->text(QAccessible::Name);
    }
    // Exactly one name is expected: a second label, or a name given to the symbol, would be read
    // out beside the title.
    EXPECT_EQ(read, QStringList{QStringLiteral("Fix Grammar")});
    // The symbol is still drawn, in the secondary ink.
    QImage image(panel.symbolMark()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.symbolMark()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Any alpha above 0 counts here. The check is that hiding the picture from the screen reader
    // hasn't also stopped it from being painted.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 10);
    EXPECT_EQ(panel.symbolMark()->symbol(), QStringLiteral("textformat"));
    EXPECT_EQ(panel.symbolMark()->size(), QSize(14, 14));
}

// Draws five states in both appearances and saves each picture under its name, such as
// panel-diff-dark.png. The checks are coarse: a picture must be at least as tall as the smallest
// result area and hold more than two colours, so a blank one fails. How it looks is left to the
// eye.
TEST(QuickActionPanel, Screenshots)
{
    const QString folder = testing::screenshotFolder(QStringLiteral("quick-actions"));
    struct Shot {
        const char* name;
        BuiltInQuickAction action;
        std::function<void(QuickActionPanelState&)> arrange;
    };
    const Shot shots[] = {
        {"running", BuiltInQuickAction::rewrite, [](QuickActionPanelState&) {}},
        {"diff", BuiltInQuickAction::fixGrammar,
         [](QuickActionPanelState& s) {
             s.setOutput(QStringLiteral("The cat sat."));
             s.setPhase(QuickActionPanelState::Phase::finished);
         }},
        {"failed", BuiltInQuickAction::rewrite,
         [](QuickActionPanelState& s) { s.setPhase(QuickActionPanelState::Phase::failed, QStringLiteral("Too many requests.")); }},
        {"summary", BuiltInQuickAction::summarize,
         [](QuickActionPanelState& s) {
             s.setOutput(QStringLiteral("## Summary\n\nThe **cat** sat on the mat, $a^2 + b^2 = c^2$.\n\n- first point\n- second point"));
             s.setPhase(QuickActionPanelState::Phase::finished);
         }},
        {"download", BuiltInQuickAction::translate,
         [](QuickActionPanelState& s) {
             s.setPhase(QuickActionPanelState::Phase::needsLanguageDownload, QStringLiteral("Spanish\napertium-eng-spa"));
         }},
    };
    for (const Shot& shot : shots)
        for (const bool dark : {false, true}) {
            auto state = stateFor(shot.action);
            kit::KitEnvironment kit;
            // Set before the panel is built. The dark pictures need the palette as well, because
            // the panel's colours follow its palette and the kit keeps an appearance of its own.
            kit.setAppearance(dark ? kit::Appearance::dark : kit::Appearance::light);
            QuickActionPanel panel(state, {QStringLiteral("es"), QStringLiteral("fr")}, 1.0, kit);
            if (dark)
                panel.setPalette(darkPalette());
            shot.arrange(*state);
            // The order matters: the first refresh hands the text to the Markdown view, `flush`
            // renders and measures it, and only then can the second refresh fit the panel to its
            // height. The view exists for the other actions too, so the same steps serve all the
            // shots.
            panel.refresh();
            // Rendered Markdown reports its height through the event loop; here it is rendered
            // and measured at once.
            panel.markdownView()->flush();
            panel.refresh();
            panel.adjustSize();
            // `grab` paints the widget into a pixmap without showing it, so no window has to
            // appear.
            const QImage image = panel.grab().toImage();
            EXPECT_GE(image.height(), 44);
            EXPECT_GT(testing::distinctColours(image), 2) << shot.name;
            image.save(folder + QStringLiteral("/panel-%1-%2.png").arg(QString::fromLatin1(shot.name), dark ? "dark" : "light"));
        }
}

} // namespace
} // namespace kv
