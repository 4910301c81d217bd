/*
 * Drives a chat state and the coordinator above it through scripted provider streams, a manual
 * clock and a history database in a temporary directory, then checks the session in memory, the
 * stored copy and the requests the provider received. Two fixtures carry this: the plain one
 * submits straight to a chat, and the one derived from it puts settings, several chat surfaces and
 * a coordinator around the same history, clock and provider. The usual path is send, post events
 * to a stream, deliver them, then compare. Replies and chat naming share one provider, so the
 * position of a stream in its list tells which request it belongs to.
 */
#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_state.h"
#include "ai/chat/chat_history_store.h"
#include "ai/chat/system_instructions.h"
#include "core/sqlite.h"

#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTranslator>

#include <sqlite3.h>

#include "ai/testing/chat_test_support.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedProvider;


// Declaration order matters: the history needs the directory, the scheduler needs the clock, and
// the chat holds references to all three. Members are destroyed in reverse, so the chat goes
// before what it refers to, and the directory goes last, after the database file in it is no
// longer in use.
struct StateFixture {
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    AIChatState state{history, clock, scheduler};
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    int sessionChanges = 0;

    // The signal is connected before time moves, so the counter covers the chat from its start.
    // One second is far more than the 40 ms flush interval, so the first fragment a test posts
    // counts as coming after a pause and is shown at once. Timing tests can therefore treat the
    // moment of their send as time zero.
    StateFixture()
    {
        QObject::connect(&state, &AIChatState::sessionChanged, [this] { ++sessionChanges; });
        // A quiet spell since the chat was made.
        scheduler.advance(std::chrono::seconds(1));
    }
    // Returns what submit returns: true when a turn was taken, false for an empty turn or while a
    // reply streams. No model, web search or addressed server is passed, so the request depends on
    // the text and staged attachments alone; the history budget of 100000 is far above what these
    // tests write.
    bool send(const QString& text)
    {
        return state.submit(text, provider, std::nullopt, false, QStringLiteral("rules"), 100000, std::nullopt);
    }
    // The stream of the newest request, so a send must have opened one first; back() on an empty
    // list is undefined. It stays reachable after the reply was stopped, which is how tests check
    // that it was cancelled and post late events to it.
    AIEventStream& stream() { return *provider->streams.back(); }
    // A reference into the live session, not a snapshot. A test that compares the reply before and
    // after some event has to copy the message first, or it would compare the message with itself.
    // Needs at least one message in the session.
    const ChatMessage& reply() const { return state.session().messages.back(); }
    // Posting and delivering are paired so that the line after a post can already check its effect
    // on the chat. Time does not move here: text that arrives within 40 ms of the last flush stays
    // pending until the test advances the scheduler.
    void post(AIStreamEvent event)
    {
        stream().post(std::move(event));
        ScriptedProvider::deliver();
    }
};

// A refused blank turn must leave even the old notice alone, while an accepted turn clears the
// notice, empties the staging list and raises the staging generation by one. That generation is
// what later tells a file still being read that its turn has gone.
TEST(AIChatState, SubmitTrimsTheTurnAndRefusesEmptyOrBusyOnes)
{
    StateFixture f;
    f.state.setNotice(QStringLiteral("old notice"));
    EXPECT_FALSE(f.send(QStringLiteral("  \n ")));
    EXPECT_EQ(f.state.notice(), QStringLiteral("old notice"));

    // The fields are id, image, document, name and preview. An image leaves the document empty and
    // the other way round, since an attachment holds exactly one of the two.
    ChatAttachment image{QUuid::createUuid(), AIImage{QByteArray("b"), QStringLiteral("image/png")}, {}, {}, {}};
    ChatAttachment docA{QUuid::createUuid(), {}, AIDocument{QByteArray("a"), QStringLiteral("text/plain"), "a.txt"}, {}, {}};
    ChatAttachment docC{QUuid::createUuid(), {}, AIDocument{QByteArray("c"), QStringLiteral("text/plain"), "c.txt"}, {}, {}};
    // addAttachment returns a refusal or nothing, so EXPECT_FALSE means the attachment was
    // accepted. The image is staged between the two documents on purpose: submit has to split the
    // mixed list into images and documents and still keep a.txt before c.txt.
    for (const auto& a : {docA, image, docC})
        EXPECT_FALSE(f.state.addAttachment(a));
    const qint64 generation = f.state.stagingGeneration();
    ASSERT_TRUE(f.send(QStringLiteral("  Hello  \n")));
    const ChatMessage& user = f.state.session().messages[0];
    EXPECT_EQ(user.text, QStringLiteral("Hello"));
    EXPECT_EQ(user.images, std::vector<AIImage>{*image.image});
    EXPECT_EQ(user.documents, (std::vector<AIDocument>{*docA.document, *docC.document}));
    EXPECT_TRUE(f.state.pendingAttachments().empty());
    EXPECT_EQ(f.state.stagingGeneration(), generation + 1);
    EXPECT_FALSE(f.state.notice());
    EXPECT_TRUE(f.state.isStreaming());
    // The check that follows finds one request, so this refused send reached no provider.
    EXPECT_FALSE(f.send(QStringLiteral("while streaming")));
    // The request: the question with its attachments, the instructions, no tools.
    ASSERT_EQ(f.provider->requests.size(), 1u);
    EXPECT_EQ(f.provider->requests[0].instructions, QStringLiteral("rules"));
    // The session holds two messages by now, the question and the empty reply being filled, yet
    // only the question is sent. The placeholder reply must stay out of the request, or the
    // provider would get an empty assistant turn to continue from.
    EXPECT_EQ(f.provider->requests[0].messages.size(), 1u);
    // Text documents travel inside the text, before the question.
    EXPECT_TRUE(f.provider->requests[0].messages[0].documents.empty());
    // The file name becomes a heading line, its extension the label of the code fence and its
    // bytes the body. Both staged documents are text, so the request carries no document parts at
    // all, and the question comes last after a blank line.
    EXPECT_TRUE(f.provider->requests[0].messages[0].text.startsWith(QStringLiteral("Attached file: a.txt\n```txt\na\n```")));
    EXPECT_TRUE(f.provider->requests[0].messages[0].text.endsWith(QStringLiteral("\n\nHello")));
    // The session was saved with the empty streaming reply.
    EXPECT_EQ(f.history.session(f.state.session().id)->messages.size(), 2u);
}

// The size bound applies to the sum of the staged payloads, not to one file. Five images of
// 2000000 bytes make 10000000, which leaves 485760 bytes up to 10485760 (10 MiB).
TEST(AIChatState, AttachmentLimits)
{
    StateFixture f;
    auto of = [](qint64 size) {
        return ChatAttachment{QUuid::createUuid(), AIImage{QByteArray(size, 'x'), QStringLiteral("image/png")}, {}, {}, {}};
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(f.state.addAttachment(of(2000000)));
    // One byte over: 10000000 + 485761 = 10485761. The next line adds one byte less and lands
    // exactly on the bound, which is still allowed. It also shows that a refused attachment leaves
    // nothing behind in the list or the sum.
    EXPECT_EQ(f.state.addAttachment(of(485761)), ChatAttachmentRefusal::size);
    EXPECT_FALSE(f.state.addAttachment(of(485760)));
    // An empty payload would pass the size bound even when the list is full to the last byte, so
    // the refusal can only come from the count: six attachments are already staged. Removing the
    // last and then the front one leaves four.
    EXPECT_EQ(f.state.addAttachment(of(0)), ChatAttachmentRefusal::count);
    EXPECT_TRUE(f.state.removeLastAttachment());
    f.state.removeAttachment(f.state.pendingAttachments().front().id);
    EXPECT_EQ(f.state.pendingAttachments().size(), 4u);
}

// The two refusals built around a fixed count are each one sentence of the catalogue with plural
// forms: a translator is asked for the form of the count.
TEST(AIChatState, CountedRefusalsArePluralSentences)
{
    // A translator that answers two sentences and declines the rest by returning a null string, on
    // which Qt falls back to the source text. It records the count it was asked with; the map is
    // mutable because translate is const. isEmpty is overridden because a QTranslator with no file
    // loaded reports itself as empty.
    struct Declining : QTranslator {
        mutable std::map<QByteArray, int> counts;
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // Qt passes a negative n when a lookup has no count, so a sentence looked up without
            // one is declined here and the test fails. Qt replaces %n and %Ln with the number
            // after the lookup, which is why the translations keep the placeholders.
            const QByteArray key(source);
            if (n < 0 || (!key.startsWith("%n attachments") && !key.startsWith("This reply was cut at %Ln")))
                return {};
            counts[key] = n;
            return key.startsWith("%n") ? QStringLiteral("%n вложений") : QStringLiteral("Обрезано на %Ln символах");
        }
    } declining;
    QCoreApplication::installTranslator(&declining);
    const QString attachments = chatAttachmentRefusalMessage(ChatAttachmentRefusal::count);
    const QString cut = chatReplyCutNotice(12);
    // The translator is installed for the whole application, so it has to go before the English
    // sentences are checked below and before later tests look up their texts.
    QCoreApplication::removeTranslator(&declining);
    EXPECT_EQ(attachments, QStringLiteral("6 вложений"));
    EXPECT_EQ(cut, QStringLiteral("Обрезано на 12 символах"));
    // Two keys mean that each sentence was looked up as one whole string with its count, not glued
    // together from translated parts.
    EXPECT_EQ(declining.counts.size(), 2u);
    // Without a translation the English sentences stand as before.
    EXPECT_EQ(chatAttachmentRefusalMessage(ChatAttachmentRefusal::count), QStringLiteral("6 attachments is all one message can carry."));
    EXPECT_EQ(chatReplyCutNotice(12), QStringLiteral("This reply was cut at 12 characters, the most one reply may hold."));
}

TEST(AIChatState, StreamedTextReachesTheSessionAtMostEvery40Milliseconds)
{
    // At a time in ms: post a fragment and say whether the message holds it at once, or check
    // that the message ends with a fragment posted earlier.
    struct Step {
        // Milliseconds since the send, not since the previous step. Steps must stand in rising
        // order, because the loop advances by the difference to the step before.
        int at;
        bool post;
        bool visible;
        // Doubles as the text of the fragment. A step that does not post names an earlier fragment
        // here and checks whether that one has arrived by now.
        int fragment;
    };
    // Flushes fall at 0, 40, 200, 240 and 280. The text of 205 waits for 200 + 40 = 240; the one
    // of 260 comes 20 ms after that flush and waits until 240 + 40 = 280, so it is not visible at
    // 260 but is at 300.
    const std::vector<Step> table{
        {0, true, true, 0},     // the first fragment after a quiet spell: at once
        {10, true, false, 10},  // gathered
        {20, true, false, 20},  // gathered
        {39, false, false, 20}, // not yet
        {40, false, true, 20},  // 40 ms after the first flush, both together
        {200, true, true, 200}, // quiet again: at once
        {205, true, false, 205},
        {260, true, false, 260}, // the delayed flush ran at 240: wait again
        {300, false, true, 260},
    };
    StateFixture f;
    ASSERT_TRUE(f.send(QStringLiteral("q")));
    int elapsed = 0;
    for (const Step& step : table) {
        f.scheduler.advance(std::chrono::milliseconds(step.at - elapsed));
        elapsed = step.at;
        // The angle brackets keep one fragment from being the tail of another: a bare "0" would
        // also match the end of "10" or "20", and endsWith would report a fragment that has not
        // arrived.
        const QString fragment = QStringLiteral("<%1>").arg(step.fragment);
        if (step.post)
            f.post(AIStreamEvent::makeText(fragment));
        EXPECT_EQ(f.reply().text.endsWith(fragment), step.visible) << step.at;
    }
    // Gathering must only delay text. The full string proves that no fragment was lost, doubled or
    // reordered between the immediate and the delayed flushes.
    EXPECT_EQ(f.reply().text, QStringLiteral("<0><10><20><200><205><260>"));

    // A burst of 1000 fragments 1 ms apart: at most 26 session changes in its second.
    StateFixture burst;
    ASSERT_TRUE(burst.send(QStringLiteral("q")));
    // Taken after the send, since adding the question and the empty reply changes the session as
    // well and would eat into the allowance.
    const int before = burst.sessionChanges;
    for (int i = 0; i < 1000; ++i) {
        burst.stream().post(AIStreamEvent::makeText(QStringLiteral("x")));
        ScriptedProvider::deliver();
        burst.scheduler.advance(1ms);
    }
    // Fragments arrive from 0 to 999 ms and time ends at 1000. Flushes at 0, 40, 80 and so on up
    // to 1000 make 1000 / 40 + 1 = 26. Without gathering there would be up to 1000 changes.
    EXPECT_LE(burst.sessionChanges - before, 26);
    // Lets a last delayed flush run, as the fragments posted at the end of the burst may still be
    // pending.
    burst.scheduler.advance(100ms);
    EXPECT_EQ(burst.reply().text.size(), 1000);
}

// Walks one reply through reasoning, text, a search, two tool calls, usage and an error, and then
// checks the settled message as a whole. Two more turns in the same chat cover an empty answer and
// events that arrive after the end.
TEST(AIChatState, EventsBuildTheReplyAndTheEndSettlesIt)
{
    StateFixture f;
    ASSERT_TRUE(f.send(QStringLiteral("q")));
    f.post(AIStreamEvent::makeReasoning(QStringLiteral("\n\n  weighing")));
    // These two seconds lie between the reasoning and the first answer text. Text closes the open
    // reasoning, so they become its duration of 2.0 in the checks below.
    f.clock.advanceBy(2s);
    f.scheduler.advance(0ms);
    f.post(AIStreamEvent::makeText(QStringLiteral("Hello")));
    // Longer than the 40 ms interval, so "Hello" is in the message before the search begins. The
    // search is then placed at offset 5, the length of that text.
    f.scheduler.advance(50ms);
    f.post(AIStreamEvent::makeSearching());
    f.post(AIStreamEvent::makeSearched(QStringLiteral("weather")));
    // Results are matched to calls by id. c1 gets its result and completes; the result for "nope"
    // belongs to no call and must neither add a tool use nor mark another one as failed; c2 never
    // gets one and is settled as failed when the reply ends.
    f.post(AIStreamEvent::makeToolCall(QStringLiteral("c1"), QStringLiteral("Docs"), QStringLiteral("search")));
    f.post(AIStreamEvent::makeToolCall(QStringLiteral("c2"), QString(), QStringLiteral("fetch")));
    f.post(AIStreamEvent::makeToolResult(QStringLiteral("c1"), false));
    f.post(AIStreamEvent::makeToolResult(QStringLiteral("nope"), true));
    f.post(AIStreamEvent::makeUsage(AIUsage{10, 20, {}, {}, {}, {}}));
    // The stream ends with an error instead of a finished event. The text that arrived is kept and
    // the error's sentence follows it after a blank line, so the user sees both.
    f.stream().postEnd(AIProviderError::responseFailed(QStringLiteral("The service failed.")));
    ScriptedProvider::deliver();

    const ChatMessage& m = f.reply();
    ASSERT_EQ(m.reasoning.size(), 1u);
    EXPECT_EQ(m.reasoning[0].text, QStringLiteral("weighing")); // opens at the first visible character
    EXPECT_EQ(m.reasoning[0].textOffset, 0);
    EXPECT_EQ(m.reasoning[0].duration, 2.0); // closed by the answer text
    EXPECT_EQ(m.searches, (std::vector<ChatSearch>{{QStringLiteral("weather"), true, 5, 0}}));
    ASSERT_EQ(m.toolUses.size(), 2u);
    EXPECT_EQ(m.toolUses[0].state, ChatToolUse::State::completed);
    EXPECT_EQ(m.toolUses[1].state, ChatToolUse::State::failed); // still running at the end
    // Searches and tool calls are numbered in one common order: the search is 0, c1 is 1 and c2 is
    // 2. That lets a view show them in the order they happened although they live in separate
    // lists.
    EXPECT_EQ(m.toolUses[1].sequence, 2);
    EXPECT_EQ(m.usage->outputTokens, 20);
    EXPECT_EQ(m.text, QStringLiteral("Hello\n\nThe service failed."));
    EXPECT_EQ(m.state, ChatMessage::State::failed);
    EXPECT_FALSE(f.state.isStreaming());
    EXPECT_EQ(f.history.session(f.state.session().id)->messages.back(), m);

    // "finished" on an empty answer: "No response", complete, and the hook runs.
    int finished = 0;
    // Set only now, so the failed reply above is not counted. The two later turns bring the count
    // to 1 and then 2, which is how a second finish of the same reply would show up.
    f.state.onReplyFinished = [&](AIChatState&) { ++finished; };
    ASSERT_TRUE(f.send(QStringLiteral("again")));
    f.post(AIStreamEvent::makeFinished());
    EXPECT_EQ(f.reply().text, QStringLiteral("No response"));
    EXPECT_EQ(f.reply().state, ChatMessage::State::complete);
    EXPECT_EQ(finished, 1);

    // What a provider still sends after "finished" changes neither the shown nor the stored
    // reply, and the reply is not finished twice.
    ASSERT_TRUE(f.send(QStringLiteral("third")));
    f.post(AIStreamEvent::makeText(QStringLiteral("Done")));
    f.post(AIStreamEvent::makeFinished());
    // Has to be a copy, because reply() refers to the live message that the late events might
    // change.
    const ChatMessage settled = f.reply();
    f.post(AIStreamEvent::makeText(QStringLiteral(" and more")));
    f.post(AIStreamEvent::makeUsage(AIUsage{1, 2, {}, {}, {}, {}}));
    f.post(AIStreamEvent::makeThinking());
    f.post(AIStreamEvent::makeFinished());
    // Long enough for a delayed flush that a late fragment might have scheduled. Checking at once
    // would miss text that lands only when the timer fires.
    f.scheduler.advance(1s);
    EXPECT_EQ(f.reply(), settled);
    EXPECT_EQ(f.reply().text, QStringLiteral("Done"));
    EXPECT_FALSE(f.state.isThinking());
    EXPECT_EQ(f.history.session(f.state.session().id)->messages.back(), settled);
    EXPECT_EQ(finished, 2);
}

// Stopping must do three things together: raise the reply generation so that leftover events no
// longer match, cancel the provider's stream, and settle the message as failed with "Cancelled"
// after the text that had arrived.
TEST(AIChatState, AStoppedReplyNeverChangesTheChatAgain)
{
    StateFixture f;
    ASSERT_TRUE(f.send(QStringLiteral("q")));
    f.post(AIStreamEvent::makeText(QStringLiteral("part")));
    // Holds the stream of the stopped reply itself, so the late event below is certain to go to
    // that one.
    auto old = f.provider->streams.back();
    const qint64 generation = f.state.replyGeneration();
    f.state.stopReply();
    EXPECT_GT(f.state.replyGeneration(), generation);
    EXPECT_TRUE(old->wasCancelled());
    EXPECT_EQ(f.reply().text, QStringLiteral("part\n\nCancelled"));
    EXPECT_EQ(f.reply().state, ChatMessage::State::failed);
    // A copy of the whole session, so the comparisons below catch a change to any part of it and
    // not just to the reply's text. The second stop finds no reply to end and must not append
    // another "Cancelled".
    const ChatSession after = f.state.session();
    old->post(AIStreamEvent::makeText(QStringLiteral("late")));
    ScriptedProvider::deliver();
    f.scheduler.advance(1s);
    EXPECT_EQ(f.state.session(), after);
    // Stopping while idle changes no message.
    f.state.stopReply();
    EXPECT_EQ(f.state.session(), after);
}

// Whatever the provider does, the reply ends with a sentence and keeps what arrived: silence
// (not while a tool runs), a reply that runs past its time, and one that grows past its bound.
TEST(AIChatState, ARunawayReplyEndsWithASentenceAndKeepsWhatArrived)
{
    const QString late = AIChatState::timedOutMessage();
    {
        SCOPED_TRACE("silence");
        StateFixture f;
        // The limits are idle, overall and characters, in that order. They are set before the send
        // so that the reply runs under them from its start. With 600 s and 1000 characters out of
        // reach, only the 10 s of silence can end this one.
        f.state.setReplyLimits({10s, 600s, 1000});
        ASSERT_TRUE(f.send(QStringLiteral("q")));
        f.post(AIStreamEvent::makeText(QStringLiteral("part")));
        f.scheduler.advance(9s);
        // Arrives after 9 s of silence, one second before the limit. The watch is held while the
        // tool runs, so the next 60 s do not count. The result restarts it from zero: 9 s later
        // the reply still streams, and at 10 s it ends.
        f.post(AIStreamEvent::makeToolCall(QStringLiteral("c1"), QStringLiteral("srv"), QStringLiteral("Look")));
        f.scheduler.advance(60s); // the tool may take its time
        EXPECT_TRUE(f.state.isStreaming());
        f.post(AIStreamEvent::makeToolResult(QStringLiteral("c1"), false));
        f.scheduler.advance(9s);
        EXPECT_TRUE(f.state.isStreaming());
        f.scheduler.advance(1s);
        EXPECT_FALSE(f.state.isStreaming());
        EXPECT_TRUE(f.stream().wasCancelled());
        EXPECT_EQ(f.reply().text, QStringLiteral("part\n\n") + late);
        EXPECT_EQ(f.reply().state, ChatMessage::State::failed);
        EXPECT_EQ(f.history.session(f.state.session().id)->messages.back(), f.reply());
    }
    {
        SCOPED_TRACE("steady but endless");
        StateFixture f;
        // A fragment every 5 s keeps the idle limit of 10 s from ever being reached, so only the
        // overall limit of 60 s can end this reply.
        f.state.setReplyLimits({10s, 60s, 100000});
        ASSERT_TRUE(f.send(QStringLiteral("q")));
        int sent = 0;
        // The bound of 100 lets the test fail instead of looping forever if the reply never ends.
        // Fragments go out at 0, 5 and so on up to 55 s; the advance after the twelfth reaches 60
        // s and stops the reply, hence 12.
        while (f.state.isStreaming() && sent < 100) {
            f.post(AIStreamEvent::makeText(QStringLiteral("x")));
            ++sent;
            f.scheduler.advance(5s);
        }
        EXPECT_EQ(sent, 12);
        EXPECT_EQ(f.reply().text, QString(12, u'x') + QStringLiteral("\n\n") + late);
        EXPECT_TRUE(f.stream().wasCancelled());
    }
    {
        SCOPED_TRACE("a long tool run is not the reply's time");
        StateFixture f;
        // The reply's own time is traced as follows: a to d at 10, 20, 30 and 40 s, the tool call
        // at 50 s, then 30 minutes that do not count. "done" still comes at 50 s and "." at 58 s;
        // two more seconds make 60. No gap reaches the idle limit of 20 s, so it is the overall
        // limit that ends it.
        f.state.setReplyLimits({20s, 60s, 100000});
        ASSERT_TRUE(f.send(QStringLiteral("q")));
        for (const char* piece : {"a", "b", "c", "d"}) {
            f.scheduler.advance(10s);
            f.post(AIStreamEvent::makeText(QString::fromLatin1(piece)));
        }
        f.scheduler.advance(10s);
        f.post(AIStreamEvent::makeToolCall(QStringLiteral("c1"), QStringLiteral("srv"), QStringLiteral("Build")));
        f.scheduler.advance(30min);
        f.post(AIStreamEvent::makeToolResult(QStringLiteral("c1"), false));
        f.post(AIStreamEvent::makeText(QStringLiteral("done")));
        f.scheduler.advance(8s);
        f.post(AIStreamEvent::makeText(QStringLiteral(".")));
        EXPECT_TRUE(f.state.isStreaming());
        f.scheduler.advance(2s);
        EXPECT_FALSE(f.state.isStreaming());
        EXPECT_EQ(f.reply().text, QStringLiteral("abcddone.\n\n") + late);
    }
    {
        SCOPED_TRACE("too long");
        StateFixture f;
        // Ten characters for reasoning and answer together. "why" takes 3 and "12345" takes 5,
        // which leaves room for 2 of "67890": the answer is cut to "1234567" and the notice
        // follows after a blank line. The notice itself does not count against the limit.
        f.state.setReplyLimits({10s, 600s, 10});
        ASSERT_TRUE(f.send(QStringLiteral("q")));
        f.post(AIStreamEvent::makeReasoning(QStringLiteral("why")));
        f.post(AIStreamEvent::makeText(QStringLiteral("12345")));
        f.post(AIStreamEvent::makeText(QStringLiteral("67890")));
        EXPECT_FALSE(f.state.isStreaming());
        EXPECT_TRUE(f.stream().wasCancelled());
        EXPECT_EQ(f.reply().text, QStringLiteral("1234567\n\n") + chatReplyCutNotice(10));
        EXPECT_EQ(f.reply().state, ChatMessage::State::failed);
        const auto stored = f.history.session(f.state.session().id);
        EXPECT_EQ(stored->messages.back().text, f.reply().text);
        EXPECT_EQ(stored->messages.back().state, ChatMessage::State::failed);
        // Nothing of the stopped stream lands afterwards.
        f.stream().post(AIStreamEvent::makeText(QStringLiteral("more")));
        ScriptedProvider::deliver();
        EXPECT_EQ(f.reply().text, stored->messages.back().text);
    }
}

// Each setter is given the value the chat already holds. A setter that notified regardless would
// cause needless work in every view, and could loop where a view writes back what it was just
// told.
TEST(AIChatState, SettingAnEqualValueNotifiesNoOne)
{
    StateFixture f;
    int notified = 0;
    // The list holds signals without arguments, because the pointers in one braced list must share
    // a type; streamingChanged and thinkingChanged carry a bool and could not stand here.
    for (auto signal : {&AIChatState::noticeChanged, &AIChatState::draftChanged, &AIChatState::toolScopeChanged,
                        &AIChatState::attachmentsChanged, &AIChatState::sessionChanged})
        QObject::connect(&f.state, signal, [&] { ++notified; });
    f.state.setNotice(std::nullopt);
    f.state.setDraft(QString());
    f.state.setToolScope({});
    f.state.replaceSession(f.state.session());
    EXPECT_EQ(notified, 0);
    f.state.setDraft(QStringLiteral("a"));
    // Proves that the connections work. Without one real change, the count of zero above would
    // also hold if nothing had been connected.
    EXPECT_EQ(notified, 1);
}

// The coordinator over scripted providers: instructions, budget, naming once.
struct CoordinatorFixture : StateFixture {
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    // Separate chats from the single one the base fixture owns; they share its history, clock and
    // scheduler. Tests of the coordinator use the window and quick chats found here.
    AIChatSurfacesState chats{history, clock, scheduler};
    MemoryPasteboard pasteboard;
    QStringList hud;
    QStringList chosen;
    QString suggested;
    bool enabled = true;
    int made = 0;
    // While set, asking for a provider fails with this error. The fixture's lambdas read their
    // members at the time of the call, so a test can change refusal, enabled or chosen after the
    // coordinator was built.
    std::optional<AIProviderError> refusal;
    QUuid other;
    // Declared last because its environment refers to the members above, and so destroyed first.
    // The environment is filled by position, so a value left out or moved shifts the ones after
    // it.
    AIChatCoordinator coordinator{{chats, settings, clock, [this] { return enabled; },
                                   [this](const AIModelSelection&, const std::optional<ChatAgentToolServers>&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                       // Counted before the refusal is looked at, so made is the
                                       // number of attempts and not of providers handed out. An
                                       // unchanged count shows that the coordinator gave up before
                                       // it asked for one.
                                       ++made;
                                       if (refusal)
                                           return std::unexpected(*refusal);
                                       // The same provider every time, so the requests for replies
                                       // and for titles land in one list in the order they were
                                       // opened.
                                       return provider;
                                   },
                                   [this](const QString& m) { hud << m; }, {}, nullptr, &pasteboard,
                                   [this](const QString& m) { hud << "success " + m; }, [this] { return chosen; },
                                   [this](const QString& name) -> std::optional<QString> {
                                       suggested = name;
                                       return dir.filePath(QStringLiteral("export.md"));
                                   }}};
    // One connection with one model, made the default, is the least a send needs to find a model.
    // The handler passes ended replies on to the coordinator, which can then do its follow-up work
    // for the chat.
    CoordinatorFixture()
    {
        AIConnection connection = AIConnection::make(AIProviderKind::openAI);
        connection.models = {QStringLiteral("gpt-test")};
        settings.saveConnection(connection);
        settings.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-test")));
        chats.setReplyFinishedHandler([this](AIChatState& s) { coordinator.replyFinished(s); });
    }
};

TEST(AIChatCoordinator, SendsWithInstructionsAndNamesTheChatOnce)
{
    CoordinatorFixture f;
    AIChatState& quick = f.chats.quickAI();
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("What is a mole?"), quick));
    // The reply's request, then the naming request of the chat stored by the send.
    ASSERT_EQ(f.provider->requests.size(), 2u);
    EXPECT_TRUE(f.provider->requests[0].instructions->startsWith(builtInAssistantText()));
    EXPECT_TRUE(f.provider->requests[0].instructions->contains(QStringLiteral("```choices")));
    EXPECT_EQ(f.provider->requests[0].conversationID, quick.session().id);
    EXPECT_EQ(f.provider->requests[1].messages[0].text, QStringLiteral("User: What is a mole?"));
    // The title request names no conversation, while the reply's request carries the chat's id.
    // Only the reply belongs to the chat's own conversation with the provider.
    EXPECT_FALSE(f.provider->requests[1].conversationID);
    EXPECT_EQ(f.coordinator.runningNamingTasks(), 1u);
    auto reply = f.provider->streams[0];
    auto naming = f.provider->streams[1];

    // The reply ends while the naming runs: no second naming request.
    reply->post(AIStreamEvent::makeText(QStringLiteral("A unit.")));
    reply->post(AIStreamEvent::makeFinished());
    ScriptedProvider::deliver();
    EXPECT_EQ(quick.session().messages.back().text, QStringLiteral("A unit."));
    EXPECT_EQ(f.provider->requests.size(), 2u);

    // Reasoning must not end up in the title. From the text, the line break, the "Title:" label,
    // the quotes and the final full stop are removed, which leaves "Moles in chemistry".
    naming->post(AIStreamEvent::makeReasoning(QStringLiteral("hmm")));
    naming->post(AIStreamEvent::makeText(QStringLiteral("\n Title: \"Moles in chemistry.\"")));
    naming->postEnd();
    ScriptedProvider::deliver();
    EXPECT_EQ(f.history.conversation(quick.session().id)->generatedTitle, QStringLiteral("Moles in chemistry"));
    EXPECT_EQ(f.coordinator.runningNamingTasks(), 0u);

    // A titled chat is never named again.
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("More?"), quick));
    f.provider->streams.back()->post(AIStreamEvent::makeFinished());
    ScriptedProvider::deliver();
    // Two requests from the first turn and one for the second reply. A fourth would mean that the
    // chat was named again.
    EXPECT_EQ(f.provider->requests.size(), 3u);
}

// A preset's instructions stand in for the system prompt: joined to the built-in text while the
// system prompt is on, alone while it is off, and never sent to the local model.
TEST(AIChatCoordinator, APresetsInstructionsReplaceTheSystemPromptButNeverReachTheLocalModel)
{
    struct Case {
        bool systemPromptOn;
        bool localModel;
        // What is sent while no built-in text is expected. In the row with the system prompt on
        // and a remote model it is not compared at all: that case is checked by the start and end
        // of the instructions in the branch below.
        std::optional<QString> sent;
    };
    const std::vector<Case> cases = {{true, false, std::nullopt}, {false, false, QStringLiteral("Be terse.")},
                                     {true, true, std::nullopt}, {false, true, std::nullopt}};
    for (const Case& c : cases) {
        CoordinatorFixture f;
        f.settings.setSystemPrompt(QStringLiteral("Never used here."));
        f.settings.setSystemPromptEnabled(c.systemPromptOn);
        ChatPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Terse");
        // The blanks and the line break around the words must be trimmed, as both branches below
        // expect the bare "Be terse.".
        preset.instructions = QStringLiteral("  Be terse.\n");
        if (c.localModel)
            preset.model = AIModelSelection::appleIntelligence();
        AIChatState& quick = f.chats.quickAI();
        // Has to come before the send, because a chat that already holds messages takes no preset.
        ASSERT_TRUE(quick.applyPreset(preset));
        ASSERT_TRUE(f.coordinator.send(QStringLiteral("Hello"), quick));
        ASSERT_FALSE(f.provider->requests.empty());
        const std::optional<QString>& instructions = f.provider->requests[0].instructions;
        if (c.systemPromptOn && !c.localModel) {
            ASSERT_TRUE(instructions);
            EXPECT_TRUE(instructions->startsWith(builtInAssistantText()));
            EXPECT_TRUE(instructions->endsWith(QStringLiteral("Be terse.")));
            EXPECT_FALSE(instructions->contains(QStringLiteral("Never used here.")));
        } else {
            EXPECT_EQ(instructions, c.sent) << c.systemPromptOn << c.localModel;
        }
    }
}

// Deleting a chat, or all unpinned ones, lets the agents forget the chats' own conversations.
TEST(AIChatCoordinator, DeletedChatsAreForgottenByTheAgents)
{
    CoordinatorFixture f;
    std::vector<QUuid> forgotten;
    // Takes the place of the agents: it collects the id of each chat whose own conversation should
    // be dropped.
    f.chats.setConversationForgetter([&](const QUuid& id) { forgotten.push_back(id); });
    std::vector<QUuid> ids;
    for (const char* question : {"one", "two", "three"}) {
        f.chats.newChat();
        ASSERT_TRUE(f.coordinator.send(QString::fromLatin1(question), f.chats.window()));
        f.provider->streams.back()->post(AIStreamEvent::makeFinished());
        ScriptedProvider::deliver();
        ids.push_back(f.chats.window().session().id);
    }
    // Pinned before anything is deleted, so that the sweep over all conversations has one it must
    // leave out, both from the history and from the list of forgotten ids.
    f.history.setPinned(true, ids[2]);
    f.chats.deleteConversation(ids[0]);
    EXPECT_EQ(forgotten, std::vector<QUuid>{ids[0]});
    forgotten.clear();
    f.chats.deleteAllConversations();
    // Looks for the id instead of comparing the whole list, so the test does not depend on which
    // other ids are reported or in what order.
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), ids[1]), forgotten.end());
    EXPECT_EQ(std::find(forgotten.begin(), forgotten.end(), ids[2]), forgotten.end()) << "a pinned chat stays";
    EXPECT_TRUE(f.history.conversation(ids[2]).has_value());
}

TEST(AIChatCoordinator, RefusalsBecomeTheNoticeAndAIOffSendsNothing)
{
    CoordinatorFixture f;
    f.refusal = AIProviderError::unavailable(QStringLiteral("Add an API key in Settings."));
    // Here the provider itself is refused, and the error's own message becomes the notice of the
    // chat.
    EXPECT_FALSE(f.coordinator.send(QStringLiteral("hi"), f.chats.window()));
    EXPECT_EQ(f.chats.window().notice(), QStringLiteral("Add an API key in Settings."));
    f.settings.setDefaultModel(std::nullopt);
    // The text is empty too, yet the notice speaks of the missing model: the model is looked for
    // before the turn is judged, so the user learns what blocks the chat first.
    EXPECT_FALSE(f.coordinator.send(QString(), f.chats.window()));
    EXPECT_EQ(f.chats.window().notice(), QStringLiteral("Choose a default AI model in Settings."));
    f.enabled = false;
    const int made = f.made;
    EXPECT_FALSE(f.coordinator.send(QStringLiteral("hi"), f.chats.window()));
    // With AI off the coordinator must stop before it asks for a provider; a send that merely
    // failed later would have raised the count.
    EXPECT_EQ(f.made, made);
    EXPECT_EQ(AIChatCoordinator::historyBudget(AIModelSelection::appleIntelligence()), 6000);
    EXPECT_EQ(AIChatCoordinator::historyBudget(std::nullopt), 100000);
}

// A reply whose save the database refused lives only in its chat: leaving that chat, or
// quitting, writes it then; a chat deleted meanwhile stays deleted.
TEST(AIChatCoordinator, AReplyWhoseSaveFailedIsWrittenWhenItsChatIsLeft)
{
    // Three ways out of a chat, run one after another on a fresh fixture. An ASSERT inside one of
    // these lambdas leaves only the lambda, so the loop body goes on and its own checks still run.
    const std::vector<std::pair<const char*, std::function<void(CoordinatorFixture&)>>> leaving{
        {"new chat", [](CoordinatorFixture& f) { f.chats.newChat(); }},
        {"another chat", [](CoordinatorFixture& f) { ASSERT_TRUE(f.chats.openConversationInWindow(f.other)); }},
        {"quit", [](CoordinatorFixture& f) { f.coordinator.shutdown(); }},
    };
    for (const auto& [how, leave] : leaving) {
        SCOPED_TRACE(how);
        CoordinatorFixture f;
        ASSERT_TRUE(f.coordinator.send(QStringLiteral("other"), f.chats.window()));
        f.provider->streams.back()->post(AIStreamEvent::makeFinished());
        ScriptedProvider::deliver();
        // Remembered for the case that switches to another chat, which needs a stored conversation
        // to open. The new chat after it keeps "question" out of this one.
        f.other = f.chats.window().session().id;
        f.chats.newChat();

        ASSERT_TRUE(f.coordinator.send(QStringLiteral("question"), f.chats.window()));
        const QUuid id = f.chats.window().session().id;
        {
            // Another writer holds the lock while the reply ends.
            auto other = sql::Database::open(f.history.databasePath(), sql::Database::Mode::readWrite, 100);
            ASSERT_TRUE(other);
            // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. The
            // save made when the reply ends then finds the database locked and fails, so the
            // answer exists in memory alone.
            ASSERT_EQ(other->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
            // Index 2 because the first chat's send opened two streams, its reply at 0 and its
            // title at 1. This chat's reply comes next.
            f.provider->streams[2]->post(AIStreamEvent::makeText(QStringLiteral("the answer")));
            f.provider->streams[2]->post(AIStreamEvent::makeFinished());
            ScriptedProvider::deliver();
            // Releases the lock before the chat is left, so the second attempt to save can
            // succeed.
            other->exec(QStringLiteral("ROLLBACK"));
        }
        // Makes sure the save really failed. The database still holds the row written by the send,
        // an unfinished reply without text, and that reads back as an interrupted one.
        ASSERT_EQ(f.history.session(id)->messages.back().text, QStringLiteral("Response interrupted."));
        leave(f);
        const auto stored = f.history.session(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messages.back().text, QStringLiteral("the answer"));
        EXPECT_EQ(stored->messages.back().state, ChatMessage::State::complete);
    }

    {
        // A reply that ends after its chat left the window is written when it leaves memory.
        CoordinatorFixture f;
        ASSERT_TRUE(f.coordinator.send(QStringLiteral("question"), f.chats.window()));
        const QUuid id = f.chats.window().session().id;
        // The reply is still running, so the chat is not dropped: it leaves the window and goes on
        // answering elsewhere, which the count of 1 confirms. Its save will fail with no window
        // showing it.
        f.chats.newChat();
        ASSERT_EQ(f.chats.answeringElsewhereCount(), 1u);
        {
            auto other = sql::Database::open(f.history.databasePath(), sql::Database::Mode::readWrite, 100);
            ASSERT_TRUE(other);
            ASSERT_EQ(other->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
            f.provider->streams[0]->post(AIStreamEvent::makeText(QStringLiteral("the answer")));
            f.provider->streams[0]->post(AIStreamEvent::makeFinished());
            ScriptedProvider::deliver();
            other->exec(QStringLiteral("ROLLBACK"));
        }
        // Waits on the event loop, up to 20 s, until no chat is left answering elsewhere. The
        // answer must be in the database by then, because the chat was its last holder.
        ASSERT_TRUE(testing::waitUntil([&] { return f.chats.answeringElsewhereCount() == 0; }, std::chrono::seconds(20)));
        EXPECT_EQ(f.history.session(id)->messages.back().text, QStringLiteral("the answer"));
    }

    // Deleted before it was left: nothing brings it back.
    CoordinatorFixture f;
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("question"), f.chats.window()));
    const QUuid id = f.chats.window().session().id;
    {
        auto other = sql::Database::open(f.history.databasePath(), sql::Database::Mode::readWrite, 100);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
        f.provider->streams[0]->post(AIStreamEvent::makeFinished());
        ScriptedProvider::deliver();
        other->exec(QStringLiteral("ROLLBACK"));
    }
    // Deletes the chat while it still has an unsaved reply. The new chat and the shutdown then run
    // both occasions for a late save; either would bring the row back if it inserted instead of
    // respecting the deletion.
    f.chats.deleteAllConversations();
    f.chats.newChat();
    f.coordinator.shutdown();
    EXPECT_FALSE(f.history.session(id));
}

TEST(AIChatCoordinator, SwitchingAIOffStopsRepliesAndClosesTheDatabase)
{
    CoordinatorFixture f;
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("hi"), f.chats.quickAI()));
    EXPECT_TRUE(f.history.isOpen());
    f.enabled = false;
    // Clearing the flag alone does nothing, as the coordinator reads it when asked. start()
    // applies it: the running reply is stopped, the chat is emptied and the database is closed.
    f.coordinator.start();
    EXPECT_FALSE(f.chats.quickAI().isStreaming());
    EXPECT_TRUE(f.chats.quickAI().session().messages.empty());
    EXPECT_FALSE(f.history.isOpen());
    EXPECT_TRUE(f.history.conversations().empty());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A plain red PNG built in memory, as the tests care about its size and format and not its
// content. The buffer writes into the array that is returned.
QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

TEST(AIChatCoordinator, AttachmentsAreStagedOffTheMainThreadUnlessTheTurnMovedOn)
{
    CoordinatorFixture f;
    AIChatState& chat = f.chats.window();
    const QString image = f.dir.filePath(QStringLiteral("photo.png"));
    const QString notes = f.dir.filePath(QStringLiteral("notes.md"));
    {
        // The block ends before the file is used, so the QFile is closed and its bytes are on disk
        // when the coordinator reads the path.
        QFile file(image);
        file.open(QIODevice::WriteOnly);
        file.write(pngOf(3000, 1500));
    }
    {
        QFile file(notes);
        file.open(QIODevice::WriteOnly);
        file.write("# notes");
    }
    // tool.exe is never created: its extension is enough for the refusal. One unsupported file
    // turns down the whole pick, including the two that would have been accepted.
    f.chosen = {image, notes, f.dir.filePath(QStringLiteral("tool.exe"))};
    f.coordinator.chooseAttachments(chat);
    EXPECT_EQ(f.hud, QStringList{QStringLiteral("Can't attach .exe files — only images, PDFs and text.")});
    EXPECT_TRUE(chat.pendingAttachments().empty()); // a refused pick stages nothing

    f.coordinator.addAttachments({image, notes}, chat);
    // Files are read in the background, so the list fills only while the event loop runs. The
    // picture still comes first, as in the order given.
    ASSERT_TRUE(testing::waitUntil([&] { return chat.pendingAttachments().size() == 2; }));
    // The longer side is brought down to 1568: 3000 x 1500 scaled by 1568 / 3000 gives 1568 x 784,
    // with the proportions kept.
    EXPECT_EQ(QImage::fromData(chat.pendingAttachments()[0].image->data).size(), QSize(1568, 784));
    EXPECT_EQ(chat.pendingAttachments()[1].document->mimeType, QStringLiteral("text/plain"));

    // Sent before the files were read: they do not come along to the next turn.
    f.hud.clear();
    // No event loop runs between this line and the send, so the file cannot be staged in time. The
    // send raises the staging generation, and the finished read is dropped with a message instead
    // of joining the next turn.
    f.coordinator.addAttachments({notes}, chat);
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("look"), chat));
    ASSERT_TRUE(testing::waitUntil([&] { return !f.hud.isEmpty(); }));
    EXPECT_EQ(f.hud.last(), QStringLiteral("That file was still loading and did not make it into the chat."));
    EXPECT_TRUE(chat.pendingAttachments().empty());

    // A pasted image, read from the clipboard.
    f.pasteboard.write({{QStringLiteral("image/png"), pngOf(20, 10)}});
    AIChatState& quick = f.chats.quickAI();
    EXPECT_TRUE(f.coordinator.pasteAttachments({}, quick));
    ASSERT_TRUE(testing::waitUntil([&] { return quick.pendingAttachments().size() == 1; }));
    EXPECT_EQ(quick.pendingAttachments()[0].name, QStringLiteral("Image"));
}

TEST(AIChatCoordinator, CopyAndExportWriteTheChatAsMarkdown)
{
    CoordinatorFixture f;
    AIChatState& chat = f.chats.window();
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("Plan: a/b trip"), chat));
    f.provider->streams[0]->post(AIStreamEvent::makeText(QStringLiteral("Go.")));
    f.provider->streams[0]->post(AIStreamEvent::makeFinished());
    ScriptedProvider::deliver();
    // The chat has no generated title yet, since its title request is never answered, so the
    // heading falls back to the question. Copy and export must both produce exactly this text.
    const QString markdown = QStringLiteral("# Plan: a/b trip\n\n**You**\n\nPlan: a/b trip\n\n**AI**\n\nGo.");
    f.coordinator.copyConversation(chat.session().id);
    ASSERT_EQ(f.pasteboard.content().size(), 1u);
    EXPECT_EQ(QString::fromUtf8(f.pasteboard.content()[0].data), markdown);
    EXPECT_EQ(f.hud.last(), QStringLiteral("success Chat copied"));
    f.coordinator.exportConversation(chat.session().id);
    // The colon and the slash cannot stand in file names everywhere, so each becomes a hyphen. The
    // heading inside the file keeps the title as it is.
    EXPECT_EQ(f.suggested, QStringLiteral("Plan- a-b trip.md"));
    QFile file(f.dir.filePath(QStringLiteral("export.md")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), markdown);
    f.coordinator.togglePin(chat.session().id);
    EXPECT_TRUE(f.history.conversation(chat.session().id)->isPinned);

    // The context card's figures for the same chat.
    ChatContextReport expected;
    expected.modelTitle = QStringLiteral("gpt-test");
    expected.budget = 100000;
    // The question's 14 bytes and the answer's 3 make 17. Bytes of UTF-8 are counted and not
    // characters, so text outside ASCII weighs more than its length.
    expected.historyBytes = QStringLiteral("Plan: a/b tripGo.").toUtf8().size();
    expected.sentMessages = 2;
    expected.totalMessages = 2;
    expected.systemPrompt = true;
    EXPECT_EQ(f.coordinator.contextReport(chat), expected);
}

// The context card counts the enabled servers a tool-calling model can reach, less the ones the
// chat left out; none when the chat's tools are off.
TEST(AIChatCoordinator, TheContextReportCountsTheToolServersInReach)
{
    CoordinatorFixture f;
    AIChatCoordinatorEnvironment env{f.chats, f.settings, f.clock, [] { return true; }, {}};
    env.toolHandles = [] { return std::set<QString>{QStringLiteral("files"), QStringLiteral("git"), QStringLiteral("web")}; };
    AIChatCoordinator coordinator(std::move(env));
    AIChatState& chat = f.chats.window();
    // Asked of the coordinator instead of assumed, so the counts below hold either way. The last
    // check then insists that it is true; otherwise three comparisons with 0 would pass and prove
    // nothing.
    const bool tools = coordinator.capabilities(chat).supportsTools;
    EXPECT_EQ(coordinator.contextReport(chat).toolServers, tools ? 3 : 0);
    // Three servers less the one left out makes 2. With the tools switched off the count is 0,
    // whatever the exclusions say.
    chat.setToolScope({true, {QStringLiteral("git")}});
    EXPECT_EQ(coordinator.contextReport(chat).toolServers, tools ? 2 : 0);
    chat.setToolScope({false, {}});
    EXPECT_EQ(coordinator.contextReport(chat).toolServers, 0);
    EXPECT_TRUE(tools) << "the fixture's model calls tools";
}

TEST(AIChatCoordinator, ModelMenuTitlesChoicesAndTheFallbackToTheDefault)
{
    CoordinatorFixture f;
    AIChatState& chat = f.chats.window();
    const AIConnection connection = f.settings.connections().front();
    const auto gpt = AIModelSelection::api(connection.id, QStringLiteral("gpt-test"));

    // Titles: none chosen, a listed model, an unknown long id shortened at both ends.
    const auto options = f.coordinator.modelOptions();
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(f.coordinator.modelTitle(std::nullopt, options), QStringLiteral("Choose Model"));
    EXPECT_EQ(f.coordinator.modelIcon(std::nullopt).name, QStringLiteral("sparkles"));
    // The effort is part of the selection but not of the model's identity, so a selection with an
    // effort still finds its entry in the list.
    EXPECT_EQ(f.coordinator.modelTitle(gpt.withEffort(QStringLiteral("high")), options), QStringLiteral("gpt-test"));
    const QString longID = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    // The id has 40 characters. The first 13 and the last 13 are kept around an ellipsis, so names
    // that differ only at their end stay apart.
    EXPECT_EQ(f.coordinator.modelTitle(AIModelSelection::api(connection.id, longID), options),
              QStringLiteral("abcdefghijklm\u2026123456789ABCD"));
    EXPECT_EQ(f.coordinator.modelIcon(gpt).name, QStringLiteral("AIBrandOpenAI"));

    // A second connection's model chosen in one chat becomes everyone's default.
    AIConnection other = AIConnection::make(AIProviderKind::openAICompatible);
    other.models = {QStringLiteral("llama")};
    f.settings.saveConnection(other);
    const auto llama = AIModelSelection::api(other.id, QStringLiteral("llama"));
    // Asked for again because options was taken before the second connection was saved and does
    // not hold its model.
    const auto all = f.coordinator.modelOptions();
    const auto option = std::find_if(all.begin(), all.end(), [&](const AIModelOption& o) { return aiSameModel(o.selection, llama); });
    ASSERT_NE(option, all.end());
    f.coordinator.chooseModel(*option, chat);
    EXPECT_TRUE(aiSameModel(*f.coordinator.currentModel(chat), llama));
    EXPECT_TRUE(aiSameModel(*f.settings.defaultModel(), llama));
    // The quick chat has never chosen a model, so it follows the default, which the choice in the
    // window has just moved.
    EXPECT_TRUE(aiSameModel(*f.coordinator.currentModel(f.chats.quickAI()), llama));

    // The connection stops listing the model: the chat falls back to the default, and an effort
    // chosen for a chat whose stored model is gone changes the chat but not the default.
    chat.setModel(gpt);
    other.models = {QStringLiteral("mistral")};
    f.settings.saveConnection(other);
    // Set to a model that is no longer listed, so the fallback can be followed to its end: a chat
    // whose own model still exists keeps it, and one whose model is gone gets the default even
    // when that is gone too.
    f.settings.setDefaultModel(llama);
    EXPECT_FALSE(f.coordinator.isModelAvailable(llama));
    EXPECT_TRUE(aiSameModel(*f.coordinator.currentModel(chat), gpt));
    chat.setModel(llama);
    EXPECT_TRUE(aiSameModel(*f.coordinator.currentModel(chat), llama)); // the default, itself gone
    f.coordinator.chooseEffort(QStringLiteral("low"), chat);
    EXPECT_EQ(chat.session().model->effort, QStringLiteral("low"));
    EXPECT_EQ(f.settings.defaultModel()->effort, std::nullopt);

    // An effort the model does not offer reads "Reasoning"; no model at all too.
    EXPECT_EQ(f.coordinator.effortTitle(chat), QStringLiteral("Reasoning"));
    f.settings.setDefaultModel(std::nullopt);
    AIChatState& quick = f.chats.quickAI();
    EXPECT_EQ(f.coordinator.effortTitle(quick), QStringLiteral("Reasoning"));
    f.coordinator.chooseEffort(QStringLiteral("high"), quick);
    // Without a model there is nothing to attach an effort to. The choice is ignored and must not
    // create a half-filled selection.
    EXPECT_FALSE(quick.session().model);

    // Toggling a tool server twice leaves the scope as it was.
    const ChatToolScope before = quick.toolScope();
    f.coordinator.toggleToolServer(QStringLiteral("files"), quick);
    EXPECT_TRUE(quick.toolScope().excluded.contains(QStringLiteral("files")));
    f.coordinator.toggleToolServer(QStringLiteral("files"), quick);
    EXPECT_EQ(quick.toolScope(), before);
}

TEST(AIChatCoordinator, ShowingAChatChecksTheAgentsOnlyWhenTheDefaultNeedsThem)
{
    CoordinatorFixture f;
    int refreshed = 0;
    bool checking = false;
    AIChatCoordinatorEnvironment env{f.chats, f.settings, f.clock, [] { return true; }, {}, {}, {}};
    // Calls done before it returns, so whatever follows a refresh has happened when the next line
    // checks it. The callback may be empty and is tested first.
    env.refreshInstalledAI = [&](std::function<void()> done) {
        ++refreshed;
        if (done)
            done();
    };
    env.isCheckingAgent = [&](InstalledAIKind) { return checking; };
    AIChatCoordinator coordinator(env);

    coordinator.refreshModelsIfNeeded(); // an API model is the default
    EXPECT_EQ(refreshed, 0);
    f.settings.setDefaultModel(std::nullopt);
    coordinator.refreshModelsIfNeeded();
    EXPECT_EQ(refreshed, 1);
    // The refresh was needed to fill a missing default. Once its callback ran, the coordinator
    // chose a model by itself.
    EXPECT_TRUE(f.settings.defaultModel()); // picked from what is available
    f.settings.setDefaultModel(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet")));
    coordinator.refreshModelsIfNeeded();
    EXPECT_EQ(refreshed, 2);

    // Loading only while an agent the user turned on is being checked.
    checking = true;
    // checking is true here, yet nothing counts as loading, because no agent is turned on. Both
    // conditions have to hold.
    f.settings.setEnabledInstalledProviders({});
    EXPECT_FALSE(coordinator.isLoadingModels());
    f.settings.setEnabledInstalledProviders({InstalledAIKind::claude});
    EXPECT_TRUE(coordinator.isLoadingModels());
    checking = false;
    EXPECT_FALSE(coordinator.isLoadingModels());

    // Codex's models come with the ChatGPT subscription: loading while it starts, even once the
    // agent's own check is over; only when Codex is turned on.
    bool starting = true;
    env.isCodexStarting = [&] { return starting; };
    // A second coordinator, built once the start-up check is in the environment. checking stays
    // false from here on, so a loading state can only come from Codex starting.
    AIChatCoordinator withCodex(env);
    EXPECT_FALSE(withCodex.isLoadingModels()) << "Codex is off";
    f.settings.setEnabledInstalledProviders({InstalledAIKind::claude, InstalledAIKind::codex});
    EXPECT_TRUE(withCodex.isLoadingModels());
    starting = false;
    EXPECT_FALSE(withCodex.isLoadingModels());
}

// "@handle" addresses one tool server: the question is stored without it and the reply's tools
// come from that server; an unknown handle is part of the question. The chat's tool scope passes
// its exclusions on, and a chat with tools off gets the bare provider.
TEST(AIChatCoordinator, AMentionNarrowsTheToolsOfItsReplyAndItsRegeneration)
{
    CoordinatorFixture f;
    std::vector<std::pair<std::optional<QString>, std::set<QString>>> asked;
    AIChatCoordinatorEnvironment env{f.chats, f.settings, f.clock, [] { return true; },
                                     [&](const AIModelSelection&, const std::optional<ChatAgentToolServers>&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                         return f.provider;
                                     }};
    env.toolHandles = [] { return std::set<QString>{QStringLiteral("files")}; };
    // Records the mention and the exclusions of each reply that gets tools and hands the provider
    // back unchanged, so the reply still runs on the scripted streams.
    env.withTools = [&](std::shared_ptr<AIProvider> base, const ChatToolScope& scope, const std::optional<QString>& mention) {
        asked.emplace_back(mention, scope.excluded);
        return base;
    };
    AIChatCoordinator coordinator(env);
    AIChatState& quick = f.chats.quickAI();

    // The known handle is "files" alone. "@Files" shows that case is ignored and the spaces around
    // the question are trimmed; "@web" is unknown and stays in the text; "@files" in the middle of
    // a sentence is no address.
    const struct {
        const char* text;
        std::optional<QString> mention;
        const char* stored;
    } cases[] = {
        {"@Files  list my notes ", QStringLiteral("files"), "list my notes"},
        {"@web what is new", std::nullopt, "@web what is new"},
        {"plain @files question", std::nullopt, "plain @files question"},
    };
    // The reply's stream is the first one a send opens (the chat's naming may follow it).
    const auto finishReplyFrom = [&](std::size_t first) {
        f.provider->streams[first]->post(AIStreamEvent::makeFinished());
        ScriptedProvider::deliver();
    };
    for (const auto& c : cases) {
        asked.clear();
        // Taken before the send, when it equals the index the reply's stream will get. back()
        // would not do, since a title request may open another stream after it.
        const std::size_t first = f.provider->streams.size();
        ASSERT_TRUE(coordinator.send(QString::fromUtf8(c.text), quick)) << c.text;
        ASSERT_FALSE(asked.empty()) << c.text;
        EXPECT_EQ(asked.front().first, c.mention) << c.text;
        // The last message is the reply, so the question is the one before it. The mention is
        // stored with the question, since its text no longer shows which server was addressed.
        const ChatMessage& question = quick.session().messages[quick.session().messages.size() - 2];
        EXPECT_EQ(question.text, QString::fromUtf8(c.stored));
        EXPECT_EQ(question.toolScope, c.mention) << c.text;
        finishReplyFrom(first);
    }

    // Regenerating the "@files" answer asks for the same server again.
    const std::size_t again = f.provider->streams.size();
    ASSERT_TRUE(coordinator.send(QStringLiteral("@files again"), quick));
    finishReplyFrom(again);
    asked.clear();
    ChatToolScope scope;
    scope.excluded = {QStringLiteral("web")};
    quick.setToolScope(scope);
    const std::size_t regenerated = f.provider->streams.size();
    coordinator.regenerate(quick);
    // Regenerating combines two sources: the addressed server comes from the stored question, the
    // exclusions from the chat's scope as it is now, though "web" was excluded only after the
    // question was first asked.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("files"));
    EXPECT_EQ(asked[0].second, std::set<QString>{QStringLiteral("web")});
    finishReplyFrom(regenerated);

    asked.clear();
    scope.isEnabled = false;
    quick.setToolScope(scope);
    ASSERT_TRUE(coordinator.send(QStringLiteral("@files no tools now"), quick));
    // withTools is not called at all once the chat's tools are off, not even for a question that
    // addresses a known server.
    EXPECT_TRUE(asked.empty());
}

// Codex and Claude connect to the tool servers themselves: they are handed the chat's (the
// addressed server, the exclusions, consent for this chat), none while the chat's tools are off.
// A Codex title request sees the servers of the first question but may run no tool; a Claude
// chat asks the agent for its title first and falls back to the provider.
TEST(AIChatCoordinator, AgentsGetTheChatsToolServersAndTheirNamingRunsNoTool)
{
    CoordinatorFixture f;
    for (InstalledAIKind kind : {InstalledAIKind::claude, InstalledAIKind::codex})
        f.settings.setEnabled(true, AIModelSource::agent(kind));
    f.settings.setWebSearchEnabled(true);
    std::vector<std::optional<ChatAgentToolServers>> handed;
    std::vector<QString> agentTranscripts;
    // Kept by the test and called later, so it decides when the agent's title arrives and whether
    // one arrives at all, also after the chat was stopped.
    std::function<void(std::optional<QString>)> agentDone;
    int agentStopped = 0;
    AIChatCoordinatorEnvironment env{f.chats, f.settings, f.clock, [] { return true; },
                                     [&](const AIModelSelection&, const std::optional<ChatAgentToolServers>& tools)
                                         -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                         handed.push_back(tools);
                                         return f.provider;
                                     }};
    env.toolHandles = [] { return std::set<QString>{QStringLiteral("files")}; };
    env.withTools = [](std::shared_ptr<AIProvider>, const ChatToolScope&, const std::optional<QString>&)
        -> std::shared_ptr<AIProvider> {
        ADD_FAILURE() << "an agent's reply is never wrapped in the tool loop";
        return nullptr;
    };
    env.agentOffers = [] {
        AIAgentOffers offers;
        offers.models[InstalledAIKind::openCode] = {
            AIAgentModel{QStringLiteral("plain"), QStringLiteral("Plain"), {}, {}, false, false, false},
            AIAgentModel{QStringLiteral("seeing"), QStringLiteral("Seeing"), {}, {}, false, true, true}};
        return offers;
    };
    env.claudeTitle = [&](const QString& transcript, std::function<void(std::optional<QString>)> done) {
        agentTranscripts.push_back(transcript);
        agentDone = std::move(done);
        // What claudeTitle returns is the way to end its run. The coordinator calls it when the
        // naming is given up, and the counter shows how often.
        return std::function<void()>([&] { ++agentStopped; });
    };
    AIChatCoordinator coordinator(env);
    AIChatState& quick = f.chats.quickAI();
    const auto finishReply = [&](std::size_t stream) {
        f.provider->streams[stream]->post(AIStreamEvent::makeText(QStringLiteral("Sure.")));
        f.provider->streams[stream]->post(AIStreamEvent::makeFinished());
        ScriptedProvider::deliver();
    };

    f.settings.setDefaultModel(AIModelSelection::agent(InstalledAIKind::codex, QStringLiteral("gpt-5")));
    ChatToolScope scope;
    scope.excluded = {QStringLiteral("web")};
    quick.setToolScope(scope);
    ASSERT_TRUE(coordinator.send(QStringLiteral("@files list my notes"), quick));
    ASSERT_EQ(handed.size(), 2u);
    // The first entry belongs to the reply, the second to the title. They differ in the last field
    // only, which is true for the title and bars it from running tools. The chat's id goes along
    // so that consent is given per chat.
    EXPECT_EQ(handed[0], (ChatAgentToolServers{QStringLiteral("files"), scope.excluded, quick.session().id, false}));
    EXPECT_EQ(handed[1], (ChatAgentToolServers{QStringLiteral("files"), scope.excluded, quick.session().id, true}));
    EXPECT_TRUE(f.provider->requests[0].webSearch) << "Codex searches the web";
    EXPECT_FALSE(f.provider->requests[1].webSearch);
    finishReply(0);

    handed.clear();
    quick.newChat();
    quick.setToolScope(ChatToolScope{false, {}});
    ASSERT_TRUE(coordinator.send(QStringLiteral("no tools"), quick));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_FALSE(handed[0]);
    EXPECT_FALSE(handed[1]);
    // The send opened the reply's stream and then the title's, so the reply's is the last but one.
    // The title streams of these chats are left open on purpose and are part of the baseline
    // counted below.
    finishReply(f.provider->streams.size() - 2);

    // Claude: the agent's own title wins; without one the provider names the chat, with no tools.
    f.settings.setDefaultModel(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet")));
    quick.newChat();
    quick.setToolScope({});
    handed.clear();
    const std::size_t requests = f.provider->requests.size();
    // The Codex chats' title requests are still open.
    const std::size_t naming = coordinator.runningNamingTasks();
    ASSERT_TRUE(coordinator.send(QStringLiteral("hello there"), quick));
    // One provider instead of two: the title is asked of the agent first, so none is made for it
    // yet.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (ChatAgentToolServers{std::nullopt, {}, quick.session().id, false}));
    EXPECT_FALSE(f.provider->requests.back().webSearch) << "Claude does not search the web";
    EXPECT_EQ(agentTranscripts, std::vector<QString>{QStringLiteral("User: hello there")});
    EXPECT_EQ(coordinator.runningNamingTasks(), naming + 1);
    agentDone(std::nullopt);
    // The fallback starts within the callback itself. Counted from before the send, one request is
    // the reply and the second is the title, and that title's provider is handed no tool servers.
    ASSERT_EQ(f.provider->requests.size(), requests + 2);
    EXPECT_FALSE(handed.back());
    EXPECT_EQ(f.provider->requests.back().messages[0].text, QStringLiteral("User: hello there"));
    f.provider->streams.back()->post(AIStreamEvent::makeText(QStringLiteral("Greeting")));
    f.provider->streams.back()->postEnd();
    ScriptedProvider::deliver();
    EXPECT_EQ(f.history.conversation(quick.session().id)->generatedTitle, QStringLiteral("Greeting"));
    finishReply(requests);

    quick.newChat();
    const std::size_t before = f.provider->requests.size();
    ASSERT_TRUE(coordinator.send(QStringLiteral("second"), quick));
    agentDone(QStringLiteral("From the agent"));
    EXPECT_EQ(f.history.conversation(quick.session().id)->generatedTitle, QStringLiteral("From the agent"));
    EXPECT_EQ(f.provider->requests.size(), before + 1) << "no title request of the provider";
    // Back to the baseline as soon as the agent has answered. This finished run is also not ended
    // by the stop below, which is why the later count of stopped runs is 1 and not 2.
    EXPECT_EQ(coordinator.runningNamingTasks(), naming);
    quick.stopReply();

    // Stop ends the agent's title run, and a title it still gives is dropped.
    quick.newChat();
    ASSERT_TRUE(coordinator.send(QStringLiteral("third"), quick));
    quick.stopReply();
    EXPECT_EQ(agentStopped, 1);
    // The run was given up by the stop, so its answer must find nobody waiting: the chat stays
    // untitled and the count of running names does not change.
    agentDone(QStringLiteral("Too late"));
    EXPECT_FALSE(f.history.conversation(quick.session().id)->generatedTitle);
    EXPECT_EQ(coordinator.runningNamingTasks(), naming);

    // OpenCode takes images and tools as its catalogue entry for the chosen model says.
    f.settings.setEnabled(true, AIModelSource::agent(InstalledAIKind::openCode));
    // "gone" is not in the catalogue. A model without an entry gets the same empty capabilities as
    // the plain one, so nothing is offered that it may not support.
    for (const auto& [id, caps] : {std::pair{"seeing", AIModelCapabilities{true, false, false, true}},
                                   std::pair{"plain", AIModelCapabilities{}}, std::pair{"gone", AIModelCapabilities{}}}) {
        SCOPED_TRACE(id);
        f.settings.setDefaultModel(AIModelSelection::agent(InstalledAIKind::openCode, QString::fromLatin1(id)));
        // The reply of the round before is still streaming, and the next chat should start idle.
        // On the first round it ends what the test above left running, or does nothing.
        quick.stopReply();
        quick.newChat();
        EXPECT_EQ(coordinator.capabilities(quick), caps);
        handed.clear();
        ASSERT_TRUE(coordinator.send(QStringLiteral("@files look"), quick));
        ASSERT_FALSE(handed.empty());
        // Tool servers are handed over exactly when the model can call tools, even though the
        // question addresses a server in each round.
        EXPECT_EQ(handed[0].has_value(), caps.supportsTools);
        if (handed[0]) {
            EXPECT_EQ(handed[0]->mention, QStringLiteral("files"));
        }
    }
}

// "xhigh" has a title of its own, "Extra high"; the other three efforts checked here are shown
// with a capital first letter.
TEST(ChatModelMenu, EffortTitles)
{
    EXPECT_EQ(reasoningEffortTitle(QStringLiteral("xhigh")), QStringLiteral("Extra high"));
    EXPECT_EQ(reasoningEffortTitle(QStringLiteral("max")), QStringLiteral("Max"));
    EXPECT_EQ(reasoningEffortTitle(QStringLiteral("minimal")), QStringLiteral("Minimal"));
    EXPECT_EQ(reasoningEffortTitle(QStringLiteral("low")), QStringLiteral("Low"));
}

} // namespace
} // namespace kv
