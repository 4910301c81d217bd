// AI chat in the running program; see ai_chat.h.

#include "app/features/ai_chat.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/window/chat_palette_menus.h"
#include "app/app_core.h"
#include "app/app_quick_ai.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"

#include <QCoreApplication>

namespace kv {

AIChatFeature::AIChatFeature(CoreServices& services, AppCore& core) : m_services(services), m_core(core) {}

AIChatFeature::~AIChatFeature() = default;

std::vector<FeatureStep> AIChatFeature::startSteps()
{
    // The commands, the presets, the conversation list and the retention prune.
    return {{"aiChat", [this] { start(); }}};
}

void AIChatFeature::start()
{
    AppCore& core = m_core;
    QObject::connect(&core.chatHistory, &ChatHistoryStore::saveFailed, &m_context, [this] {
        m_services.showFailure(QCoreApplication::translate("AIChat", "The chat could not be saved. It will be saved whole at its next change."));
    });
    m_retentionSubscription = core.aiSettings.observe([this](AISettingsProperty property) {
        if (property == AISettingsProperty::retention)
            m_core.aiChatCoordinator().pruneByRetention();
    });
    core.aiChatCoordinator().start();
}

std::vector<FeatureStep> AIChatFeature::shutdownSteps()
{
    // Running replies end as cancelled and are saved; the database closes.
    return {{"stopAIChats", [this] {
                 if (m_core.hasAIChatCoordinator())
                     m_core.aiChatCoordinator().shutdown();
                 m_core.chatHistory.close();
             }}};
}

void AIChatFeature::followSettings()
{
    // Switched on it starts again, switched off it stops and closes the database.
    m_services.observe({trackValue(m_services.settings.aiEnabled)}, [this] {
        m_core.aiChatCoordinator().start();
        // Off: the palette leaves the AI screens for the launcher.
        if (!m_services.settings.aiEnabled.value())
            m_core.quickAICoordinator().leaveAI();
    });
}

void AIChatFeature::registerScreens(PaletteAssembly& palette)
{
    m_core.registerAIScreen(palette);
}

void AIChatFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The Quick AI header's model, reasoning and attachments menus, over the palette's chat.
        {
            const auto aiMenus = [this] {
                AIChatCoordinator& coordinator = m_core.aiChatCoordinator();
                return AIChatPaletteMenus{coordinator, coordinator.chats().quickAI(),
                                          aiModelOptionGroups(m_core.aiSettings, m_core.agentOffers()),
                                          [this] { m_services.showSettings(SettingsRequest{QStringLiteral("ai"), {}, {}}); }};
            };
            const auto isAIMenu = [this](OpenMenu::Kind kind) {
                return m_services.settings.aiEnabled.value() && (kind == OpenMenu::Kind::aiModel || kind == OpenMenu::Kind::aiReasoning ||
                                                      kind == OpenMenu::Kind::aiAttachments);
            };
            hooks.menuModel = [aiMenus, isAIMenu, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
                if (!isAIMenu(kind))
                    return earlier ? earlier(kind) : std::nullopt;
                const AIChatPaletteMenus menus = aiMenus();
                if (kind == OpenMenu::Kind::aiModel)
                    return menus.modelMenuItems();
                if (kind == OpenMenu::Kind::aiReasoning)
                    return menus.reasoningMenuItems();
                return menus.attachmentMenuItems();
            };
            const auto refreshMenuAgents = [this, aiMenus] {
                m_core.recheckInstalledAI([this, aiMenus] {
                    if (!m_core.hasPalette())
                        return;
                    RootPaletteController& root = m_core.paletteAssembly().root;
                    if (root.openMenu() && root.openMenu()->kind == OpenMenu::Kind::aiModel)
                        root.setMenuSelection(aiMenus().modelMenuSelection());
                });
            };
            hooks.headerMenuRow = [aiMenus, isAIMenu, refreshMenuAgents,
                                       earlier = std::move(hooks.headerMenuRow)](OpenMenu::Kind kind) -> std::optional<int> {
                if (!isAIMenu(kind))
                    return earlier ? earlier(kind) : std::nullopt;
                const AIChatPaletteMenus menus = aiMenus();
                if (kind == OpenMenu::Kind::aiModel) {
                    // The model menu opens: the agents are asked again, and once they have
                    // answered an open model menu shows what they offer now.
                    refreshMenuAgents();
                    return menus.modelMenuSelection();
                }
                if (kind == OpenMenu::Kind::aiReasoning)
                    return menus.reasoningMenuSelection();
                // The attachments menu is offered only while files are staged.
                if (menus.chat.pendingAttachments().empty())
                    return std::nullopt;
                return 0;
            };
        }
}

} // namespace kv
