/*
 * Covers the lookup from the session down to the socket: debouncing and worker hand-off with
 * in-memory sources, the reply reader fed raw bytes, and the client against a scripted loopback
 * server. Two kinds of waiting meet here. The debounce follows a manual scheduler and moves only
 * when a test advances it, while worker results arrive through the real event loop, so tests
 * advance past the 90 ms pause first and then wait for a condition.
 */
#include "emoji/dictionary_session.h"

#include "emoji/dictd_client.h"
#include "platform/async.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/missing_tcp_module.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <mutex>

using namespace std::chrono_literals;

namespace kv {
namespace {

// Notes each question as "database:term" and answers with both names in the text, so a test can
// see who was asked and who answered.
class FakeSource final : public DictionarySource {
public:
    std::expected<std::vector<Database>, QString> databases() override
    {
        if (unavailable)
            return std::unexpected(QStringLiteral("no server"));
        return std::vector<Database>{{QStringLiteral("wn"), false}, {QStringLiteral("moby-thesaurus"), true}};
    }
    std::expected<std::vector<QString>, QString> records(const QString& database, const QString& term) override
    {
        // Records are asked for on a worker while the test reads the list on the main thread.
        std::lock_guard lock(mutex);
        asked.push_back(database + QLatin1Char(':') + term);
        // "zzxq" is unknown everywhere, and the thesaurus knows only "fast"; an empty list means
        // unknown, not failed.
        if (term == QLatin1String("zzxq") || (database == QLatin1String("moby-thesaurus") && term != QLatin1String("fast")))
            return std::vector<QString>{};
        return std::vector<QString>{QStringLiteral("<p>%1 in %2</p>").arg(term, database)};
    }
    std::mutex mutex;
    QStringList asked;
    bool unavailable = false;
};

// Has no thesaurus and knows every word. It keeps no state, so it needs no lock.
class DictionaryOnlySource final : public DictionarySource {
public:
    std::expected<std::vector<Database>, QString> databases() override { return std::vector<Database>{{QStringLiteral("wn"), false}}; }
    std::expected<std::vector<QString>, QString> records(const QString& database, const QString& term) override
    {
        return std::vector<QString>{QStringLiteral("<p>%1 in %2</p>").arg(term, database)};
    }
};

class DictionarySessionTest : public ::testing::Test {
protected:
    // Moves past the 90 ms pause, then waits for the worker. Term and scope are both compared
    // because the previous lookup stays in place until the new one is published. Needs a non-blank
    // term: a blank one publishes no lookup to wait for.
    void settle()
    {
        scheduler.advance(100ms);
        ASSERT_TRUE(testing::waitUntil([&] { 
            return session.lookup() && session.lookup()->term == session.term() && session.lookup()->scope == session.scope();
        }));
    }
    // Returns a copy taken under the lock, so the caller can inspect it while a worker adds more.
    QStringList asked()
    {
        std::lock_guard lock(source->mutex);
        return source->asked;
    }
    // Order matters: the scheduler refers to the clock and the session to the scheduler, so the
    // session is declared last and destroyed first.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    DictionarySession session{scheduler, source};
};

TEST_F(DictionarySessionTest, TypingIsDebouncedAndOnlyTheNewestPublishes)
{
    // "run" would fire at 90 ms but is replaced at 50 ms, and "runs  " trims to the term already
    // waiting. Time then reaches 150 ms, so a surviving first timer would show up as a second
    // question.
    session.search(QStringLiteral("run"));
    scheduler.advance(50ms);
    session.search(QStringLiteral("runs"));
    session.search(QStringLiteral("runs  "));
    settle();
    EXPECT_EQ(asked(), QStringList{QStringLiteral("wn:runs")});
    ASSERT_TRUE(session.lookup()->entry);
    EXPECT_EQ(session.lookup()->entry->plainText(), QStringLiteral("runs in wn"));

    // Checked without advancing or waiting, since clearing skips both the pause and the worker.
    session.search(QStringLiteral(" \n "));
    EXPECT_FALSE(session.lookup()) << "a blank query clears at once";

    session.search(QStringLiteral("zzxq"));
    settle();
    // Neither an entry nor a failure: the databases answered, but none knew the word.
    EXPECT_FALSE(session.lookup()->entry);
    EXPECT_FALSE(session.lookup()->failure);
}

TEST_F(DictionarySessionTest, ThesaurusScopeSearchesOnlyThesauriAndRepeatsTheWord)
{
    // This request is not debounced, so waiting on the event loop is enough and the clock stays
    // put.
    session.refreshThesaurus();
    ASSERT_TRUE(testing::waitUntil([&] { return session.hasThesaurus(); }));
    session.search(QStringLiteral("quick"));
    settle();
    // No new search call: changing the scope must repeat "quick" by itself.
    session.setScope(DictionaryScope::thesaurus);
    settle();
    EXPECT_EQ(session.lookup()->scope, DictionaryScope::thesaurus);
    EXPECT_FALSE(session.lookup()->entry) << "no fallback to the dictionary";
    EXPECT_EQ(asked().last(), QStringLiteral("moby-thesaurus:quick"));

    source->unavailable = true;
    session.refreshThesaurus();
    // The flag and the scope change in the same callback, so the scope can be checked right after
    // this wait.
    ASSERT_TRUE(testing::waitUntil([&] { return !session.hasThesaurus(); }));
    EXPECT_EQ(session.scope(), DictionaryScope::dictionary);
    // Falling back to the dictionary scope has already queued "quick" again. The reset drops that
    // and forgets the term, so the search below starts afresh.
    session.reset();
    session.search(QStringLiteral("quick"));
    settle();
    EXPECT_TRUE(session.lookup()->failure) << "the reason nothing could be looked up";
}

// One database failing does not end the lookup: the next one defines the word, and the reason
// is given only when no database could.
TEST(DictionaryResolve, AFailingDatabaseHandsTheWordToTheNext)
{
    class BrokenFirst final : public DictionarySource {
    public:
        std::expected<std::vector<Database>, QString> databases() override
        {
            return std::vector<Database>{{QStringLiteral("broken"), false}, {QStringLiteral("wn"), false}};
        }
        std::expected<std::vector<QString>, QString> records(const QString& database, const QString& term) override
        {
            if (database == QLatin1String("broken") || wnFails)
                return std::unexpected(QStringLiteral("The dictionary server stopped answering."));
            return std::vector<QString>{QStringLiteral("<p>%1 in %2</p>").arg(term, database)};
        }
        // Off at first so the second database can answer; switched on later to make both fail.
        bool wnFails = false;
    } source;
    // Called directly, with no session, so the result is there at once without threads or timers.
    const auto found = resolveDictionaryEntry(source, QStringLiteral("quick"), DictionaryScope::dictionary);
    // The message is built only when the assertion fails, so error() is not read from a result
    // that holds a value.
    ASSERT_TRUE(found.has_value()) << found.error().toStdString();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->plainText(), QStringLiteral("quick in wn"));

    source.wnFails = true;
    const auto none = resolveDictionaryEntry(source, QStringLiteral("quick"), DictionaryScope::dictionary);
    // With both databases failing the outcome is an error, not the empty result that would mean an
    // unknown word.
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), QStringLiteral("The dictionary server stopped answering."));
}

// Entering the mode asks for thesauri and searches at once; when the answer is that the chosen
// thesaurus is gone, the word is looked up in the dictionaries rather than left blank.
TEST(DictionarySessionScope, AThesaurusGoneWhileChosenSearchesTheDictionariesAgain)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    DictionarySession session{scheduler, std::make_shared<DictionaryOnlySource>()};
    // Both arrival orders run on one session. The flag is false from the start, so the answer
    // changes nothing there and the fallback must act on the scope alone.
    for (const bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "the answer before the pause" : "the answer after the lookup");
        // Also removes the first round's lookup, which would satisfy the wait below, and its term,
        // which would make the same search return early.
        session.reset();
        session.setScope(DictionaryScope::thesaurus);
        session.refreshThesaurus();
        session.search(QStringLiteral("quick"));
        if (answerFirst) {
            // The clock stands still here, so the thesaurus search is still waiting when the
            // fallback replaces it.
            ASSERT_TRUE(testing::waitUntil([&] { return session.scope() == DictionaryScope::dictionary; }));
        }
        scheduler.advance(100ms);
        ASSERT_TRUE(testing::waitUntil([&] {
            // In the second round the answer may arrive only during this wait and start a new 90
            // ms pause, so time has to keep moving inside the condition.
            scheduler.advance(100ms);
            return session.lookup() && session.lookup()->scope == DictionaryScope::dictionary;
        }));
        EXPECT_EQ(session.scope(), DictionaryScope::dictionary);
        ASSERT_TRUE(session.lookup()->entry);
        EXPECT_EQ(session.lookup()->entry->plainText(), QStringLiteral("quick in wn"));
    }
}

TEST(DictdReply, LinesBlocksDotStuffingAndLimits)
{
    DictdReplyReader reader;
    // The reply is cut off inside a text block: the two status lines are complete, but the lone
    // dot that ends the block is missing.
    ASSERT_TRUE(reader.feed("150 1 definitions retrieved\r\n151 \"word\" wn \"WordNet\"\r\nfirst\r\n..dotted\r\n"));
    EXPECT_EQ(reader.nextLine(), QByteArray("150 1 definitions retrieved"));
    EXPECT_EQ(reader.nextLine(), QByteArray("151 \"word\" wn \"WordNet\""));
    EXPECT_FALSE(reader.nextTextBlock()) << "the block has not ended yet";
    ASSERT_TRUE(reader.feed(".\r\n250 ok\r\n"));
    // The unfinished block was kept for the second feed. Its doubled leading dot is undone, so
    // "..dotted" reads ".dotted", and the closing dot is not part of the text.
    EXPECT_EQ(reader.nextTextBlock(), (QStringList{QStringLiteral("first"), QStringLiteral(".dotted")}));
    EXPECT_EQ(dictdStatus(*reader.nextLine()), 250);

    // A status needs three leading digits: "25" is too short and "abc" has none.
    EXPECT_FALSE(dictdStatus("25"));
    EXPECT_FALSE(dictdStatus("abc def"));
    EXPECT_EQ(dictdStatus("552 no match"), 552);
    EXPECT_EQ(dictdQuoted(QStringLiteral("say \"hi\"")), QByteArray("\"say \\\"hi\\\"\""));
    EXPECT_FALSE(dictdQuoted(QStringLiteral("word\r\nQUIT"))) << "a line break could end the command";

    DictdLimits small;
    small.maxReplyBytes = 64;
    small.maxLineBytes = 16;
    DictdReplyReader capped(small);
    // 20 bytes without a line end exceed the 16 allowed for one line, though well below the 64 for
    // the reply.
    EXPECT_FALSE(capped.feed(QByteArray(20, 'x'))) << "a line without end";
    DictdReplyReader big(small);
    // Each line is 12 bytes with its ending, within the line limit. Three make 36 bytes and pass;
    // three more make 72, over the 64 allowed in total.
    EXPECT_TRUE(big.feed("0123456789\r\n0123456789\r\n0123456789\r\n"));
    EXPECT_FALSE(big.feed("0123456789\r\n0123456789\r\n0123456789\r\n")) << "the whole reply";
}

// A scripted server: answers each command with the canned reply for it.
class ScriptedDictd : public QTcpServer {
public:
    // Keyed by the exact command without its line ending; a command not listed gets a 500 reply.
    QHash<QByteArray, QByteArray> replies;
    // When set, connections are still accepted but get no greeting or reply, so a client can only
    // time out. Read at each event, so it can be switched between connections.
    bool silent = false;
    ScriptedDictd()
    {
        // Port 0 lets the system pick a free one, which the test reads back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            if (!silent)
                socket->write("220 scripted <auth> <msgid>\r\n");
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // One signal may bring several commands or part of one; an unfinished line stays
                // buffered until the rest arrives.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    if (!silent)
                        socket->write(replies.value(line, "500 unknown\r\n"));
                }
            });
        });
    }
};

TEST(DictdClientTest, ShowsDatabasesDefinesAndReportsNoMatchAndSilence)
{
    ScriptedDictd server;
    server.replies.insert("SHOW DB", "110 2 databases present\r\nwn \"WordNet (r) 3.0\"\r\nmoby-thesaurus \"Moby\"\r\n.\r\n250 ok\r\n");
    server.replies.insert("DEFINE \"wn\" \"grin\"",
                          "150 1 definitions retrieved\r\n151 \"grin\" wn \"WordNet\"\r\ngrin\r\n  n 1: a smile\r\n.\r\n250 ok\r\n");
    server.replies.insert("DEFINE \"wn\" \"zzxq\"", "552 no match\r\n");
    // Runs the client on a worker because the server's handlers belong to this thread and run only
    // while its event loop turns, which the wait takes care of.
    auto run = [&](auto body) {
        std::optional<decltype(body())> result;
        runOffMain(&server, body, [&](auto value) { result = std::move(value); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 20s));
        return *result;
    };
    const quint16 port = server.serverPort();
    const auto databases = run([port] { return DictdClient(QStringLiteral("127.0.0.1"), port).showDatabases(); });
    ASSERT_TRUE(databases);
    EXPECT_EQ(*databases, (std::vector<DictdDatabase>{{QStringLiteral("wn"), QStringLiteral("WordNet (r) 3.0")},
                                                      {QStringLiteral("moby-thesaurus"), QStringLiteral("Moby")}}));
    const auto grin = run([port] { return DictdClient(QStringLiteral("127.0.0.1"), port).define(QStringLiteral("wn"), QStringLiteral("grin")); });
    ASSERT_TRUE(grin);
    // The indent of the second line is kept and no line break follows the last one;
    // dictdRecordToXHTML copes with the indent later.
    EXPECT_EQ(*grin, std::vector<QString>{QStringLiteral("grin\n  n 1: a smile")});
    const auto none = run([port] { return DictdClient(QStringLiteral("127.0.0.1"), port).define(QStringLiteral("wn"), QStringLiteral("zzxq")); });
    // "No match" is a success with no definitions, which lets resolveDictionaryEntry move on
    // without noting a failure.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    server.silent = true;
    DictdLimits quick;
    // Shortened so that the silent server costs the test only 300 ms.
    quick.replyTimeout = 300ms;
    const auto silence = run([port, quick] { return DictdClient(QStringLiteral("127.0.0.1"), port, quick).showDatabases(); });
    ASSERT_FALSE(silence);
    EXPECT_EQ(silence.error(), DictdClient::Failure::timedOut);
    // With the listener gone the connection itself fails, which must be told apart from a server
    // that accepts and stays silent.
    server.close();
    const auto closed = run([port] { return DictdClient(QStringLiteral("127.0.0.1"), port).showDatabases(); });
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), DictdClient::Failure::unreachable);
}

// Without the network module a lookup says why instead of asking to install a dictionary server.
TEST(DictdClientTest, AMissingModuleIsShownWithItsReason)
{
    // Named so that it lives to the end of the test and covers the call below.
    const testing::MissingTcpModule missing;
    const auto found = DictdDictionarySource(2628).databases();
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().contains(testing::MissingTcpModule::path)) << found.error().toStdString();
    // The advice to install a server contains "dictd", so its absence shows that the module's own
    // reason was used instead.
    EXPECT_FALSE(found.error().contains(QLatin1String("dictd"))) << found.error().toStdString();
}

} // namespace
} // namespace kv
