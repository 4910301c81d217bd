#pragma once
// The screens the palette can show. Each mode has one screen, a header symbol and a search
// placeholder; the four editor modes are treated apart by the back stack, the panel and keys.

#include "platform/raw_enum.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace kv {

enum class PaletteMode {
    launcher,
    clipboard,
    ai,
    aiHistory,
    calculatorHistory,
    emoji,
    fileSearch,
    menuSearch,
    switchWindows,
    rooms,
    roomWindows,
    schedule,
    eventEditor,
    customCommandEditor,
    customCommands,
    meetingDetails,
    uninstall,
    quicklinks,
    quicklinkEditor,
    snippets,
    snippetEditor,
    dictionary,
    extensionCommand,
};

template <>
struct RawEnum<PaletteMode> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{PaletteMode::launcher, Raw("launcher")},
        std::pair{PaletteMode::clipboard, Raw("clipboard")},
        std::pair{PaletteMode::ai, Raw("ai")},
        std::pair{PaletteMode::aiHistory, Raw("aiHistory")},
        std::pair{PaletteMode::calculatorHistory, Raw("calculatorHistory")},
        std::pair{PaletteMode::emoji, Raw("emoji")},
        std::pair{PaletteMode::fileSearch, Raw("fileSearch")},
        std::pair{PaletteMode::menuSearch, Raw("menuSearch")},
        std::pair{PaletteMode::switchWindows, Raw("switchWindows")},
        std::pair{PaletteMode::rooms, Raw("rooms")},
        std::pair{PaletteMode::roomWindows, Raw("roomWindows")},
        std::pair{PaletteMode::schedule, Raw("schedule")},
        std::pair{PaletteMode::eventEditor, Raw("eventEditor")},
        std::pair{PaletteMode::customCommandEditor, Raw("customCommandEditor")},
        std::pair{PaletteMode::customCommands, Raw("customCommands")},
        std::pair{PaletteMode::meetingDetails, Raw("meetingDetails")},
        std::pair{PaletteMode::uninstall, Raw("uninstall")},
        std::pair{PaletteMode::quicklinks, Raw("quicklinks")},
        std::pair{PaletteMode::quicklinkEditor, Raw("quicklinkEditor")},
        std::pair{PaletteMode::snippets, Raw("snippets")},
        std::pair{PaletteMode::snippetEditor, Raw("snippetEditor")},
        std::pair{PaletteMode::dictionary, Raw("dictionary")},
        std::pair{PaletteMode::extensionCommand, Raw("extensionCommand")},
    };
};

inline constexpr int kPaletteModeCount = 23;

QString paletteModeId(PaletteMode mode);
// Exact, case-sensitive match of a raw value.
std::optional<PaletteMode> paletteModeFromRaw(const QString& raw);
QString symbolName(PaletteMode mode);
// Looked up in the interface language each time.
QString searchPlaceholder(PaletteMode mode);

// The editors sit at positions 12, 13, 18 and 20.
constexpr bool isEditor(PaletteMode mode)
{
    const auto position = static_cast<unsigned>(mode);
    return position <= 20 && ((0x143000u >> position) & 1u) != 0;
}

} // namespace kv
