/*
 * Runs the store against real SQLite files in temporary folders and checks what reaches the disk,
 * often through a second connection rather than the store's own list. `Fixture` supplies the
 * folder, the store and that connection, while `sessionOf` and `message` build chats with the
 * texts m0, m1 and so on. Marking the stored rows from outside lets a test tell which of them a
 * later save wrote again. Further cases make saves fail through a blocked folder or a held lock,
 * let sync change an open chat, and kill a child process while it saves.
 */
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/chat_history_store.h"

#include "core/sqlite.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <random>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Times are offsets in seconds from one fixed instant, so results don't depend on the wall clock
// and negative values give earlier dates: at(-7 * 86400) is exactly seven days before at(0).
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC); }

// Each call makes a new id, so two messages with the same text are still different messages. A
// test that needs the same message again has to copy the object.
ChatMessage message(ChatMessage::Role role, const QString& text, qint64 second = 0)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.state = ChatMessage::State::complete;
    m.sentAt = at(second);
    return m;
}

// Roles alternate beginning with the user, so an even count ends with a reply: sessionOf(2) is the
// question m0 and the reply m1. `updated` sets just the session's change date, which is what the
// prune test varies; the messages all stay at at(0).
ChatSession sessionOf(int count, qint64 updated = 0)
{
    ChatSession s{QUuid::createUuid(), at(0), at(updated), {}, {}, {}};
    for (int i = 0; i < count; ++i)
        s.messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                     QStringLiteral("m%1").arg(i)));
    return s;
}

// The mask keeps the nine permission bits and drops the file type. A failed stat gives -1, which
// no real mode equals, so a missing file can't match an expected mode.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The order of the members matters: `path` is built from `dir` and `store` from `path`, and on
// destruction the store goes before its folder is deleted. The "support" folder doesn't exist at
// first, so the store has to create it.
struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("support/ai-chats.sqlite3"));
    ChatHistoryStore store{path};

    // What a second connection reads: the rows of one query, columns joined by "|".
    QStringList rows(const QString& query)
    {
        auto db = sql::Database::open(path, sql::Database::Mode::readOnly, 2000);
        QStringList out;
        // Errors come back as visible text, so a failed comparison shows whether the file or the
        // query was at fault, and neither passes for a query without rows.
        if (!db)
            return {QStringLiteral("<no database>")};
        auto s = db->prepare(query);
        if (!s)
            return {QStringLiteral("<bad query>")};
        while (s->step() == SQLITE_ROW) {
            QStringList columns;
            // A missing value is spelled out so that it differs from an empty string.
            for (int c = 0; c < sqlite3_column_count(s->handle()); ++c)
                columns << s->text(c).value_or(QStringLiteral("NULL"));
            out << columns.join(u'|');
        }
        return out;
    }
    // Marks every stored message row from another connection; a row written again loses it.
    void mark()
    {
        auto db = sql::Database::open(path, sql::Database::Mode::readWrite, 2000);
        // A fatal assertion needs a function that returns void and ends only that function: the
        // test that called `mark` carries on, already recorded as failed.
        ASSERT_TRUE(db);
        // No message state has this word, so a row the store writes afterwards can't carry it by
        // chance.
        ASSERT_EQ(db->exec(QStringLiteral("UPDATE messages SET state = 'marked'")), SQLITE_OK);
    }
    // One entry per stored message, its position and then 1 while the mark is still there or 0
    // once the row was written again: "3:0" means the row at position 3 was written after `mark`.
    QStringList marks(const QUuid& conversation)
    {
        return rows(QStringLiteral("SELECT position || ':' || (state = 'marked') FROM messages WHERE conversation_id = '%1' ORDER BY position")
                        .arg(chatUUIDText(conversation)));
    }
};

// Compares the schema in the store's file with the same script run on an in-memory database, so an
// object that exists on one side only makes the lists differ.
TEST(ChatHistoryStore, CreatesTheSchemaPrivatelyOnFirstUse)
{
    Fixture f;
    EXPECT_FALSE(QFileInfo::exists(f.path)); // nothing touches the disk before the first operation
    f.store.reload();
    ASSERT_TRUE(f.store.isOpen());
    EXPECT_EQ(modeOf(f.path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(f.path).absolutePath()), 0700);
    // sqlite_master holds exactly the script's tables and indexes, in its order.
    QStringList expected;
    {
        // Uses the C interface directly, so the expected list doesn't depend on the project's own
        // SQLite wrapper.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, ChatHistoryStore::schemaScript(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // Rows without SQL text are the indexes SQLite makes by itself for keys and unique
        // constraints; they have no statement to compare.
        sqlite3_prepare_v2(raw, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            expected << QStringLiteral("%1|%2|%3").arg(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                                       reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                                                       QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 2))));
        sqlite3_finalize(s);
        sqlite3_close(raw);
    }
    EXPECT_EQ(f.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")), expected);
    // Both lists above come from the same script and would change together. The fixed count and
    // the index text below also fail when the script itself changes, and then have to be updated
    // by hand.
    EXPECT_EQ(expected.filter(QStringLiteral("table|")).size(), 10);
    EXPECT_TRUE(expected.contains(QStringLiteral(
        "index|messages_by_conversation|CREATE INDEX messages_by_conversation\n  ON messages(conversation_id, position)")));
    // WAL mode is recorded in the file, so a second connection sees it without setting it.
    EXPECT_EQ(f.rows(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
}

// A save that adds messages leaves the earlier rows alone, except the one that was last, while a
// session shorter than the stored one is written from its start.
TEST(ChatHistoryStore, SavesOnlyTheTailAndRewritesAShrunkSessionWhole)
{
    Fixture f;
    ChatSession s = sessionOf(4);
    // The image belongs to position 0, which the second save doesn't touch, so the count of 1
    // further down shows that it was neither dropped nor stored twice.
    s.messages[0].images.push_back({QByteArray("png-bytes"), QStringLiteral("image/png")});
    ASSERT_TRUE(f.store.save(s));
    f.mark();
    s.messages.push_back(message(ChatMessage::Role::user, QStringLiteral("m4")));
    s.messages.push_back(message(ChatMessage::Role::assistant, QStringLiteral("m5")));
    ASSERT_TRUE(f.store.save(s));
    // Positions 0 to 2 untouched; the previously last message and the new ones written.
    EXPECT_EQ(f.marks(s.id), (QStringList{"0:1", "1:1", "2:1", "3:0", "4:0", "5:0"}));
    EXPECT_EQ(f.rows(QStringLiteral("SELECT COUNT(*) FROM message_images")), QStringList{QStringLiteral("1")});

    ChatSession five = sessionOf(5);
    ASSERT_TRUE(f.store.save(five));
    f.mark();
    // Going from five messages to three leaves stored rows at positions 3 and 4 that the session
    // no longer has. The queries below expect them gone and the three kept rows written again.
    five.messages.resize(3);
    ASSERT_TRUE(f.store.save(five));
    EXPECT_EQ(f.marks(five.id), (QStringList{"0:0", "1:0", "2:0"}));
    EXPECT_EQ(f.rows(QStringLiteral("SELECT position, text FROM messages WHERE conversation_id = '%1' ORDER BY position")
                         .arg(chatUUIDText(five.id))),
              (QStringList{"0|m0", "1|m1", "2|m2"}));
    EXPECT_EQ(f.store.session(five.id)->messages, five.messages);
    // The count is a column of its own, apart from the message rows, and has to follow the
    // shrinking from 5 to 3.
    EXPECT_EQ(f.rows(QStringLiteral("SELECT message_count FROM conversations WHERE id = '%1'").arg(chatUUIDText(five.id))),
              QStringList{QStringLiteral("3")});
}

// Fills a session with a model, a preset and several kinds of message parts, then compares what
// loads with what was saved. Two parts are meant to come back different: the unfinished search and
// the running tool use.
TEST(ChatHistoryStore, RoundTripsEveryPartOfAMessage)
{
    Fixture f;
    ChatSession s = sessionOf(2);
    s.model = AIModelSelection::api(QUuid::createUuid(), QStringLiteral("gpt-test"), QStringLiteral("high"));
    s.preset = ChatPresetStamp{QUuid::createUuid(), QStringLiteral("Editor"), QStringLiteral("text.bubble"),
                               QStringLiteral("Be brief."), {false, {QStringLiteral("docs")}}};
    // This reference and `reply` point into `s.messages`; adding a message after them could move
    // the elements and leave both dangling.
    ChatMessage& user = s.messages[0];
    user.documents.push_back({QByteArray("%PDF"), QStringLiteral("application/pdf"), QStringLiteral("a.pdf")});
    user.toolScope = QStringLiteral("docs");
    ChatMessage& reply = s.messages[1];
    reply.searches.push_back({std::nullopt, false, 3, 0});
    reply.toolUses.push_back({QStringLiteral("c1"), QStringLiteral("Docs"), QStringLiteral("search"),
                              ChatToolUse::State::running, 4, 1});
    reply.reasoning.push_back({QStringLiteral("thinking"), 0, std::nullopt});
    // The other five fields stay unset, which covers a reply for which nothing but the cost is
    // known.
    reply.usage = AIUsage{{}, {}, {}, {}, {}, 0.25};
    ASSERT_TRUE(f.store.save(s));

    const auto loaded = f.store.session(s.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->model, s.model);
    EXPECT_EQ(loaded->preset, s.preset);
    EXPECT_EQ(loaded->messages[0], user);
    const ChatMessage& back = loaded->messages[1];
    EXPECT_EQ(back.searches, (std::vector<ChatSearch>{{std::nullopt, true, 3, 0}})); // stored searches load complete
    EXPECT_EQ(back.toolUses[0].state, ChatToolUse::State::failed);                  // a running tool use loads failed
    EXPECT_EQ(back.reasoning, reply.reasoning);
    EXPECT_EQ(back.usage, reply.usage); // only the cost
    // The question was saved with a scope and the reply without one, so this shows that the scope
    // stays with its own message.
    EXPECT_FALSE(back.toolScope);

    // Deleting the conversation row takes every child row with it.
    ASSERT_TRUE(f.store.remove(s.id));
    // The file holds just this one chat, so whole tables can be counted without a filter on its
    // id.
    for (const char* table : {"messages", "message_documents", "message_searches", "message_tools", "message_thinking",
                              "message_details", "conversation_details", "conversation_presets"})
        EXPECT_EQ(f.rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")})
            << table;
}

// Nothing can continue a stream once the chat is loaded from the file, so such a reply loads as
// failed. The sentence follows a partial text after a blank line, and stands alone when there was
// no text yet.
TEST(ChatHistoryStore, AReplySavedWhileStreamingLoadsAsInterrupted)
{
    Fixture f;
    for (const auto& [text, expected] : {std::pair{QStringLiteral("Half an ans"), QStringLiteral("Half an ans\n\nResponse interrupted.")},
                                         std::pair{QString(), QStringLiteral("Response interrupted.")}}) {
        ChatSession s = sessionOf(2);
        s.messages[1].text = text;
        s.messages[1].state = ChatMessage::State::streaming;
        ASSERT_TRUE(f.store.save(s));
        const auto loaded = f.store.session(s.id);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->messages[1].text, expected);
        EXPECT_EQ(loaded->messages[1].state, ChatMessage::State::failed);
    }
    // An id that isn't stored gives no session at all, which a caller can tell from an empty one.
    EXPECT_FALSE(f.store.session(QUuid::createUuid()));
}

TEST(ChatHistoryStore, PrunesOldUnpinnedChatsAndKeepsPinnedOnes)
{
    Fixture f;
    // The change dates lie 10, 20, 7 and 0 days back. With a cut-off of seven days that leaves one
    // chat to delete, the first, because the 20-day one is pinned.
    const ChatSession old = sessionOf(2, -10 * 86400);
    const ChatSession pinned = sessionOf(2, -20 * 86400);
    const ChatSession edge = sessionOf(2, -7 * 86400);
    const ChatSession fresh = sessionOf(2, 0);
    for (const ChatSession& s : {old, pinned, edge, fresh})
        ASSERT_TRUE(f.store.save(s));
    // The pin belongs to the stored conversation and not to the session, so it is set once the
    // chat has been saved.
    f.store.setPinned(true, pinned.id);
    int changes = 0;
    // Connected after the saves and the pin, so the count covers the prune calls alone.
    QObject::connect(&f.store, &ChatHistoryStore::conversationsChanged, [&] { ++changes; });
    EXPECT_EQ(f.store.prune(at(-25 * 86400)), 0); // only the pinned chat precedes it: no change at all
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.store.prune(at(-7 * 86400)), 1); // strictly earlier only: the edge stays
    std::set<QUuid> left;
    for (const ChatConversation& c : f.store.conversations())
        left.insert(c.id);
    EXPECT_EQ(left, (std::set<QUuid>{pinned.id, edge.id, fresh.id}));
    // Reading the list again from the file shows that the deletion and the pin were stored and not
    // just applied in memory.
    f.store.reload();
    EXPECT_EQ(f.store.conversations().size(), 3u);
    EXPECT_TRUE(f.store.conversation(pinned.id)->isPinned);
}

TEST(ChatHistoryStore, AnUnwritableFolderMakesItUnavailableUntilItCanBeCreated)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("support"));
    // A plain file in the folder's place stops root as well, where taking away write permission
    // would not.
    QFile(blocker).open(QIODevice::WriteOnly); // a file where the folder should be
    ChatHistoryStore store(blocker + QStringLiteral("/ai-chats.sqlite3"));
    int failures = 0;
    QObject::connect(&store, &ChatHistoryStore::saveFailed, [&] { ++failures; });
    EXPECT_FALSE(store.save(sessionOf(2)));
    EXPECT_FALSE(store.save(sessionOf(2)));
    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(failures, 1); // said once, not at every save
    // Without a database, reading finds no session and pruning counts nothing deleted.
    EXPECT_FALSE(store.session(QUuid::createUuid()));
    EXPECT_EQ(store.prune(at(0)), 0);
    // No call resets the store: the next save tries to open the file again and succeeds now that
    // the folder can be made.
    QFile::remove(blocker);
    const ChatSession s = sessionOf(2);
    EXPECT_TRUE(store.save(s));
    EXPECT_TRUE(store.isAvailable());
    // The two refused chats were not stored, so the list holds just the new one.
    EXPECT_EQ(store.conversations().size(), 1u);
}

TEST(ChatHistoryStore, ALockedDatabaseFailsTheSaveAloudAndTheNextSaveWritesTheChatWhole)
{
    Fixture f;
    ChatSession s = sessionOf(2);
    ASSERT_TRUE(f.store.save(s));
    int failures = 0;
    QObject::connect(&f.store, &ChatHistoryStore::saveFailed, [&] { ++failures; });
    {
        // Another writer holds the lock past the busy time-out.
        auto other = sql::Database::open(f.path, sql::Database::Mode::readWrite, 100);
        ASSERT_TRUE(other);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The save
        // below then waits out the store's own time-out of 3000 ms before it fails.
        ASSERT_EQ(other->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
        s.messages.push_back(message(ChatMessage::Role::user, QStringLiteral("lost?")));
        EXPECT_FALSE(f.store.save(s));
        // The lock has to go before `mark` and the next save, which both write to the same file.
        other->exec(QStringLiteral("ROLLBACK"));
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(f.store.conversation(s.id)->messageCount, 2); // the list shows what the file holds
    s.messages.push_back(message(ChatMessage::Role::assistant, QStringLiteral("answer")));
    // Without the failed save before it, this would be an ordinary tail save, and row 0 would keep
    // its mark: 0:1, 1:0, 2:0, 3:0. Four zeros show that the failure was remembered.
    f.mark();
    ASSERT_TRUE(f.store.save(s));
    EXPECT_EQ(f.marks(s.id), (QStringList{"0:0", "1:0", "2:0", "3:0"})); // written whole after the failure
    EXPECT_EQ(f.store.session(s.id)->messages, s.messages);
}

TEST(ChatHistoryStore, AChatChangedBySyncIsNotOverwrittenByAnOpenChat)
{
    Fixture f;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    AIChatSurfacesState chats(f.store, clock, scheduler);
    ChatSession stored = sessionOf(2); // [u1, a1]
    ASSERT_TRUE(f.store.save(stored));
    ASSERT_TRUE(chats.openConversationInWindow(stored.id));

    // Sync brings [u1, a1, u2, a2].
    ChatSyncPayload payload{stored.id, stored.createdAt, at(60), stored.messages, {}, {}, {}, {}, false};
    // The payload starts from copies of the stored messages, ids included, so the first two are
    // the same messages on both sides and only u2 and a2 are new.
    payload.messages.push_back(message(ChatMessage::Role::user, QStringLiteral("u2"), 50));
    payload.messages.push_back(message(ChatMessage::Role::assistant, QStringLiteral("a2"), 60));
    ASSERT_TRUE(chats.applySyncPayload(payload));
    EXPECT_EQ(chats.window().session().messages.size(), 4u); // the open chat took the received version

    // The user then sends u3: everything stays.
    ChatSession next = chats.window().session();
    // Built on the session the window holds after the sync. Had the window kept its two old
    // messages, saving it would have removed u2 and a2 from the file.
    next.append(message(ChatMessage::Role::user, QStringLiteral("u3"), 70));
    chats.window().replaceSession(next);
    ASSERT_TRUE(f.store.save(chats.window().session()));
    const auto texts = [&] {
        QStringList out;
        // `value_or` returns a session by value, and the range loop keeps that temporary alive
        // while it walks its messages. A chat that isn't stored gives an empty list.
        for (const ChatMessage& m : f.store.session(stored.id).value_or(ChatSession{}).messages)
            out << m.text;
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"m0", "m1", "u2", "a2", "u3"}));

    // Even a session that missed the sync is written from its first differing message.
    ChatSession stale = stored;
    // `stored` still holds just m0 and m1, so position 2 is the first to differ: u2, a2 and u3
    // give way to the new message.
    stale.append(message(ChatMessage::Role::user, QStringLiteral("late"), 80));
    ASSERT_TRUE(f.store.save(stale));
    EXPECT_EQ(texts(), (QStringList{"m0", "m1", "late"}));

    // A deletion from sync empties the open chat, so no later save brings it back.
    chats.deleteConversation(stored.id);
    EXPECT_TRUE(chats.window().session().messages.empty());
    // False is no error here: a session without messages isn't written, which is what keeps the
    // deleted chat from returning.
    EXPECT_FALSE(f.store.save(chats.window().session()));
    EXPECT_FALSE(f.store.session(stored.id));
}

// A reply stored before replies were bounded opens cut, as a failed reply that says so; what
// the user wrote has no such bound and comes back whole, however long.
TEST(ChatHistoryStore, AnOversizedStoredReplyOpensCut)
{
    QTemporaryDir dir;
    ChatHistoryStore store(dir.filePath(QStringLiteral("ai-chats.sqlite3")));
    ChatSession session = ChatSession::make(QDateTime::currentDateTimeUtc());
    // Three lengths against the bound: the question is over twice as long, the first reply three
    // times as long, and the second passes it by the five characters of its closing paragraph.
    session.append(message(ChatMessage::Role::user, QStringLiteral("Flood me ") + QString(2 * kMaxMessageCharacters, u'u')));
    session.append(message(ChatMessage::Role::assistant, QString(3 * kMaxMessageCharacters, u'a')));
    session.append(message(ChatMessage::Role::assistant, QString(kMaxMessageCharacters, u'b') + QStringLiteral("\n\nend")));
    ASSERT_TRUE(store.save(session));
    // A second store on the same file has nothing in memory from the save, so what it shows was
    // read from the disk.
    ChatHistoryStore reader(store.databasePath());
    reader.reload();
    ASSERT_TRUE(reader.conversation(session.id));
    // The last message supplies the preview. Its letters take one code unit each, so 120
    // characters are also a size of 120.
    EXPECT_EQ(reader.conversation(session.id)->preview.size(), 120);
    const auto loaded = reader.session(session.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 3u);
    EXPECT_EQ(loaded->messages[0], session.messages[0]);
    EXPECT_EQ(loaded->messages[1].text, QString(kMaxMessageCharacters, u'a') + QStringLiteral("\n\n") + chatReplyCutNotice(kMaxMessageCharacters));
    EXPECT_EQ(loaded->messages[1].state, ChatMessage::State::failed);
    // A reply cut as it streamed carries its sentence past the bound and is not cut again.
    EXPECT_EQ(loaded->messages[2], session.messages[2]);
}

// kill -9 at random moments while a chat streams, 30 rounds: a child saves turns the way a chat
// does (the question with the empty reply, then the finished reply) and reports each save that
// returned; after each kill the store opens, every reported turn is there as it was reported, and
// a reply caught mid-stream reads as interrupted.
TEST(ChatHistoryStore, AKillMidReplyLosesNothingAcknowledged)
{
    QTemporaryDir dir;
    // One file and one chat id serve all rounds, so each child goes on with the chat the last kill
    // left behind, and the file grows through repeated recoveries.
    const QString path = dir.filePath(QStringLiteral("ai-chats.sqlite3"));
    const QUuid chatID = QUuid::createUuid();
    constexpr int kRounds = 30;
    // Seeded anew on each run, so the kills fall at different moments every time.
    std::mt19937 random(std::random_device{}());
    int lost = 0;
    int wronglyReported = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The child shares no memory with the test, so it reports through a pipe. Bytes already
        // written stay readable after the writer is killed.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Opened after the fork, because a SQLite connection must not be carried from a parent
            // into its child.
            ChatHistoryStore store(path);
            ChatSession session = store.session(chatID).value_or(ChatSession{});
            if (session.messages.empty()) {
                session = ChatSession::make(at(0));
                session.id = chatID;
            }
            // A child that finishes all its turns waits in `pause`, so that it is still there to
            // be killed.
            for (int turn = 0; turn < 200; ++turn) {
                ChatMessage question = message(ChatMessage::Role::user, QStringLiteral("q%1-%2").arg(round).arg(turn));
                ChatMessage reply = message(ChatMessage::Role::assistant, QString());
                // The reply is saved with an empty text, so one left in this state by the kill
                // must load as the interruption sentence alone.
                reply.state = ChatMessage::State::streaming;
                session.append(question);
                session.append(reply);
                // Exit code 2 stands for a refused save and 3 for a failed report. `_exit` skips
                // the exit handlers inherited from the test process.
                if (!store.save(session))
                    ::_exit(2);
                // Sent only after `save` returned true, so a line in the pipe means that the
                // commit was done. The reverse doesn't hold: the kill may fall between the commit
                // and the report.
                const QByteArray asked = "Q " + question.id.toByteArray(QUuid::WithoutBraces) + " "
                    + reply.id.toByteArray(QUuid::WithoutBraces) + "\n";
                // A line is 76 bytes, 2 + 36 + 1 + 36 + 1, well below the size up to which a pipe
                // write is atomic, so the parent doesn't find half a line.
                if (::write(fds[1], asked.constData(), asked.size()) != asked.size())
                    ::_exit(3);
                reply.text = QStringLiteral("answer %1-%2 ").arg(round).arg(turn).repeated(20);
                reply.state = ChatMessage::State::complete;
                // The finished reply keeps the id of the empty one, so this save updates that
                // message and both reports name the same reply.
                session.replaceLast(reply, at(turn));
                if (!store.save(session))
                    ::_exit(2);
                const QByteArray answered = "A " + reply.id.toByteArray(QUuid::WithoutBraces) + "\n";
                if (::write(fds[1], answered.constData(), answered.size()) != answered.size())
                    ::_exit(3);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        // A short delay can kill the child before it has stored anything, a longer one in the
        // middle of a turn.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::uniform_int_distribution(5, 150)(random));
        QByteArray acks;
        char buffer[4096];
        // With a wait it reads one chunk at most and returns, so the caller can look at the clock
        // again. With 0 it reads until the pipe is empty or at its end. Reading while the child
        // runs also keeps a full pipe from blocking it.
        const auto drain = [&](int waitMs) {
            pollfd p{fds[0], POLLIN, 0};
            while (::poll(&p, 1, waitMs) > 0) {
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    return;
                acks.append(buffer, n);
                if (waitMs > 0)
                    return;
            }
        };
        while (std::chrono::steady_clock::now() < killAt)
            drain(5);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that ended by itself was stopped by a refused save or report, so the round would
        // not have tested a kill.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        // Comes after `waitpid`: the child is gone, so whatever it managed to report is in the
        // pipe by now.
        drain(0);
        ::close(fds[0]);

        ChatHistoryStore reader(path);
        ASSERT_TRUE(reader.openIfNeeded());
        reader.reload();
        // There may be no chat yet if the first kill came early. Then no report may exist either,
        // as each one would count as lost.
        const auto stored = reader.session(chatID);
        std::map<QUuid, ChatMessage> byID;
        if (stored)
            for (const ChatMessage& m : stored->messages)
                byID[m.id] = m;
        for (const QByteArray& line : acks.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The text after the last newline is an empty piece without fields.
            if (fields.size() < 2)
                continue;
            const QUuid first(QString::fromLatin1(fields[1]));
            if (fields[0] == "Q") {
                // The question and its empty reply were saved together, so a turn missing either
                // of them counts as one loss.
                lost += byID.contains(first) && byID.contains(QUuid(QString::fromLatin1(fields[2]))) ? 0 : 1;
            } else {
                // For a finished reply, being there isn't enough: it must load as complete and
                // with its answer, or the second save of the turn was undone.
                const auto it = byID.find(first);
                if (it == byID.end())
                    ++lost;
                else if (it->second.state != ChatMessage::State::complete || !it->second.text.startsWith(QStringLiteral("answer")))
                    ++wronglyReported;
            }
        }
        // Nothing reads as still streaming, and a reply caught mid-stream says it was interrupted.
        for (const auto& [id, m] : byID)
            if (m.role == ChatMessage::Role::assistant
                && (m.state == ChatMessage::State::streaming
                    || (m.state == ChatMessage::State::failed && m.text != QStringLiteral("Response interrupted."))))
                ++wronglyReported;
    }
    std::cout << "[ kill -9 ] streaming chat: rounds " << kRounds << ", lost " << lost << ", wrongly reported "
              << wronglyReported << std::endl;
    // Checked after the last round, so one loss doesn't keep the later rounds from running and
    // being counted.
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
}

} // namespace
} // namespace kv
