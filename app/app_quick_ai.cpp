#include "app/app_quick_ai.h"

#include "app/app_core.h"
#include "app/app_window_switcher.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"

namespace kv {

namespace {

std::optional<qint64> newChatAfterSeconds(AINewChatAfter after)
{
    switch (after) {
    case AINewChatAfter::twoMinutes: return 120;
    case AINewChatAfter::fiveMinutes: return 300;
    case AINewChatAfter::tenMinutes: return 600;
    case AINewChatAfter::thirtyMinutes: return 1800;
    case AINewChatAfter::never: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void QuickAICoordinator::ask(const QString& query)
{
    if (!m_core.settings.aiEnabled.value())
        return;
    if (query.trimmed().isEmpty()) {
        open();
        return;
    }
    AIChatState& chat = m_core.aiChats.quickAI();
    chat.stopReply();
    chat.newChat();
    AIChatCoordinator& coordinator = m_core.aiChatCoordinator();
    coordinator.refreshModelsIfNeeded();
    m_core.paletteCoordinator().open(PaletteMode::ai, false);
    m_core.palette.setQuery(QString());
    // Sent as typed: surrounding spaces are the user's.
    coordinator.send(query, chat);
}

void QuickAICoordinator::open()
{
    if (!m_core.settings.aiEnabled.value())
        return;
    if (m_core.hasPalette() && m_core.paletteCoordinator().isShowing(PaletteMode::ai)) {
        endSessions();
        hidePalette(true);
        return;
    }
    prepareChat();
    m_core.aiChatCoordinator().refreshModelsIfNeeded();
    m_core.paletteCoordinator().open(PaletteMode::ai, false);
}

void QuickAICoordinator::prepareChat()
{
    AIChatState& chat = m_core.aiChats.quickAI();
    if (chat.isStreaming())
        return;
    const auto& conversations = m_core.aiChats.history().conversations();
    const ChatConversation* recent = conversations.empty() ? nullptr : &conversations.front();
    const bool hasMessages = !chat.session().messages.empty();
    std::optional<QDateTime> lastActivity;
    if (hasMessages)
        lastActivity = chat.session().updatedAt;
    else if (recent)
        lastActivity = recent->updatedAt;
    const AISettingsStore& ai = m_core.aiSettings;
    if (ai.opensTo() == AIOpensTo::recent && lastActivity) {
        const auto limit = newChatAfterSeconds(ai.newChatAfter());
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_core.clock().now().time_since_epoch()).count(), Qt::UTC);
        if (!limit || lastActivity->secsTo(now) < *limit) {
            if (!hasMessages && chat.pendingAttachments().empty() && recent)
                m_core.aiChats.openConversation(recent->id);
            return;
        }
    }
    if (hasMessages) {
        chat.stopReply();
        chat.newChat();
    }
}

bool QuickAICoordinator::pasteAttachments(const QStringList& paths)
{
    if (!m_core.settings.aiEnabled.value() || paths.isEmpty())
        return false;
    open();
    return m_core.aiChatCoordinator().pasteAttachments(paths, m_core.aiChats.quickAI());
}

void QuickAICoordinator::moveToChatWindow()
{
    const QString query = m_core.palette.query();
    m_core.palette.setQuery(QString());
    endSessions();
    hidePalette(false);
    m_core.aiChats.continueInWindow(query);
    m_core.showAIChatWindow(false);
}

void QuickAICoordinator::copyLastResponse()
{
    if (auto text = m_core.aiChats.quickAI().lastReplyText(); text && !text->isEmpty())
        (void)pasteboardTextWriter(m_core.pasteboard())(*text);
}

void QuickAICoordinator::openConversation(const QUuid& id)
{
    endSessions();
    hidePalette(false);
    m_core.openAIChat(id);
}

void QuickAICoordinator::leaveAI()
{
    if (!m_core.hasPalette())
        return;
    const PaletteMode mode = m_core.palette.mode();
    if (mode == PaletteMode::ai || mode == PaletteMode::aiHistory)
        m_core.palette.reset(PaletteMode::launcher);
}

void QuickAICoordinator::endSessions()
{
    if (m_core.m_windowSwitcher)
        m_core.m_windowSwitcher->paletteDidHide();
}

void QuickAICoordinator::hidePalette(bool restoreFocus)
{
    if (m_core.m_palette && m_core.m_palette->window.isPanelVisible())
        m_core.m_palette->window.hide(restoreFocus);
}

} // namespace kv
