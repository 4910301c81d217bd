/*
 * Answers the chat window's questions as free functions that keep no state between calls; the
 * static tables are constant. A key press takes two steps: latinKeyText reduces it to a Latin
 * character, then chatWindowCommand matches that character together with its modifiers. The
 * actions menu is built from ready-made facts rather than from a session, and the sidebar groups
 * conversations by title in the order it receives them.
 */
#include "ai/window/chat_window_model.h"

#include "clipboard/clipboard_item.h"
#include "platform/key_codes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>

namespace kv {

namespace {

// Looks the text up under the "AIChatWindow" context, so translations must be filed under that
// name; text without a translation comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("AIChatWindow", text);
}

// Characters of a US keyboard by stored key code.
const std::map<int, char16_t>& usCharacters()
{
    // Built once, on first use. Codes left out, such as 10 or 36, find nothing and make
    // latinKeyText return an empty string.
    static const std::map<int, char16_t> table{
        {0, u'a'},  {1, u's'},  {2, u'd'},  {3, u'f'},  {4, u'h'},  {5, u'g'},  {6, u'z'},  {7, u'x'},
        {8, u'c'},  {9, u'v'},  {11, u'b'}, {12, u'q'}, {13, u'w'}, {14, u'e'}, {15, u'r'}, {16, u'y'},
        {17, u't'}, {18, u'1'}, {19, u'2'}, {20, u'3'}, {21, u'4'}, {22, u'6'}, {23, u'5'}, {24, u'='},
        {25, u'9'}, {26, u'7'}, {27, u'-'}, {28, u'8'}, {29, u'0'}, {30, u']'}, {31, u'o'}, {32, u'u'},
        {33, u'['}, {34, u'i'}, {35, u'p'}, {37, u'l'}, {38, u'j'}, {39, u'\''}, {40, u'k'}, {41, u';'},
        {42, u'\\'}, {43, u','}, {44, u'/'}, {45, u'n'}, {46, u'm'}, {47, u'.'}, {48, u'\t'}, {50, u'`'}};
    return table;
}

} // namespace

QString latinKeyText(int qtKey, quint32 xKeycode)
{
    // Qt reports Shift+Tab as Key_Backtab. Both give the same text, so that only the shift flag
    // separates previousChat from nextChat.
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab)
        return QStringLiteral("\t");
    // Qt's letter keys run in order like ASCII capitals: Key_N lies 13 after Key_A, which gives
    // 'n'.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QString(QChar(u'a' + (qtKey - Qt::Key_A)));
    // The other keys of this range have the value of their ASCII character, so Key_Comma gives
    // ",".
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde && !(qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return QString(QChar(char16_t(qtKey))).toLower();
    // Reached only by keys outside printable ASCII, such as Cyrillic letters or F1. Both the
    // conversion and the table lookup can miss, and then the text is empty.
    if (const auto mac = keycodes::macKeyCodeFromXKeycode(int(xKeycode))) {
        const auto& table = usCharacters();
        if (const auto it = table.find(*mac); it != table.end())
            return QString(QChar(it->second));
    }
    return {};
}

// Expects text already lower-cased as latinKeyText returns it: "N" would match no row.
std::optional<ChatWindowCommand> chatWindowCommand(const ChatWindowKey& key)
{
    using C = ChatWindowCommand;
    const QString& t = key.text;
    if (t.isEmpty())
        return std::nullopt;
    const bool ctrlOnly = key.control && !key.shift && !key.alt && !key.super;
    const bool shiftCtrl = key.control && key.shift && !key.alt && !key.super;
    const bool altCtrl = key.control && key.alt && !key.shift && !key.super;
    // Shift is left out of this test because it picks the direction for Tab below. The four flags
    // exclude each other, so a Ctrl key missing from the table falls through to nullopt.
    const bool superOnly = key.super && !key.control && !key.alt;
    if (ctrlOnly) {
        static const std::map<QString, C> rows{{QStringLiteral("b"), C::toggleSidebar}, {QStringLiteral("f"), C::find},
                                               {QStringLiteral("g"), C::findNext},      {QStringLiteral("k"), C::showActions},
                                               {QStringLiteral("n"), C::newChat},       {QStringLiteral("r"), C::regenerate},
                                               {QStringLiteral("."), C::stopReply},     {QStringLiteral("v"), C::paste},
                                               // Ctrl+Q closes this window; it never quits the program,
                                               // which keeps running in the panel.
                                               {QStringLiteral("q"), C::closeWindow}};
        if (const auto it = rows.find(t); it != rows.end())
            return it->second;
    }
    if (shiftCtrl && t == u"g")
        return C::findPrevious;
    if (shiftCtrl && t == u"c")
        return C::copyLastResponse;
    if (superOnly && t == u"\t")
        return key.shift ? C::previousChat : C::nextChat;
    if (altCtrl && t == u",")
        return C::openSettings;
    return std::nullopt;
}

// A command added to the enum counts as always swallowing its key until it is listed here.
bool swallowsOnlyWhenActing(ChatWindowCommand command)
{
    using C = ChatWindowCommand;
    return command == C::regenerate || command == C::stopReply || command == C::copyLastResponse || command == C::paste;
}

bool canRegenerate(const ChatSession& session, bool isStreaming)
{
    // The empty check must stay ahead of back(), which is undefined on an empty vector.
    return !isStreaming && !session.messages.empty() && session.messages.back().role == ChatMessage::Role::assistant;
}

// The separators after the first group and before Find are unconditional, so a chat with no facts
// set gets two in a row; whatever shows the menu has to expect that.
std::vector<ChatMenuEntry> chatActionsMenu(const ChatMenuFacts& facts)
{
    using A = ChatMenuAction;
    std::vector<ChatMenuEntry> menu;
    const ChatMenuEntry separator{A::separator, {}, {}, {}};
    if (facts.isStreaming)
        menu.push_back({A::stopResponse, tr("Stop Response"), QStringLiteral("Ctrl+."), QStringLiteral("stop.fill")});
    menu.push_back({A::newChat, tr("New Chat"), QStringLiteral("Ctrl+N"), QStringLiteral("square.and.pencil")});
    if (facts.canRegenerate)
        menu.push_back({A::regenerate, tr("Regenerate Response"), QStringLiteral("Ctrl+R"), QStringLiteral("arrow.clockwise")});
    menu.push_back(separator);
    if (facts.hasLastResponse)
        menu.push_back({A::copyLastResponse, tr("Copy Last Response"), QStringLiteral("Ctrl+Shift+C"), QStringLiteral("doc.on.doc")});
    if (facts.isStored) {
        menu.push_back({A::copyChat, tr("Copy Chat"), {}, QStringLiteral("text.bubble")});
        menu.push_back({A::copyDeeplink, tr("Copy Deeplink"), {}, QStringLiteral("link")});
    }
    if (facts.hasAttachments)
        menu.push_back({A::removeAttachments, tr("Remove Attachments"), {}, QStringLiteral("paperclip")});
    // The separator is added together with the pin and delete entries, so an unsaved chat gets
    // none for this group. isPinned has no effect unless isStored is set.
    if (facts.isStored) {
        menu.push_back(separator);
        menu.push_back({A::togglePin, facts.isPinned ? tr("Unpin Chat") : tr("Pin Chat"), {}, QStringLiteral("pin")});
        menu.push_back({A::deleteChat, tr("Delete Chat…"), {}, QStringLiteral("trash")});
    }
    menu.push_back(separator);
    menu.push_back({A::find, tr("Find in Chat"), QStringLiteral("Ctrl+F"), QStringLiteral("magnifyingglass")});
    menu.push_back({A::openSettings, tr("AI Settings"), QStringLiteral("Ctrl+Alt+,"), QStringLiteral("slider.horizontal.3")});
    return menu;
}

std::vector<ChatSection> chatSidebarSections(const std::vector<ChatConversation>& searched, const QDateTime& now,
                                             int firstDayOfWeek)
{
    const QString pinned = tr("Pinned");
    // Both sides are reduced to local calendar dates, so a chat from 23:59 is "Yesterday" two
    // minutes later.
    const QDate today = now.toLocalTime().date();
    std::vector<ChatSection> sections;
    for (const ChatConversation& conversation : ChatConversation::pinnedFirst(searched)) {
        const QString title = conversation.isPinned
                                  ? pinned
                                  : dateSectionTitle(dateSection(conversation.updatedAt.toLocalTime().date(), today, firstDayOfWeek));
        // Only the last section is compared. Were the order Today, Earlier, Today, three sections
        // would result, so grouping depends on the order pinnedFirst returns.
        if (sections.empty() || sections.back().title != title)
            sections.push_back({title, {}});
        sections.back().conversations.push_back(conversation);
    }
    return sections;
}

// The order of the tests is the priority: existing sections hide every placeholder, and a missing
// store outranks a search without hits. The query is not trimmed.
ChatSidebarPlaceholder chatSidebarPlaceholder(bool storeAvailable, const QString& query, bool hasSections)
{
    if (hasSections)
        return ChatSidebarPlaceholder::none;
    if (!storeAvailable)
        return ChatSidebarPlaceholder::unavailable;
    if (!query.isEmpty())
        return ChatSidebarPlaceholder::noResults;
    return ChatSidebarPlaceholder::empty;
}

QString chatDeeplink(const QUuid& id)
{
    return QStringLiteral("kestrova://chat/") + id.toString(QUuid::WithoutBraces).toLower();
}

int composerLineCount(double viewHeight, double lineHeight)
{
    // Guards the division below against a line height of zero.
    if (lineHeight <= 0)
        return 1;
    // For a height of 400 and lines of 17 this is 120 / 17 = 7.06, so 7 lines. Clamping before the
    // cast also keeps a huge quotient from overflowing int.
    const double n = std::floor(0.3 * viewHeight / lineHeight);
    return int(std::clamp(n, 1.0, 15.0));
}

} // namespace kv
