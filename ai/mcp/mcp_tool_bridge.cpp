/*
 * Takes a model's tool call from the offered name to the server and back, and decides which
 * servers may run and which tools are offered. MCPToolOffer narrows the ready tools by trust and
 * handle and keeps the names it made; MCPToolInvoker must be given that offer to resolve a call,
 * then asks MCPConsent and looks the connection up again before calling. MCPLocalApprovals keeps a
 * hash of each approved command in user defaults, and usableServers filters by it. Consent may be
 * answered at once or much later, so what the later steps need is copied.
 */
#include "ai/mcp/mcp_tool_bridge.h"

#include "ai/mcp/mcp_server_form.h"
#include "platform/user_defaults.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace kv {

MCPConsentQuestion MCPConsentQuestion::make(const MCPServer& server, const QString& toolName)
{
    MCPConsentQuestion question;
    question.title = mcpText("Let %1 run its tools?").arg(server.displayName());
    question.message = mcpText("The model wants to call “%1”. Kestrova did not write this server and cannot vouch "
                               "for what it does.")
                           .arg(toolName);
    // The order is a contract: the switch in mayCallTool, defaultIndex and cancelIndex all refer
    // to these positions.
    question.actions = {mcpText("Always Allow"), mcpText("Allow This Chat"), mcpText("Don't Allow")};
    return question;
}

// Settles consent from the server's trust, then the chat's grant, and only then by a question.
// `done` may run before this method returns.
std::function<void()> MCPConsent::mayCallTool(const MCPServer& server, const QString& toolName, const QUuid& chat,
                                              std::function<void(bool)> done)
{
    // Trust comes from the server passed in, so callers should read it afresh from the store, as
    // invoke does. It is checked before the grants, so "never" also overrules an earlier "Allow
    // This Chat".
    switch (server.trust) {
    case MCPTrust::always:
        done(true);
        return {};
    case MCPTrust::never:
        done(false);
        return {};
    case MCPTrust::ask:
        break;
    }
    // A grant belongs to a chat and a server, not to a tool: one "Allow This Chat" covers the
    // server's other tools in that chat, but no other chat.
    if (const auto it = m_chatGrants.find(chat); it != m_chatGrants.end() && it->second.contains(server.id)) {
        done(true);
        return {};
    }
    const QUuid serverID = server.id;
    // Shared by the answer callback and the returned function, because the answer may come after
    // this method has returned.
    auto open = std::make_shared<bool>(true);
    MCPConsentQuestion question = MCPConsentQuestion::make(server, toolName);
    question.chat = chat;
    m_ask(question, [this, serverID, chat, done, open](int answer) {
        *open = false;
        switch (answer) {
        case 0:
            m_store.setTrust(MCPTrust::always, serverID);
            done(true);
            return;
        case 1:
            m_chatGrants[chat].insert(serverID);
            done(true);
            return;
        // Any index other than 0 and 1 refuses, the cancel index included. Nothing is remembered,
        // so the next call asks again.
        default:
            done(false);
        }
    });
    // The presenter answered inside m_ask, so no question is left to take back.
    if (!*open)
        return {};
    // One question is on screen at a time, so while this one is unanswered it is the one shown.
    return [open, alive = std::weak_ptr<bool>(m_alive), withdraw = m_withdraw] {
        // An answered question must not trigger a withdrawal, which could take away a later one.
        // The weak pointer expires with the MCPConsent, and `withdraw` is empty when none was
        // given to the constructor.
        if (*open && !alive.expired() && withdraw)
            withdraw();
    };
}

QString MCPLocalApprovals::fingerprint(const MCPServer& server)
{
    const auto* stdio = server.transport.stdio();
    if (!stdio)
        return {};
    // The nested array keeps the boundaries between arguments: ["npx",["-y","server"]] hashes
    // differently from ["npx",["-y server"]]. Only the command and its arguments count, so
    // renaming or disabling a server keeps its approval.
    const QJsonArray command{stdio->command, QJsonArray::fromStringList(stdio->arguments)};
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(command).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

bool MCPLocalApprovals::needsReview(const MCPServer& server) const
{
    if (!server.transport.isStdio())
        return false;
    const std::optional<DefaultsValue> value = m_defaults.value(QString::fromLatin1(defaultsKey));
    const DefaultsValue::Dictionary* approved = value ? value->asDictionary() : nullptr;
    // Without a stored dictionary nothing counts as approved, so every standard-I/O server waits
    // for review.
    if (!approved)
        return true;
    const auto it = approved->find(mcpIdText(server.id));
    // The stored hash is compared with one computed now, so an edited command needs review again
    // although its id is known. An entry that is not a string counts as no approval.
    return it == approved->end() || !it->second.asString() || *it->second.asString() != fingerprint(server);
}

void MCPLocalApprovals::approve(const MCPServer& server)
{
    if (!server.transport.isStdio())
        return;
    const std::optional<DefaultsValue> value = m_defaults.value(QString::fromLatin1(defaultsKey));
    // The dictionary is written back whole, so it starts from the stored one to keep the other
    // servers' approvals.
    DefaultsValue::Dictionary approved;
    if (value && value->asDictionary())
        approved = *value->asDictionary();
    // There is one fingerprint per server id. Approving a new command replaces the old one, and
    // going back to the old command needs a new review.
    approved[mcpIdText(server.id)] = DefaultsValue::string(fingerprint(server));
    m_defaults.setValue(QString::fromLatin1(defaultsKey), DefaultsValue::dictionary(std::move(approved)));
}

void MCPLocalApprovals::forget(const QUuid& id)
{
    const std::optional<DefaultsValue> value = m_defaults.value(QString::fromLatin1(defaultsKey));
    // Returns before the write when there is no entry to remove, so the defaults stay untouched.
    if (!value || !value->asDictionary() || !value->asDictionary()->contains(mcpIdText(id)))
        return;
    DefaultsValue::Dictionary approved = *value->asDictionary();
    approved.erase(mcpIdText(id));
    m_defaults.setValue(QString::fromLatin1(defaultsKey), DefaultsValue::dictionary(std::move(approved)));
}

std::vector<MCPServer> MCPLocalApprovals::runnable(const std::vector<MCPServer>& servers) const
{
    std::vector<MCPServer> result;
    for (const MCPServer& server : servers)
        if (!needsReview(server))
            result.push_back(server);
    return result;
}

QString MCPLocalApprovals::reviewMessage()
{
    return mcpText("Review this server before it runs on this computer.");
}

MCPToolOffer MCPToolOffer::make(const std::vector<MCPTool>& readyTools, const MCPSettingsStore& store,
                                const std::optional<QString>& handle)
{
    std::vector<MCPTool> kept;
    for (const MCPTool& tool : readyTools) {
        if (handle && tool.serverSlug != *handle)
            continue;
        const auto server = store.server(tool.serverID);
        // A server the store does not know keeps its tools in the offer. A call to one of them
        // ends in invoke as "no longer connected".
        if (server && server->trust == MCPTrust::never)
            continue;
        kept.push_back(tool);
    }
    MCPToolOffer offer;
    // Names are made after filtering, so index i fits both lists and a tool left out cannot force
    // a "_2" on one that stays.
    offer.names = MCPToolNames(kept);
    for (std::size_t i = 0; i < kept.size(); ++i)
        offer.tools.push_back({offer.names.names()[i], kept[i].description,
                               kept[i].inputSchema, kept[i].serverTitle, kept[i].name});
    return offer;
}

void MCPToolOffer::dropServers(const std::set<QString>& excludedSlugs)
{
    if (excludedSlugs.empty())
        return;
    std::erase_if(tools, [&](const AITool& tool) {
        if (const auto target = names.resolve(tool.name))
            return excludedSlugs.contains(target->serverSlug);
        // A name this offer did not make: "<slug>__<tool>" goes with its slug's exclusion.
        const qsizetype split = tool.name.indexOf(QStringLiteral("__"));
        // For "files__read" the split is 5 and the slug "files". Names without "__" (-1) or
        // starting with it (0) have no slug to compare and stay.
        return split > 0 && excludedSlugs.contains(tool.name.left(split));
    });
}

void MCPToolInvoker::invoke(const MCPToolOffer& offer, const AIToolCall& call, const QUuid& chat,
                            std::function<void(AIToolResult)> done)
{
    // Captures by reference, so it may only be used before invoke returns; the later callbacks use
    // copies.
    auto failed = [&call, &done](const QString& text) { done({call.id, text, true}); };
    const auto target = offer.names.resolve(call.name);
    const auto server = target ? m_store.server(target->serverID) : std::nullopt;
    // An unknown name, a deleted server and a disabled one all end as a null connection. Past the
    // check below, target and server therefore both hold a value.
    MCPServerConnection* connection = server && server->isEnabled ? m_connectionFor(server->id) : nullptr;
    if (!connection) {
        failed(mcpText("That tool is no longer connected."));
        return;
    }
    // Any JSON at the top level is accepted; text that is not JSON sends an empty object.
    QJsonValue arguments = QJsonObject();
    QJsonParseError error{};
    // QJsonDocument takes only an object or array at the top, so the text is wrapped in brackets:
    // "42" is parsed as "[42]" and gives 42. The size test turns away "1,2", which would parse as
    // two elements.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + call.arguments.toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1 && !call.arguments.trimmed().isEmpty())
        arguments = wrapped.array().at(0);

    // Copies, because the call and the offer are references that may be gone when the user
    // answers.
    const QString callID = call.id;
    const QString tool = target->toolName;
    const QUuid serverID = server->id;
    std::weak_ptr<bool> alive = m_alive;
    m_consent.mayCallTool(*server, tool, chat, [this, alive, callID, tool, serverID, arguments, done](bool allowed) {
        if (!allowed) {
            done({callID, mcpText("The user declined this tool call."), true});
            return;
        }
        // The connection may have gone while the question was open.
        MCPServerConnection* current = alive.expired() ? nullptr : m_connectionFor(serverID);
        // The weak pointer is tested first, since m_connectionFor and m_touch belong to an invoker
        // that may have been destroyed meanwhile.
        if (!current) {
            done({callID, mcpText("That tool is no longer connected."), true});
            return;
        }
        m_touch();
        // The reply handler holds only the id and `done`, so it does not need the invoker to be
        // alive.
        current->callTool(tool, arguments, [callID, done](MCPToolCallResult result) {
            if (result)
                done({callID, result->first, result->second});
            else
                done({callID, result.error().text(), true});
        });
    });
}

namespace MCPChatAddressing {

Address parseAddress(const QString& message, const std::set<QString>& handles)
{
    qsizetype at = 0;
    // Only spaces are skipped, so a message that starts with a tab is not an address. The handle
    // itself ends at any white space.
    while (at < message.size() && message.at(at) == ' ')
        ++at;
    if (at >= message.size() || message.at(at) != '@')
        return {std::nullopt, message};
    qsizetype end = at + 1;
    while (end < message.size() && !message.at(end).isSpace())
        ++end;
    // In "  @Files   look here" at is 2 and end is 8, which gives "Files", then "files". The
    // entries of `handles` must be lower-case to match.
    const QString handle = message.mid(at + 1, end - at - 1).toLower();
    if (handle.isEmpty() || !handles.contains(handle))
        return {std::nullopt, message};
    // Here end moves from 8 to 11, and "look here" remains. A line break or tab after the handle
    // stays in the text.
    while (end < message.size() && message.at(end) == ' ')
        ++end;
    return {handle, message.mid(end)};
}

std::vector<MCPServer> usableServers(const std::vector<MCPServer>& enabled, bool chatsRunTheirOwnTools,
                                     const MCPLocalApprovals& approvals)
{
    std::vector<MCPServer> usable;
    for (const MCPServer& server : enabled) {
        // Remote servers stay in the list even when the agents run their own tools.
        if (chatsRunTheirOwnTools && server.transport.isStdio())
            continue;
        if (approvals.needsReview(server))
            continue;
        usable.push_back(server);
    }
    return usable;
}

std::optional<AIToolServer> toolServer(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                                       const std::optional<QString>& accessToken)
{
    AIToolServer described;
    described.handle = server.slug;
    described.title = server.displayName();
    if (const auto* stdio = server.transport.stdio()) {
        if (stdio->command.isEmpty())
            return std::nullopt;
        AIToolServer::Command command{stdio->command, stdio->arguments, {}};
        // Only keys named by the server and present among the secrets are passed on; a key without
        // a value is left out and does not fail the server.
        for (const QString& key : stdio->environmentKeys)
            if (const auto it = secrets.environment.find(key); it != secrets.environment.end())
                command.environment[key] = it->second;
        described.transport = std::move(command);
        return described;
    }
    const auto* http = server.transport.http();
    if (http->url.isEmpty())
        return std::nullopt;
    // A token takes the place of the configured header, whose name and value are then not handed
    // over.
    if (accessToken) {
        described.transport = AIToolServer::URL{http->url, QStringLiteral("Authorization"), "Bearer " + *accessToken};
        return described;
    }
    if (server.usesOAuth())
        return std::nullopt;
    const QString headerName = MCPServerForm::trimSpacesAndTabs(http->headerName);
    // Without a header name the secret value is left out too.
    described.transport = AIToolServer::URL{http->url, headerName, headerName.isEmpty() ? QString() : secrets.headerValue};
    return described;
}

} // namespace MCPChatAddressing

} // namespace kv
