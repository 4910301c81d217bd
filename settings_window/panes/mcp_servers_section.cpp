/*
 * Fills an MCPSettingsEnvironment with callbacks over this process's settings, server store,
 * keyring and link, and hands it to MCPSettingsSection. The switch and the server list are read
 * from local stores, while calls go through environment.callMCP if it is set and otherwise over
 * the link to the main application. Either way readReply turns the answer into an MCPCallResult.
 * The callbacks hold references and plain pointers to the environment, settings, store and link,
 * so all of these must outlive the section.
 */
#include "settings_window/panes/mcp_servers_section.h"

#include "ai/mcp/mcp_settings_store.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings_window/mcp/mcp_settings_section.h"
#include "settings_window/settings_environment.h"

namespace kv {

namespace {

// There are three outcomes: an error becomes a failure, an answer without a value becomes a
// success without a status, and anything else must parse as a status or is reported as unreadable.
MCPCallResult readReply(std::expected<std::optional<QJsonValue>, QString> reply)
{
    // A null error string marks a cancelled call. An empty string that is not null still counts as
    // a real failure, so the two must not be swapped.
    if (!reply)
        return std::unexpected(MCPCallFailure{reply.error().isNull(), reply.error()});
    // The empty optional is tested first, because value() on it would throw.
    if (!*reply || reply->value().isNull() || reply->value().isUndefined())
        return std::optional<MCPServerStatus>();
    auto status = MCPServerStatus::fromJson(**reply);
    if (!status)
        return std::unexpected(MCPCallFailure{false, SettingsCallError::unreadableAnswer().description()});
    return std::optional<MCPServerStatus>(*status);
}

} // namespace

SettingsFormSection* addMCPServersSection(SettingsForm& form, SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    MCPSettingsStore* store = environment.mcpServers;
    if (!store)
        return nullptr;
    AppSettings& settings = environment.settings;
    MCPSettingsEnvironment mcp;
    mcp.isEnabled = [&settings] { return settings.mcpEnabled.value(); };
    mcp.setEnabled = [&settings](bool on) { settings.mcpEnabled.set(on); };
    // The observer passes no value on, so a listener has to read the new state through isEnabled.
    mcp.observeEnabled = [&settings](std::function<void()> changed) {
        return settings.mcpEnabled.observe([changed = std::move(changed)](const bool&) { changed(); });
    };
    mcp.servers = [store] { return store->servers(); };
    mcp.observeServers = [store](std::function<void()> changed) {
        return store->observe([changed = std::move(changed)](const std::vector<MCPServer>&) { changed(); });
    };
    // A copy: the read runs on the pool, and a copy keeps the process's keyring alive should the
    // process end while it still waits.
    const std::optional<MCPSecretStore> secrets =
        environment.mcpSecrets ? std::optional<MCPSecretStore>(*environment.mcpSecrets) : std::nullopt;
    // Captures the copy alone and nothing of the environment, because it runs off the main thread.
    // Without a keyring the answer is an empty set of secrets, not an error.
    mcp.readSecrets = [secrets](const QUuid& id) -> KeychainSecretStore::Result<MCPSecretStore::Secrets> {
        if (!secrets)
            return MCPSecretStore::Secrets{};
        return secrets->storedSecrets(id);
    };
    // Returns the function that cancels the call, which is empty when there is nothing to cancel.
    mcp.call = [&environment](const QJsonObject& call, std::function<void(MCPCallResult)> done) -> std::function<void()> {
        if (environment.callMCP)
            return environment.callMCP(call, [done](std::expected<std::optional<QJsonValue>, QString> reply) {
                done(readReply(std::move(reply)));
            });
        MainAppLink* link = environment.mainApp;
        if (!link) {
            // `done` runs here before the call has returned, so the caller must be ready for an
            // answer that arrives at once.
            done(std::unexpected(MCPCallFailure{false, lostConnectionMessage()}));
            return {};
        }
        // Two layers of error arrive here. The outer one is the link's own and says explicitly
        // whether it was cancelled; the inner one is the answer's and goes through readReply,
        // where a null string means cancelled.
        const QUuid id = link->callMCP(call, [done](std::expected<std::optional<QJsonValue>, SettingsCallError> reply) {
            if (!reply)
                return done(std::unexpected(MCPCallFailure{reply.error().cancelled, reply.error().description()}));
            done(readReply(*reply));
        });
        // A null id leaves no call that could be cancelled later.
        if (id.isNull())
            return {};
        return [link, id] { link->cancelCall(id); };
    };
    mcp.discardUnsaved = [&environment](const QUuid& id) {
        settingsNotify(environment, SettingsAction::make(SettingsActionKind::discardUnsavedMCPServer,
                                                          QJsonObject{{QStringLiteral("_0"), mcpIdText(id)}}));
    };
    mcp.status = [&environment] { return settingsStatus(environment); };
    mcp.observeStatus = [&environment](std::function<void()> changed) { return observeSettingsStatus(environment, std::move(changed)); };
    return MCPSettingsSection::add(form, context.presenter, environment.kit, std::move(mcp))->section();
}

} // namespace kv
