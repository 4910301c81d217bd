// The calculator's card, menus, coordinator, colour views and history screen as plain logic,
// with a fake palette, clipboard and dialog.
#include "calculator/date_recognisers.h"
#include "calculator/ui/calculator_card.h"
#include "calculator/ui/calculator_coordinator.h"
#include "calculator/ui/calculator_history_list_view.h"
#include "calculator/ui/calculator_history_screen.h"
#include "calculator/ui/color_card.h"

#include "palette/core/palette_state.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/scheduler.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>

namespace kv::calc {
namespace {

// A successful result for the tests, with `answer` as both payload texts. It is chainable unless
// told otherwise, so tests of answers that may not be put back pass false.
CalcResult value(std::string expression, std::string answer, bool canChain = true)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.payload = CalcResult::Value{answer, answer};
    r.canChain = canChain;
    return r;
}

// A failed result: its payload is a message instead of a value, so there is no answer to copy,
// record or put back.
CalcResult error(std::string expression, std::string message)
{
    CalcResult r;
    r.expression = std::move(expression);
    r.payload = CalcResult::Error{std::move(message)};
    return r;
}

// Makes the runs readable in one string, so "10 in 3" with its middle word muted becomes "10 [in]
// 3". Two muted runs side by side would show as two pairs of brackets, so the split into runs is
// visible too.
QString mutedMarks(const std::vector<launcher_ui::LeadCardRun>& runs)
{
    // The text with every muted stretch in brackets.
    QString out;
    for (const auto& run : runs)
        out += run.muted ? "[" + run.text + "]" : run.text;
    return out;
}

TEST(CalculatorCard, MutesTheWordsOfACalculation)
{
    // A word such as "in" is muted only with an operand on both sides: at the start, at the end or
    // doubled it stays plain. Letter case does not matter for "TO", and the spaces around a muted
    // sign stay outside its run.
    const std::pair<QString, QString> cases[] = {
        {"10 in 3", "10 [in] 3"},
        {"in 3", "in 3"},
        {"10 in", "10 in"},
        {"5 in in", "5 in in"},
        {"(2 + 3) * 4", "[(]2 [+] 3[)] * 4"},
        {"20 USD TO eur", "20 USD [TO] eur"},
        {"2  +  2", "2  [+]  2"},
        {"sqrt(16)", "sqrt[(]16[)]"},
    };
    for (const auto& [text, marked] : cases) {
        EXPECT_EQ(mutedMarks(highlightedCalcText(text)), marked) << text.toStdString();
        QString whole;
        // Joins the runs again. Losing or adding a character while splitting would change what the
        // card shows.
        for (const auto& run : highlightedCalcText(text))
            whole += run.text;
        EXPECT_EQ(whole, text); // spacing kept exactly
    }
}

TEST(CalculatorCard, ContentFollowsTheNumberFormat)
{
    // Decimal comma, grouping point, groups of three. The results are written in the English form,
    // so "1,000.5" has to come out as "1.000,5", with both signs exchanged.
    CalcNumberFormat comma{U',', U'.', 3, std::nullopt};
    auto content = calculatorCardContent(value("1,000.5 + 1", "1,001.5"), comma);
    EXPECT_FALSE(content.isError);
    EXPECT_EQ(mutedMarks(content.question.text), "1.000,5 [+] 1");
    EXPECT_EQ(mutedMarks(content.answer.text), "1.001,5");
    EXPECT_EQ(content.answer.weight, QFont::DemiBold);
    // An error takes the other branch: the message is passed through as it is, without number
    // formatting.
    auto failed = calculatorCardContent(error("1/0", "Cannot divide by zero"), comma);
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.message, "Cannot divide by zero");
    CalcResult money = value("10 usd to eur", "9 EUR");
    // The flag alone turns the badge on; the text "9 EUR" is not what decides it.
    money.isCurrency = true;
    EXPECT_TRUE(calculatorCardContent(money, CalcNumberFormat::english()).showsRatesBadge);
}

TEST(CalculatorCard, MenuOffersPuttingBackOnlyChainableAnswers)
{
    for (bool chain : {false, true}) {
        // The getter throws, so the test also shows that building the menu does not ask for the
        // coordinator. That is left to an action when it runs.
        auto menu = calculatorResultActions(value("2+2", "4", chain), CalcNumberFormat::english(),
                                            []() -> CalculatorCoordinator& { throw std::logic_error("not run"); });
        QStringList titles;
        for (const auto& item : menu.items)
            titles << item.title;
        EXPECT_EQ(menu.title, "2+2");
        // Chaining changes one row, inserted between the two copy rows, so the last row's index
        // depends on canChain.
        EXPECT_EQ(titles, chain ? QStringList({"Copy Answer", "Put Answer in Search Bar", "Copy Calculation"})
                                : QStringList({"Copy Answer", "Copy Calculation"}));
    }
}

TEST(CalculatorCard, FreshnessBadgeNamesTheFetchTime)
{
    const QString text = ratesFreshnessText(0, 10);
    EXPECT_TRUE(text.startsWith("Updated ")) << text.toStdString();
    // "Updated " is 8 characters long, so a length above 10 means at least three more follow. The
    // wording of the time itself is left open.
    EXPECT_GT(text.size(), 10);
}

// A real coordinator over a real history store in a temporary home. Each service that acts writes
// a line to `log`, so tests can check what happened and in which order. The getters read fields
// that a test may change between calls.
struct Coordinator : ::testing::Test {
    // The members are already initialised when this body runs, so the callbacks can capture `this`
    // and the coordinator can take the finished history store.
    Coordinator()
    {
        CalculatorServices services;
        services.numberFormat = [this] { return format; };
        services.dismiss = [this] { log << "dismiss"; };
        services.dismissRestoringFocus = [this] { log << "dismiss, focus back"; };
        services.copy = [this](const QString& text) { log << "copy " + text; };
        services.isComposing = [this] { return composing; };
        services.rewriteQuery = [this](const QString& q) { log << "query " + q; };
        // The fake dialog answers at once, inside the call that presents it, so tests need no
        // event loop. The answer is whatever dialogAnswer holds at that moment.
        services.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            log << "dialog " + request.title;
            answer(dialogAnswer);
        };
        coordinator = std::make_unique<CalculatorCoordinator>(history, std::move(services));
    }
    // The stored entries as "expression = result", in the store's order, which is newest first.
    std::vector<QString> historyTexts() const
    {
        std::vector<QString> out;
        for (const auto& e : history.entries().value())
            out.push_back(e.expression + " = " + e.result);
        return out;
    }
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    // Initialised from `home` and `clock`, so both must stay declared above it: members are built
    // in declaration order.
    CalculatorHistoryStore history{home.path() + "/calculator-history.json", clock};
    CalcNumberFormat format = CalcNumberFormat::english();
    bool composing = false;
    // 0 confirms the clear dialog; 1 stands for any outcome that does not.
    int dialogAnswer = 0;
    QStringList log;
    std::unique_ptr<CalculatorCoordinator> coordinator;
};

TEST_F(Coordinator, CopiesAnswersInTheUsersStyleAndKeepsThePlainForm)
{
    coordinator->copyAnswer(error("1/0", "Cannot divide by zero"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(history.entries().value().empty());

    format = {U',', U'.', 3, std::nullopt};
    // Copying twice reaches the clipboard twice but leaves one history entry, since the newest
    // entry is already the same calculation. The clipboard gets "1.001,5", while the history keeps
    // "1,001.5", so a later change of number style can still be applied to it.
    coordinator->copyAnswer(value("1,000.5 + 1", "1,001.5"));
    coordinator->copyAnswer(value("1,000.5 + 1", "1,001.5"));
    EXPECT_EQ(log, QStringList({"dismiss", "copy 1.001,5", "dismiss", "copy 1.001,5"}));
    EXPECT_EQ(historyTexts(), std::vector<QString>{"1,000.5 + 1 = 1,001.5"});

    log.clear();
    format = CalcNumberFormat::english();
    coordinator->copyCalculation(value("2 + 2", "4"));
    // The palette is dismissed before the text is copied, and the log's order holds the
    // coordinator to that.
    EXPECT_EQ(log, QStringList({"dismiss", "copy 2 + 2 = 4"}));
}

TEST_F(Coordinator, PutsOnlyChainableAnswersBackWhileNothingIsComposed)
{
    // Refused because the answer is not chainable. The next one is chainable but refused while
    // text is being composed. The empty log shows that neither refusal touched the query or closed
    // the palette.
    EXPECT_FALSE(coordinator->putAnswerInSearchBar(value("now", "10:00", false)));
    composing = true;
    EXPECT_FALSE(coordinator->putAnswerInSearchBar(value("2+2", "4")));
    composing = false;
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(coordinator->putAnswerInSearchBar(value("2+2", "4")));
    EXPECT_EQ(log, QStringList{"query 4"}); // the palette stays open
    // Putting an answer back counts as using it, so it is recorded just as a copied answer is.
    EXPECT_EQ(history.entries().value().size(), 1u);
}

TEST_F(Coordinator, DateAndClockAnswersAsTheEngineGivesThem)
{
    // Wednesday 17 December 2025, 10:00 in London.
    const CalcDateRecognisers dates
        = makeDateRecognisers({[] { return 1765965600.0; }, [] { return *CalcCalendar::make("Europe/London", "en_GB"); }});
    // The context holds only a pointer to the recognisers, so `dates` has to outlive each
    // evaluation made with it.
    CalcQueryContext context;
    context.dates = &dates;
    // Evaluates a query with the fixed clock. ASSERT cannot be used in a lambda that returns a
    // value, so a query without an answer is reported and an empty result lets the test go on.
    const auto ask = [&](std::string_view q) {
        auto r = evaluate(q, context);
        EXPECT_TRUE(r && r->value()) << q;
        return r.value_or(CalcResult{});
    };

    // The card shows the local clock beside Tokyo's; the history keeps what was asked.
    const CalcResult tokyo = ask("time in tokyo");
    // The card's left side is London's 10:00, not the query. Tokyo is 9 hours ahead, so the answer
    // is 19:00, and the history must store the words asked, "time in tokyo", in place of the
    // card's "10:00".
    EXPECT_EQ(tokyo.expression, "10:00");
    coordinator->copyAnswer(tokyo);
    coordinator->copyCalculation(ask("3pm london in tokyo"));
    coordinator->copyAnswer(ask("2 * 3"));
    EXPECT_EQ(historyTexts(), (std::vector<QString>{"2 × 3 = 6", "3pm london in tokyo = 00:00 (yesterday)", "time in tokyo = 19:00"}));

    // Date and clock answers are readings: they are not put back into the search field, and
    // their menu has no "Put Answer in Search Bar".
    log.clear();
    for (const char* q : {"now to unix", "christmas 2030", "today", "time in tokyo"}) {
        const CalcResult answer = ask(q);
        EXPECT_FALSE(coordinator->putAnswerInSearchBar(answer)) << q;
        EXPECT_EQ(calculatorResultActions(answer, CalcNumberFormat::english(), [this]() -> CalculatorCoordinator& {
                      return *coordinator;
                  }).items.size(),
                  2u)
            << q;
    }
    // Neither the refusals nor the building of the menus may have called a service.
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(Coordinator, EntriesCopyWithoutRecording)
{
    // Grouping commas are dropped, so "1,234.5" is copied as "1234.5" and can be pasted as a
    // number. The comma in "3 March, 2031" has no group of three digits after it and stays.
    coordinator->copyEntryAnswer({QUuid::createUuid(), "1000+234.5", "1,234.5", 0});
    coordinator->copyEntryAnswer({QUuid::createUuid(), "3 march 2031 - 0 days", "3 March, 2031", 0});
    coordinator->copyExpression({QUuid::createUuid(), "max(1, 2)", "2", 0});
    // An entry's answer hands focus back to where the palette was opened from; its expression
    // and a live answer do not.
    EXPECT_EQ(log, QStringList({"dismiss, focus back", "copy 1234.5", "dismiss, focus back", "copy 3 March, 2031", "dismiss",
                                "copy max(1, 2)"}));
    EXPECT_TRUE(history.entries().value().empty());
    // In "1,234,567.5" both commas sit before groups of three digits and go. The comma before the
    // space separates items, and the one in "12,5" has a single digit after it, so both stay.
    EXPECT_EQ(CalculatorCoordinator::withoutGroupingCommas("1,234,567.5, 12,5"), "1234567.5, 12,5");
}

TEST_F(Coordinator, ClearsTheHistoryOnlyWhenConfirmed)
{
    history.record("2+2", "4");
    dialogAnswer = 1; // Cancel, or another dialog on screen
    coordinator->clearHistory();
    EXPECT_EQ(history.entries().value().size(), 1u);
    dialogAnswer = 0;
    bool done = false;
    // The callback is given only on the confirmed path, and must have run by the time the call
    // returns, since the fake dialog answers at once.
    coordinator->clearHistory([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(history.entries().value().empty());
    // A second store opened on the same file finds it empty, so the clear reached the disk and not
    // only the entries in memory.
    EXPECT_EQ(CalculatorHistoryStore(history.filePath(), clock).entries().value().size(), 0u);
    EXPECT_EQ(log.count("dialog Clear calculation history?"), 2);
}

TEST_F(Coordinator, ColourCopyMenu)
{
    const ColorValue opaque = *ColorValue::parse("#ff0000");
    // The colour is captured by value, so an action still has its own copy when it runs after the
    // menu was built.
    auto menu = colorCopyMenu(opaque, [this, opaque](ColorFormat f) { coordinator->copyColor(opaque, f); });
    QStringList rows;
    // Joins title, shortcut and detail. For an opaque colour only the first row has a shortcut,
    // the Return sign, which marks the default format.
    for (const auto& item : menu.items)
        rows << item.title + (item.shortcut ? " " + *item.shortcut : QString()) + " " + item.detail.value_or("");
    EXPECT_EQ(menu.title, QString::fromUtf8("Copy Color as…"));
    EXPECT_EQ(rows, QStringList({QString::fromUtf8("Hex ↵ #FF0000"), "RGBA rgba(255, 0, 0, 1)", "HSL hsl(0deg, 100%, 50%)",
                                 "Oklch oklch(62.8% 0.258 29.2deg)"}));
    menu.items[1].action();
    EXPECT_EQ(log, QStringList({"dismiss", "copy rgba(255, 0, 0, 1)"}));

    const ColorValue translucent = *ColorValue::parse("#ff000080");
    // Six formats instead of four once the colour has alpha. The callback does nothing because
    // only the rows are looked at.
    auto six = colorCopyMenu(translucent, [](ColorFormat) {});
    ASSERT_EQ(six.items.size(), 6u);
    EXPECT_EQ(six.items[1].title, "Hex with Alpha");
    // The default moves to the second row: copying plain hex would lose the alpha.
    EXPECT_EQ(six.items[1].shortcut, QString::fromUtf8("↵"));
}

TEST(ColorSwatch, CheckerboardOfFivePointSquares)
{
    const auto squares = checkerboardSquares({108, 10});
    // 22 columns (the last cut to 3 points), two rows, dark where row + column is even.
    EXPECT_EQ(squares.size(), 22u);
    EXPECT_EQ(squares.front(), QRectF(0, 0, 5, 5));
    // Column 21 starts at 105 and comes back as a whole 5-point square that reaches 110, so
    // fitting it to the 108-point width is left to the painting.
    EXPECT_EQ(squares.back(), QRectF(105, 5, 5, 5));
}

TEST(ColorSwatch, CardLengthsFollowTheInterfaceScale)
{
    const QRectF card(0, 0, 600, 120);
    // Paddings, radii and the swatch's side padding scale (rounded, halves away from zero);
    // the swatch's width does not.
    struct Case {
        // At scale 1.2 the lengths are rounded one by one: 12 gives 14.4, so 14; 28 gives 33.6, so
        // 34; 6 gives 7.2, so 7; 8 gives 9.6, so 10.
        double scale, side, top, radius, defaultRadius, swatchPadding;
    };
    for (const Case& c : {Case{1.0, 12, 28, 10, 6, 8}, Case{1.2, 14, 34, 12, 7, 10}}) {
        const kit::InterfaceMetrics metrics{c.scale};
        const ColorCardLayout layout = colorCardLayout(card, 20, metrics);
        EXPECT_EQ(layout.content, card.adjusted(c.side, c.top, -c.side, -c.top)) << c.scale;
        EXPECT_EQ(layout.swatchRadius, c.radius) << c.scale;
        EXPECT_EQ(defaultSwatchRadius(metrics), c.defaultRadius) << c.scale;
        EXPECT_EQ(layout.swatch.width(), 108) << c.scale;
        EXPECT_EQ(layout.swatch.height(), layout.content.height()) << c.scale;
        // Centred in the room right of the arrow, less its side padding.
        const double room = layout.content.right() - layout.arrow.right() - 2 * c.swatchPadding;
        // At scale 1 the content ends at 588. If the arrow ended at 300, the room would be 588 -
        // 300 - 16 = 272, and the swatch would start at 300 + 8 + (272 - 108) / 2 = 390.
        EXPECT_DOUBLE_EQ(layout.swatch.left(), layout.arrow.right() + c.swatchPadding + (room - 108) / 2) << c.scale;
    }
}

// The swatch's corners are continuous, for the card's swatch and the clipboard's alike.
TEST(ColorSwatch, CornersAreContinuous)
{
    kit::KitEnvironment environment;
    QImage shown(140, 80, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    const QRectF swatch(10, 10, 108, 60);
    paintColorSwatch(painter, environment, swatch, *ColorValue::parse("#ff0000"), 18);
    // Ends the painter by hand, because the picture is read while the painter object is still in
    // scope.
    painter.end();
    const auto misses = kit::cornerMisses(shown, swatch, 18, 18, true);
    // Compares the painted corners with a continuous and a circular outline of the same radius.
    // The test asks which one fits better, not for an exact match, so antialiasing does not upset
    // it.
    EXPECT_LT(misses.continuous, misses.circular);
}

// The clipboard's colour preview: the swatch is one named element, the copied text beneath it
// can be selected with the pointer and is cut in the middle when the pane is narrow.
TEST(ColorPreview, TheSwatchIsNamedAndTheTextCanBeSelected)
{
    kit::KitEnvironment environment;
    ColorPreviewView preview(environment);
    preview.resize(400, 260);
    preview.setColor(*ColorValue::parse("rgb(255, 0, 0)"), QStringLiteral("rgb(255, 0, 0)"));

    QAccessibleInterface* swatch = QAccessible::queryAccessibleInterface(preview.swatch());
    ASSERT_TRUE(swatch);
    // The name is the colour in its default hex format, not the copied "rgb(…)" text, which
    // belongs to the label. With no children, the swatch is read as a single element.
    EXPECT_EQ(swatch->text(QAccessible::Name), QStringLiteral("#FF0000"));
    EXPECT_EQ(swatch->childCount(), 0);
    // Centred across the 400-point view: (400 - 220) / 2 = 90. The pixel read next, (200, 85), is
    // the swatch's own centre.
    EXPECT_EQ(preview.swatch()->geometry(), QRect(90, 20, 220, 130));
    const QImage shown = preview.grab().toImage();
    EXPECT_EQ(shown.pixelColor(200, 85), QColor(255, 0, 0));

    QLabel* text = preview.textLabel();
    EXPECT_EQ(text->text(), QStringLiteral("rgb(255, 0, 0)"));
    EXPECT_EQ(text->geometry().top(), 20 + 130 + 10);
    const QPointF from(text->width() / 2.0 - 60, text->height() / 2.0);
    const QPointF to(text->width() / 2.0 + 60, text->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, from, text->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    // While dragging, the move event has no button of its own but lists the left one as held, and
    // the label extends its selection from that state.
    QMouseEvent move(QEvent::MouseMove, to, text->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, to, text->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(text, &press);
    QApplication::sendEvent(text, &move);
    QApplication::sendEvent(text, &release);
    EXPECT_TRUE(text->hasSelectedText());
    // How many characters 120 points cover depends on the font, so any part of the text will do.
    // An empty selection would pass this line as well, which is why hasSelectedText() is checked
    // first.
    EXPECT_TRUE(QStringLiteral("rgb(255, 0, 0)").contains(text->selectedText()));

    // 99 characters, too wide for the view. The middle is what gets cut, so both the start and "
    // end" must survive around the ellipsis.
    const QString longText = QStringLiteral("rgb(255, 0, 0) ") + QString(80, u'x') + QStringLiteral(" end");
    preview.setColor(*ColorValue::parse("rgb(255, 0, 0)"), longText);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("rgb(")));
    EXPECT_TRUE(text->text().endsWith(QStringLiteral(" end")));
    EXPECT_TRUE(text->text().contains(QChar(0x2026)));
    // The accessible name keeps the whole text, so the cut affects only what is drawn.
    EXPECT_EQ(text->accessibleName(), longText);
}

TEST(HistorySections, MidnightAndWeekStartFollowTheCalendar)
{
    // Wednesday 2025-12-17 00:01 in London; Monday starts the week in en_GB, Sunday in en_US.
    const auto london = *CalcCalendar::make("Europe/London", "en_GB");
    const auto us = *CalcCalendar::make("Europe/London", "en_US");
    const double now = 1765929660; // 2025-12-17T00:01:00Z
    // Two minutes earlier, yet already "Yesterday": sections follow the calendar's midnight, not
    // the hours that have passed.
    EXPECT_EQ(dateSectionTitle(now - 120, now, london), "Yesterday"); // 23:59 the day before
    EXPECT_EQ(dateSectionTitle(now, now, london), "Today");
    EXPECT_EQ(dateSectionTitle(now + 3 * 86400, now, london), "This Week"); // in the future
    // Sunday 14 December: last week for en_GB, this week for en_US.
    const double sunday = now - 3 * 86400 + 3600;
    EXPECT_EQ(dateSectionTitle(sunday, now, london), "This Month");
    EXPECT_EQ(dateSectionTitle(sunday, now, us), "This Week");
    EXPECT_EQ(dateSectionTitle(now - 40 * 86400, now, london), "Earlier");
}

// Adds a palette to the coordinator's fixture. The base is built first, so the scheduler can use
// its clock, and the palette comes after the scheduler it refers to.
struct HistoryScreen : Coordinator {
    // Makes a screen whose evaluation gives `live` whatever the query is. The screens share one
    // palette, so a later call also changes the query seen by earlier ones. No environment is set,
    // so this helper serves tests of rows, keys and menus, not of widgets.
    CalculatorHistoryScreen screen(const QString& query, std::optional<CalcResult> live = std::nullopt)
    {
        palette.setQuery(query);
        CalculatorHistoryServices services;
        services.history = &history;
        services.palette = &palette;
        services.evaluate = [live](const QString&) { return live; };
        services.numberFormat = [this] { return format; };
        services.coordinator = [this]() -> CalculatorCoordinator& { return *coordinator; };
        return CalculatorHistoryScreen(std::move(services));
    }
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
};

TEST_F(HistoryScreen, LiveRowFirstThenMatchingEntries)
{
    EXPECT_EQ(screen("").emptyText(), "No calculations yet");
    EXPECT_EQ(screen("zzz").emptyText(), "No matching calculations");
    // The history is still empty here, so the live answer is the one row.
    EXPECT_EQ(screen("2+2", value("2+2", "4")).rowCount(), 1);

    history.record("1000+234", "1,234");
    history.record("2+2", "4");
    auto s = screen("2+2", value("2+2", "4"));
    // The live answer plus the one entry that matches "2+2"; "1000+234" is filtered out.
    ASSERT_EQ(s.rowCount(), 2);
    EXPECT_TRUE(std::holds_alternative<CalcResult>(s.rows()[0]));
    s.activate(0); // the newest entry is the same: nothing new recorded
    EXPECT_EQ(history.entries().value().size(), 2u);

    auto failing = screen("1/0", error("1/0", "Cannot divide by zero"));
    // A failed calculation keeps its row but has no answer, so it offers neither activation nor a
    // menu.
    EXPECT_FALSE(failing.canActivate(0));
    EXPECT_FALSE(failing.actionMenuModel(0));
    // One result but two rows: the list puts a header above the live card. Headers count here and
    // not in the screen's rowCount().
    EXPECT_EQ(CalculatorHistoryListView::rowsFor({std::nullopt, value("1", "1"), true, std::nullopt, {}}).size(), 2u);
}

// Assistive technology meets one list whose selection moves: the headers as headings, the live
// answer by its expression with the answer, each calculation by its expression with its answer.
TEST_F(HistoryScreen, AssistiveTechnologyReadsTheHeadersTheLiveAnswerAndEachCalculation)
{
    history.record("1000+234", "1,234");
    history.record("2+2", "4");
    kit::KitEnvironment environment;
    // Builds a new screen each time, as happens when the palette redraws, all over the same
    // history and palette.
    const auto shown = [&] {
        palette.setQuery("2+2");
        CalculatorHistoryServices services;
        services.history = &history;
        services.palette = &palette;
        services.evaluate = [](const QString&) { return std::optional(value("2+2", "4")); };
        services.numberFormat = [this] { return format; };
        services.coordinator = [this]() -> CalculatorCoordinator& { return *coordinator; };
        services.environment = &environment;
        return CalculatorHistoryScreen(std::move(services));
    };
    QWidget window;
    window.resize(750, 474);
    // The screen is a temporary and is gone after this statement, while the widget it returned
    // stays in use, so the list must not rely on that screen object.
    QWidget* content = shown().content(&window, 0, ScrollIntent{});
    content->setGeometry(0, 0, 750, 474);
    window.show();
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(content))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(content);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 4); // "Calculator", the live card, a section, the one match
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), "Calculator");
    EXPECT_FALSE(rows->child(0)->state().selectable);
    EXPECT_EQ(rows->child(1)->text(QAccessible::Name), "2+2");
    EXPECT_EQ(rows->child(1)->text(QAccessible::Description), "4");
    EXPECT_TRUE(rows->child(1)->state().selected);
    EXPECT_FALSE(rows->child(2)->state().selectable);
    EXPECT_EQ(rows->child(3)->text(QAccessible::Name), "2+2");
    EXPECT_EQ(rows->child(3)->text(QAccessible::Description), "4");

    // Selection counts rows without headers: 0 is the live card and 1 the matching entry, which is
    // child 3 in the accessibility tree.
    palette.setSelection(1);
    // Getting the same widget back also means that the interface fetched earlier still describes
    // the list on screen.
    EXPECT_EQ(shown().content(&window, 1, ScrollIntent{}), content) << "the same list takes the new selection";
    EXPECT_FALSE(rows->child(1)->state().selected);
    EXPECT_TRUE(rows->child(3)->state().selected);
}

// A long history scrolls under the kit's thin scroll bar, one bar however often the list is
// given new input.
TEST_F(HistoryScreen, ALongHistoryHasTheKitsThinScrollBar)
{
    // Each expression is different, so none is merged with the one before it, and 40 rows are more
    // than a 474-point view can hold.
    for (int i = 0; i < 40; ++i)
        history.record(QStringLiteral("%1+1").arg(i), QString::number(i + 1));
    kit::KitEnvironment environment;
    const auto shown = [&] {
        CalculatorHistoryServices services;
        services.history = &history;
        services.palette = &palette;
        services.evaluate = [](const QString&) { return std::optional<CalcResult>(); };
        services.numberFormat = [this] { return format; };
        services.coordinator = [this]() -> CalculatorCoordinator& { return *coordinator; };
        services.environment = &environment;
        services.scheduler = &scheduler;
        return CalculatorHistoryScreen(std::move(services));
    };
    palette.setQuery(QString());
    QWidget window;
    window.resize(750, 474);
    auto* list = qobject_cast<QAbstractScrollArea*>(shown().content(&window, 0, ScrollIntent{}));
    ASSERT_TRUE(list);
    list->setGeometry(0, 0, 750, 474);
    window.show();
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->findChildren<kit::ThinScrollbar*>().size(), 1);
    // The second call to content() updates the existing list. Adding a scroll bar on each update
    // would give two here.
    palette.setSelection(30);
    EXPECT_EQ(shown().content(&window, 30, ScrollIntent{}), list);
    EXPECT_EQ(list->findChildren<kit::ThinScrollbar*>().size(), 1);
}

TEST_F(HistoryScreen, KeysOnEntries)
{
    history.record("1000+234.5", "1,234.5");
    auto s = screen("");
    log.clear();
    s.activate(0);
    EXPECT_EQ(log, QStringList({"dismiss, focus back", "copy 1234.5"}));
    // Activating an entry copies it without recording it again.
    EXPECT_EQ(history.entries().value().size(), 1u);
    // The other activation copies the expression as it was typed, not the answer.
    EXPECT_TRUE(s.commandActivate(0));
    EXPECT_EQ(log.last(), "copy 1000+234.5");

    auto menu = s.actionMenuModel(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, "1000+234.5");
    ASSERT_EQ(menu->items.size(), 4u);
    // The third row opens a new section and is marked destructive, which sets it apart from the
    // copy rows above it.
    EXPECT_TRUE(menu->items[2].startsSection && menu->items[2].isDestructive);

    // False means that the row has no use for this chord.
    EXPECT_FALSE(s.rowCommand(PaletteChordCommand::commandShiftReturn, 0));
    dialogAnswer = 1;
    // Returns true although the dialog was refused, because the chord was handled; the entry is
    // still there afterwards.
    EXPECT_TRUE(s.rowCommand(PaletteChordCommand::controlShiftX, 0)); // asks first
    EXPECT_EQ(history.entries().value().size(), 1u);
    // dialogAnswer is still 1, so the entry could not have gone if this chord asked for
    // confirmation: removing a single entry happens at once.
    EXPECT_TRUE(s.rowCommand(PaletteChordCommand::controlX, 0));
    EXPECT_TRUE(history.entries().value().empty());
}

} // namespace
} // namespace kv::calc
