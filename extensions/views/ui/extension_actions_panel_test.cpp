/*
 * Checks the actions panel at two levels: the pure height calculation, and whole panels driven
 * through the factory of a command screen or built by hand. The test code plays the palette's
 * part: it filters the menu, hands it to the panel with a selection, and records what comes back
 * through the callbacks. Those callbacks carry shown rows, counted after filtering, while
 * shortcuts are looked up by model row, and several tests turn on that difference. Key, pointer
 * and wheel input is sent synchronously, and the spring-back runs on a manual clock, so no test
 * waits for real time.
 */
#include "extensions/views/ui/extension_actions_panel.h"

#include "extensions/views/extension_command_screen.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "platform/modifier_flags.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

ExtensionActionItem plain(const char* title, bool startsSection = false)
{
    ExtensionActionItem item;
    item.title = QString::fromUtf8(title);
    item.startsSection = startsSection;
    return item;
}

TEST(ExtensionActionsPanelTest, VisibleHeightEndsInTheMiddleOfTheLastFittingRow)
{
    // Half a point, so a section line leaves a fraction in the content height that a whole-number
    // result would lose.
    const double hairline = 0.5;
    struct Case {
        const char* name;
        std::vector<ExtensionActionItem> items;
        bool header;
        double scale;
        double content;
        double visible;
    };
    const std::vector<ExtensionActionItem> six(6, plain("a"));
    std::vector<ExtensionActionItem> sectioned = six;
    sectioned[0].startsSection = true; // the first row never gets a line
    sectioned[3].startsSection = true;
    // At scale 1 a row is 36 high with a gap of 1, so six rows take 6 × 36 + 5 = 221. The sixth
    // middle is 5 × 37 + 18 = 203, within the room round(37 × 5.5) = 204. In the sectioned list
    // the sixth middle falls to 218.5, past that room, so the list ends at the fifth row.
    const Case cases[] = {
        {"six plain rows", six, false, 1, 221, 203},
        {"three rows fit whole", std::vector<ExtensionActionItem>(3, plain("a")), false, 1, 110, 110},
        // The caption adds 23 to the content and to the room: the sixth middle (226) fits.
        {"six rows under a caption", six, true, 1, 244, 226},
        // A section gap of 16 and a hairline instead of the 1-point gap.
        {"a section in the middle", sectioned, false, 1, 221 + 15 + hairline, 181},
        {"none", {}, false, 1, 0, 0},
        // Scale 1.2: rows of 2 × 10 + 24 = 44; room round(45 × 5.5) = 248.
        {"six rows at 1.2", six, false, 1.2, 6 * 44 + 5, 247},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heights = ExtensionActionsPanel::listHeights(c.items, c.header, hairline, c.scale);
        EXPECT_DOUBLE_EQ(heights.content, c.content);
        EXPECT_DOUBLE_EQ(heights.visible, c.visible);
    }
}

// The extra text is spliced in right after the title, inside props, so it has to be empty or start
// with a comma. Nothing is escaped: a quote in a title would break the JSON.
QString actionJson(int id, const char* title, const char* extra = "")
{
    // The last two values go in with one arg call, so a percent sign followed by a digit in a
    // title is not taken for a placeholder.
    return QStringLiteral(R"({"id":%1,"type":"Action","props":{"title":"%2"%3},"children":[]})").arg(id).arg(QLatin1String(title),
                                                                                                          QLatin1String(extra));
}

// A list whose one item has eight actions in two sections, one destructive, two with shortcuts.
std::shared_ptr<const RenderTree> actionsTree()
{
    QString first, second;
    const char* titles[] = {"Open", "Copy Name", "Copy Path", "Paste", "Rename", "Move", "Share"};
    // Rows 0 to 3 go to the first section and 4 to 6 to the second. i % 4 is 0 at rows 0 and 4,
    // the first of each section, which therefore get no comma in front.
    for (int i = 0; i < 7; ++i) {
        const char* extra = i == 1 ? R"(,"onAction":{"$fn":"copy"},"shortcut":{"modifiers":["cmd","shift"],"key":"c"},"icon":"copy-clipboard-16")"
                                   : R"(,"onAction":{"$fn":"other"})";
        (i < 4 ? first : second) += (i % 4 ? QStringLiteral(",") : QString()) + actionJson(20 + i, titles[i], extra);
    }
    // Becomes model row 7, the last one, although its id is 30; the tests address actions by
    // position, not by id.
    second += u',' + actionJson(30, "Delete", R"(,"style":"destructive","onAction":{"$fn":"delete"},"shortcut":{"modifiers":["ctrl"],"key":"x"},"icon":"trash-16")");
    const QString root = QStringLiteral(
        R"({"id":1,"type":"List","props":{},"children":[{"id":2,"type":"List.Item","props":{"title":"Report.pdf","id":"r","actions":)"
        R"({"id":10,"type":"ActionPanel","props":{},"children":[{"id":11,"type":"ActionPanel.Section","props":{},"children":[%1]},)"
        R"({"id":12,"type":"ActionPanel.Section","props":{},"children":[%2]}]}},"children":[]}]})")
                             .arg(first, second);
    auto tree = RenderTree::fromJson(
        QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    // A fatal assertion cannot be used in a function that returns a value, so a failed parse is
    // recorded here and an empty tree is returned instead of reading an empty result.
    EXPECT_TRUE(tree);
    return std::make_shared<const RenderTree>(tree.value_or(RenderTree{}));
}

// Members are built in this order: the scheduler refers to the clock and the palette to the
// scheduler. The services and callbacks capture this, so the fixture must stay in place and
// outlive its panels; the tests declare it first, so it is destroyed last.
struct PanelFixture {
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    ExtensionSessionState state{ExtensionSessionState::Kind::rendered, {}, actionsTree()};
    std::vector<QString> dispatched;
    std::vector<int> activated;
    std::vector<int> selected;
    bool armed = false;
    QString query;

    ExtensionCommandScreen screen()
    {
        ExtensionCommandServices services;
        services.palette = &palette;
        services.environment = &kit;
        services.state = [this] { return state; };
        services.dispatch = [this](const QString& handler, const QString&) { dispatched.push_back(handler); };
        return ExtensionCommandScreen(services);
    }
    // The panel as the palette makes it for row 0.
    std::unique_ptr<ExtensionActionsPanel> make()
    {
        // The screen is a temporary, already destroyed when the factory is called below.
        const auto factory = screen().actionMenuPanel(0);
        EXPECT_TRUE(factory);
        PaletteMenuPanel::Callbacks callbacks;
        callbacks.activated = [this](int row) { activated.push_back(row); };
        callbacks.selectionChanged = [this](int row) { selected.push_back(row); };
        callbacks.hoverArmed = [this] { return armed; };
        callbacks.queryChanged = [this](const QString& text) { query = text; };
        // The cast is unchecked and holds only while the screen's factory builds this panel type.
        // The factory gets no parent, so the unique_ptr is the sole owner.
        return std::unique_ptr<ExtensionActionsPanel>(static_cast<ExtensionActionsPanel*>(factory(nullptr, callbacks)));
    }
    // Goes through the palette's own filter, so the source rows and section starts the panel
    // receives are those of a real query.
    FilteredMenu menu(const QString& typed = {}) { return makeActionMenu(screen().actionMenuModel(0), prepareMenuQuery(typed))->menu; }
};

PaletteKeyPress press(std::uint64_t flags)
{
    PaletteKeyPress p;
    p.keyCode = 8; // the key that types c
    p.characters = QStringLiteral("c");
    p.flags = flags;
    return p;
}

TEST(ExtensionActionsPanelTest, RowsFollowTheFilterAndChordsRunTheShownAction)
{
    PanelFixture f;
    const auto items = f.screen().actionItems(0);
    ASSERT_EQ(items.size(), 8u);
    // The tree's "cmd" is shown as the cap Ctrl and its key "c" in upper case, yet the chord
    // further down is pressed with the command flag.
    EXPECT_EQ(items[1].shortcutCaps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("C")}));
    EXPECT_TRUE(items[1].icon);
    EXPECT_TRUE(items[7].isDestructive);
    // Row 4 is Rename, the first action of the second section.
    EXPECT_TRUE(items[4].startsSection);
    // An action without an icon shows a bolt; a destructive symbol is drawn in red.
    ASSERT_TRUE(items[0].icon);
    EXPECT_EQ(items[0].icon->source, ExtensionImage::Source(ExtensionImage::Symbol{QStringLiteral("bolt")}));
    EXPECT_FALSE(items[0].icon->tint);
    ASSERT_TRUE(items[7].icon);
    EXPECT_TRUE(std::holds_alternative<ExtensionImage::Symbol>(items[7].icon->source));
    EXPECT_EQ(items[7].icon->tint, ExtensionImage::namedColor(QStringLiteral("raycast-red"), f.kit.isDark()));

    auto panel = f.make();
    EXPECT_EQ(static_cast<QLineEdit*>(panel->searchField())->placeholderText(), QStringLiteral("Search for actions…"));
    panel->present(f.menu(), 0);
    EXPECT_EQ(panel->header(), QStringLiteral("Report.pdf"));
    ASSERT_EQ(panel->items().size(), 8u);

    // "copy" keeps two rows of the first section; the shortcut's row is the first shown.
    panel->present(f.menu(QStringLiteral("copy")), 0);
    ASSERT_EQ(panel->items().size(), 2u);
    EXPECT_EQ(panel->items()[1].title, QStringLiteral("Copy Path"));
    EXPECT_FALSE(panel->items()[1].startsSection);
    // "na" keeps a row of each section: the line comes before the first kept row of the second.
    panel->present(f.menu(QStringLiteral("na")), 0);
    // The query matches Copy Name, model row 1, and Rename, model row 4.
    ASSERT_EQ(panel->items().size(), 2u);
    EXPECT_FALSE(panel->items()[0].startsSection);
    EXPECT_TRUE(panel->items()[1].startsSection);

    // Selects Copy Path, so a chord that merely ran the selection would report row 1 instead of 0.
    panel->present(f.menu(QStringLiteral("copy")), 1);
    // The letter alone is typing, even though an action's key is that letter.
    EXPECT_FALSE(panel->handleKey(press(0), u'c'));
    // Shift is missing: part of the declared modifiers is not enough.
    EXPECT_FALSE(panel->handleKey(press(modflags::kCommand), u'c'));
    EXPECT_TRUE(f.activated.empty());
    // With its modifiers it runs that row at once, whichever row is selected.
    EXPECT_TRUE(panel->handleKey(press(modflags::kCommand | modflags::kShift), u'c'));
    // Copy Name is model row 1 but shown row 0, and the shown row is what the callback gets.
    EXPECT_EQ(f.activated, std::vector<int>{0});
    // A shortcut whose action the filter left out is not the panel's to run.
    PaletteKeyPress x = press(modflags::kControl);
    // The key code stays that of c, so the match two steps below has to come from the characters
    // or the chord.
    x.characters = QStringLiteral("x");
    EXPECT_FALSE(panel->handleKey(x, u'x'));
    panel->present(f.menu(), 0);
    EXPECT_TRUE(panel->handleKey(x, u'x'));
    EXPECT_EQ(f.activated.back(), 7);

    // The offset from a gives the Qt key, as p is 15 letters on and yields Key_P. Two separate
    // events must end in the whole text, not just the last letter.
    for (const QChar c : QStringLiteral("pa")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (c.unicode() - 'a'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(panel->searchField(), &key);
    }
    EXPECT_EQ(f.query, QStringLiteral("pa"));
}

TEST(ExtensionActionsPanelTest, AChordRunsTheFirstShownRowThatDeclaresIt)
{
    // Move and Delete share a chord; with Move filtered out, the chord reaches Delete.
    kit::KitEnvironment kit;
    std::vector<int> activated;
    PaletteMenuPanel::Callbacks callbacks;
    callbacks.activated = [&](int row) { activated.push_back(row); };
    // Stands in for the shortcut lookup: it ignores the key and accepts any modifier for model
    // rows 0 and 1, so a panel that passed shown rows would also get a match for the wrong action.
    auto sharesChord = [](int row, const QString&, Qt::KeyboardModifiers modifiers) { return row <= 1 && modifiers != Qt::NoModifier; };
    ExtensionActionsPanel panel(kit, nullptr, {plain("Move"), plain("Delete"), plain("Share")}, sharesChord, callbacks);
    FilteredMenu menu;
    menu.items = {PopoverMenuItem{}, PopoverMenuItem{}};
    menu.items[0].title = QStringLiteral("Delete");
    menu.items[1].title = QStringLiteral("Share");
    // Runs parallel to the items: shown row 0 is model row 1, Delete, and shown row 1 is model row
    // 2, Share.
    menu.sourceRows = {1, 2};
    // Share is selected, so the expected 0 can only come from the chord's search: shown row 0 maps
    // to model row 1, which matches.
    panel.present(menu, 1);
    EXPECT_TRUE(panel.handleKey(press(modflags::kCommand | modflags::kShift), u'c'));
    EXPECT_EQ(activated, std::vector<int>{0});
}

TEST(ExtensionActionsPanelTest, PointerSelectsOnlyWhileArmedAndOnlyKeyboardMovesScroll)
{
    PanelFixture f;
    auto panel = f.make();
    panel->present(f.menu(), 0);
    panel->show();
    // Scans downwards for the first visible point of the row and steps 10 further in, clear of the
    // edge. A row scrolled out of view gives a negative point, which the checks below rely on.
    const auto rowCentre = [&](int row) {
        for (int y = 0; y < panel->height(); ++y)
            if (panel->rowAt(QPointF(40, y)) == row)
                return QPoint(40, y + 10);
        return QPoint(-1, -1);
    };
    const QPoint second = rowCentre(1);
    ASSERT_GE(second.y(), 0);
    QMouseEvent move(QEvent::MouseMove, second, panel->mapToGlobal(second), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &move);
    EXPECT_TRUE(f.selected.empty());
    f.armed = true;
    // The same event at the same point now selects, so the unarmed move before it must not have
    // been remembered as handled.
    QCoreApplication::sendEvent(panel.get(), &move);
    EXPECT_EQ(f.selected, std::vector<int>{1});
    // The panel only reports the hovered row; presenting it again as the selection is the
    // palette's step, done here by hand.
    panel->present(f.menu(), 1);
    EXPECT_EQ(panel->scrollOffset(), 0);

    // The keyboard reaches the last row, below the fold: the list scrolls to show it.
    EXPECT_LT(rowCentre(7).y(), 0);
    panel->present(f.menu(), 7);
    EXPECT_GT(panel->scrollOffset(), 0);
    // A click runs the row under the pointer.
    const QPoint last = rowCentre(7);
    // The press alone runs the row; no release is sent.
    QMouseEvent click(QEvent::MouseButtonPress, last, panel->mapToGlobal(last), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &click);
    EXPECT_EQ(f.activated, std::vector<int>{7});
}

// Eight actions scroll, so the wheel at the top pulls the rows down instead of scrolling, and
// they spring back on the panel's clock; a filtered list that fits does not move.
TEST(ExtensionActionsPanelTest, AListThatScrollsGivesAtItsEnds)
{
    PanelFixture f;
    auto panel = f.make();
    // Has to come before the wheel turns, so that the spring-back is timed by the manual clock.
    panel->setScheduler(f.scheduler);
    panel->present(f.menu(), 0);
    panel->show();
    // Sends an angle without pixel distance or scroll phase, as a notched mouse wheel does; 120 is
    // one notch, and positive turns towards the top.
    const auto wheel = [&](int angle) {
        QWheelEvent event(QPointF(40, 40), QPointF(40, 40), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.get(), &event);
    };
    // The first point of the first row, at rest.
    int top = 0;
    // Above the first row there is no row, and an empty optional also differs from 0, so the loop
    // walks through the margin. The check after it catches a row that was never found.
    while (top < panel->height() && panel->rowAt(QPointF(40, top)) != 0)
        ++top;
    ASSERT_LT(top, panel->height());
    wheel(120);
    EXPECT_GT(panel->overscroll(), 0);
    EXPECT_EQ(panel->scrollOffset(), 0);
    EXPECT_NE(panel->rowAt(QPointF(40, top)), 0); // the rows moved down under the pointer
    // Covers both the time the pull is held and the time it takes to return; advancing by the hold
    // alone would leave the rows displaced.
    f.scheduler.advance(kit::RubberBand::hold + kit::RubberBand::springReturn);
    EXPECT_EQ(panel->overscroll(), 0);
    EXPECT_EQ(panel->rowAt(QPointF(40, top)), 0);

    panel->present(f.menu(QStringLiteral("copy")), 0);
    // The earlier pull is already back at 0, so a value other than 0 here could only come from
    // this turn.
    wheel(120);
    EXPECT_EQ(panel->overscroll(), 0);
}

TEST(ExtensionActionsPanelTest, Screenshots)
{
    PanelFixture f;
    for (const auto size : {InterfaceSize::standard, InterfaceSize::larger})
        for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            f.kit.setInterfaceSize(size);
            f.kit.setAppearance(appearance);
            const QString suffix = (f.kit.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light"))
                                 + (size == InterfaceSize::standard ? QString() : QStringLiteral("-1.2"));
            const QString folder = kv::testing::screenshotFolder(QStringLiteral("extension-views"));
            // Made anew for each size and appearance, after the kit is set, so nothing is carried
            // over from the previous combination.
            auto panel = f.make();
            for (const auto& [typed, name] : {std::pair{QString(), QStringLiteral("actions-panel")},
                                              std::pair{QStringLiteral("zzz"), QStringLiteral("actions-panel-empty")}}) {
                // With "zzz" the list is meant to be empty while the selection is still 1, so this
                // also draws a selection that has no row.
                panel->present(f.menu(typed), 1);
                // The size is read after presenting, since the list decides the height. The extra
                // 32 leaves a margin of 16 on each side, and the fill is needed because a new
                // QImage starts uninitialised.
                QImage image(panel->size() + QSize(32, 32), QImage::Format_ARGB32);
                image.fill(f.kit.color(kit::DesignTokens::windowBackground()));
                panel->render(&image, QPoint(16, 16));
                // Only the saving is checked; the pictures are not compared with anything.
                EXPECT_TRUE(image.save(folder + u'/' + name + suffix + QStringLiteral(".png")));
            }
            // The width follows the interface scale: 320 × 1.2 = 384.
            EXPECT_EQ(panel->width(), size == InterfaceSize::standard ? 320 : 384);
        }
}

} // namespace
