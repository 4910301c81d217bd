#include "ai/chat/ai_chat_coordinator.h"

#include "ai/chat/chat_preset_store.h"
#include "ai/chat/system_instructions.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace kv {

namespace {

const char* kNamingInstructions = "Name this conversation in three to six words. Reply with the title only: no quotes, "
                                  "no trailing punctuation, no preamble.";

std::optional<qint64> retentionSeconds(AIRetention retention)
{
    switch (retention) {
    case AIRetention::week: return 604800;
    case AIRetention::month: return 2592000;
    case AIRetention::threeMonths: return 7776000;
    case AIRetention::forever: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

AIChatCoordinator::AIChatCoordinator(AIChatCoordinatorEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
}

AIChatCoordinator::~AIChatCoordinator() { cancelNaming(); }

bool AIChatCoordinator::isModelAvailable(const AIModelSelection& model) const
{
    switch (model.kind) {
    case AIModelSelection::Case::appleIntelligence: return m_env.aiSettings.isAppleIntelligenceAvailable();
    case AIModelSelection::Case::api:
        return m_env.aiSettings.connection(model.connection).has_value() && m_env.aiSettings.isEnabled(model.source());
    default: return m_env.aiSettings.isEnabled(model.source());
    }
}

std::optional<AIModelSelection> AIChatCoordinator::currentModel(const AIChatState& state) const
{
    if (state.session().model && isModelAvailable(*state.session().model))
        return state.session().model;
    return m_env.aiSettings.defaultModel();
}

qint64 AIChatCoordinator::historyBudget(const std::optional<AIModelSelection>& model)
{
    return model && model->kind == AIModelSelection::Case::appleIntelligence ? kOnDeviceHistoryBudget : kHistoryBudget;
}

std::optional<QString> AIChatCoordinator::instructions(const AIChatState& state) const
{
    const auto model = currentModel(state);
    const AISettingsStore& s = m_env.aiSettings;
    const auto& stamp = state.session().preset;
    if (!stamp)
        return systemInstructions(s.systemPrompt(), s.systemPromptEnabled(), s.choicesEnabled(), model);
    if (model && model->kind == AIModelSelection::Case::appleIntelligence)
        return std::nullopt;
    const QString presetInstructions = stamp->instructions.trimmed();
    if (s.systemPromptEnabled())
        return systemInstructions(presetInstructions, true, s.choicesEnabled(), model);
    return presetInstructions.isEmpty() ? std::nullopt : std::optional(presetInstructions);
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError> AIChatCoordinator::replyProvider(const AIChatState& state) const
{
    const auto model = currentModel(state);
    if (!model)
        return std::unexpected(AIProviderError::unavailable(tr("Choose a default AI model in Settings.")));
    // Tools come with the MCP servers; until they are part of the program a reply has none.
    return m_env.makeProvider(*model);
}

std::optional<QString> AIChatCoordinator::resolveProvider(const AIChatState& state) const
{
    auto provider = replyProvider(state);
    if (!provider)
        return provider.error().errorDescription();
    return std::nullopt;
}

bool AIChatCoordinator::send(const QString& text, AIChatState& state)
{
    if (!m_env.aiEnabled())
        return false;
    auto provider = replyProvider(state);
    if (!provider) {
        state.setNotice(provider.error().errorDescription());
        return false;
    }
    const auto model = currentModel(state);
    bool webSearch = false;
    if (model && model->kind == AIModelSelection::Case::api && m_env.aiSettings.webSearchEnabled())
        if (const auto connection = m_env.aiSettings.connection(model->connection))
            webSearch = connection->capabilities(model->model).offersWebSearch;
    if (!state.submit(text, std::move(*provider), model, webSearch, instructions(state), historyBudget(model),
                      std::nullopt))
        return false;
    startNamingIfNeeded(state);
    return true;
}

void AIChatCoordinator::regenerate(AIChatState& state)
{
    if (!m_env.aiEnabled())
        return;
    auto provider = replyProvider(state);
    if (!provider) {
        state.setNotice(provider.error().errorDescription());
        return;
    }
    if (state.isStreaming())
        return;
    ChatSession session = state.session();
    if (!session.dropTrailingReply())
        return;
    const auto model = currentModel(state);
    if (model)
        session.model = model;
    state.replaceSession(std::move(session));
    state.setNotice(std::nullopt);
    bool webSearch = false;
    if (model && model->kind == AIModelSelection::Case::api && m_env.aiSettings.webSearchEnabled())
        if (const auto connection = m_env.aiSettings.connection(model->connection))
            webSearch = connection->capabilities(model->model).offersWebSearch;
    state.beginReply(std::move(*provider), webSearch, instructions(state), historyBudget(model));
}

void AIChatCoordinator::start()
{
    const bool enabled = m_env.aiEnabled();
    if (m_env.showAICommands)
        m_env.showAICommands(enabled);
    if (enabled) {
        if (m_env.presets)
            m_env.presets->reload();
        // After the start has returned: the list of stored chats, then the retention prune.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_env.aiEnabled())
                return;
            m_env.chats.history().reload();
            pruneByRetention();
        }, Qt::QueuedConnection);
        return;
    }
    cancelNaming();
    m_env.chats.resetAll();
    m_env.chats.history().close();
}

void AIChatCoordinator::pruneByRetention()
{
    if (!m_env.aiEnabled())
        return;
    const auto seconds = retentionSeconds(m_env.aiSettings.retention());
    if (!seconds)
        return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(m_env.clock.now().time_since_epoch()).count();
    m_env.chats.history().prune(QDateTime::fromMSecsSinceEpoch(now - *seconds * 1000, Qt::UTC));
}

void AIChatCoordinator::replyFinished(AIChatState& state) { startNamingIfNeeded(state); }

void AIChatCoordinator::startNamingIfNeeded(AIChatState& state)
{
    const QUuid id = state.session().id;
    const auto stored = m_env.chats.history().conversation(id);
    if (!stored || stored->customTitle || stored->generatedTitle)
        return;
    const auto excerpt = state.session().namingExcerpt();
    if (!excerpt || m_naming.contains(id))
        return;
    const auto model = currentModel(state);
    if (!model)
        return;
    auto provider = m_env.makeProvider(*model);
    if (!provider)
        return;
    AIRequest request;
    request.instructions = QString::fromUtf8(kNamingInstructions);
    AIMessage message;
    message.role = AIMessage::Role::user;
    message.text = *excerpt;
    request.messages.push_back(std::move(message));
    request.maxOutputTokens = 32000;
    auto stream = (*provider)->stream(request);
    m_naming[id] = stream;
    auto answer = std::make_shared<QString>();
    QPointer<AIChatCoordinator> self(this);
    // Every failure is silent: the chat keeps its derived title.
    stream->setHandlers(
        [answer, provider = *provider](const AIStreamEvent& event) {
            if (event.kind == AIStreamEvent::Kind::text)
                *answer += event.text;
        },
        [self, id, answer, stream = std::weak_ptr<AIEventStream>(stream)](const std::optional<AIProviderError>& error) {
            if (!self)
                return;
            auto it = self->m_naming.find(id);
            if (it == self->m_naming.end() || it->second != stream.lock())
                return;
            self->m_naming.erase(it);
            if (error)
                return;
            if (const auto title = ChatTitle::clean(*answer))
                self->m_env.chats.history().setGeneratedTitle(*title, id);
        });
}

void AIChatCoordinator::cancelNaming()
{
    for (auto& [id, stream] : std::exchange(m_naming, {}))
        stream->cancel();
}

void AIChatCoordinator::openConversation(const QUuid& id)
{
    if (!m_env.chats.openConversationInWindow(id) && m_env.showFailure)
        m_env.showFailure(tr("That chat could not be opened."));
}

void AIChatCoordinator::shutdown()
{
    cancelNaming();
    for (AIChatState* state : m_env.chats.liveStates())
        state->stopReply();
}

std::optional<QString> AIChatCoordinator::savePreset(const ChatPreset& preset)
{
    if (!m_env.presets)
        return chatPresetErrorMessage(ChatPresetError::storageUnavailable);
    if (auto saved = m_env.presets->update(preset); !saved)
        return chatPresetErrorMessage(saved.error());
    const auto stored = m_env.presets->preset(preset.id);
    for (AIChatState* state : m_env.chats.liveStates())
        state->refreshPreset(preset.id, stored);
    return std::nullopt;
}

void AIChatCoordinator::deletePreset(const QUuid& id)
{
    if (!m_env.presets)
        return;
    if (auto removed = m_env.presets->remove(id); !removed) {
        if (m_env.showFailure)
            m_env.showFailure(chatPresetErrorMessage(removed.error()));
        return;
    }
    for (AIChatState* state : m_env.chats.liveStates())
        state->refreshPreset(id, std::nullopt);
}

} // namespace kv
