/*
 * Lets a model use tools within a single answer: it streams a round from the base provider, runs
 * the calls the round asked for, adds their results to the messages and starts another round,
 * until a round asks for none. Text passes to the outgoing stream as it arrives, while calls wait
 * for the round to end and then run one after another. Round, history and output limits bound the
 * turn. Separately, a queue puts consent questions to the user one at a time and lets a caller
 * withdraw its own.
 */
#include "ai/providers/tool_loop.h"

#include "ai/providers/provider_errors.h"
#include "core/localized_text.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace kv {

namespace {

// One turn: a state machine on the main thread, driven by the base streams' events and the
// tools' answers. Kept alive by the callbacks that may still reach it.
class ToolTurn final : public std::enable_shared_from_this<ToolTurn> {
public:
    // Messages are copied from the member, not from the moved-from parameter, which works because
    // m_request is declared before m_messages.
    ToolTurn(std::shared_ptr<AIEventStream> out, std::shared_ptr<AIProvider> base, std::vector<AITool> tools,
             AIToolInvoke invoke, std::optional<int> maxRounds, AIRequest request)
        : m_out(std::move(out))
        , m_base(std::move(base))
        , m_tools(std::move(tools))
        , m_invoke(std::move(invoke))
        , m_maxRounds(maxRounds)
        , m_request(std::move(request))
        , m_messages(m_request.messages)
    {
    }

    // Needs an object already owned by a shared_ptr, so this can't be done in the constructor. The
    // cancel handler holds a weak reference because the turn itself owns the outgoing stream.
    void start()
    {
        std::weak_ptr<ToolTurn> weak = weak_from_this();
        m_out->setCancelHandler([weak] {
            if (auto self = weak.lock())
                self->cancel();
        });
        m_self = shared_from_this();
        // No value means no limit; zero or less ends the turn before the base provider is asked.
        if (m_maxRounds && *m_maxRounds <= 0) {
            endWith(roundLimitError());
            return;
        }
        startRound();
    }

private:
    AIProviderError roundLimitError() const
    {
        // One sentence with its plural forms for the count.
        return AIProviderError::responseFailed(
            QCoreApplication::translate("Kestrova", "Stopped after %n rounds of tool calls.", nullptr, m_round));
    }

    void startRound()
    {
        ++m_round;
        AIRequest round = m_request;
        round.messages = m_messages;
        round.tools = m_tools;
        m_roundText.clear();
        m_calls.clear();
        m_items.clear();
        m_baseStream = m_base->stream(round);
        std::weak_ptr<ToolTurn> weak = weak_from_this();
        m_baseStream->setHandlers(
            [weak](const AIStreamEvent& event) {
                // The locked pointer also keeps the turn alive until the handler returns, even if
                // ending the turn drops m_self on the way.
                if (auto self = weak.lock())
                    self->onBaseEvent(event);
            },
            [weak](const std::optional<AIProviderError>& error) {
                if (auto self = weak.lock())
                    self->onBaseEnd(error);
            });
    }

    void onBaseEvent(const AIStreamEvent& event)
    {
        if (m_cancelled)
            return;
        switch (event.kind) {
        case AIStreamEvent::Kind::text:
            m_roundText += event.text;
            m_out->post(event);
            break;
        case AIStreamEvent::Kind::toolCallRequested: m_calls.push_back(event.call); break;
        // A later output replaces an earlier one; the items are not added together.
        case AIStreamEvent::Kind::responseOutput: m_items = event.items; break;
        // Held back because a round's end may not be the turn's end; onBaseEnd posts the finish
        // once no calls remain.
        case AIStreamEvent::Kind::finished: break;
        default: m_out->post(event); break;
        }
    }

    void onBaseEnd(const std::optional<AIProviderError>& error)
    {
        m_baseStream.reset();
        if (m_cancelled)
            return;
        if (error) {
            endWith(*error);
            return;
        }
        if (m_calls.empty()) {
            m_out->post(AIStreamEvent::makeFinished());
            endWith(std::nullopt);
            return;
        }
        // This message has to enter the history before the tool results that answer its calls.
        AIMessage assistant;
        assistant.role = AIMessage::Role::assistant;
        assistant.text = m_roundText;
        assistant.toolCalls = m_calls;
        assistant.responseItems = m_items;
        m_messages.push_back(assistant);
        // Counts UTF-8 bytes of either the items or the text and arguments, so the same content
        // isn't counted twice.
        if (!m_items.empty()) {
            QJsonArray array;
            for (const JSONValue& item : m_items)
                array.append(item.toQJsonValue());
            m_historySize += QJsonDocument(array).toJson(QJsonDocument::Compact).size();
        } else {
            m_historySize += m_roundText.toUtf8().size();
            for (const AIToolCall& call : m_calls)
                m_historySize += call.arguments.toUtf8().size();
        }
        m_nextCall = 0;
        runNextCall();
    }

    void runNextCall()
    {
        if (m_cancelled)
            return;
        if (m_nextCall >= m_calls.size()) {
            afterRound();
            return;
        }
        // A copy, because m_calls is cleared when the next round starts.
        const AIToolCall call = m_calls[m_nextCall];
        auto tool = std::find_if(m_tools.begin(), m_tools.end(), [&](const AITool& t) { return t.name == call.name; });
        if (tool == m_tools.end()) {
            // A call outside the chat's tools (model output or injected text) never runs.
            m_out->post(AIStreamEvent::makeToolCall(call.id, QString(), call.name));
            finishCall(call, AIToolResult{call.id, tr("That tool isn't available in this chat."), true});
            return;
        }
        m_out->post(AIStreamEvent::makeToolCall(call.id, tool->origin, tool->title));
        std::weak_ptr<ToolTurn> weak = weak_from_this();
        // Only the first answer counts. A second one would add a duplicate result and advance
        // m_nextCall past a call that hasn't run.
        auto answered = std::make_shared<bool>(false);
        m_invoke(call, [weak, call, answered](AIToolResult result) {
            if (std::exchange(*answered, true))
                return;
            if (auto self = weak.lock())
                self->finishCall(call, std::move(result));
        });
    }

    void finishCall(const AIToolCall& call, AIToolResult result)
    {
        if (m_cancelled)
            return;
        result.callID = result.callID.isEmpty() ? call.id : result.callID;
        // Charges the turn's budget through m_outputUsed; the shortened result is what the model
        // sees and what the history size counts.
        const AIToolResult kept = AIToolLoopProvider::budgeted(result, m_outputUsed);
        m_out->post(AIStreamEvent::makeToolResult(call.id, kept.isError));
        AIMessage message;
        message.role = AIMessage::Role::tool;
        message.toolResult = kept;
        m_messages.push_back(message);
        m_historySize += kept.content.toUtf8().size();
        ++m_nextCall;
        runNextCall();
    }

    void afterRound()
    {
        // Checked between rounds, once each call has its result. The size covers what this turn
        // added, not the messages the request came with.
        if (m_historySize >= AIToolLoopProvider::historyLimit) {
            endWith(AIProviderError::responseFailed(tr("Stopped because this turn's tool history is too large.")));
            return;
        }
        // With a limit of 2, round 1 leads to round 2; if round 2 still asks for tools, the turn
        // ends with the round limit error.
        if (!m_maxRounds || m_round < *m_maxRounds) {
            startRound();
            return;
        }
        endWith(roundLimitError());
    }

    // The flag is set before the base is cancelled, so events or tool answers arriving during or
    // after that are ignored. Nothing is posted to the outgoing stream.
    void cancel()
    {
        m_cancelled = true;
        if (auto base = std::exchange(m_baseStream, nullptr))
            base->cancel();
        m_self.reset();
    }

    void endWith(std::optional<AIProviderError> error)
    {
        m_out->postEnd(std::move(error));
        m_self.reset();
    }

    std::shared_ptr<AIEventStream> m_out;
    std::shared_ptr<AIProvider> m_base;
    std::vector<AITool> m_tools;
    AIToolInvoke m_invoke;
    std::optional<int> m_maxRounds;
    AIRequest m_request;
    std::vector<AIMessage> m_messages;
    std::shared_ptr<AIEventStream> m_baseStream;
    // Keeps the turn alive between callbacks. It is a reference to itself, so every way of ending
    // must reset it or the turn is never freed.
    std::shared_ptr<ToolTurn> m_self;
    QString m_roundText;
    std::vector<AIToolCall> m_calls;
    std::vector<JSONValue> m_items;
    std::size_t m_nextCall = 0;
    int m_round = 0;
    qint64 m_historySize = 0;
    qint64 m_outputUsed = 0;
    bool m_cancelled = false;
};

} // namespace

AIToolLoopProvider::AIToolLoopProvider(std::shared_ptr<AIProvider> base, std::vector<AITool> tools, AIToolInvoke invoke,
                                       std::optional<int> maxRounds)
    : m_base(std::move(base))
    , m_tools(std::move(tools))
    , m_invoke(std::move(invoke))
    , m_maxRounds(maxRounds)
{
}

// Each request gets its own turn with its own history and budget.
std::shared_ptr<AIEventStream> AIToolLoopProvider::stream(const AIRequest& request)
{
    auto out = AIEventStream::create();
    auto turn = std::make_shared<ToolTurn>(out, m_base, m_tools, m_invoke, m_maxRounds, request);
    turn->start();
    return out;
}

// With 100 bytes of budget left and a larger limit per result, a 250-byte result is charged 100
// and cut to 100 bytes plus the note, which isn't charged. The next result is replaced by an
// error.
AIToolResult AIToolLoopProvider::budgeted(const AIToolResult& result, qint64& outputUsed)
{
    if (outputUsed > turnOutputBudget - 1)
        return AIToolResult{result.callID, tr("This turn's tool output budget is used up."), true};
    const qint64 limit = std::min(turnOutputBudget - outputUsed, resultOutputLimit);
    const QByteArray bytes = result.content.toUtf8();
    const qint64 n = bytes.size();
    outputUsed += std::min(limit, n);
    if (n <= limit)
        return result;
    // An incomplete UTF-8 sequence at the cut becomes U+FFFD.
    AIToolResult cut = result;
    cut.content = QString::fromUtf8(bytes.left(limit)) + QStringLiteral("\n…truncated.");
    return cut;
}

// An unknown handle is shown as it is.
QString titleForHandle(const QString& handle, const std::vector<AIToolServer>& servers)
{
    QString title = handle;
    for (const AIToolServer& server : servers) {
        if (server.handle == handle) {
            title = server.title;
            break;
        }
    }
    return truncatedWithEllipsis(title, 64);
}

void ConsentQueue::ask(Question question, std::function<void(bool)> answer, std::function<bool()> cancelled)
{
    Asker asker{std::move(question), std::move(answer), std::move(cancelled)};
    if (m_asking) {
        m_waiting.push_back(std::move(asker));
        return;
    }
    m_asking = true;
    run(std::move(asker));
}

void ConsentQueue::run(Asker asker)
{
    // Asked when the question's turn comes, not when it is queued, so one withdrawn while waiting
    // is answered with no and never shown.
    if (asker.cancelled && asker.cancelled()) {
        auto answer = std::move(asker.answer);
        answer(false);
        release();
        return;
    }
    auto answered = std::make_shared<bool>(false);
    auto answer = std::move(asker.answer);
    // A second answer is dropped, since it would release the queue while another question is open.
    // The raw pointer means the queue must outlive the question.
    asker.question([this, answered, answer](bool allowed) {
        if (std::exchange(*answered, true))
            return;
        answer(allowed);
        release();
    });
}

void ConsentQueue::release()
{
    if (m_waiting.empty()) {
        m_asking = false;
        return;
    }
    // Taken off the queue before it runs, because a question answered at once calls release again
    // from inside run.
    Asker next = std::move(m_waiting.front());
    m_waiting.pop_front();
    run(std::move(next));
}

AIToolConsent oneQuestionAtATime(AIToolConsent ask)
{
    auto queue = std::make_shared<ConsentQueue>();
    return [queue, ask = std::move(ask)](const AIToolServerCall& call, std::function<void(bool)> done) -> std::function<void()> {
        struct Pending {
            bool withdrawn = false;
            bool answered = false;
            std::function<void()> takeBack;
        };
        auto pending = std::make_shared<Pending>();
        queue->ask(
            [queue, ask, call, pending](std::function<void(bool)> answer) {
                // The queue is kept alive while its question is open: its answer releases the turn.
                auto settled = [queue, pending, answer = std::move(answer)](bool allowed) {
                    pending->answered = true;
                    pending->takeBack = {};
                    answer(allowed);
                };
                auto takeBack = ask(call, std::move(settled));
                // If ask answered before returning, its take-back function is of no more use and
                // isn't kept.
                if (!pending->answered)
                    pending->takeBack = std::move(takeBack);
            },
            std::move(done), [pending] { return pending->withdrawn; });
        return [pending] {
            pending->withdrawn = true;
            // Moved out before the call, because taking a question back may answer it, and that
            // clears the field.
            if (auto takeBack = std::exchange(pending->takeBack, {}))
                takeBack();
        };
    };
}

} // namespace kv
