// The chat database's two speed figures against the sqlite3 shell on the same file in the same
// session (the shell's own statement time, from ".timer on", so its start-up is not counted):
// loading a 10,000-message chat with images, and the save after a reply in a 1,000-message chat.
// Both must stay within 1.5 times the shell, and the save under 5 ms. Not run by CI.

#include "ai/chat/chat_history_store.h"

#include "testing/bench_support.h"

#include "testing/sqlite_shell_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

// An odd number of rounds has a middle sample, so one slow round does not move the median far.
constexpr int kRounds = 9;

// Builds a chat that alternates question and answer, starting with a question at index 0. Every
// imageEvery-th message gets a picture if it is a question; 0 means no pictures. 10,000 messages
// with 10 give 1,000 pictures of 24 KiB, about 24 MB in all.
ChatSession makeChat(int count, int imageEvery)
{
    // A day back leaves room for one second per message: 10,000 seconds are under three hours, so
    // no message lies in the future.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    ChatSession s{QUuid::createUuid(), start, start, {}, {}, {}};
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.id = QUuid::createUuid();
        m.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        m.text = QStringLiteral("Message %1: ").arg(i) + QString(i % 2 ? 600 : 120, u'a');
        m.sentAt = start.addSecs(i);
        if (imageEvery > 0 && i % imageEvery == 0 && m.role == ChatMessage::Role::user)
            m.images.push_back({QByteArray(24 * 1024, char(i)), QStringLiteral("image/png")});
        // saveScript writes the same 100 and 200 as fixed numbers, so change both together.
        if (m.role == ChatMessage::Role::assistant)
            m.usage = AIUsage{100, 200, {}, {}, {}, {}};
        s.append(std::move(m));
    }
    return s;
}


// The statements a load runs, with the conversation's id in place.
QString loadScript(const QUuid& id)
{
    // The statements follow those in ChatHistoryStore::session, so a change to its queries belongs
    // here too.
    const QString key = chatUUIDText(id);
    QStringList statements{
        "SELECT created_at, updated_at FROM conversations WHERE id = '%1' LIMIT 1;",
        "SELECT id, role, text, state, sent_at FROM messages WHERE conversation_id = '%1' ORDER BY position;",
        "SELECT i.message_id, i.mime_type, i.data FROM message_images i JOIN messages m ON m.id = i.message_id "
        "WHERE m.conversation_id = '%1' ORDER BY i.message_id, i.position;",
        "SELECT d.message_id, d.name, d.mime_type, d.data FROM message_documents d JOIN messages m ON m.id = d.message_id "
        "WHERE m.conversation_id = '%1' ORDER BY d.message_id, d.position;",
        "SELECT s.message_id, s.query, s.text_offset, s.position FROM message_searches s JOIN messages m ON m.id = s.message_id "
        "WHERE m.conversation_id = '%1' ORDER BY s.message_id, s.position;",
        "SELECT t.message_id, t.call_id, t.origin, t.title, t.state, t.text_offset, t.position FROM message_tools t "
        "JOIN messages m ON m.id = t.message_id WHERE m.conversation_id = '%1' ORDER BY t.message_id, t.position;",
        "SELECT r.message_id, r.text, r.text_offset, r.duration FROM message_thinking r JOIN messages m ON m.id = r.message_id "
        "WHERE m.conversation_id = '%1' ORDER BY r.message_id, r.position;",
        "SELECT x.message_id, x.tool_scope, x.input_tokens, x.output_tokens, x.cached_tokens, x.reasoning_tokens, "
        "x.context_window, x.cost_usd FROM message_details x JOIN messages m ON m.id = x.message_id WHERE m.conversation_id = '%1';",
        "SELECT model FROM conversation_details WHERE conversation_id = '%1' AND model IS NOT NULL;",
        "SELECT preset FROM conversation_presets WHERE conversation_id = '%1';"};
    // arg replaces every %1 in the joined text at once.
    return statements.join(u'\n').arg(key);
}

// SQL writes a single quote inside a string as two: it's becomes 'it''s'.
QString quoted(const QString& text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// The statements of the save after one more question and answer: the tail from the previously
// last message.
QString saveScript(const ChatSession& s)
{
    const QString key = chatUUIDText(s.id);
    // Three messages are written: the previously last one, which the store rewrites too, and the
    // new pair. With 1,002 messages the tail starts at position 999. The chat must hold at least
    // three.
    const qsizetype first = qsizetype(s.messages.size()) - 3;
    // The shell's connection commits as the store's does (WAL, synchronous NORMAL).
    QString script = QStringLiteral("PRAGMA synchronous=NORMAL;\nBEGIN IMMEDIATE;\n");
    // Each later arg call scans the text already put in, so title, preview and message texts must
    // hold no marker such as %4; the texts from makeChat hold none.
    script += QStringLiteral("INSERT INTO conversations(id, title, preview, created_at, updated_at, message_count) VALUES(%1, %2, %3, %4, %4, %5) "
                             "ON CONFLICT(id) DO UPDATE SET title = excluded.title, preview = excluded.preview, "
                             "updated_at = excluded.updated_at, message_count = excluded.message_count;\n")
                  .arg(quoted(key), quoted(s.title()), quoted(s.preview()))
                  .arg(double(s.updatedAt.toMSecsSinceEpoch()) / 1000.0, 0, 'f', 3)
                  .arg(s.messages.size());
    // The store reads the ids before a save to find where the chat differs, so the shell pays for
    // that read as well.
    script += QStringLiteral("SELECT id FROM messages WHERE conversation_id = %1 ORDER BY position;\n").arg(quoted(key));
    script += QStringLiteral("DELETE FROM messages WHERE conversation_id = %1 AND position >= %2;\n").arg(quoted(key)).arg(first);
    for (qsizetype i = first; i < qsizetype(s.messages.size()); ++i) {
        const ChatMessage& m = s.messages[i];
        script += QStringLiteral("INSERT INTO messages(id, conversation_id, position, role, text, state, sent_at) VALUES(%1, %2, %3, %4, %5, 'complete', %6);\n")
                      .arg(quoted(chatUUIDText(m.id)), quoted(key))
                      .arg(i)
                      .arg(quoted(ChatMessage::roleWord(m.role)), quoted(m.text))
                      .arg(double(m.sentAt.toMSecsSinceEpoch()) / 1000.0, 0, 'f', 3);
        if (m.usage)
            script += QStringLiteral("INSERT INTO message_details(message_id, input_tokens, output_tokens) VALUES(%1, 100, 200);\n")
                          .arg(quoted(chatUUIDText(m.id)));
    }
    return script + QStringLiteral("COMMIT;\n");
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("ai-chats.sqlite3"));
    ChatHistoryStore store(database);

    // Loading a 10,000-message chat with an image on every 10th question.
    const ChatSession big = makeChat(10000, 10);
    // This save also opens the database, so the first timed load does not pay for it.
    if (!store.save(big)) {
        bench::reportFailure("chat load, 10,000 messages with images", "the chat could not be stored");
        return 1;
    }
    std::vector<double> ours, peer;
    const QString load = loadScript(big.id);
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto loaded = store.session(big.id);
        // Read before the checks, so comparing does not count.
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Rows that cannot be read are skipped by the load, so the count shows whether any are
        // missing.
        if (!loaded || loaded->messages.size() != big.messages.size()) {
            bench::reportFailure("chat load, 10,000 messages with images", "the chat did not load whole");
            return 1;
        }
        // Store and shell take turns in every round, so a change in the machine's load touches
        // both.
        peer.push_back(bench::sqliteShellMilliseconds(database, load));
    }
    const double loadOurs = bench::median(ours), loadPeer = bench::median(peer);
    // A missed bound is passed on as false in the last argument and does not change the exit code,
    // which is 1 only when the big chat could not be stored or loaded.
    bench::reportRow("chat load, 10,000 messages with images (median)", bench::Figure{loadOurs, "ms"},
                     bench::Figure{loadPeer, "ms"}, "<= 1.5x sqlite3", loadOurs <= 1.5 * loadPeer);

    // The save after a reply in a 1,000-message chat.
    ChatSession chat = makeChat(1000, 0);
    store.save(chat);
    ours.clear();
    peer.clear();
    for (int round = 0; round < kRounds; ++round) {
        // The chat grows by one question and answer per round, from 1,000 to 1,018 messages after
        // nine.
        ChatSession next = chat;
        const ChatSession extra = makeChat(2, 0);
        for (ChatMessage m : extra.messages)
            next.append(std::move(m));
        QElapsedTimer timer;
        timer.start();
        store.save(next);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        chat = next;
        // The shell writes the same tail of a copy of the chat.
        ChatSession copy = chat;
        // Message ids are primary keys over the whole table, so the copy needs new ids for itself
        // and its messages.
        copy.id = QUuid::createUuid();
        for (ChatMessage& m : copy.messages)
            m.id = QUuid::createUuid();
        ChatSession base = copy;
        // The copy without its last two messages is stored first, outside the timing, so the shell
        // finds the state the store found: a chat whose last message it replaces before adding
        // two.
        base.messages.resize(base.messages.size() - 2);
        store.save(base);
        peer.push_back(bench::sqliteShellMilliseconds(database, saveScript(copy)));
    }
    const double saveOurs = bench::median(ours), savePeer = bench::median(peer);
    bench::reportRow("chat save after a reply, 1,000 messages (median)", bench::Figure{saveOurs, "ms"},
                     bench::Figure{savePeer, "ms"}, "<= 1.5x sqlite3 and < 5 ms",
                     saveOurs <= 1.5 * savePeer && saveOurs < 5.0);
    return 0;
}
