/*
 * Converts chats between their in-memory form, the JSON and words they are stored as, and the
 * bounded list of messages that one AI request carries. The `fromJson` readers return nothing once
 * a required field is missing or has the wrong type, so a caller doesn't get a half-read item. For
 * a request, `contextMessages` leaves out replies that didn't complete, `firstSentIndex` picks the
 * oldest message that fits the byte budget, and `requestMessages` converts from there on. Titles,
 * previews and excerpts are cut between graphemes, so a visible character isn't split.
 */
#include "ai/chat/chat_message.h"

#include "ai/chat/chat_attachments.h"
#include "ai/chat/system_instructions.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>

namespace kv {

namespace {

// The context name is part of the key under which a translation is found, so changing it would
// lose the existing translations of these strings.
QString tr(const char* text) { return QCoreApplication::translate("ChatSession", text); }

// JSON numbers are doubles, so a whole number is recognised by surviving the conversion: 3.0 gives
// 3, while 3.5 becomes 3, no longer equals itself and is refused. Negative numbers pass, and `out`
// keeps its value on failure.
bool readInt(const QJsonObject& object, const char* key, qint64& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<qint64>(d)))
        return false;
    out = static_cast<qint64>(d);
    return true;
}

// Budgets count UTF-8 bytes, not QChars: "é" is one QChar but counts as 2.
qint64 utf8Size(const QString& text) { return text.toUtf8().size(); }

// The role, the text and, when asked for, the attachments cross over. Searches, tool uses and
// reasoning stay in the chat.
AIMessage toAIMessage(const ChatMessage& message, bool withAttachments)
{
    AIMessage out;
    out.role = message.role == ChatMessage::Role::user ? AIMessage::Role::user : AIMessage::Role::assistant;
    out.text = message.text;
    if (withAttachments) {
        out.images = message.images;
        out.documents = message.documents;
    }
    return out;
}

} // namespace

// Counts what a reader sees as one character: a letter followed by a combining accent is two
// QChars but counts once. The finder starts at position 0, so each boundary it reaches ends one
// grapheme.
qsizetype graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Zero or a negative count gives an empty string. `position` is the last boundary passed, so the
// cut falls between two graphemes.
QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The text ended before the count was reached, so it is returned whole.
        if (next == -1)
            return text;
        position = next;
    }
    return text.left(position);
}

QString chatReplyCutNotice(qsizetype characters)
{
    // One sentence with its plural forms for the count, written in the locale's digit grouping.
    return QCoreApplication::translate("ChatMessage", "This reply was cut at %Ln characters, the most one reply may hold.",
                                       nullptr, int(characters));
}

// Dropping the empty pieces trims both ends as well: "  a \n b " becomes "a b". The Unicode option
// lets \s match a no-break space too.
QString collapseWhitespace(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(spaces, Qt::SkipEmptyParts).join(u' ');
}

// Queries on stored ids are built with this form, upper case without braces. QUuid prints lower
// case, which SQLite's default comparison would not match.
QString chatUUIDText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// --- JSON of the anchored items ---

QJsonObject ChatSearch::toJson() const
{
    QJsonObject o;
    // An absent query is left out and not written as null; `fromJson` reads both as absent.
    if (query)
        o.insert(QStringLiteral("query"), *query);
    o.insert(QStringLiteral("isComplete"), isComplete);
    o.insert(QStringLiteral("textOffset"), textOffset);
    o.insert(QStringLiteral("sequence"), sequence);
    return o;
}

// Only the query may be missing. If it is there it has to be a string, and the other three fields
// are required with their exact types.
std::optional<ChatSearch> ChatSearch::fromJson(const QJsonObject& o)
{
    ChatSearch s;
    // An optional value written as null is absent, as a peer that writes nulls means it.
    if (o.contains(QStringLiteral("query")) && !o.value(QStringLiteral("query")).isNull()) {
        if (!o.value(QStringLiteral("query")).isString())
            return std::nullopt;
        s.query = o.value(QStringLiteral("query")).toString();
    }
    if (!o.value(QStringLiteral("isComplete")).isBool() || !readInt(o, "textOffset", s.textOffset)
        || !readInt(o, "sequence", s.sequence))
        return std::nullopt;
    s.isComplete = o.value(QStringLiteral("isComplete")).toBool();
    return s;
}

// An empty origin leaves the title alone. A running use reads "Calling Docs · search"; a completed
// and a failed one both read "Called Docs · search".
QString ChatToolUse::label() const
{
    const QString name = origin.isEmpty() ? title : origin + QStringLiteral(" · ") + title;
    return (state == State::running ? QCoreApplication::translate("ChatMessage", "Calling %1")
                                    : QCoreApplication::translate("ChatMessage", "Called %1"))
        .arg(name);
}

// Drops white space at the end only, so leading indentation stays, and text of nothing but white
// space becomes empty. The stored text isn't changed.
QString ChatReasoning::displayText() const
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

int ChatMessage::failedToolCount(const std::vector<ChatToolUse>& uses)
{
    return int(std::count_if(uses.begin(), uses.end(), [](const ChatToolUse& use) { return use.state == ChatToolUse::State::failed; }));
}

// Walks from the back, so with several uses running it returns the one that stands last in the
// list.
std::optional<ChatToolUse> ChatMessage::runningToolUse(const std::vector<ChatToolUse>& uses)
{
    for (auto it = uses.rbegin(); it != uses.rend(); ++it)
        if (it->state == ChatToolUse::State::running)
            return *it;
    return std::nullopt;
}

QString ChatMessage::toolSummary(const std::vector<ChatToolUse>& uses)
{
    // One sentence with its plural forms for the count; with failures, one sentence holding both
    // counts, so a translation may order them as its language needs.
    const int count = int(uses.size());
    // `translate` fills %n and chooses the plural form, `arg` then fills %1: three uses with one
    // failure give "Called 3 tools · 1 failed". An empty list has no failures and gives "Called 0
    // tools".
    const int failed = failedToolCount(uses);
    if (failed == 0)
        return count == 1 ? QCoreApplication::translate("ChatMessage", "Called 1 tool")
                          : QCoreApplication::translate("ChatMessage", "Called %n tools", nullptr, count);
    return (count == 1 ? QCoreApplication::translate("ChatMessage", "Called 1 tool · %1 failed")
                       : QCoreApplication::translate("ChatMessage", "Called %n tools · %1 failed", nullptr, count))
        .arg(failed);
}

// These words are what the JSON holds, so renaming one would make items written before unreadable.
// Without a default label a compiler can warn about a state that has no word.
QString ChatToolUse::stateWord(State state)
{
    switch (state) {
    case State::running: return QStringLiteral("running");
    case State::completed: return QStringLiteral("completed");
    case State::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<ChatToolUse::State> ChatToolUse::stateFromWord(const QString& word)
{
    // Looks the word up through `stateWord`, so both directions share one set of words. A new
    // state has to be added to this list too, or it could be written but not read back.
    for (State s : {State::running, State::completed, State::failed})
        if (stateWord(s) == word)
            return s;
    return std::nullopt;
}

QJsonObject ChatToolUse::toJson() const
{
    return {{QStringLiteral("callID"), callID},         {QStringLiteral("origin"), origin},
            {QStringLiteral("title"), title},           {QStringLiteral("state"), stateWord(state)},
            {QStringLiteral("textOffset"), textOffset}, {QStringLiteral("sequence"), sequence}};
}

std::optional<ChatToolUse> ChatToolUse::fromJson(const QJsonObject& o)
{
    ChatToolUse t;
    // A missing key yields an undefined value, which isn't a string either, so this one test
    // covers missing and mistyped fields.
    for (const char* key : {"callID", "origin", "title", "state"})
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    const auto state = stateFromWord(o.value(QStringLiteral("state")).toString());
    if (!state || !readInt(o, "textOffset", t.textOffset) || !readInt(o, "sequence", t.sequence))
        return std::nullopt;
    t.callID = o.value(QStringLiteral("callID")).toString();
    t.origin = o.value(QStringLiteral("origin")).toString();
    t.title = o.value(QStringLiteral("title")).toString();
    t.state = *state;
    return t;
}

QJsonObject ChatReasoning::toJson() const
{
    QJsonObject o{{QStringLiteral("text"), text}, {QStringLiteral("textOffset"), textOffset}};
    if (duration)
        o.insert(QStringLiteral("duration"), *duration);
    return o;
}

std::optional<ChatReasoning> ChatReasoning::fromJson(const QJsonObject& o)
{
    ChatReasoning r;
    if (!o.value(QStringLiteral("text")).isString() || !readInt(o, "textOffset", r.textOffset))
        return std::nullopt;
    r.text = o.value(QStringLiteral("text")).toString();
    // A missing and a null duration both leave it unset; a value of any type but a number refuses
    // the whole item.
    if (o.contains(QStringLiteral("duration")) && !o.value(QStringLiteral("duration")).isNull()) {
        if (!o.value(QStringLiteral("duration")).isDouble())
            return std::nullopt;
        r.duration = o.value(QStringLiteral("duration")).toDouble();
    }
    return r;
}

// --- message words ---

QString ChatMessage::roleWord(Role role) { return role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant"); }

// The comparison is case-sensitive, and an unknown word gives no role instead of a default, so the
// caller decides what to do with it.
std::optional<ChatMessage::Role> ChatMessage::roleFromWord(const QString& word)
{
    if (word == QStringLiteral("user"))
        return Role::user;
    if (word == QStringLiteral("assistant"))
        return Role::assistant;
    return std::nullopt;
}

// A finished message is "complete" while a finished tool use is "completed", so the words of the
// two types can't be exchanged.
QString ChatMessage::stateWord(State state)
{
    switch (state) {
    case State::streaming: return QStringLiteral("streaming");
    case State::complete: return QStringLiteral("complete");
    case State::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<ChatMessage::State> ChatMessage::stateFromWord(const QString& word)
{
    // Relies on `stateWord` for the spelling, so a new state must be listed here as well to be
    // readable.
    for (State s : {State::streaming, State::complete, State::failed})
        if (stateWord(s) == word)
            return s;
    return std::nullopt;
}

// --- tool scope and stamp ---

QJsonObject ChatToolScope::toJson() const
{
    QJsonArray list;
    for (const QString& slug : excluded)
        list.append(slug);
    return {{QStringLiteral("isEnabled"), isEnabled}, {QStringLiteral("excluded"), list}};
}

std::optional<ChatToolScope> ChatToolScope::fromJson(const QJsonObject& o)
{
    if (!o.value(QStringLiteral("isEnabled")).isBool() || !o.value(QStringLiteral("excluded")).isArray())
        return std::nullopt;
    ChatToolScope scope;
    scope.isEnabled = o.value(QStringLiteral("isEnabled")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("excluded")).toArray()) {
        // One entry that isn't a string refuses the whole scope; skipping it would return a scope
        // that excludes less than was stored.
        if (!v.isString())
            return std::nullopt;
        scope.excluded.insert(v.toString());
    }
    return scope;
}

QJsonObject ChatPresetStamp::toJson() const
{
    return {{QStringLiteral("presetID"), presetID.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), name},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("instructions"), instructions},
            {QStringLiteral("toolScope"), toolScope.toJson()}};
}

std::optional<ChatPresetStamp> ChatPresetStamp::fromJson(const QJsonObject& o)
{
    for (const char* key : {"presetID", "name", "symbol", "instructions"})
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    // Malformed text gives a null id, so the `isNull` test below turns down both unreadable ids
    // and the null id itself.
    const QUuid id = QUuid::fromString(o.value(QStringLiteral("presetID")).toString());
    // If the value isn't an object, `toObject` gives an empty one, which the scope reader refuses
    // because `isEnabled` is missing.
    const auto scope = ChatToolScope::fromJson(o.value(QStringLiteral("toolScope")).toObject());
    if (id.isNull() || !scope || !o.value(QStringLiteral("toolScope")).isObject())
        return std::nullopt;
    return ChatPresetStamp{id, o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("symbol")).toString(),
                           o.value(QStringLiteral("instructions")).toString(), *scope};
}

// --- session ---

ChatSession ChatSession::make(const QDateTime& now) { return {QUuid::createUuid(), now, now, {}, {}, {}}; }

void ChatSession::append(ChatMessage message)
{
    // The change date moves forward only: a message sent before it joins the end of the list
    // without setting it back. Messages aren't sorted by time.
    if (message.sentAt > updatedAt)
        updatedAt = message.sentAt;
    messages.push_back(std::move(message));
}

// Puts the finished reply in the place of the one that was streaming. It replaces whatever stands
// last without comparing id or role, and in an empty session it changes nothing, not even the
// date.
void ChatSession::replaceLast(ChatMessage message, const QDateTime& date)
{
    if (messages.empty())
        return;
    messages.back() = std::move(message);
    if (date > updatedAt)
        updatedAt = date;
}

// Needs two messages, so a chat holding a single reply keeps it and this call can't empty a
// session. The change date stays as it was.
bool ChatSession::dropTrailingReply()
{
    if (messages.size() < 2 || messages.back().role != ChatMessage::Role::assistant)
        return false;
    messages.pop_back();
    return true;
}

QString ChatSession::title() const
{
    // The first message of the user decides, with its line breaks turned into spaces and at most
    // 72 characters kept. The fallback is for a chat without any user message.
    for (const ChatMessage& m : messages)
        if (m.role == ChatMessage::Role::user)
            return graphemePrefix(collapseWhitespace(m.text), 72);
    return tr("New Chat");
}

QString ChatSession::preview() const
{
    // Starts at the newest message and skips those without text, so while a reply is still empty
    // the question before it is shown.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (!it->text.isEmpty())
            return graphemePrefix(collapseWhitespace(it->text), 120);
    return {};
}

std::optional<QString> ChatSession::namingExcerpt() const
{
    const auto user = std::find_if(messages.begin(), messages.end(),
                                   [](const ChatMessage& m) { return m.role == ChatMessage::Role::user; });
    // A first question of nothing but white space, such as one that only carries a file, gives no
    // excerpt, even if a later message has text.
    if (user == messages.end() || user->text.trimmed().isEmpty())
        return std::nullopt;
    // Each side gives at most 800 characters, so the excerpt stays small however long the messages
    // are.
    QString excerpt = QStringLiteral("User: ") + graphemePrefix(user->text, 800);
    for (const ChatMessage& m : messages) {
        // Takes the first reply that completed with text; interrupted and failed ones are passed
        // over. If there is none, the excerpt holds the question alone.
        if (m.role == ChatMessage::Role::assistant && m.state == ChatMessage::State::complete && !m.text.isEmpty()) {
            excerpt += QStringLiteral("\nAssistant: ") + graphemePrefix(extractChoices(m.text).text, 800);
            break;
        }
    }
    return excerpt;
}

QString ChatSession::markdown(const QString& title) const
{
    QStringList blocks{QStringLiteral("# ") + title};
    for (const ChatMessage& m : messages) {
        // Leaves out a message with neither text nor attachments, such as a reply that hasn't
        // begun. One with an attachment alone still gets its header.
        if (m.text.isEmpty() && m.images.empty() && m.documents.empty())
            continue;
        QString header = QStringLiteral("**") + (m.role == ChatMessage::Role::user ? tr("You") : tr("AI"))
            + QStringLiteral("**");
        // Documents are listed by name and each image by the same word, documents first: "**You**
        // _(attached: a.pdf, Image)_".
        QStringList names;
        for (const AIDocument& d : m.documents)
            names << d.name;
        for (std::size_t i = 0; i < m.images.size(); ++i)
            names << tr("Image");
        if (!names.isEmpty())
            header += QStringLiteral(" _(") + tr("attached: ") + names.join(QStringLiteral(", ")) + QStringLiteral(")_");
        const QString text = m.role == ChatMessage::Role::assistant ? extractChoices(m.text).text : m.text;
        blocks << header + QStringLiteral("\n\n") + text;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

// User messages count whatever their state, replies only when complete. The pointers lead into
// `messages`, so they hold only until that list changes.
std::vector<const ChatMessage*> ChatSession::contextMessages() const
{
    std::vector<const ChatMessage*> out;
    for (const ChatMessage& m : messages)
        if (m.role == ChatMessage::Role::user || m.state == ChatMessage::State::complete)
            out.push_back(&m);
    return out;
}

// Counts the text alone; images and documents add nothing to the sum.
qint64 ChatSession::contextSize() const
{
    qint64 total = 0;
    for (const ChatMessage* m : contextMessages())
        total += utf8Size(m->text);
    return total;
}

namespace {

// The first context message a request carries for the budget, or -1 when all go unchanged.
qsizetype firstSentIndex(const std::vector<const ChatMessage*>& context, qint64 budget)
{
    qsizetype anchor = -1;
    for (qsizetype i = qsizetype(context.size()) - 1; i >= 0; --i)
        if (context[i]->role == ChatMessage::Role::user) {
            anchor = i;
            break;
        }
    // Without a user message there is no question to build the request around, and both callers
    // then take the whole context.
    if (anchor < 0)
        return -1;
    // The newest question and what follows it are sent whatever the budget. The texts after the
    // question are subtracted first, and what remains is for the older history.
    qint64 left = budget;
    for (qsizetype i = anchor + 1; i < qsizetype(context.size()); ++i)
        left -= utf8Size(context[i]->text);
    // Example: sizes 4, 3, 5, 4 before the question, none after it, budget 13. Walking back leaves
    // 9, 4 and 1, and the oldest 4 no longer fits, so `first` is 1. That message is a reply, so
    // the last loop moves on to 2.
    qsizetype first = anchor;
    for (qsizetype i = anchor - 1; i >= 0; --i) {
        const qint64 size = utf8Size(context[i]->text);
        // The first message that doesn't fit ends the walk, even if an older and shorter one
        // would, so the history that is sent has no gaps.
        if (left - size < 0)
            break;
        left -= size;
        first = i;
    }
    // A reply at the front has lost its question to the cut, so it goes too. The loop stops at
    // `anchor` at the latest, which is a user message.
    while (first < anchor && context[first]->role == ChatMessage::Role::assistant)
        ++first;
    return first;
}

} // namespace

// Uses the same start as `requestMessages`, so the number agrees with what is sent: of 5 context
// messages with `first` at 2, it reports 3.
int ChatSession::contextMessageCount(qint64 budget) const
{
    const auto context = contextMessages();
    const qsizetype first = firstSentIndex(context, budget);
    return int(first < 0 ? context.size() : context.size() - first);
}

std::vector<AIMessage> ChatSession::requestMessages(qint64 budget) const
{
    const auto context = contextMessages();
    const qsizetype first = firstSentIndex(context, budget);
    std::vector<AIMessage> out;
    if (first < 0) {
        for (const ChatMessage* m : context)
            out.push_back(toAIMessage(*m, true));
        return out;
    }
    // Repeats the search of `firstSentIndex` for the newest user message. As `first` isn't
    // negative here, such a message exists and the starting value gets replaced.
    qsizetype anchor = first;
    for (qsizetype i = qsizetype(context.size()) - 1; i >= 0; --i)
        if (context[i]->role == ChatMessage::Role::user) {
            anchor = i;
            break;
        }
    for (qsizetype i = first; i < qsizetype(context.size()); ++i) {
        // Only the newest question keeps its attachments; earlier messages go as text, so old
        // files aren't sent again with each request.
        AIMessage message = toAIMessage(*context[i], i == anchor);
        if (i == anchor) {
            // What does not fit one request stays in the chat but is not sent.
            std::tie(message.images, message.documents) = capAttachments(message.images, message.documents);
            // Text documents travel inside the text; only PDF documents go as documents.
            message.text = inlineTextDocuments(message.text, message.documents);
            // Has to come after the inlining, which reads the text documents from this list;
            // erased earlier, their content would reach the model in neither form.
            std::erase_if(message.documents, [](const AIDocument& d) { return d.mimeType != QStringLiteral("application/pdf"); });
        }
        out.push_back(std::move(message));
    }
    return out;
}

// --- conversation list ---

std::vector<ChatConversation> ChatConversation::pinnedFirst(const std::vector<ChatConversation>& list)
{
    std::vector<ChatConversation> out = list;
    // Stable, so pinned and unpinned conversations each keep the order they had in the list.
    std::stable_partition(out.begin(), out.end(), [](const ChatConversation& c) { return c.isPinned; });
    return out;
}

std::optional<ChatConversation> ChatConversation::adjacent(const std::vector<ChatConversation>& list, const QUuid& id,
                                                           int step)
{
    if (list.empty())
        return std::nullopt;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ChatConversation& c) { return c.id == id; });
    // An id that isn't in the list, such as that of an unsaved chat, enters at the near end: the
    // first entry when going forward, otherwise the last.
    if (it == list.end())
        return step > 0 ? list.front() : list.back();
    const qsizetype n = qsizetype(list.size());
    // Wraps around at both ends. The remainder of a negative number is negative in C++, so n is
    // added before the second one: index 0, step -1, n 3 gives -1, then 2.
    const qsizetype target = (((it - list.begin()) + step) % n + n) % n;
    // With a single entry, or a step that is a multiple of the length, the walk ends where it
    // began, and there is no neighbour to go to.
    if (list[target].id == id)
        return std::nullopt;
    return list[target];
}

// --- titles ---

namespace {

// A model may answer with its title dressed as Markdown: a heading, a list item, a quote, bold
// or italic words, code or a link. A title is plain text wherever it is shown, so the marks go
// and their words stay; marks inside words (snake_case, 2*3) are not marks.
QString plainOfInlineMarkdown(QString line)
{
    // The group repeats, so "> ## Plan" loses both marks. White space is required after each mark,
    // which leaves "#1" or "-5 degrees" alone, and numbers have at most three digits, so "2024.
    // Review" keeps its year.
    static const QRegularExpression block(QStringLiteral("^\\s*(?:(?:#{1,6}|>|[-+*]|\\d{1,3}[.)])\\s+)+"));
    static const QRegularExpression link(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression code(QStringLiteral("`+([^`]*)`+"));
    static const QRegularExpression strong(QStringLiteral("(\\*\\*|__|~~)(.+?)\\1"));
    // The tests on both sides refuse a mark that touches a word character on its outer side, which
    // is what protects snake_case. The Unicode option extends this to letters outside ASCII.
    static const QRegularExpression emphasis(QStringLiteral("(?<![\\w*])([*_])(?=\\S)(.+?)(?<=\\S)\\1(?![\\w*])"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    line.remove(block);
    line.replace(link, QStringLiteral("\\1"));
    line.replace(code, QStringLiteral("\\1"));
    // Has to run before the emphasis step: on "__Plan__" that step alone would take one pair of
    // underscores and leave "_Plan_".
    line.replace(strong, QStringLiteral("\\2"));
    line.replace(emphasis, QStringLiteral("\\2"));
    return line;
}

} // namespace

// The order of the steps counts, as each lays bare the marks for the next. From Title: "Trip to
// Rome." the label goes first, then the quotes, then the full stop that stood inside them, leaving
// Trip to Rome.
std::optional<QString> ChatTitle::clean(const QString& raw)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    // A model may put any white space around the colon, a no-break space included.
    static const QRegularExpression label(QStringLiteral("^(?i:title)\\s*:\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    auto isSpaceOrTab = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    QString line;
    // The first line with anything but spaces and tabs becomes the title, so leading blank lines
    // and later explanations are ignored.
    for (QString piece : raw.split(breaks, Qt::SkipEmptyParts)) {
        qsizetype s = 0, e = piece.size();
        while (s < e && isSpaceOrTab(piece[s]))
            ++s;
        while (e > s && isSpaceOrTab(piece[e - 1]))
            --e;
        piece = piece.mid(s, e - s);
        if (!piece.isEmpty()) {
            line = piece;
            break;
        }
    }
    // Markdown goes before the label, because the label is recognised at the start of the line
    // only: "**Title:** Rome" becomes "Title: Rome" and then "Rome".
    line = plainOfInlineMarkdown(line);
    line.remove(label);
    // Removed from the two ends only, so an apostrophe or a star inside the title stays.
    const QString trimSet = QStringLiteral("#*_\"'\u201C\u201D\u2018\u2019` ");
    qsizetype s = 0, e = line.size();
    while (s < e && trimSet.contains(line[s]))
        ++s;
    while (e > s && trimSet.contains(line[e - 1]))
        --e;
    line = line.mid(s, e - s);
    // Takes off several marks in a row, such as "...". A question mark isn't among them and stays.
    while (!line.isEmpty() && QStringLiteral(".:;,!").contains(line.back()))
        line.chop(1);
    line = collapseWhitespace(line);
    // An answer of nothing but marks, such as "***", leaves no title, and the caller gets none
    // instead of an empty one.
    if (line.isEmpty())
        return std::nullopt;
    // Exactly 60 characters pass uncut. From 61 on, 59 are kept and the ellipsis makes 60, so the
    // result stays within the same limit.
    if (graphemeCount(line) > 60)
        line = graphemePrefix(line, 59) + QChar(0x2026);
    return line;
}

} // namespace kv
