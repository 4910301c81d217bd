// Offscreen screenshots of the calculator's views in light and dark, saved in the build folder
// ("screenshots/calculator-ui") for review: value, error and currency cards, opaque and
// translucent colour cards, and the history list. Each must show more than its background.
#include "testing/screenshots.h"
#include "calculator/currency_rate_store.h"
#include "calculator/currency_rates_json.h"
#include "calculator/ui/calculator_history_list_view.h"
#include "calculator/ui/calculator_lead_cards.h"
#include "calculator/ui/color_card.h"

#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/entry_tile_check.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_screen.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>

namespace kv::calc {
namespace {

// A rates source with no feed behind it. It reports itself unconfigured, so a press on the refresh
// button ends in showMessage with the reason. It keeps no pending request, which is why cancel()
// has nothing to do.
class NoFeed final : public CurrencyRatesSource {
public:
    bool isConfigured() const override { return false; }
    // Calls `done` with nothing before returning, so a caller would have its answer while still
    // inside its own call to fetchRates.
    void fetchRates(std::function<void(std::optional<FetchedRates>)> done) override { done(std::nullopt); }
    void cancel() override {}
};

// Carries no state of its own. The parameter is the appearance, and the instantiation at the end
// of the file supplies light and dark.
class CalculatorScreenshots : public ::testing::TestWithParam<kit::Appearance> {};

// Paints each kind of card into its own picture, then presses the badge's button, then renders the
// history list with the same cards object. The presses come after the pictures, so showMessage is
// set by the time a press needs it.
TEST_P(CalculatorScreenshots, CardsAndHistory)
{
    kit::KitEnvironment environment;
    environment.setAppearance(GetParam());
    // The suffix ends up in each file name, as in "value-card-dark.png", so the light and the dark
    // run do not overwrite each other's pictures.
    const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QColor background = GetParam() == kit::Appearance::dark ? QColor(30, 30, 34) : QColor(236, 236, 240);
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    // The file is written before the store is built, so it is there whenever the store reads it.
    // The rates are dated 3600 seconds, one hour, before the manual clock's present time. At 0.9
    // euros to the dollar, 10 USD gives the 9.00 EUR used below.
    const QString ratesFile = home.writeFile(
        "rates.json", encodeCurrencyRates({"USD", {{"USD", 1}, {"EUR", 0.9}}, toReferenceSeconds(clock.now()) - 3600}));
    NoFeed feed;
    kv::testing::ManualScheduler scheduler(clock);
    CurrencyRateStore rates(ratesFile, feed, clock, scheduler);
    // The cards keep references to the environment, the store and the clock. Those are declared
    // above, so they are destroyed after the cards.
    CalculatorLeadCards cards(environment, [] { return CalcNumberFormat::english(); }, rates, clock);

    // Builds a successful result whose two payload texts are both `answer`. The currency flag and
    // the badges keep their defaults, so a plain result shows no rates badge.
    auto result = [](std::string expression, std::string answer) {
        CalcResult r;
        r.expression = std::move(expression);
        r.payload = CalcResult::Value{answer, answer};
        return r;
    };
    CalcResult failed;
    failed.expression = "1/0";
    failed.payload = CalcResult::Error{"Can't divide by zero"};
    // Starts as an ordinary value. isCurrency is what brings up the rates badge and its refresh
    // button; the two badge texts name the currencies on either side.
    CalcResult money = result("10 USD to EUR", "9.00 EUR");
    money.isCurrency = true;
    money.sourceBadge = "US Dollar";
    money.targetBadge = "Euro";

    const QSize size(700, 160);
    // Paints one card on a picture filled with the background and saves it. The card gets the
    // picture less 10 points on each side, so 680 by 140 out of 700 by 160, which leaves the
    // background visible around its corners.
    auto shoot = [&](const QString& name, const std::function<void(QPainter&, const QRectF&)>& paint) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        {
            // The inner block ends the painter before the picture is counted and saved. An active
            // painter may still hold unfinished drawing.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(painter, QRectF(10, 10, size.width() - 20, size.height() - 20));
        }
        // A card that drew nothing would leave the single fill colour. Text and antialiased edges
        // bring in many blended shades, so more than 8 colours shows that something was painted.
        EXPECT_GT(testing::distinctColours(image), 8) << name.toStdString();
        // The result of save() is checked too, so a folder that cannot be written fails the test
        // instead of quietly leaving no picture.
        EXPECT_TRUE(image.save(testing::screenshotFolder(QStringLiteral("calculator-ui")) + "/" + name + "-" + suffix + ".png"));
    };
    shoot("value-card", [&](QPainter& p, const QRectF& r) { cards.paintCalculator(p, r, result("(2 + 3) × 4", "20"), true, false); });
    shoot("error-card", [&](QPainter& p, const QRectF& r) { cards.paintCalculator(p, r, failed, false, false); });
    shoot("currency-card", [&](QPainter& p, const QRectF& r) { cards.paintCalculator(p, r, money, false, false); });
    shoot("colour-card-opaque", [&](QPainter& p, const QRectF& r) { cards.paintColor(p, r, *ColorValue::parse("#ff8800"), true, false); });
    // The last two digits are the alpha: 0x66 is 102 of 255, or 40 percent, so what lies beneath
    // the swatch shows through.
    shoot("colour-card-translucent",
          [&](QPainter& p, const QRectF& r) { cards.paintColor(p, r, *ColorValue::parse("#ff880066"), false, false); });

    // The badge's refresh button: only on currency answers; without a feed it says why.
    std::vector<QString> messages;
    cards.showMessage = [&](const QString& m) { messages.push_back(m); };
    // The same size as the painted cards, but placed at the origin. The button's rectangle comes
    // back in the coordinates of the rectangle passed in, so its centre can go straight to
    // pressCalculator with the same `card`.
    const QRectF card(0, 0, 680, 140);
    EXPECT_FALSE(cards.refreshButton(card, result("2+2", "4")));
    const auto button = cards.refreshButton(card, money);
    ASSERT_TRUE(button);
    // A press beside the button returns false, meaning the card did not use it. The press on the
    // button returns true even though no refresh can run, because it was handled by giving the
    // reason.
    EXPECT_FALSE(cards.pressCalculator(card, card.center(), money));
    EXPECT_TRUE(cards.pressCalculator(card, button->center(), money));
    // One message after two presses: the press at the card's centre added none. The size is
    // asserted because front() on an empty vector is undefined.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().contains("no currency feed"));

    // The list paints its live row through the cards object, passed as a pointer. The tests below
    // that pass nullptr have no need of a currency card.
    CalculatorHistoryListView list(environment, &cards);
    list.resize(700, 420);
    CalculatorHistoryListView::Input input;
    input.live = result("2+2", "4");
    input.entries = {{QUuid::createUuid(), "Today", "2+2", "4"},
                     {QUuid::createUuid(), "Today", "10 USD to EUR", "9.00 EUR"},
                     {QUuid::createUuid(), "Yesterday", "sqrt(1,024)", "32"},
                     {QUuid::createUuid(), "Earlier", "1,000 × 1.05^10", "1,628.89"}};
    // Selects the second entry rather than the live row, so the picture includes a selected
    // history row.
    input.selectedID = input.entries[1].id;
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
    QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(background);
    // DrawChildren without DrawWindowBackground keeps the widget from painting its own background,
    // so the colour filled in above stays behind the rows. render() also works on a widget that
    // has not been shown.
    list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(testing::distinctColours(shot), 8);
    EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("calculator-ui")) + "/history-screen-" + suffix + ".png"));
}

// A history entry's tile is the launcher's own tile, continuous corners and all: painted where
// the row puts it, it matches the launcher's tile pixel for pixel.
TEST(CalculatorHistoryList, EntryTileIsTheLaunchersTile)
{
    kit::KitEnvironment environment;
    CalculatorHistoryListView list(environment, nullptr);
    list.resize(600, 200);
    CalculatorHistoryListView::Input input;
    input.entries = {{QUuid::createUuid(), "Today", "2+2", "4"}};
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::top), {});
    // The viewport is rendered, not the whole list, so pixel positions are the row coordinates
    // used below. The transparent start means a pixel with alpha was painted by the list.
    QImage shown(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    list.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);

    // Row: the header first, then the entry; the tile sits inside the row's insets of 8 and 6.
    const launcher_ui::LauncherRowMetrics metrics{1.0};
    // The 26-point square starts at x = 8 + 8 = 16. Its top is the 4-point top inset, then the
    // first header's height, then the row's inset of 6.
    const QRectF square(8 + 8, 4 + metrics.headerHeight(true) + 6, 26, 26);
    const launcher_ui::EntryTileComparison tile =
        launcher_ui::compareWithEntryTile(shown, square, QStringLiteral("plus.forwardslash.minus"), IconTint::green, environment.isDark());
    // Needed beside the next check, since two empty squares would also differ in no pixel. The
    // square has 26 × 26 = 676 pixels, and more than 300 of them must be painted.
    EXPECT_GT(tile.painted, 300) << "the launcher's tile is drawn in the square";
    EXPECT_EQ(tile.differing, 0);
}

// A long expression stops 10 + 12 + 10 points before the answer: the row's two gaps and the
// space between them.
TEST(CalculatorHistoryList, ALongExpressionKeepsItsSpaceBeforeTheAnswer)
{
    kit::KitEnvironment environment;
    CalculatorHistoryListView list(environment, nullptr);
    list.resize(600, 200);
    CalculatorHistoryListView::Input input;
    QStringList terms;
    for (int i = 1; i <= 60; ++i)
        terms << QString::number(i);
    // The 60 terms make 111 digits and 59 plus signs, 170 characters in all, far too wide for a
    // 600-point list, so the expression has to be cut. The answer is their true sum, 60 × 61 / 2 =
    // 1,830.
    input.entries = {{QUuid::createUuid(), "Today", terms.join(QStringLiteral("+")), QStringLiteral("1,830")}};
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::top), {});
    QImage shown(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    list.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const launcher_ui::LauncherRowMetrics metrics{1.0};
    // The vertical middle of the entry's row: the top of the 26-point tile, worked out as in the
    // tile test, plus half its height.
    const int middle = int(4 + metrics.headerHeight(true) + 6 + 13);
    // Says whether column x has ink in the 13 pixels around the row's middle. An alpha of 40 or
    // less out of 255 is ignored, so a faint antialiased fringe does not split a clear gap in two.
    const auto inked = [&](int x) {
        for (int y = middle - 6; y <= middle + 6; ++y)
            if (qAlpha(shown.pixel(x, y)) > 40)
                return true;
        return false;
    };
    // Finds the widest clear gap between two inked columns. `run` counts the clear columns since
    // the last ink and is compared when ink returns. With ink at 60 and next at 93, the 32 columns
    // between them are the gap. `seen` leaves out the space before the first ink, and the margin
    // after the last is not compared at all.
    int widest = 0, run = 0;
    bool seen = false;
    // Starts at x = 52, past the tile and the gap of 10 after it, so neither counts as text or as
    // the space being measured.
    for (int x = 8 + 8 + 26 + 10; x < shown.width(); ++x) {
        if (inked(x)) {
            if (seen)
                widest = std::max(widest, run);
            seen = true;
            run = 0;
        } else {
            ++run;
        }
    }
    // The spacing adds up to 10 + 12 + 10 = 32. The lower bound gives 2 pixels of tolerance for
    // glyph edges, and the upper one 12 for the room left by a character that did not fit. Gaps
    // between letters are much narrower, so the widest one is the gap before the answer.
    EXPECT_GE(widest, 30) << "the clear run between the cut expression and the answer";
    EXPECT_LE(widest, 44) << "less the width of a character the cut leaves unused";
}

// Selecting the live card, or without one the first calculation, brings back the list's very
// top, its header and top inset included, from wherever the list was scrolled.
TEST(CalculatorHistoryList, TheFirstRowRestsAtTheVeryTop)
{
    kit::KitEnvironment environment;
    CalculatorHistoryListView list(environment, nullptr);
    list.resize(600, 200);
    CalculatorHistoryListView::Input input;
    for (int i = 0; i < 30; ++i)
        input.entries.push_back({QUuid::createUuid(), "Today", QStringLiteral("%1+1").arg(i), QString::number(i + 1)});
    // Both cases run on the same list: first with a live card, then without one. Each pass scrolls
    // down for itself before testing the way back.
    for (const bool live : {true, false}) {
        if (live)
            input.live = CalcResult{"2+2", {}, {}, CalcResult::Value{"4", "4"}};
        else
            input.live.reset();
        // First moves the selection to entry 25 so the list has to scroll away from the top. The
        // assertion on the scroll value proves it did; otherwise the later value of 0 would show
        // nothing.
        input.liveSelected = false;
        input.selectedID = input.entries[25].id;
        list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
        ASSERT_GT(list.verticalScrollBar()->value(), 100) << live;
        // Moves the selection to the first selectable row. Just one of liveSelected and selectedID
        // names it: the live card clears the ID, and without a live card the first entry's ID is
        // used.
        input.liveSelected = live;
        input.selectedID = live ? std::nullopt : std::optional(input.entries.front().id);
        list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
        // Must be exactly 0. Scrolling just far enough to show the row itself would leave the
        // header and the inset above it out of view.
        EXPECT_EQ(list.verticalScrollBar()->value(), 0) << live;
    }
    // A larger interface size chosen while the list shows lays its rows out again, taller.
    const int before = list.verticalScrollBar()->maximum();
    // show() is not called again after this change, so the larger scroll range must come from the
    // list's own response to the environment.
    environment.setInterfaceSize(InterfaceSize::larger);
    EXPECT_GT(list.verticalScrollBar()->maximum(), before);
}

// The arrow between the two columns of the calculator card and of the colour card is the symbol
// in the title-3 font (15 points, semibold): its ink matches that drawing, at scales 1 and 1.2.
TEST(CalculatorLeadCard, TheArrowBetweenTheColumnsIsTheTitleThreeSymbol)
{
    // The ink's width: pixels at least half as opaque as the most opaque one around.
    const auto inkWidth = [](const QImage& image, const QRectF& around) {
        // Measured areas can reach beyond the picture, and QImage::pixel() has no valid answer
        // there, so such points are skipped.
        const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < image.width() && y < image.height(); };
        // The first pass finds the highest alpha; the second keeps pixels with at least half of
        // it. If the highest is 100, a pixel of 50 counts and one of 49 does not. The width
        // therefore does not depend on how translucent the arrow's colour is. In an empty area the
        // test for more than 0 matters, or every clear pixel would count.
        int strongest = 0;
        for (int y = int(around.top()); y < int(around.bottom()); ++y)
            for (int x = int(around.left()); x < int(around.right()); ++x)
                if (inside(x, y))
                    strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        int left = image.width(), right = -1;
        for (int y = int(around.top()); y < int(around.bottom()); ++y)
            for (int x = int(around.left()); x < int(around.right()); ++x)
                if (inside(x, y) && strongest > 0 && qAlpha(image.pixel(x, y)) * 2 >= strongest) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Both ends are included, hence the + 1: columns 10 to 19 are 10 wide. With no ink,
        // `right` stays at -1 and the width is 0.
        return right < left ? 0 : right - left + 1;
    };
    for (const InterfaceSize size : {InterfaceSize::standard, InterfaceSize::larger}) {
        kit::KitEnvironment environment;
        environment.setInterfaceSize(size);
        const double scale = environment.metrics().scale;
        const QFont title3 = environment.font(kit::FontToken{kit::TextStyle::title, QFont::DemiBold, false, 15});
        // The arrow's square is 0.8 of the title font's line height, rounded up first. The same
        // side goes to the reference drawing and to colorCardLayout, so both refer to one symbol
        // size.
        const double side = std::ceil(QFontMetricsF(title3).height()) * 0.8;
        QImage reference(64, 64, QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            kit::drawSymbol(painter, QStringLiteral("arrow.right"), QRectF(8, 8, side, side),
                            environment.color(kit::DesignTokens::textTertiary()), 600);
        }
        const int expected = inkWidth(reference, QRectF(0, 0, 64, 64));
        // Guards the comparison below: if the symbol drew nothing in both places, the widths would
        // agree at 0.
        ASSERT_GT(expected, 5);

        // The colour card: only the arrow is drawn between the column's text and the swatch.
        const QRectF card(0, 0, 720, 130 * scale);
        QImage shown(card.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        {
            QPainter painter(&shown);
            painter.setRenderHint(QPainter::Antialiasing);
            paintColorCard(painter, environment, card, *ColorValue::parse("#3366ff"), false, false);
        }
        const ColorCardLayout layout = colorCardLayout(card, side, environment.metrics());
        // The layout only says where to look; the width itself is measured from painted pixels.
        // The band reaches 6 points further left and right, so an arrow drawn too wide is not
        // clipped to the expected width, and loses 4 points at the top and bottom.
        const QRectF band = layout.arrow.adjusted(-6, 4, 6, -4);
        // One pixel of tolerance, since the arrow may start at a fraction of a pixel while the
        // reference starts at a whole one, which shifts the half-opaque edges.
        EXPECT_NEAR(inkWidth(shown, band), expected, 1) << scale;
    }
}

// The launcher fixture's catalogue with the calculator's cards plugged in. The pointer is
// borrowed, so the cards are declared before the catalogue in each test and outlive it. Left null,
// it supplies no card views.
class CardCatalogue final : public launcher_ui::fixture::Catalogue {
public:
    launcher_ui::LeadCardViews* cards = nullptr;
    launcher_ui::LeadCardViews* leadCardViews() override { return cards; }
};

// The rates badge's refresh button in the launcher list: under the pointer its arrow lights up
// and its tooltip names it; the rest of the card has no tooltip, and leaving it puts the arrow
// back.
// Assistive technology reads the launcher's calculator card as the card shows it: the question,
// then the answer in the user's number style with the rates' freshness, not only "Calculator".
TEST(CalculatorLeadCard, AssistiveTechnologyReadsTheQuestionAndTheAnswer)
{
    kit::KitEnvironment environment;
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const QString ratesFile = home.writeFile(
        "rates.json", encodeCurrencyRates({"USD", {{"USD", 1}, {"EUR", 0.9}}, toReferenceSeconds(clock.now()) - 60}));
    NoFeed feed;
    CurrencyRateStore rates(ratesFile, feed, clock, scheduler);
    CalcNumberFormat format = CalcNumberFormat::english();
    // The format is captured by reference, so assigning to `format` later changes what these same
    // cards answer on their next call.
    CalculatorLeadCards cards(environment, [&format] { return format; }, rates, clock);
    CalcResult sum = launcher_ui::calcValue("1.5 + 1", "2.5", true);
    CalcResult money = launcher_ui::calcValue("10 USD to EUR", "9.00 EUR", false);
    money.isCurrency = true;

    CardCatalogue catalogue;
    catalogue.cards = &cards;
    // Gives the same result for whatever is typed. The name checked below, "1.5 + 1", therefore
    // comes from the result and not from the query "1.5+1".
    catalogue.calculator = [&sum](const QString&) { return std::optional<CalcResult>(sum); };
    PaletteState palette(scheduler);
    launcher_ui::LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    palette.setQuery(QStringLiteral("1.5+1"));
    auto screen = host.makeScreen();
    // Declared after the window and the screen, so the widget is deleted before either of them.
    std::unique_ptr<QWidget> slot(screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top)));
    slot->setGeometry(window.rect());
    slot->show();
    launcher_ui::LauncherListView* list = host.list();
    ASSERT_TRUE(list);
    // Drops an accessibility interface that Qt may have cached while the list was being set up, so
    // the next query builds one for the list as it now stands.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    // The card's position among the list's rows is also its child number in the accessibility
    // tree. It stays at -1 when no row is a card, which the assertion catches before it is used as
    // an index.
    int card = -1;
    for (int i = 0; i < int(list->rows().size()); ++i)
        if (list->rows()[std::size_t(i)].kind == launcher_ui::LauncherListRow::Case::card)
            card = i;
    ASSERT_GE(card, 0);
    ASSERT_GT(rows->childCount(), card);
    EXPECT_EQ(rows->child(card)->text(QAccessible::Name), QStringLiteral("1.5 + 1"));
    EXPECT_EQ(rows->child(card)->text(QAccessible::Description), QStringLiteral("2.5"));

    // Decimal comma and grouping point. The result still holds "1.5 + 1" and "2.5"; the conversion
    // happens when the text is asked for.
    format = {U',', U'.', 3, std::nullopt};
    const auto comma = cards.calculatorAccessibleText(sum);
    ASSERT_TRUE(comma);
    EXPECT_EQ(comma->first, QStringLiteral("1,5 + 1"));
    EXPECT_EQ(comma->second, QStringLiteral("2,5"));
    format = CalcNumberFormat::english();
    const auto withRates = cards.calculatorAccessibleText(money);
    ASSERT_TRUE(withRates);
    // Only the start is compared, because the wording of the fetch time follows "Updated ".
    EXPECT_TRUE(withRates->second.startsWith(QStringLiteral("9.00 EUR, Updated "))) << withRates->second.toStdString();
    // The colour card: its text in the default format, then that format's name.
    const auto red = cards.colorAccessibleText(*ColorValue::parse("#ff000080"));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->first, QStringLiteral("#FF000080"));
    EXPECT_EQ(red->second, QStringLiteral("Hex with Alpha"));
}

// The card's refresh button is painted, so assistive technology finds it as an action of the
// card's row, in the launcher and in the history's live row alike; pressing it there does what a
// click does (here, with no feed set, says so), and a card without the badge offers nothing.
TEST(CalculatorLeadCard, AssistiveTechnologyCanPressTheRefreshButton)
{
    kit::KitEnvironment environment;
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const QString ratesFile = home.writeFile(
        "rates.json", encodeCurrencyRates({"USD", {{"USD", 1}, {"EUR", 0.9}}, toReferenceSeconds(clock.now()) - 60}));
    NoFeed feed;
    CurrencyRateStore rates(ratesFile, feed, clock, scheduler);
    CalculatorLeadCards cards(environment, [] { return CalcNumberFormat::english(); }, rates, clock);
    QStringList messages;
    cards.showMessage = [&messages](const QString& message) { messages << message; };
    CalcResult money = launcher_ui::calcValue("10 USD to EUR", "9.00 EUR", false);
    money.isCurrency = true;
    CalcResult shown = money;

    CardCatalogue catalogue;
    catalogue.cards = &cards;
    // Reads `shown` by reference, so assigning another result to it changes the card for the next
    // screen.
    catalogue.calculator = [&shown](const QString&) { return std::optional<CalcResult>(shown); };
    PaletteState palette(scheduler);
    launcher_ui::LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    std::vector<std::unique_ptr<PaletteScreen>> screens; // the list reads its screen's rows
    // Shows a new screen for `query` and returns the action interface of its card row, or null
    // when there is no list or no card. The result is used only until the next call, which drops
    // the list's cached interface.
    const auto cardActions = [&](const QString& query) -> QAccessibleActionInterface* {
        palette.setQuery(query);
        screens.push_back(host.makeScreen());
        screens.back()->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top))->setGeometry(window.rect());
        launcher_ui::LauncherListView* list = host.list();
        if (!list)
            return nullptr;
        if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(list))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; rows && i < int(list->rows().size()); ++i)
            if (list->rows()[std::size_t(i)].kind == launcher_ui::LauncherListRow::Case::card)
                return rows->child(i) ? rows->child(i)->actionInterface() : nullptr;
        return nullptr;
    };
    QAccessibleActionInterface* action = cardActions(QStringLiteral("10 usd to eur"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->actionNames(), QStringList{QStringLiteral("Refresh Exchange Rates")});
    action->doAction(QStringLiteral("Refresh Exchange Rates"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Exchange rates can't be refreshed: no currency feed is set.")});

    // An answer without currencies keeps its action interface but lists no names, so nothing is
    // offered that the card does not show.
    shown = launcher_ui::calcValue("2 + 2", "4", true);
    action = cardActions(QStringLiteral("2+2"));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->actionNames().isEmpty());

    // Cleared so that the single message counted at the end can only come from the history's row.
    messages.clear();
    CalculatorHistoryListView history(environment, &cards);
    history.resize(600, 300);
    CalculatorHistoryListView::Input input;
    input.live = money;
    history.show(input, ScrollIntent::make(ScrollIntent::Kind::top), {});
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(&history))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(&history);
    ASSERT_TRUE(rows && rows->childCount() == 2); // the section's heading, then the live card
    EXPECT_TRUE(rows->child(0)->actionInterface()->actionNames().isEmpty());
    QAccessibleActionInterface* live = rows->child(1)->actionInterface();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->actionNames(), QStringList{QStringLiteral("Refresh Exchange Rates")});
    live->doAction(QStringLiteral("Refresh Exchange Rates"));
    EXPECT_EQ(messages.size(), 1);
}

// While the rates refresh, the history's live currency card is drawn again and again, so its
// arrow turns there as in the launcher; once the refresh ends the drawing stops.
TEST(CalculatorHistoryList, TheLiveCurrencyCardsArrowTurnsWhileTheRatesRefresh)
{
    kit::KitEnvironment environment;
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const QString ratesFile = home.writeFile(
        "rates.json", encodeCurrencyRates({"USD", {{"USD", 1}, {"EUR", 0.9}}, toReferenceSeconds(clock.now()) - 60}));
    NoFeed feed;
    CurrencyRateStore rates(ratesFile, feed, clock, scheduler);
    CalculatorLeadCards cards(environment, [] { return CalcNumberFormat::english(); }, rates, clock);
    CalculatorHistoryListView list(environment, &cards);
    list.resize(600, 300);
    // Counts the paint events on their way to the viewport. Returning false lets each event
    // through, so the list really paints and can ask for its next frame.
    struct PaintCounter final : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // A scroll area paints its contents in the viewport, so the filter goes there and not on the
    // list.
    list.viewport()->installEventFilter(&counter);
    CalculatorHistoryListView::Input input;
    input.live = launcher_ui::calcValue("10 USD to EUR", "9.00 EUR", false);
    input.live->isCurrency = true;
    input.liveSelected = true;
    // Set by hand, because NoFeed answers at once and would leave no refresh in progress to watch.
    // It is set before the list gets its input, so the first paint already finds it on.
    rates.isRefreshing().set(true);
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::top), {});
    // The list's own show(input, …) hides QWidget::show(), so putting the widget on screen needs
    // the qualified name.
    list.QWidget::show();
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        QApplication::processEvents();
        // Showing a widget may paint it more than once, so a single paint proves nothing; four
        // point to repeated drawing.
        return counter.paints >= 4;
    })) << "drawn again while the refresh runs";
    rates.isRefreshing().set(false);
    // The next frame sees the refresh over and draws no more.
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        QApplication::processEvents();
        // Looks for 200 milliseconds without a paint and tries again if one arrives, so a frame
        // already on its way when the refresh ended does not fail the test.
        const int before = counter.paints;
        kv::testing::spinFor(std::chrono::milliseconds(200));
        return counter.paints == before;
    }));
}

// Works out where the list puts the card, asks the cards for the button's rectangle there, and
// sends mouse and help events to the viewport. The list has to pass them on to the same cards
// object, whose refreshHovered() is then read.
TEST(CalculatorLeadCard, RefreshButtonLightsUpAndNamesItselfUnderThePointer)
{
    kit::KitEnvironment environment;
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const QString ratesFile = home.writeFile(
        "rates.json", encodeCurrencyRates({"USD", {{"USD", 1}, {"EUR", 0.9}}, toReferenceSeconds(clock.now()) - 60}));
    NoFeed feed;
    CurrencyRateStore rates(ratesFile, feed, clock, scheduler);
    CalculatorLeadCards cards(environment, [] { return CalcNumberFormat::english(); }, rates, clock);
    CalcResult money = launcher_ui::calcValue("10 USD to EUR", "9.00 EUR", false);
    money.isCurrency = true;

    CardCatalogue catalogue;
    catalogue.cards = &cards;
    catalogue.calculator = [&money](const QString&) { return std::optional<CalcResult>(money); };
    PaletteState palette(scheduler);
    launcher_ui::LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    palette.setQuery(QStringLiteral("10 usd to eur"));
    auto screen = host.makeScreen();
    std::unique_ptr<QWidget> slot(screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top)));
    slot->setGeometry(window.rect());
    slot->show();
    // Applies the layout now instead of on a later pass of the event loop, so the row rectangles
    // read below are final.
    if (slot->layout())
        slot->layout()->activate();
    launcher_ui::LauncherListView* list = host.list();
    ASSERT_TRUE(list);
    const auto cardRow = std::find_if(list->rows().begin(), list->rows().end(), [](const launcher_ui::LauncherListRow& r) {
        return r.kind == launcher_ui::LauncherListRow::Case::card;
    });
    ASSERT_NE(cardRow, list->rows().end());
    const QRectF row = *list->rowRect(cardRow->id);
    const double side = launcher_ui::LauncherRowMetrics{environment.metrics().scale}.paddingSide();
    // Rebuilds the rectangle the list gives the card: the row less the side padding, less 4 scaled
    // points of height, and moved from content to viewport coordinates by the scroll offset. A
    // different rectangle here would put the button's centre in the wrong place.
    const QRectF card(side, row.top() - list->scrollOffset(), row.width() - 2 * side, row.height() - environment.scaled(4));
    const auto button = cards.refreshButton(card, money);
    ASSERT_TRUE(button);

    QWidget* viewport = list->viewport();
    auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // Asks for a tooltip as Qt does when the pointer rests, and returns its text, or an empty
    // string when none is visible.
    auto tooltip = [&](QPointF at) {
        QHelpEvent event(QEvent::ToolTip, at.toPoint(), viewport->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A hidden tooltip fades out first.
    auto tooltipGone = [] { return kv::testing::waitUntil([] { return !QToolTip::isVisible(); }); };
    move(card.center());
    EXPECT_FALSE(cards.refreshHovered());
    EXPECT_EQ(tooltip(card.center()), QString());
    move(button->center());
    EXPECT_TRUE(cards.refreshHovered());
    EXPECT_EQ(tooltip(button->center()), QStringLiteral("Refresh Exchange Rates"));
    QImage hovered(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    hovered.fill(QColor(236, 236, 240));
    viewport->render(&hovered);
    EXPECT_TRUE(hovered.save(testing::screenshotFolder(QStringLiteral("calculator-ui")) + "/currency-card-refresh-hovered-light.png"));
    move(card.center());
    EXPECT_FALSE(cards.refreshHovered());
    // A tooltip request away from the button must also take down the one still showing from
    // before.
    tooltip(card.center());
    EXPECT_TRUE(tooltipGone());
    // Hovers the button again, so the leave event that follows has a highlight to clear. No mouse
    // move comes with it, so leaving alone must put the arrow back.
    move(button->center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list, &leave);
    EXPECT_FALSE(cards.refreshHovered());
}

// Runs the card and history pictures twice, once for each appearance.
INSTANTIATE_TEST_SUITE_P(Appearances, CalculatorScreenshots, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv::calc
