#pragma once
// What the chat meets of the MCP client: the tools offered to a model, the road of a model's
// tool call back to its server and tool, the consent asked before a server's tools run, and
// the per-computer approval a standard-I/O server needs before its command runs here.

#include "ai/mcp/mcp_server_connection.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/mcp/mcp_tool.h"
#include "ai/mcp/mcp_secret_store.h"
#include "ai/providers/ai_request.h"
#include "ai/providers/tool_loop.h"

#include <QUuid>

#include <functional>
#include <map>
#include <set>

namespace kv {

class UserDefaults;

// The question put to the user before a server's tools first run in a chat. Answers are the
// action's index: 0 "Always Allow", 1 "Allow This Chat", 2 "Don't Allow".
struct MCPConsentQuestion {
    QString title;
    QString message;
    QString symbol = QStringLiteral("wrench.and.screwdriver");
    QStringList actions;
    int defaultIndex = 1;
    int cancelIndex = 2;
    // The conversation whose model wants the call: a question of the chat the user is in.
    QUuid chat;

    static MCPConsentQuestion make(const MCPServer& server, const QString& toolName);
};

// Trust decides; with "ask", a grant for the chat or the user's answer. Grants live in memory
// only, for the life of the program.
class MCPConsent {
public:
    // Shows the question and answers with the chosen index (a busy presenter answers 2 at once).
    using Ask = std::function<void(const MCPConsentQuestion& question, std::function<void(int)> answer)>;
    // Takes the question on screen away, answered with its cancel index.
    using Withdraw = std::function<void()>;

    MCPConsent(MCPSettingsStore& store, Ask ask, Withdraw withdraw = {})
        : m_store(store), m_ask(std::move(ask)), m_withdraw(std::move(withdraw))
    {
    }
    // What it returns takes the question back while it is still unanswered; `done` then hears
    // false. Empty when nothing was asked.
    std::function<void()> mayCallTool(const MCPServer& server, const QString& toolName, const QUuid& chat,
                                      std::function<void(bool)> done);

private:
    MCPSettingsStore& m_store;
    Ask m_ask;
    Withdraw m_withdraw;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::map<QUuid, std::set<QUuid>> m_chatGrants;
};

// Standard-I/O servers run a command on this computer. One saved here is approved as it is; one
// that arrived through sync, new or with another command or arguments, waits for the user to
// review and save it here. Kept in user defaults beside the list, and never synchronised.
class MCPLocalApprovals {
public:
    static constexpr char defaultsKey[] = "mcpApprovedCommands";

    explicit MCPLocalApprovals(UserDefaults& defaults) : m_defaults(defaults) {}
    bool needsReview(const MCPServer& server) const;
    void approve(const MCPServer& server);
    void forget(const QUuid& id);
    // The servers that may be connected: those without a pending review.
    std::vector<MCPServer> runnable(const std::vector<MCPServer>& servers) const;
    static QString reviewMessage();

private:
    static QString fingerprint(const MCPServer& server);
    UserDefaults& m_defaults;
};

// One offer of tools to a model and the way back from the names it was given.
struct MCPToolOffer {
    std::vector<AITool> tools;
    MCPToolNames names{{}};

    // The ready tools, less those of servers set to "never" and, with a handle, of other servers.
    static MCPToolOffer make(const std::vector<MCPTool>& readyTools, const MCPSettingsStore& store,
                             const std::optional<QString>& handle);
    // Leaves out the tools of the servers a chat excludes, by each tool's server slug (the
    // offered name carries the slug sanitised, which a slug of other letters does not survive).
    void dropServers(const std::set<QString>& excludedSlugs);
};

// Runs a model's tool call: the offered name back to its server and tool, consent, the call,
// and every failure as a result the model reads.
class MCPToolInvoker {
public:
    using ConnectionFor = std::function<MCPServerConnection*(const QUuid& serverID)>;
    MCPToolInvoker(const MCPSettingsStore& store, MCPConsent& consent, ConnectionFor connectionFor,
                   std::function<void()> touch)
        : m_store(store), m_consent(consent), m_connectionFor(std::move(connectionFor)), m_touch(std::move(touch))
    {
    }
    void invoke(const MCPToolOffer& offer, const AIToolCall& call, const QUuid& chat,
                std::function<void(AIToolResult)> done);

private:
    const MCPSettingsStore& m_store;
    MCPConsent& m_consent;
    ConnectionFor m_connectionFor;
    std::function<void()> m_touch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The choices of the chat's side that need no running program.
namespace MCPChatAddressing {

struct Address {
    std::optional<QString> handle;
    QString text;
    bool operator==(const Address&) const = default;
};
// "@handle rest": the handle (lower-cased) when it is one of `handles`, and the rest without
// its leading spaces; otherwise no handle and the text unchanged.
Address parseAddress(const QString& message, const std::set<QString>& handles);

// The enabled servers to connect: standard-I/O ones left out while the chats' agents start
// their own, and those waiting for review on this computer.
std::vector<MCPServer> usableServers(const std::vector<MCPServer>& enabled, bool chatsRunTheirOwnTools,
                                     const MCPLocalApprovals& approvals);

// A server as handed to a command-line agent that runs MCP tools itself; none for an empty
// command or address, or an OAuth server without a token.
std::optional<AIToolServer> toolServer(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                                       const std::optional<QString>& accessToken);

} // namespace MCPChatAddressing

} // namespace kv
