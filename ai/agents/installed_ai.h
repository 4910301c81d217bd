#pragma once
// The installed coding agents as plain values: each kind's fixed data (command, extra place,
// sign-in command, guide), what the manager knows of a kind, the signed-in account, and the
// models an agent offers with their reasoning efforts. Immutable; any thread.

#include "ai/providers/ai_model_selection.h"
#include "ai/providers/model_menu.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kv {

// The program name searched for when the user named no executable.
QString installedAICommandName(InstalledAIKind kind);
// A further place under the home folder where the agent's installer puts it.
std::optional<QString> installedAIExtraCandidate(InstalledAIKind kind);
// The command quoted when the user must sign in.
std::optional<QString> installedAISignInCommand(InstalledAIKind kind);
// The maker's page on installing and setting up the agent.
QUrl installedAIInstallGuideURL(InstalledAIKind kind);
// The note on MCP tools shown for the kind in the AI settings.
std::optional<QString> installedAIMCPNote(InstalledAIKind kind, bool managedByOrganization);

struct InstalledAIAccount {
    std::optional<QString> email;
    std::optional<QString> plan;
    bool operator==(const InstalledAIAccount&) const = default;

    // The text shown after the agent's name, as in "Claude Max".
    static std::optional<QString> planTitle(const std::optional<QString>& plan);
};

struct InstalledAIModel {
    QString id;
    QString name;
    std::vector<AIEffortChoice> efforts;
    bool acceptsImages = false;
    bool supportsTools = false;
    bool operator==(const InstalledAIModel&) const = default;

    // "low", "medium", "high", "xhigh".
    static const std::vector<AIEffortChoice>& standardEfforts();
    // The requested effort when the model accepts it, else "high" when offered, else the first.
    std::optional<QString> resolvedEffort(const std::optional<QString>& requested) const;
    // Orders effort names from none to max, unknown names last and alphabetically.
    static bool effortPrecedes(const QString& a, const QString& b);
};

struct InstalledAIStatus {
    struct Phase {
        enum class Case { failed, idle, checking, ready, signInRequired, notInstalled };
        Case kind = Case::idle;
        QString message; // failed: the whole sentence for the user
        bool operator==(const Phase&) const = default;

        static Phase failed(QString sentence) { return {Case::failed, std::move(sentence)}; }
        static Phase idle() { return {Case::idle, {}}; }
        static Phase checking() { return {Case::checking, {}}; }
        static Phase ready() { return {Case::ready, {}}; }
        static Phase signInRequired() { return {Case::signInRequired, {}}; }
        static Phase notInstalled() { return {Case::notInstalled, {}}; }
    };

    Phase phase;
    std::optional<QString> version;
    std::optional<QString> executable; // absolute path of the executable the last check used
    std::vector<InstalledAIModel> models;
    std::optional<InstalledAIAccount> account;
    bool operator==(const InstalledAIStatus&) const = default;

    bool isUsable() const { return phase.kind == Phase::Case::ready && executable && !models.empty(); }
};

} // namespace kv
