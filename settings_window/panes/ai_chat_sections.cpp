/*
 * Builds the chat, usage, conversations, system prompt and chat presets sections of the AI pane on
 * top of one AISettingsStore. Controls are filled from the store, write to it when the user
 * changes them, and are refreshed by store observers that react only to their own properties. A
 * refresh of a switch blocks its signals, so a value read from the store isn't written back. The
 * lambdas hold bare pointers to controls and the store, so the store must outlive the controls,
 * and each observer's subscription is handed to form.keep.
 */
#include "settings_window/panes/ai_chat_sections.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/chat/ui/chat_presets_section.h"
#include "ai/chat/ui/system_prompt_editor.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/ai_settings_store.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_environment.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace kv {

namespace {

// The literal is the lookup key in the "AISettings" context, so rewording an English text here
// also loses its translation; a text without one comes back in English.
QString chatSectionText(const char* english) { return QCoreApplication::translate("AISettings", english); }

// The plan usage tray item and its alerts; the alerts only mean something while the item runs.
SettingsFormSection* addUsageSection(SettingsForm& form, AISettingsStore& settings, SettingsEnvironment& environment)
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
    auto* usageRow = new SettingsRow(form, std::move(menuBarRow));
    section->addRow(usageRow);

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

    // Captures the widgets by pointer and the store by reference, so the copy kept by the observer
    // below reads current values at each call.
    const auto show = [&settings, menuBar, alerts, alertsRow] {
        // Without the blockers, setChecked would emit toggled and send the value just read back
        // into the store.
        const QSignalBlocker blockMenuBar(menuBar);
        const QSignalBlocker blockAlerts(alerts);
        menuBar->setChecked(settings.usageMenuBarEnabled());
        alerts->setChecked(settings.usageAlertsEnabled());
        // Only the usability of the alerts switch follows the tray switch, not its value. With the
        // tray item off and alerts on, the switch still shows on, but is disabled beside a label
        // at 0.45 opacity, and the choice is there again once the tray item returns.
        alerts->setEnabled(settings.usageMenuBarEnabled());
        alertsRow->setLabelOpacity(settings.usageMenuBarEnabled() ? 1.0 : 0.45);
    };
    show();
    // The handler only writes to the store. The alerts row is dimmed or restored by the observer
    // below, once the store reports the change.
    QObject::connect(menuBar, &SettingsSwitch::toggled, menuBar, [&settings](bool on) { settings.setUsageMenuBarEnabled(on); });
    explainMissingSystemTray(environment, usageRow, menuBar);
    QObject::connect(alerts, &SettingsSwitch::toggled, alerts, [&settings](bool on) { settings.setUsageAlertsEnabled(on); });
    // Changes from the main application arrive through the mirror.
    form.keep(settings.observe([show](AISettingsProperty property) {
        // Either property refreshes both switches, because the state of the alerts row depends on
        // the tray setting as well as its own.
        if (property == AISettingsProperty::usageMenuBarEnabled || property == AISettingsProperty::usageAlertsEnabled)
            show();
    }));
    return section;
}

// A row of the AI pane: its title, an optional subtitle and the control at its end.
SettingsRow* addOptionRow(SettingsForm& form, SettingsFormSection* section, const SettingsAnchor& anchor, const char* title,
                          const char* subtitle, QWidget* control)
{
    SettingsRow::Options options;
    options.title = chatSectionText(title);
    // A null subtitle leaves the option at its default, as for the "Start a new conversation
    // after" row.
    if (subtitle)
        options.subtitle = chatSectionText(subtitle);
    options.anchor = anchor;
    options.trailing = control;
    auto* row = new SettingsRow(form, std::move(options));
    section->addRow(row);
    return row;
}

// A switch kept in step with one property of the store, in both directions.
SettingsSwitch* addStoreSwitch(SettingsForm& form, SettingsFormSection* section, const SettingsAnchor& anchor, AISettingsStore& settings,
                               const char* name, const char* title, const char* subtitle, AISettingsProperty property,
                               bool (AISettingsStore::*get)() const, void (AISettingsStore::*set)(bool))
{
    // The getter and setter arrive as member pointers, so one body serves several switches. The
    // property passed in must be the one the getter reads, or the observer would miss its changes
    // and the switch would go stale.
    auto* control = new SettingsSwitch;
    control->setObjectName(QString::fromLatin1(name));
    // Set before toggled is connected, so that filling in the first value doesn't count as a
    // user's change.
    control->setChecked((settings.*get)());
    addOptionRow(form, section, anchor, title, subtitle, control);
    // The control is also the context object, so the connection ends when the control is
    // destroyed.
    QObject::connect(control, &SettingsSwitch::toggled, control, [&settings, set](bool on) { (settings.*set)(on); });
    form.keep(settings.observe([&settings, control, property, get](AISettingsProperty changed) {
        if (changed != property)
            return;
        // Keeps an outside change from passing through toggled into the setter again.
        const QSignalBlocker block(control);
        control->setChecked((settings.*get)());
    }));
    return control;
}

// A pop-up of the values of one of the store's choices, kept in step with it.
template <typename Value>
QComboBox* addStorePicker(SettingsForm& form, SettingsFormSection* section, const SettingsAnchor& anchor, AISettingsStore& settings,
                          const char* name, const char* title, const char* subtitle, AISettingsProperty property,
                          std::vector<std::pair<QString, Value>> choices, Value (AISettingsStore::*get)() const,
                          void (AISettingsStore::*set)(Value), SettingsRow** rowOut = nullptr)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QString::fromLatin1(name));
    // The enum value travels as the item's data, converted to int. The list order is therefore
    // free to differ from the enum's, and an index must never be taken for a value.
    for (const auto& [text, value] : choices)
        picker->addItem(text, int(value));
    const auto show = [&settings, picker, get] {
        const QSignalBlocker block(picker);
        // Looks the item up by its data: with AIToolRounds::fifty stored, the list 10, 25, 50,
        // 100, Unlimited gives index 2. A stored value that isn't among the choices gives -1,
        // which leaves the picker with nothing selected.
        picker->setCurrentIndex(picker->findData(int((settings.*get)())));
    };
    show();
    SettingsRow* row = addOptionRow(form, section, anchor, title, subtitle, picker);
    // Hands the row out for callers that change it later, such as hiding it; the picker alone
    // would leave the title on screen.
    if (rowOut)
        *rowOut = row;
    // activated is emitted for a user's choice and not for setCurrentIndex, so show() can't cause
    // a write. The index is turned back into the enum through the item's data.
    QObject::connect(picker, &QComboBox::activated, picker, [&settings, picker, set](int index) {
        (settings.*set)(Value(picker->itemData(index).toInt()));
    });
    // Copies show into the observer, since the local one is gone when this function returns.
    form.keep(settings.observe([show, property](AISettingsProperty changed) {
        if (changed == property)
            show();
    }));
    return picker;
}

// Web search, suggested replies, expanded thinking and the tool rounds of every chat.
SettingsFormSection* addChatSection(SettingsForm& form, AISettingsStore& settings)
{
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::ai, "Chat");
    SettingsFormSection* section = form.addSection(anchor);
    section->setObjectName(QStringLiteral("chatSection"));
    // Titles and subtitles are passed in English, as addOptionRow translates them. Choice texts of
    // a picker are shown as given, so the caller translates those first.
    addStoreSwitch(form, section, anchor, settings, "aiWebSearch", "Web search",
                   "Codex and OpenRouter only. Prompts go to a search engine.", AISettingsProperty::webSearchEnabled,
                   &AISettingsStore::webSearchEnabled, &AISettingsStore::setWebSearchEnabled);
    addStoreSwitch(form, section, anchor, settings, "aiSuggestedReplies", "Suggested replies",
                   "Next steps the model offers as buttons after a reply.", AISettingsProperty::choicesEnabled,
                   &AISettingsStore::choicesEnabled, &AISettingsStore::setChoicesEnabled);
    addStoreSwitch(form, section, anchor, settings, "aiExpandThinking", "Expand thinking",
                   "Thinking blocks start expanded instead of collapsed.", AISettingsProperty::expandsReasoning,
                   &AISettingsStore::expandsReasoning, &AISettingsStore::setExpandsReasoning);
    // The numbers are plain decimal text.
    addStorePicker<AIToolRounds>(form, section, anchor, settings, "aiToolRounds", "Tool call rounds",
                                 "A reply stops after this many; Unlimited runs until Stop. API connections, Codex and Claude.",
                                 AISettingsProperty::toolRounds,
                                 {{QStringLiteral("10"), AIToolRounds::ten},
                                  {QStringLiteral("25"), AIToolRounds::twentyFive},
                                  {QStringLiteral("50"), AIToolRounds::fifty},
                                  {QStringLiteral("100"), AIToolRounds::hundred},
                                  {chatSectionText("Unlimited"), AIToolRounds::unlimited}},
                                 &AISettingsStore::toolRounds, &AISettingsStore::setToolRounds);
    return section;
}

// What the chat opens to, when a new conversation starts and how long conversations are kept.
SettingsFormSection* addConversationsSection(SettingsForm& form, AISettingsStore& settings)
{
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::ai, "Conversations");
    SettingsFormSection* section = form.addSection(anchor);
    section->setObjectName(QStringLiteral("conversationsSection"));
    addStorePicker<AIOpensTo>(form, section, anchor, settings, "aiOpensTo", "Opens to",
                              "What Quick AI and the AI Chat window show when you open them.", AISettingsProperty::opensTo,
                              {{chatSectionText("Recent Conversation"), AIOpensTo::recent},
                               {chatSectionText("A New Conversation"), AIOpensTo::newConversation}},
                              &AISettingsStore::opensTo, &AISettingsStore::setOpensTo);
    // Translates the pattern before filling in the number, so one translation serves all four
    // periods: minutes(5) looks up "%1 Minutes" and then puts 5 in place of %1.
    const auto minutes = [](int count) { return chatSectionText("%1 Minutes").arg(count); };
    // Filled in by addStorePicker through its last argument. showAfter copies the pointer, so it
    // has to be created after that call; made earlier, it would hold null.
    SettingsRow* afterRow = nullptr;
    addStorePicker<AINewChatAfter>(form, section, anchor, settings, "aiNewChatAfter", "Start a new conversation after", nullptr,
                                   AISettingsProperty::newChatAfter,
                                   {{minutes(2), AINewChatAfter::twoMinutes},
                                    {minutes(5), AINewChatAfter::fiveMinutes},
                                    {minutes(10), AINewChatAfter::tenMinutes},
                                    {minutes(30), AINewChatAfter::thirtyMinutes},
                                    {chatSectionText("Never"), AINewChatAfter::never}},
                                   &AISettingsStore::newChatAfter, &AISettingsStore::setNewChatAfter, &afterRow);
    // Only a chat that opens to the recent conversation starts a new one after a while.
    const auto showAfter = [&settings, afterRow] { afterRow->setVisible(settings.opensTo() == AIOpensTo::recent); };
    // Sets the first visibility by hand, since the observer acts only on later changes.
    showAfter();
    // A second observer of opensTo: the picker's own one updates its selection, this one shows or
    // hides the row below it. Hiding leaves the stored newChatAfter value alone.
    form.keep(settings.observe([showAfter](AISettingsProperty changed) {
        if (changed == AISettingsProperty::opensTo)
            showAfter();
    }));
    addStorePicker<AIRetention>(form, section, anchor, settings, "aiRetention", "Keep conversations",
                                "Older ones are deleted, except pinned chats.", AISettingsProperty::retention,
                                {{chatSectionText("7 Days"), AIRetention::week},
                                 {chatSectionText("30 Days"), AIRetention::month},
                                 {chatSectionText("3 Months"), AIRetention::threeMonths},
                                 {chatSectionText("Forever"), AIRetention::forever}},
                                &AISettingsStore::retention, &AISettingsStore::setRetention);
    section->setFooter(chatSectionText("Conversations stay on this computer, outside settings backups."));
    return section;
}

} // namespace

// The answered sections are in the order of the calls: chat, usage, conversations, system prompt,
// then presets if the environment has a preset store. The result therefore holds none, four or
// five entries.
std::vector<QWidget*> addAIChatSections(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    AISettingsStore* settings = environment.aiSettings;
    // Returns before anything is added to the form, so the code below can use the store without
    // further checks.
    if (!settings)
        return {};
    std::vector<QWidget*> sections;
    sections.push_back(addChatSection(form, *settings));
    sections.push_back(addUsageSection(form, *settings, environment));
    sections.push_back(addConversationsSection(form, *settings));

    const SettingsAnchor promptAnchor = SettingsAnchor::of(SettingsTab::ai, "System prompt");
    SettingsFormSection* prompt = form.addSection(promptAnchor);
    prompt->setObjectName(QStringLiteral("systemPromptSection"));
    // Wired by hand instead of through addStoreSwitch, whose observer would update the switch
    // alone; here the same change must also reach the editor.
    auto* enabled = new SettingsSwitch;
    enabled->setObjectName(QStringLiteral("systemPromptEnabled"));
    enabled->setChecked(settings->systemPromptEnabled());
    SettingsRow::Options row;
    row.title = chatSectionText("Send a system prompt");
    row.subtitle = chatSectionText("Off also skips Kestrova's own prompt.");
    row.anchor = promptAnchor;
    row.trailing = enabled;
    prompt->addRow(new SettingsRow(form, std::move(row)));
    // A plain widget serves as the row so that the editor spans its width, with margins of 12 at
    // the sides, 8 above and 10 below. The layout makes the editor a child of this widget.
    auto* editorRow = new QWidget;
    auto* editorLayout = new QVBoxLayout(editorRow);
    editorLayout->setContentsMargins(12, 8, 12, 10);
    auto* editor = new SystemPromptEditor(settings->systemPrompt(), [settings](const QString& text) { settings->setSystemPrompt(text); });
    // Off, the prompt stays stored but the editor is dimmed and takes no edits.
    setSettingsSectionUsable(editor, settings->systemPromptEnabled());
    editorLayout->addWidget(editor);
    prompt->addRow(editorRow);
    prompt->setFooter(chatSectionText("Sent before every message, after Kestrova's own. Both are billed each turn."));
    // Writes the setting only; the editor is dimmed or released by the observer that follows.
    QObject::connect(enabled, &SettingsSwitch::toggled, enabled, [settings](bool on) { settings->setSystemPromptEnabled(on); });
    // The mirror brings the main application's changes; the editor takes them without writing back.
    form.keep(settings->observe([settings, enabled, editor](AISettingsProperty property) {
        if (property == AISettingsProperty::systemPrompt)
            editor->setText(settings->systemPrompt());
        // One notification carries one property, so at most one of these two branches runs.
        if (property == AISettingsProperty::systemPromptEnabled) {
            const QSignalBlocker block(enabled);
            enabled->setChecked(settings->systemPromptEnabled());
            setSettingsSectionUsable(editor, settings->systemPromptEnabled());
        }
    }));
    sections.push_back(prompt);

    // Presets have a store of their own; without it the section is left out and the other four
    // stay.
    if (environment.chatPresets) {
        ChatPresetsSectionEnvironment presets;
        presets.editor.store = environment.chatPresets;
        presets.editor.aiSettings = settings;
        // Kept as an address, so the kit must live as long as the presets section uses it.
        presets.editor.kit = &environment.kit;
        InstalledAIManager* agents = environment.installedAI;
        // The manager may be null. Presets then see an empty set of offers instead of failing.
        presets.editor.agentOffers = [agents] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        presets.editor.observeAgentOffers = [agents](std::function<void()> changed) {
            if (!agents)
                return Subscription();
            // The connection handle is captured by the returned Subscription, which disconnects it
            // when it ends. With the manager as context object too, the connection also goes away
            // if the manager is destroyed first.
            const auto connection = QObject::connect(agents, &InstalledAIManager::statusesChanged, agents, std::move(changed));
            return Subscription([connection] { QObject::disconnect(connection); });
        };
        // The closure below outlives this call, so it captures these pointers by value; both
        // objects must outlive the section.
        AppSettings* app = &environment.settings;
        MCPSettingsStore* servers = environment.mcpServers;
        // Runs afresh at each call, so the list follows the switches and servers of that moment
        // rather than those at the time the pane was built.
        presets.editor.toolServers = [app, servers] {
            std::vector<ChatToolServerChoice> choices;
            // No store, AI switched off or MCP switched off each give an empty list, even when
            // servers are enabled individually.
            if (!servers || !app->aiEnabled.value() || !app->mcpEnabled.value())
                return choices;
            // The id is written without braces, 36 characters instead of 38; code that matches a
            // choice to a server must use the same form.
            for (const MCPServer& server : servers->enabledServers())
                choices.push_back({server.id.toString(QUuid::WithoutBraces), server.displayName(), server.slug});
            return choices;
        };
        // presets is moved from here and must not be used afterwards.
        sections.push_back(addChatPresetsSection(form, std::move(presets), presenter));
    }
    return sections;
}

} // namespace kv
