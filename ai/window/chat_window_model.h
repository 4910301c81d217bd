#pragma once
// What the chat window decides without widgets: the window's key table, the entries of its
// actions menu for a chat's state, the sidebar's sections, the title and the sizes of the
// composer's text. The widgets under ui/ only lay these out and forward events.

#include "ai/chat/chat_message.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

// --- keys ---

enum class ChatWindowCommand {
    toggleSidebar, find, findNext, findPrevious, showActions, newChat, regenerate, stopReply, paste,
    copyLastResponse, nextChat, previousChat, openSettings, closeWindow
};

struct ChatWindowKey {
    // The key's character on a Latin layout, lower-cased ("b", ",", "."); "\t" for Tab.
    QString text;
    bool shift = false;
    bool control = false; // Ctrl (the Command of the stored shortcuts)
    bool alt = false;
    bool super = false;
};

// The character a key gives on a Latin layout: the Qt key when it is one (so AZERTY keeps its
// letters), else the key's place on a US keyboard from its X keycode (so Ctrl+N works under a
// Cyrillic layout). Empty when neither says.
QString latinKeyText(int qtKey, quint32 xKeycode);

std::optional<ChatWindowCommand> chatWindowCommand(const ChatWindowKey& key);

// Commands that take the key only when they act; the others always swallow it.
bool swallowsOnlyWhenActing(ChatWindowCommand command);

// --- actions menu ---

enum class ChatMenuAction {
    stopResponse, newChat, regenerate, copyLastResponse, copyChat, copyDeeplink, removeAttachments, togglePin,
    deleteChat, find, openSettings, separator
};

struct ChatMenuEntry {
    ChatMenuAction action = ChatMenuAction::separator;
    QString title;
    QString shortcut; // as shown, "Ctrl+N"; empty for none
    QString symbol;
    bool operator==(const ChatMenuEntry&) const = default;
};

struct ChatMenuFacts {
    bool isStreaming = false;
    bool canRegenerate = false;
    bool hasLastResponse = false;
    bool isStored = false;
    bool isPinned = false;
    bool hasAttachments = false;
};

std::vector<ChatMenuEntry> chatActionsMenu(const ChatMenuFacts& facts);
// The session is idle and its last message is a reply.
bool canRegenerate(const ChatSession& session, bool isStreaming);

// --- sidebar ---

struct ChatSection {
    QString title;
    std::vector<ChatConversation> conversations;
    bool operator==(const ChatSection&) const = default;
};

// Pinned first, then "Today", "Yesterday", "This Week", "This Month", "Earlier" by the local
// calendar; consecutive runs of one title share a section. `firstDayOfWeek` as Qt numbers days.
std::vector<ChatSection> chatSidebarSections(const std::vector<ChatConversation>& searched, const QDateTime& now,
                                             int firstDayOfWeek);

enum class ChatSidebarPlaceholder { none, unavailable, noResults, empty };
ChatSidebarPlaceholder chatSidebarPlaceholder(bool storeAvailable, const QString& query, bool hasSections);

// The chat deep link: "kestrova://chat/<lower-case uuid>".
QString chatDeeplink(const QUuid& id);

// --- composer ---

// Whole body lines that fit in 30 % of the view's height, 1 … 15 of them.
int composerLineCount(double viewHeight, double lineHeight);

} // namespace kv
