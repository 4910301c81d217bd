// Quick actions in the running program; see quick_actions.h.

#include "app/features/quick_actions.h"

#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action.h"
#include "app/features/quick_actions_app.h"
#include "hotkeys/hot_key_services.h"
#include "settings/app_settings.h"

namespace kv {

// Connects the quick actions to the program's command tables, shortcut manager and start and stop
// steps. Built-in commands and custom shortcuts both end at the coordinator inside one
// AppQuickActions object, which is made on first need, at the latest by the start step. Custom
// actions are looked up in the store at each call, so edits count at once. The shutdown step
// cancels a run but keeps the object; release() drops it.
QuickActionsFeature::QuickActionsFeature(CoreServices& services, QuickActionStores stores)
    : m_services(services), m_stores(std::move(stores)), m_self(std::make_shared<QuickActionsFeature*>(this))
{
}

QuickActionsFeature::~QuickActionsFeature()
{
    release();
}

// Runs from the teardown step and again from the destructor, so each line must be harmless when
// repeated. Clearing the pointer inside m_self disarms handed-out callbacks even while the feature
// itself still exists.
void QuickActionsFeature::release()
{
    *m_self = nullptr;
    m_services.hotKeys.manager.onRunQuickAction = nullptr;
    m_quickActions.reset();
}

AppQuickActions& QuickActionsFeature::quickActions()
{
    if (!m_quickActions)
        m_quickActions = std::make_unique<AppQuickActions>(m_services, m_stores);
    return *m_quickActions;
}

std::vector<FeatureStep> QuickActionsFeature::startSteps()
{
    // After the text injector; the built-ins and custom entries follow the switch.
    return {{"quickActions", [this] {
                 m_services.hotKeys.manager.onRunQuickAction = [weak = std::weak_ptr<QuickActionsFeature*>(m_self)](const QUuid& id) {
                     // Both checks are needed: lock() fails once the feature is destroyed, and the
                     // inner pointer is null after release().
                     if (auto self = weak.lock(); self && *self)
                         (*self)->quickActions().coordinator().runEntry(id);
                 };
                 quickActions().start();
             }}};
}

std::vector<FeatureStep> QuickActionsFeature::shutdownSteps()
{
    return {{"stopQuickActions", [this] {
                 // Tests the member instead of calling quickActions(), which would build the
                 // object just to cancel nothing.
                 if (m_quickActions)
                     m_quickActions->coordinator().cancel();
             }}};
}

void QuickActionsFeature::fillTables(FeatureTables& tables)
{
    // The four built-ins work on the selection of the window in front.
    for (BuiltInQuickAction action : kAllBuiltInQuickActions) {
        // Summarize is the fallback branch, so a new built-in needs its own case here or it would
        // share that command's entry.
        const CommandID command = action == BuiltInQuickAction::fixGrammar  ? CommandID::fixGrammar
                                  : action == BuiltInQuickAction::rewrite   ? CommandID::rewrite
                                  : action == BuiltInQuickAction::translate ? CommandID::translate
                                                                            : CommandID::summarize;
        tables.commands[command] = [this, action] { quickActions().coordinator().run(QuickAction::builtIn(action)); };
    }
    HotKeyKindRunner& kind = tables.hotKeyKinds[HotKeyAction::Kind::quickAction];
    kind.allows = [this](const HotKeyAction& action) {
        return m_services.settings.quickActionsEnabled.value() && m_stores.customActions.action(action.uuid()).has_value();
    };
    kind.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const auto custom = m_stores.customActions.action(action.uuid()))
            return custom->name;
        return std::nullopt;
    };
}

void QuickActionsFeature::finishQuit(std::function<void()> done)
{
    // Waits on the store alone, so it does not need m_quickActions to exist.
    m_stores.customActions.whenWritten(std::move(done));
}

std::vector<FeatureStep> QuickActionsFeature::teardownSteps()
{
    return {{"quickActions", [this] { release(); }}};
}

} // namespace kv
