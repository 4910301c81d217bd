#include "settings_window/panes/ai_chat_sections.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/chat/ui/chat_presets_section.h"
#include "ai/chat/ui/system_prompt_editor.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/ai_settings_store.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/settings_environment.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace kv {

namespace {

QString chatSectionText(const char* english) { return QCoreApplication::translate("AISettings", english); }

// The plan usage tray item and its alerts; the alerts only mean something while the item runs.
SettingsFormSection* addUsageSection(SettingsForm& form, AISettingsStore& settings)
{
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::ai, "Usage");
    SettingsFormSection* section = form.addSection(anchor);
    section->setObjectName(QStringLiteral("usageSection"));

    auto* menuBar = new SettingsSwitch;
    menuBar->setObjectName(QStringLiteral("aiUsageMenuBar"));
    SettingsRow::Options menuBarRow;
    menuBarRow.title = chatSectionText("Show usage in system tray");
    menuBarRow.subtitle = chatSectionText("Claude and Codex plan limits, read from the commands signed in on this computer.");
    menuBarRow.anchor = anchor;
    menuBarRow.trailing = menuBar;
    section->addRow(new SettingsRow(form, std::move(menuBarRow)));

    auto* alerts = new SettingsSwitch;
    alerts->setObjectName(QStringLiteral("aiUsageAlerts"));
    SettingsRow::Options alertsOptions;
    alertsOptions.title = chatSectionText("Usage alerts");
    alertsOptions.subtitle = chatSectionText("A notice when a limit reaches 80 or 95 percent, and when a nearly spent one resets.");
    alertsOptions.anchor = anchor;
    alertsOptions.trailing = alerts;
    auto* alertsRow = new SettingsRow(form, std::move(alertsOptions));
    alertsRow->setObjectName(QStringLiteral("aiUsageAlertsRow"));
    section->addRow(alertsRow);

    const auto show = [&settings, menuBar, alerts, alertsRow] {
        const QSignalBlocker blockMenuBar(menuBar);
        const QSignalBlocker blockAlerts(alerts);
        menuBar->setChecked(settings.usageMenuBarEnabled());
        alerts->setChecked(settings.usageAlertsEnabled());
        alerts->setEnabled(settings.usageMenuBarEnabled());
        alertsRow->setLabelOpacity(settings.usageMenuBarEnabled() ? 1.0 : 0.45);
    };
    show();
    QObject::connect(menuBar, &SettingsSwitch::toggled, menuBar, [&settings](bool on) { settings.setUsageMenuBarEnabled(on); });
    QObject::connect(alerts, &SettingsSwitch::toggled, alerts, [&settings](bool on) { settings.setUsageAlertsEnabled(on); });
    // Changes from the main application arrive through the mirror.
    form.keep(settings.observe([show](AISettingsProperty property) {
        if (property == AISettingsProperty::usageMenuBarEnabled || property == AISettingsProperty::usageAlertsEnabled)
            show();
    }));
    return section;
}

} // namespace

std::vector<QWidget*> addAIChatSections(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    AISettingsStore* settings = environment.aiSettings;
    if (!settings)
        return {};
    std::vector<QWidget*> sections;
    sections.push_back(addUsageSection(form, *settings));

    const SettingsAnchor promptAnchor = SettingsAnchor::of(SettingsTab::ai, "System prompt");
    SettingsFormSection* prompt = form.addSection(promptAnchor);
    prompt->setObjectName(QStringLiteral("systemPromptSection"));
    auto* enabled = new SettingsSwitch;
    enabled->setObjectName(QStringLiteral("systemPromptEnabled"));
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
    QObject::connect(enabled, &SettingsSwitch::toggled, enabled, [settings](bool on) { settings->setSystemPromptEnabled(on); });
    // The mirror brings the main application's changes; the editor takes them without writing back.
    form.keep(settings->observe([settings, enabled, editor](AISettingsProperty property) {
        if (property == AISettingsProperty::systemPrompt)
            editor->setText(settings->systemPrompt());
        if (property == AISettingsProperty::systemPromptEnabled) {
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
        presets.editor.agentOffers = [agents] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        AppSettings* app = &environment.settings;
        MCPSettingsStore* servers = environment.mcpServers;
        presets.editor.toolServers = [app, servers] {
            std::vector<ChatToolServerChoice> choices;
            if (!servers || !app->aiEnabled.value() || !app->mcpEnabled.value())
                return choices;
            for (const MCPServer& server : servers->enabledServers())
                choices.push_back({server.id.toString(QUuid::WithoutBraces), server.displayName(), server.slug});
            return choices;
        };
        sections.push_back(addChatPresetsSection(form, std::move(presets), presenter));
    }
    return sections;
}

} // namespace kv
