/*
 * Exercises the chat window's decisions as plain function calls, with no window or event loop.
 * Keys, menus and dates run from tables of cases, and small helpers build conversations or strip
 * menus down to their actions. Dates are fixed, so the outcome does not depend on the day of the
 * run. Expected titles are the English source strings, which holds only while no translation is
 * installed.
 */
#include "ai/window/chat_window_model.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The rows for "n" show the rule: Ctrl alone starts a new chat, while adding Shift or Alt, or
// dropping Ctrl, gives no command.
TEST(ChatWindowKeys, TheTableNeedsExactlyItsModifiers)
{
    using C = ChatWindowCommand;
    struct Case {
        const char* text;
        // Same order as the fields of ChatWindowKey, which the loop fills by position. The row
        // "g", true, true, false, false therefore means Ctrl+Shift+G.
        bool shift, control, alt, super;
        std::optional<C> command;
    } cases[] = {
        {"b", false, true, false, false, C::toggleSidebar},
        {"f", false, true, false, false, C::find},
        {"g", false, true, false, false, C::findNext},
        {"g", true, true, false, false, C::findPrevious},
        {"k", false, true, false, false, C::showActions},
        {"n", false, true, false, false, C::newChat},
        {"n", true, true, false, false, std::nullopt},
        {"n", false, true, true, false, std::nullopt},
        {"n", false, false, false, false, std::nullopt},
        {"r", false, true, false, false, C::regenerate},
        {".", false, true, false, false, C::stopReply},
        {"v", false, true, false, false, C::paste},
        {"c", true, true, false, false, C::copyLastResponse},
        {"c", false, true, false, false, std::nullopt},
        {"\t", false, false, false, true, C::nextChat},
        {"\t", true, false, false, true, C::previousChat},
        {"\t", false, true, false, false, std::nullopt},
        {",", false, true, true, false, C::openSettings},
        {",", false, true, false, false, std::nullopt},
        {"q", false, true, false, false, C::closeWindow},
        {"q", true, true, false, false, std::nullopt},
        {"", false, true, false, false, std::nullopt},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the streamed text names the row
    // that failed.
    for (const Case& c : cases)
        EXPECT_EQ(chatWindowCommand({QString::fromLatin1(c.text), c.shift, c.control, c.alt, c.super}), c.command)
            << c.text << " shift " << c.shift << " ctrl " << c.control << " alt " << c.alt << " super " << c.super;
    // Two commands from the list that may let the key pass, then one that always takes it.
    EXPECT_TRUE(swallowsOnlyWhenActing(C::paste));
    EXPECT_TRUE(swallowsOnlyWhenActing(C::copyLastResponse));
    EXPECT_FALSE(swallowsOnlyWhenActing(C::newChat));
}

// 0x0442 lies above the ASCII range that latinKeyText handles directly, so the first case has to
// go through the keycode. The others, except F1, are settled by the Qt key before the keycode is
// looked at.
TEST(ChatWindowKeys, LatinTextComesFromTheKeyElseFromItsPlace)
{
    // Under a Cyrillic layout Qt reports a Cyrillic key; the X keycode of N (57) still says "n".
    EXPECT_EQ(latinKeyText(0x0442 /* т */, 57), QStringLiteral("n"));
    EXPECT_EQ(latinKeyText(Qt::Key_N, 57), QStringLiteral("n"));
    // AZERTY: the key that gives "a" stands where a US keyboard has "q"; the letter wins.
    EXPECT_EQ(latinKeyText(Qt::Key_A, 24), QStringLiteral("a"));
    EXPECT_EQ(latinKeyText(Qt::Key_Comma, 59), QStringLiteral(","));
    EXPECT_EQ(latinKeyText(Qt::Key_Tab, 23), QStringLiteral("\t"));
    EXPECT_EQ(latinKeyText(Qt::Key_Backtab, 23), QStringLiteral("\t"));
    // F1 is no character key and keycode 0 leads to no table entry, so neither source answers.
    EXPECT_EQ(latinKeyText(Qt::Key_F1, 0), QString());
}

// Keeps only the actions, so that the menu test compares presence and order without repeating
// titles, shortcuts and symbols.
std::vector<ChatMenuAction> actions(const ChatMenuFacts& facts)
{
    std::vector<ChatMenuAction> list;
    for (const ChatMenuEntry& entry : chatActionsMenu(facts))
        list.push_back(entry.action);
    return list;
}

TEST(ChatWindowMenu, EntriesFollowTheChatsState)
{
    using A = ChatMenuAction;
    const A sep = A::separator;
    struct Case {
        const char* name;
        // Filled by position: streaming, can regenerate, has last response, stored, pinned, has
        // attachments. Reordering these bools in ChatMenuFacts would still compile but change what
        // each case means.
        ChatMenuFacts facts;
        std::vector<A> expected;
    } cases[] = {
        {"new unsaved chat: two separators meet", {}, {A::newChat, sep, sep, A::find, A::openSettings}},
        {"streaming", {true, false, false, true, false, false},
         {A::stopResponse, A::newChat, sep, A::copyChat, A::copyDeeplink, sep, A::togglePin, A::deleteChat, sep, A::find,
          A::openSettings}},
        {"idle, stored, replied, with files", {false, true, true, true, true, true},
         {A::newChat, A::regenerate, sep, A::copyLastResponse, A::copyChat, A::copyDeeplink, A::removeAttachments, sep,
          A::togglePin, A::deleteChat, sep, A::find, A::openSettings}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actions(c.facts), c.expected) << c.name;

    // Finds the entry by its action rather than its position. If the entry were missing, the empty
    // string would fail both expectations below.
    const auto titleOf = [](bool pinned) {
        // The fourth flag, isStored, has to be true, since the pin entry exists only for stored
        // chats.
        for (const ChatMenuEntry& e : chatActionsMenu({false, false, false, true, pinned, false}))
            if (e.action == ChatMenuAction::togglePin)
                return e.title;
        return QString();
    };
    EXPECT_EQ(titleOf(false), QStringLiteral("Pin Chat"));
    EXPECT_EQ(titleOf(true), QStringLiteral("Unpin Chat"));
    // Open settings closes the menu even with no facts set, so back() is that entry.
    EXPECT_EQ(chatActionsMenu({}).back().shortcut, QStringLiteral("Ctrl+Alt+,"));
}

TEST(ChatWindowMenu, RegenerateNeedsAnIdleChatEndingInAReply)
{
    ChatSession session;
    // An empty session also checks that canRegenerate does not reach for a last message.
    EXPECT_FALSE(canRegenerate(session, false));
    // Left with its default role, which must not be assistant for the next expectation to hold.
    ChatMessage question;
    session.messages.push_back(question);
    EXPECT_FALSE(canRegenerate(session, false));
    ChatMessage answer;
    answer.role = ChatMessage::Role::assistant;
    session.messages.push_back(answer);
    EXPECT_TRUE(canRegenerate(session, false));
    // The same session as the line before; only the streaming flag turns the answer around.
    EXPECT_FALSE(canRegenerate(session, true));
}

// The id is random on each call, so tests should identify conversations by title.
ChatConversation conversation(const char* name, const QDateTime& updated, bool pinned = false)
{
    ChatConversation c;
    c.id = QUuid::createUuid();
    c.title = QString::fromLatin1(name);
    c.updatedAt = updated;
    c.isPinned = pinned;
    return c;
}

TEST(ChatSidebarSections, RecencyFollowsTheCalendarsWeeksAndMonths)
{
    // Wednesday 3 April 2024, weeks starting on Monday.
    const QDateTime now(QDate(2024, 4, 3), QTime(12, 0));
    struct Case {
        QDate date;
        const char* section;
    } cases[] = {
        {QDate(2024, 4, 3), "Today"},
        {QDate(2024, 4, 2), "Yesterday"},
        {QDate(2024, 4, 1), "This Week"},     // Monday of this week, before yesterday
        {QDate(2024, 3, 31), "Earlier"},      // Sunday: last week and last month
        {QDate(2024, 3, 29), "Earlier"},
    };
    for (const Case& c : cases) {
        // Each date goes in alone, so the title of the single section is the verdict for that
        // date.
        const auto sections = chatSidebarSections({conversation("x", QDateTime(c.date, QTime(9, 0)))}, now, Qt::Monday);
        // ASSERT rather than EXPECT, because front() on an empty vector would be undefined.
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections.front().title, QString::fromLatin1(c.section)) << c.date.toString(Qt::ISODate).toStdString();
    }
    // An earlier week of this month.
    const QDateTime late(QDate(2024, 4, 25), QTime(12, 0));
    // 25 April 2024 is a Thursday whose week began on Monday the 22nd, so the 10th falls outside
    // the week but inside the month.
    EXPECT_EQ(chatSidebarSections({conversation("x", QDateTime(QDate(2024, 4, 10), QTime(9, 0)))}, late, Qt::Monday)
                  .front()
                  .title,
              QStringLiteral("This Month"));
    // Weeks starting on Sunday put 31 March into this week.
    EXPECT_EQ(chatSidebarSections({conversation("x", QDateTime(QDate(2024, 3, 31), QTime(9, 0)))}, now, Qt::Sunday).front().title,
              QStringLiteral("This Week"));
}

TEST(ChatSidebarSections, PinnedLeadAndRunsMerge)
{
    const QDateTime now(QDate(2024, 4, 3), QTime(12, 0));
    // "b" would be "Yesterday" by its date, but the pin takes precedence and moves it to the
    // front. "a" and "c", one minute apart, share "Today"; "d" falls on 4 March and becomes
    // "Earlier".
    const auto sections = chatSidebarSections({conversation("a", now), conversation("b", now.addDays(-1), true),
                                               conversation("c", now.addSecs(-60)), conversation("d", now.addDays(-30))},
                                              now, Qt::Monday);
    // Stops the test before the indexing below if a section is missing.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, QStringLiteral("Pinned"));
    EXPECT_EQ(sections[0].conversations.front().title, QStringLiteral("b"));
    EXPECT_EQ(sections[1].title, QStringLiteral("Today"));
    EXPECT_EQ(sections[1].conversations.size(), 2u);
    EXPECT_EQ(sections[2].title, QStringLiteral("Earlier"));
}

TEST(ChatSidebarSections, PlaceholdersAndLinksAndComposerLines)
{
    // The store is missing and a query is set: the missing store wins.
    EXPECT_EQ(chatSidebarPlaceholder(false, QStringLiteral("x"), false), ChatSidebarPlaceholder::unavailable);
    // Two spaces still count as a query, because the text is tested untrimmed.
    EXPECT_EQ(chatSidebarPlaceholder(true, QStringLiteral("  "), false), ChatSidebarPlaceholder::noResults);
    EXPECT_EQ(chatSidebarPlaceholder(true, QString(), false), ChatSidebarPlaceholder::empty);
    // Sections to show suppress the placeholder even when the store is unavailable.
    EXPECT_EQ(chatSidebarPlaceholder(false, QString(), true), ChatSidebarPlaceholder::none);
    // Braces and capitals in the input show that the link drops the former and lowers the latter.
    EXPECT_EQ(chatDeeplink(QUuid(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"))),
              QStringLiteral("kestrova://chat/0f8fad5b-d9cb-469f-a165-70867728950e"));
    // 0.3 * 40 / 17 is about 0.7, which floors to 0 and is raised to 1; a height of 4000 gives
    // about 70 and is cut to 15.
    EXPECT_EQ(composerLineCount(40, 17), 1);
    EXPECT_EQ(composerLineCount(400, 17), 7);
    EXPECT_EQ(composerLineCount(4000, 17), 15);
}

} // namespace
} // namespace kv
