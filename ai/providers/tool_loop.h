#pragma once
// Runs the tools a model asks for, round after round, around any provider: the calls of a
// round go to `invoke` one at a time, their results (within the output budgets) go back in the
// next round, until the model answers without asking for a tool or a limit stops the turn.
// Also the small values that travel with a reply that may use tools, and the queue that asks
// the user's consent one question at a time. Main thread.

#include "ai/providers/ai_provider.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kv {

// Runs one call; answers once, on the main thread, with a result (failures are results too).
using AIToolInvoke = std::function<void(const AIToolCall& call, std::function<void(AIToolResult)> done)>;

class AIToolLoopProvider final : public AIProvider {
public:
    static constexpr qint64 turnOutputBudget = 131'072;
    static constexpr qint64 resultOutputLimit = 32'768;
    static constexpr qint64 historyLimit = 1'048'576;

    AIToolLoopProvider(std::shared_ptr<AIProvider> base, std::vector<AITool> tools, AIToolInvoke invoke,
                       std::optional<int> maxRounds);
    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override;

    // The output budget applied to one result; `outputUsed` grows by what is kept.
    static AIToolResult budgeted(const AIToolResult& result, qint64& outputUsed);

private:
    std::shared_ptr<AIProvider> m_base;
    std::vector<AITool> m_tools;
    AIToolInvoke m_invoke;
    std::optional<int> m_maxRounds;
};

struct AIToolServer {
    struct Command {
        QString path;
        QStringList arguments;
        std::map<QString, QString> environment;
        bool operator==(const Command&) const = default;
    };
    struct URL {
        QString address;
        QString headerName;
        QString headerValue;
        bool operator==(const URL&) const = default;
    };
    QString handle;
    QString title;
    std::variant<Command, URL> transport;
    bool operator==(const AIToolServer&) const = default;
};

struct AIToolServerCall {
    QString handle;
    QString tool;
    bool operator==(const AIToolServerCall&) const = default;
};

// The title of the server with that handle (else the handle), at most 64 characters and "…".
QString titleForHandle(const QString& handle, const std::vector<AIToolServer>& servers);

// Asks at most one question at a time, in the order the askers came. Main thread.
class ConsentQueue {
public:
    // `question` answers once through its callback; `cancelled` tells whether the asker gave up
    // while it waited (it then answers false without a question).
    using Question = std::function<void(std::function<void(bool)> answer)>;
    void ask(Question question, std::function<void(bool)> answer, std::function<bool()> cancelled = {});
    bool isAsking() const { return m_asking; }

private:
    struct Asker {
        Question question;
        std::function<void(bool)> answer;
        std::function<bool()> cancelled;
    };
    void run(Asker asker);
    void release();

    bool m_asking = false;
    std::deque<Asker> m_waiting;
};

// Asks whether a call may run and answers once through `done`; what it returns takes the
// question back while it is open (it is then answered as refused), and may be empty.
using AIToolConsent = std::function<std::function<void()>(const AIToolServerCall& call, std::function<void(bool allowed)> done)>;

// `ask` behind a queue of its own, so that calls wanted at once become questions one after
// another instead of all at once. A question taken back while it still waits its turn is
// answered as refused when the turn comes, without being asked.
AIToolConsent oneQuestionAtATime(AIToolConsent ask);

} // namespace kv
