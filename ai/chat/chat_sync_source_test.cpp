/*
 * Checks the chat sync source against real history stores in temporary folders, with an in-memory
 * cloud and manual clocks in place of a network and real time. One long test moves a chat from one
 * computer to another and back, then switches AI off and on; its steps build on each other, so
 * their order matters. The others cover the version digest, readiness before the list is read, the
 * merging of local attachments into a received chat, and which message records the decoder
 * accepts. Expected digests are built from literal bytes, not through the code under test.
 */
#include "ai/chat/chat_sync_source.h"

#include "sync/testing/memory_sync_computer.h"
#include "testing/manual_clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// One computer's chats: a store, its surfaces and the source over them. Members are built from top
// to bottom and destroyed in reverse, so the store closes before its folder is removed, and the
// source goes before the surfaces it refers to.
struct Side {
    // The chat coordinator reads the list at start, before sync asks for it.
    Side() { history.reload(); }
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    AIChatSurfacesState chats{history, clock, scheduler};
    bool active = true;
    std::function<void()> switched;
    // Holds one watcher only: a second observeChanges() would replace the first. Ending the
    // subscription empties `switched`, which lets a test see whether the source has let go.
    ChatSyncSource source{chats, [this] { return active; }, [this](std::function<void()> changed) {
                              switched = std::move(changed);
                              return Subscription([this] { switched = {}; });
                          }};
    // Tells the watcher as the real switch would. Tests that need a silent change set `active`
    // directly.
    void switchAI(bool on)
    {
        active = on;
        if (switched)
            switched();
    }
};

// The extra 750 ms give each message a fraction of a second, which the JSON form drops: second 1
// is 1700000001750 ms here and 1700000001 s after a journey.
ChatMessage message(ChatMessage::Role role, const QString& text, qint64 second)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.sentAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + second * 1000 + 750, Qt::UTC);
    return m;
}

TEST(ChatSyncSource, TheVersionIsTheDigestOfTheListRow)
{
    ChatConversation c;
    // One second past 978307200, the reference date in Unix seconds, so the number in the digest
    // is "1.0".
    c.updatedAt = QDateTime::fromSecsSinceEpoch(978307201, Qt::UTC);
    c.messageCount = 4;
    c.customTitle = QStringLiteral("Trip");
    c.isPinned = true;
    const auto digest = [](const QByteArray& text) {
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    };
    // The NULs are appended as characters because a literal such as "\04" would be read as one
    // octal escape, and a QByteArray made from a C string stops at the first NUL. The two NULs
    // after "Trip" enclose the generated title, which is unset.
    EXPECT_EQ(chatSyncVersion(c), digest(QByteArray("1.0") + '\0' + "4" + '\0' + "Trip" + '\0' + '\0' + "true"));
    // Round and fractional seconds both keep the plain decimal form.
    c.customTitle.reset();
    c.isPinned = false;
    // 788000000000 ms would print as 7.88e+08 in the shortest form, and 1250 ms checks that a
    // fraction gets no ".0" added.
    for (const auto& [msecs, number] : {std::pair<qint64, const char*>{788000000000, "788000000.0"}, {1250, "1.25"}}) {
        c.updatedAt = QDateTime::fromMSecsSinceEpoch(978307200000 + msecs, Qt::UTC);
        EXPECT_EQ(chatSyncVersion(c), digest(QByteArray(number) + '\0' + "4" + '\0' + '\0' + '\0' + "false")) << number;
    }
}

TEST(ChatSyncSource, CarriesAChatToAnotherComputerAndKeepsItsAttachmentsThere)
{
    Side a, b;
    auto cloud = std::make_shared<MemoryCloud>();
    // Drives both sync engines and is separate from the clocks inside a and b, which serve only
    // their chat surfaces.
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    // The wrappers count what arrives through each source, so the test can tell a received chat
    // from one that was merely uploaded.
    testing::CountingSyncSource arrivingA(a.source), arrivingB(b.source);
    first.engine.addSource(arrivingA);
    second.engine.addSource(arrivingB);
    ChatSession s{QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(1700000000750, Qt::UTC),
                  QDateTime::fromMSecsSinceEpoch(1700000100000, Qt::UTC), {}, {}, {}};
    s.messages.push_back(message(ChatMessage::Role::user, QStringLiteral("q"), 1));
    // The image exists only on a. It must be missing on b and still be here after b's version
    // comes back.
    s.messages[0].images.push_back({QByteArray("png"), QStringLiteral("image/png")});
    s.messages.push_back(message(ChatMessage::Role::assistant, QStringLiteral("a"), 2));
    ASSERT_TRUE(a.history.save(s));
    // The pin is kept in the list row and not in the session, so it shows on b only if the payload
    // takes both.
    a.history.setPinned(true, s.id);
    EXPECT_EQ(a.source.versions().begin()->first, s.id.toString(QUuid::WithoutBraces).toLower());

    // While the reply streams in the window, nothing is sent.
    ASSERT_TRUE(a.chats.openConversationInWindow(s.id));
    auto stream = AIEventStream::create();
    // Hands out one prepared stream. The test puts no event into it, so the reply stays open until
    // stopReply().
    struct Once : AIProvider {
        std::shared_ptr<AIEventStream> s;
        std::shared_ptr<AIEventStream> stream(const AIRequest&) override { return s; }
    };
    auto provider = std::make_shared<Once>();
    provider->s = stream;
    // From here the chat counts as being answered, so payload() gives nothing. The sync still ends
    // as up to date, with no save.
    a.chats.window().beginReply(provider, false, std::nullopt, 100000);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 0);
    a.chats.window().stopReply();
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    // The chat held back before goes out on the next pass without a further edit.
    EXPECT_EQ(cloud->saves(), 1);

    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(arrivingB.upserts, 1);
    const auto received = b.history.session(s.id);
    ASSERT_TRUE(received);
    // The two saved messages and the reply begun in the window, which stays in the chat after
    // being stopped.
    EXPECT_EQ(received->messages.size(), 3u);
    EXPECT_TRUE(received->messages[0].images.empty()); // attachments never travel
    EXPECT_EQ(received->createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)); // whole seconds
    EXPECT_TRUE(b.history.conversation(s.id)->isPinned);

    // Back to the first computer: its own images stay with their messages.
    clock.advanceBy(std::chrono::seconds(5));
    // Renaming changes the custom title, which is part of the version, so b has something new to
    // send although no message changed.
    b.history.rename(QStringLiteral("Named elsewhere"), s.id);
    second.sync();
    // The count is a running total: one save from a and one from b.
    ASSERT_EQ(cloud->saves(), 2);
    first.sync();
    // Only b's rename arrives at a. Its own earlier upload does not come back as a received chat.
    ASSERT_EQ(arrivingA.upserts, 1);
    const auto back = a.history.session(s.id);
    // The payload had no image. It was taken from a's stored message with the same id.
    EXPECT_EQ(back->messages[0].images.size(), 1u);
    EXPECT_EQ(a.history.conversation(s.id)->customTitle, QStringLiteral("Named elsewhere"));
    EXPECT_EQ(a.chats.window().session().messages.size(), 3u); // the open chat took the received version

    // Off: nothing offered, nothing applied, and the source is not ready, so that the empty
    // list never reads as every synced chat deleted on this computer.
    a.active = false;
    EXPECT_FALSE(a.source.isReady());
    EXPECT_FALSE(QCoro::waitFor(a.source.digests()).has_value());
    EXPECT_TRUE(a.source.versions().empty());
    // One upsert and one deletion, so two refused keys. The upsert's bytes are not even decoded
    // while AI is off.
    const auto refused = a.source.apply({{{QStringLiteral("x"), QByteArray("{}")}}, {s.id.toString(QUuid::WithoutBraces)}});
    EXPECT_EQ(refused.size(), 2u);
    // The refused deletion must leave the chat in place, as the later steps still use it.
    EXPECT_TRUE(a.history.conversation(s.id));
    // Switching AI back on is a change the engine hears at once, so the chats go out then.
    {
        // The inner block ends the subscription before `switched` is checked below.
        int changes = 0;
        const Subscription watching = a.source.observeChanges([&] { ++changes; });
        a.switchAI(true);
        // Exactly one call: the switch alone reports the change, and nothing in the list was
        // touched.
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(QCoro::waitFor(a.source.digests()).has_value());
    }
    EXPECT_FALSE(a.switched) << "the switch is still watched after the engine let go";
    // Neither key is reported: bytes that do not decode and a key that is no UUID are skipped, and
    // only failed stores are returned.
    EXPECT_TRUE(a.source.apply({{{QStringLiteral("bad"), QByteArray("not json")}}, {QStringLiteral("not-a-uuid")}}).empty());
    // The deletion refused earlier now goes through, and it empties the window that had the chat
    // open as well.
    a.source.apply({{}, {s.id.toString(QUuid::WithoutBraces)}});
    EXPECT_FALSE(a.history.conversation(s.id));
    EXPECT_TRUE(a.chats.window().session().messages.empty());
}

// Until the list has been read from the file (at start, and again after the AI switch was
// turned off and on) it is empty but not because the chats are gone: the source is not ready,
// so sync takes none of them for deleted.
TEST(ChatSyncSource, IsNotReadyUntilTheListIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ai-chats.sqlite3"));
    ChatSession s{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                  QDateTime::fromSecsSinceEpoch(1700000100, Qt::UTC), {}, {}, {}};
    s.messages.push_back(message(ChatMessage::Role::user, QStringLiteral("q"), 1));
    // A temporary store writes the file and is gone at the end of the statement. The store below
    // then opens a file that already holds a chat, as at program start.
    ASSERT_TRUE(ChatHistoryStore(path).save(s));

    ChatHistoryStore history(path);
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    AIChatSurfacesState chats(history, clock, scheduler);
    // No switch observer is passed, which the constructor allows.
    ChatSyncSource source(chats, [] { return true; });
    const auto digests = [&] { return QCoro::waitFor(source.digests()); };
    EXPECT_FALSE(source.isReady()); // the stored chat is not listed yet
    // No value is different from an empty set: it says that the list is unknown, not that there
    // are no chats.
    EXPECT_FALSE(digests().has_value());
    history.reload();
    EXPECT_TRUE(source.isReady());
    ASSERT_TRUE(digests().has_value());
    EXPECT_EQ(digests()->size(), 1u);

    history.close(); // the AI switch turned off; on again, the list is read after a turn of the loop
    EXPECT_FALSE(source.isReady());
    EXPECT_FALSE(digests().has_value());
    history.reload();
    ASSERT_TRUE(digests().has_value());
    EXPECT_EQ(digests()->size(), 1u);
}

// A received conversation keeps exactly its own messages and takes back only this computer's
// images and documents, by message id (the first local message of an id wins).
TEST(ChatSyncPayload, MakeSessionTakesThePayloadsMessagesAndTheLocalAttachments)
{
    // Three roles in the merge: `question` exists on both sides, `streaming` only in the payload
    // and `dropped` only locally.
    ChatMessage question = message(ChatMessage::Role::user, QStringLiteral("q"), 1);
    ChatMessage streaming = message(ChatMessage::Role::assistant, QStringLiteral("half"), 2);
    streaming.state = ChatMessage::State::streaming;
    ChatMessage dropped = message(ChatMessage::Role::user, QStringLiteral("only here"), 3);

    ChatSession local{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1, Qt::UTC), QDateTime::fromSecsSinceEpoch(2, Qt::UTC), {}, {}, {}};
    ChatMessage localQuestion = question;
    // The local text differs so that the result shows whose text wins. Expected is the payload's
    // "q" together with the local image.
    localQuestion.text = QStringLiteral("edited here");
    localQuestion.images.push_back({QByteArray("first"), QStringLiteral("image/png")});
    // A second local message with the same id but another image. A lookup that let later entries
    // overwrite earlier ones would give "second".
    ChatMessage sameIdLater = question;
    sameIdLater.images.push_back({QByteArray("second"), QStringLiteral("image/png")});
    // Its document must disappear together with its message: local attachments do not keep alive a
    // message the payload lacks.
    dropped.documents.push_back({QByteArray("doc"), QStringLiteral("text/plain"), QStringLiteral("d.txt")});
    local.messages = {localQuestion, sameIdLater, dropped};

    ChatMessage repeated = question; // two payload messages of one id get the same pair
    const ChatSyncPayload payload{local.id, QDateTime::fromSecsSinceEpoch(10, Qt::UTC), QDateTime::fromSecsSinceEpoch(20, Qt::UTC),
                                  {question, streaming, repeated}, AIModelSelection::api(QUuid::createUuid(), "m"), {}, {}, {}, false};

    const ChatSession made = payload.makeSession(local);
    EXPECT_EQ(made.createdAt, payload.createdAt);
    EXPECT_EQ(made.updatedAt, payload.updatedAt);
    EXPECT_EQ(made.model, payload.model);
    ASSERT_EQ(made.messages.size(), 3u);
    EXPECT_EQ(made.messages[0].text, QStringLiteral("q"));
    ASSERT_EQ(made.messages[0].images.size(), 1u);
    EXPECT_EQ(made.messages[0].images[0].data, QByteArray("first"));
    // The repeated message gets the image as well, so an attachment is not used up by the first
    // match.
    EXPECT_EQ(made.messages[2].images, made.messages[0].images);
    EXPECT_EQ(made.messages[1].state, ChatMessage::State::streaming);
    EXPECT_TRUE(made.messages[1].images.empty());

    // Without a local session there is nothing to take attachments from, as when a chat arrives on
    // a computer for the first time.
    for (const ChatMessage& m : payload.makeSession(std::nullopt).messages)
        EXPECT_TRUE(m.images.empty() && m.documents.empty());
    ChatSyncPayload empty = payload;
    // An empty payload list means an empty chat; the local messages must not fill the gap.
    empty.messages.clear();
    EXPECT_TRUE(empty.makeSession(local).messages.empty());
}

// The keyed form of a message inside a payload: optional keys absent or null, required arrays,
// the listed words only, either case of hexadecimal.
TEST(ChatSyncPayload, MessageRecordsReadOnlyTheirKeyedForm)
{
    ChatMessage m = message(ChatMessage::Role::user, QStringLiteral("hi"), 1);
    m.sentAt = QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC);
    const ChatSyncPayload payload{QUuid::createUuid(), m.sentAt, m.sentAt, {m}, {}, {}, {}, {}, false};
    const QJsonObject written = chatSyncPayloadJson(payload);
    const QJsonObject record = written.value("messages").toArray().at(0).toObject();
    // Unset fields are left out and not written as null, although the reader takes both.
    EXPECT_FALSE(record.contains("usage"));
    EXPECT_FALSE(record.contains("toolScope"));
    EXPECT_EQ(record.value("id").toString(), m.id.toString(QUuid::WithoutBraces).toUpper());

    // Puts one changed record into an otherwise valid payload, so a refusal can come only from
    // that change. It works on copies, which keeps the cases independent of each other.
    const auto withRecord = [&](const std::function<void(QJsonObject&)>& change) {
        QJsonObject o = written;
        QJsonObject r = record;
        change(r);
        o.insert("messages", QJsonArray{r});
        return chatSyncPayloadFromJson(QJsonDocument(o).toJson());
    };
    // `reads` tells whether the whole payload must decode, since one bad message refuses all of
    // it.
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool reads;
    } cases[] = {
        {"as written", [](QJsonObject&) {}, true},
        {"null usage and scope", [](QJsonObject& r) { r.insert("usage", QJsonValue::Null); r.insert("toolScope", QJsonValue::Null); }, true},
        {"lower-case id", [&](QJsonObject& r) { r.insert("id", m.id.toString(QUuid::WithoutBraces).toLower()); }, true},
        {"unknown key", [](QJsonObject& r) { r.insert("later", 1); }, true},
        {"no searches", [](QJsonObject& r) { r.remove("searches"); }, false},
        {"no toolUses", [](QJsonObject& r) { r.remove("toolUses"); }, false},
        {"no reasoning", [](QJsonObject& r) { r.remove("reasoning"); }, false},
        {"other role", [](QJsonObject& r) { r.insert("role", "system"); }, false},
        {"other state", [](QJsonObject& r) { r.insert("state", "done"); }, false},
        {"null text", [](QJsonObject& r) { r.insert("text", QJsonValue::Null); }, false},
        {"null search query and reasoning duration",
         [](QJsonObject& r) {
             // Null is allowed for the query and for the duration below, and both must come back
             // unset. The cases that follow give the same keys a wrong type, which must be
             // refused.
             r.insert("searches", QJsonArray{QJsonObject{{"query", QJsonValue::Null}, {"isComplete", true}, {"textOffset", 0}, {"sequence", 0}}});
             r.insert("reasoning", QJsonArray{QJsonObject{{"text", "t"}, {"textOffset", 0}, {"duration", QJsonValue::Null}}});
         },
         true},
        {"search query a number",
         [](QJsonObject& r) {
             r.insert("searches", QJsonArray{QJsonObject{{"query", 3}, {"isComplete", true}, {"textOffset", 0}, {"sequence", 0}}});
         },
         false},
        {"reasoning duration a text",
         [](QJsonObject& r) { r.insert("reasoning", QJsonArray{QJsonObject{{"text", "t"}, {"textOffset", 0}, {"duration", "2"}}}); },
         false},
        {"id not a uuid", [](QJsonObject& r) { r.insert("id", "42"); }, false},
        {"usage count a text", [](QJsonObject& r) { r.insert("usage", QJsonObject{{"inputTokens", "12"}}); }, false},
        {"usage count with a fraction", [](QJsonObject& r) { r.insert("usage", QJsonObject{{"outputTokens", 1.5}}); }, false},
        {"usage cost a text", [](QJsonObject& r) { r.insert("usage", QJsonObject{{"costUSD", "0.01"}}); }, false},
    };
    for (const auto& c : cases) {
        const auto read = withRecord(c.change);
        EXPECT_EQ(read.has_value(), c.reads) << c.name;
        // A case that wrongly decodes has already failed above, and its contents are not examined.
        if (read && c.reads) {
            EXPECT_EQ(read->messages.at(0).id, m.id) << c.name;
            // Holds for every readable case, because usage and scope are either missing or null in
            // them.
            EXPECT_FALSE(read->messages.at(0).usage) << c.name;
            EXPECT_FALSE(read->messages.at(0).toolScope) << c.name;
            // Both loops have work only in the case with a null query and duration; in the other
            // readable cases the lists are empty.
            for (const ChatSearch& search : read->messages.at(0).searches)
                EXPECT_FALSE(search.query) << c.name;
            for (const ChatReasoning& reasoning : read->messages.at(0).reasoning)
                EXPECT_FALSE(reasoning.duration) << c.name;
        }
    }
}

} // namespace
} // namespace kv
