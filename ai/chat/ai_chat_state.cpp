/*
 * Keeps the live state of one chat: the session on show, the staged attachments, the tool scope
 * and the reply being streamed. A message goes through submit to beginReply, whose stream handlers
 * pass events to applyEvent; text and reasoning gather in two buffers, and flushPending writes
 * them into the newest message. A reply ends in finishReply, whether it completed, failed, was
 * stopped or hit a limit. m_replyGeneration ties callbacks and timers to their reply: code that
 * abandons a reply raises the number before cancelling its stream, so a late callback finds a
 * mismatch and does nothing. Session edits work on a copy handed to replaceSession, which stores
 * it and then signals.
 */
#include "ai/chat/ai_chat_state.h"

#include "ai/chat/chat_attachments.h"
#include "ai/chat/chat_history_store.h"

#include <QCoreApplication>
#include <QPointer>

namespace kv {

namespace {

// Text that is whitespace throughout gives an empty string, which applyReasoning takes as nothing
// to show yet.
QString dropLeadingWhitespace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

// `extension` appears in the sentence for an unsupported type alone; the other refusals ignore it.
QString chatAttachmentRefusalMessage(ChatAttachmentRefusal refusal, const QString& extension)
{
    const auto t = [](const char* text) { return QCoreApplication::translate("ChatAttachment", text); };
    switch (refusal) {
    case ChatAttachmentRefusal::unsupported:
        return t("Can't attach .%1 files — only images, PDFs and text.").arg(extension);
    case ChatAttachmentRefusal::count:
        // One sentence with its plural forms for the count.
        return QCoreApplication::translate("ChatAttachment", "%n attachments is all one message can carry.", nullptr,
                                           int(kMaxMessageAttachments));
    case ChatAttachmentRefusal::size: return t("This file is too large to attach.");
    case ChatAttachmentRefusal::textTooLong: return t("That text file is too big to attach — %1 KB is the limit.").arg(ChatAttachmentReader::kTextLimit / 1024);
    case ChatAttachmentRefusal::undecodable: return t("That file isn't text Kestrova can read.");
    case ChatAttachmentRefusal::unreadable: return t("That file could not be read.");
    case ChatAttachmentRefusal::imagesUnsupported: return t("This model can't read images. Switch model to attach one.");
    case ChatAttachmentRefusal::documentsUnsupported:
        return t("This model can't read PDFs. Switch model or paste the text.");
    }
    // Reached only by a value outside the listed refusals. Without a default case the compiler can
    // warn when a new refusal has no sentence.
    return {};
}

// m_lastFlush starts at construction time, so a first fragment that comes at least one flush
// interval later is shown at once.
AIChatState::AIChatState(ChatHistoryStore& history, const Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_history(history), m_clock(clock), m_scheduler(scheduler), m_flushTask(scheduler),
      m_lastFlush(clock.monotonicNow()), m_idleTask(scheduler), m_overallTask(scheduler)
{
    m_session = ChatSession::make(now());
}

// The handlers hold a QPointer to this object, so an event delivered after its destruction finds
// null and is dropped.
AIChatState::~AIChatState()
{
    if (m_replyStream)
        m_replyStream->cancel();
}

// Wall-clock time in UTC for message and session stamps. Timeouts and flushes use the monotonic
// clock instead, which a change of the system time doesn't move.
QDateTime AIChatState::now() const
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count(), Qt::UTC);
}

// An equal session emits nothing, so callers may hand over a copy without checking whether it
// differs. The new value is in place before the signal, so a listener reads it.
void AIChatState::replaceSession(ChatSession session)
{
    if (session == m_session)
        return;
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void AIChatState::setNotice(std::optional<QString> notice)
{
    if (notice == m_notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void AIChatState::setDraft(QString draft)
{
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    Q_EMIT draftChanged();
}

void AIChatState::setToolScope(ChatToolScope scope)
{
    if (scope == m_toolScope)
        return;
    m_toolScope = std::move(scope);
    Q_EMIT toolScopeChanged();
}

void AIChatState::setStreaming(bool value)
{
    if (value == m_isStreaming)
        return;
    m_isStreaming = value;
    Q_EMIT streamingChanged(value);
}

void AIChatState::setThinking(bool value)
{
    if (value == m_isThinking)
        return;
    m_isThinking = value;
    Q_EMIT thinkingChanged(value);
}

void AIChatState::setAttachments(std::vector<ChatAttachment> list)
{
    if (list == m_pendingAttachments)
        return;
    m_pendingAttachments = std::move(list);
    Q_EMIT attachmentsChanged();
}

// Updates the open session and the history's record of the same chat; the other places that set a
// model here change the session alone and leave storing to a later save.
void AIChatState::setModel(const AIModelSelection& model)
{
    ChatSession session = m_session;
    session.model = model;
    replaceSession(std::move(session));
    m_history.setModel(model, m_session.id);
}

// Works on an empty, idle chat and otherwise returns false with nothing changed, so a conversation
// keeps the preset it began with. Passing nullopt clears the stamp, the model and the tool scope
// together.
bool AIChatState::applyPreset(const std::optional<ChatPreset>& preset)
{
    if (!m_session.messages.empty() || m_isStreaming)
        return false;
    ChatSession session = m_session;
    session.preset = preset ? std::optional(preset->stamp()) : std::nullopt;
    session.model = preset ? preset->model : std::nullopt;
    replaceSession(std::move(session));
    setToolScope(preset ? preset->toolScope : ChatToolScope{});
    return true;
}

// A chat stamped with another preset, or with none, is left alone. With nullopt an empty chat
// loses its stamp; one that has messages keeps it, because applyPreset refuses.
void AIChatState::refreshPreset(const QUuid& presetID, const std::optional<ChatPreset>& preset)
{
    if (m_session.preset && m_session.preset->presetID == presetID)
        applyPreset(preset);
}

// Called before the session is replaced, while the outgoing chat is still at hand. An empty chat
// is not written.
void AIChatState::saveIfUnsaved()
{
    if (!m_session.messages.empty() && m_history.isUnsaved(m_session.id))
        m_history.save(m_session);
}

void AIChatState::newChat()
{
    saveIfUnsaved();
    // Read before the session is replaced, since the stamp goes with it. A scope that came with a
    // preset is cleared; one chosen without a preset carries over into the new chat.
    if (m_session.preset)
        setToolScope({});
    replaceSession(ChatSession::make(now()));
    setNotice(std::nullopt);
    setAttachments({});
    // Lets a file read begun for the previous draft be told apart from one begun for this chat.
    ++m_stagingGeneration;
}

// Returns true when the conversation is open afterwards, false when the history doesn't have it.
bool AIChatState::loadConversation(const QUuid& id)
{
    // Reopening the chat on show must not stop its reply or drop its staged files. An empty
    // session with this id still goes through the load.
    if (m_session.id == id && !m_session.messages.empty())
        return true;
    // Loaded before anything is stopped or cleared, so an unknown id leaves the present chat and
    // its reply running.
    auto loaded = m_history.session(id);
    if (!loaded)
        return false;
    // Compared while the outgoing session is still in place. When neither chat has a preset this
    // is true, and the current tool scope is kept below.
    const bool sameStamp = m_session.preset == loaded->preset;
    // Must come before the swap: finishReply writes into the newest message of m_session, which
    // afterwards would belong to the loaded chat.
    stopReply();
    saveIfUnsaved();
    const auto stamp = loaded->preset;
    replaceSession(std::move(*loaded));
    if (stamp)
        setToolScope(stamp->toolScope);
    else if (!sameStamp)
        setToolScope({});
    setNotice(std::nullopt);
    setAttachments({});
    ++m_stagingGeneration;
    return true;
}

// The size check covers the staged files plus the new one, so a small file can be refused for size
// when the others nearly fill the limit. A total exactly at the limit is accepted. A refusal
// leaves the list as it was.
std::optional<ChatAttachmentRefusal> AIChatState::addAttachment(ChatAttachment attachment)
{
    if (m_pendingAttachments.size() >= kMaxMessageAttachments)
        return ChatAttachmentRefusal::count;
    qint64 total = attachment.payloadSize();
    for (const ChatAttachment& a : m_pendingAttachments)
        total += a.payloadSize();
    if (total > kMaxMessageAttachmentBytes)
        return ChatAttachmentRefusal::size;
    auto list = m_pendingAttachments;
    list.push_back(std::move(attachment));
    setAttachments(std::move(list));
    return std::nullopt;
}

void AIChatState::removeAttachment(const QUuid& id)
{
    std::erase_if(m_pendingAttachments, [&](const ChatAttachment& a) { return a.id == id; });
    Q_EMIT attachmentsChanged();
}

bool AIChatState::removeLastAttachment()
{
    if (m_pendingAttachments.empty())
        return false;
    auto list = m_pendingAttachments;
    list.pop_back();
    setAttachments(std::move(list));
    return true;
}

// The generation rises even when nothing is staged, because a file may still be being read for
// this draft.
void AIChatState::clearAttachments()
{
    ++m_stagingGeneration;
    setAttachments({});
}

// Passes over a reply that has no text yet, so while a new answer is starting the earlier one is
// returned. A failed reply counts too, with the sentence finishReply put in it.
std::optional<QString> AIChatState::lastReplyText() const
{
    for (auto it = m_session.messages.rbegin(); it != m_session.messages.rend(); ++it)
        if (it->role == ChatMessage::Role::assistant && !it->text.isEmpty())
            return it->text;
    return std::nullopt;
}

// A newest reply without reported usage falls back to the latest earlier one that has it.
std::optional<AIUsage> AIChatState::lastUsage() const
{
    for (auto it = m_session.messages.rbegin(); it != m_session.messages.rend(); ++it)
        if (it->role == ChatMessage::Role::assistant && it->usage)
            return it->usage;
    return std::nullopt;
}

// False means nothing was sent and nothing changed: the message was blank with no attachment, or a
// reply is still running. `provider` must not be null, as beginReply calls it unchecked.
bool AIChatState::submit(const QString& text, std::shared_ptr<AIProvider> provider,
                         const std::optional<AIModelSelection>& model, bool webSearch,
                         const std::optional<QString>& instructions, qint64 historyBudget,
                         const std::optional<QString>& addressedServer)
{
    const QString body = text.trimmed();
    if (body.isEmpty() && m_pendingAttachments.empty())
        return false;
    if (m_isStreaming)
        return false;
    setNotice(std::nullopt);
    ChatMessage message;
    message.id = QUuid::createUuid();
    message.role = ChatMessage::Role::user;
    message.text = body;
    message.state = ChatMessage::State::complete;
    message.sentAt = now();
    // Attachments are copied into the message here, before the staged list is cleared below.
    for (const ChatAttachment& a : m_pendingAttachments) {
        if (a.image)
            message.images.push_back(*a.image);
        else if (a.document)
            message.documents.push_back(*a.document);
    }
    message.toolScope = addressedServer;
    ChatSession session = m_session;
    session.append(std::move(message));
    replaceSession(std::move(session));
    setAttachments({});
    ++m_stagingGeneration;
    // Without a model the session keeps the one it has.
    if (model) {
        ChatSession withModel = m_session;
        withModel.model = model;
        replaceSession(std::move(withModel));
    }
    beginReply(std::move(provider), webSearch, instructions, historyBudget);
    return true;
}

void AIChatState::beginReply(std::shared_ptr<AIProvider> provider, bool webSearch,
                             const std::optional<QString>& instructions, qint64 historyBudget)
{
    AIRequest request;
    request.conversationID = m_session.id;
    request.instructions = instructions;
    // Built before the empty reply is appended, so the placeholder is not sent to the provider as
    // a message.
    request.messages = m_session.requestMessages(historyBudget);
    request.maxOutputTokens = 32000;
    request.webSearch = webSearch;

    ChatSession session = m_session;
    ChatMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ChatMessage::Role::assistant;
    reply.state = ChatMessage::State::streaming;
    reply.sentAt = now();
    session.append(std::move(reply));
    // The stamp takes the scope in force now, which loadConversation puts back when this chat is
    // opened again.
    if (session.preset)
        session.preset->toolScope = m_toolScope;
    replaceSession(std::move(session));
    setStreaming(true);
    setThinking(false);
    m_reasoningStartedAt.reset();
    m_replyCharacters = 0;
    // Saved before the stream starts, so the question is in the history even if no event ever
    // comes.
    m_history.save(m_session);

    // Raised before the old stream is cancelled: a handler that fires during the cancel already
    // sees a foreign generation.
    const qint64 generation = ++m_replyGeneration;
    if (m_replyStream)
        m_replyStream->cancel();
    m_replyStream = provider->stream(request);
    QPointer<AIChatState> self(this);
    // The provider stays alive as long as its stream is read.
    m_replyStream->setHandlers(
        [self, generation, provider](const AIStreamEvent& event) {
            // Once its `finished` has come the reply is saved as it stands: what a provider
            // still sends after it would show in the chat but never reach the history.
            if (!self || self->m_replyGeneration != generation || !self->m_isStreaming)
                return;
            self->m_lastEventAt = self->m_clock.monotonicNow();
            self->applyEvent(event);
            // Checked again because applyEvent may have ended this reply, and the finished hook it
            // runs can start another or destroy this object.
            if (self && self->m_replyGeneration == generation && self->m_isStreaming)
                self->watchIdle();
        },
        [self, generation](const std::optional<AIProviderError>& error) {
            // A stream that closes after `finished` is ignored here, as the chat no longer
            // streams. One that closes without it fails the reply, with or without an error.
            if (!self || self->m_replyGeneration != generation || !self->m_isStreaming)
                return;
            self->finishReply(ChatMessage::State::failed,
                              error ? error->errorDescription() : tr("The response ended unexpectedly."));
        });
    m_lastEventAt = m_clock.monotonicNow();
    m_overallDeadline = m_lastEventAt + m_limits.overall;
    m_toolStartedAt.reset();
    armOverall();
    watchIdle();
}

// Arms for the time left until the deadline rather than the full limit, so it also serves after a
// tool pause has moved the deadline. A deadline already passed gives zero, not a negative wait.
void AIChatState::armOverall()
{
    const qint64 generation = m_replyGeneration;
    const Duration left = m_overallDeadline - m_clock.monotonicNow();
    m_overallTask.arm(std::max(left, Duration::zero()), [this, generation] {
        if (m_replyGeneration == generation && m_isStreaming)
            endForLimit(timedOutMessage());
    });
}

QString AIChatState::timedOutMessage() { return tr("The provider took too long to respond."); }


// Decides after each handled event which clocks run: none while a tool runs, otherwise the overall
// deadline and the idle timer.
void AIChatState::watchIdle()
{
    if (!m_isStreaming) {
        m_idleTask.cancel();
        return;
    }
    // A tool may take as long as it takes: its own limits govern while it runs, and neither
    // clock of the reply counts that time.
    if (newestIsAssistant()) {
        const auto& tools = m_session.messages.back().toolUses;
        if (std::any_of(tools.begin(), tools.end(), [](const ChatToolUse& t) { return t.state == ChatToolUse::State::running; })) {
            m_idleTask.cancel();
            // Noted for the first running tool alone, so overlapping tools count as one pause.
            // Tools running from 100 to 130 s and from 110 to 150 s pause the clocks from 100 to
            // 150 s.
            if (!m_toolStartedAt) {
                m_toolStartedAt = m_clock.monotonicNow();
                m_overallTask.cancel();
            }
            return;
        }
    }
    // No tool is running any more: the pause is added to the deadline, so a pause of 50 s turns a
    // deadline at 600 s into 650 s. The exchange clears the mark, so it is added once.
    if (m_toolStartedAt) {
        m_overallDeadline += m_clock.monotonicNow() - *std::exchange(m_toolStartedAt, std::nullopt);
        armOverall();
    }
    if (m_idleTask.isArmed())
        return;
    // Armed once per quiet spell rather than at every event: when it fires early it waits the rest.
    const Duration quiet = m_clock.monotonicNow() - m_lastEventAt;
    // With an idle limit of 60 s, say, a timer armed at 0 and a last event at 40 s, it fires at 60
    // s, sees 20 s of quiet and waits 40 s more.
    const qint64 generation = m_replyGeneration;
    m_idleTask.arm(quiet >= m_limits.idle ? Duration::zero() : m_limits.idle - quiet, [this, generation] {
        if (m_replyGeneration != generation || !m_isStreaming)
            return;
        if (m_clock.monotonicNow() - m_lastEventAt >= m_limits.idle)
            endForLimit(timedOutMessage());
        else
            watchIdle();
    });
}

// The partial answer is kept, with the sentence added below it. The generation rises first so that
// the cancelled stream can't end the reply a second time.
void AIChatState::endForLimit(const QString& sentence)
{
    ++m_replyGeneration;
    if (auto stream = std::exchange(m_replyStream, nullptr))
        stream->cancel();
    finishReply(ChatMessage::State::failed, sentence);
}

// Counts UTF-16 units of answer and reasoning together. With a limit of 10 and 8 used, a fragment
// of 5 is cut to 2 and gives false; a fragment of 2 fits exactly and gives true.
bool AIChatState::admit(QString& fragment)
{
    const qsizetype room = std::max<qsizetype>(0, m_limits.maxCharacters - m_replyCharacters);
    if (fragment.size() <= room) {
        m_replyCharacters += fragment.size();
        return true;
    }
    // A cut between the halves of a surrogate pair would leave a broken character at the end, so
    // the lone first half is dropped too.
    qsizetype keep = room;
    if (keep > 0 && fragment.at(keep - 1).isHighSurrogate())
        --keep;
    fragment.truncate(keep);
    // Set to the limit even when a unit was dropped, so no later fragment slips into the gap.
    m_replyCharacters = m_limits.maxCharacters;
    return false;
}

// Keeps what has arrived and marks the reply failed. With no reply running it just drops buffered
// text, and replyStopped is emitted only if there was a reply or a stream to stop.
void AIChatState::stopReply()
{
    ++m_replyGeneration;
    auto stream = std::exchange(m_replyStream, nullptr);
    if (stream)
        stream->cancel();
    const bool wasStreaming = m_isStreaming;
    if (m_isStreaming)
        finishReply(ChatMessage::State::failed, tr("Cancelled"));
    else
        discardPending();
    if (wasStreaming || stream)
        Q_EMIT replyStopped();
}

// Overwrites the last message whatever its role, so callers check newestIsAssistant first. They
// must also take their copy after flushPending, or the older copy would erase the text just
// flushed.
void AIChatState::writeBack(ChatMessage message)
{
    ChatSession session = m_session;
    session.replaceLast(std::move(message), now());
    replaceSession(std::move(session));
}

void AIChatState::applyEvent(const AIStreamEvent& event)
{
    using K = AIStreamEvent::Kind;
    switch (event.kind) {
    case K::text: {
        // Text and reasoning each flush the other's buffer first, so at most one is filled and
        // their order in the reply is kept.
        if (!m_pendingReasoning.isEmpty())
            flushPending();
        if (!newestIsAssistant())
            return;
        setThinking(false);
        QString fragment = event.text;
        const bool fits = !m_isStreaming || admit(fragment);
        m_pendingText += fragment;
        // The part that fits is already buffered, and finishReply flushes it before adding the
        // notice.
        if (!fits) {
            endForLimit(chatReplyCutNotice(m_limits.maxCharacters));
            return;
        }
        scheduleFlush();
        return;
    }
    case K::reasoning: {
        if (!m_pendingText.isEmpty())
            flushPending();
        if (!newestIsAssistant())
            return;
        setThinking(true);
        QString fragment = event.text;
        const bool fits = !m_isStreaming || admit(fragment);
        m_pendingReasoning += fragment;
        if (!fits) {
            endForLimit(chatReplyCutNotice(m_limits.maxCharacters));
            return;
        }
        scheduleFlush();
        return;
    }
    case K::searching: {
        // Flushed first so the offset recorded below counts the text that came before the search.
        flushPending();
        if (!newestIsAssistant())
            return;
        setThinking(false);
        ChatMessage m = m_session.messages.back();
        // The last value numbers searches and tool uses in one sequence, which orders those at the
        // same text offset: after one search and two tools the next entry gets 3.
        m.searches.push_back({event.query, false, graphemeCount(m.text), qint64(m.searches.size() + m.toolUses.size())});
        writeBack(std::move(m));
        return;
    }
    case K::searched: {
        flushPending();
        if (!newestIsAssistant())
            return;
        ChatMessage m = m_session.messages.back();
        // The query goes to the newest open search, and only if it had none; the loop below then
        // closes any others still open.
        for (auto it = m.searches.rbegin(); it != m.searches.rend(); ++it)
            if (!it->isComplete) {
                if (!it->query)
                    it->query = event.query;
                break;
            }
        for (ChatSearch& s : m.searches)
            s.isComplete = true;
        writeBack(std::move(m));
        return;
    }
    case K::toolCallRequested:
    case K::responseOutput: return;
    case K::toolCall: {
        flushPending();
        if (!newestIsAssistant())
            return;
        setThinking(false);
        ChatMessage m = m_session.messages.back();
        m.toolUses.push_back({event.id, event.origin, event.title, ChatToolUse::State::running, graphemeCount(m.text),
                              qint64(m.searches.size() + m.toolUses.size())});
        writeBack(std::move(m));
        return;
    }
    case K::toolResult: {
        if (!newestIsAssistant())
            return;
        ChatMessage m = m_session.messages.back();
        // Searched from the newest, so a repeated call id settles the latest use. A result with an
        // unknown id changes nothing.
        for (auto it = m.toolUses.rbegin(); it != m.toolUses.rend(); ++it)
            if (it->callID == event.id) {
                it->state = event.isError ? ChatToolUse::State::failed : ChatToolUse::State::completed;
                writeBack(std::move(m));
                return;
            }
        return;
    }
    case K::usage: {
        if (!newestIsAssistant())
            return;
        ChatMessage m = m_session.messages.back();
        m.usage = event.usage;
        writeBack(std::move(m));
        return;
    }
    case K::thinking: setThinking(true); return;
    // The sentence is used only when the reply has no text.
    case K::finished: finishReply(ChatMessage::State::complete, tr("No response")); return;
    }
}

// Extends the last block while it is open and no answer text has come since; otherwise it starts a
// new one. Reasoning before any text sits at offset 0; after five characters of answer, the next
// block opens at 5.
void AIChatState::applyReasoning(ChatMessage& message, const QString& text)
{
    if (text.isEmpty())
        return;
    const qint64 offset = graphemeCount(message.text);
    if (!message.reasoning.empty() && message.reasoning.back().textOffset == offset && !message.reasoning.back().duration) {
        message.reasoning.back().text += text;
        return;
    }
    // Leading whitespace is dropped only where a block starts, so blank fragments alone open no
    // block and start no clock.
    const QString visible = dropLeadingWhitespace(text);
    if (visible.isEmpty())
        return;
    m_reasoningStartedAt = m_clock.monotonicNow();
    message.reasoning.push_back({visible, offset, std::nullopt});
}

// Sets the duration in seconds, once: a closed block is left as it is, so finishReply can call
// this again after a flush already did.
void AIChatState::closeReasoning(ChatMessage& message)
{
    if (message.reasoning.empty() || message.reasoning.back().duration || !m_reasoningStartedAt)
        return;
    message.reasoning.back().duration =
        std::chrono::duration<double>(m_clock.monotonicNow() - *m_reasoningStartedAt).count();
    m_reasoningStartedAt.reset();
}

void AIChatState::flushPending()
{
    if (m_pendingText.isEmpty() && m_pendingReasoning.isEmpty())
        return;
    // The newest message is not a reply, so the buffers have nowhere to go and are dropped.
    if (!newestIsAssistant()) {
        m_pendingText.clear();
        m_pendingReasoning.clear();
        return;
    }
    ChatMessage m = m_session.messages.back();
    // Applied before the text is added, because the block's offset is the length of the answer so
    // far.
    applyReasoning(m, std::exchange(m_pendingReasoning, QString()));
    // Answer text marks the end of the searching and reasoning that led to it.
    if (!m_pendingText.isEmpty()) {
        for (ChatSearch& s : m.searches)
            s.isComplete = true;
        closeReasoning(m);
    }
    m.text += std::exchange(m_pendingText, QString());
    writeBack(std::move(m));
    m_lastFlush = m_clock.monotonicNow();
}

// The first fragment after a pause shows at once; later ones wait for the interval. If the last
// flush was 15 ms ago, the next is due in 25 ms, and fragments until then join it.
void AIChatState::scheduleFlush()
{
    if (m_flushTask.isArmed())
        return;
    const Duration since = m_clock.monotonicNow() - m_lastFlush;
    if (since >= kFlushInterval) {
        flushPending();
        return;
    }
    // Due 40 ms after the last flush, so a steady stream updates the session at most 25 times a second.
    m_flushTask.arm(kFlushInterval - since, [this] { flushPending(); });
}

// The task is cancelled along with the buffers, so it can't fire into a later reply.
void AIChatState::discardPending()
{
    m_flushTask.cancel();
    m_pendingText.clear();
    m_pendingReasoning.clear();
}

// `text` stands in for an empty answer and is added to a failed one: "Paris" stopped by the user
// becomes "Paris", a blank line and "Cancelled". A completed answer with text ignores it.
void AIChatState::finishReply(ChatMessage::State state, const QString& text)
{
    m_idleTask.cancel();
    m_overallTask.cancel();
    flushPending();
    discardPending();
    if (!newestIsAssistant())
        return;
    ChatMessage m = m_session.messages.back();
    if (m.text.isEmpty())
        m.text = text;
    else if (state == ChatMessage::State::failed)
        m.text += QStringLiteral("\n\n") + text;
    m.state = state;
    closeReasoning(m);
    for (ChatSearch& s : m.searches)
        s.isComplete = true;
    // No result will be taken for these tools once the reply has ended, so none may stay shown as
    // running.
    for (ChatToolUse& t : m.toolUses)
        if (t.state == ChatToolUse::State::running)
            t.state = ChatToolUse::State::failed;
    writeBack(std::move(m));
    // Saved before the streaming signal and the hook, so both find the finished reply in the
    // history.
    m_history.save(m_session);
    setStreaming(false);
    setThinking(false);
    m_replyStream.reset();
    // Runs last, when the state is settled, since the hook may act on this chat. Failed and
    // stopped replies don't reach it.
    if (state == ChatMessage::State::complete && onReplyFinished)
        onReplyFinished(*this);
}

} // namespace kv
