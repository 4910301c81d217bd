// Quick AI, the chat of the palette's AI screen; see ai_chat.h.

#include "app/features/ai_chat.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/system_instructions.h"
#include "ai/providers/ai_settings_store.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "palette/core/palette_coordinator.h"
#include "palette/ui/palette_assembly.h"
#include "platform/pasteboard.h"

#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace kv {

namespace {

// Seconds of quiet after which the palette starts a new chat. No value means no limit, which
// prepareChat reads as "keep the last chat however old it is".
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

// Asks in a fresh chat whatever the new-chat setting says, so prepareChat is not used. A query of
// spaces alone counts as no question and acts like open(), which also hides a palette already
// showing the chat.
void QuickAICoordinator::ask(QString query)
{
    if (!m_services.settings.aiEnabled.value())
        return;
    if (query.trimmed().isEmpty()) {
        open();
        return;
    }
    AIChatState& chat = m_stores.chats.quickAI();
    // A reply still streaming is ended before the chat is replaced, the same order prepareChat
    // keeps.
    chat.stopReply();
    chat.newChat();
    AIChatCoordinator& coordinator = m_chat.aiChatCoordinator();
    coordinator.refreshModelsIfNeeded();
    m_services.paletteAssembly().coordinator.open(PaletteMode::ai, false);
    m_services.palette.setQuery(QString());
    // Sent as typed: surrounding spaces are the user's. A question that could not be sent (no
    // model yet) stays in the field under the chat's notice, to send once that is put right.
    if (!coordinator.send(query, chat))
        m_services.palette.setQuery(query);
}

// Works as a toggle: with the AI screen already showing it hides the palette and gives the focus
// back, otherwise it prepares the chat and opens the screen.
void QuickAICoordinator::open()
{
    if (!m_services.settings.aiEnabled.value())
        return;
    if (m_services.hasPalette() && m_services.paletteAssembly().coordinator.isShowing(PaletteMode::ai)) {
        endSessions();
        hidePalette(true);
        return;
    }
    prepareChat();
    m_chat.aiChatCoordinator().refreshModelsIfNeeded();
    m_services.paletteAssembly().coordinator.open(PaletteMode::ai, false);
}

// Unlike open() this does not toggle, so a query handed over while the chat is showing is put in
// the field and does not hide the palette.
void QuickAICoordinator::openWithQuery(const QString& query)
{
    if (!m_services.settings.aiEnabled.value())
        return;
    prepareChat();
    m_chat.aiChatCoordinator().refreshModelsIfNeeded();
    m_services.paletteAssembly().coordinator.open(PaletteMode::ai, false, query);
}

// Decides whether the palette goes on with the last chat or starts a new one. The current chat's
// own time counts if it has messages, else that of the first conversation in the history. A
// streaming reply is left alone, so reopening the palette does not cut it off.
void QuickAICoordinator::prepareChat()
{
    AIChatState& chat = m_stores.chats.quickAI();
    if (chat.isStreaming())
        return;
    const auto& conversations = m_stores.chats.history().conversations();
    const ChatConversation* recent = conversations.empty() ? nullptr : &conversations.front();
    const bool hasMessages = !chat.session().messages.empty();
    std::optional<QDateTime> lastActivity;
    if (hasMessages)
        lastActivity = chat.session().updatedAt;
    else if (recent)
        lastActivity = recent->updatedAt;
    const AISettingsStore& ai = m_stores.aiSettings;
    if (ai.opensTo() == AIOpensTo::recent && lastActivity) {
        const auto limit = newChatAfterSeconds(ai.newChatAfter());
        // Taken from the services' clock and not from the system directly, so the age of a chat
        // follows whatever clock the program was given.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock.now().time_since_epoch()).count(), Qt::UTC);
        // With a limit of five minutes a chat last used 299 seconds ago is kept and one of 300
        // seconds is not. A last activity later than now gives a negative age and is kept too.
        if (!limit || lastActivity->secsTo(now) < *limit) {
            // The stored conversation is opened only into a chat with neither messages nor waiting
            // attachments, so attachments added before a question was sent are not replaced.
            if (!hasMessages && chat.pendingAttachments().empty() && recent)
                m_stores.chats.openConversation(recent->id);
            return;
        }
    }
    // Reached when the setting asks for a new chat or the last one is too old. A chat without
    // messages is new already and stays, with its attachments.
    if (hasMessages) {
        chat.stopReply();
        chat.newChat();
    }
}

// Opens the chat first and then attaches. Because open() toggles, the paste handler calls this
// only from the launcher; on the AI screen it goes to the chat coordinator directly, or the paste
// would hide the palette.
bool QuickAICoordinator::pasteAttachments(const QStringList& paths)
{
    if (!m_services.settings.aiEnabled.value() || paths.isEmpty())
        return false;
    open();
    return m_chat.aiChatCoordinator().pasteAttachments(paths, m_stores.chats.quickAI());
}

void QuickAICoordinator::moveToChatWindow()
{
    // The typed text is read before the field is cleared, so it can go on in the window. The focus
    // is not restored, as the chat window is shown next.
    const QString query = m_services.palette.query();
    m_services.palette.setQuery(QString());
    endSessions();
    hidePalette(false);
    m_stores.chats.continueInWindow(query);
    m_chat.showAIChatWindow(false);
}

void QuickAICoordinator::openAISettings(std::optional<QJsonObject> target)
{
    if (m_services.hasPalette() && m_services.isPaletteVisible && m_services.isPaletteVisible()) {
        endSessions();
        hidePalette(false);
    }
    m_services.showSettings(SettingsRequest{QStringLiteral("ai"), std::move(target), std::nullopt});
}

void QuickAICoordinator::copyLastResponse()
{
    const auto text = m_stores.chats.quickAI().lastReplyText();
    if (!text || text->isEmpty())
        return;
    // The answer as the chat shows it: the suggested replies' block is the chips, not its text.
    const QString shown = extractChoices(*text).text;
    // A copy that worked says nothing; one the clipboard refused must not pass for done.
    if (!pasteboardTextWriter(m_services.pasteboard)(shown) && m_services.showFailure)
        m_services.showFailure(QCoreApplication::translate("AIChat", "The response could not be copied."));
}

void QuickAICoordinator::openConversation(const QUuid& id)
{
    endSessions();
    hidePalette(false);
    m_chat.openAIChat(id);
}

void QuickAICoordinator::leaveAI()
{
    if (!m_services.hasPalette())
        return;
    // Only the two AI modes are reset to the launcher; a palette in some other mode keeps its
    // place.
    const PaletteMode mode = m_services.palette.mode();
    if (mode == PaletteMode::ai || mode == PaletteMode::aiHistory)
        m_services.palette.reset(PaletteMode::launcher);
}

void QuickAICoordinator::endSessions()
{
    if (m_stores.endWindowSwitch)
        m_stores.endWindowSwitch();
}

void QuickAICoordinator::hidePalette(bool restoreFocus)
{
    m_services.hidePalette(restoreFocus);
}

std::shared_ptr<ClipboardAttachmentWatch> ClipboardAttachmentWatch::start(Pasteboard& pasteboard)
{
    std::shared_ptr<ClipboardAttachmentWatch> watch(new ClipboardAttachmentWatch(pasteboard));
    if (!pasteboard.isAvailable())
        return watch;
    // The observer holds the watch weakly: the watch keeps the subscription in m_changes, and a
    // strong pointer in the callback would make the two keep each other alive.
    std::weak_ptr<ClipboardAttachmentWatch> weak = watch;
    watch->m_changes = pasteboard.observeChanges([weak] {
        if (auto self = weak.lock())
            self->read();
    });
    // Reads what is already on the clipboard, so a first paste need not wait for a change to be
    // announced.
    watch->read();
    return watch;
}

// True when no read is running and the stored files belong to the clipboard's present change
// count. files() and holdsOnlyAnImage() say something about the present clipboard only then.
bool ClipboardAttachmentWatch::isCurrent() const
{
    return !m_reading && m_readCount == m_pasteboard.changeCount();
}

// Runs the callback at once or queues it until a read matches the clipboard. False means that the
// callback was dropped and will not run.
bool ClipboardAttachmentWatch::whenCurrent(std::function<void()> then)
{
    if (!m_pasteboard.isAvailable())
        return false;
    if (isCurrent()) {
        then();
        return true;
    }
    // Queued before the read starts, so a read that ends at once still finds it.
    m_waiting.push_back(std::move(then));
    read(); // a change not announced yet, or a read in flight that will look again
    return true;
}

void ClipboardAttachmentWatch::read()
{
    if (m_reading)
        return; // the read in flight checks the count again when it ends
    m_reading = true;
    // The count is taken before the data. If it is 7 here and 8 when the read ends, the result is
    // stored as that of 7, the waiting callbacks stay queued and a new read begins.
    const std::int64_t count = m_pasteboard.changeCount();
    struct Found {
        QStringList files;
        bool imageOnly = false;
    };
    // Shared by the two callbacks: the first fills it, the second copies it into the watch, so the
    // watch's own fields are not touched while the data is read.
    auto found = std::make_shared<Found>();
    std::weak_ptr<ClipboardAttachmentWatch> weak = weak_from_this();
    m_pasteboard.read(
        [found](PasteboardReader& reader) {
            const QStringList types = reader.types();
            if (types.contains(QStringLiteral("text/uri-list"))) {
                const QByteArray list = reader.data(QStringLiteral("text/uri-list"), 1024 * 1024).value_or(QByteArray());
                for (const QByteArray& line : list.split('\n')) {
                    // Lines of a URI list end in CR LF; splitting at LF leaves the CR, which
                    // trimming removes. Lines starting with # are comments in this format.
                    const QByteArray entry = line.trimmed();
                    if (entry.isEmpty() || entry.startsWith('#'))
                        continue;
                    const QUrl url(QString::fromUtf8(entry));
                    if (url.isLocalFile())
                        found->files << url.toLocalFile();
                }
            }
            const bool text = types.contains(QStringLiteral("text/plain")) ||
                              types.contains(QStringLiteral("text/plain;charset=utf-8")) || types.contains(QStringLiteral("UTF8_STRING"));
            // An image that comes with text does not count as image only, so on the AI screen the
            // text is left for the field to paste.
            found->imageOnly = !text && (types.contains(QStringLiteral("image/png")) || types.contains(QStringLiteral("image/tiff")));
        },
        [weak, found, count] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_reading = false;
            self->m_files = found->files;
            self->m_imageOnly = found->imageOnly;
            self->m_readCount = count;
            if (count != self->m_pasteboard.changeCount()) {
                self->read();
                return;
            }
            // The list is emptied before the callbacks run, so one that calls whenCurrent again
            // adds to a new list and not to the one being walked.
            for (auto& then : std::exchange(self->m_waiting, {}))
                then();
        });
}

std::function<bool(PaletteMode)> QuickAICoordinator::palettePasteHandler()
{
    CoreServices& core = m_services;
    // True: the paste went to a chat. Decided only on what was read for the present owner.
    auto take = [this](const ClipboardAttachmentWatch& watch, PaletteMode mode) {
        if (mode == PaletteMode::launcher)
            return !watch.files().isEmpty() && pasteAttachments(watch.files());
        if (mode == PaletteMode::ai && m_services.settings.aiEnabled.value() && (!watch.files().isEmpty() || watch.holdsOnlyAnImage()))
            return m_chat.aiChatCoordinator().pasteAttachments(watch.files(), m_stores.chats.quickAI());
        return false;
    };
    // The returned function owns the watch, so reading the clipboard ends with it. It also keeps
    // this coordinator's pointer through take, and so must not outlive the coordinator.
    return [&core, take, watch = ClipboardAttachmentWatch::start(core.pasteboard)](PaletteMode mode) {
        if (watch->isCurrent())
            return take(*watch, mode);
        // In modes that take no attachments the key is not held back for the read: false lets the
        // field paste at once.
        if (mode != PaletteMode::launcher && !(mode == PaletteMode::ai && core.settings.aiEnabled.value()))
            return false;
        // The clipboard changed and is still being read. Letting the field paste now would put a
        // copied file's path into the search as text, so the key waits for the read; the field
        // it was meant for pastes afterwards when the clipboard carries no attachment.
        QPointer<QWidget> field = QApplication::focusWidget();
        // Weak, because the callback is stored inside the watch, which would otherwise own itself.
        std::weak_ptr<ClipboardAttachmentWatch> weak = watch;
        return watch->whenCurrent([&core, take, weak, mode, field] {
            auto self = weak.lock();
            if (!self || core.palette.mode() != mode)
                return;
            if (take(*self, mode))
                return;
            // The user may have moved on during the read: the paste goes only to the same field,
            // still alive and still focused, and only if it has a paste() slot to call.
            if (field && field == QApplication::focusWidget() && field->metaObject()->indexOfSlot("paste()") >= 0)
                QMetaObject::invokeMethod(field.data(), "paste");
        });
    };
}

} // namespace kv
