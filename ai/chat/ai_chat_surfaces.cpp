/*
 * Owns one chat state for the quick surface, one for the window, and a map, keyed by conversation
 * id, of states whose reply was still running when the window moved on. Every state comes from
 * makeState, and replaceWindowState is the one way a state enters the window: it parks or saves
 * the old one, then sweeps ended states out of the map. Opening looks for a state that already
 * holds the conversation before loading from the store, so that two states don't write the same
 * chat. Deletion, limits and sync reach all of them through liveStates.
 */
#include "ai/chat/ai_chat_surfaces.h"

namespace kv {

AIChatSurfacesState::AIChatSurfacesState(ChatHistoryStore& history, const Clock& clock, Scheduler& scheduler,
                                         QObject* parent)
    : QObject(parent), m_history(history), m_clock(clock), m_scheduler(scheduler)
{
    m_quickAI = makeState();
    m_window = makeState();
}

AIChatSurfacesState::~AIChatSurfacesState() = default;

std::unique_ptr<AIChatState> AIChatSurfacesState::makeState()
{
    auto state = std::make_unique<AIChatState>(m_history, m_clock, m_scheduler);
    state->setReplyLimits(m_limits);
    // The handler is looked up when a reply ends, not copied here, so states made in the
    // constructor also use one that is set later.
    state->onReplyFinished = [this](AIChatState& s) {
        if (m_onReplyFinished)
            m_onReplyFinished(s);
    };
    // A reply that ends elsewhere leaves the map once nothing runs there any more.
    connect(state.get(), &AIChatState::streamingChanged, this, [this](bool streaming) {
        if (!streaming)
            dropEndedElsewhere();
    }, Qt::QueuedConnection);
    return state;
}

// The pointers are borrowed: replacing the window or erasing from the map can invalidate them, so
// a caller must not use the list after either.
std::vector<AIChatState*> AIChatSurfacesState::liveStates() const
{
    std::vector<AIChatState*> out{m_quickAI.get(), m_window.get()};
    for (const auto& [id, state] : m_answeringElsewhere)
        out.push_back(state.get());
    return out;
}

std::set<QUuid> AIChatSurfacesState::answeringConversationIDs() const
{
    std::set<QUuid> ids;
    for (AIChatState* state : liveStates())
        if (state->isStreaming())
            ids.insert(state->session().id);
    return ids;
}

void AIChatSurfacesState::setReplyFinishedHandler(std::function<void(AIChatState&)> handler)
{
    m_onReplyFinished = std::move(handler);
}

void AIChatSurfacesState::dropEndedElsewhere()
{
    std::vector<std::unique_ptr<AIChatState>> ended;
    for (auto it = m_answeringElsewhere.begin(); it != m_answeringElsewhere.end();) {
        if (it->second->isStreaming()) {
            ++it;
            continue;
        }
        // Ownership moves to the local list, so the ended states outlive their map entries until
        // the saves are done and die on return.
        ended.push_back(std::move(it->second));
        it = m_answeringElsewhere.erase(it);
    }
    // Out of the map first: a save tells the list's observers, who may look at the map.
    for (const auto& state : ended)
        state->saveIfUnsaved();
}

// Takes ownership of the state. Callers must first detach it from the quick slot or the map, so
// that a single owner remains.
void AIChatSurfacesState::replaceWindowState(std::unique_ptr<AIChatState> state)
{
    if (m_window->isStreaming()) {
        const QUuid id = m_window->session().id;
        m_answeringElsewhere[id] = std::move(m_window);
    } else {
        // The chat leaves memory with its state.
        m_window->saveIfUnsaved();
    }
    m_window = std::move(state);
    dropEndedElsewhere();
    Q_EMIT surfacesChanged();
}

void AIChatSurfacesState::newChat()
{
    // A chat with messages gets a fresh state, which lets a running reply go on in the map. An
    // empty one keeps its state and id and only loses its preset, model and tool scope; without a
    // preset nothing changes.
    if (!m_window->session().messages.empty())
        replaceWindowState(makeState());
    else if (m_window->session().preset) {
        ChatSession session = m_window->session();
        session.preset.reset();
        session.model.reset();
        m_window->replaceSession(std::move(session));
        m_window->setToolScope({});
    }
}

bool AIChatSurfacesState::openConversationInWindow(const QUuid& id)
{
    if (m_window->session().id == id)
        return true;
    if (m_quickAI->session().id == id) {
        // The replacement is built before the swap, so the quick slot is never null.
        auto former = std::exchange(m_quickAI, makeState());
        replaceWindowState(std::move(former));
        return true;
    }
    if (auto it = m_answeringElsewhere.find(id); it != m_answeringElsewhere.end()) {
        auto state = std::move(it->second);
        m_answeringElsewhere.erase(it);
        if (state->isStreaming()) {
            replaceWindowState(std::move(state));
            return true;
        }
        // Ended: the file is what opens, so it must hold what the state held.
        state->saveIfUnsaved();
    }
    // Loading goes into a separate state first, so a failed load leaves the window's chat as it
    // was.
    auto state = makeState();
    if (!state->loadConversation(id))
        return false;
    replaceWindowState(std::move(state));
    return true;
}

bool AIChatSurfacesState::openConversation(const QUuid& id)
{
    if (m_quickAI->session().id == id)
        return true;
    // The quick surface has its own chat already ruled out, so a match here is in the window or
    // the map; refusing it avoids a second copy of that conversation.
    for (AIChatState* state : liveStates())
        if (state->session().id == id)
            return false;
    return m_quickAI->loadConversation(id);
}

// Returns true only if the quick chat itself moved to the window. With nothing to move, the text
// joins the window's draft: draft "a" and text "b" give "a", a line break, then "b".
bool AIChatSurfacesState::continueInWindow(const QString& text)
{
    if (m_quickAI->session().messages.empty() && m_quickAI->pendingAttachments().empty()) {
        if (text.isEmpty())
            return false;
        m_window->setDraft(m_window->draft().isEmpty() ? text : m_window->draft() + u'\n' + text);
        return false;
    }
    auto former = std::exchange(m_quickAI, makeState());
    replaceWindowState(std::move(former));
    // This draft belongs to the chat just moved in; empty text leaves it untouched.
    if (!text.isEmpty())
        m_window->setDraft(text);
    return true;
}

void AIChatSurfacesState::prepareWindow(AIOpensTo opensTo, AINewChatAfter newChatAfter, const QDateTime& now)
{
    // A running reply, a draft or attachments mean the window is in use, so neither the timeout
    // nor the opening choice may replace its chat.
    if (m_window->isStreaming() || !m_window->draft().isEmpty() || !m_window->pendingAttachments().empty())
        return;
    const bool hasMessages = !m_window->session().messages.empty();
    if (!hasMessages && m_window->session().preset)
        return;
    const auto& list = m_history.conversations();
    const std::optional<ChatConversation> latest = list.empty() ? std::nullopt : std::optional(list.front());
    // The window's own chat decides the age if it has messages; otherwise the front entry of the
    // store's list does.
    std::optional<QDateTime> lastActivity = hasMessages ? std::optional(m_window->session().updatedAt)
        : latest                                        ? std::optional(latest->updatedAt)
                                                        : std::nullopt;
    qint64 threshold = -1;
    switch (newChatAfter) {
    case AINewChatAfter::twoMinutes: threshold = 120; break;
    case AINewChatAfter::fiveMinutes: threshold = 300; break;
    case AINewChatAfter::tenMinutes: threshold = 600; break;
    case AINewChatAfter::thirtyMinutes: threshold = 1800; break;
    case AINewChatAfter::never: break;
    }
    // The limit is inclusive: with fiveMinutes, 300 * 1000 = 300000 ms, so a gap of 299999 ms
    // keeps the chat and 300000 ms starts a new one. With never, the threshold stays -1 and age is
    // ignored.
    const bool due = opensTo == AIOpensTo::newConversation || !lastActivity
        || (threshold >= 0 && lastActivity->msecsTo(now) >= threshold * 1000);
    if (due) {
        newChat();
        return;
    }
    if (hasMessages || !latest)
        return;
    for (AIChatState* state : liveStates())
        if (state->session().id == latest->id) {
            // Opening it would pull the chat out of the quick surface, so the window stays empty
            // instead.
            if (state == m_quickAI.get())
                return;
            break;
        }
    openConversationInWindow(latest->id);
}

void AIChatSurfacesState::setConversationForgetter(std::function<void(const QUuid&)> forget)
{
    m_forgetConversation = std::move(forget);
}

void AIChatSurfacesState::deleteConversation(const QUuid& id)
{
    if (m_forgetConversation)
        m_forgetConversation(id);
    AIChatState* holder = m_window.get();
    for (AIChatState* state : liveStates())
        if (state->session().id == id) {
            holder = state;
            break;
        }
    // The window is only the fallback holder, so the id is checked again; if no state shows the
    // conversation, none is reset.
    if (holder->session().id == id) {
        holder->stopReply();
        holder->newChat();
    }
    m_history.remove(id);
    m_answeringElsewhere.erase(id);
}

void AIChatSurfacesState::deleteAllConversations()
{
    std::vector<AIChatState*> cleared;
    for (AIChatState* state : liveStates()) {
        // A chat the store doesn't know counts as unpinned and is cleared too.
        const auto stored = m_history.conversation(state->session().id);
        if (!stored || !stored->isPinned)
            cleared.push_back(state);
    }
    if (m_forgetConversation) {
        // A set, since a conversation can be both stored and live, and should be forgotten once.
        std::set<QUuid> forgotten;
        for (const ChatConversation& conversation : m_history.conversations())
            if (!conversation.isPinned)
                forgotten.insert(conversation.id);
        for (AIChatState* state : cleared)
            forgotten.insert(state->session().id);
        for (const QUuid& id : forgotten)
            m_forgetConversation(id);
    }
    for (AIChatState* state : cleared)
        state->stopReply();
    m_history.deleteAllUnpinned();
    for (AIChatState* state : cleared) {
        state->stopReply();
        state->newChat();
    }
    // Matched by pointer because newChat has already run on these states; a pinned chat still
    // answering keeps its entry.
    std::erase_if(m_answeringElsewhere, [&](const auto& entry) {
        return std::find(cleared.begin(), cleared.end(), entry.second.get()) != cleared.end();
    });
}

void AIChatSurfacesState::setReplyLimits(const ChatReplyLimits& limits)
{
    m_limits = limits;
    for (AIChatState* state : liveStates())
        state->setReplyLimits(limits);
}

void AIChatSurfacesState::resetAll()
{
    for (AIChatState* state : liveStates()) {
        state->stopReply();
        state->newChat();
    }
    m_answeringElsewhere.clear();
}

bool AIChatSurfacesState::applySyncPayload(const ChatSyncPayload& payload)
{
    if (!m_history.applySyncPayload(payload))
        return false;
    // An idle chat showing this conversation takes the received version, so its next save
    // continues from it instead of writing its older messages back.
    for (AIChatState* state : liveStates()) {
        // A streaming state keeps its session, as replacing it would change the messages under a
        // running reply.
        if (state->session().id != payload.id || state->isStreaming())
            continue;
        if (auto stored = m_history.session(payload.id))
            state->replaceSession(std::move(*stored));
    }
    return true;
}

} // namespace kv
