#pragma once
// Quick AI: the chat of the palette's AI screen, entered with the palette's query (Tab, the
// Quick AI fallback row), opened and closed by its command, continued or started fresh by the
// AI settings' "opens to" rules, handed over to the chat window, and left when AI is switched
// off. The chats are the AI chat core's; this holds nothing of its own. Main thread.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace kv {

class AppCore;

class QuickAICoordinator {
public:
    explicit QuickAICoordinator(AppCore& core) : m_core(core) {}

    void ask(const QString& query);
    // A toggle: hides the AI screen when it shows, else prepares the chat and shows it.
    void open();
    void prepareChat();
    bool pasteAttachments(const QStringList& paths);
    void moveToChatWindow();
    void copyLastResponse();
    void openConversation(const QUuid& id);
    void leaveAI();

private:
    void endSessions();
    void hidePalette(bool restoreFocus);

    AppCore& m_core;
};

} // namespace kv
