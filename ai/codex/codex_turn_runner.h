#pragma once
// One chat request as one turn of the Codex app server: which thread a chat uses (its previous
// one while nothing in the conversation changed, else a new one with the earlier messages
// injected), the developer instructions that fence the model in, the thread and turn requests,
// the turn's notifications as stream events, tool calls counted and approved by the user, and
// every way a turn ends (done, failed, stopped by the chat, interrupted by the program, or a
// restart of the app server for another chat's tools).
//
// Main thread only. Tasks that outlive a call hold the runner weakly.

#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/codex/chatgpt_subscription.h"
#include "ai/codex/codex_app_server_client.h"
#include "ai/providers/ai_provider.h"

#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class CodexTurnRunner : public std::enable_shared_from_this<CodexTurnRunner> {
public:
    using Models = std::vector<ChatGPTSubscription::Model>;
    // Makes the app server run with these tool servers and answers the account's models.
    using Connect = std::function<void(std::vector<AIToolServer> servers,
                                       std::function<void(std::expected<Models, AIProviderError>)> done)>;

    struct Conversation {
        QUuid id;
        QString threadID;
        QString model;
        QString instructions;
        bool webSearch = false;
        std::vector<AIMessage> messages; // role and text only
        bool operator==(const Conversation&) const = default;
    };

    static std::shared_ptr<CodexTurnRunner> create(std::shared_ptr<CodexAppServerClient> client);
    CodexTurnRunner(const CodexTurnRunner&) = delete;
    CodexTurnRunner& operator=(const CodexTurnRunner&) = delete;

    Connect connect;
    // The last running turn has ended.
    std::function<void()> onTurnEnded;

    // Starts the turn at once; its events and its end go to `stream`.
    void run(const AIRequest& request, QString model, std::optional<QString> effort,
             std::optional<AIToolServerSession> session, std::shared_ptr<AIEventStream> stream);
    void forgetConversation(const QUuid& id);
    // Ends every running turn ("The Codex connection was interrupted.") and forgets all chats.
    void endAll();
    void handleNotification(const QString& method, const JSONValue::Object& params);
    // Whether the agent may run one of our tools; answers once.
    std::function<void()> approve(const CodexElicitation& question, std::function<void(bool)> answer);
    // The app server was replaced: the threads of the old one are gone.
    void clientRelaunched();

    bool hasRunningTurns() const { return !m_turns.empty(); }
    const std::map<QUuid, Conversation>& conversations() const { return m_conversations; }

    // The text the model is fenced in with.
    static QString developerInstructions(const AIRequest& request, bool withToolServers);
    static std::vector<JSONValue> historyItems(const std::vector<AIMessage>& messages);
    static std::vector<JSONValue> inputItems(const AIMessage& message);

private:
    struct TurnToken {};
    using Token = std::shared_ptr<TurnToken>;
    struct Turn {
        std::shared_ptr<AIEventStream> stream;
        std::vector<AIToolServer> servers;
        std::optional<AIToolServerSession> session;
        std::optional<QString> threadID;
        std::optional<QString> turnID;
        std::optional<QUuid> conversationID;
        std::optional<Conversation> conversation;
        QString reply;
        std::optional<QString> summaryPart;
        std::map<QString, QString> startedTools;
        int spentCalls = 0;
        bool completed = false;
    };
    struct Start {
        Token token;
        AIRequest request;
        int messageIndex = 0;
        QString model;
        std::optional<QString> effort;
        std::optional<AIToolServerSession> session;
        std::shared_ptr<AIEventStream> stream;
        bool registered = false;
    };

    explicit CodexTurnRunner(std::shared_ptr<CodexAppServerClient> client);

    void connected(const std::shared_ptr<Start>& start, std::vector<AIToolServer> servers,
                   std::expected<Models, AIProviderError> models);
    void prepareThread(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn);
    void threadReady(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn);
    void startTurn(const std::shared_ptr<Start>& start, const std::shared_ptr<Turn>& turn);
    bool isCurrent(const Token& token, const std::shared_ptr<Turn>& turn) const;
    void fail(const Start& start, const AIProviderError& error);

    void cancel(const Token& token);
    void stopTurn(const Token& token);
    void endTurn(const Token& token);
    void interruptIfPending(const QString& threadID, const QString& turnID);
    void sendInterrupt(const QString& threadID, const QString& turnID);

    std::pair<Token, std::shared_ptr<Turn>> turnOfThread(const QString& threadID) const;
    void handlePendingInterrupt(const QString& threadID, const QString& method, const JSONValue::Object& params);
    void toolCallStarted(const Token& token, Turn& turn, const JSONValue::Object& item);
    void finishTurn(const Token& token, Turn& turn, std::optional<AIProviderError> error);

    std::shared_ptr<CodexAppServerClient> m_client;
    std::map<Token, std::shared_ptr<Turn>> m_turns;
    std::map<QUuid, Conversation> m_conversations;
    std::set<QString> m_pendingInterruptThreadIDs;
};

} // namespace kv
