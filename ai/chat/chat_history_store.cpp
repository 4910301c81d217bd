/*
 * Keeps the AI chats in one SQLite file and a list of them in memory. The file is opened by the
 * first call that needs it; a change goes to the file first and to the list only once that
 * succeeded, and a signal then tells the listeners. A save is one transaction that rewrites just
 * the tail of a chat, unless an earlier failure marked it for a whole rewrite. A load gathers
 * child rows by message id and joins them to the messages in order. Chats from sync replace the
 * stored messages but keep local attachments.
 */
#include "ai/chat/chat_history_store.h"

#include "platform/async.h"
#include "platform/paths.h"
#include "platform/store_damage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcChatHistory, "com.kestrova.chat-history")

const char* kSchema = R"(PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  preview TEXT NOT NULL,
  created_at REAL NOT NULL,
  updated_at REAL NOT NULL,
  message_count INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY NOT NULL,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  role TEXT NOT NULL,
  text TEXT NOT NULL,
  state TEXT NOT NULL,
  sent_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS message_images (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  mime_type TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(message_id, position)
);
CREATE TABLE IF NOT EXISTS message_documents (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(message_id, position)
);
CREATE TABLE IF NOT EXISTS message_searches (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  query TEXT,
  text_offset INTEGER NOT NULL,
  PRIMARY KEY(message_id, position)
);
CREATE TABLE IF NOT EXISTS message_tools (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  call_id TEXT NOT NULL,
  origin TEXT NOT NULL,
  title TEXT NOT NULL,
  state TEXT NOT NULL,
  text_offset INTEGER NOT NULL,
  PRIMARY KEY(message_id, position)
);
CREATE TABLE IF NOT EXISTS conversation_details (
  conversation_id TEXT PRIMARY KEY NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  custom_title TEXT,
  generated_title TEXT,
  pinned INTEGER NOT NULL DEFAULT 0,
  model TEXT
);
CREATE TABLE IF NOT EXISTS conversation_presets (
  conversation_id TEXT PRIMARY KEY NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  preset TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS message_details (
  message_id TEXT PRIMARY KEY NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  tool_scope TEXT,
  input_tokens INTEGER,
  output_tokens INTEGER,
  cached_tokens INTEGER,
  reasoning_tokens INTEGER,
  context_window INTEGER,
  cost_usd REAL
);
CREATE TABLE IF NOT EXISTS message_thinking (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  text TEXT NOT NULL,
  text_offset INTEGER NOT NULL,
  duration REAL,
  PRIMARY KEY(message_id, position)
);
CREATE INDEX IF NOT EXISTS messages_by_conversation
  ON messages(conversation_id, position);
CREATE INDEX IF NOT EXISTS conversations_by_recency
  ON conversations(updated_at DESC);
)";

double seconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

// Rounds, because a fraction such as .123 has no exact double and the product may fall just below
// the whole millisecond; cutting would then lose one.
QDateTime fromSeconds(double value) { return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000.0)), Qt::UTC); }

QString compactJson(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

std::optional<QJsonObject> parseObject(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QUuid> parseUUID(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

bool done(int code) { return code == SQLITE_DONE; }

// Keeps an absent number apart from a stored 0, which SQLite's plain integer read would not.
std::optional<qint64> optionalInt(const sql::Statement& s, int column)
{
    return s.isNull(column) ? std::nullopt : std::optional<qint64>(s.integer(column));
}

// Text statements of the child maps; every one takes the conversation id.
template <typename Row>
void forEachRow(sql::Database& db, const char* statement, const QString& conversation, Row row)
{
    // Column 0 of each statement must be the message id; the callback reads its own values from
    // column 1 on. Rows whose id cannot be parsed are passed over.
    auto prepared = db.prepare(QString::fromUtf8(statement));
    if (!prepared)
        return;
    prepared->bind(1, conversation);
    while (prepared->step() == SQLITE_ROW) {
        const auto id = parseUUID(prepared->text(0));
        if (id)
            row(*id, *prepared);
    }
}

} // namespace

// Builds the chat to store from what sync sent, taking pictures and documents from the local copy
// by message id. Messages that are new here end up without attachments, and local messages missing
// from the payload are left out.
ChatSession ChatSyncPayload::makeSession(const std::optional<ChatSession>& local) const
{
    // One lookup per message: long chats sync often.
    using Attachments = std::pair<const std::vector<AIImage>*, const std::vector<AIDocument>*>;
    // The pointers lead into local's messages, which outlive this table, so no attachment is
    // copied before it is needed.
    QHash<QUuid, Attachments> lookup;
    if (local) {
        lookup.reserve(local->messages.size());
        for (const ChatMessage& old : local->messages)
            if (!lookup.contains(old.id)) // the first of a repeated id wins
                lookup.insert(old.id, Attachments(&old.images, &old.documents));
    }
    ChatSession out{id, createdAt, updatedAt, {}, model, preset};
    out.messages.reserve(messages.size());
    for (ChatMessage message : messages) {
        message.images.clear();
        message.documents.clear();
        if (const auto found = lookup.constFind(message.id); found != lookup.cend()) {
            message.images = *found->first;
            message.documents = *found->second;
        }
        out.messages.push_back(std::move(message));
    }
    return out;
}

const char* ChatHistoryStore::schemaScript() { return kSchema; }

ChatHistoryStore::ChatHistoryStore(QString databasePath, QObject* parent) : QObject(parent), m_path(std::move(databasePath))
{
}

ChatHistoryStore::~ChatHistoryStore() = default;

void ChatHistoryStore::setAvailable(bool available)
{
    // Signals only a change, so repeated failed opens are announced once.
    if (m_available == available)
        return;
    m_available = available;
    Q_EMIT availabilityChanged(available);
}

// Opens the file once and keeps the connection. Prepares a private folder and file, opens it and
// sets up the schema, and tries a second time only when damage was found and the file could be
// moved away. Every failure leaves m_db unset, so the next call tries again.
bool ChatHistoryStore::openIfNeeded()
{
    if (m_db)
        return true;
    if (!ensurePrivateDirectory(QFileInfo(m_path).absolutePath())) {
        setAvailable(false);
        return false;
    }
    // The file is created private, so its journal and shared-memory files are too.
    if (!QFileInfo::exists(m_path)) {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const auto openChats = [this]() -> std::expected<sql::Database, int> {
        auto db = sql::Database::open(m_path, sql::Database::Mode::readWriteCreate, kBusyTimeoutMs);
        if (!db)
            return db;
        // SQLite reads the file only when a statement needs it, so damage may first show here. The
        // error code leaves the same way as a failed open and reaches the same corruption check.
        int result = db->exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"));
        // The script runs at each open, not just the first: its tables use IF NOT EXISTS, and
        // foreign_keys is a setting of the connection, without which deleting a chat would leave
        // its messages behind.
        if (result == SQLITE_OK)
            result = db->exec(QString::fromUtf8(kSchema));
        if (result != SQLITE_OK)
            return std::unexpected(result);
        return db;
    };
    auto db = openChats();
    // Only damage moves the file. A locked file or a missing permission is an error too, but the
    // chats in it may be whole and must stay in place.
    if (!db && sql::isCorruption(db.error())) {
        // The damaged file goes aside whole, for the user, and an empty history takes its place.
        if (auto aside = setAsideDamagedFile(m_path, QStringLiteral(".corrupt"), {QStringLiteral("-wal"), QStringLiteral("-shm")})) {
            qCWarning(lcChatHistory) << "The chat database was unreadable and was set aside as" << *aside;
            StoreDamageReport::shared().add(StoreDamage{
                QCoreApplication::translate("StoreDamage", "AI chats"), m_path, *aside,
                QCoreApplication::translate("StoreDamage", "Your AI chats couldn't be read, so the chat history starts empty. ")
                    + damagedDatabaseReason(),
                {}});
            QFile file(m_path);
            if (file.open(QIODevice::WriteOnly))
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            db = openChats();
        } else {
            qCWarning(lcChatHistory) << "The chat database is unreadable and could not be set aside:" << aside.error();
        }
    }
    if (!db) {
        qCWarning(lcChatHistory) << "The chat database could not be opened";
        setAvailable(false);
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        if (QFileInfo::exists(m_path + QLatin1String(suffix)))
            QFile::setPermissions(m_path + QLatin1String(suffix), QFile::ReadOwner | QFile::WriteOwner);
    // Set only now, because the other methods take an open m_db as proof that the schema is in
    // place.
    m_db = std::move(*db);
    setAvailable(true);
    return true;
}

// Listeners see an empty list until reload. Chats still marked for a whole rewrite keep their
// mark, and the next call that needs the file opens it again.
void ChatHistoryStore::close()
{
    m_db.close();
    m_db = sql::Database();
    m_loaded = false;
    publish({});
}

void ChatHistoryStore::publish(std::vector<ChatConversation> list)
{
    if (list == m_conversations)
        return;
    m_conversations = std::move(list);
    Q_EMIT conversationsChanged();
}

// Puts one entry in place of the old one with the same id, or adds it, and sorts again by the last
// change, newest first. The sort is stable, so the new entry comes after others with the same
// time.
void ChatHistoryStore::replaceConversation(ChatConversation conversation)
{
    std::vector<ChatConversation> list;
    for (const ChatConversation& c : m_conversations)
        if (c.id != conversation.id)
            list.push_back(c);
    list.push_back(std::move(conversation));
    std::stable_sort(list.begin(), list.end(),
                     [](const ChatConversation& a, const ChatConversation& b) { return a.updatedAt > b.updatedAt; });
    publish(std::move(list));
}

// Marks the chat for a whole rewrite at its next save, since the tail rule in writeMessages counts
// on the save before having succeeded. The signal goes out once per run of failures:
// m_failureReported stays set until a save succeeds.
void ChatHistoryStore::reportSaveFailure(const QUuid& id)
{
    m_rewriteWhole.insert(id);
    qCWarning(lcChatHistory) << "A chat could not be saved:" << m_db.errorMessage();
    if (m_failureReported)
        return;
    m_failureReported = true;
    Q_EMIT saveFailed();
}

// Writes the chat in one transaction, so the file holds either the old chat or the new one. A chat
// without messages is refused without counting as a failure; each other way out with false has
// been reported.
bool ChatHistoryStore::save(const ChatSession& session)
{
    if (session.messages.empty())
        return false;
    if (!openIfNeeded()) {
        reportSaveFailure(session.id);
        return false;
    }
    // Takes the write lock at the start, so a database that stays busy fails here and not halfway
    // through the writing.
    if (m_db.exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK) {
        reportSaveFailure(session.id);
        return false;
    }
    const bool whole = m_rewriteWhole.contains(session.id);
    // The conversation row comes first, since the foreign keys of messages, details and preset
    // point to it. A session without a model or preset leaves the stored one as it is.
    const bool written = upsertConversation(session) && writeMessages(session, whole)
        && (!session.model || setDetail({Detail::model, compactJson(session.model->toJson())}, session.id))
        && savePreset(session);
    // A COMMIT that fails can leave the transaction open, so it is rolled back like a failed
    // write; otherwise the next BEGIN would fail.
    if (!written || m_db.exec(QStringLiteral("COMMIT")) != SQLITE_OK) {
        m_db.exec(QStringLiteral("ROLLBACK"));
        reportSaveFailure(session.id);
        return false;
    }
    m_rewriteWhole.erase(session.id);
    m_failureReported = false;
    ChatConversation entry{session.id, session.title(), session.preview(), session.createdAt, session.updatedAt,
                           qint64(session.messages.size()), {}, false, {}};
    // A session carries no custom title, generated title or pin, so they come from the entry
    // listed until now; without this a save would unpin the chat in the list.
    if (const auto listed = conversation(session.id)) {
        entry.customTitle = listed->customTitle;
        entry.isPinned = listed->isPinned;
        entry.generatedTitle = listed->generatedTitle;
    }
    replaceConversation(std::move(entry));
    return true;
}

bool ChatHistoryStore::upsertConversation(const ChatSession& session)
{
    // created_at is not among the updated columns, so a chat keeps its first creation time. INSERT
    // OR REPLACE would not do here: it deletes the old row, and the cascade would take all the
    // messages with it.
    auto s = m_db.prepare(QStringLiteral(
        "INSERT INTO conversations(id, title, preview, created_at, updated_at, message_count)\n"
        "VALUES(?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "  title = excluded.title,\n"
        "  preview = excluded.preview,\n"
        "  updated_at = excluded.updated_at,\n"
        "  message_count = excluded.message_count;"));
    if (!s)
        return false;
    s->bind(1, chatUUIDText(session.id));
    s->bind(2, session.title());
    s->bind(3, session.preview());
    s->bind(4, seconds(session.createdAt));
    s->bind(5, seconds(session.updatedAt));
    s->bindInt(6, qint64(session.messages.size()));
    return done(s->step());
}

// Writes the chat from the first position that needs it and leaves the rows before alone. Only ids
// are compared, so a caller that changes an earlier message under its old id must ask for a whole
// rewrite. Runs inside the caller's transaction.
bool ChatHistoryStore::writeMessages(const ChatSession& session, bool whole)
{
    const QString conversationID = chatUUIDText(session.id);
    // The stored ids in order: the rewrite starts at the first position whose id differs (a
    // conversation changed elsewhere, by sync, is never left half old), and at the latest with
    // the previously last message, which a finished reply changes.
    std::vector<QUuid> stored;
    if (auto s = m_db.prepare(QStringLiteral("SELECT id FROM messages WHERE conversation_id = ? ORDER BY position;"))) {
        s->bind(1, conversationID);
        // An id that cannot be parsed still takes its place in the order as a null id, which
        // matches no real one, so the rewrite starts there at the latest.
        while (s->step() == SQLITE_ROW)
            stored.push_back(parseUUID(s->text(0)).value_or(QUuid()));
    }
    qsizetype first = 0;
    // A chat that shrank (a dropped reply) is written again from its start.
    if (!whole && session.messages.size() >= stored.size()) {
        const qsizetype common = std::min<qsizetype>(qsizetype(stored.size()), qsizetype(session.messages.size()));
        while (first < common && stored[first] == session.messages[first].id)
            ++first;
        // With a, b, c stored and a, b, c, d, e to save, the comparison runs to 3 and this line
        // steps back to 2, so c, d and e are written. Had sync put another message in place of b,
        // the rewrite would start at 1. With nothing stored the inner bound keeps the result at 0
        // and not -1.
        first = std::min<qsizetype>(first, std::max<qsizetype>(qsizetype(stored.size()) - 1, 0));
    }
    // The cascade removes the children of these messages too, so their rows can be inserted again
    // without a key clash.
    auto remove = m_db.prepare(QStringLiteral("DELETE FROM messages WHERE conversation_id = ? AND position >= ?;"));
    if (!remove)
        return false;
    remove->bind(1, conversationID);
    remove->bindInt(2, first);
    if (!done(remove->step()))
        return false;
    auto insert = m_db.prepare(QStringLiteral(
        "INSERT INTO messages(id, conversation_id, position, role, text, state, sent_at)\n"
        "VALUES(?, ?, ?, ?, ?, ?, ?);"));
    if (!insert)
        return false;
    for (qsizetype i = first; i < qsizetype(session.messages.size()); ++i) {
        const ChatMessage& m = session.messages[i];
        insert->bind(1, chatUUIDText(m.id));
        insert->bind(2, conversationID);
        insert->bindInt(3, i);
        insert->bind(4, ChatMessage::roleWord(m.role));
        insert->bind(5, m.text);
        insert->bind(6, ChatMessage::stateWord(m.state));
        insert->bind(7, seconds(m.sentAt));
        if (!done(insert->step()))
            return false;
        // A statement that has run must be reset before it can be bound again.
        insert->reset();
    }
    // Children refer to their message by foreign key, so the messages are all in before the first
    // child.
    for (qsizetype i = first; i < qsizetype(session.messages.size()); ++i)
        if (!writeChildren(session.messages[i], chatUUIDText(session.messages[i].id)))
            return false;
    return true;
}

// Inserts the child rows of one message. The steps are chained by &&, so the first failure skips
// the rest and the caller rolls back. Rows of an earlier version must be gone already, as these
// are plain inserts into tables keyed by the message.
bool ChatHistoryStore::writeChildren(const ChatMessage& m, const QString& id)
{
    auto rows = [&](const char* text, std::size_t count, auto bindRow) {
        if (count == 0)
            return true;
        auto s = m_db.prepare(QString::fromUtf8(text));
        if (!s)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            s->bind(1, id);
            if (!bindRow(*s, i) || !done(s->step()))
                return false;
            s->reset();
        }
        return true;
    };
    const bool details = m.toolScope || m.usage;
    return rows("INSERT INTO message_images(message_id, position, mime_type, data) VALUES(?, ?, ?, ?);", m.images.size(),
                [&](sql::Statement& s, std::size_t i) {
                    s.bindInt(2, qint64(i));
                    s.bind(3, m.images[i].mimeType);
                    return s.bindBlob(4, m.images[i].data);
                })
        && rows("INSERT INTO message_documents(message_id, position, name, mime_type, data)\nVALUES(?, ?, ?, ?, ?);",
                m.documents.size(),
                [&](sql::Statement& s, std::size_t i) {
                    s.bindInt(2, qint64(i));
                    s.bind(3, m.documents[i].name);
                    s.bind(4, m.documents[i].mimeType);
                    return s.bindBlob(5, m.documents[i].data);
                })
        && rows("INSERT INTO message_searches(message_id, position, query, text_offset)\nVALUES(?, ?, ?, ?);",
                m.searches.size(),
                [&](sql::Statement& s, std::size_t i) {
                    // The position is the search's own sequence and not its index, as for the tool
                    // calls below; the primary key needs it to be unique within the message.
                    s.bindInt(2, m.searches[i].sequence);
                    if (m.searches[i].query)
                        s.bind(3, *m.searches[i].query);
                    s.bindInt(4, m.searches[i].textOffset);
                    return true;
                })
        && rows("INSERT INTO message_tools(\n  message_id, position, call_id, origin, title, state, text_offset)\n"
                "VALUES(?, ?, ?, ?, ?, ?, ?);",
                m.toolUses.size(),
                [&](sql::Statement& s, std::size_t i) {
                    const ChatToolUse& t = m.toolUses[i];
                    s.bindInt(2, t.sequence);
                    s.bind(3, t.callID);
                    s.bind(4, t.origin);
                    s.bind(5, t.title);
                    s.bind(6, ChatToolUse::stateWord(t.state));
                    s.bindInt(7, t.textOffset);
                    return true;
                })
        && rows("INSERT INTO message_thinking(message_id, position, text, text_offset, duration)\nVALUES(?, ?, ?, ?, ?);",
                m.reasoning.size(),
                [&](sql::Statement& s, std::size_t i) {
                    s.bindInt(2, qint64(i));
                    s.bind(3, m.reasoning[i].text);
                    s.bindInt(4, m.reasoning[i].textOffset);
                    s.bind(5, m.reasoning[i].duration);
                    return true;
                })
        && rows("INSERT INTO message_details(message_id, tool_scope, input_tokens, output_tokens,\n"
                "  cached_tokens, reasoning_tokens, context_window, cost_usd)\nVALUES(?, ?, ?, ?, ?, ?, ?, ?);",
                details ? 1 : 0, [&](sql::Statement& s, std::size_t) {
                    s.bind(2, m.toolScope);
                    const AIUsage usage = m.usage.value_or(AIUsage{});
                    int column = 3;
                    // The order must match columns 3 to 7 of the statement. The column moves on
                    // for an absent value too, which stays unbound and so NULL: with just a
                    // context window set, only column 7 of these is bound.
                    for (const auto& value : {usage.inputTokens, usage.outputTokens, usage.cachedInputTokens,
                                              usage.reasoningTokens, usage.contextWindow}) {
                        if (value)
                            s.bindInt(column, *value);
                        ++column;
                    }
                    s.bind(8, usage.costUSD);
                    return true;
                });
}

bool ChatHistoryStore::savePreset(const ChatSession& session)
{
    if (!session.preset)
        return true;
    auto s = m_db.prepare(QStringLiteral("INSERT INTO conversation_presets(conversation_id, preset) VALUES(?, ?)\n"
                                         "ON CONFLICT(conversation_id) DO UPDATE SET preset = excluded.preset;"));
    if (!s)
        return false;
    s->bind(1, chatUUIDText(session.id));
    s->bind(2, compactJson(session.preset->toJson()));
    return done(s->step());
}

// Sets one column of the details row, creating the row if needed; the other columns keep their
// values. The conversation must be in the file already, as the row refers to it. Takes part in the
// caller's transaction if one is open.
bool ChatHistoryStore::setDetail(const DetailValue& value, const QUuid& id)
{
    if (!openIfNeeded())
        return false;
    // A column name cannot be a bound parameter, so it is put into the statement as text; it can
    // only be one of these four fixed names.
    const char* column = value.detail == Detail::customTitle ? "custom_title"
        : value.detail == Detail::generatedTitle             ? "generated_title"
        : value.detail == Detail::pinned                     ? "pinned"
                                                             : "model";
    const QString name = QString::fromLatin1(column);
    auto s = m_db.prepare(QStringLiteral("INSERT INTO conversation_details(conversation_id, ") + name
                          + QStringLiteral(") VALUES(?, ?)\nON CONFLICT(conversation_id) DO UPDATE SET ") + name
                          + QStringLiteral(" = excluded.") + name + QStringLiteral(";"));
    if (!s)
        return false;
    s->bind(1, chatUUIDText(id));
    // The pinned column may not be NULL, so it is bound as 0 or 1. For the others a missing text
    // stays unbound and is stored as NULL, which is how a custom title is cleared.
    if (value.detail == Detail::pinned)
        s->bindInt(2, value.flag ? 1 : 0);
    else if (value.text)
        s->bind(2, *value.text);
    return done(s->step());
}

// Loads a chat, or nothing if the file does not open or the id is unknown. Each kind of child is
// read with one query for the whole chat into a map by message id, not with one per message; the
// messages are then read in order and take their children out of the maps.
std::optional<ChatSession> ChatHistoryStore::session(const QUuid& id)
{
    if (!openIfNeeded())
        return std::nullopt;
    const QString key = chatUUIDText(id);
    ChatSession session{id, {}, {}, {}, {}, {}};
    {
        auto s = m_db.prepare(QStringLiteral("SELECT created_at, updated_at FROM conversations WHERE id = ? LIMIT 1;"));
        if (!s)
            return std::nullopt;
        s->bind(1, key);
        if (s->step() != SQLITE_ROW)
            return std::nullopt;
        session.createdAt = fromSeconds(s->real(0));
        session.updatedAt = fromSeconds(s->real(1));
    }
    // A reply past what a reply may hold (stored before replies were bounded) is read only as
    // far as that, so opening its chat costs no more than opening any other. What the user wrote
    // has no such bound and is read whole: cut here, the cut would be saved and synced back.
    auto rows = m_db.prepare(QStringLiteral("SELECT id, role, CASE WHEN role = 'assistant' THEN substr(text, 1, ?1) ELSE text END,\n"
                                            "  state, sent_at FROM messages\n"
                                            "WHERE conversation_id = ?2 ORDER BY position;"));
    if (!rows)
        return std::nullopt;

    std::map<QUuid, std::vector<AIImage>> images;
    std::map<QUuid, std::vector<AIDocument>> documents;
    std::map<QUuid, std::vector<ChatSearch>> searches;
    std::map<QUuid, std::vector<ChatToolUse>> tools;
    std::map<QUuid, std::vector<ChatReasoning>> thinking;
    std::map<QUuid, std::pair<std::optional<QString>, std::optional<AIUsage>>> details;
    forEachRow(m_db,
               "SELECT i.message_id, i.mime_type, i.data FROM message_images i\n"
               "JOIN messages m ON m.id = i.message_id\n"
               "WHERE m.conversation_id = ? ORDER BY i.message_id, i.position;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   QByteArray data = s.blob(2);
                   if (!data.isEmpty())
                       images[m].push_back({std::move(data), s.text(1).value_or(QString())});
               });
    forEachRow(m_db,
               "SELECT d.message_id, d.name, d.mime_type, d.data FROM message_documents d\n"
               "JOIN messages m ON m.id = d.message_id\n"
               "WHERE m.conversation_id = ? ORDER BY d.message_id, d.position;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   QByteArray data = s.blob(3);
                   if (!data.isEmpty())
                       documents[m].push_back({std::move(data), s.text(2).value_or(QString()), s.text(1).value_or(QString())});
               });
    forEachRow(m_db,
               "SELECT s.message_id, s.query, s.text_offset, s.position FROM message_searches s\n"
               "JOIN messages m ON m.id = s.message_id\n"
               "WHERE m.conversation_id = ? ORDER BY s.message_id, s.position;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   searches[m].push_back({s.text(1), true, s.integer(2), s.integer(3)});
               });
    forEachRow(m_db,
               "SELECT t.message_id, t.call_id, t.origin, t.title, t.state, t.text_offset, t.position\n"
               "FROM message_tools t\n"
               "JOIN messages m ON m.id = t.message_id\n"
               "WHERE m.conversation_id = ? ORDER BY t.message_id, t.position;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   // Every word but completed reads as failed, so a call stored while still under
                   // way does not look as if it were going on.
                   const auto state = s.text(4) == QStringLiteral("completed") ? ChatToolUse::State::completed
                                                                                : ChatToolUse::State::failed;
                   tools[m].push_back({s.text(1).value_or(QString()), s.text(2).value_or(QString()),
                                       s.text(3).value_or(QString()), state, s.integer(5), s.integer(6)});
               });
    forEachRow(m_db,
               "SELECT r.message_id, r.text, r.text_offset, r.duration FROM message_thinking r\n"
               "JOIN messages m ON m.id = r.message_id\n"
               "WHERE m.conversation_id = ? ORDER BY r.message_id, r.position;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   thinking[m].push_back({s.text(1).value_or(QString()), s.integer(2),
                                          s.isNull(3) ? std::nullopt : std::optional<double>(s.real(3))});
               });
    forEachRow(m_db,
               "SELECT x.message_id, x.tool_scope, x.input_tokens, x.output_tokens, x.cached_tokens,\n"
               "  x.reasoning_tokens, x.context_window, x.cost_usd\n"
               "FROM message_details x JOIN messages m ON m.id = x.message_id\n"
               "WHERE m.conversation_id = ?;",
               key, [&](const QUuid& m, const sql::Statement& s) {
                   AIUsage usage{optionalInt(s, 2), optionalInt(s, 3), optionalInt(s, 4), optionalInt(s, 5),
                                 optionalInt(s, 6), s.isNull(7) ? std::nullopt : std::optional<double>(s.real(7))};
                   // A row written for its tool scope alone has no numbers; it gives no usage
                   // rather than an empty one.
                   details[m] = {s.text(1), usage == AIUsage{} ? std::nullopt : std::optional<AIUsage>(usage)};
               });

    // Moves the children out, so a second look-up of the same id would find them emptied; ids are
    // unique in messages, so there is none.
    auto take = [](auto& map, const QUuid& messageID) {
        auto it = map.find(messageID);
        return it == map.end() ? typename std::decay_t<decltype(map)>::mapped_type{} : std::move(it->second);
    };
    // Room past the bound for the sentence a cut reply ends with.
    constexpr qsizetype readLimit = kMaxMessageCharacters + 1000;
    // Asks for one character more than the limit, so that a longer reply can be told from one that
    // just fits. substr counts code points and size() UTF-16 units, of which there are never
    // fewer, so the test below does not miss one.
    rows->bindInt(1, readLimit + 1);
    rows->bind(2, key);
    while (rows->step() == SQLITE_ROW) {
        const auto messageID = parseUUID(rows->text(0));
        const auto role = ChatMessage::roleFromWord(rows->text(1).value_or(QString()));
        auto state = ChatMessage::stateFromWord(rows->text(3).value_or(QString()));
        // A row with an unreadable id, role or state is left out instead of failing the whole
        // chat.
        if (!messageID || !role || !state)
            continue;
        ChatMessage m;
        m.id = *messageID;
        m.role = *role;
        m.text = rows->text(2).value_or(QString());
        m.state = *state;
        m.sentAt = fromSeconds(rows->real(4));
        // Text between the two bounds is kept, since it may be a reply cut earlier with its notice
        // added; a longer one is cut to kMaxMessageCharacters and marked as failed.
        if (m.role == ChatMessage::Role::assistant && m.text.size() > readLimit) {
            qsizetype keep = kMaxMessageCharacters;
            // Steps back when the cut would split a surrogate pair, which would leave half a
            // character at the end.
            if (m.text.at(keep - 1).isHighSurrogate())
                --keep;
            m.text.truncate(keep);
            m.text += QStringLiteral("\n\n") + chatReplyCutNotice(kMaxMessageCharacters);
            m.state = ChatMessage::State::failed;
        }
        // A reply cut above is already failed, so it does not get this sentence as well.
        if (m.state == ChatMessage::State::streaming) {
            // A reply that was still arriving when the program stopped.
            const QString interrupted = tr("Response interrupted.");
            m.text = m.text.isEmpty() ? interrupted : m.text + QStringLiteral("\n\n") + interrupted;
            m.state = ChatMessage::State::failed;
        }
        m.images = take(images, m.id);
        m.documents = take(documents, m.id);
        m.searches = take(searches, m.id);
        m.toolUses = take(tools, m.id);
        m.reasoning = take(thinking, m.id);
        if (auto it = details.find(m.id); it != details.end()) {
            m.toolScope = it->second.first;
            m.usage = it->second.second;
        }
        session.messages.push_back(std::move(m));
    }
    if (auto s = m_db.prepare(QStringLiteral(
            "SELECT model FROM conversation_details WHERE conversation_id = ? AND model IS NOT NULL;"))) {
        s->bind(1, key);
        if (s->step() == SQLITE_ROW)
            if (const auto object = parseObject(s->text(0)))
                session.model = AIModelSelection::fromJson(*object);
    }
    if (auto s = m_db.prepare(QStringLiteral("SELECT preset FROM conversation_presets WHERE conversation_id = ?;"))) {
        s->bind(1, key);
        if (s->step() == SQLITE_ROW)
            if (const auto object = parseObject(s->text(0)))
                session.preset = ChatPresetStamp::fromJson(*object);
    }
    return session;
}

// Reads the whole list from the file. Chats without a details row appear too, as unpinned and
// without a custom or generated title, because of the LEFT JOIN and COALESCE.
void ChatHistoryStore::reload()
{
    if (!openIfNeeded())
        return;
    auto s = m_db.prepare(QStringLiteral(
        "SELECT c.id, c.title, c.preview, c.created_at, c.updated_at, c.message_count,\n"
        "  m.custom_title, COALESCE(m.pinned, 0), m.generated_title\n"
        "FROM conversations c\n"
        "LEFT JOIN conversation_details m ON m.conversation_id = c.id\n"
        "ORDER BY c.updated_at DESC;"));
    if (!s)
        return;
    std::vector<ChatConversation> list;
    while (s->step() == SQLITE_ROW) {
        const auto id = parseUUID(s->text(0));
        if (!id)
            continue;
        list.push_back({*id, s->text(1).value_or(QString()), s->text(2).value_or(QString()), fromSeconds(s->real(3)),
                        fromSeconds(s->real(4)), s->integer(5), s->text(6), s->integer(7) != 0, s->text(8)});
    }
    m_loaded = true;
    publish(std::move(list));
}

std::optional<ChatConversation> ChatHistoryStore::conversation(const QUuid& id) const
{
    for (const ChatConversation& c : m_conversations)
        if (c.id == id)
            return c;
    return std::nullopt;
}

// Searches titles and previews of the listed chats, not the messages. A blank query gives the
// whole list, and matches keep its order.
std::vector<ChatConversation> ChatHistoryStore::search(const QString& query) const
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return m_conversations;
    const QLocale locale;
    const QString folded = locale.toLower(trimmed);
    std::vector<ChatConversation> out;
    for (const ChatConversation& c : m_conversations)
        if (locale.toLower(c.shownTitle()).contains(folded) || locale.toLower(c.preview).contains(folded))
            out.push_back(c);
    return out;
}

// A title of blanks removes the custom title. Chats that are not listed are ignored, and the list
// changes only once the file has.
void ChatHistoryStore::rename(const QString& title, const QUuid& id)
{
    const QString trimmed = title.trimmed();
    const std::optional<QString> value = trimmed.isEmpty() ? std::nullopt : std::optional(graphemePrefix(trimmed, 120));
    auto listed = conversation(id);
    if (!listed || !setDetail({Detail::customTitle, value}, id))
        return;
    listed->customTitle = value;
    replaceConversation(*listed);
}

void ChatHistoryStore::setPinned(bool pinned, const QUuid& id)
{
    auto listed = conversation(id);
    if (!listed || listed->isPinned == pinned || !setDetail({Detail::pinned, {}, pinned}, id))
        return;
    listed->isPinned = pinned;
    replaceConversation(*listed);
}

void ChatHistoryStore::setGeneratedTitle(const QString& title, const QUuid& id)
{
    auto listed = conversation(id);
    if (!listed || !setDetail({Detail::generatedTitle, title}, id))
        return;
    listed->generatedTitle = title;
    replaceConversation(*listed);
}

// The list holds no model, so nothing is published. A chat not listed yet is skipped: it may have
// no row to refer to, and save writes the model with the chat.
void ChatHistoryStore::setModel(const AIModelSelection& model, const QUuid& id)
{
    if (conversation(id))
        setDetail({Detail::model, compactJson(model.toJson())}, id);
}

// Deletes chats last changed before the cutoff, except pinned ones, and returns how many. One
// changed exactly at the cutoff stays, in the file and in the list alike.
int ChatHistoryStore::prune(const QDateTime& cutoff)
{
    if (!openIfNeeded())
        return 0;
    auto s = m_db.prepare(QStringLiteral("DELETE FROM conversations WHERE updated_at < ? AND id NOT IN (")
                          + QStringLiteral("SELECT conversation_id FROM conversation_details WHERE pinned = 1")
                          + QStringLiteral(");"));
    if (!s)
        return 0;
    s->bind(1, seconds(cutoff));
    if (!done(s->step()))
        return 0;
    // SQLite counts only the rows the DELETE itself removed, not the messages gone by cascade, so
    // this is the number of chats.
    const int deleted = int(m_db.changes());
    s->finalize();
    if (deleted == 0)
        return 0;
    std::vector<ChatConversation> list;
    // Repeats the rule of the DELETE on the list, and lifts the rewrite mark of listed chats that
    // are gone.
    for (const ChatConversation& c : m_conversations) {
        if (c.isPinned || c.updatedAt >= cutoff)
            list.push_back(c);
        else
            m_rewriteWhole.erase(c.id);
    }
    publish(std::move(list));
    compactOffMain();
    return deleted;
}

void ChatHistoryStore::compactOffMain()
{
    // VACUUM rewrites the whole file: on a connection of its own, off the main thread. Its
    // result does not matter; a busy database is compacted at a later prune.
    runOffMain(this, [path = m_path] {
        // The thread gets a copy of the path and its own connection, and touches no member of this
        // object. A failed open ends quietly.
        if (auto db = sql::Database::open(path, sql::Database::Mode::readWrite, kBusyTimeoutMs))
            db->exec(QStringLiteral("VACUUM"));
    }, [] {});
}

// Succeeds also for an id that is not stored, as a DELETE without a match is no error. Messages
// and their children go by cascade.
bool ChatHistoryStore::remove(const QUuid& id)
{
    if (!openIfNeeded())
        return false;
    auto s = m_db.prepare(QStringLiteral("DELETE FROM conversations WHERE id = ?;"));
    if (!s)
        return false;
    s->bind(1, chatUUIDText(id));
    if (!done(s->step()))
        return false;
    // A deleted chat is not written again by a retry of a save that failed before.
    m_rewriteWhole.erase(id);
    std::vector<ChatConversation> list;
    for (const ChatConversation& c : m_conversations)
        if (c.id != id)
            list.push_back(c);
    m_conversations = std::move(list);
    Q_EMIT conversationsChanged();
    return true;
}

void ChatHistoryStore::deleteAllUnpinned()
{
    if (!openIfNeeded())
        return;
    // This depends on conversation_id being NOT NULL: a single NULL in the subquery would make NOT
    // IN true for no row, and nothing would be deleted.
    if (m_db.exec(QStringLiteral(
            "DELETE FROM conversations WHERE id NOT IN (SELECT conversation_id FROM conversation_details WHERE pinned = 1)"))
        != SQLITE_OK)
        return;
    // Only pinned chats are left, so only theirs may still be owed a save; a chat that never
    // reached the file counts as unpinned.
    std::erase_if(m_rewriteWhole, [this](const QUuid& id) {
        const auto listed = conversation(id);
        return !listed || !listed->isPinned;
    });
    std::vector<ChatConversation> list;
    for (const ChatConversation& c : m_conversations)
        if (c.isPinned)
            list.push_back(c);
    m_conversations = std::move(list);
    Q_EMIT conversationsChanged();
}

bool ChatHistoryStore::applySyncPayload(const ChatSyncPayload& payload)
{
    // The local copy must be read before its messages are deleted, as pictures and documents come
    // only from it.
    const ChatSession session = payload.makeSession(this->session(payload.id));
    if (session.messages.empty() || !openIfNeeded())
        return false;
    if (m_db.exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK)
        return false;
    bool ok = false;
    // With all old messages gone first, writeMessages finds nothing stored and inserts the chat
    // from position 0.
    if (auto s = m_db.prepare(QStringLiteral("DELETE FROM messages WHERE conversation_id = ?;"))) {
        s->bind(1, chatUUIDText(session.id));
        ok = done(s->step());
    }
    // Unlike a save, this also writes the custom title and the pin, even to clear them, since the
    // payload decides both. A generated title is written only when it came along.
    ok = ok && upsertConversation(session) && writeMessages(session, true)
        && (!session.model || setDetail({Detail::model, compactJson(session.model->toJson())}, session.id))
        && savePreset(session) && setDetail({Detail::customTitle, payload.customTitle}, session.id)
        && setDetail({Detail::pinned, {}, payload.isPinned}, session.id)
        && (!payload.generatedTitle || setDetail({Detail::generatedTitle, payload.generatedTitle}, session.id));
    if (!ok || m_db.exec(QStringLiteral("COMMIT")) != SQLITE_OK) {
        m_db.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    m_rewriteWhole.erase(session.id);
    // A payload without a generated title leaves the stored one, in the file and in the list.
    const auto listed = conversation(session.id);
    replaceConversation({session.id, session.title(), session.preview(), session.createdAt, session.updatedAt,
                         qint64(session.messages.size()), payload.customTitle, payload.isPinned,
                         payload.generatedTitle ? payload.generatedTitle : listed ? listed->generatedTitle : std::nullopt});
    return true;
}

} // namespace kv
