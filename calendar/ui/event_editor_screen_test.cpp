/*
 * Runs the screen and its form with a real coordinator, store and session over a calendar source
 * in memory and a clock set by hand. Keys and clicks go straight to the widgets, and the results
 * are read from the draft, the widgets and the coordinator's messages. Focus, toolkit menus and
 * messages may need turns of the event loop, so the tests wait for them. Whether a test sets
 * openInputMenu in the context decides which kind of menu it exercises.
 */
#include "calendar/ui/event_editor_screen.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/scroll_masks.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

#include <algorithm>

#include <cmath>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Field = EventEditorSession::Field;
using namespace std::chrono_literals;

// Delivers a press and a release to the target whether or not it has the keyboard. Event filters
// installed on the target still see both, which is how Tab reaches EditorKeys.
void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(target, &release);
}

void type(QWidget* target, const QString& text)
{
    // A line edit inserts the event's text and not its key code, so Key_A can stand for every
    // letter.
    for (const QChar c : text)
        key(target, c == u' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
}

void click(QWidget* target)
{
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The left button is the one that changed and none is held any more; a button clicks on this
    // release, as it falls inside its rectangle.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The order of the members matters: the store and the meeting clock are built from the clock,
// scheduler and source declared above them. The context's callback reads the coordinator only when
// called, so it can be set up before the coordinator exists.
class EventEditorScreenTest : public ::testing::Test {
protected:
    // The clock stands at 9:50 local time. The context's last callback is reduceMotion and returns
    // true, so chevrons turn at once and their angles can be compared exactly.
    EventEditorScreenTest()
        : clock(WallTime{} + std::chrono::milliseconds(QDateTime(QDate(2026, 12, 17), QTime(9, 50)).toMSecsSinceEpoch())),
          scheduler(clock), source(std::make_shared<MemoryCalendarSource>()), store(source, clock, scheduler),
          meetingClock(clock, scheduler), context{[this]() -> CalendarCoordinator& { return *coordinator; }, kit, [] { return true; }}
    {
        // The expected texts, such as "1 hr, 30 min", are the English ones.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.enabled = true;
        CalendarCoordinator::Services services;
        services.settings = [this] { return settings; };
        services.showMessage = [this](const QString& m, kit::DialogTone) { messages.push_back(m); };
        services.now = [this] { return toDateTime(clock.now()); };
        coordinator = std::make_unique<CalendarCoordinator>(store, meetingClock, std::move(services));
        source->setCalendars({{{QStringLiteral("Kestrova.ics"), QStringLiteral("Kestrova"), QStringLiteral("Local")}, std::nullopt}});
    }

    // Renders the screen as the palette would, in a new widget the caller owns. The 20 ms give the
    // form's zero timer time to run, which is what places the focus.
    std::unique_ptr<QWidget> show(EventEditorScreen& screen)
    {
        std::unique_ptr<QWidget> view(screen.content(nullptr, 0, ScrollIntent{}));
        view->resize(750, 300);
        view->show();
        view->activateWindow();
        testing::spinFor(20ms);
        return view;
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    std::shared_ptr<MemoryCalendarSource> source;
    CalendarStore store;
    MeetingClock meetingClock;
    kit::KitEnvironment kit;
    CalendarSettingsValues settings;
    std::unique_ptr<CalendarCoordinator> coordinator;
    EventEditorScreenContext context;
    std::vector<QString> messages;
};

TEST_F(EventEditorScreenTest, AFreshEditorStartsEmptyAndTypingATitleEnablesCreate)
{
    EventEditorScreen screen(context);
    // With no session open yet, each of these calls has to cope without one.
    EXPECT_FALSE(screen.canActivate(0));
    EXPECT_FALSE(screen.isPrimaryActionEnabled(0));
    EXPECT_TRUE(screen.handlesTab(0, false)); // handled even without a session
    coordinator->openEventEditor();
    const auto view = show(screen);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Create Event"));
    EXPECT_TRUE(screen.hidesSearchField() && screen.actsWithoutRows() && screen.canActivate(0));
    auto* title = view->findChild<kit::FormTextInput*>(QStringLiteral("eventTitle"));
    auto* start = view->findChild<QAbstractButton*>(QStringLiteral("eventStart"));
    auto* duration = view->findChild<QAbstractButton*>(QStringLiteral("eventDuration"));
    ASSERT_TRUE(title && start && duration);
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_EQ(title->placeholderText(), QStringLiteral("Event title"));
    EXPECT_EQ(start->text(), QStringLiteral("Now"));
    EXPECT_EQ(duration->text(), QStringLiteral("30 min"));
    EXPECT_TRUE(testing::waitUntil([&] { return title->hasFocus(); }));
    EXPECT_FALSE(screen.isPrimaryActionEnabled(0));

    int footer = 0;
    // Subscribed only after the editor has opened, because observeFooter binds to the session
    // current at the call.
    const Subscription subscription = screen.observeFooter([&] { ++footer; });
    // Three blanks are text in the field but not a title that can be saved.
    type(title, QStringLiteral("   "));
    EXPECT_FALSE(screen.isPrimaryActionEnabled(0));
    type(title, QStringLiteral("Lunch "));
    EXPECT_TRUE(screen.isPrimaryActionEnabled(0));
    // How often the footer is told is left open; it has to be told at least once.
    EXPECT_GT(footer, 0);

    // Tab leaves the title for Start; Shift+Tab from the title goes to Duration.
    key(title, Qt::Key_Tab);
    EXPECT_EQ(coordinator->editor().value()->focusedField(), Field::start);
    EXPECT_TRUE(testing::waitUntil([&] { return start->hasFocus(); }));
    // Set on the session and not on the widget, so the form itself has to bring the keyboard back
    // to the title.
    coordinator->editor().value()->setFocusedField(Field::title);
    EXPECT_TRUE(testing::waitUntil([&] { return title->hasFocus(); }));
    // The title is the first of three fields, so going backwards wraps round to the last.
    key(title, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(coordinator->editor().value()->focusedField(), Field::duration);

    screen.activate(0);
    // The outcome arrives through showMessage and is waited for, since it need not be there when
    // activate returns.
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), QStringLiteral("Event created"));
    // A created event ends the session, so the editor is closed again.
    EXPECT_EQ(coordinator->editor().value(), nullptr);
}

TEST_F(EventEditorScreenTest, ChoiceMenusListTheirValuesAndSetTheDraft)
{
    coordinator->openEventEditor();
    const auto session = coordinator->editor().value();
    session->setDurationMinutes(90); // outside the list: shown as it is, first item selected
    EventEditorScreen screen(context);
    const auto view = show(screen);
    auto* start = view->findChild<QAbstractButton*>(QStringLiteral("eventStart"));
    auto* duration = view->findChild<QAbstractButton*>(QStringLiteral("eventDuration"));
    EXPECT_EQ(duration->text(), QStringLiteral("1 hr, 30 min"));

    start->setFocus();
    key(start, Qt::Key_Return);
    QMenu* menu = nullptr;
    // The toolkit's menu is a child of the form and can be found by its name from the view.
    ASSERT_TRUE(testing::waitUntil([&] { return (menu = view->findChild<QMenu*>(QStringLiteral("eventStartMenu"))) && menu->isVisible(); }));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Now"), QStringLiteral("15 min"), QStringLiteral("30 min"), QStringLiteral("1 hr")}));
    EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
    // Triggering an action does not close its menu, so the menu is closed by hand afterwards.
    menu->actions().value(1)->trigger();
    menu->close();
    EXPECT_EQ(session->draft().startOffsetMinutes, 15);
    EXPECT_EQ(start->text(), QStringLiteral("15 min"));

    // This click opens a menu only because hiding the first one cleared the form's m_menu.
    click(duration);
    ASSERT_TRUE(testing::waitUntil([&] { return (menu = view->findChild<QMenu*>(QStringLiteral("eventDurationMenu"))) && menu->isVisible(); }));
    // 90 is not among the choices, so the first item is the active one.
    EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
    EXPECT_EQ(session->focusedField(), Field::duration);
    menu->close();
}

// In the palette the choices open as its input menu, trailing-aligned below their control, with
// blank icons and the current value highlighted; the chevron of that control turns while the
// menu hangs below it, and a choice writes the draft.
TEST_F(EventEditorScreenTest, InThePaletteTheChoicesOpenAsItsInputMenu)
{
    std::optional<PopoverMenuContent> shownMenu;
    std::optional<QRectF> openFrame;
    int highlighted = -1;
    // Plays the palette: it keeps the menu and reports the control's frame back unchanged through
    // openMenuFrame, which is what the form compares to tell whose menu is open. Both callbacks
    // are set before the form is built, as its constructor reads them.
    context.openInputMenu = [&](PopoverMenuContent content, QRectF control, int index) {
        shownMenu = std::move(content);
        openFrame = control;
        highlighted = index;
    };
    context.openMenuFrame = [&] { return openFrame; };
    coordinator->openEventEditor();
    const auto session = coordinator->editor().value();
    session->setStartOffsetMinutes(30);
    EventEditorScreen screen(context);
    auto view = show(screen);
    auto* start = view->findChild<QAbstractButton*>(QStringLiteral("eventStart"));
    ASSERT_NE(start, nullptr);
    click(start);
    ASSERT_TRUE(shownMenu);
    EXPECT_EQ(view->findChild<QMenu*>(), nullptr) << "no menu of the toolkit's own";
    QStringList titles;
    for (const auto& item : shownMenu->items) {
        titles << item.title;
        EXPECT_TRUE(std::holds_alternative<kit::PopoverMenuIcon::Blank>(item.icon.value));
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Now"), QStringLiteral("15 min"), QStringLiteral("30 min"), QStringLiteral("1 hr")}));
    // Counted from 0, the items are Now, 15 min and then 30 min, the current start.
    EXPECT_EQ(highlighted, 2);
    EXPECT_EQ(*openFrame, QRectF(QPointF(start->mapTo(start->window(), QPoint(0, 0))), QSizeF(start->size())));
    EXPECT_EQ(session->focusedField(), Field::start);

    // The palette builds the form again with its menu open: Start's chevron is turned, Duration's not.
    view = show(screen);
    // Pi is half a turn. The rebuilt form turned the chevron in its constructor, after finding the
    // open frame equal to the one stored for Start.
    EXPECT_DOUBLE_EQ(context.chevrons->turn(Field::start).angle(), M_PI);
    EXPECT_DOUBLE_EQ(context.chevrons->turn(Field::duration).angle(), 0);

    // The form that made this item is gone by now; the action still works because it holds the
    // session itself.
    shownMenu->items[1].action();
    // An empty frame means that no menu is open, and the next form built turns the chevron back.
    openFrame.reset();
    view = show(screen);
    EXPECT_EQ(session->draft().startOffsetMinutes, 15);
    EXPECT_EQ(view->findChild<QAbstractButton*>(QStringLiteral("eventStart"))->text(), QStringLiteral("15 min"));
    EXPECT_DOUBLE_EQ(context.chevrons->turn(Field::start).angle(), 0);
}

// A form taller than the room it is given dissolves into the palette's edges while it can scroll,
// and stands whole once it fits.
TEST_F(EventEditorScreenTest, AnOverflowingFormDissolvesAtItsEdges)
{
    EventEditorScreen screen(context);
    coordinator->openEventEditor();
    const auto view = show(screen);
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    auto* mask = scroll->findChild<kit::EdgeDissolveMask*>();
    ASSERT_TRUE(mask) << "the form's scroll area has the kit's edge mask";
    // True if any stop of the mask's gradient is partly see-through. The limit of 0.99 instead of
    // 1 leaves room for rounding.
    auto fades = [&] {
        const QGradientStops stops = mask->currentStops();
        return std::any_of(stops.begin(), stops.end(), [](const QGradientStop& stop) { return stop.second.alphaF() < 0.99; });
    };
    EXPECT_TRUE(testing::waitUntil([&] { return !fades(); })) << "fits at 300 high";
    // Only the height changes, from 300 to 90, so the same form goes from fitting to overflowing.
    view->resize(750, 90);
    EXPECT_TRUE(testing::waitUntil(fades)) << "cut at 90 high";
}

TEST_F(EventEditorScreenTest, Screenshots)
{
    coordinator->openEventEditor();
    coordinator->editor().value()->setTitle(QStringLiteral("Design review"));
    coordinator->editor().value()->setStartOffsetMinutes(15);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        // Set before the form is built, because the note takes its colour in the form's
        // constructor.
        kit.setAppearance(appearance);
        EventEditorScreen screen(context);
        // Built without show, so the form stays hidden and no field takes the real keyboard; the
        // mark on the focused field comes from the session.
        std::unique_ptr<QWidget> view(screen.content(nullptr, 0, ScrollIntent{}));
        view->resize(750, 300);
        QImage image(view->size(), QImage::Format_ARGB32);
        // The form leaves its background to the palette, so the image is given one before the
        // children are drawn over it.
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // An image with the background alone would have a single colour; more than six show that
        // the fields and texts were drawn.
        EXPECT_GT(testing::distinctColours(image), 6);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) + (appearance == kit::Appearance::dark
                                                                                ? QStringLiteral("/event-editor-dark.png")
                                                                                : QStringLiteral("/event-editor-light.png")));
    }
}

} // namespace
} // namespace kv
