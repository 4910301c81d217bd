/*
 * Gives the launcher's commands, search sensitivity and icon style a text form through RawEnum
 * tables, and checks a command list against the limits of the compact bar. Code works with
 * enumerators while the tables hold the text, so either side can be renamed without the other. The
 * compact-bar check compares enumerators, so text has to be turned into a CommandID before the
 * check can apply. Nothing here keeps mutable state.
 */
#pragma once
// Launcher choices that the application settings store: the built-in commands (by their
// identifier text), the root search's sensitivity and the icon style, plus the compact-bar
// rule that the settings apply to a stored command list.

#include "platform/raw_enum.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

// The underlying numbers follow from position alone and shift when an entry is inserted. The table
// below pairs by name, so the raw text of the existing commands stays the same after such a
// change.
enum class CommandID {
    quickAI, aiChat, fixGrammar, rewrite,
    translate, summarize, calculatorHistory, clipboardHistory,
    pasteSequentially, searchEmoji, searchFiles, searchMenuItems,
    switchWindows, switchWindowsBackwards, openCamera, openInBrowser,
    runShellCommand, createCustomCommand, searchCustomCommands, define,
    joinNextMeeting, mySchedule, createEvent, copyMeetingLink,
    openInCalendar, showNotes, createNote, searchNotes,
    createWindowLayout, captureWindowLayout, switchRoom, createRoom,
    switchToPreviousRoom, tidyCurrentRoom, createQuicklink, searchQuicklinks,
    importQuicklinks, exportQuicklinks, searchSnippets, createSnippet,
    exportSettings, importSettings, importFromRaycast, checkForUpdates,
    settings, about, support, quit,
};

template <>
struct RawEnum<CommandID> {
    using Raw = std::string_view;
    using C = CommandID;
    // The text can't be derived from the enumerator's name: quickAI is "command:ai-chat", while
    // aiChat is "command:ai-chat-window". Treat the strings as a stored format, because changing
    // one means that text saved earlier no longer matches any pair. Each string must also stay
    // unique, or a lookup by text could not tell two commands apart.
    static constexpr std::array cases{
        std::pair{C::quickAI, Raw("command:ai-chat")},
        std::pair{C::aiChat, Raw("command:ai-chat-window")},
        std::pair{C::fixGrammar, Raw("command:fix-grammar")},
        std::pair{C::rewrite, Raw("command:rewrite")},
        std::pair{C::translate, Raw("command:translate")},
        std::pair{C::summarize, Raw("command:summarize")},
        std::pair{C::calculatorHistory, Raw("command:calculator-history")},
        std::pair{C::clipboardHistory, Raw("command:clipboard-history")},
        std::pair{C::pasteSequentially, Raw("command:paste-sequentially")},
        std::pair{C::searchEmoji, Raw("command:search-emoji")},
        std::pair{C::searchFiles, Raw("command:search-files")},
        std::pair{C::searchMenuItems, Raw("command:search-menu-items")},
        std::pair{C::switchWindows, Raw("command:switch-windows")},
        std::pair{C::switchWindowsBackwards, Raw("command:switch-windows-backwards")},
        std::pair{C::openCamera, Raw("command:open-camera")},
        std::pair{C::openInBrowser, Raw("command:open-in-browser")},
        std::pair{C::runShellCommand, Raw("command:run-shell-command")},
        std::pair{C::createCustomCommand, Raw("command:create-custom-command")},
        std::pair{C::searchCustomCommands, Raw("command:search-custom-commands")},
        std::pair{C::define, Raw("command:define")},
        std::pair{C::joinNextMeeting, Raw("command:join-next-meeting")},
        std::pair{C::mySchedule, Raw("command:my-schedule")},
        std::pair{C::createEvent, Raw("command:create-event")},
        std::pair{C::copyMeetingLink, Raw("command:copy-meeting-link")},
        std::pair{C::openInCalendar, Raw("command:open-in-calendar")},
        std::pair{C::showNotes, Raw("command:show-notes")},
        std::pair{C::createNote, Raw("command:create-note")},
        std::pair{C::searchNotes, Raw("command:search-notes")},
        std::pair{C::createWindowLayout, Raw("command:create-window-layout")},
        std::pair{C::captureWindowLayout, Raw("command:capture-window-layout")},
        std::pair{C::switchRoom, Raw("command:switch-room")},
        std::pair{C::createRoom, Raw("command:create-room")},
        std::pair{C::switchToPreviousRoom, Raw("command:switch-to-previous-room")},
        std::pair{C::tidyCurrentRoom, Raw("command:tidy-current-room")},
        std::pair{C::createQuicklink, Raw("command:create-quicklink")},
        std::pair{C::searchQuicklinks, Raw("command:search-quicklinks")},
        std::pair{C::importQuicklinks, Raw("command:import-quicklinks")},
        std::pair{C::exportQuicklinks, Raw("command:export-quicklinks")},
        std::pair{C::searchSnippets, Raw("command:search-snippets")},
        std::pair{C::createSnippet, Raw("command:create-snippet")},
        std::pair{C::exportSettings, Raw("command:export-settings")},
        std::pair{C::importSettings, Raw("command:import-settings")},
        std::pair{C::importFromRaycast, Raw("command:import-from-raycast")},
        std::pair{C::checkForUpdates, Raw("command:check-for-updates")},
        std::pair{C::settings, Raw("command:settings")},
        std::pair{C::about, Raw("command:about")},
        std::pair{C::support, Raw("command:support")},
        std::pair{C::quit, Raw("command:quit")},
    };
};

// The commands that may sit on the compact bar, in the order they are offered.
inline constexpr std::array kCompactBarChoices{
    CommandID::clipboardHistory, CommandID::searchEmoji, CommandID::searchFiles, CommandID::searchQuicklinks,
    CommandID::searchSnippets,   CommandID::showNotes,   CommandID::mySchedule,  CommandID::quickAI,
};

// At most four commands, none twice, each one the compact bar offers. The empty list passes.
inline bool fitsCompactBar(const std::vector<CommandID>& commands)
{
    // Checking the length first also bounds the quadratic duplicate search below to four entries.
    // A list of five is refused here even when each entry would be allowed by itself.
    if (commands.size() > 4)
        return false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Membership is tested against the offered choices, not against all commands: quit is a
        // valid CommandID but is not in that array, so a list holding it fails.
        if (std::find(kCompactBarChoices.begin(), kCompactBarChoices.end(), commands[i]) == kCompactBarChoices.end())
            return false;
        // Looks for the same command among the entries before position i only, since searching the
        // whole list would find the entry itself. For searchFiles, showNotes, searchFiles, the
        // step i = 2 searches the first two entries and finds position 0 instead of the range's
        // end, so the list fails. At i = 0 the range is empty and can't match.
        if (std::find(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(i), commands[i]) != commands.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
    }
    // The order of the list plays no part in the result, so a list need not follow the order in
    // which the choices are offered.
    return true;
}

enum class SearchSensitivity { low, medium, high };

template <>
struct RawEnum<SearchSensitivity> {
    using Raw = std::string_view;
    // Raw values are words rather than ranks; the order low, medium, high exists only in the
    // enumerators.
    static constexpr std::array cases{
        std::pair{SearchSensitivity::low, Raw("low")},
        std::pair{SearchSensitivity::medium, Raw("medium")},
        std::pair{SearchSensitivity::high, Raw("high")},
    };
};

enum class IconStyle { system, colorful };

template <>
struct RawEnum<IconStyle> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{IconStyle::system, Raw("system")},
        std::pair{IconStyle::colorful, Raw("colorful")},
    };
};

} // namespace kv
