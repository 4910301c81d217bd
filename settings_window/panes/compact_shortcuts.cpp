/*
 * Edits a short list of commands by value and works out which commands a menu can offer for it.
 * Every edit changes its own copy, so a caller must store the returned list for the edit to count.
 * The menu functions walk choices() in its fixed order, leave out what the list already holds, and
 * split the rest by the off set.
 */
#include "settings_window/panes/compact_shortcuts.h"


#include <algorithm>

namespace kv::CompactShortcuts {

namespace {

bool holds(const std::vector<CommandID>& list, CommandID command)
{
    return std::find(list.begin(), list.end(), command) != list.end();
}

MenuChoices split(const std::vector<CommandID>& offered, const std::set<CommandID>& off)
{
    MenuChoices menu;
    for (CommandID command : offered)
        (off.contains(command) ? menu.off : menu.on).push_back(command);
    return menu;
}

} // namespace

const std::vector<CommandID>& choices()
{
    using C = CommandID;
    static const std::vector<CommandID> list{C::clipboardHistory, C::searchEmoji, C::searchFiles, C::searchQuicklinks,
                                             C::searchSnippets, C::showNotes, C::mySchedule, C::quickAI};
    return list;
}

std::vector<CommandID> availableCommands(const std::vector<CommandID>& configured, const std::set<CommandID>& off)
{
    std::vector<CommandID> result;
    for (CommandID command : configured)
        if (!off.contains(command))
            result.push_back(command);
    return result;
}

std::vector<CommandID> add(std::vector<CommandID> list, CommandID command)
{
    // A fifth command is refused; a list already too long is returned whole, not cut.
    if (list.size() >= kMaximum || holds(list, command))
        return list;
    list.push_back(command);
    return list;
}

std::vector<CommandID> replace(std::vector<CommandID> list, CommandID command, CommandID by)
{
    const auto at = std::find(list.begin(), list.end(), command);
    // Replacing a command by itself also ends here, since the list holds it.
    if (at == list.end() || holds(list, by))
        return list;
    *at = by;
    return list;
}

std::vector<CommandID> move(std::vector<CommandID> list, CommandID command, int by)
{
    const auto at = std::find(list.begin(), list.end(), command);
    if (at == list.end())
        return list;
    const auto i = at - list.begin();
    const auto j = i + by;
    // The indices are signed, so moving the first entry by -1 gives -1 and is refused.
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(list.size()))
        return list;
    // The two entries trade places and those between stay: moving A by 2 in A, B, C gives C, B, A.
    std::swap(list[std::size_t(i)], list[std::size_t(j)]);
    return list;
}

std::vector<CommandID> remove(std::vector<CommandID> list, CommandID command)
{
    std::erase(list, command);
    return list;
}

MenuChoices addChoices(const std::vector<CommandID>& list, const std::set<CommandID>& off)
{
    std::vector<CommandID> offered;
    for (CommandID command : choices())
        if (!holds(list, command))
            offered.push_back(command);
    return split(offered, off);
}

MenuChoices replacementChoices(const std::vector<CommandID>& list, CommandID row, const std::set<CommandID>& off)
{
    std::vector<CommandID> offered;
    // The row's own command stays on offer although the list holds it, so its menu can include the
    // current choice.
    for (CommandID command : choices())
        if (command == row || !holds(list, command))
            offered.push_back(command);
    return split(offered, off);
}

} // namespace kv::CompactShortcuts
