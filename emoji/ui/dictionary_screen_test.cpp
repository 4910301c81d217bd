/*
 * Checks the dictionary screen and its entry view against in-memory sources, with no real
 * dictionary asked. The fixture wires palette, session and context together; lookUp() drives a
 * query through them until the session holds its result, and the screens are then built on the
 * spot from the shared context. The layout tests skip the lookup, hand the view a hand-made entry
 * and render it into an image without a window on screen. They then compare line positions and
 * pixels with the kit's scaled distances, many of them at every interface size.
 */
#include "emoji/ui/dictionary_screen.h"

#include "emoji/ui/dictionary_entry_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

using namespace std::chrono_literals;

namespace kv {
namespace {

// Knows the single word "run". Any other term is a successful answer with no records, not an
// error, so it leads to "No definition found" without a failure reason.
class OneWordSource final : public DictionarySource {
public:
    std::expected<std::vector<Database>, QString> databases() override { return std::vector<Database>{{QStringLiteral("wn"), false}}; }
    std::expected<std::vector<QString>, QString> records(const QString&, const QString& term) override
    {
        if (term != QLatin1String("run"))
            return std::vector<QString>{};
        // One record with a headword, pronunciation, part of speech, numbered sense, subsense and
        // section title, so a single lookup exercises several block kinds. The copied text
        // expected in the first test is derived from this markup and must change with it.
        return std::vector<QString>{QStringLiteral(
            "<div class=\"entry\"><span class=\"hg\"><span class=\"hw\">run</span><span class=\"pr\">rən</span></span>"
            "<span class=\"posg\">verb</span><span class=\"sn\">1</span><span class=\"df\">move at a speed faster than a walk</span>"
            "<span class=\"msDict t_subsense\">a slope</span><span class=\"x_xoLblBlk\">PHRASES</span></div>")};
    }
};

class DictionaryScreenTest : public ::testing::Test {
protected:
    // The palette and the session both need the query, because the screen compares the palette's
    // text with the term of the session's lookup. The scheduler is manual, so delayed work runs
    // only when advance() moves the time; the wait then lets the result arrive. The palette keeps
    // the raw text while the lookup is compared with the trimmed one.
    void lookUp(const QString& query)
    {
        palette.setQuery(query);
        session.search(query);
        scheduler.advance(100ms);
        ASSERT_TRUE(testing::waitUntil([&] { return session.lookup() && session.lookup()->term == query.trimmed(); }));
    }
    // The order of these members matters: the scheduler takes the clock, palette and session take
    // the scheduler, and the context refers to session, palette and kit. Members are built from
    // top to bottom and destroyed in reverse, so each one outlives its users.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    DictionarySession session{scheduler, std::make_shared<OneWordSource>()};
    std::vector<QString> copied, opened;
    // Only the two action callbacks are filled in. The scope menu callbacks stay empty and the
    // scheduler null, so tests that need them set them themselves.
    DictionaryScreenContext context{session, palette, kit, [this](const DictionaryEntry& e) { copied.push_back(e.plainText()); },
                                    [this](const QString& term) { opened.push_back(term); }};
};

TEST_F(DictionaryScreenTest, ContentStatesRowsAndActions)
{
    // Spaces alone must count as an empty query, since the screen trims the text first.
    palette.setQuery(QStringLiteral("   "));
    DictionaryScreen blank(context);
    EXPECT_EQ(blank.rowCount(), 0);
    EXPECT_EQ(blank.contentState().text, QStringLiteral("Type a word to define"));
    blank.activate(0);
    EXPECT_TRUE(copied.empty());
    EXPECT_FALSE(blank.commandActivate(0));

    lookUp(QStringLiteral("zzxq"));
    EXPECT_EQ(DictionaryScreen(context).contentState().text, QStringLiteral("No definition found"));

    lookUp(QStringLiteral("run"));
    DictionaryScreen shown(context);
    ASSERT_EQ(shown.rowCount(), 1);
    ASSERT_NE(shown.contentState().entry, nullptr);
    // Only the palette's text changes here and no search is started, so the session still holds
    // the lookup of "run" and the screen goes on showing it.
    palette.setQuery(QStringLiteral("runs"));
    EXPECT_NE(DictionaryScreen(context).contentState().entry, nullptr) << "the last entry stays while the next one is looked up";
    shown.activate(0);
    ASSERT_EQ(copied.size(), 1u);
    // The parts of the record come out as lines: the pronunciation between bars, the sense behind
    // its number, the subsense behind a bullet, and an empty line ahead of the section title.
    EXPECT_EQ(copied[0].toStdString(), QStringLiteral("run | rən |\nverb\n1 move at a speed faster than a walk\n• a slope\n\nPHRASES").toStdString());
    EXPECT_TRUE(shown.commandActivate(0));
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("run")});
    const auto menu = shown.actionMenuModel(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[1].title, QStringLiteral("Open in Dictionary"));

    EXPECT_EQ(dictionaryLink(QStringLiteral("ice cream")), QStringLiteral("dict://ice%20cream"));
    EXPECT_EQ(dictionaryLink(QStringLiteral("a/b?c")), QStringLiteral("dict://a%2Fb%3Fc"));
    EXPECT_FALSE(dictionaryLink(QString()));
}

// The true flag on the second database is what makes the session report a thesaurus. The test
// never looks a word up, so the records can stay empty.
class ThesaurusSource final : public DictionarySource {
public:
    std::expected<std::vector<Database>, QString> databases() override
    {
        return std::vector<Database>{{QStringLiteral("wn"), false}, {QStringLiteral("moby-thesaurus"), true}};
    }
    std::expected<std::vector<QString>, QString> records(const QString&, const QString&) override { return std::vector<QString>{}; }
};

// The scope button shows only while a thesaurus is installed, names the scope and opens its menu;
// the menu opens on the scope in force and not at all without a thesaurus.
TEST_F(DictionaryScreenTest, TheScopeButtonNeedsAThesaurus)
{
    int toggled = 0;
    context.toggleScopeMenu = [&] { ++toggled; };
    QWidget parent;
    // The fixture's source lists no thesaurus, so there is no button even though a toggle callback
    // is set.
    EXPECT_EQ(DictionaryScreen(context).headerControl(&parent, nullptr), nullptr);
    EXPECT_FALSE(DictionaryScreen::scopeMenuRow(session));

    DictionarySession withThesaurus{scheduler, std::make_shared<ThesaurusSource>()};
    // The databases are asked for in the background, so hasThesaurus() turns true only after a
    // wait.
    withThesaurus.refreshThesaurus();
    ASSERT_TRUE(testing::waitUntil([&] { return withThesaurus.hasThesaurus(); }));
    // The members are filled by position: the three empty braces are copyDefinition,
    // openInDictionary and isScopeMenuOpen. With the last one empty, headerControl() must treat
    // the menu as closed instead of calling it.
    DictionaryScreenContext shown{withThesaurus, palette, kit, {}, {}, {}, [&] { ++toggled; }};
    auto* button = qobject_cast<QAbstractButton*>(DictionaryScreen(shown).headerControl(&parent, nullptr));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Dictionary or thesaurus  Ctrl+P"));
    EXPECT_EQ(DictionaryScreen::scopeMenuRow(withThesaurus), 0);
    // The screen that made the button was a temporary and is already gone. The click still works
    // because the button's callback holds the address of the context, which lives to the end of
    // the test.
    button->click();
    EXPECT_EQ(toggled, 1);
    withThesaurus.setScope(DictionaryScope::thesaurus);
    EXPECT_EQ(DictionaryScreen(shown).headerControl(&parent, button), button) << "the button is kept across renders";
    EXPECT_EQ(DictionaryScreen::scopeMenuRow(withThesaurus), 1);
}

// The entry scrolls under the palette's thin bar with its native scroller hidden and its edges
// fading, in the palette's own text styles (the headword in Title 1, 22 at the standard size);
// with nothing to show the view draws the palette's empty results, the magnifying glass over the
// sentence, and names the sentence to assistive technology.
TEST_F(DictionaryScreenTest, TheEntryAndItsMessagesLookLikeThePalettesLists)
{
    // content() hands this on to the view it creates, and without it there would be no thin scroll
    // bar to find below. It has to be set before the first content() call, because later calls
    // reuse the view.
    context.scheduler = &scheduler;
    QWidget parent;
    palette.setQuery(QStringLiteral("   "));
    auto* view = qobject_cast<DictionaryEntryView*>(DictionaryScreen(context).content(&parent, 0, ScrollIntent{}));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->findChild<kit::ThinScrollbar*>(), nullptr);
    EXPECT_NE(view->findChild<kit::EdgeDissolveMask*>(), nullptr);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Type a word to define"));
    view->resize(600, 300);
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view->render(&image);
    // The symbol sits centred above the sentence.
    bool symbol = false;
    // The view is 600 by 300, so its centre is at 300, 150. The search covers a patch 30 wide
    // around the middle column and ends 14 rows above the centre, where any pixel that is not
    // white counts as the symbol.
    for (int y = 110; y < 136 && !symbol; ++y)
        for (int x = 285; x < 315 && !symbol; ++x)
            symbol = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(symbol) << "no magnifying glass above the sentence";

    lookUp(QStringLiteral("run"));
    EXPECT_EQ(DictionaryScreen(context).content(&parent, 0, ScrollIntent{}), view) << "the shown view takes the entry";
    // The name set for the message has to be cleared once an entry is shown, or assistive
    // technology would go on announcing the old sentence.
    EXPECT_TRUE(view->accessibleName().isEmpty());
    const QString html = DictionaryEntryView::entryHTML(*session.lookup()->entry, kit);
    EXPECT_TRUE(html.contains(QStringLiteral("font-size:22px"))) << html.toStdString();
    EXPECT_EQ(view->font().family(), kit.font(kit::DesignTokens::bodyFont).family());

    // The PHRASES section's rule is a hairline (black at 12 % in the light look) across the width.
    kit.setAppearance(kit::Appearance::light);
    view->setEntry(*session.lookup()->entry);
    view->resize(600, 300);
    QImage entry(view->size(), QImage::Format_ARGB32);
    entry.fill(Qt::white);
    view->render(&entry);
    int hairline = 0;
    for (int y = 0; y < entry.height(); ++y) {
        const QColor c = entry.pixelColor(entry.width() / 2, y);
        // Black at 12 % over white leaves 255 × 0.88, cut to 224. A pixel of the middle column
        // counts if its red lies from 218 to 230 and its three channels are equal, which rules out
        // tinted pixels.
        if (std::abs(c.red() - int(255 * 0.88)) <= 6 && c.red() == c.green() && c.green() == c.blue())
            ++hairline;
    }
    EXPECT_GE(hairline, 1) << "no hairline-coloured rule across the entry";
}

// A note sits in a rounded box of radius 10 (fill 0.04, a 1-point line 0.1 inside its edge) with
// its text 12 in from the sides and 8 from the top, lined up with the text of the senses.
TEST_F(DictionaryScreenTest, ANoteSitsInARoundedBox)
{
    kit.setAppearance(kit::Appearance::light);
    DictionaryEntry entry;
    entry.term = QStringLiteral("run");
    entry.blocks = {DictionaryEntry::Headword{QStringLiteral("run"), std::nullopt, std::nullopt},
                    DictionaryEntry::Sense{QStringLiteral("1"), {{QStringLiteral("move at a speed faster than a walk")}}},
                    DictionaryEntry::RunsBlock{DictionaryEntry::RunsBlock::Kind::note,
                                               {{QStringLiteral("The past tense is ran, not runned.")}}}};
    DictionaryEntryView view(kit);
    view.resize(600, 300);
    view.setEntry(entry);
    view.show();
    QApplication::processEvents();
    const auto boxes = view.noteBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const QRectF box = boxes.front();
    // The expected left edge is 46. The numbers are not scaled, as the test leaves the kit at its
    // initial interface size.
    EXPECT_NEAR(box.left(), 20 + 20 + 6, 1) << "lined up with the senses' text";
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image);
    image.save(testing::screenshotFolder(QStringLiteral("emoji")) + QStringLiteral("/dictionary-note.png"));
    // Two rows below the top edge is past the 1-point line but above the text, which starts 8
    // down, so the probe meets nothing but the fill.
    const QPoint inside(int(box.center().x()), int(box.top()) + 2);
    EXPECT_NEAR(image.pixelColor(inside).red(), 255 * 0.96, 4) << "the note's fill";
    // With a radius of 10 the arc's centre is 10 in and 10 down. The point 1 in and 1 down lies
    // about 12.7 from it, outside the curve, so the white page must show there.
    EXPECT_EQ(image.pixelColor(int(box.left()) + 1, int(box.top()) + 1), QColor(Qt::white)) << "its corners are round";
    EXPECT_LT(image.pixelColor(int(box.center().x()), int(box.top())).red(), 250) << "the line along its edge";
    EXPECT_TRUE(view.shownText().contains(QStringLiteral("runned")));
}

// The pronunciation follows the headword 8 points after it at every interface size: in the text's
// layout, and in the ink, where the gap is those 8 and the glyphs' own bearings.
TEST_F(DictionaryScreenTest, ThePronunciationSitsEightPointsAfterTheHeadword)
{
    DictionaryEntry entry;
    entry.term = QStringLiteral("run");
    entry.blocks = {DictionaryEntry::Headword{QStringLiteral("run"), std::nullopt, QStringLiteral("rən")}};
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        SCOPED_TRACE(kit::interfaceSizeRawValue(size).toStdString());
        kit.setInterfaceSize(size);
        DictionaryEntryView view(kit);
        view.resize(600, 200);
        view.setEntry(entry);
        const double gap = std::round(kit.scaled(8));

        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);
        const QTextBlock block = view.document()->firstBlock();
        ASSERT_TRUE(block.text().startsWith(QStringLiteral("run")) && block.text().endsWith(QStringLiteral("| rən |")));
        ASSERT_GT(block.layout()->lineCount(), 0);
        const QTextLine line = block.layout()->lineAt(0);
        // Position 3 is the right edge of "run", after its three letters, so the difference is the
        // distance the layout itself leaves before the bar, without the glyphs' bearings.
        EXPECT_NEAR(line.cursorToX(block.text().indexOf(u'|')) - line.cursorToX(3), gap, 0.5);
        const QRectF lineBox = view.document()->documentLayout()->blockBoundingRect(block);
        const int top = int(lineBox.top()), bottom = int(lineBox.bottom());
        // A column is inked if some pixel in the line's height is darker than 200, so the faint
        // fringes of smoothed glyphs count as blank.
        auto inked = [&](int x) {
            for (int y = top; y < bottom; ++y)
                if (qGray(image.pixel(x, y)) < 200)
                    return true;
            return false;
        };
        // The widest blank run of columns inside the line's ink: the one after the headword.
        int widest = 0, run = 0;
        bool seen = false;
        // Blank columns are counted in run and compared with widest only when ink comes again. The
        // margin before the first ink is skipped through seen, and the blank after the last ink is
        // never recorded, so only gaps inside the line compete.
        for (int x = 0; x < image.width(); ++x) {
            if (inked(x)) {
                if (seen)
                    widest = std::max(widest, run);
                seen = true;
                run = 0;
            } else {
                ++run;
            }
        }
        // The visible blank is wider than the layout's gap by the empty space inside the glyph
        // cells: to the right of the bold "n" and to the left of the bar. Either bearing may be
        // negative and then narrows it.
        const double bearings = QFontMetricsF(kit.font(kit::FontToken{kit::TextStyle::title, QFont::Bold})).rightBearing(u'n') +
                                QFontMetricsF(kit.font(kit::DesignTokens::bodyFont)).leftBearing(u'|');
        EXPECT_NEAR(widest, gap + bearings, 1.5) << "the blank between the headword's ink and the bar's";
    }
}

// Each block sits its own space under the one before, whatever that block was (rich text gives
// every paragraph a bottom margin the next block's space would vanish into), and a section's
// hairline lies the title's 4 under it with the next block its own space under the line.
TEST_F(DictionaryScreenTest, BlocksKeepTheirSpacesAndTheSectionRuleItsPlace)
{
    using R = DictionaryEntry::RunsBlock;
    auto runs = [](R::Kind kind, const char* text) { return R{kind, {DictionaryEntry::Run{QString::fromUtf8(text)}}}; };
    DictionaryEntry entry;
    entry.term = QStringLiteral("run");
    entry.blocks = {DictionaryEntry::Headword{QStringLiteral("run"), std::nullopt, std::nullopt},
                    runs(R::Kind::partOfSpeech, "verb"),
                    DictionaryEntry::Sense{QStringLiteral("1"), {DictionaryEntry::Run{QStringLiteral("move fast")}}},
                    runs(R::Kind::subsense, "a slope"),
                    runs(R::Kind::paragraph, "a paragraph"),
                    runs(R::Kind::example, "an example"),
                    runs(R::Kind::example, "another example"),
                    DictionaryEntry::Section{QStringLiteral("PHRASES")},
                    runs(R::Kind::phrase, "run along")};
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        SCOPED_TRACE(kit::interfaceSizeRawValue(size).toStdString());
        kit.setInterfaceSize(size);
        kit.setAppearance(kit::Appearance::light);
        DictionaryEntryView view(kit);
        view.resize(600, 600);
        view.setEntry(entry);
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);

        QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
        // Gives the top of the first line and the bottom of the last line of the block ending in
        // the text. Line positions are relative to their block, so the block's top is added.
        // Matching the end passes over sense numbers and bullets, and the sample texts are chosen
        // so that each names one block: "another example" does not end in "an example".
        auto lines = [&](const QString& text) -> std::pair<double, double> {
            for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
                if (block.text().endsWith(text) && block.layout()->lineCount() > 0) {
                    const double top = layout->blockBoundingRect(block).top();
                    return {top + block.layout()->lineAt(0).y(), top + block.layout()->lineAt(block.layout()->lineCount() - 1).rect().bottom()};
                }
            ADD_FAILURE() << "no block " << text.toStdString();
            return {};
        };
        auto s = [&](double x) { return kit.scaled(x); };
        // Each row holds two neighbouring blocks and the space expected between their lines. Sums
        // show where two distances add up: at a scale of 1, "verb" starts 12 below "run", and
        // "PHRASES" 20 below the last example.
        const struct {
            const char* before;
            const char* after;
            double space;
        } cases[] = {
            {"run", "verb", s(8) + s(4)},           {"verb", "move fast", s(8)},
            {"move fast", "a slope", s(8)},         {"a slope", "a paragraph", s(8)},
            {"a paragraph", "an example", s(2)},    {"an example", "another example", s(2)},
            {"another example", "PHRASES", s(8) + s(12)},
        };
        for (const auto& c : cases)
            EXPECT_NEAR(lines(QString::fromUtf8(c.after)).first - lines(QString::fromUtf8(c.before)).second, c.space, 1.0)
                << c.before << " → " << c.after;

        const std::vector<QRectF> rules = view.sectionRules();
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_NEAR(rules[0].top() - lines(QStringLiteral("PHRASES")).second, s(4), 0.5);
        // Measured from the bottom of the hairline, not from the title, so the line's own
        // thickness does not enter the space.
        EXPECT_NEAR(lines(QStringLiteral("run along")).first - rules[0].bottom(), s(8) + s(4), 1.0);
        EXPECT_NEAR(rules[0].left(), s(20), 0.5);
        // The rule keeps the same inset of 20 on both sides; at a scale of 1 that leaves 560 of
        // the 600.
        EXPECT_NEAR(rules[0].width(), 600 - 2 * s(20), 1.0);
        // The hairline, black at 0.12 over white, on its row and only there.
        const int row = int(rules[0].top());
        EXPECT_NEAR(qGray(image.pixel(300, row)), 224, 4);
        // Two rows above and below must be pure white, so a band reaching that far from the line
        // fails.
        EXPECT_EQ(qGray(image.pixel(300, row - 2)), 255);
        EXPECT_EQ(qGray(image.pixel(300, row + 2)), 255);
    }
}

// The homograph is Caption 1 at its full size, 2 after the headword and standing 8 above its
// baseline, at every interface size.
TEST_F(DictionaryScreenTest, TheHomographIsRaisedCaptionTwoAfterTheHeadword)
{
    DictionaryEntry entry;
    entry.term = QStringLiteral("run");
    entry.blocks = {DictionaryEntry::Headword{QStringLiteral("run"), QStringLiteral("2"), std::nullopt}};
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        SCOPED_TRACE(kit::interfaceSizeRawValue(size).toStdString());
        kit.setInterfaceSize(size);
        kit.setAppearance(kit::Appearance::light);
        DictionaryEntryView view(kit);
        view.resize(400, 120);
        view.setEntry(entry);
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);

        const QTextBlock block = view.document()->firstBlock();
        // The gap before the homograph is made with space characters in the text, so they are
        // dropped for this comparison. The digit's position is then searched for in the full text
        // instead of being assumed.
        ASSERT_EQ(block.text().remove(u' '), QStringLiteral("run2"));
        const QTextLine line = block.layout()->lineAt(0);
        const int digit = int(block.text().indexOf(u'2'));
        EXPECT_NEAR(line.cursorToX(digit) - line.cursorToX(3), kit.scaled(2), 0.5);

        const double left = view.document()->documentLayout()->blockBoundingRect(block).left();
        // Turns the layout's position into an image column, one pixel beyond the right edge of
        // "run", so that the smoothed edge of the "n" still counts as the headword's.
        const int split = int(left + line.cursorToX(3)) + 1;
        // The lowest and highest inked rows left and right of the split.
        auto ink = [&](int from, int to) {
            // The starting values are impossible rows, so a side without ink comes back with a
            // bottom of -1, which the two assertions below catch before the numbers are used.
            int top = image.height(), bottom = -1;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qGray(image.pixel(x, y)) < 200) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return std::pair{top, bottom};
        };
        const auto [headTop, headBottom] = ink(0, split);
        const auto [digitTop, digitBottom] = ink(split, image.width());
        ASSERT_GE(headBottom, 0);
        ASSERT_GE(digitBottom, 0);
        // Neither "run" nor "2" reaches below its baseline, so the lowest inked rows stand for the
        // two baselines and their difference is the raise.
        EXPECT_NEAR(headBottom - digitBottom, kit.scaled(8), 1.5) << "raised by 8 over the headword's baseline";
        const double digitHeight = QFontMetricsF(kit.font(kit::FontToken{kit::TextStyle::caption})).tightBoundingRect(QStringLiteral("2")).height();
        // Both rows are inked, hence the 1 added: ink from row 10 to row 17 is 8 high. A digit
        // shrunk as ordinary superscript would fall short of the font's own height.
        EXPECT_NEAR(digitBottom - digitTop + 1, digitHeight, 1.5) << "Caption 1, not shrunk";
    }
}

// A subsense's text starts 6 after its bullet at every interface size.
TEST_F(DictionaryScreenTest, TheSubsenseTextSitsSixAfterItsBullet)
{
    DictionaryEntry entry;
    entry.term = QStringLiteral("run");
    entry.blocks = {DictionaryEntry::RunsBlock{DictionaryEntry::RunsBlock::Kind::subsense, {DictionaryEntry::Run{QStringLiteral("a slope")}}}};
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        SCOPED_TRACE(kit::interfaceSizeRawValue(size).toStdString());
        kit.setInterfaceSize(size);
        DictionaryEntryView view(kit);
        view.resize(400, 120);
        view.setEntry(entry);
        QImage image(view.size(), QImage::Format_ARGB32);
        // Rendering is needed for the text to be laid out; the image is not looked at, so it is
        // not filled first.
        view.render(&image);
        const QTextBlock block = view.document()->firstBlock();
        ASSERT_EQ(block.text(), QStringLiteral("• a slope"));
        const QTextLine line = block.layout()->lineAt(0);
        // In "• a slope" the bullet is character 0 and the space character 1, so positions 1 and 2
        // enclose the space alone, and its width is the whole gap.
        EXPECT_NEAR(line.cursorToX(2) - line.cursorToX(1), kit.scaled(6), 0.5);
    }
}

TEST_F(DictionaryScreenTest, ScreenshotsOfTheEntry)
{
    lookUp(QStringLiteral("run"));
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        DictionaryEntryView view(kit);
        view.resize(750, 320);
        view.setEntry(*session.lookup()->entry);
        EXPECT_TRUE(view.shownText().contains(QStringLiteral("move at a speed faster than a walk")));
        QImage image(view.size(), QImage::Format_ARGB32);
        // The image starts with the window's background in the current look, so the dark picture
        // shows light text on a dark ground.
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        view.render(&image);
        // A blank or failed drawing would hold only a colour or two; smoothed text gives many
        // more. The saved pictures are for looking at and are not compared with anything.
        EXPECT_GT(testing::distinctColours(image), 4);
        image.save(testing::screenshotFolder(QStringLiteral("emoji")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/dictionary-dark.png") : QStringLiteral("/dictionary-light.png")));
    }
}

} // namespace
} // namespace kv
