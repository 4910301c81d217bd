/*
 * Turns the AI settings and a chat's state into rows for the palette's popover menus, and into
 * plain content structs for the composer's reasoning picker and tools submenu. Each builder reads
 * the coordinator and chat afresh, and the popover rows carry closures that write a choice back to
 * them. The two selection methods return a row index, so they have to count rows exactly as their
 * matching builders lay them out. The free functions at the end hold no closures: their caller
 * passes the choice back in.
 */
#include "ai/window/chat_palette_menus.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/chat_model_menu.h"
#include "ai/window/menu_icon_image.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace kv {

namespace {

using kit::PopoverMenuIcon;
using kit::PopoverMenuItem;

QString menuText(const char* text)
{
    return QCoreApplication::translate("AIChatMenus", text);
}

PopoverMenuIcon menuIcon(const AIMenuIcon& icon)
{
    return menuIconShown(icon);
}

// Empty in three cases that the callers treat alike: no current model, an Apple Intelligence
// model, or a model with no effort set.
std::optional<QString> currentEffort(const AIChatCoordinator& coordinator, const AIChatState& chat)
{
    const auto model = coordinator.currentModel(chat);
    if (!model || model->kind == AIModelSelection::Case::appleIntelligence)
        return std::nullopt;
    return model->effort;
}

} // namespace

kit::PopoverMenuContent AIChatPaletteMenus::modelMenuItems() const
{
    kit::PopoverMenuContent content;
    // The rows act later, when the palette may have moved on: they reach the chat only while it lives.
    QPointer<AIChatState> chatRef(&chat);
    QPointer<AIChatCoordinator> coordinatorRef(&coordinator);
    // This row has to come first: modelMenuSelection() shifts its index by one for it.
    if (coordinator.isLoadingModels())
        content.items.push_back(PopoverMenuItem{.title = menuText("Loading models…"), .icon = PopoverMenuIcon::blank(),
                                                .isLoading = true, .action = [] {}});
    for (const AIModelOptionGroup& group : groups) {
        // Reset for each group, so the title lands on the group's first row and a group without
        // options leaves no title behind.
        bool first = true;
        for (const AIModelOption& option : group.options) {
            PopoverMenuItem item{.title = option.title, .icon = menuIcon(option.menuIcon)};
            if (first)
                item.sectionTitle = group.title;
            first = false;
            // The option is captured by value, since the row can outlive this struct and its
            // groups.
            item.action = [chatRef, coordinatorRef, option] {
                if (chatRef && coordinatorRef)
                    coordinatorRef->chooseModel(option, *chatRef);
            };
            content.items.push_back(std::move(item));
        }
    }
    // Reached only when nothing is loading and no group has an option. An unset openSettings is
    // swapped for an empty function, because calling an empty std::function throws.
    if (content.items.empty())
        content.items.push_back(PopoverMenuItem{.title = menuText("Configure AI"),
                                                .icon = PopoverMenuIcon::symbol(QStringLiteral("slider.horizontal.3")),
                                                .action = openSettings ? openSettings : std::function<void()>([] {})});
    return content;
}

int AIChatPaletteMenus::modelMenuSelection() const
{
    // Without a model row the menu's one row (loading, or the way into the settings) is row 0.
    if (std::all_of(groups.begin(), groups.end(), [](const AIModelOptionGroup& g) { return g.options.empty(); }))
        return 0;
    const int offset = coordinator.isLoadingModels() ? 1 : 0;
    const auto current = coordinator.currentModel(chat);
    // Runs on across groups without a reset, as the rows form one flat list. With groups [gpt-a,
    // gpt-b] and [claude-c], gpt-b has index 1, and the loading row makes that 2.
    int index = 0;
    if (current)
        for (const AIModelOptionGroup& group : groups)
            for (const AIModelOption& option : group.options) {
                if (aiSameModel(option.selection, *current))
                    return index + offset;
                ++index;
            }
    // No current model, or one that is no longer offered: the first model row, just past any
    // loading row.
    return offset;
}

kit::PopoverMenuContent AIChatPaletteMenus::reasoningMenuItems() const
{
    kit::PopoverMenuContent content;
    const auto effort = currentEffort(coordinator, chat);
    QPointer<AIChatState> chatRef(&chat);
    QPointer<AIChatCoordinator> coordinatorRef(&coordinator);
    for (const AIEffortChoice& choice : coordinator.effortOptions(chat)) {
        PopoverMenuItem item{.title = reasoningEffortTitle(choice.id), .icon = PopoverMenuIcon::blank()};
        // An empty effort equals no choice, so then no row is ticked.
        if (effort == choice.id)
            item.detail = QStringLiteral("✓");
        item.action = [chatRef, coordinatorRef, id = choice.id] {
            if (chatRef && coordinatorRef)
                coordinatorRef->chooseEffort(id, *chatRef);
        };
        content.items.push_back(std::move(item));
    }
    return content;
}

// The index is a position in effortOptions(), the same list in the same order that
// reasoningMenuItems() turns into rows. An effort missing from that list gives row 0, though no
// row is ticked.
int AIChatPaletteMenus::reasoningMenuSelection() const
{
    const auto effort = currentEffort(coordinator, chat);
    if (!effort)
        return 0;
    const auto options = coordinator.effortOptions(chat);
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].id == *effort)
            return int(i);
    return 0;
}

kit::PopoverMenuContent AIChatPaletteMenus::attachmentMenuItems() const
{
    kit::PopoverMenuContent content;
    content.header = menuText("Attached");
    QPointer<AIChatState> chatRef(&chat);
    const auto& attachments = chat.pendingAttachments();
    for (const ChatAttachment& attachment : attachments) {
        PopoverMenuItem item{.title = attachment.name, .detail = QStringLiteral("✕")};
        // A document is tested first, so it gets a symbol even if it has a preview. An image
        // without a preview falls through to the photo symbol.
        if (attachment.document)
            item.icon = PopoverMenuIcon::symbol(attachment.document->mimeType == QLatin1String("application/pdf")
                                                    ? QStringLiteral("doc.richtext")
                                                    : QStringLiteral("doc.plaintext"));
        else if (!attachment.preview.isEmpty())
            item.icon = PopoverMenuIcon::thumbnail(attachment.id, attachment.preview);
        else
            item.icon = PopoverMenuIcon::symbol(QStringLiteral("photo"));
        // Bound to the id, not the position: removing one file shifts the others, and the
        // remaining rows must still hit their own.
        item.action = [chatRef, id = attachment.id] {
            if (chatRef)
                chatRef->removeAttachment(id);
        };
        content.items.push_back(std::move(item));
    }
    if (attachments.size() >= 2)
        content.items.push_back(PopoverMenuItem{.title = menuText("Remove All"),
                                                .icon = PopoverMenuIcon::symbol(QStringLiteral("xmark.circle")),
                                                .startsSection = true,
                                                .action = [chatRef] {
                                                    // Files still being read for the composer are dropped when they arrive.
                                                    if (chatRef)
                                                        chatRef->clearAttachments();
                                                }});
    return content;
}

AIReasoningPickerContent aiReasoningPicker(const AIChatCoordinator& coordinator, const AIChatState& chat)
{
    AIReasoningPickerContent content;
    const auto effort = currentEffort(coordinator, chat);
    for (const AIEffortChoice& choice : coordinator.effortOptions(chat))
        content.items.push_back({choice.id, reasoningEffortTitle(choice.id), effort && *effort == choice.id});
    // Having items decides all three fields: an empty effort list disables the picker and selects
    // the fallback title and help text.
    content.isEnabled = !content.items.empty();
    content.title = content.isEnabled ? coordinator.effortTitle(chat) : menuText("Reasoning");
    content.helpTag = content.isEnabled ? menuText("Change reasoning effort") : menuText("This model has no reasoning setting");
    return content;
}

// Works from its arguments alone. The server rows and the switch are filled in even when the model
// cannot use tools; only the title and isEnabled tell of that.
AIToolsMenuContent aiToolsMenu(const std::vector<AIToolServerEntry>& servers, bool toolsAllowed, const ChatToolScope& scope)
{
    AIToolsMenuContent content;
    content.isEnabled = toolsAllowed;
    int active = 0;
    for (const AIToolServerEntry& server : servers) {
        // With the scope off every server shows as off, whatever the exclusions say.
        const bool on = scope.isEnabled && !scope.excluded.contains(server.slug);
        active += on ? 1 : 0;
        // The last field follows the scope, not the server's own state, so an excluded server
        // stays enabled and can be switched back on.
        content.servers.push_back({server.slug, server.name.isEmpty() ? server.slug : server.name, on, scope.isEnabled});
    }
    // The order matters: a model without tools wins over the count. With three servers and "web"
    // excluded the title ends in "2 of 3"; with all excluded it is "0 of 3", not "Off".
    if (!toolsAllowed)
        content.title = menuText("Tools · Not with this model");
    else if (scope.isEnabled && !servers.empty())
        content.title = menuText("Tools · %1 of %2").arg(active).arg(servers.size());
    else
        content.title = menuText("Tools · Off");
    // Exactly one of emptyText and useTools is set.
    if (servers.empty())
        content.emptyText = menuText("No MCP servers are connected");
    else
        content.useTools = scope.isEnabled;
    return content;
}

// Copies the whole scope, changes one flag and writes it back, which is how the excluded slugs
// survive.
void setChatToolsEnabled(AIChatState& chat, bool enabled)
{
    ChatToolScope scope = chat.toolScope();
    scope.isEnabled = enabled;
    chat.setToolScope(std::move(scope));
}

// Relies on isOn as it was when the picker content was built, so pass an item from current
// content.
void chooseReasoningItem(AIChatCoordinator& coordinator, AIChatState& chat, const AIReasoningPickerItem& item)
{
    if (!item.isOn)
        coordinator.chooseEffort(item.id, chat);
}

} // namespace kv
