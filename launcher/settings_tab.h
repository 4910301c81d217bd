#pragma once
// The settings window's tabs, as far as the launcher names them: the tab that configures an
// entry's feature (an entry's settings owner) and the tabs its commands open.

#include "platform/raw_enum.h"

#include <array>
#include <string_view>
#include <utility>

namespace kv {

enum class SettingsTab {
    commands, quicklinks, clipboard, snippets, fileSearch, windowManagement, navigation, notes,
    calendar, emoji, ai, quickActions, appleShortcuts, fallbacks, dictation, backup, about
};

template <>
struct RawEnum<SettingsTab> {
    using Raw = std::string_view;
    using C = SettingsTab;
    static constexpr std::array cases{
        std::pair{C::commands, Raw("commands")},         std::pair{C::quicklinks, Raw("quicklinks")},
        std::pair{C::clipboard, Raw("clipboard")},       std::pair{C::snippets, Raw("snippets")},
        std::pair{C::fileSearch, Raw("fileSearch")},     std::pair{C::windowManagement, Raw("windowManagement")},
        std::pair{C::navigation, Raw("navigation")},     std::pair{C::notes, Raw("notes")},
        std::pair{C::calendar, Raw("calendar")},         std::pair{C::emoji, Raw("emoji")},
        std::pair{C::ai, Raw("ai")},                     std::pair{C::quickActions, Raw("quickActions")},
        std::pair{C::appleShortcuts, Raw("appleShortcuts")}, std::pair{C::fallbacks, Raw("fallbacks")},
        std::pair{C::dictation, Raw("dictation")},       std::pair{C::backup, Raw("backup")},
        std::pair{C::about, Raw("about")},
    };
};

} // namespace kv
