/*
 * Names what can be synced at two levels, the categories a user sees and the identifiers of the
 * sources, and gives both a text form through RawEnum tables. The two enums are separate types and
 * no mapping between them is defined here.
 */
#pragma once
// The user-visible sync categories and the identifiers of the sync sources.

#include "platform/raw_enum.h"

#include <array>
#include <string_view>
#include <utility>

namespace kv {

enum class SyncCategory {
    aiCommands, aiChats, dictation, mcpServers, quicklinks, notes, snippets, clipboardText,
    clipboardImages, windowLayouts, extensions, launchAtLogin, showInMenuBar, appearance,
    interfaceSize, windowMode, hotkeysAndAliases, favoritesAndFallbacks, otherSettings
};

template <>
struct RawEnum<SyncCategory> {
    using Raw = std::string_view;
    using C = SyncCategory;
    // Seven of these texts, among them "notes" and "snippets", are also raw values of
    // SyncSourceID. A bare string therefore doesn't show which enum it came from, and the caller
    // has to know the type.
    static constexpr std::array cases{
        std::pair{C::aiCommands, Raw("aiCommands")},       std::pair{C::aiChats, Raw("aiChats")},
        std::pair{C::dictation, Raw("dictation")},         std::pair{C::mcpServers, Raw("mcpServers")},
        std::pair{C::quicklinks, Raw("quicklinks")},       std::pair{C::notes, Raw("notes")},
        std::pair{C::snippets, Raw("snippets")},           std::pair{C::clipboardText, Raw("clipboardText")},
        std::pair{C::clipboardImages, Raw("clipboardImages")}, std::pair{C::windowLayouts, Raw("windowLayouts")},
        std::pair{C::extensions, Raw("extensions")},       std::pair{C::launchAtLogin, Raw("launchAtLogin")},
        std::pair{C::showInMenuBar, Raw("showInMenuBar")}, std::pair{C::appearance, Raw("appearance")},
        std::pair{C::interfaceSize, Raw("interfaceSize")}, std::pair{C::windowMode, Raw("windowMode")},
        std::pair{C::hotkeysAndAliases, Raw("hotkeysAndAliases")},
        std::pair{C::favoritesAndFallbacks, Raw("favoritesAndFallbacks")},
        std::pair{C::otherSettings, Raw("otherSettings")},
    };
};

// The split differs from that of the categories: chats here stands beside aiChats there, and
// device has no category of the same name. Don't convert between the enums by position or by text.
enum class SyncSourceID {
    device, settings, launcherShortcuts, launcherLists, snippets, notes, quicklinks, chats,
    chatPresets, quickActions, mcpServers, extensions, clipboardText, clipboardImages
};

template <>
struct RawEnum<SyncSourceID> {
    using Raw = std::string_view;
    using C = SyncSourceID;
    // The table length is deduced, so adding a source means adding its pair here as well; the
    // compiler doesn't report a forgotten one.
    static constexpr std::array cases{
        std::pair{C::device, Raw("device")},
        std::pair{C::settings, Raw("settings")},
        std::pair{C::launcherShortcuts, Raw("launcherShortcuts")},
        std::pair{C::launcherLists, Raw("launcherLists")},
        std::pair{C::snippets, Raw("snippets")},
        std::pair{C::notes, Raw("notes")},
        std::pair{C::quicklinks, Raw("quicklinks")},
        std::pair{C::chats, Raw("chats")},
        std::pair{C::chatPresets, Raw("chatPresets")},
        std::pair{C::quickActions, Raw("quickActions")},
        std::pair{C::mcpServers, Raw("mcpServers")},
        std::pair{C::extensions, Raw("extensions")},
        std::pair{C::clipboardText, Raw("clipboardText")},
        std::pair{C::clipboardImages, Raw("clipboardImages")},
    };
};

} // namespace kv
