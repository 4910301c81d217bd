/*
 * Checks the chat values with plain data and no provider: conversations are built with make and
 * append, and their title, naming excerpt, context count and request are compared with worked
 * results. The later tests pass model-written text to the title cleaner and to extractChoices, and
 * check how the system instructions are put together. The expected strings are the English source
 * texts, so no translator may be installed while they are compared. One test installs its own for
 * two calls and takes it out again.
 */
#include "ai/chat/chat_message.h"
#include "ai/chat/system_instructions.h"

#include "ai/testing/chat_test_support.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::chatMessage;

TEST(ChatSession, TitlePreviewAndExcerpt)
{
    // Without a user message the title is the fixed "New Chat" and the preview is empty, and
    // neither fails on the empty list.
    ChatSession s = ChatSession::make(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(s.title(), QStringLiteral("New Chat"));
    EXPECT_TRUE(s.preview().isEmpty());
    s.append(chatMessage(ChatMessage::Role::user, QStringLiteral("Plan\n\n  a   trip")));
    EXPECT_EQ(s.title(), QStringLiteral("Plan a trip"));
    s.append(chatMessage(ChatMessage::Role::assistant, QStringLiteral("Sure.\n```choices\n- Paris\n- Rome\n```"), ChatMessage::State::complete));
    // The excerpt keeps the user's line breaks and spaces, which the title collapses. The choices
    // block is cut from the reply, so only "Sure." is left of it.
    EXPECT_EQ(s.namingExcerpt(), QStringLiteral("User: Plan\n\n  a   trip\nAssistant: Sure."));
    ChatSession flag = ChatSession::make(QDateTime::currentDateTimeUtc());
    // The flag is one character but four UTF-16 units, so this text has 81 characters in 84 units.
    // A cut that counted units would come out shorter than 72 characters.
    flag.append(chatMessage(ChatMessage::Role::user, QStringLiteral("🇫🇷") + QString(80, u'x')));
    EXPECT_EQ(graphemeCount(flag.title()), 72);
    EXPECT_TRUE(flag.title().startsWith(QStringLiteral("🇫🇷")));
    // The first call removes the reply and returns true; the second finds a user message at the
    // end and returns false. The expectation would also hold if the first call did nothing, so the
    // size below is what shows that one message went.
    EXPECT_FALSE(s.dropTrailingReply() && s.dropTrailingReply()); // only the one reply goes
    EXPECT_EQ(s.messages.size(), 1u);
}

TEST(ChatSession, TheBudgetWalkKeepsTheNewestTurnAndStartsWithAUserMessage)
{
    // Sizes in bytes: u 10, a 10, u 10, a 30, u(anchor) 5, a 4 (trailing).
    ChatSession s = ChatSession::make(QDateTime::currentDateTimeUtc());
    // The text is ASCII, so a string of n characters is n bytes in UTF-8. Only the first element
    // names std::pair, and the others take their type from it.
    for (const auto& [role, size] : {std::pair{ChatMessage::Role::user, 10}, {ChatMessage::Role::assistant, 10},
                                     {ChatMessage::Role::user, 10}, {ChatMessage::Role::assistant, 30},
                                     {ChatMessage::Role::user, 5}, {ChatMessage::Role::assistant, 4}})
        s.append(chatMessage(role, QString(size, u'x')));
    // A failed reply at the very end must count for nothing: the largest budget gives 6 rather
    // than 7, and the context size stays at 69.
    s.append(chatMessage(ChatMessage::Role::assistant, QStringLiteral("failed reply"), ChatMessage::State::failed));
    // The anchor and the reply after it are kept even at budget 0. The anchor's 5 bytes are not
    // charged: 4 + 30 + 10 is 44, which already admits four messages, while 5 more would not fit.
    // A budget of 54 also reaches the 10-byte reply, which goes again for want of a user message
    // before it.
    struct Case {
        qint64 budget;
        int count;
    };
    // At 34 the 30-byte reply fits but is dropped again (an assistant at the oldest end); at 54
    // the walk stops at the second user message although an older one would fit.
    for (const Case& c : {Case{0, 2}, Case{33, 2}, Case{34, 2}, Case{44, 4}, Case{54, 4}, Case{1000, 6}})
        EXPECT_EQ(s.contextMessageCount(c.budget), c.count) << c.budget;
    // The request agrees with the count for the same budget: the messages of 10, 30, 5 and 4
    // bytes, oldest first.
    const auto request = s.requestMessages(54);
    ASSERT_EQ(request.size(), 4u);
    EXPECT_EQ(request.front().role, AIMessage::Role::user);
    // The sum of all six usable messages, 10 + 10 + 10 + 30 + 5 + 4, here with the anchor
    // included.
    EXPECT_EQ(s.contextSize(), 69);
}

TEST(ChatSession, TheNewestUserMessageCarriesAttachmentsWithinTheRequestLimit)
{
    const auto image = [](qint64 size) { return AIImage{QByteArray(size, 'i'), QStringLiteral("image/png")}; };
    const auto pdf = [](const char* name, qint64 size = 10) {
        return AIDocument{QByteArray(size, 'p'), QStringLiteral("application/pdf"), QString::fromUtf8(name)};
    };
    // What is attached, then how many images and which documents, in order, are expected in the
    // request.
    struct Case {
        std::vector<AIImage> images;
        std::vector<AIDocument> documents;
        std::size_t sentImages;
        std::vector<QString> sentDocuments;
    };
    // In the first case the third document stays out although it is tiny, so a number and not the
    // bytes decides. In the second, 7,000,000 and 4,000,000 bytes are too much together, so the
    // second image is left out. Its size is not charged: both documents still go, which makes
    // 10,000,001 bytes with the first image.
    const Case cases[] = {
        {{image(1), image(1), image(1), image(1)}, {pdf("a"), pdf("b"), pdf("c")}, 4, {"a", "b"}},
        {{image(7000000), image(4000000)}, {pdf("a", 3000000), pdf("b", 1)}, 1, {"a", "b"}},
        // An image over the limit ends the images only; documents that fit still go.
        {{image(11000000), image(1)}, {pdf("a")}, 0, {"a"}},
    };
    for (const Case& c : cases) {
        ChatSession s = ChatSession::make(QDateTime::currentDateTimeUtc());
        ChatMessage m = chatMessage(ChatMessage::Role::user, QStringLiteral("Look"));
        m.images = c.images;
        m.documents = c.documents;
        s.append(m);
        // This budget is far below the attachments' size and they are still sent, so it does not
        // limit them.
        const auto request = s.requestMessages(100000);
        // Must stop the test on failure, because the lines below index the first message.
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(request[0].images.size(), c.sentImages);
        std::vector<QString> names;
        for (const AIDocument& d : request[0].documents)
            names.push_back(d.name);
        EXPECT_EQ(names, c.sentDocuments);
    }
}

// The summary of a run with failures is one sentence of the catalogue, both counts its
// arguments, so a translation may put them in its own order.
TEST(ChatToolUse, TheSummaryWithFailuresIsOneSentence)
{
    // Stands in for a catalogue whose language names the failures first. It returns text with its
    // place markers still in it: Qt puts the count in for %n after the lookup, and %1 is filled in
    // later. A QTranslator that has loaded nothing calls itself empty, hence the override.
    struct Reordering : QTranslator {
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int) const override
        {
            if (QByteArray(source) == "Called %n tools · %1 failed")
                return QStringLiteral("%1 of %n calls failed");
            if (QByteArray(source) == "Called 1 tool · %1 failed")
                return QStringLiteral("the one call failed (%1)");
            // A null string means "not translated here", so Qt goes on to the next translator or
            // the source text.
            return {};
        }
    } reordering;
    const auto use = [](ChatToolUse::State state) { return ChatToolUse{QStringLiteral("c"), {}, QStringLiteral("t"), state, 0, 0}; };
    const std::vector<ChatToolUse> three{use(ChatToolUse::State::failed), use(ChatToolUse::State::completed),
                                         use(ChatToolUse::State::completed)};
    const std::vector<ChatToolUse> one{use(ChatToolUse::State::failed)};
    // The first number counts every call, failed ones included: three calls with one failure read
    // "3 tools · 1 failed". A single call has a source text of its own, without %n.
    EXPECT_EQ(ChatMessage::toolSummary(three), QStringLiteral("Called 3 tools · 1 failed"));
    EXPECT_EQ(ChatMessage::toolSummary(one), QStringLiteral("Called 1 tool · 1 failed"));
    // The translator applies to the whole application, so both results are taken while it is
    // installed and compared after it is gone.
    QCoreApplication::installTranslator(&reordering);
    const QString translatedThree = ChatMessage::toolSummary(three);
    const QString translatedOne = ChatMessage::toolSummary(one);
    QCoreApplication::removeTranslator(&reordering);
    EXPECT_EQ(translatedThree, QStringLiteral("1 of 3 calls failed"));
    EXPECT_EQ(translatedOne, QStringLiteral("the one call failed (1)"));
}

// The label's white space is any Unicode white space: a model that writes a no-break or em
// space around the colon still loses its label.
TEST(ChatTitle, TheLabelsSpacesAreAnyWhiteSpace)
{
    // U+2003 is the em space and U+00A0 the no-break space.
    EXPECT_EQ(ChatTitle::clean(QStringLiteral("Title\u2003:\u00A0Plan a trip")), QStringLiteral("Plan a trip"));
    EXPECT_EQ(ChatTitle::clean(QStringLiteral("title\u3000: Budget")), QStringLiteral("Budget"));
}

TEST(ChatTitle, Cleaning)
{
    // The first line that is not blank becomes the title, without its label, outer quotes and
    // closing punctuation; blank input gives none. The limit of 60 includes the ellipsis, so 70
    // letters become 59 and the mark. The label is also found inside bold marks or behind a
    // heading mark.
    const std::vector<std::pair<QString, std::optional<QString>>> table{
        {QStringLiteral("title: Weekend plans."), QStringLiteral("Weekend plans")},
        {QStringLiteral("TITLE:Budget review!!"), QStringLiteral("Budget review")},
        {QStringLiteral("\n  “Quarterly report”  \nmore"), QStringLiteral("Quarterly report")},
        {QStringLiteral(" \n\t\n "), std::nullopt},
        {QString(70, u'a'), QString(59, u'a') + QChar(0x2026)},
        // Markdown marks go, their words stay; marks inside words are not marks.
        {QStringLiteral("**Weekend** plans in _Lisbon_"), QStringLiteral("Weekend plans in Lisbon")},
        {QStringLiteral("**Title:** Budget ~~draft~~ review"), QStringLiteral("Budget draft review")},
        {QStringLiteral("## Title: `grep` tips"), QStringLiteral("grep tips")},
        {QStringLiteral("- [Rust docs](https://doc.rust-lang.org) overview"), QStringLiteral("Rust docs overview")},
        {QStringLiteral("> 1. *Sourdough* starter"), QStringLiteral("Sourdough starter")},
        {QStringLiteral("snake_case_names and 2*3*4"), QStringLiteral("snake_case_names and 2*3*4")},
    };
    for (const auto& [raw, expected] : table)
        EXPECT_EQ(ChatTitle::clean(raw), expected) << raw.toStdString();
}

TEST(SystemInstructions, AssemblyAndChoices)
{
    // There are no instructions when the second argument is false, nor for Apple Intelligence even
    // when it is true.
    EXPECT_FALSE(systemInstructions(QStringLiteral("x"), false, true, std::nullopt));
    EXPECT_FALSE(systemInstructions(QStringLiteral("x"), true, true, AIModelSelection::appleIntelligence()));
    // User text of white space alone adds nothing, not even a separator.
    EXPECT_EQ(systemInstructions(QStringLiteral("  "), true, false, std::nullopt), builtInAssistantText());
    // The order is fixed: built-in text, suggested replies, then the user's trimmed text, with a
    // blank line between them.
    EXPECT_EQ(systemInstructions(QStringLiteral("\n Be terse \n"), true, true, std::nullopt),
              builtInAssistantText() + "\n\n" + suggestedRepliesInstruction() + "\n\nBe terse");

    // Blank lines are skipped and list markers removed. A lone "-" has no blank after it, so it is
    // not a marker and stays as a choice.
    EXPECT_EQ(extractChoices(QStringLiteral("Pick one.\n```choices\n- A\n2. B\n\n-\n```")),
              (ExtractedChoices{QStringLiteral("Pick one."), {"A", "B", "-"}}));
    // A block that is never closed still yields its choices.
    EXPECT_EQ(extractChoices(QStringLiteral("Open block\n```choices\n1) x")).choices, QStringList{"x"});
    EXPECT_EQ(extractChoices(QStringLiteral("Text ```choices\n- a")).choices, QStringList{}); // not at a line start
    // The second form is a label line with a list below it; the stray fence at the end is dropped
    // with the list.
    EXPECT_EQ(extractChoices(QStringLiteral("Go on.\n\n**Choices:**\n1. Yes\n2. No\n\n```")),
              (ExtractedChoices{QStringLiteral("Go on."), {"Yes", "No"}}));
    // A label without a list after it is ordinary prose, so the text must come back unchanged.
    const QString notAList = QStringLiteral("Go on.\n**Choices:**\nplain line");
    EXPECT_EQ(extractChoices(notAList), (ExtractedChoices{notAList, {}}));
    QString eight = QStringLiteral("```choices\n");
    for (int i = 0; i < 8; ++i)
        eight += QStringLiteral("- %1\n").arg(i);
    // Eight short choices and one of 161 characters go in, and six come out.
    EXPECT_EQ(extractChoices(eight + QStringLiteral("- ") + QString(161, u'y') + QStringLiteral("\n```")).choices.size(), 6);
    // A no-break space after a list marker is a blank like any other, in both forms.
    EXPECT_EQ(extractChoices(QStringLiteral("Go on.\nChoices:\n-\u00A0Yes\n2.\u00A0No")),
              (ExtractedChoices{QStringLiteral("Go on."), {"Yes", "No"}}));
    EXPECT_EQ(extractChoices(QStringLiteral("```choices\n-\u00A0Yes\n```")).choices, QStringList{"Yes"});
}

} // namespace
} // namespace kv
