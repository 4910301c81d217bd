/*
 * Runs chat replies on a Codex app server and turns its notifications into events on each
 * request's stream. A request passes from run through connected, prepareThread and threadReady to
 * startTurn, mostly by way of callbacks, so the later stages check again that the turn is still
 * registered in m_turns and its stream not cancelled. From then on handleNotification feeds the
 * stream until the turn ends, and each way of ending a registered turn goes through endTurn.
 * m_conversations remembers threads that already hold a chat's history, so that the next message
 * can continue them. m_pendingInterruptThreadIDs remembers threads whose turn was stopped before
 * its id was known.
 */
#include "ai/codex/codex_turn_runner.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <cmath>

namespace kv {

namespace {

// Bounds the reply to a single request, not the length of an answer: the text arrives later
// through notifications.
constexpr auto turnRequestTimeout = std::chrono::seconds(15);
// What follows this prefix in a server name is the handle of one of the turn's tool servers. A
// name that is only the prefix has no handle, so toolCallStarted and approve treat it like a
// foreign server.
const QString serverPrefix = QString::fromLatin1(codexServerPrefix);

QString runnerText(const char* source)
{
    return QCoreApplication::translate("CodexTurnRunner", source);
}

JSONValue str(const QString& value)
{
    return JSONValue::string(value);
}

// A missing key and a value of another kind both give nullopt, so callers handle a malformed
// message like an incomplete one. An empty string still counts as a value.
std::optional<QString> stringOf(const JSONValue::Object& object, const char* key)
{
    auto it = object.find(QString::fromLatin1(key));
    if (it == object.end() || it->second.kind() != JSONValue::Kind::string)
        return std::nullopt;
    return it->second.toString();
}

// The message of an error object, unless it is blank: an empty one would end the reply with an
// error the user cannot read, so the fixed text stands in for it.
std::optional<QString> failureMessageOf(const std::optional<JSONValue::Object>& error)
{
    const std::optional<QString> message = error ? stringOf(*error, "message") : std::nullopt;
    if (!message || message->trimmed().isEmpty())
        return std::nullopt;
    return message;
}

// The object is returned by value, so callers may keep it after the reply it came from is gone.
std::optional<JSONValue::Object> objectOf(const JSONValue::Object& object, const char* key)
{
    auto it = object.find(QString::fromLatin1(key));
    if (it == object.end() || it->second.kind() != JSONValue::Kind::object)
        return std::nullopt;
    return it->second.toObject();
}

// Decides which message can start a turn. Text of spaces alone does not count, nor does a message
// that carries only documents.
bool sendsSomething(const AIMessage& message)
{
    return message.role == AIMessage::Role::user && (!message.images.empty() || !message.text.trimmed().isEmpty());
}

// The image travels inside the JSON itself: a mime type of image/png gives
// "data:image/png;base64," followed by the encoded bytes.
QString imageURL(const AIImage& image)
{
    return QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,") + QString::fromLatin1(image.data.toBase64());
}

// At most 64 characters as the user sees them, then "…".
QString shortened(const QString& value)
{
    // Counting grapheme boundaries rather than UTF-16 units keeps an emoji or an accented letter
    // from being cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    int count = 0;
    qsizetype position = 0;
    while (count < 64) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return value;
        position = next;
        ++count;
    }
    // Tells exactly 64 characters from more. With 64, position is already at the end, no boundary
    // follows and the value is returned whole; with 65, the first 64 are kept and the ellipsis is
    // added.
    if (finder.toNextBoundary() < 0)
        return value;
    return value.left(position) + QChar(0x2026);
}

// Keeps just role and text. Saved and incoming histories are both built with it, so comparing them
// in prepareThread takes no notice of attachments.
AIMessage plain(AIMessage::Role role, QString body)
{
    AIMessage message;
    message.role = role;
    message.text = std::move(body);
    return message;
}

} // namespace

std::shared_ptr<CodexTurnRunner> CodexTurnRunner::create(std::shared_ptr<CodexAppServerClient> client)
{
    auto runner = std::shared_ptr<CodexTurnRunner>(new CodexTurnRunner(std::move(client)));
    // The runner holds the client, and the client holds these callbacks. A strong pointer here
    // would close a cycle and neither object would be released. The callbacks are set here, not in
    // the constructor, because no shared pointer to the runner exists there yet.
    std::weak_ptr<CodexTurnRunner> weak = runner;
    runner->m_client->onElicitation = [weak](const CodexElicitation& question,
                                             std::function<void(bool)> answer) -> std::function<void()> {
        if (auto self = weak.lock())
            return self->approve(question, std::move(answer));
        // With the runner gone nobody can be asked, so the question is refused rather than left
        // open.
        answer(false);
        return {};
    };
    runner->m_client->onRelaunch = [weak] {
        if (auto self = weak.lock())
            self->clientRelaunched();
    };
    return runner;
}

CodexTurnRunner::CodexTurnRunner(std::shared_ptr<CodexAppServerClient> client) : m_client(std::move(client)) {}

// Starting a turn

void CodexTurnRunner::run(const AIRequest& request, QString model, std::optional<QString> effort,
                          std::optional<AIToolServerSession> session, std::shared_ptr<AIEventStream> stream)
{
    // Shared by all the callbacks of this start, which may run long after run has returned.
    auto start = std::make_shared<Start>();
    start->token = std::make_shared<TurnToken>();
    start->request = request;
    start->model = std::move(model);
    start->effort = std::move(effort);
    start->session = std::move(session);
    start->stream = stream;
    std::weak_ptr<CodexTurnRunner> weak = weak_from_this();
    // Captures the token, not the Start: the Start holds the stream, which would then hold the
    // Start through its handler. Until connected registers the token, cancel finds nothing to
    // stop, which is why connected looks at the stream itself.
    stream->setCancelHandler([weak, token = start->token] {
        if (auto self = weak.lock())
            self->cancel(token);
    });

    int index = -1;
    // Looks for the last message worth sending. For user "Hi", assistant "Hello", user "  " the
    // index is 0, so "Hi" is sent as the input and no history precedes it.
    for (int i = int(request.messages.size()) - 1; i >= 0; --i) {
        if (sendsSomething(request.messages[i])) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        stream->postEnd(AIProviderError::unavailable(runnerText("There is no user message to send.")));
        return;
    }
    start->messageIndex = index;

    auto withServers = [weak, start](std::vector<AIToolServer> servers) {
        auto self = weak.lock();
        if (!self)
            return;
        // Without a connect hook the model list is empty, which connected takes as "not known" and
        // accepts the chosen model.
        if (!self->connect) {
            self->connected(start, std::move(servers), Models {});
            return;
        }
        self->connect(servers, [weak, start, servers](std::expected<Models, AIProviderError> models) {
            if (auto self = weak.lock())
                self->connected(start, servers, std::move(models));
        });
    };
    // No session, or a session without a server source, means a turn without tools.
    if (start->session && start->session->servers)
        start->session->servers(withServers);
    else
        withServers({});
}

// Ends a start at whatever stage it has reached. The specific error is posted before stopTurn,
// because endTurn posts a general interruption error of its own. A start that was never registered
// does not pass through endTurn, so the owner is told here if no other turn is running.
void CodexTurnRunner::fail(const Start& start, const AIProviderError& error)
{
    start.stream->postEnd(error);
    if (m_turns.contains(start.token))
        stopTurn(start.token);
    // A turn that was ended already (the agent exited, the program stopped it) told the owner
    // when it ended; telling it again would arm a second idle release.
    else if (!start.registered && m_turns.empty() && onTurnEnded)
        onTurnEnded();
}

void CodexTurnRunner::connected(const std::shared_ptr<Start>& start, std::vector<AIToolServer> servers,
                                std::expected<Models, AIProviderError> models)
{
    // The chat gave up while servers or models were being fetched. Nothing is registered yet, so
    // no endTurn will report the runner idle; this does.
    if (start->stream->isCancelled()) {
        if (m_turns.empty() && onTurnEnded)
            onTurnEnded();
        return;
    }
    if (!models) {
        fail(*start, models.error());
        return;
    }
    if (start->model.isEmpty()) {
        fail(*start, AIProviderError::unavailable(runnerText("No Codex model is available for this account.")));
        return;
    }
    const auto& conversationID = start->request.conversationID;
    if (conversationID) {
        // One reply at a time per chat: two turns could otherwise continue the same saved thread.
        // The refused start is not registered yet, so failing it leaves the running turn alone.
        for (const auto& [token, turn] : m_turns) {
            if (turn->conversationID == conversationID) {
                fail(*start, AIProviderError::unavailable(runnerText("A reply is already running for this chat.")));
                return;
            }
        }
    }
    auto turn = std::make_shared<Turn>();
    turn->stream = start->stream;
    turn->servers = std::move(servers);
    turn->session = start->session;
    turn->conversationID = conversationID;
    // From here on a failure has to go through stopTurn, and registered tells fail that endTurn
    // reports the end to the owner.
    m_turns[start->token] = turn;
    start->registered = true;
    // Checked only against a list that has entries; an empty one would otherwise reject every
    // model.
    if (!models->empty() && std::none_of(models->begin(), models->end(), [&](const auto& m) { return m.id == start->model; })) {
        fail(*start, AIProviderError::unavailable(start->model + QStringLiteral(" is no longer available. Choose another model in Settings.")));
        return;
    }
    prepareThread(start, turn);
}

// A callback may arrive after its turn was ended, or after the stream was cancelled but before the
// turn was removed. Both make the turn not current.
bool CodexTurnRunner::isCurrent(const Token& token, const std::shared_ptr<Turn>& turn) const
{
    auto it = m_turns.find(token);
    return it != m_turns.end() && it->second == turn && !turn->stream->isCancelled();
}

void CodexTurnRunner::prepareThread(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn)
{
    const AIRequest& request = start->request;
    // Part of the key for reusing a thread, as are model, web search and history. System messages
    // are left out of the history below because they are already in these instructions.
    const QString instructions = developerInstructions(request, !turn->servers.empty());
    std::vector<AIMessage> history;
    for (int i = 0; i < start->messageIndex; ++i) {
        if (request.messages[i].role != AIMessage::Role::system)
            history.push_back(plain(request.messages[i].role, request.messages[i].text));
    }
    if (request.conversationID) {
        // A thread is continued only if it holds exactly what this request would put in a new one.
        // After "Hi" and "Hello" the saved list has those two; a request of "Hi", "Hello", "More"
        // has the same two as history and reuses the thread. If "Hi" was edited, the lists differ
        // and a new thread is started.
        auto found = m_conversations.find(*request.conversationID);
        if (found != m_conversations.end() && found->second.model == start->model
            && found->second.instructions == instructions && found->second.webSearch == request.webSearch
            && found->second.messages == history) {
            turn->threadID = found->second.threadID;
            // A copy: the turn adds its messages to it, while the saved entry stays as it was
            // until the turn completes.
            turn->conversation = found->second;
            threadReady(start, turn);
            return;
        }
    }
    const bool tools = !turn->servers.empty();
    // startTurn sends the same approval policy again, chosen by the same test, so a change here
    // belongs there too.
    JSONValue::Object params {
        {"model", str(start->model)},
        {"cwd", str(m_client->workspace())},
        {"approvalPolicy", str(tools ? QStringLiteral("untrusted") : QStringLiteral("never"))},
        {"sandbox", str(QStringLiteral("read-only"))},
        {"ephemeral", JSONValue::boolean(true)},
        {"config", JSONValue::object({{"web_search", str(request.webSearch ? QStringLiteral("live") : QStringLiteral("disabled"))}})},
        {"developerInstructions", str(instructions)},
    };
    std::weak_ptr<CodexTurnRunner> weak = weak_from_this();
    m_client->request(QStringLiteral("thread/start"), params, turnRequestTimeout,
                      [weak, start, turn, instructions, history](std::expected<JSONValue::Object, CodexClientError> reply) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!reply) {
            // A cancelled request is not reported as a failure of its own; cancel does nothing if
            // the turn is already gone.
            if (reply.error().kind == CodexClientError::Kind::cancelled)
                self->cancel(start->token);
            else
                self->fail(*start, ChatGPTSubscription::providerError(reply.error()));
            return;
        }
        const auto thread = objectOf(*reply, "thread");
        const auto threadID = thread ? stringOf(*thread, "id") : std::nullopt;
        if (!threadID) {
            self->fail(*start, ChatGPTSubscription::providerError(
                CodexClientError::requestFailed(runnerText("Codex returned no generation thread."))));
            return;
        }
        // If the turn was stopped while this request was under way, it never gets a thread id and
        // no turn is started on the new thread.
        if (!self->isCurrent(start->token, turn))
            return;
        // Notifications and questions are matched to a turn by this id, so it is set before
        // anything else is sent for the thread.
        turn->threadID = *threadID;
        // Taken from the request again, not from history, because history has lost the images that
        // historyItems sends along.
        const std::vector<AIMessage> earlier(start->request.messages.begin(), start->request.messages.begin() + start->messageIndex);
        const auto items = historyItems(earlier);
        // Runs only once the thread really holds the earlier messages. Recording the conversation
        // sooner would describe a thread whose history might have failed to arrive.
        auto afterInjection = [weak, start, turn, instructions, history, threadID = *threadID] {
            auto self = weak.lock();
            if (!self || !self->isCurrent(start->token, turn))
                return;
            if (start->request.conversationID)
                turn->conversation = Conversation {*start->request.conversationID, threadID, start->model, instructions,
                                                   start->request.webSearch, history};
            self->threadReady(start, turn);
        };
        // The first message of a chat has nothing before it, so the injection is skipped.
        if (items.empty()) {
            afterInjection();
            return;
        }
        self->m_client->request(QStringLiteral("thread/inject_items"),
                                {{"threadId", str(*threadID)}, {"items", JSONValue::array(items)}}, turnRequestTimeout,
                                [weak, start, afterInjection](std::expected<JSONValue::Object, CodexClientError> reply) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!reply) {
                if (reply.error().kind == CodexClientError::Kind::cancelled)
                    self->cancel(start->token);
                else
                    self->fail(*start, ChatGPTSubscription::providerError(reply.error()));
                return;
            }
            afterInjection();
        });
    });
}

void CodexTurnRunner::threadReady(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn)
{
    if (!isCurrent(start->token, turn))
        return;
    // Looks at the whole request, not just the message being sent. The saved history keeps text
    // alone, so a changed image would go unnoticed when threads are compared.
    const bool attachments = std::any_of(start->request.messages.begin(), start->request.messages.end(), [](const AIMessage& m) {
        return !m.images.empty() || !m.documents.empty();
    });
    if (attachments)
        turn->conversation.reset(); // such a chat is never continued in the same thread
    // Adds the question now; the answer follows on completion. Together they equal the history
    // that the chat's next request is expected to bring.
    if (turn->conversation)
        turn->conversation->messages.push_back(plain(AIMessage::Role::user, start->request.messages[start->messageIndex].text));
    startTurn(start, turn);
}

void CodexTurnRunner::startTurn(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn)
{
    if (!isCurrent(start->token, turn) || !turn->threadID)
        return;
    const bool tools = !turn->servers.empty();
    JSONValue::Object params {
        {"threadId", str(*turn->threadID)},
        {"model", str(start->model)},
        {"approvalPolicy", str(tools ? QStringLiteral("untrusted") : QStringLiteral("never"))},
        {"sandboxPolicy", JSONValue::object({{"type", str(QStringLiteral("readOnly"))}, {"networkAccess", JSONValue::boolean(false)}})},
        {"input", JSONValue::array(inputItems(start->request.messages[start->messageIndex]))},
    };
    // Without a chosen effort the key is left out altogether, rather than sent empty.
    if (start->effort)
        params["effort"] = str(*start->effort);
    std::weak_ptr<CodexTurnRunner> weak = weak_from_this();
    // Not tied to the chat's listening: the turn's id is learnt even when the chat gave up, so the
    // turn can be interrupted.
    m_client->request(QStringLiteral("turn/start"), params, turnRequestTimeout,
                      [weak, start, turn](std::expected<JSONValue::Object, CodexClientError> reply) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!reply) {
            if (reply.error().kind == CodexClientError::Kind::cancelled)
                self->cancel(start->token);
            else
                self->fail(*start, ChatGPTSubscription::providerError(reply.error()));
            return;
        }
        const auto turnObject = objectOf(*reply, "turn");
        const auto turnID = turnObject ? stringOf(*turnObject, "id") : std::nullopt;
        // The normal case. The id may already be known from a turn/started notification; both ways
        // set the same field.
        if (self->isCurrent(start->token, turn)) {
            if (turnID)
                turn->turnID = *turnID;
            return;
        }
        // The stream was cancelled but the turn is still registered. stopTurn interrupts at once
        // if the turn id is known, and otherwise marks the thread as pending for the step below.
        if (auto it = self->m_turns.find(start->token); it != self->m_turns.end() && it->second == turn)
            self->stopTurn(start->token);
        // Suppose the chat cancelled early and thread "t1" was marked. This reply brings turn id
        // "u7", the mark is removed and the interrupt is sent. If turn/started brought the id
        // first, the mark is already gone and nothing is sent twice.
        if (turnID && turn->threadID)
            self->interruptIfPending(*turn->threadID, *turnID);
    });
}

// Ending turns

void CodexTurnRunner::cancel(const Token& token)
{
    if (m_turns.contains(token))
        stopTurn(token);
}

// Ends the turn for the chat and also has the server stop working on it. A turn without a thread
// has nothing to interrupt on the server yet.
void CodexTurnRunner::stopTurn(const Token& token)
{
    auto it = m_turns.find(token);
    if (it == m_turns.end())
        return;
    // Keeps the turn alive, since endTurn removes it from the map and its ids are still needed
    // afterwards.
    const std::shared_ptr<Turn> turn = it->second;
    endTurn(token);
    if (!turn->threadID)
        return;
    // An interrupt needs both ids. Without the turn id, the thread is marked until the turn/start
    // reply or a turn/started notification brings it.
    if (turn->turnID)
        sendInterrupt(*turn->threadID, *turn->turnID);
    else
        m_pendingInterruptThreadIDs.insert(*turn->threadID);
}

// The one place where a turn leaves m_turns. A second call for the same token returns early, so
// the owner is not told twice.
void CodexTurnRunner::endTurn(const Token& token)
{
    auto it = m_turns.find(token);
    if (it == m_turns.end())
        return;
    const std::shared_ptr<Turn> turn = it->second;
    // Removed before the stream, the client and the owner are called, so that whatever they call
    // back finds the turn already gone.
    m_turns.erase(it);
    // A reply that did not complete may have left its question, and part of an answer, in the
    // chat's thread: that thread no longer holds just the history the chat will send next time.
    if (!turn->completed && turn->threadID && turn->conversationID) {
        // Only the entry for this very thread is dropped. If the turn ran on a new thread, the
        // chat's older saved thread did not receive its messages and stays.
        auto saved = m_conversations.find(*turn->conversationID);
        if (saved != m_conversations.end() && saved->second.threadID == *turn->threadID)
            m_conversations.erase(saved);
    }
    // For turns ended by finishTurn or fail, the stream has already been given its end; for a
    // plain cancel or endAll, this is the end it gets.
    turn->stream->postEnd(AIProviderError::responseFailed(runnerText("The Codex connection was interrupted.")));
    // Questions about tools still open for this thread have no turn left to serve.
    if (turn->threadID)
        m_client->cancelElicitations(*turn->threadID);
    if (m_turns.empty() && onTurnEnded)
        onTurnEnded();
}

// Removing the mark and testing for it are one step, so each mark leads to one interrupt at most.
void CodexTurnRunner::interruptIfPending(const QString& threadID, const QString& turnID)
{
    if (m_pendingInterruptThreadIDs.erase(threadID))
        sendInterrupt(threadID, turnID);
}

void CodexTurnRunner::sendInterrupt(const QString& threadID, const QString& turnID)
{
    // The reply is ignored because the turn has already ended as far as the chat is concerned.
    m_client->request(QStringLiteral("turn/interrupt"), {{"threadId", str(threadID)}, {"turnId", str(turnID)}},
                      turnRequestTimeout, [](auto) {});
}

void CodexTurnRunner::endAll()
{
    m_conversations.clear();
    // stopTurn erases from m_turns, so the loop walks a copy, which also keeps alive the tokens
    // passed by reference.
    const auto turns = m_turns;
    for (const auto& [token, turn] : turns)
        stopTurn(token);
}

// Also clears the record in running turns. The reply goes on to its end, but its completion then
// has nothing to save and cannot bring the forgotten chat back.
void CodexTurnRunner::forgetConversation(const QUuid& id)
{
    m_conversations.erase(id);
    for (auto& [token, turn] : m_turns) {
        if (turn->conversationID == id)
            turn->conversation.reset();
    }
}

void CodexTurnRunner::clientRelaunched()
{
    // Saved threads and pending marks refer to the client as it was before the relaunch, so
    // neither is kept.
    m_conversations.clear();
    m_pendingInterruptThreadIDs.clear();
    const auto turns = m_turns;
    for (const auto& [token, turn] : turns) {
        // A turn without a thread has lost nothing yet; its own callbacks carry it on or end it.
        if (!turn->threadID)
            continue;
        // Posted before endTurn so that the reason comes ahead of the general text. endTurn is
        // used instead of stopTurn because there is nothing to interrupt after a relaunch, and
        // stopTurn could mark the old thread as pending again.
        turn->stream->postEnd(AIProviderError::responseFailed(runnerText("Codex restarted to change the tools another chat can use.")));
        endTurn(token);
    }
}

// Notifications of a running turn

std::pair<CodexTurnRunner::Token, std::shared_ptr<CodexTurnRunner::Turn>> CodexTurnRunner::turnOfThread(const QString& threadID) const
{
    // Turns that have no thread yet never match, since an empty optional differs from any string.
    // With no match, both returned pointers are null.
    for (const auto& [token, turn] : m_turns) {
        if (turn->threadID == threadID)
            return {token, turn};
    }
    return {};
}

void CodexTurnRunner::handleNotification(const QString& method, const JSONValue::Object& params)
{
    const auto threadID = stringOf(params, "threadId");
    if (!threadID)
        return;
    // The turn of a marked thread has already been ended here, so its text is dropped and only its
    // id or its end matters.
    if (m_pendingInterruptThreadIDs.contains(*threadID)) {
        handlePendingInterrupt(*threadID, method, params);
        return;
    }
    // Held by value: finishTurn and stopTurn erase the map entry while the code below still uses
    // the turn.
    auto [token, turn] = turnOfThread(*threadID);
    if (!turn)
        return;
    if (method == QStringLiteral("item/agentMessage/delta")) {
        const auto delta = stringOf(params, "delta");
        if (!delta || delta->isEmpty())
            return;
        // Collected only if the conversation may be saved; the stream gets the piece either way.
        if (turn->conversation)
            turn->reply += *delta;
        turn->stream->post(AIStreamEvent::makeText(*delta));
    } else if (method == QStringLiteral("item/reasoning/summaryTextDelta")) {
        const auto delta = stringOf(params, "delta");
        if (!delta || delta->isEmpty())
            return;
        qint64 index = 0;
        if (auto it = params.find(QStringLiteral("summaryIndex")); it != params.end() && it->second.kind() == JSONValue::Kind::number) {
            // An index of 2.9 becomes 2. Infinity, NaN and values of 9e15 or more leave the index
            // at 0, because converting a double outside the range of qint64 is undefined.
            const double value = std::trunc(it->second.toNumber());
            if (std::isfinite(value) && std::abs(value) < 9e15)
                index = qint64(value);
        }
        // Names one part of the summary. Going from "r1:0" to "r1:1" posts a blank line first;
        // further pieces of "r1:1" do not, and neither does the very first part.
        const QString key = stringOf(params, "itemId").value_or(QString()) + u':' + QString::number(index);
        if (turn->summaryPart && *turn->summaryPart != key)
            turn->stream->post(AIStreamEvent::makeReasoning(QStringLiteral("\n\n")));
        turn->summaryPart = key;
        turn->stream->post(AIStreamEvent::makeReasoning(*delta));
    } else if (method == QStringLiteral("item/started") || method == QStringLiteral("item/completed")) {
        const auto item = objectOf(params, "item");
        const auto type = item ? stringOf(*item, "type") : std::nullopt;
        if (!type)
            return;
        const bool started = method == QStringLiteral("item/started");
        if (*type == QStringLiteral("webSearch")) {
            const auto query = stringOf(*item, "query");
            turn->stream->post(started ? AIStreamEvent::makeSearching(query) : AIStreamEvent::makeSearched(query));
        } else if (*type == QStringLiteral("reasoning") && started) {
            turn->stream->post(AIStreamEvent::makeThinking());
        } else if (*type == QStringLiteral("mcpToolCall")) {
            if (started) {
                toolCallStarted(token, *turn, *item);
            } else if (const auto id = stringOf(*item, "id")) {
                // Any status but "completed" sets the flag, a missing one included.
                turn->stream->post(AIStreamEvent::makeToolResult(*id, stringOf(*item, "status") != QStringLiteral("completed")));
            }
        }
    } else if (method == QStringLiteral("turn/started")) {
        const auto object = objectOf(params, "turn");
        // Once the id is known, stopTurn can interrupt directly, without waiting for the
        // turn/start reply.
        if (const auto id = object ? stringOf(*object, "id") : std::nullopt)
            turn->turnID = *id;
    } else if (method == QStringLiteral("turn/completed")) {
        const auto object = objectOf(params, "turn");
        if (!object)
            return;
        const auto status = stringOf(*object, "status");
        if (status == QStringLiteral("completed")) {
            // Has to be set before finishTurn: endTurn drops the saved conversation of a turn that
            // did not complete, which would undo the save below.
            turn->completed = true;
            if (turn->conversation) {
                turn->conversation->messages.push_back(plain(AIMessage::Role::assistant, turn->reply));
                m_conversations[turn->conversation->id] = *turn->conversation;
            }
            finishTurn(token, *turn, std::nullopt);
        } else if (status == QStringLiteral("failed")) {
            const auto error = objectOf(*object, "error");
            finishTurn(token, *turn, AIProviderError::responseFailed(
                failureMessageOf(error).value_or(runnerText("Codex could not finish the response."))));
        } else {
            // Every other status, and a missing one, ends the reply as interrupted, so the stream
            // is not left waiting.
            finishTurn(token, *turn, AIProviderError::responseFailed(runnerText("The response was interrupted.")));
        }
    } else if (method == QStringLiteral("error")) {
        // The server will try again by itself, so the turn stays open. Without a true willRetry
        // the error is final.
        if (auto retry = params.find(QStringLiteral("willRetry"));
            retry != params.end() && retry->second.kind() == JSONValue::Kind::boolean && retry->second.toBool())
            return;
        const auto error = objectOf(params, "error");
        finishTurn(token, *turn, AIProviderError::responseFailed(
            failureMessageOf(error).value_or(runnerText("Codex returned an error."))));
    }
}

// The finished event precedes the end of the stream and is posted only on success. endTurn comes
// last and tells the owner if this was the last turn.
void CodexTurnRunner::finishTurn(const Token& token, Turn& turn, std::optional<AIProviderError> error)
{
    if (!error)
        turn.stream->post(AIStreamEvent::makeFinished());
    turn.stream->postEnd(error);
    endTurn(token);
}

void CodexTurnRunner::toolCallStarted(const Token& token, Turn& turn, const JSONValue::Object& item)
{
    const auto id = stringOf(item, "id");
    if (!id)
        return;
    const QString server = stringOf(item, "server").value_or(QString());
    const QString tool = stringOf(item, "tool").value_or(QString());
    QString origin = server;
    // For a server with the prefix, the handle finds the title shown to the user; an unknown
    // handle is shown as it is. Other servers are shown by their full name.
    if (server.startsWith(serverPrefix) && server.size() > serverPrefix.size()) {
        const QString handle = server.mid(serverPrefix.size());
        // Keeps the latest tool started per handle, because approve may get a question that does
        // not name its tool.
        if (!tool.isEmpty())
            turn.startedTools[handle] = tool;
        origin = handle;
        for (const AIToolServer& candidate : turn.servers) {
            if (candidate.handle == handle) {
                origin = candidate.title;
                break;
            }
        }
    }
    turn.stream->post(AIStreamEvent::makeToolCall(*id, shortened(origin), shortened(tool)));
    ++turn.spentCalls;
    // Without a session one call is allowed. With one, rounds decides, and an empty value means no
    // limit. For a limit of 3, the fourth call is still posted to the stream and then ends the
    // turn.
    std::optional<int> limit = 1;
    if (turn.session)
        limit = turn.session->rounds;
    if (limit && turn.spentCalls > *limit) {
        // The message about the limit goes out before stopTurn, whose endTurn posts the general
        // one.
        turn.stream->postEnd(AIProviderError::responseFailed(installedAIRoundCapMessage(*limit)));
        stopTurn(token);
    }
}

void CodexTurnRunner::handlePendingInterrupt(const QString& threadID, const QString& method, const JSONValue::Object& params)
{
    if (method == QStringLiteral("turn/started")) {
        const auto object = objectOf(params, "turn");
        if (const auto id = object ? stringOf(*object, "id") : std::nullopt)
            interruptIfPending(threadID, *id);
    } else if (method == QStringLiteral("turn/completed") || method == QStringLiteral("error")) {
        // The turn ended by itself, so there is nothing left to interrupt and the mark is dropped.
        m_pendingInterruptThreadIDs.erase(threadID);
    }
}

// Passes a tool question to the consent hook of the session whose turn runs on the thread. Without
// such a turn, without servers or without a hook, the answer is no, given at once, and the
// returned function is empty.
std::function<void()> CodexTurnRunner::approve(const CodexElicitation& question, std::function<void(bool)> answer)
{
    std::shared_ptr<Turn> turn;
    for (const auto& [token, candidate] : m_turns) {
        if (candidate->threadID == question.threadID) {
            turn = candidate;
            break;
        }
    }
    if (!turn || turn->servers.empty() || !turn->session || !turn->session->consent) {
        answer(false);
        return {};
    }
    if (!question.serverName.startsWith(serverPrefix) || question.serverName.size() <= serverPrefix.size()) {
        answer(false);
        return {};
    }
    const QString handle = question.serverName.mid(serverPrefix.size());
    QString tool = question.toolName;
    // The tool named by the question comes first, then the last one started on that server, and
    // toolName only if neither is known.
    if (question.namedTool)
        tool = *question.namedTool;
    else if (auto it = turn->startedTools.find(handle); it != turn->startedTools.end())
        tool = it->second;
    return turn->session->consent(AIToolServerCall {handle, tool}, std::move(answer));
}

// The texts sent with a turn

QString CodexTurnRunner::developerInstructions(const AIRequest& request, bool withToolServers)
{
    // The result is compared as a whole in prepareThread, so any difference in it, such as tools
    // being added to a chat, leads to a new thread.
    QStringList paragraphs;
    paragraphs.append(withToolServers
                          ? QStringLiteral("You are providing text generation inside Kestrova. You may use the MCP tools supplied with "
                                           "this request for anything they offer. Never execute commands, read local files, inspect "
                                           "the environment, or modify files except through them.")
                          : QStringLiteral("You are providing text generation inside Kestrova. Never execute commands, read local "
                                           "files, inspect the environment, or modify files."));
    QStringList allowed;
    if (withToolServers)
        allowed.append(QStringLiteral("the MCP tools supplied with this request"));
    if (request.webSearch)
        allowed.append(QStringLiteral("web search"));
    // With both kinds allowed, this reads "The only tools you may use are the MCP tools supplied
    // with this request and web search."
    paragraphs.append(allowed.isEmpty()
                          ? QStringLiteral("Never invoke tools or access external resources. Use only the request content supplied "
                                           "by Kestrova.")
                          : QStringLiteral("The only tools you may use are ") + allowed.join(QStringLiteral(" and ")) + u'.');
    paragraphs.append(request.webSearch
                          ? QStringLiteral("You may use web search when the answer depends on current or external information. "
                                           "For a follow-up, use the sources already in this conversation and search again when "
                                           "more detail or verification is needed. Find the source yourself rather than asking "
                                           "the user for a link you can search for. Cite a source as a markdown link whose text is "
                                           "the publication's name, never \"Read more\" or a URL.")
                          : QStringLiteral("Do not use web search."));
    if (request.instructions && !request.instructions->trimmed().isEmpty())
        paragraphs.append(request.instructions->trimmed());
    // Takes system messages from the whole request, also those after the message being sent, since
    // they reach the server in no other way.
    for (const AIMessage& message : request.messages) {
        if (message.role == AIMessage::Role::system && !message.text.trimmed().isEmpty())
            paragraphs.append(message.text.trimmed());
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

std::vector<JSONValue> CodexTurnRunner::historyItems(const std::vector<AIMessage>& messages)
{
    std::vector<JSONValue> items;
    for (const AIMessage& message : messages) {
        if (message.role == AIMessage::Role::system)
            continue;
        // Such a message would give an empty or blank item. One that has only documents is dropped
        // as well.
        if (message.images.empty() && message.text.trimmed().isEmpty())
            continue;
        // The type of a text part depends on who wrote it: input_text for the user, output_text
        // for the assistant.
        const bool user = message.role == AIMessage::Role::user;
        JSONValue::Array content;
        if (!message.text.isEmpty())
            content.push_back(JSONValue::object({{"type", str(user ? QStringLiteral("input_text") : QStringLiteral("output_text"))},
                                                 {"text", str(message.text)}}));
        for (const AIImage& image : message.images)
            content.push_back(JSONValue::object({{"type", str(QStringLiteral("input_image"))}, {"image_url", str(imageURL(image))}}));
        items.push_back(JSONValue::object({{"type", str(QStringLiteral("message"))},
                                           {"role", str(user ? QStringLiteral("user") : QStringLiteral("assistant"))},
                                           {"content", JSONValue::array(std::move(content))}}));
    }
    return items;
}

// The input of a turn uses other names than injected history: "text" and "image" with "url", not
// "input_text" and "input_image" with "image_url". The message chosen in run has text or an image,
// so the list is not empty.
std::vector<JSONValue> CodexTurnRunner::inputItems(const AIMessage& message)
{
    std::vector<JSONValue> items;
    if (!message.text.isEmpty())
        items.push_back(JSONValue::object({{"type", str(QStringLiteral("text"))}, {"text", str(message.text)}}));
    for (const AIImage& image : message.images)
        items.push_back(JSONValue::object({{"type", str(QStringLiteral("image"))}, {"url", str(imageURL(image))}}));
    return items;
}

} // namespace kv
