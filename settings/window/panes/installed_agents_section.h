#pragma once
// The AI pane's coding agents: one switch per agent the program can run as a chat model, and
// for an agent that is on, what its last check found (checking, not installed, sign-in
// required, failed, ready with its models, account and command) with the buttons that fit, and
// the command the user pinned in place of the automatic search. Checks run in this process and
// are asked of the main application too, so that both agree. Main thread.

namespace kv {

class AISettingsStore;
class SettingsForm;
class SettingsFormSection;
struct SettingsEnvironment;

SettingsFormSection* addInstalledAgentsSection(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings);

} // namespace kv
