/*
 * Checks the find code from the bottom up: how replies split into segments and pieces, what counts
 * as a match, how the current index moves, and when search results are renewed. Most cases build a
 * message through `reply` and compare leaf paths or counts, so a change in path numbering shows up
 * here first.
 */
#include "ai/transcript/chat_find.h"

#include "ai/testing/chat_test_support.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::chatMessage;

ChatMessage reply(const QString& text) { return chatMessage(ChatMessage::Role::assistant, text); }

TEST(ChatFind, PiecesFollowTheReplysBlocksAndSegments)
{
    // One block of each sort, so the second path number runs from 0 to 4. The formula is block 4
    // and is absent from the expected pieces, while the code block keeps its asterisks.
    const QString text = QStringLiteral("Intro **bold** text\n\n- item one\n- item two\n\n| H1 | H2 |\n|---|---|\n| a | b |\n\n```\nx **y**\n```\n\n$$x^2$$");
    const std::vector<ChatFindPiece> pieces = findPieces(reply(text));
    const std::vector<ChatFindPiece> expected{
        {{0, 0}, QStringLiteral("Intro bold text")},
        {{0, 1, 0, 0}, QStringLiteral("item one")},
        {{0, 1, 1, 0}, QStringLiteral("item two")},
        {{0, 2, 0, 0}, QStringLiteral("H1")},
        {{0, 2, 0, 1}, QStringLiteral("H2")},
        {{0, 2, 1, 0}, QStringLiteral("a")},
        {{0, 2, 1, 1}, QStringLiteral("b")},
        {{0, 3}, QStringLiteral("x **y**")},
    };
    EXPECT_EQ(pieces, expected);

    // A user's text is one piece, as typed.
    EXPECT_EQ(findPieces(chatMessage(ChatMessage::Role::user, QStringLiteral("**hi**"))),
              (std::vector<ChatFindPiece>{{{0}, QStringLiteral("**hi**")}}));

    // Reasoning is its own segment ahead of the text it preceded.
    ChatMessage thought = reply(QStringLiteral("Answer"));
    // Offset 0 puts the reasoning before any text, so it becomes segment 0 and the answer's leaf
    // moves from {0, 0} to {1, 0}.
    thought.reasoning.push_back({QStringLiteral("pondering"), 0, std::nullopt});
    EXPECT_EQ(findPieces(thought), (std::vector<ChatFindPiece>{{{0}, QStringLiteral("pondering")}, {{1, 0}, QStringLiteral("Answer")}}));
}

TEST(ChatFind, SegmentsCutTheTextAtItsItemsAndJoinToolRuns)
{
    ChatMessage m = reply(QStringLiteral("abcdef"));
    // Both calls sit at offset 3 with nothing between them, so they share one segment. The search
    // at offset 6, the text's length, comes last with no empty text after it.
    m.toolUses.push_back({QStringLiteral("1"), {}, {}, ChatToolUse::State::completed, 3, 1});
    m.toolUses.push_back({QStringLiteral("2"), {}, {}, ChatToolUse::State::completed, 3, 2});
    m.searches.push_back({QStringLiteral("q"), true, 6, 3});
    const auto segments = chatSegments(m);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].text, QStringLiteral("abc"));
    EXPECT_EQ(segments[1].kind, ChatSegment::Kind::tools);
    EXPECT_EQ(segments[1].items, (std::vector<int>{0, 1}));
    EXPECT_EQ(segments[2].text, QStringLiteral("def"));
    EXPECT_EQ(segments[3].kind, ChatSegment::Kind::search);

    // Offsets count characters as seen, so an emoji, a combining mark or a CR LF before an item
    // does not move the cut into the middle of the text after it.
    for (const QString& before : {QStringLiteral("ok 👍🏽 "), QStringLiteral("cafe\u0301 "), QStringLiteral("a\r\nb ")}) {
        ChatMessage mixed = reply(before + QStringLiteral("then"));
        // The offset is given in visible characters: "a", CR LF, "b" and a space make 4 of them
        // but 5 UTF-16 units. Used as a unit position, 4 would cut before the space.
        mixed.searches.push_back({QStringLiteral("q"), true, graphemeCount(before), 1});
        const auto cut = chatSegments(mixed);
        ASSERT_EQ(cut.size(), 3u) << before.toStdString();
        EXPECT_EQ(cut[0].text, before);
        EXPECT_EQ(cut[2].text, QStringLiteral("then"));
    }
}

// Items anchored past the end of the text (a reply cut on loading, a peer's payload) follow all
// of it in the order of their offsets: a reasoning block goes first only at the same offset.
TEST(ChatFind, ItemsPastTheTextKeepTheOrderOfTheirOffsets)
{
    ChatMessage m = reply(QStringLiteral("0123456789"));
    // Offsets 50, 20 and 30 all clamp to 10, the text's length. Sorted by the clamped value, the
    // reasoning would come first; the recorded offsets put it last.
    m.reasoning.push_back({QStringLiteral("later thought"), 50, 2.0});
    m.toolUses.push_back({QStringLiteral("1"), {}, {}, ChatToolUse::State::completed, 20, 0});
    m.searches.push_back({QStringLiteral("q"), true, 30, 1});
    const auto segments = chatSegments(m);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].text, QStringLiteral("0123456789"));
    EXPECT_EQ(segments[1].kind, ChatSegment::Kind::tools);
    EXPECT_EQ(segments[2].kind, ChatSegment::Kind::search);
    EXPECT_EQ(segments[3].kind, ChatSegment::Kind::reasoning);
}

TEST(ChatFind, MatchesFoldCaseAndMarksAndSkipMarkupAndChoices)
{
    // The rows cover trimming of the query, folding of case and accents, matches that do not
    // overlap ("aa" twice in "aaaa"), markup that is hidden in prose but literal in code, choices
    // left out of the search, and a query of white space alone.
    struct Case {
        const char* query;
        const char* text;
        int count;
    } cases[] = {
        {" Cafe ", "café and CAFÉ", 2},
        {"aa", "aaaa", 2},
        {"bold text", "**bold** text", 1},
        {"**", "**bold** text", 0},
        {"**", "```\n**y**\n```", 2},
        {"secret", "Pick one\n\n```choices\n- secret\n```", 0},
        {"  \n", "anything", 0},
    };
    for (const Case& c : cases) {
        // A fresh state for each row, so no cached result or index carries over.
        ChatFindState find;
        find.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(int(find.search({reply(QString::fromUtf8(c.text))}).size()), c.count) << c.query << " in " << c.text;
    }
    ChatFindState find;
    find.setQuery(QStringLiteral("x"));
    // The query matches inside the typed asterisks, and the leaf has a single number because a
    // user's text is not split into blocks.
    EXPECT_EQ(find.search({chatMessage(ChatMessage::Role::user, QStringLiteral("**x**"))}).front().leaf, QList<int>{0});
}

TEST(ChatFind, StepWrapsAndANewQueryStartsAgain)
{
    ChatFindState find;
    // Three matches in all: one in the reply, then two in the user's single piece, numbered 0 to 2
    // across both messages.
    const std::vector<ChatMessage> three{reply(QStringLiteral("one x")), chatMessage(ChatMessage::Role::user, QStringLiteral("x x"))};
    find.step(1, three);
    EXPECT_EQ(find.current(), 0) << "no query, no matches";
    find.setQuery(QStringLiteral("x"));
    // The steps run on from one another, starting at 0: the third wraps from 2 to 0 and the fourth
    // wraps back from 0 to 2.
    struct Step {
        int direction;
        int expected;
    } steps[] = {{1, 1}, {1, 2}, {1, 0}, {-1, 2}, {-1, 1}};
    for (const Step& s : steps) {
        find.step(s.direction, three);
        EXPECT_EQ(find.current(), s.expected);
    }
    find.setQuery(QStringLiteral("x"));
    EXPECT_EQ(find.current(), 1) << "the same text again changes nothing";
    // The needle is still "x", so the matches are the same, but the typed text differs and that is
    // enough to reset the index.
    find.setQuery(QStringLiteral("x "));
    EXPECT_EQ(find.current(), 0) << "another text starts at the first match";

    // Fewer matches than the current index: the highlight shows the last, the index stays.
    find.setCurrent(4);
    int count = 0;
    const auto highlight = find.highlight(three, &count);
    ASSERT_TRUE(highlight && highlight->current);
    EXPECT_EQ(count, 3);
    // This index counts within the piece, not the whole list: the last of the three matches is the
    // second "x" of the user's text.
    EXPECT_EQ(highlight->current->index, 1);
    EXPECT_EQ(highlight->current->messageID, three[1].id);
    EXPECT_EQ(find.current(), 4);
    // The step starts from the stored 4, not from the clamped 2: (4 + 1) % 3 is 2.
    find.step(1, three);
    EXPECT_EQ(find.current(), 2);

    // The highlight tells only the message holding the current match which one it is.
    find.setCurrent(0);
    // Match 0 is in the reply. The user's message still gets a highlight, without a current match,
    // and an unknown id gets none at all.
    const auto h = find.highlight(three);
    EXPECT_TRUE(h->forMessage(three[0].id)->current);
    EXPECT_FALSE(h->forMessage(three[1].id)->current);
    EXPECT_FALSE(h->forMessage(QUuid::createUuid()));
}

TEST(ChatFind, CacheIsReusedForUnchangedMessagesAndDroppedForAnEmptyNeedle)
{
    ChatFindState find;
    find.setQuery(QStringLiteral("word"));
    ChatMessage streaming = reply(QStringLiteral("word"));
    streaming.state = ChatMessage::State::streaming;
    EXPECT_EQ(find.search({streaming}).size(), 1u);
    // The id stays the same while the text changes, so a cache keyed on the id alone would still
    // report one match.
    streaming.text += QStringLiteral(" word");
    EXPECT_EQ(find.search({streaming}).size(), 2u) << "a grown reply is searched again";
    // Three spaces trim to an empty needle, which makes the find inactive even though the query
    // itself is not empty.
    find.setQuery(QStringLiteral("   "));
    EXPECT_TRUE(find.search({streaming}).empty());
    EXPECT_FALSE(find.isActive());
}

} // namespace
} // namespace kv
