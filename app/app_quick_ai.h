#pragma once
// Quick AI: the chat of the palette's AI screen, entered with the palette's query (Tab, the
// Quick AI fallback row), opened and closed by its command, continued or started fresh by the
// AI settings' "opens to" rules, handed over to the chat window, and left when AI is switched
// off. The chats are the AI chat core's; this holds nothing of its own. Main thread.

#include "platform/subscription.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class AppCore;
class Pasteboard;
enum class PaletteMode;

// What the clipboard holds for a paste in the palette, read off the main thread whenever its
// owner changes, so that Ctrl+V can tell at once whether it carries files (or only an image)
// and otherwise leave the paste to the search field. Main thread.
class ClipboardAttachmentWatch : public std::enable_shared_from_this<ClipboardAttachmentWatch> {
public:
    static std::shared_ptr<ClipboardAttachmentWatch> start(Pasteboard& pasteboard);

    // Only what was read for the clipboard's present owner counts.
    bool isCurrent() const;
    // Runs `then` once what the clipboard holds now has been read: at once when it has. False,
    // and `then` never runs, where the clipboard cannot be read at all.
    bool whenCurrent(std::function<void()> then);
    const QStringList& files() const { return m_files; }
    bool holdsOnlyAnImage() const { return m_imageOnly; }

private:
    explicit ClipboardAttachmentWatch(Pasteboard& pasteboard) : m_pasteboard(pasteboard) {}
    void read();

    Pasteboard& m_pasteboard;
    Subscription m_changes;
    QStringList m_files;
    bool m_imageOnly = false;
    std::int64_t m_readCount = -1;
    bool m_reading = false;
    std::vector<std::function<void()>> m_waiting;
};


class QuickAICoordinator {
public:
    explicit QuickAICoordinator(AppCore& core) : m_core(core) {}

    // By value: callers pass the palette's own query, which asking empties.
    void ask(QString query);
    // A toggle: hides the AI screen when it shows, else prepares the chat and shows it.
    void open();
    // Not a toggle: a link's text lands in the AI screen's field, whatever shows now.
    void openWithQuery(const QString& query);
    void prepareChat();
    bool pasteAttachments(const QStringList& paths);
    void moveToChatWindow();
    void copyLastResponse();
    void openConversation(const QUuid& id);
    void leaveAI();
    // Ctrl+V in the palette: on the launcher the clipboard's files go to Quick AI; on the AI
    // screen its files, or an image without text, become the chat's attachments. False: the
    // search field pastes as usual. The handler watches the clipboard from its creation on.
    static std::function<bool(PaletteMode)> palettePasteHandler(AppCore& core);

private:
    void endSessions();
    void hidePalette(bool restoreFocus);

    AppCore& m_core;
};

} // namespace kv
