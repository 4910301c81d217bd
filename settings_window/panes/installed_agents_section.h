#pragma once
// The AI pane's coding agents: one switch per agent the program can run as a chat model, and
// for an agent that is on, what its last check found (checking, not installed, sign-in
// required, failed, ready with its models, account and command) with the buttons that fit, and
// the command the user pinned in place of the automatic search. Checks run in this process and
// are asked of the main application too, so that both agree. Main thread.

class QWidget;

#include <QString>

#include <functional>
#include <optional>

namespace kv {

class AISettingsStore;
class SettingsForm;
class SettingsFormSection;
struct SettingsEnvironment;
enum class InstalledAIKind;
struct CodexSubscriptionView;

SettingsFormSection* addInstalledAgentsSection(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings);

// The rows of what the agent's last check found, kept up to date (the providers panel's status
// section), and the agent's command path and variables (its Advanced tab).
QWidget* makeAgentStatusRows(SettingsForm& form, SettingsEnvironment& environment, InstalledAIKind kind);
// Codex's rows read this process's ChatGPT subscription: its account and plan, the plan's usage
// windows and the command in use.
QWidget* makeCodexStatusRows(SettingsForm& form, SettingsEnvironment& environment);
// The same rows from another source of the subscription's state (tests).
QWidget* makeCodexStatusRows(SettingsForm& form, SettingsEnvironment& environment, std::function<CodexSubscriptionView()> view);
// `detected`: the command the agent's last check found, where "Choose…" starts (none: home).
QWidget* makeAgentLaunchEditor(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings,
                               InstalledAIKind kind, std::function<std::optional<QString>()> detected = {});
// Asks this process and the main application to check the agent again.
void recheckInstalledAgent(SettingsEnvironment& environment, InstalledAIKind kind);

} // namespace kv
