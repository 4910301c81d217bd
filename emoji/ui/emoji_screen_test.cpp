#include "emoji/ui/emoji_screen.h"

#include "emoji/emoji_coordinator.h"
#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "emoji/ui/emoji_glyph_images.h"
#include "emoji/ui/emoji_grid_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "palette/kit/ui/scroll_masks.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPainter>
#include <QDir>
#include <QGlyphRun>
#include <QGraphicsEffect>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

namespace kv {
namespace {

QString scalar(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

class EmojiScreenTest : public ::testing::Test {
protected:
    EmojiScreenTest()
    {
        index.apply(EmojiIndex::prepare(builtInEmojiCatalog(), {}));
        palette.switchTo(PaletteMode::emoji);
    }
    EmojiScreen screen() { return EmojiScreen(context); }
    std::int64_t rowOf(const QString& glyph, const QString& section)
    {
        const EmojiScreen built = screen();
        for (const EmojiGridSection& s : built.sections())
            if (s.title == section)
                for (std::size_t i = 0; i < s.entries.size(); ++i)
                    if (s.entries[i].glyph == glyph)
                        return s.start + std::int64_t(i);
        return -1;
    }

    QTemporaryDir dir;
    testing::ManualClock clock;
    EmojiIndex index;
    FrequentEmojiStore frequent{dir.filePath(QStringLiteral("f.json")), clock};
    PinnedEmojiStore pinned{dir.filePath(QStringLiteral("p.json"))};
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    std::vector<QString> pasted, copied, kept;
    EmojiSkinTone tone = EmojiSkinTone::none;
    EmojiCoordinator coordinator{EmojiCoordinator::Services{
        frequent, [this] { return tone; }, [this](const QString& t) { pasted.push_back(t); },
        [this](const QString& t) { kept.push_back(t); }, [this](const QString& t) { copied.push_back(t); }}};
    std::vector<QString> messages;
    EmojiScreenContext context{index, frequent, pinned, palette, kit, [this]() -> EmojiCoordinator& { return coordinator; },
                               [this] { return tone; }, [] { return EmojiGridColumns::eight; }, [] {},
                               [this](const QString& m) { messages.push_back(m); }};
};

TEST_F(EmojiScreenTest, BlankQuerySectionsStartAfterPinsAndFrequentUses)
{
    pinned.toggle(scalar(0x1F600));
    pinned.toggle(QStringLiteral("not in the catalogue"));
    pinned.toggle(scalar(0x1F44D));
    for (const char32_t c : {0x1F436, 0x1F431, 0x1F34E, 0x1F697, 0x26BD})
        frequent.recordUse(scalar(c));
    const auto sections = screen().sections();
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, QStringLiteral("Pinned"));
    EXPECT_EQ(sections[0].entries.size(), 2u);
    EXPECT_EQ(sections[1].title, QStringLiteral("Frequently Used"));
    EXPECT_EQ(sections[1].start, 2);
    EXPECT_EQ(sections[1].entries.front().glyph, scalar(0x26BD)) << "most recent first";
    EXPECT_EQ(sections[2].title, QStringLiteral("Smileys & People"));
    EXPECT_EQ(sections[2].start, 7);
    EXPECT_EQ(sections.size(), 16u);

    palette.setQuery(QStringLiteral("grinning"));
    palette.setEmojiCategoryFilter(EmojiCategoryFilter{EmojiCategoryFilter::Kind::pinned, {}});
    const auto pinnedResults = screen().sections();
    ASSERT_EQ(pinnedResults.size(), 1u);
    EXPECT_EQ(pinnedResults[0].title, QStringLiteral("Results"));
    ASSERT_EQ(pinnedResults[0].entries.size(), 1u);
    EXPECT_EQ(pinnedResults[0].entries[0].glyph, scalar(0x1F600));
    palette.setQuery(QStringLiteral("zzzzqqq"));
    EXPECT_TRUE(screen().sections().empty());
}

// The header's button names the filter in force and opens the category menu.
TEST_F(EmojiScreenTest, TheCategoryButtonNamesTheFilter)
{
    int toggled = 0;
    context.toggleFilterMenu = [&] { ++toggled; };
    QWidget parent;
    auto* button = qobject_cast<QAbstractButton*>(screen().headerControl(&parent, nullptr));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Filter by category  Ctrl+P"));
    button->click();
    EXPECT_EQ(toggled, 1);
    palette.setEmojiCategoryFilter(EmojiCategoryFilter{EmojiCategoryFilter::Kind::pinned, {}});
    EXPECT_EQ(screen().headerControl(&parent, button), button) << "the button is kept across renders";

    // Its menu sets "All Categories" apart from the rest by one separator.
    const auto menu = EmojiScreen::filterMenu(palette);
    ASSERT_GT(menu.items.size(), 3u);
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        EXPECT_EQ(menu.items[i].startsSection, i == 1) << menu.items[i].title.toStdString();
}

TEST_F(EmojiScreenTest, GridItemsAndGeometry)
{
    EmojiGridSection flags{QStringLiteral("Flags"), std::vector<EmojiEntry>(20), 0};
    const auto items = emojiGridItems({flags}, 8);
    QStringList ids;
    for (const EmojiGridItem& item : items)
        ids.append(item.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("Flags-header"), QStringLiteral("Flags-row-0"), QStringLiteral("Flags-row-1"),
                                QStringLiteral("Flags-row-2")}));
    EXPECT_EQ(items.back().entries.size(), 4u);
    EXPECT_TRUE(items.back().isLastInSection);
    EXPECT_EQ(emojiSelectedRowID({flags}, 17, 8), QStringLiteral("Flags-row-2"));
    EXPECT_FALSE(emojiSelectedRowID({flags}, 20, 8));

    EXPECT_DOUBLE_EQ(emojiCellSize(6, 1), 113);
    EXPECT_DOUBLE_EQ(emojiCellSize(8, 1), 82.75);
    EXPECT_DOUBLE_EQ(emojiCellSize(10, 1), 64.6);
    EXPECT_NEAR(emojiCellSize(6, 1.2), 812.0 / 6, 1e-9);
    EXPECT_EQ(emojiColumnAt(100, 8, 8, 1), 1);
    EXPECT_FALSE(emojiColumnAt(85, 8, 8, 1));
    EXPECT_FALSE(emojiColumnAt(100, 1, 8, 1)) << "past the last entry";
    EXPECT_DOUBLE_EQ(emojiGlyphFontSize(64.6), 31.008);
    EXPECT_DOUBLE_EQ(emojiGlyphFontSize(113), 52);
}

TEST_F(EmojiScreenTest, SendingRecordsTheBareGlyphAndPastesTheTonedOne)
{
    tone = EmojiSkinTone::dark;
    palette.setQuery(QStringLiteral("thumbs up"));
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Paste"));
    screen().activate(0);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0], scalar(0x1F44D) + scalar(0x1F3FF));
    EXPECT_EQ(frequent.records().front().glyph, scalar(0x1F44D));
    palette.setQuery(QStringLiteral("rightwards arrow"));
    EXPECT_TRUE(screen().commandActivate(0));
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("→")});
    EXPECT_TRUE(screen().optionActivate(0));
    EXPECT_EQ(kept, std::vector<QString>{QStringLiteral("→")});
    EXPECT_FALSE(screen().commandActivate(5000)) << "a stale row does nothing";
    palette.setPasteTarget(PasteTarget{QStringLiteral("Text Editor"), std::nullopt});
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Paste to Text Editor"));
}

TEST_F(EmojiScreenTest, PinningKeepsTheSameEmojiSelected)
{
    const QString dog = scalar(0x1F436);
    const std::int64_t row = rowOf(dog, QStringLiteral("Animals & Nature"));
    ASSERT_GE(row, 0);
    palette.setSelection(row);
    ASSERT_TRUE(screen().rowCommand(PaletteChordCommand::commandPeriod, row));
    EXPECT_EQ(pinned.glyphs(), QStringList{dog});
    EXPECT_EQ(palette.selection(), row + 1) << "the Pinned section grew above it";
    // Unpinned from inside Pinned: the selection stays at the same place.
    pinned.toggle(scalar(0x1F431));
    palette.setSelection(0);
    screen().togglePin(dog);
    EXPECT_EQ(palette.selection(), 0);

    // Moving pins: the first one cannot go up; moving follows the selection.
    pinned.toggle(dog);
    palette.setSelection(0);
    screen().movePinned(scalar(0x1F431), -1);
    EXPECT_EQ(pinned.glyphs().front(), scalar(0x1F431));
    screen().movePinned(scalar(0x1F431), +1);
    EXPECT_EQ(pinned.glyphs(), (QStringList{dog, scalar(0x1F431)}));
    EXPECT_EQ(palette.selection(), 1);
}

TEST_F(EmojiScreenTest, ZoomAndTheActionMenu)
{
    screen().applyZoom(EmojiGridZoom::zoomIn);
    screen().applyZoom(EmojiGridZoom::zoomIn);
    EXPECT_EQ(palette.emojiGridColumnsOverride(), EmojiGridColumns::six);
    auto menu = screen().actionMenuModel(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, QStringLiteral("Grinning Face"));
    QStringList titles;
    for (const auto& item : menu->items)
        titles.append(item.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Paste"), QStringLiteral("Copy to Clipboard"),
                                   QStringLiteral("Paste and Keep Window Open"), QStringLiteral("Pin Emoji"),
                                   QStringLiteral("Actual Size"), QStringLiteral("Zoom In"), QStringLiteral("Zoom Out")}));
    EXPECT_TRUE(menu->items[4].isEnabled);
    EXPECT_FALSE(menu->items[5].isEnabled) << "six columns is the largest";
    menu->items[4].action();
    EXPECT_FALSE(palette.emojiGridColumnsOverride()) << "back to the default removes the override";
    screen().applyZoom(EmojiGridZoom::zoomOut);
    screen().applyZoom(EmojiGridZoom::zoomIn);
    EXPECT_FALSE(palette.emojiGridColumnsOverride());
    EXPECT_FALSE(screen().actionMenuModel(99999));

    // Each key of an item's chord is its own key cap, as in every other menu.
    menu = screen().actionMenuModel(0);
    ASSERT_TRUE(menu);
    std::vector<QStringList> caps;
    for (const auto& item : menu->items)
        caps.push_back(kit::shortcutKeyCaps(item.shortcut.value_or(QString())));
    EXPECT_EQ(caps[1], (QStringList{QStringLiteral("Ctrl"), QStringLiteral("\u21b5")}));
    EXPECT_EQ(caps[2], (QStringList{QStringLiteral("Alt"), QStringLiteral("\u21b5")}));
    EXPECT_EQ(caps[3], (QStringList{QStringLiteral("Ctrl"), QStringLiteral(".")}));
    EXPECT_EQ(caps[5], (QStringList{QStringLiteral("Ctrl"), QStringLiteral("+")}));
    EXPECT_EQ(caps[6], (QStringList{QStringLiteral("Ctrl"), QStringLiteral("-")}));
}

TEST_F(EmojiScreenTest, PinsBeyondTheLimitAreRefusedWithAMessage)
{
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many.append(QStringLiteral("x%1").arg(i));
    pinned.replaceGlyphs(many);
    screen().togglePin(scalar(0x1F600));
    EXPECT_EQ(pinned.glyphs().size(), 3000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("3,000")));
}

TEST_F(EmojiScreenTest, ArrowKeysFollowTheGrid)
{
    palette.setQuery(QStringLiteral("grinning"));
    const std::int64_t n = screen().rowCount();
    ASSERT_GE(n, 2);
    EXPECT_EQ(screen().movedSelection(+1, true, n - 1), n - 1);
    EXPECT_EQ(screen().movedSelection(-1, true, 0), 0);
    palette.setQuery(QStringLiteral("grinning face with sweat"));
    if (screen().rowCount() == 1) {
        EXPECT_FALSE(screen().movedSelection(+1, true, 0)) << "one emoji leaves Left and Right to the field";
    }
}

// The selected cell's glow carries the emoji's own colour, more saturated, spread by the blur
// well beyond the glyph, and never fully opaque.
TEST(EmojiCellGlowTest, TheGlowIsTheEmojisColourSpreadToTheCellsEdges)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != QLatin1String("Noto Color Emoji"))
        GTEST_SKIP() << "no colour emoji font";
    const QImage glow = emojiCellGlow(QStringLiteral("\u2764\uFE0F"), font, Qt::black, 100, 1.0);
    ASSERT_EQ(glow.size(), QSize(100, 100));
    int reddest = 0;
    int strongestAlpha = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QColor c = QColor::fromRgba(glow.pixel(x, y));
            strongestAlpha = std::max(strongestAlpha, c.alpha());
            if (c.alpha() > 40 && c.red() > 2 * c.green() && c.red() > 2 * c.blue())
                ++reddest;
        }
    EXPECT_GT(reddest, 1000) << "red where the heart is, and around it";
    EXPECT_LE(strongestAlpha, 196) << "at most 0.76 opaque";
    EXPECT_GT(qAlpha(glow.pixel(8, 50)), 10) << "the grown, blurred glyph reaches the cell's edge";
}

// The highlight under the pointer fades in over a short while and fades out from where it
// stood when the pointer moves on; without motion it comes and goes at once.
// The grid is painted, so it says what it shows: each section header as a heading with its count,
// each cell by the emoji's name, and the selection as the palette's keys move it in the same grid.
TEST_F(EmojiScreenTest, AssistiveTechnologyReadsHeadersAndEachEmojiAsTheSelectionMoves)
{
    testing::AccessibilityEventLog log;
    pinned.toggle(QStringLiteral("🍕"));
    QWidget body;
    body.resize(750, 420);
    // The palette's body holds other widgets beside the grid: only the grid is taken again.
    auto* other = new QWidget(&body);
    QWidget* shown = screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    EXPECT_NE(shown, other);
    auto* view = dynamic_cast<EmojiGridView*>(shown);
    ASSERT_TRUE(view);
    const std::vector<EmojiGridSection> sections = screen().sections();
    ASSERT_GE(sections.size(), 2u);
    ASSERT_EQ(sections[0].title, QStringLiteral("Pinned"));
    const EmojiGridSection& category = sections[1];
    ASSERT_GE(category.entries.size(), 2u);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(iface);
    int entryCount = 0;
    for (const EmojiGridSection& section : sections)
        entryCount += int(section.entries.size());
    ASSERT_EQ(iface->childCount(), int(sections.size()) + entryCount);
    // Pinned header, the pizza, then the first category's header and its first emoji.
    const struct {
        int child;
        QAccessible::Role role;
        QString name, description;
        bool selected;
    } expected[] = {
        {0, QAccessible::Heading, QStringLiteral("Pinned"), QStringLiteral("1"), false},
        {1, QAccessible::ListItem, QStringLiteral("pizza"), QStringLiteral("🍕"), true},
        {2, QAccessible::Heading, category.title, QLocale().toString(qlonglong(category.entries.size())), false},
        {3, QAccessible::ListItem, category.entries[0].name, category.entries[0].glyph, false},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.child);
        QAccessibleInterface* item = iface->child(row.child);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->role(), row.role);
        EXPECT_EQ(item->text(QAccessible::Name), row.name);
        EXPECT_EQ(item->text(QAccessible::Description), row.description);
        EXPECT_EQ(item->state().selected, row.selected);
    }
    EXPECT_TRUE(iface->child(1)->rect().isValid());

    log.clear();
    EXPECT_EQ(screen().content(&body, 2, ScrollIntent::make(ScrollIntent::Kind::follow)), shown) << "the same grid takes the move";
    EXPECT_TRUE(log.of(QAccessible::TableModelChanged).empty());
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, category.entries[1].name);
    EXPECT_TRUE(iface->child(4)->state().selected);
}

TEST_F(EmojiScreenTest, TheHoverHighlightFadesInAndOut)
{
    ASSERT_TRUE(kit::Motion::animationsEnabled());
    EmojiGridView view(kit);
    view.resize(750, 420);
    double offset = 0;
    view.setContent(screen().sections(), 0, EmojiSkinTone::none, 8, QString(), ScrollIntent{}, &offset);
    view.show();
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view.viewport(), &move);
    };
    const QPointF second(16 + 90.75 + 10, 34 + 10);
    ASSERT_EQ(view.rowAt(second), 1);
    moveTo(second);
    EXPECT_LT(view.hoverAmount(1), 1) << "not there at once";
    EXPECT_TRUE(kv::testing::waitUntil([&] { return view.hoverAmount(1) == 1; }, std::chrono::seconds(30)));
    const QPointF third(16 + 2 * 90.75 + 10, 34 + 10);
    moveTo(third);
    EXPECT_GT(view.hoverAmount(1), 0) << "the cell left fades out";
    EXPECT_TRUE(kv::testing::waitUntil([&] { return view.hoverAmount(1) == 0 && view.hoverAmount(2) == 1; }, std::chrono::seconds(30)));

    kit::Motion::setAnimationsEnabled(false);
    moveTo(second);
    EXPECT_EQ(view.hoverAmount(1), 1);
    EXPECT_EQ(view.hoverAmount(2), 0);
    kit::Motion::setAnimationsEnabled(true);
}

// A key or the wheel leaves the pointer where it is: no cell lights under it until the pointer
// really moves (the palette arms the highlight), and disarming takes a shown highlight away.
TEST_F(EmojiScreenTest, TheCellUnderThePointerLightsOnlyWhileThePaletteArmsIt)
{
    QWidget body;
    auto* view = dynamic_cast<EmojiGridView*>(screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top)));
    ASSERT_TRUE(view);
    view->resize(750, 420);
    const QPointF second(16 + 90.75 + 10, 34 + 10);
    ASSERT_EQ(view->rowAt(second), 1);
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view->viewport(), &move);
    };
    ASSERT_FALSE(palette.hoverHighlightArmed());
    moveTo(second);
    EXPECT_EQ(view->hoverAmount(1), 0) << "not armed";

    palette.setHoverHighlightArmed(true);
    moveTo(second);
    EXPECT_EQ(view->hoverAmount(1), 1);

    palette.disarmHover();
    EXPECT_EQ(screen().content(&body, 0, ScrollIntent{}), view);
    EXPECT_EQ(view->hoverAmount(1), 0) << "a new disarm token clears it";
}

// A section header is the palette's medium subheadline at each interface size: its title and
// count cover the width that font gives them, 6 apart.
TEST_F(EmojiScreenTest, SectionHeadersUseTheSharedSubheadlineFont)
{
    const EmojiGridSection first = screen().sections().at(0);
    for (const InterfaceSize size : {InterfaceSize::standard, InterfaceSize::larger}) {
        SCOPED_TRACE(int(size));
        kit.setInterfaceSize(size);
        const double scale = kit.metrics().scale;
        EmojiGridView view(kit);
        view.resize(int(std::lround(750 * scale)), 300);
        double offset = 0;
        view.setContent(screen().sections(), 0, EmojiSkinTone::none, 8, QString(), ScrollIntent::make(ScrollIntent::Kind::top), &offset);
        QImage image(view.size(), QImage::Format_ARGB32);
        view.render(&image); // lays the viewport out at the view's size
        // The edge fade dims the top of the list; the header's ink is measured without it.
        if (QGraphicsEffect* fade = view.viewport()->graphicsEffect())
            fade->setEnabled(false);
        image.fill(Qt::white);
        view.render(&image);
        // The first header's band: 4 above, then its text line.
        const int top = int(kit.scaled(4)), bottom = int(kit.scaled(4 + 18));
        int left = image.width(), right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                if (qGray(image.pixel(x, y)) < 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, left);
        const QFontMetricsF metrics(kit.font(kit::DesignTokens::subheadlineMediumFont));
        const double expected = metrics.horizontalAdvance(first.title) + kit.scaled(6) +
                                metrics.horizontalAdvance(QLocale().toString(qlonglong(first.entries.size())));
        EXPECT_NEAR(left, kit.scaled(16), 2);
        EXPECT_NEAR(right - left + 1, expected, 3);
    }
}

// The grid scrolls like the palette's other lists: the native bar hidden for the kit's thin bar,
// the edges dissolved, and the thin bar and the grid moving together.
TEST_F(EmojiScreenTest, TheGridHasThePalettesThinScrollBarAndEdgeFade)
{
    context.scheduler = &scheduler;
    QWidget body;
    body.resize(750, 420);
    auto* view = dynamic_cast<EmojiGridView*>(screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top)));
    ASSERT_TRUE(view);
    view->resize(750, 420);
    body.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view->viewport()->height() == 420; }, std::chrono::seconds(20)));
    EXPECT_EQ(view->findChildren<kit::ThinScrollbar*>().size(), 1);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(view->viewport()->graphicsEffect(), nullptr) << "the edges dissolve";
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_NEAR(bar->maximum(), view->contentHeight() - 420, 1);
    bar->setValue(600); // a drag of the thin bar
    EXPECT_DOUBLE_EQ(view->offset(), 600);
    EXPECT_DOUBLE_EQ(context.scrollOffset, 600) << "kept across the palette's renders";
    QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->offset(), 600);
    EXPECT_EQ(bar->value(), int(std::lround(view->offset()))) << "the bar follows the grid's own scrolling";
    EXPECT_EQ(screen().content(&body, 5, ScrollIntent{}), view);
    EXPECT_EQ(view->findChildren<kit::ThinScrollbar*>().size(), 1) << "a new render adds no second bar";
}

TEST_F(EmojiScreenTest, ScreenshotsOfTheGridAndItsEmptyStates)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        EmojiGridView view(kit);
        view.resize(750, 420);
        double offset = 0;
        view.setContent(screen().sections(), 3, EmojiSkinTone::none, 8, QString(), ScrollIntent{}, &offset);
        // Drawn over the palette's background, as in the panel.
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        view.render(&image);
        EXPECT_GT(testing::distinctColours(image), 20);
        image.save(testing::screenshotFolder(QStringLiteral("emoji")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/grid-dark.png") : QStringLiteral("/grid-light.png")));
        EXPECT_EQ(view.rowAt(QPointF(16 + 90.75 + 10, 34 + 10)), 1) << "second cell of the first row";
    }
    EmojiIndex empty;
    EmojiScreenContext loading{empty, frequent, pinned, palette, kit, context.coordinator, context.tone, context.defaultColumns, {}, {}};
    EXPECT_EQ(EmojiScreen(loading).rowCount(), 0);
    EXPECT_TRUE(EmojiScreen(loading).sections().empty());

    // The empty states are the palette's shared one: the magnifying glass in the tertiary colour
    // above the sentence in the body font, as the other lists show it.
    kit.setAppearance(kit::Appearance::light);
    EmojiGridView view(kit);
    view.resize(750, 420);
    double offset = 0;
    view.setContent({}, 0, EmojiSkinTone::none, 8, QStringLiteral("No emoji found"), ScrollIntent{}, &offset);
    QImage shown(view.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage reference(view.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        kit::paintEmptyListMessage(painter, QRectF(reference.rect()), QStringLiteral("No emoji found"), kit);
    }
    EXPECT_EQ(shown, reference);
}

// Glyphs drawn side by side on other threads are each the image drawn alone on this one, and
// are kept under their own keys.
TEST(EmojiGlyphImagesTest, GlyphsDrawnTogetherMatchGlyphsDrawnOneByOne)
{
    QFont emojiFont;
    emojiFont.setPixelSize(40);
    emojiFont.setFamilies({QStringLiteral("Noto Color Emoji"), emojiFont.family()});
    std::vector<EmojiGlyphImages::Request> requests;
    for (const char32_t c : {U'😀', U'🐱', U'👍', U'🎉', U'❤', U'→', U'€', U'🇩'})
        requests.push_back(EmojiGlyphImages::request(scalar(c), emojiFont, QSizeF(64, 64), Qt::black, 1));
    requests.push_back(requests.front()); // a glyph twice in one frame is drawn once
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const qsizetype before = threads();
    EmojiGlyphImages together, alone;
    together.drawMissing(requests);
    for (const auto& request : requests) {
        ASSERT_TRUE(together.has(request)) << request.glyph.toStdString();
        EXPECT_EQ(together.image(request).toImage(), alone.image(request).toImage()) << request.glyph.toStdString();
    }

    // Let go, the drawing threads end with their font engines, and a later frame draws again.
    // (On one processor the calling thread draws everything and no thread was started; a
    // thread that was joined leaves the process's list a moment after, one only let go would
    // stay for the pool's 30 s expiry.)
    together.releaseAll();
    EXPECT_FALSE(together.has(requests.front()));
    EXPECT_TRUE(testing::waitUntil([&] { return threads() <= before; }, std::chrono::seconds(10))) << "the drawing threads stayed";
    together.drawMissing(requests);
    EXPECT_TRUE(together.has(requests.back()));
    EXPECT_EQ(together.image(requests.front()).toImage(), alone.image(requests.front()).toImage());
}

// A couple is one glyph of the colour emoji font; with Qt's font merging its heart's variation
// selector went to the text font, and the couple was drawn as a woman, a heart and a man.
TEST(EmojiGlyphImagesTest, SequencesTheEmojiFontHoldsAreDrawnByItAlone)
{
    QFont font;
    font.setPixelSize(40);
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    if (QRawFont::fromFont(font).familyName() != QStringLiteral("Noto Color Emoji"))
        GTEST_SKIP() << "no colour emoji font";
    const EmojiGlyphImages::EmojiFonts fonts(font);
    const auto glyphsOf = [&](const QString& text) {
        QTextLayout layout(text, fonts.fontFor(text));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        return glyphs;
    };
    EXPECT_EQ(glyphsOf(QString::fromUtf8("👩‍❤️‍👨")), 1);
    EXPECT_EQ(glyphsOf(QString::fromUtf8("❤️‍🔥")), 1);
    EXPECT_EQ(glyphsOf(QString::fromUtf8("🇩🇪")), 1);
    // Text the emoji font does not hold keeps the merging fonts.
    EXPECT_FALSE(fonts.fontFor(QStringLiteral("A→")).styleStrategy() & QFont::NoFontMerging);
}

} // namespace
} // namespace kv
