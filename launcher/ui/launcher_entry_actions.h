#pragma once
// The action menu of a launcher entry: its run verb first, then by kind and state the edit,
// reveal, favourite, deep-link, ranking, hide, application, quicklink and extension items.
// Lookups and actions go through EntryActionLookups; the menu itself holds no state.

#include "launcher/app_entry.h"
#include "launcher/apps/desktop_entry.h"
#include "palette/kit/popover_menu.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv::launcher_ui {

enum class EntryAction {
    run, editCustomCommand, editSnippet, revealInFinder, copyDeepLink, restartApplication, quitApplication,
    forceQuitApplication, uninstallApplication, copyQuicklink, editQuicklink, toggleBackgroundRefresh, refreshNow,
    configureExtension, uninstallExtension
};

struct EntryActionLookups {
    // The custom command behind an entry: present with its symbol (which may be empty).
    std::function<std::optional<std::optional<QString>>(const QString& entryID)> customCommandSymbol;
    // The meeting's own menu items, none when the calendar no longer has it.
    std::function<std::optional<std::vector<kit::PopoverMenuItem>>(const AppEntry&)> meetingItems;
    std::function<bool(const QString& snippetPath)> snippetLoaded;
    std::function<std::optional<QString>(const AppEntry&)> deepLink;
    std::function<bool(const QString& rankingKey)> hasRankingRecord;
    std::function<bool(const AppEntry&)> quicklinkExists;
    // None when the command cannot refresh in the background, else whether it does.
    std::function<std::optional<bool>(const AppEntry&)> backgroundRefresh;
    // An application's desktop actions (a new window, a private window), as the scan read them.
    std::function<std::vector<DesktopAction>(const AppEntry&)> desktopActions;
    std::function<void(const AppEntry&, const QString& actionID)> runDesktopAction;
    // Runs an item; `query` is the palette's query when the menu was built.
    std::function<void(EntryAction, const AppEntry&, const QString& query)> perform;
};

struct FavoriteContext {
    bool isFavorite = false;
    bool canMoveUp = false;
    bool canMoveDown = false;
    std::function<void()> toggle;
    std::function<void(int step)> move;
};

struct EntryMenuCallbacks {
    FavoriteContext favorite;
    std::function<void()> forgetRanking;
    std::function<void()> hide;
};

struct EntryActionMenu {
    QString title;
    std::vector<kit::PopoverMenuItem> items;
};

QString runVerb(AppEntry::Kind kind);

EntryActionMenu launcherEntryActions(const AppEntry& entry, const QString& query, bool isRunning,
                                     const EntryMenuCallbacks& callbacks, const EntryActionLookups& lookups);

} // namespace kv::launcher_ui
