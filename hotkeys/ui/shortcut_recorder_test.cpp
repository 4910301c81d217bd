#include "hotkeys/ui/shortcut_recorder.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "hotkeys/ui/shortcut_recorder_popover.h"
#include "hotkeys/ui/slot_chord_reveal.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using State = ShortcutRecorderView::State;

void click(QWidget* w, QPoint at = QPoint(60, 12))
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(w, &release);
}

struct Fixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    const HotKeyAction action = HotKeyAction::command("command:define");
};

TEST(ShortcutRecorderView, States)
{
    Fixture f;
    auto v = shortcutRecorderView(f.manager, f.action, true, false);
    EXPECT_EQ(v.state, State::unbound);
    EXPECT_EQ(v.prompt, QStringLiteral("Record Hotkey"));
    EXPECT_FALSE(v.promptIsSecondary);
    EXPECT_EQ(v.fillOpacity, 0.0);
    v = shortcutRecorderView(f.manager, f.action, true, true);
    EXPECT_TRUE(v.promptIsSecondary);
    EXPECT_EQ(v.fillOpacity, 1.0);

    f.manager.setRecording(f.action);
    EXPECT_EQ(shortcutRecorderView(f.manager, f.action, false, false).prompt, QStringLiteral("Waiting for a shortcut…"));
    f.manager.setRecording(std::nullopt);

    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightCommand), f.action);
    f.manager.setRecording(f.action);
    v = shortcutRecorderView(f.manager, f.action, false, false);
    EXPECT_EQ(v.state, State::reRecording);
    EXPECT_EQ(v.caps, std::vector<QString>{"Ctrl"});
    EXPECT_EQ(v.sideLetter, QStringLiteral("R"));
    EXPECT_EQ(v.accessibleName, QStringLiteral("Right Ctrl"));
    EXPECT_FALSE(v.clearButtonVisible);
}

TEST(ShortcutRecorderView, ABindingThatCannotFireShowsAWarning)
{
    Fixture f;
    f.registrar.setTakenByOthers({12, kCarbonControl}, true);
    f.manager.setBinding(HotKeyBinding::combo({12, kCarbonControl}), f.action);
    f.manager.registerAll();
    EXPECT_EQ(shortcutRecorderView(f.manager, f.action, false, false).warning, grabErrorMessage(GrabError::takenByOther));
    f.manager.setBinding(HotKeyBinding::combo({13, kCarbonControl}), f.action);
    EXPECT_EQ(shortcutRecorderView(f.manager, f.action, false, false).warning, std::nullopt);
}

TEST(ShortcutRecorder, ClickRecordsAndKeysBecomeTheBinding)
{
    Fixture f;
    QWidget window;
    auto* recorder = new ShortcutRecorder(f.manager, f.action, false, &window);
    window.show();
    click(recorder);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(f.center.isPaused());
    // Ctrl+Shift+K: the X keycode of K is 45.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 45, 0, 0);
    QApplication::sendEvent(recorder, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, 45, 0, 0);
    QApplication::sendEvent(recorder, &release);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(f.manager.binding(f.action), HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}));
    // Clicking a recorder that records stops without touching the binding.
    click(recorder);
    click(recorder, QPoint(5, 12));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(f.manager.binding(f.action));
    // Hiding a recording recorder ends the recording.
    click(recorder, QPoint(5, 12));
    recorder->hide();
    EXPECT_FALSE(f.manager.recording());
}

// A screen reader meets a recorder by what it sets, its keys (or the prompt) read after: alone
// it has only the keys to be named by; named by its settings row, the keys are its description,
// and a new binding is told there.
TEST(ShortcutRecorder, IsReadByItsRowsNameWithItsKeysAsDescription)
{
    Fixture f;
    QWidget window;
    auto* recorder = new ShortcutRecorder(f.manager, f.action, false, &window);
    window.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(recorder);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Record Hotkey"));
    EXPECT_TRUE(recorder->property("kvNamedByRow").toBool());

    recorder->setAccessibleName(QStringLiteral("Show Launcher"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Show Launcher"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Record Hotkey"));
    f.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightCommand), f.action);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Show Launcher"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Right Ctrl"));

    // Its press is a screen reader's way to record, as a click is: it starts, then stops.
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Waiting for a shortcut…")) << "the old keys still drawn";
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Right Ctrl"));
}

// On a dark window the prompt and the chips are drawn light, as the settings window's other
// rows are; drawn black they would vanish into the background.
TEST(ShortcutRecorder, ReadableOnADarkWindow)
{
    Fixture f;
    auto brightest = [](const QImage& image) {
        double most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, double(QColor(image.pixel(x, y)).lightnessF()));
        return most;
    };
    for (bool bound : {false, true}) {
        if (bound)
            f.manager.setBinding(HotKeyBinding::combo({40, kCarbonCommand}), f.action);
        ShortcutRecorder recorder(f.manager, f.action, false);
        QPalette dark = recorder.palette();
        dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        recorder.setPalette(dark);
        EXPECT_GT(brightest(recorder.grab().toImage()), 0.4) << (bound ? "chips" : "prompt");
    }
}

// A quiet, unbound recorder is only an outline until the pointer comes in; then its fill and
// its prompt's colour come over a short ease-out (and go the same way), at once without motion.
// A bound recorder's clear button fades in with the hover and takes clicks only while hovered.
TEST(ShortcutRecorder, HoverBringsTheFillPromptAndClearButtonOverAMoment)
{
    using namespace std::chrono_literals;
    Fixture f;
    kit::Motion::setAnimationsEnabled(true);
    ShortcutRecorder recorder(f.manager, f.action, true);
    EXPECT_EQ(recorder.size(), QSize(120, 24));
    const QImage resting = recorder.grab().toImage();
    QEnterEvent enter(QPointF(60, 12), QPointF(60, 12), QPointF(60, 12));
    QApplication::sendEvent(&recorder, &enter);
    EXPECT_LT(recorder.hoverAmount(), 1); // on its way, not there yet
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.hoverAmount() == 1; }, 20s));
    const QImage hovered = recorder.grab().toImage();
    EXPECT_NE(hovered, resting);
    // The fill shows inside the outline only once hovered (a spot clear of prompt and outline).
    EXPECT_NE(resting.pixel(3, 12), hovered.pixel(3, 12));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&recorder, &leave);
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.hoverAmount() == 0; }, 20s));
    EXPECT_EQ(recorder.grab().toImage(), resting);

    f.manager.setBinding(HotKeyBinding::combo({40, kCarbonCommand}), f.action);
    const QPoint clear = recorder.clearButtonRect().center();
    click(&recorder, clear); // not hovered: the click records instead of clearing
    EXPECT_TRUE(recorder.isRecording());
    f.manager.setRecording(std::nullopt);
    kit::Motion::setAnimationsEnabled(false);
    QApplication::sendEvent(&recorder, &enter);
    EXPECT_EQ(recorder.hoverAmount(), 1);
    click(&recorder, clear);
    EXPECT_FALSE(f.manager.binding(f.action));
    kit::Motion::setAnimationsEnabled(true);
}

TEST(ShortcutRecorder, ModifierKeysKeepTheirSide)
{
    Fixture f;
    QWidget window;
    auto* recorder = new ShortcutRecorder(f.manager, f.action, false, &window);
    window.show();
    // Qt keeps the modifiers of the last key event it saw: start from none.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0);
    QApplication::sendEvent(&window, &plain);
    click(recorder);
    // A tap of the right Ctrl key (X keycode 105), held long enough to count at once.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 105, 0, 0);
    down.setTimestamp(1000);
    QApplication::sendEvent(recorder, &down);
    EXPECT_EQ(f.manager.capture().heldModifier().value(), ModifierKey::rightCommand);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 105, 0, 0);
    up.setTimestamp(1400);
    QApplication::sendEvent(recorder, &up);
    EXPECT_EQ(f.manager.binding(f.action), HotKeyBinding::modifier(ModifierKey::rightCommand));
}

TEST(ShortcutRecorderPopover, PlacementAndHints)
{
    auto p = bubblePlacement(QRectF(300, 50, 120, 24), 600);
    EXPECT_EQ(p.caretEdge, CalloutPlacement::CaretEdge::top);
    EXPECT_EQ(p.center, QPointF(360, 50 + 24 + 54));
    EXPECT_EQ(escapeChipTop(p), 13);
    p = bubblePlacement(QRectF(0, 200, 20, 24), 600);
    EXPECT_EQ(p.caretEdge, CalloutPlacement::CaretEdge::bottom);
    EXPECT_EQ(p.center.x(), 92);
    EXPECT_EQ(p.caretX, 23.5);
    EXPECT_EQ(bubblePlacement(QRectF(0, 200, 20, 24), 150).center.x(), 92);

    Fixture f;
    const auto saved = KeyCapContext::shared();
    f.manager.setRecording(f.action);
    auto& s = f.manager.capture();
    auto state = popoverState(s, std::nullopt);
    EXPECT_TRUE(state.isExample);
    EXPECT_EQ(state.label, QStringLiteral("Type a shortcut"));
    s.flagsChanged(kControl | kOption | kCommand | kLeftControl | kLeftOption | kLeftCommand, 59, 1.0);
    state = popoverState(s, kControl | kOption | kCommand);
    EXPECT_EQ(state.caps, std::vector<QString>{"✦"});
    EXPECT_EQ(state.label, QStringLiteral("Press another key"));
    s.flagsChanged(0, 59, 1.1);
    s.flagsChanged(kCommand | kRightCommand, 54, 2.0);
    s.flagsChanged(0, 54, 2.1);
    state = popoverState(s, std::nullopt);
    EXPECT_EQ(state.label, QStringLiteral("Press again for a double press"));
    EXPECT_EQ(state.prefix, QStringLiteral("R"));
    s.flagsChanged(kCommand | kRightCommand, 54, 2.2);
    state = popoverState(s, std::nullopt);
    EXPECT_EQ(state.label, QStringLiteral("Release to record"));
    EXPECT_EQ(state.caps, (std::vector<QString>{"Ctrl", "Ctrl"}));
    KeyCapContext::shared() = saved;
}

TEST(KeyCapsAndChords, ScaledLengths)
{
    const auto m = KeyCapChip::metrics(KeyCapChip::Scale::standard, 1.1);
    EXPECT_EQ(m.minimumSide, 20);
    EXPECT_EQ(m.cornerRadius, 7);
    EXPECT_EQ(m.horizontalInset, 4);
    EXPECT_EQ(SlotChordReveal::chordSpacing(1.0), 2);
    EXPECT_EQ(SlotChordReveal::chordSpacing(1.2), 2);
    EXPECT_EQ(SlotChordReveal::chordSpacing(1.25), 3);

    auto* label = new QLabel("12:30");
    SlotChordReveal withSlot(QChar(u'1'), label);
    withSlot.setCommandHeld(true);
    EXPECT_TRUE(withSlot.showsChord());
    EXPECT_GT(withSlot.chordOffset(), 0); // slides in from the trailing edge
    withSlot.setCommandHeld(false);
    EXPECT_FALSE(withSlot.showsChord());
    EXPECT_EQ(withSlot.chordOffset(), 0);
    withSlot.setReduceMotion(true);
    withSlot.setCommandHeld(true);
    EXPECT_EQ(withSlot.chordOffset(), 0);
    SlotChordReveal noSlot(std::nullopt, new QLabel("x"));
    noSlot.setCommandHeld(true);
    EXPECT_FALSE(noSlot.showsChord());
}

// A cap's text is set in the caption 2, caption or body style by its scale, at each interface
// size: its width is that text's advance plus the inset on both sides.
TEST(KeyCapsAndChords, CapTextFollowsTheTextStyleOfItsScale)
{
    const QFont base = QApplication::font();
    const QString text = QStringLiteral("Backspace");
    const std::pair<KeyCapChip::Scale, kit::TextStyle> scales[] = {{KeyCapChip::Scale::compact, kit::TextStyle::caption2},
                                                                   {KeyCapChip::Scale::standard, kit::TextStyle::caption},
                                                                   {KeyCapChip::Scale::hero, kit::TextStyle::body}};
    for (const double s : {1.0, 1.1, 1.2})
        for (const auto& [scale, style] : scales) {
            QFont font = base;
            font.setPixelSize(kit::InterfaceMetrics::scaledFont(style, s).pixelSize());
            const int expected = QFontMetrics(font).horizontalAdvance(text) + 2 * KeyCapChip::metrics(scale, s).horizontalInset;
            EXPECT_EQ(KeyCapChip::sizeFor(text, std::nullopt, scale, s, base).width(), expected) << s;
        }
}

// A side mark before a cap is set smaller than the cap's text, at the secondary text scale, and
// scaled 2 apart from it; the chip is as wide as both with the insets.
TEST(KeyCapsAndChords, ASidePrefixIsSetAtTheSecondaryScale)
{
    const QFont base = QApplication::font();
    for (const double s : {1.0, 1.2}) {
        const auto scale = KeyCapChip::Scale::hero;
        // A cap wide enough that the minimum width plays no part.
        const QString cap = QStringLiteral("RRRRR");
        const QSize chip = KeyCapChip::sizeFor(cap, QStringLiteral("R"), scale, s, base);
        const QSize plain = KeyCapChip::sizeFor(cap, std::nullopt, scale, s, base);
        const int prefixAdvance = QFontMetrics(KeyCapChip::prefixFont(base, scale, s)).horizontalAdvance(QStringLiteral("R"));
        EXPECT_EQ(chip.width(), plain.width() + prefixAdvance + KeyCapChip::metrics(scale, s).prefixSpacing) << s;

        QImage drawn(chip * 2, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            KeyCapChip::paint(painter, QRectF(QPointF(0, 0), chip), cap, QStringLiteral("R"), KeyCapChip::Style::outline,
                              scale, s, false, base);
        }
        // The ink rows of each glyph, the frame's outline left out.
        const auto inkHeight = [&](int from, int to) {
            int top = drawn.height(), bottom = -1;
            for (int y = 4; y < drawn.height() - 4; ++y)
                for (int x = from; x < to; ++x)
                    if (qAlpha(drawn.pixel(x, y)) > 100) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return bottom - top;
        };
        // The side mark takes the first sixth of the row, the cap the rest.
        const int middle = drawn.width() / 5;
        const int prefixInk = inkHeight(6, middle);
        const int capInk = inkHeight(middle, drawn.width() - 6);
        EXPECT_GT(prefixInk, 0);
        EXPECT_LT(prefixInk, capInk) << "the side mark is no smaller than the cap at " << s;
    }
}

// The key caps the kit paints in rows, menus and tool tips are the program's outlined standard
// key caps, at every interface size and in both appearances.
TEST(KeyCapsAndChords, TheKitsCapsAreTheStandardOutlinedChip)
{
    for (const kit::InterfaceSize size : {kit::InterfaceSize::standard, kit::InterfaceSize::large, kit::InterfaceSize::larger})
        for (const kit::Appearance appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            kit::KitEnvironment environment;
            environment.setAppearance(appearance);
            environment.setInterfaceSize(size);
            const double scale = environment.metrics().scale;
            const QFont base = environment.font(kit::DesignTokens::captionFont);
            for (const QString& cap : {QStringLiteral("Ctrl"), QStringLiteral("K")}) {
                const QSize chip = KeyCapChip::sizeFor(cap, std::nullopt, KeyCapChip::Scale::standard, scale, base);
                QImage drawn(chip + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);
                drawn.fill(Qt::transparent);
                QPainter painter(&drawn);
                EXPECT_EQ(kit::paintKeyCap(painter, QPointF(2, 2), cap, environment), chip.width()) << scale;
                EXPECT_EQ(kit::keyCapHeight(environment), chip.height()) << scale;
                painter.end();
                QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
                expected.fill(Qt::transparent);
                QPainter chipPainter(&expected);
                KeyCapChip::paint(chipPainter, QRectF(QPointF(2, 2), chip), cap, std::nullopt, KeyCapChip::Style::outline,
                                  KeyCapChip::Scale::standard, scale, appearance == kit::Appearance::dark, base);
                chipPainter.end();
                EXPECT_EQ(drawn, expected) << cap.toStdString() << " at " << scale;
            }
        }
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ShortcutRecorderPopover, FollowsTheRecording)
{
    Fixture f;
    QWidget pane;
    pane.resize(600, 400);
    ShortcutRecorderPopover popover(f.manager, &pane);
    popover.setReduceMotion(true);
    popover.setAnchor(QRectF(300, 200, 120, 24));
    EXPECT_FALSE(popover.isShowingBubble());
    f.manager.setRecording(f.action);
    EXPECT_TRUE(popover.isShowingBubble());
    EXPECT_EQ(popover.visibility(), 1.0);
    EXPECT_EQ(popover.presentedPlacement()->caretEdge, CalloutPlacement::CaretEdge::bottom);
    f.manager.setRecording(std::nullopt);
    EXPECT_FALSE(popover.isShowingBubble());
}

// The bubble follows the window's appearance: on a dark pane its body is dark and its text
// light, so the hint stays readable instead of a light card glaring from a dark window.
TEST(ShortcutRecorderPopover, TheBubbleFollowsADarkWindow)
{
    Fixture f;
    QWidget pane;
    pane.resize(600, 400);
    QPalette dark = pane.palette();
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    pane.setPalette(dark);
    ShortcutRecorderPopover popover(f.manager, &pane);
    popover.setReduceMotion(true);
    popover.setAnchor(QRectF(300, 200, 120, 24));
    f.manager.setRecording(f.action);
    ASSERT_TRUE(popover.isShowingBubble());
    const CalloutPlacement placement = *popover.presentedPlacement();
    const QImage image = popover.grab().toImage();
    // A spot of the body's fill beside the chip row, clear of chips, label and the esc chip.
    const QPointF body = placement.center + QPointF(-80, 20);
    const QColor fill(image.pixel(body.toPoint()));
    EXPECT_LT(fill.lightnessF(), 0.4);
    double brightest = 0;
    for (int y = int(placement.center.y()) - 40; y < int(placement.center.y()) + 40; ++y)
        for (int x = int(placement.center.x()) - 80; x < int(placement.center.x()) + 80; ++x)
            brightest = std::max(brightest, double(QColor(image.pixel(x, y)).lightnessF()));
    EXPECT_GT(brightest, 0.5); // the chips' and the label's text
    f.manager.setRecording(std::nullopt);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A window that, as the settings window does, takes the Escape its fields pass on.
class EscapeTakingWindow : public QWidget {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        else
            QWidget::keyPressEvent(event);
    }
};

// A key as the display server delivers it: to the focused widget, with its X keycode (which the
// capture session reads while recording).
void typeRecorderKey(Qt::Key key, int xKeycode, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, quint32(xKeycode), 0, 0);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, quint32(xKeycode), 0, 0);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
}

// X keycodes of the keys the walk uses.
constexpr int kXTab = 23, kXReturn = 36, kXSpace = 65, kXKeypadEnter = 104, kXEscape = 9, kXBackspace = 22,
              kXDelete = 119, kXK = 45, kXJ = 44;

TEST(ShortcutRecorder, IsReachedAndWorkedFromTheKeyboard)
{
    Fixture f;
    EscapeTakingWindow window;
    auto* before = new QLineEdit(&window);
    auto* recorder = new ShortcutRecorder(f.manager, f.action, false, &window);
    auto* after = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(recorder);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::waitUntil([&] { return before->hasFocus(); }));

    const QImage resting = recorder->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(recorder->hasFocus()) << "Tab passes the recorder by";
    EXPECT_NE(recorder->grab().toImage(), resting) << "focus not drawn";

    // Escape while nothing records is the window's, as before.
    typeRecorderKey(Qt::Key_Escape, kXEscape);
    EXPECT_EQ(window.escapes, 1);
    EXPECT_FALSE(recorder->isRecording());

    // Each of these starts a recording; the next chord becomes the binding and ends it.
    struct StartKey { Qt::Key key; int xKeycode; Qt::KeyboardModifiers modifiers; };
    for (const StartKey start : {StartKey{Qt::Key_Space, kXSpace, {}}, StartKey{Qt::Key_Return, kXReturn, {}},
                                 StartKey{Qt::Key_Enter, kXKeypadEnter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(start.key);
        f.manager.setBinding(std::nullopt, f.action);
        typeRecorderKey(start.key, start.xKeycode, start.modifiers);
        ASSERT_TRUE(recorder->isRecording());
        EXPECT_TRUE(f.center.isPaused());
        typeRecorderKey(Qt::Key_K, kXK, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(f.manager.binding(f.action), HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}));
        EXPECT_TRUE(recorder->hasFocus());
    }

    // While recording, Tab is a key pressed for the recording (focus stays), and Escape ends it
    // keeping the binding without reaching the window.
    typeRecorderKey(Qt::Key_Space, kXSpace);
    ASSERT_TRUE(recorder->isRecording());
    typeRecorderKey(Qt::Key_Tab, kXTab);
    EXPECT_TRUE(recorder->hasFocus());
    EXPECT_TRUE(recorder->isRecording());
    typeRecorderKey(Qt::Key_Escape, kXEscape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(window.escapes, 1);
    EXPECT_EQ(f.manager.binding(f.action), HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}));

    // Backspace and Delete clear a binding, as the clear button does; unbound, Delete passes on.
    typeRecorderKey(Qt::Key_Backspace, kXBackspace);
    EXPECT_FALSE(f.manager.binding(f.action));
    f.manager.setBinding(HotKeyBinding::combo({38, kCarbonCommand}), f.action);
    typeRecorderKey(Qt::Key_Delete, kXDelete);
    EXPECT_FALSE(f.manager.binding(f.action));
    typeRecorderKey(Qt::Key_Delete, kXDelete);
    EXPECT_FALSE(recorder->isRecording());

    // A letter alone neither records nor binds; Tab moves on, Shift+Tab comes back.
    typeRecorderKey(Qt::Key_J, kXJ);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(f.manager.binding(f.action));
    QTest::keyClick(recorder, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(recorder->hasFocus());

    // The mouse still records as before, with the field focused by the click.
    after->setFocus(Qt::OtherFocusReason);
    click(recorder);
    EXPECT_TRUE(recorder->isRecording());
    typeRecorderKey(Qt::Key_Escape, kXEscape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(window.escapes, 1);
}

} // namespace
} // namespace kv
