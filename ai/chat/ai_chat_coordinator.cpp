/*
 * Runs the AI chats: settles the model, builds the provider that answers, sends and regenerates
 * replies, names chats, stages attachments and exports or copies what was said. The coordinator
 * reaches settings, chats, presets, clipboard and dialogs through m_env, whose optional hooks are
 * tested before use. Most decisions start from currentModel, and capabilities then limits tools,
 * web search and attachments to what that model takes. Sending splits off a leading mention, makes
 * the provider, submits to the chat state and then tries to name the chat. Naming requests live in
 * m_naming, one per chat id, and late callbacks must prove that their task is still running before
 * they store a title.
 */
#include "ai/chat/ai_chat_coordinator.h"

#include "ai/chat/chat_attachments.h"
#include "ai/chat/chat_preset_store.h"
#include "ai/chat/system_instructions.h"

#include "platform/async.h"
#include "platform/pasteboard.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace kv {

namespace {

// Counted in UTF-16 units of the collected answer, and tested after each piece of text is
// appended. An answer of 1990 units that gains 20 more stands at 2010 and is dropped.
constexpr qsizetype kMaxNamingAnswer = 2000;

const char* kNamingInstructions = "Name this conversation in three to six words. Reply with the title only: no quotes, "
                                  "no trailing punctuation, no preamble.";

// How long chats are kept, in seconds; nullopt means without limit. A day is 86400 seconds, so a
// week is 7 × 86400 = 604800, a month counts as 30 days and three months as 90.
std::optional<qint64> retentionSeconds(AIRetention retention)
{
    switch (retention) {
    case AIRetention::week: return 604800;
    case AIRetention::month: return 2592000;
    case AIRetention::threeMonths: return 7776000;
    case AIRetention::forever: return std::nullopt;
    }
    // Only a value outside the enumerators gets here, and it is treated like forever, so nothing
    // is pruned on its account.
    return std::nullopt;
}

} // namespace

AIChatCoordinator::AIChatCoordinator(AIChatCoordinatorEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
}

AIChatCoordinator::~AIChatCoordinator() { cancelNaming(); }

// Tells whether a chat may go on using the model stored in it. An API model needs both its
// connection and its name in that connection's list; an agent's model needs only its source to be
// enabled, so a model name the agent no longer offers still passes.
bool AIChatCoordinator::isModelAvailable(const AIModelSelection& model) const
{
    switch (model.kind) {
    // Whether this computer has the on-device model is asked when its provider is made.
    case AIModelSelection::Case::appleIntelligence: return true;
    case AIModelSelection::Case::api: {
        const auto connection = m_env.aiSettings.connection(model.connection);
        return connection && connection->models.contains(model.model);
    }
    default: return m_env.aiSettings.isEnabled(model.source());
    }
}

AIAgentOffers AIChatCoordinator::agentOffers() const
{
    return m_env.agentOffers ? m_env.agentOffers() : AIAgentOffers{};
}

std::vector<AIModelOption> AIChatCoordinator::modelOptions() const
{
    return chatModelOptions(m_env.aiSettings, agentOffers());
}

QString AIChatCoordinator::modelTitle(const std::optional<AIModelSelection>& selection,
                                      const std::vector<AIModelOption>& options) const
{
    return chatModelTitle(selection, options);
}

AIMenuIcon AIChatCoordinator::modelIcon(const std::optional<AIModelSelection>& selection) const
{
    return chatModelIcon(selection, m_env.aiSettings);
}

// The chat takes the model in every case, but the shared default follows only if an API model is
// still listed by its connection. Choosing a model in one chat therefore also moves the chats that
// fall back on the default.
void AIChatCoordinator::adoptModel(const AIModelSelection& model, AIChatState& state)
{
    state.setModel(model);
    if (model.kind == AIModelSelection::Case::api) {
        const auto connection = m_env.aiSettings.connection(model.connection);
        if (!connection || !connection->models.contains(model.model))
            return;
    }
    m_env.aiSettings.setDefaultModel(model);
}

void AIChatCoordinator::chooseModel(const AIModelOption& option, AIChatState& state)
{
    adoptModel(aiValidatedSelection(option.selection, m_env.aiSettings, agentOffers()), state);
}

std::vector<AIEffortChoice> AIChatCoordinator::effortOptions(const AIChatState& state) const
{
    const auto model = currentModel(state);
    if (!model || model->kind == AIModelSelection::Case::appleIntelligence)
        return {};
    return aiEffortChoices(model, m_env.aiSettings, agentOffers());
}

void AIChatCoordinator::chooseEffort(const std::optional<QString>& effort, AIChatState& state)
{
    const auto model = currentModel(state);
    if (!model)
        return;
    // The effort is part of the selection, so this takes the same path as a model choice: a chat
    // that was following the default now holds a model of its own, and the default can change with
    // it.
    adoptModel(model->withEffort(effort), state);
}

QString AIChatCoordinator::effortTitle(const AIChatState& state) const
{
    const QString reasoning = QCoreApplication::translate("AIChat", "Reasoning");
    const auto model = currentModel(state);
    if (!model || model->kind == AIModelSelection::Case::appleIntelligence || !model->effort)
        return reasoning;
    // A stored effort is shown only while the model still offers it. If the chat holds an effort
    // that is missing from the current choices, the button goes back to the general word.
    for (const AIEffortChoice& choice : effortOptions(state))
        if (choice.id == *model->effort)
            return reasoningEffortTitle(choice.id);
    return reasoning;
}

// One enabled provider that is still starting or being checked is enough. With none enabled, or
// with neither hook set, the answer is false.
bool AIChatCoordinator::isLoadingModels() const
{
    const auto& kinds = m_env.aiSettings.enabledInstalledProviders();
    return std::any_of(kinds.begin(), kinds.end(), [this](InstalledAIKind kind) {
        // Codex's models come with the ChatGPT subscription: they are on their way while it starts.
        if (kind == InstalledAIKind::codex && m_env.isCodexStarting && m_env.isCodexStarting())
            return true;
        return m_env.isCheckingAgent && m_env.isCheckingAgent(kind);
    });
}

// Without a default model, the installed agents are refreshed first and the default is picked in
// the callback, or at once when there is no refresh hook. With a default that belongs to an agent,
// only the refresh runs. A default that belongs to no agent needs neither.
void AIChatCoordinator::refreshModelsIfNeeded()
{
    const auto& fallback = m_env.aiSettings.defaultModel();
    if (!fallback) {
        QPointer<AIChatCoordinator> self(this);
        // The refresh may call back after the coordinator is gone, so the callback holds a guarded
        // pointer instead of this.
        auto pick = [self] {
            if (self)
                self->m_env.aiSettings.ensureDefaultModel();
        };
        if (m_env.refreshInstalledAI)
            m_env.refreshInstalledAI(std::move(pick));
        else
            pick();
        return;
    }
    if (fallback->source().agentKind() && m_env.refreshInstalledAI)
        m_env.refreshInstalledAI({});
}

void AIChatCoordinator::toggleToolServer(const QString& slug, AIChatState& state)
{
    ChatToolScope scope = state.toolScope();
    // erase returns the number of entries removed: 1 means the server was left out and is now
    // back, 0 means it was in reach and must be added to the excluded set.
    if (!scope.excluded.erase(slug))
        scope.excluded.insert(slug);
    state.setToolScope(std::move(scope));
}

// The chat's own model wins while it is available. Otherwise the default stands in for it without
// being written to the session, so the chat returns to its own model once that is available again.
// Callers must handle nullopt, since there may be no default.
std::optional<AIModelSelection> AIChatCoordinator::currentModel(const AIChatState& state) const
{
    if (state.session().model && isModelAvailable(*state.session().model))
        return state.session().model;
    return m_env.aiSettings.defaultModel();
}

// True when no chat is live. A single chat without a model, or with one other than Codex or
// Claude, makes it false; OpenCode counts among those, because its tool calls come back through
// this program.
bool AIChatCoordinator::chatsRunTheirOwnTools() const
{
    for (AIChatState* state : m_env.chats.liveStates()) {
        const auto model = currentModel(*state);
        if (!model || (model->kind != AIModelSelection::Case::codex && model->kind != AIModelSelection::Case::claude))
            return false;
    }
    return true;
}

qint64 AIChatCoordinator::historyBudget(const std::optional<AIModelSelection>& model)
{
    // The null test binds tighter than the conditional, so a missing model is never dereferenced
    // and gets the general budget.
    return model && model->kind == AIModelSelection::Case::appleIntelligence ? kOnDeviceHistoryBudget : kHistoryBudget;
}

// A preset's instructions come from the copy stamped on the session and take the place of the
// general system prompt. With the system prompt switched off they are sent alone, trimmed, and
// blank ones count as none. The on-device model gets nothing from a preset.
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

std::optional<ChatAgentToolServers> AIChatCoordinator::toolServerSession(const AIChatState& state,
                                                                         const std::optional<QString>& mention) const
{
    // nullopt means that no tool servers are handed over, either because the model cannot call
    // tools or because the chat has switched them off. The excluded servers travel with the
    // result, so the agent can respect the chat's choice.
    if (!capabilities(state).supportsTools || !state.toolScope().isEnabled)
        return std::nullopt;
    return ChatAgentToolServers{mention, state.toolScope().excluded, state.session().id, false};
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError> AIChatCoordinator::replyProvider(const AIChatState& state,
                                                                                           const std::optional<QString>& mention) const
{
    const auto model = currentModel(state);
    if (!model)
        return std::unexpected(AIProviderError::unavailable(tr("Choose a default AI model in Settings.")));
    // Codex and Claude connect to the tool servers themselves; OpenCode calls this program's
    // tools through its own loop. Both are handed the chat's choice of servers.
    if (model->kind == AIModelSelection::Case::codex || model->kind == AIModelSelection::Case::claude
        || model->kind == AIModelSelection::Case::openCode)
        return m_env.makeProvider(*model, toolServerSession(state, mention));
    // The other models are made without a server session. Where the model belongs to no agent and
    // tools are allowed, the finished provider is wrapped by withTools; a failed provider is
    // returned as it is, so its error reaches the caller.
    auto provider = m_env.makeProvider(*model, std::nullopt);
    if (!provider || model->agentKind() || !m_env.withTools || !capabilities(state).supportsTools
        || !state.toolScope().isEnabled)
        return provider;
    return m_env.withTools(std::move(*provider), state.toolScope(), mention);
}

bool AIChatCoordinator::searchesWeb(const AIChatState& state) const
{
    return m_env.aiSettings.webSearchEnabled() && capabilities(state).offersWebSearch;
}

namespace {

// "@handle question" addresses one tool server when the handle is one of `handles`: the handle
// and the question apart; otherwise the whole text is the question.
std::pair<std::optional<QString>, QString> splitMention(const QString& text, const std::set<QString>& handles)
{
    // A text without a known handle is returned untrimmed, exactly as typed; only an addressed
    // question is trimmed.
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'@'))
        return {std::nullopt, text};
    // For "@Docs how?" the scan stops at index 5, giving the handle "docs" and the question
    // "how?". The typed handle is lowered before the lookup, so the handles in the set must be
    // lower case to match.
    qsizetype end = 1;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    const QString handle = trimmed.mid(1, end - 1).toLower();
    if (handle.isEmpty() || !handles.contains(handle))
        return {std::nullopt, text};
    return {handle, trimmed.mid(end).trimmed()};
}

} // namespace

// The result is the error, not the provider: nullopt means that one could be made. The provider
// itself is discarded, and replyProvider makes a new one when a message is sent.
std::optional<QString> AIChatCoordinator::resolveProvider(const AIChatState& state) const
{
    const auto model = currentModel(state);
    if (!model)
        return tr("Choose a default AI model in Settings.");
    auto provider = m_env.makeProvider(*model, std::nullopt);
    if (!provider)
        return provider.error().errorDescription();
    return std::nullopt;
}

std::optional<QString> AIChatCoordinator::addressedServer(const QString& draft) const
{
    return splitMention(draft, m_env.toolHandles ? m_env.toolHandles() : std::set<QString>{}).first;
}

// False means that the question was not taken: AI is off, no provider could be made, or the state
// refused the submission. Only the provider's error leaves a notice here.
bool AIChatCoordinator::send(const QString& text, AIChatState& state)
{
    if (!m_env.aiEnabled())
        return false;
    const auto [mention, question] = splitMention(text, m_env.toolHandles ? m_env.toolHandles() : std::set<QString>{});
    // Made before the submission, so a provider that fails leaves the conversation as it was,
    // without a question that nobody answers.
    auto provider = replyProvider(state, mention);
    if (!provider) {
        state.setNotice(provider.error().errorDescription());
        return false;
    }
    const auto model = currentModel(state);
    if (!state.submit(question, std::move(*provider), model, searchesWeb(state), instructions(state), historyBudget(model),
                      mention))
        return false;
    startNamingIfNeeded(state);
    return true;
}

void AIChatCoordinator::regenerate(AIChatState& state)
{
    if (!m_env.aiEnabled())
        return;
    // The reply answers the same server the question addressed.
    std::optional<QString> mention;
    // Walks back to the latest question and stops there even if it addressed no server; an older
    // mention must not carry over to this reply.
    for (auto it = state.session().messages.rbegin(); it != state.session().messages.rend(); ++it)
        if (it->role == ChatMessage::Role::user) {
            mention = it->toolScope;
            break;
        }
    auto provider = replyProvider(state, mention);
    if (!provider) {
        state.setNotice(provider.error().errorDescription());
        return;
    }
    if (state.isStreaming())
        return;
    // The changes are made on a copy. If there is no trailing reply to drop, the function returns
    // and the chat's session stays untouched.
    ChatSession session = state.session();
    if (!session.dropTrailingReply())
        return;
    // The session records the model that writes the new reply, which may be the default standing
    // in for one that is no longer available.
    const auto model = currentModel(state);
    if (model)
        session.model = model;
    // The new session must be in place before beginReply, because searchesWeb and instructions
    // read the model and preset from the state.
    state.replaceSession(std::move(session));
    state.setNotice(std::nullopt);
    state.beginReply(std::move(*provider), searchesWeb(state), instructions(state), historyBudget(model));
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
            // Tested again because the call is queued, and AI may have been switched off between
            // the start and this moment.
            if (!m_env.aiEnabled())
                return;
            m_env.chats.history().reload();
            pruneByRetention();
        }, Qt::QueuedConnection);
        return;
    }
    // Naming ends before the history is closed, so no late title is written into it.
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
    // The cutoff is worked out in milliseconds: a week takes 604800 × 1000 = 604800000 from the
    // current time. The product is 64-bit, which three months need, since 7776000000 does not fit
    // in 32 bits.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(m_env.clock.now().time_since_epoch()).count();
    m_env.chats.history().prune(QDateTime::fromMSecsSinceEpoch(now - *seconds * 1000, Qt::UTC));
}

// A second chance to name the chat, for when the attempt made on sending could not start or
// brought no title. A chat that has a title or a running request is left alone.
void AIChatCoordinator::replyFinished(AIChatState& state) { startNamingIfNeeded(state); }

// One chat's naming request: the Claude agent's own title run, then the title request of the
// chat's provider; cancelling the task ends whichever of them runs.
struct AIChatCoordinator::NamingTask {
    std::shared_ptr<AIEventStream> stream;
    std::function<void()> stopAgent;
    bool cancelled = false;
    void cancel()
    {
        // Set before anything is stopped, because stopping can run the callbacks at once, and they
        // look at this flag to know that their result is no longer wanted.
        cancelled = true;
        // The function is taken out of the task before it is called, so a second cancel finds
        // nothing left to stop. The stream below is handled the same way.
        if (auto stop = std::exchange(stopAgent, nullptr))
            stop();
        if (auto s = std::exchange(stream, nullptr))
            s->cancel();
    }
};

void AIChatCoordinator::startNamingIfNeeded(AIChatState& state)
{
    const QUuid id = state.session().id;
    const auto stored = m_env.chats.history().conversation(id);
    // Only a chat already in the history can be named, and neither a title the user gave nor one
    // generated earlier is replaced.
    if (!stored || stored->customTitle || stored->generatedTitle)
        return;
    const auto excerpt = state.session().namingExcerpt();
    // An entry in m_naming means that a request is already running, which keeps the calls from
    // send and replyFinished from starting two for one chat.
    if (!excerpt || m_naming.contains(id))
        return;
    const auto model = currentModel(state);
    if (!model)
        return;
    // A Codex title request sees the servers of the chat's first question, but runs none of them.
    std::optional<ChatAgentToolServers> tools;
    if (model->kind == AIModelSelection::Case::codex) {
        std::optional<QString> mention;
        // Searches from the front, unlike regenerate: the title request follows the first question
        // and its mention, even when that question addressed no server.
        for (const ChatMessage& m : state.session().messages)
            if (m.role == ChatMessage::Role::user) {
                mention = m.toolScope;
                break;
            }
        tools = toolServerSession(state, mention);
        if (tools)
            tools->refuseCalls = true;
    }
    auto task = std::make_shared<NamingTask>();
    // Entered before any request starts, because the stream's end handler accepts a result only if
    // this task is the one listed for the chat. The map owns the task, and the callbacks hold weak
    // pointers, so erasing the entry lets it go.
    m_naming[id] = task;
    // Stop ends every request of the chat, this one too; a chat the state has since left keeps
    // its naming.
    const std::weak_ptr<NamingTask> weak(task);
    QPointer<AIChatState> target(&state);
    // The connection can outlast the naming it was made for. Its weak pointer then yields null,
    // which cancelNaming ignores, so an old connection cannot cancel a newer request of the same
    // chat.
    connect(&state, &AIChatState::replyStopped, this, [this, id, weak, target] {
        if (target && target->session().id == id)
            cancelNaming(id, weak.lock());
    }, Qt::SingleShotConnection);
    if (model->kind == AIModelSelection::Case::claude && m_env.claudeTitle) {
        QPointer<AIChatCoordinator> self(this);
        task->stopAgent = m_env.claudeTitle(*excerpt, [self, weak, id, model = *model, transcript = *excerpt](
                                                          std::optional<QString> title) {
            const auto running = weak.lock();
            if (!self || !running || running->cancelled)
                return;
            // The agent's run is over, so a later cancel must not try to stop it. Without a title
            // the same task goes on to streamTitle, and remains cancellable through its stream.
            running->stopAgent = nullptr;
            if (title) {
                self->m_naming.erase(id);
                self->m_env.chats.history().setGeneratedTitle(*title, id);
                return;
            }
            self->streamTitle(running, id, model, transcript, std::nullopt);
        });
        return;
    }
    streamTitle(task, id, *model, *excerpt, tools);
}

void AIChatCoordinator::streamTitle(const std::shared_ptr<NamingTask>& task, const QUuid& id,
                                    const AIModelSelection& model, const QString& transcript,
                                    const std::optional<ChatAgentToolServers>& tools)
{
    auto provider = m_env.makeProvider(model, tools);
    if (!provider) {
        // Removing the entry lets a later reply try again; left in place, it would block every
        // further naming of this chat.
        m_naming.erase(id);
        return;
    }
    AIRequest request;
    request.instructions = QString::fromUtf8(kNamingInstructions);
    AIMessage message;
    message.role = AIMessage::Role::user;
    message.text = transcript;
    request.messages.push_back(std::move(message));
    request.maxOutputTokens = 32000;
    auto stream = (*provider)->stream(request);
    // Kept in the task so that cancel can reach the running request. The event handler below
    // captures the provider as well, which keeps it alive as long as that handler exists.
    task->stream = stream;
    auto answer = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    QPointer<AIChatCoordinator> self(this);
    const std::weak_ptr<NamingTask> weak(task);
    // Every failure is silent: the chat keeps its derived title. A title is a few words, so an
    // answer that runs on is a provider gone wrong and is dropped.
    stream->setHandlers(
        [self, id, answer, done, weak, provider = *provider](const AIStreamEvent& event) {
            // Text that arrives after the finished event is not added to the title.
            if (*done)
                return;
            if (event.kind == AIStreamEvent::Kind::finished) {
                *done = true;
                return;
            }
            if (event.kind != AIStreamEvent::Kind::text)
                return;
            *answer += event.text;
            // Cancelling erases the entry and sets the flag, so the end handler cannot store the
            // part collected so far.
            if (answer->size() > kMaxNamingAnswer && self)
                self->cancelNaming(id, weak.lock());
        },
        [self, id, answer, weak](const std::optional<AIProviderError>& error) {
            const auto running = weak.lock();
            if (!self || !running || running->cancelled)
                return;
            auto it = self->m_naming.find(id);
            // The listed task may be a newer one for the same chat. Only the task that still owns
            // the entry may erase it and set a title.
            if (it == self->m_naming.end() || it->second != running)
                return;
            self->m_naming.erase(it);
            if (error)
                return;
            // An answer from which clean can make no title stores nothing. The entry is already
            // gone by then, so a later reply may ask again.
            if (const auto title = ChatTitle::clean(*answer))
                self->m_env.chats.history().setGeneratedTitle(*title, id);
        });
}

void AIChatCoordinator::cancelNaming(const QUuid& id, const std::shared_ptr<NamingTask>& task)
{
    // A null task, a finished one or one that has been replaced is ignored, so a stale callback
    // cannot end the wrong request.
    auto it = m_naming.find(id);
    if (!task || it == m_naming.end() || it->second != task)
        return;
    m_naming.erase(it);
    task->cancel();
}

void AIChatCoordinator::cancelNaming()
{
    // The map is emptied before the first cancel, so a callback that runs during the loop cannot
    // change the container being walked.
    for (auto& [id, task] : std::exchange(m_naming, {}))
        task->cancel();
}

void AIChatCoordinator::openConversation(const QUuid& id)
{
    if (!m_env.chats.openConversationInWindow(id) && m_env.showFailure)
        m_env.showFailure(tr("That chat could not be opened."));
}

void AIChatCoordinator::shutdown()
{
    cancelNaming();
    for (AIChatState* state : m_env.chats.liveStates()) {
        // The reply is stopped before the save, so the session is no longer growing when it is
        // stored.
        state->stopReply();
        state->saveIfUnsaved();
    }
}

// What the model accepts, read anew on each call because the chat's model can change. In the short
// lists the first value stands for images and the last for tools, as the OpenCode case shows.
AIModelCapabilities AIChatCoordinator::capabilities(const AIChatState& state) const
{
    const auto model = currentModel(state);
    if (!model)
        return {};
    switch (model->kind) {
    case AIModelSelection::Case::api:
        if (const auto connection = m_env.aiSettings.connection(model->connection))
            return connection->capabilities(model->model);
        return {};
    case AIModelSelection::Case::codex: return {true, false, true, true};
    case AIModelSelection::Case::claude: return {true, false, false, true};
    case AIModelSelection::Case::openCode: {
        // OpenCode's abilities differ by model and come from the current offers. A model missing
        // from them gets the default capabilities.
        const auto offers = agentOffers();
        if (const auto it = offers.models.find(InstalledAIKind::openCode); it != offers.models.end())
            for (const AIAgentModel& entry : it->second)
                if (entry.id == model->model)
                    return {entry.acceptsImages, false, false, entry.supportsTools};
        return {};
    }
    default:
        // The agents without images or tools, and the on-device model.
        return {};
    }
}

ChatContextReport AIChatCoordinator::contextReport(const AIChatState& state) const
{
    const auto model = currentModel(state);
    const ChatSession& session = state.session();
    ChatContextReport report;
    report.modelTitle = modelTitle(model, modelOptions());
    report.budget = historyBudget(model);
    report.historyBytes = session.contextSize();
    // How many messages fit the model's budget, next to the total below, so the report can show
    // when older ones are left out.
    report.sentMessages = session.contextMessageCount(report.budget);
    report.totalMessages = int(session.contextMessages().size());
    report.stagedFiles = int(state.pendingAttachments().size());
    for (const ChatAttachment& a : state.pendingAttachments())
        report.stagedBytes += a.payloadSize();
    report.usage = state.lastUsage();
    // A preset counts as a system prompt even while the general one is switched off.
    report.systemPrompt = session.preset.has_value() || m_env.aiSettings.systemPromptEnabled();
    report.webSearch = m_env.aiSettings.webSearchEnabled() && capabilities(state).offersWebSearch;
    // The enabled servers in reach of a model that calls tools, less those the chat left out.
    if (capabilities(state).supportsTools && state.toolScope().isEnabled && m_env.toolHandles)
        for (const QString& handle : m_env.toolHandles())
            report.toolServers += state.toolScope().excluded.contains(handle) ? 0 : 1;
    return report;
}

// Judges by file name alone, before anything is read, and returns the first refusal in the order
// of the paths. nullopt means that all of them may be staged.
std::optional<ChatAttachmentRefusal> AIChatCoordinator::precheckAttachments(const QStringList& paths,
                                                                            const AIChatState& state) const
{
    const AIModelCapabilities caps = capabilities(state);
    for (const QString& path : paths) {
        const auto kind = attachmentKind(QFileInfo(path).fileName());
        if (!kind)
            return ChatAttachmentRefusal::unsupported;
        if (*kind == AttachmentKind::image && !caps.acceptsImages)
            return ChatAttachmentRefusal::imagesUnsupported;
        if (*kind == AttachmentKind::pdf && !caps.acceptsPDFs)
            return ChatAttachmentRefusal::documentsUnsupported;
    }
    return std::nullopt;
}

void AIChatCoordinator::chooseAttachments(AIChatState& state)
{
    if (m_env.chooseFiles)
        addAttachments(m_env.chooseFiles(), state);
}

void AIChatCoordinator::addAttachments(const QStringList& paths, AIChatState& state)
{
    if (paths.isEmpty())
        return;
    // One refused path stops the whole group, so nothing is staged from a mixed selection.
    if (const auto refusal = precheckAttachments(paths, state)) {
        QString extension;
        for (const QString& path : paths)
            if (!attachmentKind(QFileInfo(path).fileName())) {
                const QString name = QFileInfo(path).fileName();
                // The part after the last dot, in lower case: "notes.tar.XZ" gives "xz", and a
                // name without a dot gives an empty extension.
                extension = name.contains(u'.') ? name.section(u'.', -1).toLower() : QString();
                break;
            }
        if (m_env.showFailure)
            m_env.showFailure(chatAttachmentRefusalMessage(*refusal, extension));
        return;
    }
    stage(paths, {}, state);
}

// True means that the paths were handled or a clipboard read was started, not that something was
// attached: the read ends later and may find no image.
bool AIChatCoordinator::pasteAttachments(const QStringList& paths, AIChatState& state)
{
    if (!paths.isEmpty()) {
        addAttachments(paths, state);
        return true;
    }
    if (!m_env.pasteboard || !m_env.pasteboard->isAvailable())
        return false;
    // The clipboard is read off the main thread: an image (PNG before TIFF) unless it holds text.
    auto image = std::make_shared<QByteArray>();
    QPointer<AIChatState> target(&state);
    QPointer<AIChatCoordinator> self(this);
    m_env.pasteboard->read(
        [image](PasteboardReader& reader) {
            const QStringList types = reader.types();
            // Returning here leaves the image empty, and the callback below then does nothing.
            if (types.contains(QStringLiteral("text/plain")) || types.contains(QStringLiteral("text/plain;charset=utf-8"))
                || types.contains(QStringLiteral("UTF8_STRING")))
                return;
            for (const char* type : {"image/png", "image/tiff"})
                if (types.contains(QLatin1String(type))) {
                    *image = reader.data(QLatin1String(type), 64 * 1024 * 1024).value_or(QByteArray());
                    return;
                }
        },
        [self, target, image] {
            if (!self || !target || image->isEmpty())
                return;
            // Checked after the read, against the model the chat has by then, since it may have
            // changed in the meantime.
            if (!self->capabilities(*target).acceptsImages) {
                if (self->m_env.showFailure)
                    self->m_env.showFailure(chatAttachmentRefusalMessage(ChatAttachmentRefusal::imagesUnsupported));
                return;
            }
            self->stage({}, *image, *target);
        });
    return true;
}

void AIChatCoordinator::stage(QStringList paths, QByteArray imageData, AIChatState& state)
{
    // Remembered before the files are read in the background. If the state's number has moved on
    // when they are ready, they are reported as too late instead of landing in a chat they were
    // not meant for.
    const qint64 generation = state.stagingGeneration();
    QPointer<AIChatState> target(&state);
    runOffMain(
        this,
        [paths = std::move(paths), imageData = std::move(imageData)] {
            std::vector<ChatStagingOutcome> outcomes;
            for (const QString& path : paths)
                outcomes.push_back(ChatAttachmentReader::stage(path));
            // Image data is used only when no paths were given, so one call stages either files or
            // a pasted image.
            if (paths.isEmpty() && !imageData.isEmpty())
                outcomes.push_back(ChatAttachmentReader::stageImageData(imageData));
            return outcomes;
        },
        [this, target, generation](std::vector<ChatStagingOutcome> outcomes) {
            if (!target)
                return;
            const auto fail = [this](const QString& message) {
                if (m_env.showFailure)
                    m_env.showFailure(message);
            };
            if (target->stagingGeneration() != generation) {
                fail(tr("That file was still loading and did not make it into the chat."));
                return;
            }
            // Works through the outcomes in order and stops at the first problem. With a good
            // file, a bad one and another good one, the first stays attached, the second is
            // reported and the third is not added.
            for (ChatStagingOutcome& outcome : outcomes) {
                if (const auto* failure = std::get_if<ChatStagingFailure>(&outcome)) {
                    fail(failure->message());
                    return;
                }
                if (const auto refusal = target->addAttachment(std::get<ChatAttachment>(std::move(outcome)))) {
                    fail(chatAttachmentRefusalMessage(*refusal));
                    return;
                }
            }
        });
}

std::optional<AIChatCoordinator::ExportText> AIChatCoordinator::exportText(const QUuid& id)
{
    std::optional<ChatSession> session;
    // A live chat is preferred over the history, as it can hold messages not yet saved. A live one
    // without messages is passed over, so that a stored copy is exported instead.
    for (AIChatState* state : m_env.chats.liveStates())
        if (state->session().id == id && !state->session().messages.empty()) {
            session = state->session();
            break;
        }
    if (!session)
        session = m_env.chats.history().session(id);
    if (!session)
        return std::nullopt;
    const auto stored = m_env.chats.history().conversation(id);
    const QString title = stored ? stored->shownTitle() : session->title();
    return ExportText{title, session->markdown(title)};
}

void AIChatCoordinator::copyConversation(const QUuid& id)
{
    const auto text = exportText(id);
    if (!text)
        return;
    // A missing clipboard is reported in the same way as a failed write.
    if (!m_env.pasteboard
        || !m_env.pasteboard->write({{QStringLiteral("text/plain;charset=utf-8"), text->markdown.toUtf8()}})) {
        if (m_env.showFailure)
            m_env.showFailure(tr("The chat could not be copied."));
        return;
    }
    if (m_env.showSuccess)
        m_env.showSuccess(tr("Chat copied"));
}

void AIChatCoordinator::exportConversation(const QUuid& id)
{
    const auto text = exportText(id);
    if (!text || !m_env.chooseSaveFile)
        return;
    QString name = text->title;
    // Slashes and colons would be read as separators in a path on some systems. "Q/A: plan" is
    // suggested as "Q-A- plan.md".
    name.replace(u'/', u'-').replace(u':', u'-');
    const auto path = m_env.chooseSaveFile(name + QStringLiteral(".md"));
    if (!path)
        return;
    WholeSaveFile file(*path);
    // The steps run in order and stop at the first failure, so commit is reached only after the
    // whole text was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(text->markdown.toUtf8()) < 0 || !file.commit()) {
        if (m_env.showFailure)
            m_env.showFailure(tr("The chat could not be exported."));
    }
}

void AIChatCoordinator::togglePin(const QUuid& id)
{
    if (const auto stored = m_env.chats.history().conversation(id))
        m_env.chats.history().setPinned(!stored->isPinned, id);
}

void AIChatCoordinator::copyDeeplink(const QUuid& id)
{
    const QString link = QStringLiteral("kestrova://chat/") + id.toString(QUuid::WithoutBraces).toLower();
    if (!m_env.pasteboard || !m_env.pasteboard->write({{QStringLiteral("text/plain;charset=utf-8"), link.toUtf8()}})) {
        if (m_env.showFailure)
            m_env.showFailure(tr("Couldn’t copy link"));
        return;
    }
    if (m_env.showSuccess)
        m_env.showSuccess(tr("Deeplink copied"));
}

// The stored title comes first, as it can be one the user gave or one that was generated; a chat
// not in the history falls back on the title its session derives.
QString AIChatCoordinator::chatTitle(const AIChatState& state) const
{
    if (const auto stored = m_env.chats.history().conversation(state.session().id))
        return stored->shownTitle();
    return state.session().title();
}

bool AIChatCoordinator::isStored(const AIChatState& state) const
{
    return m_env.chats.history().conversation(state.session().id).has_value();
}

bool AIChatCoordinator::isPinned(const AIChatState& state) const
{
    const auto stored = m_env.chats.history().conversation(state.session().id);
    return stored && stored->isPinned;
}

void AIChatCoordinator::openAdjacentChat(int step)
{
    // The order the sidebar shows, pinned chats first, so the next chat is the next row.
    const auto next = ChatConversation::adjacent(ChatConversation::pinnedFirst(m_env.chats.history().conversations()),
                                                 m_env.chats.window().session().id, step);
    // Without a neighbour in that direction the window keeps its chat.
    if (next)
        openConversation(next->id);
}

// The result is the error message, and nullopt means that the preset was saved.
std::optional<QString> AIChatCoordinator::savePreset(const ChatPreset& preset)
{
    if (!m_env.presets)
        return chatPresetErrorMessage(ChatPresetError::storageUnavailable);
    if (auto saved = m_env.presets->update(preset); !saved)
        return chatPresetErrorMessage(saved.error());
    // Read back after the update, so the live chats get the preset as the store now holds it. They
    // need telling because each works from the copy stamped on its session.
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
    // Runs only after the removal has succeeded; nullopt tells each live chat that the preset no
    // longer exists.
    for (AIChatState* state : m_env.chats.liveStates())
        state->refreshPreset(id, std::nullopt);
}

} // namespace kv
