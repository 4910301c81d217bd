#pragma once
// The settings window's 24 tabs in their declaration order, each with the identifier that
// settings requests, anchors and settings links carry. The launcher names them as the tab that
// configures an entry's feature (an entry's settings owner); the settings window adds titles,
// symbols and sections.

#include "platform/raw_enum.h"

#include <array>
#include <string_view>
#include <utility>

namespace kv {

enum class SettingsTab {
    general, iCloudSync, applications, systemSettings, systemActions, commands, quicklinks,
    appleShortcuts, fallbacks, clipboard, snippets, fileSearch, windowManagement, navigation, notes,
    calendar, emoji, dictation, ai, quickActions, extensions, permissions, backup, about
};

template <>
struct RawEnum<SettingsTab> {
    using Raw = std::string_view;
    using C = SettingsTab;
    static constexpr std::array cases{
        std::pair{C::general, Raw("general")},
        std::pair{C::iCloudSync, Raw("icloud-sync")},
        std::pair{C::applications, Raw("applications")},
        std::pair{C::systemSettings, Raw("system-settings")},
        std::pair{C::systemActions, Raw("system-actions")},
        std::pair{C::commands, Raw("commands")},
        std::pair{C::quicklinks, Raw("quicklinks")},
        std::pair{C::appleShortcuts, Raw("apple-shortcuts")},
        std::pair{C::fallbacks, Raw("fallbacks")},
        std::pair{C::clipboard, Raw("clipboard")},
        std::pair{C::snippets, Raw("snippets")},
        std::pair{C::fileSearch, Raw("file-search")},
        std::pair{C::windowManagement, Raw("window-management")},
        std::pair{C::navigation, Raw("navigation")},
        std::pair{C::notes, Raw("notes")},
        std::pair{C::calendar, Raw("calendar")},
        std::pair{C::emoji, Raw("emoji")},
        std::pair{C::dictation, Raw("dictation")},
        std::pair{C::ai, Raw("ai")},
        std::pair{C::quickActions, Raw("quick-actions")},
        std::pair{C::extensions, Raw("extensions")},
        std::pair{C::permissions, Raw("permissions")},
        std::pair{C::backup, Raw("backup")},
        std::pair{C::about, Raw("about")},
    };
};

// False for a tab whose feature has nothing to stand on under Linux (Apple Shortcuts): its
// settings stay in the model and the files, but the window neither lists nor finds it.
constexpr bool settingsTabIsShown(SettingsTab tab)
{
    return tab != SettingsTab::appleShortcuts;
}

} // namespace kv
