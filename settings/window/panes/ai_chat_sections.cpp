/*
 * Adds the system prompt section and, when a preset store exists, the chat presets section to the
 * AI tab. User edits go from the widgets to the AI settings store, and the store's observer brings
 * changes back to the widgets. The returned sections let the caller enable or disable them
 * together with the AI switch.
 */
#include "settings/window/panes/ai_chat_sections.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/chat/ui/chat_presets_section.h"
#include "ai/chat/ui/system_prompt_editor.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/ai_settings_store.h"
#include "settings/app_settings.h"
#include "settings/window/kit/ui/settings_form.h"
#include "settings/window/settings_environment.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace kv {

namespace {

// Uses the same translation context as the rest of the AI pane, so both share one set of
// translated strings.
QString chatSectionText(const char* english) { return QCoreApplication::translate("AISettings", english); }

} // namespace

std::vector<QWidget*> addAIChatSections(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    AISettingsStore* settings = environment.aiSettings;
    // Without AI settings nothing is added to the form, and the caller gets an empty list.
    if (!settings)
        return {};
    std::vector<QWidget*> sections;

    const SettingsAnchor promptAnchor = SettingsAnchor::of(SettingsTab::ai, "System prompt");
    SettingsFormSection* prompt = form.addSection(promptAnchor);
    prompt->setObjectName(QStringLiteral("systemPromptSection"));
    auto* enabled = new SettingsSwitch;
    enabled->setObjectName(QStringLiteral("systemPromptEnabled"));
    // Set before toggled is connected below, so showing the stored state doesn't write it back.
    enabled->setChecked(settings->systemPromptEnabled());
    SettingsRow::Options row;
    row.title = chatSectionText("Send a system prompt");
    row.anchor = promptAnchor;
    row.trailing = enabled;
    prompt->addRow(new SettingsRow(form, std::move(row)));
    auto* editorRow = new QWidget;
    auto* editorLayout = new QVBoxLayout(editorRow);
    editorLayout->setContentsMargins(12, 8, 12, 10);
    auto* editor = new SystemPromptEditor(settings->systemPrompt(), [settings](const QString& text) { settings->setSystemPrompt(text); });
    editor->setEnabled(settings->systemPromptEnabled());
    editorLayout->addWidget(editor);
    prompt->addRow(editorRow);
    prompt->setFooter(chatSectionText("Sent before every message, after Kestrova's own. Both are billed each turn."));
    // Only writes to the store. The editor's enabled state is updated by the observer below, which
    // also handles changes from elsewhere.
    QObject::connect(enabled, &SettingsSwitch::toggled, enabled, [settings](bool on) { settings->setSystemPromptEnabled(on); });
    // The mirror brings the main application's changes; the editor takes them without writing back.
    form.keep(settings->observe([settings, enabled, editor](AISettingsProperty property) {
        if (property == AISettingsProperty::systemPrompt)
            editor->setText(settings->systemPrompt());
        if (property == AISettingsProperty::systemPromptEnabled) {
            // setChecked emits toggled when the state changes, which would write the value just
            // received back to the store; the blocker prevents that until the end of this scope.
            const QSignalBlocker block(enabled);
            enabled->setChecked(settings->systemPromptEnabled());
            editor->setEnabled(settings->systemPromptEnabled());
        }
    }));
    sections.push_back(prompt);

    if (environment.chatPresets) {
        ChatPresetsSectionEnvironment presets;
        presets.editor.store = environment.chatPresets;
        presets.editor.aiSettings = settings;
        InstalledAIManager* agents = environment.installedAI;
        // Asked again on each call, so the offers are current when the editor needs them; without
        // an agent manager the result is an empty set.
        presets.editor.agentOffers = [agents] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        // The closure below outlives this function, so it holds pointers to the settings and the
        // server store, and both must outlive the form.
        AppSettings* app = &environment.settings;
        MCPSettingsStore* servers = environment.mcpServers;
        presets.editor.toolServers = [app, servers] {
            std::vector<ChatToolServerChoice> choices;
            // Both switches are read at call time. Turning off either AI or MCP yields no servers
            // to choose from, even if some are enabled individually.
            if (!servers || !app->aiEnabled.value() || !app->mcpEnabled.value())
                return choices;
            // The id becomes hyphenated text without the braces that QUuid adds by default; code
            // that compares these ids must use the same format.
            for (const MCPServer& server : servers->enabledServers())
                choices.push_back({server.id.toString(QUuid::WithoutBraces), server.displayName(), server.slug});
            return choices;
        };
        sections.push_back(addChatPresetsSection(form, std::move(presets), presenter));
    }
    return sections;
}

} // namespace kv
