// The AI tab: the AI switch, the API connections (add, edit, remove; keys in the keyring), the
// default model, and the on-device model (a model server on this computer). The connection
// editor asks the endpoint for its models (AIConnectionDiscovery). The pane works on the
// settings process's own AI settings; the mirror carries them to the main application.

#include "settings_window/panes/settings_panes.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/providers/model_menu.h"
#include "ai/providers/on_device_model.h"
#include "core/keychain_secret_store.h"
#include "platform/async.h"
#include "settings/app_settings.h"
#include "settings_window/panes/ai_chat_sections.h"
#include "settings_window/panes/ai_default_model.h"
#include "ai/window/pickers/ai_model_selection_rows.h"
#include "settings_window/panes/ai_providers_panel.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/installed_agents_section.h"
#include "settings_window/panes/mcp_servers_section.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <set>

namespace kv {

namespace {

QString aiPaneText(const char* english)
{
    return QCoreApplication::translate("AISettings", english);
}

SettingsAnchor aiAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::ai, title);
}

QString aiProvidersSummary(const ChatGPTSubscriptionManager* subscription, const AISettingsStore& settings,
                           const InstalledAIManager* agents)
{
    return aiProvidersSummaryText(subscription && subscription->isConnected(), settings.connections().size(),
                                  [agents](InstalledAIKind kind) { return agents && agents->status(kind).isUsable(); });
}

// Shows a row while its control is shown and hides it with the control, which its owner shows
// and hides by itself.
class RowFollowsControl : public QObject {
public:
    RowFollowsControl(QWidget* row, QWidget* control) : QObject(control), m_row(row) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            if (m_row)
                m_row->setVisible(!static_cast<QWidget*>(watched)->isHidden());
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_row;
};

// What the Default section's footer says of where a chat goes.
QString aiDefaultModelFooter(const std::optional<AIModelSelection>& model)
{
    if (!model)
        return aiPaneText("Start a local model server, or add a provider above.");
    if (model->kind == AIModelSelection::Case::appleIntelligence)
        return aiPaneText("The local model runs on this computer. Nothing leaves it.");
    return aiPaneText("Only the selected provider is contacted.");
}

} // namespace

// Codex stands for the ChatGPT subscription (the installed command counts only through it).
QString aiProvidersSummaryText(bool codexConnected, std::size_t connections, const std::function<bool(InstalledAIKind)>& usable)
{
    QStringList words;
    if (codexConnected)
        words << QStringLiteral("Codex");
    for (InstalledAIKind kind : {InstalledAIKind::claude, InstalledAIKind::grok, InstalledAIKind::openCode, InstalledAIKind::cursor})
        if (usable && usable(kind))
            words << installedAIKindName(kind);
    if (connections > 0) {
        // Without a catalogue loaded "%n" would read "1 API connections", so one has its own text.
        const int count = int(connections);
        words << (count == 1 ? aiPaneText("1 API connection")
                             : QCoreApplication::translate("AISettings", "%n API connections", nullptr, count));
    }
    return words.isEmpty() ? aiPaneText("No external providers ready") : words.join(QStringLiteral(", "));
}

SettingsForm* makeAISettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& appSettings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::ai, environment.scheduler);
    form->setObjectName(QStringLiteral("aiPane"));
    SettingsFormSection* first = addFeatureSwitchSection(*form, SettingsTab::ai, aiAnchor("AI"), aiPaneText("Enable AI"),
                            aiPaneText("Nothing is loaded or sent while it is off."), appSettings.aiEnabled, QStringLiteral("aiEnabled"),
                            {}, true);
    AISettingsStore* settings = environment.aiSettings;
    if (!settings) {
        form->addStretch();
        return form;
    }

    // Providers: a summary of what is ready, and the panel where they are set up.
    InstalledAIManager* agents = environment.installedAI;
    ChatGPTSubscriptionManager* subscription = environment.chatGPT;
    auto* manage = new QPushButton(aiPaneText("Manage\u2026"));
    manage->setObjectName(QStringLiteral("manageAIProviders"));
    SettingsRow::Options providersRow;
    providersRow.title = aiPaneText("Providers");
    providersRow.subtitle = aiProvidersSummary(subscription, *settings, agents);
    providersRow.subtitleLineLimit = 1;
    providersRow.anchor = aiAnchor("Providers");
    providersRow.trailing = manage;
    auto* providers = new SettingsRow(*form, std::move(providersRow));
    providers->setObjectName(QStringLiteral("aiProvidersRow"));
    first->addRow(providers);
    QObject::connect(manage, &QPushButton::clicked, form, [form, &context] {
        // One panel at a time; Done closes it and it can be opened again.
        if (form->findChild<AIProvidersPanel*>())
            return;
        auto* panel = new AIProvidersPanel(context, form);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setWindowModality(Qt::WindowModal);
        panel->show();
    });

    // The AI tab's own commands, each with its alias, shortcut and whether the launcher offers it.
    SettingsFormSection* commands = addFeatureCommandsSection(*form, environment, SettingsTab::ai, aiAnchor("Commands")).section;

    // Default model.
    const SettingsAnchor defaultAnchor = aiAnchor("Default");
    SettingsFormSection* defaults = form->addSection(defaultAnchor);
    // While no local model server answers, the section says so first; opening the pane looks
    // again, so a server started since shows.
    if (environment.probeLocalModel)
        environment.probeLocalModel();
    SettingsRow::Options onDevice;
    onDevice.title = aiPaneText("Local Model");
    onDevice.subtitle = onDeviceUnavailableMessage(OnDeviceModel::Availability::notEnabled).value_or(QString());
    // The local model's symbol beside the sentence, drawn in the secondary colour of each paint.
    onDevice.icon = new SettingsSymbolMark(QStringLiteral("apple.intelligence"), 16, SettingsSymbolMark::role(QPalette::PlaceholderText));
    onDevice.icon->setObjectName(QStringLiteral("aiLocalModelSymbol"));
    onDevice.alignment = Qt::AlignTop;
    auto* onDeviceRow = new SettingsRow(*form, std::move(onDevice));
    onDeviceRow->setObjectName(QStringLiteral("aiLocalModelProblem"));
    defaults->addRow(onDeviceRow);
    AIModelSelectionRows::Options pickerOptions;
    pickerOptions.select = [settings](const std::optional<AIModelSelection>& selection) {
        if (selection)
            settings->selectDefaultModel(*selection);
    };
    pickerOptions.agentOffers = [agents] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
    auto* modelPicker = new AIModelSelectionRows(*settings, std::move(pickerOptions));
    modelPicker->setObjectName(QStringLiteral("aiDefaultModel"));
    modelPicker->setSelection(settings->defaultModel());
    SettingsRow::Options modelRow;
    modelRow.title = aiPaneText("Default model");
    modelRow.anchor = defaultAnchor;
    modelRow.trailing = modelPicker;
    defaults->addRow(new SettingsRow(*form, std::move(modelRow)));
    // The effort has a row of its own, shown while the chosen model offers efforts, so that the
    // settings search finds it.
    QComboBox* effort = modelPicker->effortPicker();
    SettingsRow::Options effortOptions;
    effortOptions.title = aiPaneText("Reasoning effort");
    effortOptions.anchor = defaultAnchor;
    effortOptions.trailing = effort;
    auto* effortRow = new SettingsRow(*form, std::move(effortOptions));
    effortRow->setObjectName(QStringLiteral("aiReasoningEffortRow"));
    defaults->addRow(effortRow);
    effortRow->setVisible(!effort->isHidden());
    effort->installEventFilter(new RowFollowsControl(effortRow, effort));
    auto refreshModels = [settings, modelPicker, providers, agents, subscription, defaults, onDeviceRow] {
        modelPicker->setSelection(settings->defaultModel());
        providers->subtitleLabel()->setText(aiProvidersSummary(subscription, *settings, agents));
        onDeviceRow->setVisible(!settings->isAppleIntelligenceAvailable());
        defaults->setFooter(aiDefaultModelFooter(settings->defaultModel()));
    };
    refreshModels();
    form->keep(settings->observe([modelPicker, refreshModels](AISettingsProperty) {
        QMetaObject::invokeMethod(modelPicker, refreshModels, Qt::QueuedConnection);
    }));
    if (agents)
        QObject::connect(agents, &InstalledAIManager::statusesChanged, modelPicker, refreshModels);

    // This process checks the agents that are switched on while AI or quick actions are on, and
    // lets go of the others: on every opening of the pane and whenever either changes. An agent
    // switched off is no longer counted as ready.
    const auto refreshAgents = [settings, agents, &appSettings] {
        if (!agents)
            return;
        const bool wanted = appSettings.aiEnabled.value() || appSettings.quickActionsEnabled.value();
        agents->refreshAll(wanted ? settings->enabledInstalledProviders() : std::set<InstalledAIKind>{});
    };
    refreshAgents();
    form->keep(appSettings.aiEnabled.observe(
        [form, refreshAgents](const bool&) { QMetaObject::invokeMethod(form, refreshAgents, Qt::QueuedConnection); }));

    // The default model follows the agents: their switches, the subscription and their statuses.
    const auto reconcile = [settings, agents, subscription] { reconcileDefaultModel(subscription, agents, *settings); };
    form->keep(settings->observe([form, refreshAgents, reconcile](AISettingsProperty property) {
        if (property != AISettingsProperty::enabledInstalledProviders)
            return;
        QMetaObject::invokeMethod(form, [refreshAgents, reconcile] {
            refreshAgents();
            reconcile();
        }, Qt::QueuedConnection);
    }));
    if (agents)
        QObject::connect(agents, &InstalledAIManager::statusesChanged, form, reconcile);
    if (subscription) {
        QObject::connect(subscription, &ChatGPTSubscriptionManager::changed, form, reconcile);
        QObject::connect(subscription, &ChatGPTSubscriptionManager::changed, modelPicker, refreshModels);
    }

    SettingsFormSection* agentSection = addInstalledAgentsSection(*form, environment, *settings);
    const std::vector<QWidget*> chatSections = addAIChatSections(*form, environment, context.presenter);
    SettingsFormSection* mcp = addMCPServersSection(*form, context);

    const auto applySwitch = [commands, defaults, agentSection, chatSections, mcp, &appSettings] {
        if (mcp)
            setSettingsSectionUsable(mcp, appSettings.aiEnabled.value());
        setSettingsSectionUsable(commands, appSettings.aiEnabled.value());
        setSettingsSectionUsable(defaults, appSettings.aiEnabled.value());
        setSettingsSectionUsable(agentSection, appSettings.aiEnabled.value());
        for (QWidget* section : chatSections)
            setSettingsSectionUsable(section, appSettings.aiEnabled.value());
    };
    applySwitch();
    form->keep(appSettings.aiEnabled.observe([applySwitch](const bool&) { applySwitch(); }));
    form->addStretch();
    return form;
}

} // namespace kv
