#pragma once
// The user's ChatGPT subscription as the Codex agent reports it: its models and their
// reasoning efforts, the account and plan, how the agent is authorised, the phase of the
// connection, the display titles of plans and efforts, and any Codex failure as a provider
// error. Immutable values; any thread.

#include "ai/codex/codex_app_server_client.h"
#include "ai/providers/ai_request.h"
#include "core/json_value.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv::ChatGPTSubscription {

struct Effort {
    QString id;
    std::optional<QString> detail;
    bool operator==(const Effort&) const = default;
};

struct Model {
    QString id;
    QString name;
    std::vector<Effort> efforts;
    std::optional<QString> defaultEffort;
    bool isDefault = false;
    bool operator==(const Model&) const = default;

    // One entry of the agent's model list; nothing without a string "model".
    static std::optional<Model> fromEntry(const JSONValue& entry);
    // The effort to use for a requested one: it when offered, else the default when offered,
    // else the first; nothing for a model without efforts.
    std::optional<QString> resolvedEffort(const std::optional<QString>& requested) const;
};

struct Account {
    std::optional<QString> email;
    QString plan = QStringLiteral("unknown");
    bool operator==(const Account&) const = default;
    bool isAPIKey() const { return plan == QStringLiteral("apiKey") || plan == QStringLiteral("api_key"); }
};

// How the agent is authorised: a signed-in account, or another model provider needing no sign-in.
struct Access {
    enum class Kind { account, provider };
    Kind kind = Kind::provider;
    Account account;
    bool operator==(const Access&) const = default;
    static Access signedIn(Account a) { return {Kind::account, std::move(a)}; }
    static Access provider() { return {Kind::provider, {}}; }
};

struct Phase {
    enum class Kind { unavailable, failed, idle, starting, signedOut, connected };
    Kind kind = Kind::idle;
    QString message; // unavailable, failed
    bool operator==(const Phase&) const = default;
};

QString planTitle(const QString& plan);
QString reasoningEffortTitle(const QString& effort);
// Any failure met while working with Codex, as the chat and the settings show it.
AIProviderError providerError(const CodexClientError& error);

} // namespace kv::ChatGPTSubscription
