/*
 * Drives the reasoning block, tool run and search row with made-up replies, first alone and then
 * inside a whole transcript view, and checks what they show through their public accessors,
 * palettes, fonts and graphics effects. The usual path is to build a value, hand it to a widget
 * through its setter, click or send an event, and read the result back. Later tests go on to the
 * slicing of a very long reply and to the footer that answers to pointer and keyboard. The
 * animation switch belongs to the process, not to a widget, so tests that change it set it again
 * at their end. Where a change must happen at once it is checked without running the event loop;
 * where it takes time the test waits with a generous limit.
 */
#include "ai/transcript/ui/chat_reply_segments.h"
#include "palette/kit/kit_environment.h"

#include "ai/transcript/chat_find.h"
#include "ai/transcript/ui/chat_copy_button.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "testing/event_loop.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QTranslator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using State = ChatToolUse::State;

// Fills the struct by position, so the order of its fields matters here. The name comes from the
// id: "a" gives "tool a", and with the default origin a running row reads "Calling files · tool
// a". Passing an empty origin drops both the origin and the dot, as in "Called tool a".
ChatToolUse toolUse(const QString& id, State state, const QString& origin = QStringLiteral("files"))
{
    return {id, origin, QStringLiteral("tool ") + id, state, 0, 0};
}

// The background the reasoning text gives the character at `position`.
QColor backgroundAt(ChatReasoningText* text, int position)
{
    QTextCursor cursor(text->document());
    // A cursor's charFormat() describes the character before it, so the cursor goes one past the
    // wanted one: for position 13 it stands at 14.
    cursor.setPosition(position + 1);
    return cursor.charFormat().background().color();
}

// The static titleFor() needs no widget, so the cases run without an environment.
TEST(ChatReasoningBlock, HeaderTitles)
{
    struct Case {
        bool thinking;
        std::optional<double> duration;
        const char* title;
    };
    // While thinking, a known duration is ignored. Afterwards seconds round to the nearest whole
    // with a floor of one: 0.2 would round to 0 but shows 1s, 1.49 gives 1s and 1.5 gives 2s. Long
    // times stay in seconds, so 3725 does not become hours, and a missing duration leaves the
    // plain "Thoughts".
    for (const Case& c : {Case{true, std::nullopt, "Thinking…"}, Case{true, 4.0, "Thinking…"},
                          Case{false, 0.2, "Thought for 1s"}, Case{false, 1.49, "Thought for 1s"},
                          Case{false, 1.5, "Thought for 2s"}, Case{false, 90.0, "Thought for 90s"},
                          Case{false, 3725.0, "Thought for 3725s"}, Case{false, std::nullopt, "Thoughts"}}) {
        ChatReasoning block{QStringLiteral("x"), 0, c.duration};
        // The titles hold an ellipsis, which takes several bytes in UTF-8; reading them as Latin-1
        // would compare against the wrong characters.
        EXPECT_EQ(ChatReasoningBlock::titleFor(block, c.thinking), QString::fromUtf8(c.title))
            << c.thinking << " " << c.duration.value_or(-1);
    }
}

TEST(ChatReasoningBlock, OpensByClickByDefaultOrForAFindMatch)
{
    kit::KitEnvironment kit;
    ChatReasoningBlock block(nullptr, kit);
    // The blank line and spaces at the end are there on purpose: the opened view must show the
    // text without them.
    const ChatReasoning reasoning{QStringLiteral("Weighing the options carefully.\n\n  "), 0, 3.0};
    block.setBlock(reasoning, false, false, std::nullopt, {0});
    // A real mouse click lands at a point of the header, so the block needs a size and must be
    // shown first.
    block.resize(400, 200);
    block.show();
    EXPECT_FALSE(block.isOpen());
    // isVisibleTo() asks whether the text would show if the block did, which tells the block's own
    // hiding apart from that of its window.
    EXPECT_FALSE(block.textView()->isVisibleTo(&block));
    EXPECT_EQ(block.header()->accessibleName(), QStringLiteral("Show reasoning"));
    EXPECT_EQ(block.title(), QStringLiteral("Thought for 3s"));

    QTest::mouseClick(block.header(), Qt::LeftButton);
    EXPECT_TRUE(block.isOpen());
    EXPECT_TRUE(block.textView()->isVisibleTo(&block));
    EXPECT_EQ(block.textView()->toPlainText(), QStringLiteral("Weighing the options carefully.")) << "no trailing space";
    EXPECT_EQ(block.header()->accessibleName(), QStringLiteral("Hide reasoning"));
    QTest::mouseClick(block.header(), Qt::LeftButton);
    EXPECT_FALSE(block.isOpen());

    // Open by default, a click closes it.
    ChatReasoningBlock opened(nullptr, kit);
    // This block is not shown: isOpen() reports the state alone, and click() needs no geometry,
    // unlike the mouse click above.
    opened.setBlock(reasoning, false, true, std::nullopt, {0});
    EXPECT_TRUE(opened.isOpen());
    opened.header()->click();
    EXPECT_FALSE(opened.isOpen());

    // A find match (ignoring case and marks) holds it open, a click while it lasts changes
    // nothing that shows, and the block closes with the match gone.
    ChatTextHighlight highlight{QStringLiteral("OPTIONS"), ChatFindOccurrence{{0}, 0, {}}};
    // The occurrence's path {0} equals the path given to the block, which is what makes this match
    // the current one and names the text view for it.
    block.setBlock(reasoning, false, false, highlight, {0});
    EXPECT_TRUE(block.isOpen());
    EXPECT_EQ(block.textView()->objectName(), QStringLiteral("chat-find-current"));
    // An index into the source also fits the shown document, since trimming cuts only the end.
    // Here "options" starts at 13.
    const QColor current = backgroundAt(block.textView(), int(reasoning.text.indexOf(QStringLiteral("options"))));
    EXPECT_GT(current.alphaF(), 0.85) << "the current occurrence is coloured";
    block.header()->click();
    EXPECT_TRUE(block.isOpen());
    // The block was last closed by a click, and the click made during the match must not be kept
    // as a wish to open it. If it were, the block would stay open here once the highlight is gone.
    block.setBlock(reasoning, false, false, std::nullopt, {0});
    EXPECT_FALSE(block.isOpen());

    // Another leaf's current occurrence: coloured as a match, not as the current one.
    block.setBlock(reasoning, false, false, ChatTextHighlight{QStringLiteral("options"), ChatFindOccurrence{{2}, 0, {}}}, {0});
    // The current occurrence now lies in leaf {2} while this block is leaf {0}, so its match gets
    // the weaker colour. The bounds, 0.2 to 0.5 here against more than 0.85 for the current one,
    // keep the two apart without fixing exact shades.
    const QColor other = backgroundAt(block.textView(), int(reasoning.text.indexOf(QStringLiteral("options"))));
    EXPECT_GT(other.alphaF(), 0.2);
    EXPECT_LT(other.alphaF(), 0.5);
    // The same view carried the current-match name a moment ago, so this also shows that the name
    // is cleared when the current occurrence lies elsewhere.
    EXPECT_TRUE(block.textView()->objectName().isEmpty());
}

// Walks one run through the states a reply goes through: a lone running call, the same call done,
// several calls with the last running, all done, and then a shorter list. The same widget takes
// each new list, so every step also tests the change from the one before.
TEST(ChatToolRun, ShowsTheRunningCallThenASummaryThatOpens)
{
    kit::KitEnvironment kit;
    ChatToolRun run(nullptr, kit);
    run.resize(500, 300);
    run.show();

    run.setUses({toolUse("a", State::running)});
    // An assertion rather than an expectation, because the next lines index into the rows and an
    // empty list would be read out of bounds.
    ASSERT_EQ(run.visibleRows().size(), 1u);
    EXPECT_EQ(run.visibleRows()[0]->text(), QStringLiteral("Calling files · tool a"));
    EXPECT_TRUE(run.visibleRows()[0]->showsSpinner());
    EXPECT_FALSE(run.summary()->isVisibleTo(&run));

    // A lone call stays a row of its own when done.
    run.setUses({toolUse("a", State::completed, QString())});
    ASSERT_EQ(run.visibleRows().size(), 1u);
    EXPECT_EQ(run.visibleRows()[0]->text(), QStringLiteral("Called tool a"));
    EXPECT_EQ(run.visibleRows()[0]->symbol(), QStringLiteral("wrench.and.screwdriver"));

    // While the last call runs only it shows.
    run.setUses({toolUse("a", State::completed), toolUse("b", State::failed), toolUse("c", State::running)});
    // The last call decides: since "c" runs, the finished "a" and even the failed "b" stay out of
    // sight until it ends.
    ASSERT_EQ(run.visibleRows().size(), 1u);
    EXPECT_EQ(run.visibleRows()[0]->text(), QStringLiteral("Calling files · tool c"));
    EXPECT_FALSE(run.summary()->isVisibleTo(&run));

    // The failed call counts among the tools as well: two completed and one failed give "Called 3
    // tools · 1 failed", not 2 and 1.
    run.setUses({toolUse("a", State::completed), toolUse("b", State::failed), toolUse("c", State::completed)});
    EXPECT_TRUE(run.visibleRows().empty()) << "closed: the summary alone";
    EXPECT_EQ(run.summaryText(), QStringLiteral("Called 3 tools · 1 failed"));
    EXPECT_EQ(run.summary()->accessibleDescription(), QStringLiteral("Collapsed"));
    QTest::mouseClick(run.summary(), Qt::LeftButton);
    EXPECT_TRUE(run.isExpanded());
    EXPECT_EQ(run.summary()->accessibleDescription(), QStringLiteral("Expanded"));
    const auto rows = run.visibleRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("exclamationmark.triangle"));
    // The rows and the summary have different parents, so their own x values cannot be compared;
    // both are mapped into the run first.
    EXPECT_GT(rows[0]->mapTo(&run, QPoint()).x(), run.summary()->mapTo(&run, QPoint()).x()) << "the list stands indented";

    // Goes from three calls to two while the list is open. The run stays expanded, the surplus row
    // is no longer among the visible ones, and with no failed call left the second half of the
    // summary goes.
    run.setUses({toolUse("a", State::completed), toolUse("b", State::completed)});
    EXPECT_EQ(run.summaryText(), QStringLiteral("Called 2 tools"));
    EXPECT_EQ(run.visibleRows().size(), 2u) << "an open list follows the calls";
}

// Open while the appearance changes, every part takes the other appearance's shades.
TEST(ChatReplySegments, ShadesFollowALightDarkSwitch)
{
    kit::KitEnvironment kit;
    // Set outright, so that the later change is a real switch from light to dark whatever the
    // environment starts with.
    kit.setAppearance(kit::Appearance::light);
    ChatReasoningBlock block(nullptr, kit);
    block.setBlock(ChatReasoning{QStringLiteral("Weighing the options."), 0, 3.0}, false, true, std::nullopt, {0});
    ChatToolRun run(nullptr, kit);
    run.setUses({toolUse("a", State::completed), toolUse("b", State::failed)});
    run.summary()->click();
    ChatSearchRow search(nullptr, kit);
    search.setSearch(ChatSearch{QStringLiteral("weather"), true});
    // Collects text lightness in the order findChildren() gives. The two readings are compared
    // index by index, which works only while the switch recolours the existing labels and creates
    // or removes none; the size check before the loop guards this.
    const auto inks = [&] {
        std::vector<int> seen;
        for (QWidget* part : std::initializer_list<QWidget*>{&block, &run, &search})
            for (QLabel* label : part->findChildren<QLabel*>())
                seen.push_back(label->palette().color(QPalette::WindowText).lightness());
        // The reasoning text is a text edit, not a label, so the search above misses it, and its
        // ink sits under another palette role.
        seen.push_back(block.textView()->palette().color(QPalette::Text).lightness());
        return seen;
    };
    const std::vector<int> light = inks();
    // At least six labels are expected: the block's title, the run's summary and two rows, and the
    // search's label and query. Without this bound an empty list would let the loop below pass
    // with nothing compared.
    ASSERT_GE(light.size(), 6u);
    kit.setAppearance(kit::Appearance::dark);
    const std::vector<int> dark = inks();
    ASSERT_EQ(dark.size(), light.size());
    // Lightness runs from 0 to 255. Text is dark on a light ground and light on a dark one, so
    // each ink must rise by more than 100; one left unchanged would give a difference of 0.
    for (size_t i = 0; i < light.size(); ++i)
        EXPECT_GT(dark[i] - light[i], 100) << i;
}

// Open across an interface size change, the headers, rows and marks take the new size as the
// reply's text does: the callout font, the spacings, the indent and the spinners.
TEST(ChatReplySegments, SizesFollowTheInterfaceSize)
{
    kit::KitEnvironment kit;
    kit.setInterfaceSize(InterfaceSize::standard);
    ChatReasoningBlock block(nullptr, kit);
    // Still thinking and opened by default, so the block is in the state that uses its spinner and
    // has its text showing.
    block.setBlock(ChatReasoning{QStringLiteral("Weighing the options."), 0, std::nullopt}, true, true, std::nullopt, {0});
    ChatToolRun run(nullptr, kit);
    run.setUses({toolUse("a", State::completed), toolUse("b", State::running)});
    ChatSearchRow search(nullptr, kit);
    search.setSearch(ChatSearch{QStringLiteral("weather"), false});
    // Puts fonts, spinners, marks and spacings into one list in a fixed order, hidden parts
    // included, since findChildren() does not look at visibility. A part that is out of sight
    // during the size change must therefore have grown too.
    const auto measure = [&] {
        std::vector<int> seen;
        for (QWidget* part : std::initializer_list<QWidget*>{&block, &run, &search}) {
            // A font set in points reports a pixel size of -1, so the point size is taken instead.
            // It is multiplied by ten to keep a growth of less than one point: 13.0 and 13.5
            // become 130 and 135 instead of both 13.
            for (QLabel* label : part->findChildren<QLabel*>())
                seen.push_back(label->font().pixelSize() > 0 ? label->font().pixelSize() : int(label->font().pointSizeF() * 10));
            for (ChatSpinner* spinner : part->findChildren<ChatSpinner*>())
                seen.push_back(spinner->side());
            for (ChatSymbolMark* mark : part->findChildren<ChatSymbolMark*>())
                seen.push_back(mark->side());
            seen.push_back(part->layout()->spacing());
        }
        seen.push_back(block.header()->layout()->spacing());
        seen.push_back(run.summary()->layout()->spacing());
        // Relies on the second item of the block's layout being a nested layout, whose left margin
        // is the text's indent. Were a widget put there instead, layout() would return null and
        // this line would crash.
        seen.push_back(block.layout()->itemAt(1)->layout()->contentsMargins().left());
        return seen;
    };
    const std::vector<int> standard = measure();
    const auto fontSize = [](const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF() * 10); };
    // Measured apart because the text view is not a label and so is not in the list.
    const int textSize = fontSize(block.textView()->font());
    kit.setInterfaceSize(InterfaceSize::larger);
    const std::vector<int> larger = measure();
    ASSERT_EQ(larger.size(), standard.size());
    // The comparison is strict, so a size that stays equal fails as well as one that shrinks.
    for (size_t i = 0; i < standard.size(); ++i)
        EXPECT_GT(larger[i], standard[i]) << i;
    EXPECT_GT(fontSize(block.textView()->font()), textSize);
}

// A run's summary is one sentence of the catalogue with plural forms: a translator is asked for
// the count's form.
TEST(ChatReplySegments, TheSummaryIsOnePluralSentence)
{
    // Stands in for a loaded catalogue and notes each count it is asked about. The list is mutable
    // because translate() is const.
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        // A translator with no file loaded calls itself empty; this one answers from code, so it
        // has to say otherwise.
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // A null string makes Qt go on to the next translator and finally to the source text,
            // so other strings stay as they are. A lookup without a count arrives with n = -1 and
            // is passed over as well.
            if (QByteArray(source) != "Called %n tools" || n < 0)
                return {};
            counts.push_back(n);
            // The %n is left in place: Qt puts the number in after translate() returns, which
            // gives "Вызвано 3 инструмента" for three calls.
            return QStringLiteral("Вызвано %n инструмента");
        }
    } declining;
    kit::KitEnvironment kit;
    QCoreApplication::installTranslator(&declining);
    ChatToolRun run(nullptr, kit);
    // The calls must be set between installing and removing the translator, since this is where
    // the sentence is composed. The summary is read only after the removal, so it has to be the
    // text kept from here.
    run.setUses({toolUse("a", State::completed), toolUse("b", State::completed), toolUse("c", State::completed)});
    QCoreApplication::removeTranslator(&declining);
    EXPECT_FALSE(declining.counts.empty());
    // Looks at the last count only, because the sentence may be asked for more than once.
    EXPECT_EQ(declining.counts.back(), 3);
    EXPECT_EQ(run.summaryText(), QStringLiteral("Вызвано 3 инструмента"));
}

TEST(ChatReplySegments, OpeningClosingAndStateChangesFadeWithTheQuickEase)
{
    // Kept so that the end of the test can put back whatever the process was using.
    const bool motion = kit::Motion::animationsEnabled();
    kit::Motion::setAnimationsEnabled(true);
    kit::KitEnvironment kit;
    // The opacity effect is attached only for the length of a fade, so its presence means a fade
    // is under way and its absence that the fade has ended.
    const auto fading = [](QWidget* widget) { return qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()) != nullptr; };

    ChatReasoningBlock block(nullptr, kit);
    block.setBlock(ChatReasoning{QStringLiteral("Weighing the options."), 0, 3.0}, false, false, std::nullopt, {0});
    block.resize(400, 200);
    block.show();
    QWidget* text = block.textView();
    block.header()->click();
    EXPECT_TRUE(text->isVisibleTo(&block));
    EXPECT_TRUE(fading(text)) << "fades in";
    // On the system's ease-out curve, the text's fade and the chevron's turn alike.
    const auto onQuickEase = [](QVariantAnimation* animation) {
        ASSERT_TRUE(animation);
        // The animation counts in milliseconds: 120 is the 0.12 s given to easeOut() below.
        EXPECT_EQ(animation->duration(), 120);
        // Easing curves agree at 0 and 1 whatever their shape, so the comparison uses points in
        // between.
        for (const double t : {0.25, 0.5, 0.75})
            EXPECT_NEAR(animation->easingCurve().valueForProgress(t), kit::easeOut(0.12).value(t), 1e-6) << t;
    };
    onQuickEase(text->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly));
    // Only direct children are searched: the text's fade lies deeper under the same block, and a
    // recursive search could return that one in place of the chevron's turn.
    onQuickEase(block.findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly));
    ASSERT_TRUE(testing::waitUntil([&] { return !fading(text); }, 20s));
    EXPECT_TRUE(text->isVisibleTo(&block));
    block.header()->click();
    // The state changes with the click while the view lags behind: the text stays visible until
    // its fade is done and is hidden only then.
    EXPECT_FALSE(block.isOpen());
    EXPECT_TRUE(text->isVisibleTo(&block) && fading(text)) << "fades out before it goes";
    ASSERT_TRUE(testing::waitUntil([&] { return !text->isVisibleTo(&block); }, 20s));
    EXPECT_FALSE(fading(text));

    ChatToolRun run(nullptr, kit);
    run.resize(500, 300);
    run.show();
    run.setUses({toolUse("a", State::completed), toolUse("b", State::completed)});
    run.summary()->click();
    ASSERT_EQ(run.visibleRows().size(), 2u);
    // The run does not hand out its list, so it is reached as the parent of a row. The pointer is
    // kept because visibleRows() is empty once the run closes.
    QWidget* list = run.visibleRows()[0]->parentWidget();
    EXPECT_TRUE(fading(list)) << "the list fades in";
    ASSERT_TRUE(testing::waitUntil([&] { return !fading(list); }, 20s));
    run.summary()->click();
    // visibleRows() follows the open state, not the pixels, so it is already empty while the list
    // is still fading.
    EXPECT_TRUE(run.visibleRows().empty()) << "closed at once for what it holds";
    EXPECT_TRUE(list->isVisibleTo(&run) && fading(list)) << "and fades out";
    ASSERT_TRUE(testing::waitUntil([&] { return !list->isVisibleTo(&run); }, 20s));

    // A call that finishes brings its mark in; the run's summary takes the running call's place
    // the same way; a search's globe comes in when it completes. A new row shows at once.
    ChatToolRun calls(nullptr, kit);
    calls.resize(500, 300);
    calls.show();
    calls.setUses({toolUse("a", State::completed), toolUse("b", State::running)});
    // Kept to show below that this very row is hidden when the summary takes over.
    ChatToolRow* running = calls.visibleRows().at(0);
    EXPECT_TRUE(running->showsSpinner());
    // Finds the first symbol mark below the widget, which is enough for a tool row and a search
    // row, as each has just one.
    const auto markOf = [](QWidget* row) { return row->findChild<ChatSymbolMark*>(); };
    EXPECT_FALSE(fading(running)) << "the first call shown comes at once";
    calls.setUses({toolUse("a", State::completed), toolUse("b", State::completed)});
    EXPECT_TRUE(calls.summary()->isVisibleTo(&calls));
    EXPECT_TRUE(fading(calls.summary())) << "the summary fades in";
    EXPECT_FALSE(running->isVisibleTo(&calls)) << "what it replaces goes at once";
    ChatToolRow row(nullptr, kit);
    row.setUse(toolUse("c", State::running));
    // Only a change of state fades; a row given its first call shows it without one.
    EXPECT_FALSE(fading(row.findChild<ChatSpinner*>()));
    row.setUse(toolUse("c", State::completed));
    EXPECT_FALSE(row.showsSpinner());
    EXPECT_EQ(row.symbol(), QStringLiteral("wrench.and.screwdriver"));
    EXPECT_TRUE(fading(markOf(&row)));
    ASSERT_TRUE(testing::waitUntil([&] { return !fading(markOf(&row)); }, 20s));
    ChatSearchRow search(nullptr, kit);
    search.setSearch(ChatSearch{QStringLiteral("weather"), false});
    EXPECT_TRUE(search.showsSpinner());
    search.setSearch(ChatSearch{QStringLiteral("weather"), true});
    EXPECT_FALSE(search.showsSpinner());
    EXPECT_TRUE(fading(markOf(&search))) << "the globe fades in";

    // With motion off both change at once.
    kit::Motion::setAnimationsEnabled(false);
    // The block was closed above, so this click opens it. Visible and without an effect straight
    // after the click means that no fade was started. The run below is in the same position.
    block.header()->click();
    EXPECT_TRUE(text->isVisibleTo(&block));
    EXPECT_FALSE(fading(text));
    run.summary()->click();
    EXPECT_TRUE(list->isVisibleTo(&run));
    EXPECT_FALSE(fading(list));
    kit::Motion::setAnimationsEnabled(motion);
}

// One row goes through all the cases in turn, so leftovers from the case before would show. A
// missing query and an empty one both leave the query text empty, without a lone dot.
TEST(ChatSearchRow, SearchingThenSearchedWithItsQuery)
{
    kit::KitEnvironment kit;
    ChatSearchRow row(nullptr, kit);
    row.show();
    struct Case {
        ChatSearch search;
        const char* text;
        const char* query;
        bool spinner;
    };
    for (const Case& c : {Case{{std::nullopt, false, 0, 0}, "Searching web", "", true},
                          Case{{QStringLiteral("weather Oslo"), false, 0, 0}, "Searching web", "· weather Oslo", true},
                          Case{{QString(), true, 0, 0}, "Searched web", "", false},
                          Case{{QStringLiteral("weather Oslo"), true, 0, 0}, "Searched web", "· weather Oslo", false}}) {
        row.setSearch(c.search);
        EXPECT_EQ(row.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(row.queryText(), QString::fromUtf8(c.query));
        EXPECT_EQ(row.showsSpinner(), c.spinner);
    }
}

// Each call makes a fresh id, so two messages built here are distinct. To update a message, the
// tests change the stored one and pass it again, which keeps its id.
ChatMessage assistant(const QString& text, ChatMessage::State state)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = ChatMessage::Role::assistant;
    m.text = text;
    m.state = state;
    m.sentAt = QDateTime::currentDateTimeUtc();
    return m;
}

// A streamed reply draws its reasoning, search and tool calls in order and updates them in
// place; find counts an occurrence inside the reasoning and the block shows it.
TEST(ChatTranscriptView, DrawsReasoningSearchesAndToolCallsAndFindsInReasoning)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(700, 500);
    view.show();
    ChatMessage reply = assistant(QStringLiteral("Here is the answer."), ChatMessage::State::streaming);
    // Without a duration and in a streaming reply, this reasoning counts as still going on, hence
    // the "Thinking…" title below.
    reply.reasoning.push_back({QStringLiteral("Consider the zebra first."), 0, std::nullopt});
    reply.searches.push_back({QStringLiteral("zebra facts"), false, 0, 0});
    reply.toolUses.push_back({QStringLiteral("t1"), QString(), QStringLiteral("lookup"), State::running, 0, 1});
    std::vector<ChatMessage> messages{reply};
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
    ChatMessageRow* row = view.rows().front();
    auto views = row->segmentViews();
    // Four segments: the reasoning, the search, the tool run and the reply's own text. The count
    // is asserted because the views are then taken by index.
    ASSERT_EQ(views.size(), 4u);
    auto* block = qobject_cast<ChatReasoningBlock*>(views[0]);
    auto* search = qobject_cast<ChatSearchRow*>(views[1]);
    auto* tools = qobject_cast<ChatToolRun*>(views[2]);
    // qobject_cast gives null for a view of another type, so this checks the order of the first
    // three segments as well as guarding the calls that follow.
    ASSERT_TRUE(block && search && tools);
    EXPECT_EQ(block->title(), QStringLiteral("Thinking…"));
    EXPECT_TRUE(search->showsSpinner());
    EXPECT_TRUE(tools->visibleRows().front()->showsSpinner());

    messages[0].reasoning[0].duration = 2.2;
    messages[0].searches[0].isComplete = true;
    messages[0].toolUses[0].state = State::completed;
    messages[0].state = ChatMessage::State::complete;
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    // The pointers taken before the update are used from here on, which is valid only because the
    // row kept its views. A second rebuild would leave them pointing at replaced widgets.
    EXPECT_EQ(row->rebuildCount(), 1) << "the same views take the new state";
    EXPECT_EQ(block->title(), QStringLiteral("Thought for 2s"));
    EXPECT_EQ(search->text(), QStringLiteral("Searched web"));
    EXPECT_EQ(tools->visibleRows().front()->text(), QStringLiteral("Called lookup"));
    EXPECT_FALSE(block->isOpen());

    ChatFindState find;
    find.setQuery(QStringLiteral("zebra"));
    int count = 0;
    const auto highlight = find.highlight(messages, &count);
    // "zebra" stands both in the reasoning and in the search's query, so a count of 2 would mean
    // that the query had been searched too.
    EXPECT_EQ(count, 1) << "the query is counted in the reasoning, not in the search's query";
    view.setMessages(messages, std::nullopt, std::nullopt, highlight, true);
    EXPECT_TRUE(block->isOpen());
    EXPECT_EQ(block->textView()->objectName(), QStringLiteral("chat-find-current"));

    // The user's setting opens reasoning from the start.
    view.setExpandsReasoning(true);
    // The highlight is gone again in this call, so it is the setting alone that holds the block
    // open.
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(block->isOpen());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// Numbers each paragraph so that a test can look for any of them, and marks one: with needleAt =
// 300, paragraph 300 says "a queue per host (the needle), and then". An index outside the range
// leaves the reply without a needle.
QString longReply(int paragraphs, int needleAt)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 says what the dispatcher does with a queue per host%2, and then it goes on a little.\n\n")
                    .arg(i)
                    .arg(i == needleAt ? QStringLiteral(" (the needle)") : QString());
    return text;
}

// Joins only the text parts the row has rendered so far, so a paragraph missing from the result is
// one that has not been laid out yet.
QString shownText(ChatMessageRow* row)
{
    QString text;
    for (ChatMarkdownText* view : row->texts())
        text += view->textView()->toPlainText() + u'\n';
    return text;
}

// A huge stored reply is handed back to the event loop with only the part where the list opens
// rendered; the rest follows in later slices, and a find match far from it is rendered at once.
TEST(ChatTranscriptView, AHugeReplyIsLaidOutInSlicesAfterItsFirstScreen)
{
    // The needle sits in the middle, far from the end where the list opens and from the start, so
    // neither the first screen nor its surroundings would bring it in by chance.
    const QString text = longReply(600, 300);
    std::vector<ChatMessage> messages{assistant(QStringLiteral("question"), ChatMessage::State::complete),
                                      assistant(text, ChatMessage::State::complete)};
    // The helper makes assistant messages only, so the question gets its role afterwards.
    messages[0].role = ChatMessage::Role::user;

    kit::KitEnvironment kit;

    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(700, 500);
    view.show();
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    ChatMessageRow* row = view.rows()[1];
    // These checks must come before anything runs the event loop, because the later slices are
    // laid out from there and would fill in the middle.
    EXPECT_FALSE(row->isSettled()) << "back to the event loop before the whole reply is laid out";
    EXPECT_TRUE(shownText(row).contains(QStringLiteral("Paragraph 599 says"))) << "the end, where the list opens, is there";
    EXPECT_FALSE(shownText(row).contains(QStringLiteral("Paragraph 300 says")));
    ASSERT_TRUE(testing::waitUntil([&] { return row->isSettled(); }, 30s));
    const QString all = shownText(row);
    EXPECT_GT(row->texts().size(), 10u);
    // Covers both ends and the middle. The word "says" closes off the number: "Paragraph 1" alone
    // would also be found in "Paragraph 10".
    for (const int i : {0, 1, 299, 300, 598, 599})
        EXPECT_TRUE(all.contains(QStringLiteral("Paragraph %1 says").arg(i))) << i;
    EXPECT_LT(all.indexOf(QStringLiteral("Paragraph 10 says")), all.indexOf(QStringLiteral("Paragraph 11 says")))
        << "the parts stand in order";

    // The current match in a part not yet rendered is rendered with the first screen.
    ChatTranscriptView other(ChatSurface::window, {}, kit);
    other.resize(700, 500);
    other.show();
    ChatFindState find;
    find.setQuery(QStringLiteral("needle"));
    int count = 0;
    const auto highlight = find.highlight(messages, &count);
    EXPECT_EQ(count, 1);
    other.setMessages(messages, std::nullopt, std::nullopt, highlight, true);
    // Read straight after setMessages(), with no wait in between, so the needle's part must have
    // been rendered in that same call.
    EXPECT_TRUE(shownText(other.rows()[1]).contains(QStringLiteral("(the needle)")));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// The keyboard in another window, so that the footer answers to the pointer alone (a transcript
// alone in its window would give its first copy button the focus).
void keyboardElsewhere(QLineEdit& away)
{
    away.show();
    away.activateWindow();
    // Activation is up to the window system and arrives later, so the focus is set only once the
    // window is active. The assertion leaves this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&away));
    away.setFocus();
}

// A reply waits with a spinner and the status, and has no footer while it streams; the footer
// of a finished message shows only while the pointer is over it and keeps its place meanwhile.
// Only the column takes the hover: beside a short question the footer stays hidden, over the
// bubble (and the row's children in it) it shows.
TEST(ChatMessageRow, OnlyTheColumnShowsTheFooter)
{
    // Without motion the opacity jumps to its end value, so it can be compared right after each
    // event.
    kit::Motion::setAnimationsEnabled(false);
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(700, 400);
    view.show();
    QLineEdit away;
    keyboardElsewhere(away);
    ChatMessage question;
    question.id = QUuid::createUuid();
    question.role = ChatMessage::Role::user;
    question.text = QStringLiteral("Hi");
    question.state = ChatMessage::State::complete;
    question.sentAt = QDateTime::currentDateTimeUtc();
    view.setMessages({question}, std::nullopt, std::nullopt, std::nullopt, false);
    ChatMessageRow* row = view.rows().front();
    // The row must be wide enough for the short bubble to leave room at its side; otherwise the
    // point at x = 10 might not lie beside the question.
    ASSERT_TRUE(testing::waitUntil([&] { return row->isBuilt() && row->userText() && row->width() > 400; }, 30s));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(row->footer()->graphicsEffect());
    ASSERT_TRUE(opacity);
    const QPoint beside(10, 5);
    // Events are sent to the widget directly, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(beside, beside, row->mapToGlobal(beside));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_EQ(opacity->opacity(), 0.0) << "the room beside the question";
    QLabel* text = row->userText();
    const QPoint over = text->rect().center();
    QMouseEvent onText(QEvent::MouseMove, over, text->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Goes to the label and not to the row: the row has to notice moves over its children, or the
    // footer would stay hidden over the bubble itself.
    QCoreApplication::sendEvent(text, &onText);
    EXPECT_EQ(opacity->opacity(), 1.0) << "over the bubble";
    QMouseEvent back(QEvent::MouseMove, beside, row->mapToGlobal(beside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &back);
    EXPECT_EQ(opacity->opacity(), 0.0) << "beside it again";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    kit::Motion::setAnimationsEnabled(true);
}

TEST(ChatMessageRow, WaitingPlaceholderAndTheFooterOnHover)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(700, 500);
    view.show();
    QLineEdit away;
    keyboardElsewhere(away);
    // An empty text in a streaming message is what brings up the placeholder; once text arrives,
    // the same row must swap it for the reply and its footer.
    std::vector<ChatMessage> messages{assistant(QString(), ChatMessage::State::streaming)};
    view.setMessages(messages, QStringLiteral("Thinking…"), std::nullopt, std::nullopt, false);
    ChatMessageRow* row = view.rows().front();
    ASSERT_TRUE(row->placeholder());
    EXPECT_TRUE(row->placeholder()->isVisibleTo(row));
    EXPECT_TRUE(row->placeholder()->findChild<QLabel*>()->text() == QStringLiteral("Thinking…"));
    EXPECT_FALSE(row->footer()->isVisibleTo(row));

    messages[0].text = QStringLiteral("Done.");
    messages[0].state = ChatMessage::State::complete;
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(row->placeholder()->isVisibleTo(row));
    ASSERT_TRUE(row->footer()->isVisibleTo(row));
    EXPECT_EQ(row->regenerateButton()->toolTip(), QStringLiteral("Regenerate Response"));
    EXPECT_EQ(row->copyButton()->accessibleName(), QStringLiteral("Copy Message"));
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Done."));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(row->footer()->graphicsEffect());
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->opacity(), 0.0);
    // For a reply the left edge belongs to the column, so (5, 5) shows the footer, while about the
    // same spot beside a user's question does not.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(testing::waitUntil([&] { return opacity->opacity() == 1.0; }, 10s));
    // Taken while the footer is fully shown, to be compared with the height after it has gone.
    const int height = row->height();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    // Checked without waiting: the footer fades in but has no fade out.
    EXPECT_EQ(opacity->opacity(), 0.0) << "gone at once";
    if (kit::Motion::animationsEnabled()) {
        // The fade in is the system's ease-out over 0.12 s.
        QCoreApplication::sendEvent(row, &enter);
        const QList<QVariantAnimation*> fades = opacity->findChildren<QVariantAnimation*>();
        // The pointer has entered twice by now, so a single animation shows that they do not pile
        // up on the effect.
        ASSERT_EQ(fades.size(), 1);
        EXPECT_EQ(fades.front()->duration(), 120);
        EXPECT_NEAR(fades.front()->easingCurve().valueForProgress(0.5), kit::easeOut(0.12).value(0.5), 1e-6);
        QCoreApplication::sendEvent(row, &leave);
    }
    {
        // The time keeps to the appearance while the chat stays open.
        auto* time = row->footer()->findChild<QLabel*>(QStringLiteral("ChatMessageTime"));
        ASSERT_TRUE(time);
        const int light = time->palette().color(QPalette::WindowText).lightness();
        kit.setAppearance(kit.isDark() ? kit::Appearance::light : kit::Appearance::dark);
        // The distance is absolute because the switch goes to whichever appearance is not in use,
        // so the time's ink may get lighter or darker.
        EXPECT_GT(std::abs(time->palette().color(QPalette::WindowText).lightness() - light), 100);
        kit.setAppearance(kit::Appearance::light);
    }
    // Lets pending layout work run first; a footer that gave up its room would change the height
    // only then.
    QCoreApplication::processEvents();
    EXPECT_EQ(row->height(), height) << "the hidden footer keeps its place";
}


// The footer's buttons take Tab: while the keyboard is on one the footer shows as under the
// pointer, and it goes when the keyboard leaves, unless the pointer is still over the message.
TEST(ChatMessageRow, TheFooterShowsWhileTheKeyboardIsInIt)
{
    kit::Motion::setAnimationsEnabled(false);
    kit::KitEnvironment kit;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    // The field and the transcript share one window, so the focus can go back and forth between
    // them without a change of active window.
    auto* view = new ChatTranscriptView(ChatSurface::window, {}, kit, &window);
    layout->addWidget(field);
    layout->addWidget(view, 1);
    window.resize(700, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the keyboard outside the transcript before there is a message, so the footer starts out
    // hidden.
    field->setFocus();
    view->setMessages({assistant(QStringLiteral("Done."), ChatMessage::State::complete)}, std::nullopt, std::nullopt,
                      std::nullopt, true);
    ChatMessageRow* row = view->rows().front();
    ASSERT_TRUE(testing::waitUntil([&] { return row->isBuilt() && row->copyButton() && row->footer()->isVisible(); }, 30s));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(row->footer()->graphicsEffect());
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->opacity(), 0.0);

    row->copyButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(testing::waitUntil([&] { return opacity->opacity() == 1.0; }, 10s)) << "the copy button holds the keyboard";
    // The key goes to whatever holds the focus, as a real one would. Tab moves from the copy
    // button to the regenerate button, and the footer must not take this for the keyboard leaving.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == row->regenerateButton(); }, 10s));
    EXPECT_EQ(opacity->opacity(), 1.0) << "Tab within the footer keeps it shown";
    field->setFocus();
    EXPECT_TRUE(testing::waitUntil([&] { return opacity->opacity() == 0.0; }, 10s)) << "the keyboard left";

    // The pointer still over the message keeps it after the keyboard goes; leaving hides it.
    row->copyButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::waitUntil([&] { return opacity->opacity() == 1.0; }, 10s));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(row, &enter);
    field->setFocus();
    // Waits until the focus has really moved. Before that the keyboard alone would keep the footer
    // up, and the next check would say nothing about the pointer.
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == field; }, 10s));
    EXPECT_EQ(opacity->opacity(), 1.0) << "the pointer is still over it";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    // With the keyboard already gone, the pointer was the last reason to show the footer, so
    // leaving hides it at once.
    EXPECT_EQ(opacity->opacity(), 0.0);
    kit::Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv
