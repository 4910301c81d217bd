/*
 * Converts stored conversations to the JSON that sync carries and back, and tells the sync side
 * which chats exist, what they hold and what became of those that arrived. Outgoing, versions()
 * digests the list rows, and payload() joins one row with its session, strips the attachments and
 * serialises the result. Incoming, apply() and keepConflictCopy() decode the bytes strictly and
 * hand the chat to m_chats to be stored. The writing and reading helpers form pairs: what one
 * writes the other must accept, or computers can no longer read each other's chats.
 */
#include "ai/chat/chat_sync_source.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace kv {

namespace {

// Fractions of a second are cut, not rounded: 1700000000750 ms becomes 2023-11-14T22:13:20Z. Finer
// text would be refused by parseDate, which takes exactly these 20 characters.
QString isoDate(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")); }

std::optional<QDateTime> parseDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Whole seconds and the designator Z only.
    if (text.size() != 20 || !text.endsWith(u'Z'))
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    if (!date.isValid())
        return std::nullopt;
    // The quoted Z is plain text to the parser, so the date comes back as local time. This
    // relabels the same clock reading as UTC; toUTC() would shift it by the computer's offset.
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Ids inside the JSON are upper case, while the keys of versions() are lower case. QUuid reads
// both, so compare parsed ids, not the texts.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The null UUID is refused like malformed text, because QUuid::fromString answers both with a null
// id.
std::optional<QUuid> parseID(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}

// The three lists are written even when empty, since readList refuses a missing array. Usage and
// tool scope are left out when unset, which messageFromJson reads as none.
QJsonObject messageJson(const ChatMessage& m)
{
    QJsonArray searches, tools, reasoning;
    for (const ChatSearch& s : m.searches)
        searches.append(s.toJson());
    for (const ChatToolUse& t : m.toolUses)
        tools.append(t.toJson());
    for (const ChatReasoning& r : m.reasoning)
        reasoning.append(r.toJson());
    QJsonObject o{{QStringLiteral("id"), uuidText(m.id)},
                  {QStringLiteral("role"), ChatMessage::roleWord(m.role)},
                  {QStringLiteral("text"), m.text},
                  {QStringLiteral("state"), ChatMessage::stateWord(m.state)},
                  {QStringLiteral("sentAt"), isoDate(m.sentAt)},
                  {QStringLiteral("searches"), searches},
                  {QStringLiteral("toolUses"), tools},
                  {QStringLiteral("reasoning"), reasoning}};
    if (m.usage)
        o.insert(QStringLiteral("usage"), m.usage->toJson());
    if (m.toolScope)
        o.insert(QStringLiteral("toolScope"), *m.toolScope);
    return o;
}

// A usage whose counts are not whole numbers, or whose cost is not a number, is of another
// form: the reader of usage would take such a field for absent.
bool usageHasItsForm(const QJsonObject& usage)
{
    for (const char* key : {"inputTokens", "outputTokens", "cachedInputTokens", "reasoningTokens", "contextWindow"}) {
        const QJsonValue value = usage.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        // JSON numbers are doubles. 1.5 fails because its floor is 1, and the bound lies just
        // under 2^53 (about 9.007e15), up to which a double holds every whole number exactly.
        if (!value.isDouble() || std::floor(value.toDouble()) != value.toDouble() || std::abs(value.toDouble()) > 9.0e15)
            return false;
    }
    const QJsonValue cost = usage.value(QStringLiteral("costUSD"));
    return cost.isUndefined() || cost.isNull() || cost.isDouble();
}

// On failure `out` keeps the items read before the bad one, so the caller must throw its target
// away, as messageFromJson does.
template <typename T>
bool readList(const QJsonValue& value, std::vector<T>& out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& v : value.toArray()) {
        auto item = T::fromJson(v.toObject());
        // toObject() turns a non-object into an empty object, so the type is tested as well: a
        // list entry such as 3 must fail even if T could be made from an empty object.
        if (!v.isObject() || !item)
            return false;
        out.push_back(std::move(*item));
    }
    return true;
}

// All or nothing: one required field missing or of the wrong type refuses the whole message. Keys
// not asked for here are ignored, so a record with additional keys still reads.
std::optional<ChatMessage> messageFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ChatMessage m;
    const auto id = parseID(o.value(QStringLiteral("id")));
    const auto role = ChatMessage::roleFromWord(o.value(QStringLiteral("role")).toString());
    const auto state = ChatMessage::stateFromWord(o.value(QStringLiteral("state")).toString());
    const auto sentAt = parseDate(o.value(QStringLiteral("sentAt")));
    // The type of "text" is tested here because toString() below gives an empty string for null or
    // a number, which would pass for a message without text.
    if (!id || !role || !state || !sentAt || !o.value(QStringLiteral("text")).isString()
        || !readList(o.value(QStringLiteral("searches")), m.searches)
        || !readList(o.value(QStringLiteral("toolUses")), m.toolUses)
        || !readList(o.value(QStringLiteral("reasoning")), m.reasoning))
        return std::nullopt;
    m.id = *id;
    m.role = *role;
    m.state = *state;
    m.sentAt = *sentAt;
    m.text = o.value(QStringLiteral("text")).toString();
    // A missing key and null both say "none".
    if (!o.value(QStringLiteral("usage")).isNull() && !o.value(QStringLiteral("usage")).isUndefined()) {
        // The form is checked before AIUsage reads it, so that a bad count refuses the message
        // instead of being dropped unnoticed.
        if (!o.value(QStringLiteral("usage")).isObject() || !usageHasItsForm(o.value(QStringLiteral("usage")).toObject()))
            return std::nullopt;
        m.usage = AIUsage::fromJson(o.value(QStringLiteral("usage")).toObject());
    }
    if (!o.value(QStringLiteral("toolScope")).isNull() && !o.value(QStringLiteral("toolScope")).isUndefined()) {
        if (!o.value(QStringLiteral("toolScope")).isString())
            return std::nullopt;
        m.toolScope = o.value(QStringLiteral("toolScope")).toString();
    }
    return m;
}

// False means present but not a string. Null counts as that too, unlike the usage and tool scope
// of a message, so a title that is not set must be left out of the JSON.
bool optionalText(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = o.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QJsonObject chatSyncPayloadJson(const ChatSyncPayload& p)
{
    QJsonArray messages;
    for (const ChatMessage& m : p.messages)
        messages.append(messageJson(m));
    QJsonObject o{{QStringLiteral("id"), uuidText(p.id)},
                  {QStringLiteral("createdAt"), isoDate(p.createdAt)},
                  {QStringLiteral("updatedAt"), isoDate(p.updatedAt)},
                  {QStringLiteral("messages"), messages},
                  {QStringLiteral("isPinned"), p.isPinned}};
    if (p.model)
        o.insert(QStringLiteral("model"), p.model->toJson());
    if (p.preset)
        o.insert(QStringLiteral("preset"), p.preset->toJson());
    if (p.customTitle)
        o.insert(QStringLiteral("customTitle"), *p.customTitle);
    if (p.generatedTitle)
        o.insert(QStringLiteral("generatedTitle"), *p.generatedTitle);
    return o;
}

// A single unreadable message refuses the whole chat; otherwise a shortened chat would be applied
// as if it were complete.
std::optional<ChatSyncPayload> chatSyncPayloadFromJson(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    ChatSyncPayload p;
    const auto id = parseID(o.value(QStringLiteral("id")));
    const auto created = parseDate(o.value(QStringLiteral("createdAt")));
    const auto updated = parseDate(o.value(QStringLiteral("updatedAt")));
    if (!id || !created || !updated || !o.value(QStringLiteral("isPinned")).isBool()
        || !o.value(QStringLiteral("messages")).isArray() || !optionalText(o, "customTitle", p.customTitle)
        || !optionalText(o, "generatedTitle", p.generatedTitle))
        return std::nullopt;
    p.id = *id;
    p.createdAt = *created;
    p.updatedAt = *updated;
    p.isPinned = o.value(QStringLiteral("isPinned")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("messages")).toArray()) {
        auto m = messageFromJson(v);
        if (!m)
            return std::nullopt;
        p.messages.push_back(std::move(*m));
    }
    // A present key has to decode: without the check, a selection this reader does not understand
    // would look like a chat without one.
    if (o.contains(QStringLiteral("model"))) {
        p.model = AIModelSelection::fromJson(o.value(QStringLiteral("model")));
        if (!p.model)
            return std::nullopt;
    }
    if (o.contains(QStringLiteral("preset"))) {
        p.preset = ChatPresetStamp::fromJson(o.value(QStringLiteral("preset")).toObject());
        if (!p.preset)
            return std::nullopt;
    }
    return p;
}

// Messages, dates, model and preset come from the session; titles and the pin come from the list
// row. Both arguments must therefore describe the same conversation.
ChatSyncPayload chatSyncPayloadOf(const ChatSession& session, const ChatConversation& conversation)
{
    ChatSyncPayload p{session.id, session.createdAt, session.updatedAt, session.messages, session.model, session.preset,
                      conversation.customTitle, conversation.generatedTitle, conversation.isPinned};
    // Only the payload's own copy loses its attachments; the session passed in stays whole.
    for (ChatMessage& m : p.messages) {
        m.images.clear();
        m.documents.clear();
    }
    return p;
}

// Any change to the number form, the field order or the separator gives every chat a new version,
// even if nothing in it changed.
QString chatSyncVersion(const ChatConversation& c)
{
    // Seconds are counted from the reference date and keep their fraction: with an offset of
    // 978307200, the moment 978307201.25 gives 1.25.
    const double seconds = double(c.updatedAt.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset.count());
    char buffer[64];
    // Plain shortest form picks "7.88e+08" for a round second; the version must read 788000000.0.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString number = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // A round second prints without a point, so 788000000 gets ".0" added. The letters n and i
    // keep the suffix off "nan" and "inf".
    if (!number.contains(u'.') && !number.contains(u'n') && !number.contains(u'i'))
        number += QStringLiteral(".0");
    // The NUL between fields keeps neighbours apart: without it, the titles "ab" and "" would
    // digest like "a" and "b". A title that is unset and one that is empty give the same version.
    const QString text = QStringList{number, QString::number(c.messageCount), c.customTitle.value_or(QString()),
                                     c.generatedTitle.value_or(QString()),
                                     c.isPinned ? QStringLiteral("true") : QStringLiteral("false")}
                             .join(QChar(0));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

ChatSyncSource::ChatSyncSource(AIChatSurfacesState& chats, std::function<bool()> isActive,
                               std::function<Subscription(std::function<void()>)> observeActive)
    : m_chats(chats), m_isActive(std::move(isActive)), m_observeActive(std::move(observeActive))
{
}

bool ChatSyncSource::isReady() const
{
    return m_isActive() && m_chats.history().isAvailable() && m_chats.history().isLoaded();
}

// The callback fires for two causes, a changed list and a switched AI state, and one returned
// Subscription ends both.
Subscription ChatSyncSource::observeChanges(std::function<void()> callback)
{
    auto connection = QObject::connect(&m_chats.history(), &ChatHistoryStore::conversationsChanged, [callback] { callback(); });
    // Shared ownership lets the cleanup lambda be copied, with each copy ending the same inner
    // subscription.
    auto switched = std::make_shared<Subscription>(m_observeActive ? m_observeActive(callback) : Subscription());
    return Subscription([connection, switched] {
        QObject::disconnect(connection);
        switched->reset();
    });
}

// An empty map can also mean that AI is off or the history unavailable, so callers have to ask
// isReady() before they take a missing key for a deleted chat.
std::map<QString, QString> ChatSyncSource::versions()
{
    std::map<QString, QString> out;
    if (!m_isActive() || !m_chats.history().isAvailable())
        return out;
    for (const ChatConversation& c : m_chats.history().conversations())
        out.emplace(c.id.toString(QUuid::WithoutBraces).toLower(), chatSyncVersion(c));
    return out;
}

// No value covers several cases: AI off, a malformed key, a chat still being answered, or a row or
// session that is not there. The caller cannot tell them apart.
std::optional<QByteArray> ChatSyncSource::payload(const QString& key)
{
    const QUuid id = QUuid::fromString(key);
    if (!m_isActive() || id.isNull() || m_chats.answeringConversationIDs().contains(id))
        return std::nullopt;
    const auto conversation = m_chats.history().conversation(id);
    if (!conversation)
        return std::nullopt;
    const auto session = m_chats.history().session(id);
    if (!session)
        return std::nullopt;
    return QJsonDocument(chatSyncPayloadJson(chatSyncPayloadOf(*session, *conversation))).toJson(QJsonDocument::Compact);
}

std::set<QString> ChatSyncSource::apply(const SyncChanges& changes)
{
    std::set<QString> notApplied;
    if (!m_isActive()) {
        for (const auto& [key, bytes] : changes.upserts)
            notApplied.insert(key);
        notApplied.insert(changes.deletions.begin(), changes.deletions.end());
        return notApplied;
    }
    // Deletions run before upserts, so a chat named in both ends up present. A key that is no UUID
    // is skipped and not reported.
    for (const QString& key : changes.deletions)
        if (const QUuid id = QUuid::fromString(key); !id.isNull())
            m_chats.deleteConversation(id);
    for (const auto& [key, bytes] : changes.upserts) {
        const auto decoded = chatSyncPayloadFromJson(bytes);
        // Bytes that do not decode are left out of the result; only a failed store is reported.
        // The chat is stored under the id inside the payload, and the key serves just for
        // reporting.
        if (decoded && !m_chats.applySyncPayload(*decoded))
            notApplied.insert(key);
    }
    return notApplied;
}

std::optional<SyncConflictCopy> ChatSyncSource::keepConflictCopy(const QString& key, const QByteArray& bytes)
{
    (void)key;
    auto copy = chatSyncPayloadFromJson(bytes);
    if (!m_isActive() || !copy)
        return std::nullopt;
    // A chat of its own: new identities throughout, so neither it nor its messages are taken
    // for the original's.
    copy->id = QUuid::createUuid();
    for (ChatMessage& message : copy->messages)
        message.id = QUuid::createUuid();
    // The custom title goes before the generated one, so a chat with only the generated title
    // "Trip" becomes "Trip (Conflicted Copy)" in English. If the chosen title is blank after
    // trimming, the default word stands in.
    QString title = copy->customTitle.value_or(copy->generatedTitle.value_or(QString())).trimmed();
    if (title.isEmpty())
        title = QCoreApplication::translate("AIChat", "Chat");
    copy->customTitle = title + QCoreApplication::translate("AIChat", " (Conflicted Copy)");
    copy->isPinned = false;
    // The copy is stored before it is announced, so a returned key names a chat that was accepted.
    // The key is lower case to match versions().
    if (!m_chats.applySyncPayload(*copy))
        return std::nullopt;
    return SyncConflictCopy{copy->id.toString(QUuid::WithoutBraces).toLower(), *copy->customTitle};
}

} // namespace kv
