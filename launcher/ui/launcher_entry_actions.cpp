/*
 * Builds the action menu of one entry as a plain list, in which the order of the calls is the
 * order of the items. The entry's kind and the answers of the lookups decide what is added, and
 * each lookup is tested for being set before it is called, so an unset one leaves its items out.
 * primaryEntryActions() supplies the opening items, and launcherEntryActions() appends the rest.
 * Actions run after the builder has returned, so their closures hold copies of the entry, the
 * query and the function they call.
 */
#include "launcher/ui/launcher_entry_actions.h"

#include "launcher/favorite_action_items.h"

#include <QCoreApplication>

#include <utility>

namespace kv::launcher_ui {

namespace {

// The context name and the English text together are the key of a translation. Changing either one
// loses the translation, and the English text is shown instead.
QString menuText(const char* english) { return QCoreApplication::translate("LauncherEntryActions", english); }

// The two flags at the end are easy to swap: startsSection comes first, destructive second.
// Uninstall Extension passes false, true to be destructive without opening a section.
kit::PopoverMenuItem entryMenuItem(const char* title, const QString& symbol, std::optional<QString> shortcut,
                                   std::function<void()> action, bool startsSection = false, bool destructive = false)
{
    kit::PopoverMenuItem item;
    item.title = menuText(title);
    item.icon = kit::PopoverMenuIcon::symbol(symbol);
    item.shortcut = std::move(shortcut);
    item.startsSection = startsSection;
    item.isDestructive = destructive;
    item.action = std::move(action);
    return item;
}

// Copies the perform function out of the lookups instead of keeping a reference to them, because
// the lookups may be gone when the item is chosen. With perform unset the item still appears, but
// choosing it does nothing.
std::function<void()> performing(const EntryActionLookups& lookups, EntryAction action, const AppEntry& entry,
                                 const QString& query)
{
    auto perform = lookups.perform;
    return [perform, action, entry, query] {
        if (perform)
            perform(action, entry, query);
    };
}

// Two kinds can replace the usual items. A custom command known to its lookup returns its own
// pair, and a meeting known to its lookup returns the items built there. Both leave early, so the
// reveal check at the end is not reached for them. Any other entry, including an unknown command
// or meeting, gets the generic run item.
std::vector<kit::PopoverMenuItem> primaryEntryActions(const AppEntry& entry, const QString& query,
                                                      const EntryActionLookups& lookups)
{
    using K = AppEntry::Kind;
    std::vector<kit::PopoverMenuItem> items;
    if (entry.kind == K::customCommand && lookups.customCommandSymbol) {
        // The outer optional says whether the command exists, the inner one whether it has a
        // symbol. A command with no symbol or an empty one gets "terminal", while one that does
        // not exist falls through to the generic run item below.
        if (auto symbol = lookups.customCommandSymbol(entry.id)) {
            const QString icon = symbol->value_or(QString());
            items.push_back(entryMenuItem("Run Command", icon.isEmpty() ? QStringLiteral("terminal") : icon,
                                          QStringLiteral("↵"), performing(lookups, EntryAction::run, entry, query)));
            items.push_back(entryMenuItem("Edit Custom Command", QStringLiteral("pencil"), QStringLiteral("Ctrl+E"),
                                          performing(lookups, EntryAction::editCustomCommand, entry, query)));
            return items;
        }
    }
    if (entry.kind == K::meeting && lookups.meetingItems) {
        // An empty list still counts as an answer and yields no primary items. Only nullopt falls
        // back to the generic run item.
        if (auto meetingItems = lookups.meetingItems(entry))
            return std::move(*meetingItems);
    }
    const bool listIcon = entry.kind == K::application || entry.kind == K::command || entry.kind == K::extensionCommand;
    // Filled in by hand because runVerb() returns text that is already translated, while
    // entryMenuItem() takes an English literal and translates it.
    kit::PopoverMenuItem run;
    run.title = runVerb(entry.kind);
    run.icon = kit::PopoverMenuIcon::symbol(listIcon ? QStringLiteral("list.dash.header.rectangle")
                                                     : QStringLiteral("list.bullet.rectangle"));
    run.shortcut = QStringLiteral("↵");
    run.action = performing(lookups, EntryAction::run, entry, query);
    items.push_back(std::move(run));

    const QString snippetPrefix = QStringLiteral("snippet:");
    // The path is what follows the prefix: for "snippet:/s/a.txt" the lookup is asked about
    // "/s/a.txt". A snippet that is not loaded keeps its run item but cannot be edited.
    if (entry.kind == K::snippet && entry.id.startsWith(snippetPrefix) && lookups.snippetLoaded
        && lookups.snippetLoaded(entry.id.mid(snippetPrefix.size())))
        items.push_back(entryMenuItem("Edit Snippet", QStringLiteral("pencil"), QStringLiteral("Ctrl+E"),
                                      performing(lookups, EntryAction::editSnippet, entry, query)));
    // Decided by the kind alone, so a snippet that is not loaded still gets this item.
    if (kindDescriptor(entry.kind).canRevealInFinder)
        items.push_back(entryMenuItem("Show in File Manager", QStringLiteral("folder"), QStringLiteral("Ctrl+↵"),
                                      performing(lookups, EntryAction::revealInFinder, entry, query)));
    return items;
}

} // namespace

QString runVerb(AppEntry::Kind kind) { return menuText(kindDescriptor(kind).openVerb); }

// isRunning is read for applications only and is fixed when the menu is built, so an open menu
// does not follow an application that starts or quits meanwhile.
EntryActionMenu launcherEntryActions(const AppEntry& entry, const QString& query, bool isRunning,
                                     const EntryMenuCallbacks& callbacks, const EntryActionLookups& lookups)
{
    using K = AppEntry::Kind;
    EntryActionMenu menu{entry.name, primaryEntryActions(entry, query, lookups)};
    auto& items = menu.items;
    auto add = [&](kit::PopoverMenuItem item) { items.push_back(std::move(item)); };

    if (entry.kind == K::application && lookups.desktopActions) {
        bool first = true;
        for (const DesktopAction& action : lookups.desktopActions(entry)) {
            kit::PopoverMenuItem item;
            item.title = action.name; // the entry's own words, already in the user's language
            item.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("macwindow"));
            // exchange() returns the old value, so the first action gets true and the later ones
            // false: two actions form one section, not two.
            item.startsSection = std::exchange(first, false);
            // The id and the entry are copied because action refers into the list returned by the
            // lookup, which is destroyed when the loop ends.
            item.action = [run = lookups.runDesktopAction, entry, id = action.id] {
                if (run)
                    run(entry, id);
            };
            add(std::move(item));
        }
    }

    // These two act on the typed text and cannot be kept or hidden.
    const auto command = entry.commandID();
    // The value is tested before it is dereferenced. An entry without a command id therefore
    // counts as not acting on the query and keeps its favourite and hide items.
    const bool actsOnQuery = command && (*command == CommandID::openInBrowser || *command == CommandID::runShellCommand);
    if (!actsOnQuery) {
        const auto& fav = callbacks.favorite;
        for (auto& item : favoriteActionItems(fav.isFavorite, fav.canMoveUp, fav.canMoveDown, fav.toggle, fav.move))
            add(std::move(item));
    }
    // The link only decides whether the item appears and is then dropped. The chosen action
    // receives the entry, not the link.
    if (lookups.deepLink && lookups.deepLink(entry))
        add(entryMenuItem("Copy Deeplink", QStringLiteral("link"), QStringLiteral("Ctrl+Shift+C"),
                          performing(lookups, EntryAction::copyDeepLink, entry, query)));
    // Ranking records are looked up by itemKey(), not by id. The item calls the caller's
    // forgetRanking directly, so it passes neither entry nor query.
    if (lookups.hasRankingRecord && lookups.hasRankingRecord(entry.itemKey()))
        add(entryMenuItem("Reset Ranking", QStringLiteral("arrow.counterclockwise"), std::nullopt, callbacks.forgetRanking));
    if (!actsOnQuery) {
        // Quicklinks and custom commands get the root search wording without a look at their
        // descriptor. Other kinds need canHideFromSearch, and snippets and meetings are left out
        // whatever it says.
        if (entry.kind == K::quicklink || entry.kind == K::customCommand)
            add(entryMenuItem("Hide from Root Search", QStringLiteral("eye.slash"), QStringLiteral("Ctrl+Shift+H"), callbacks.hide));
        else if (entry.kind != K::snippet && entry.kind != K::meeting && kindDescriptor(entry.kind).canHideFromSearch)
            add(entryMenuItem("Hide from Search", QStringLiteral("eye.slash"), QStringLiteral("Ctrl+Shift+H"), callbacks.hide));
    }
    if (entry.kind == K::application) {
        if (isRunning) {
            add(entryMenuItem("Restart Application", QStringLiteral("arrow.clockwise"), QStringLiteral("Ctrl+R"),
                              performing(lookups, EntryAction::restartApplication, entry, query), true));
            add(entryMenuItem("Quit Application", QStringLiteral("power"), QStringLiteral("Super+Shift+Q"),
                              performing(lookups, EntryAction::quitApplication, entry, query)));
            add(entryMenuItem("Force Quit Application", QStringLiteral("xmark.circle"), QStringLiteral("Super+Alt+Shift+Q"),
                              performing(lookups, EntryAction::forceQuitApplication, entry, query)));
        }
        // Depends on the missing primaryInstallationID, not on isRunning. It opens a section of
        // its own, which sets it apart from the quit items when those are present.
        if (!entry.primaryInstallationID)
            add(entryMenuItem("Uninstall Application", QStringLiteral("trash"), std::nullopt,
                              performing(lookups, EntryAction::uninstallApplication, entry, query), true, true));
    }
    // An entry whose quicklink no longer exists keeps its run, favourite and hide items and loses
    // just the two that work on the stored quicklink.
    if (entry.kind == K::quicklink && lookups.quicklinkExists && lookups.quicklinkExists(entry)) {
        add(entryMenuItem("Copy Link", QStringLiteral("doc.on.clipboard"), QStringLiteral("Super+Ctrl+C"),
                          performing(lookups, EntryAction::copyQuicklink, entry, query), true));
        add(entryMenuItem("Edit Quicklink", QStringLiteral("pencil"), QStringLiteral("Ctrl+E"),
                          performing(lookups, EntryAction::editQuicklink, entry, query)));
    }
    if (entry.kind == K::extensionCommand) {
        // The condition asks whether there is a value, not whether it is true. No value, or an
        // unset lookup, leaves the toggle out; false offers to enable; true offers to disable and
        // adds Refresh Now.
        if (auto enabled = lookups.backgroundRefresh ? lookups.backgroundRefresh(entry) : std::nullopt) {
            add(entryMenuItem(*enabled ? "Disable Background Refresh" : "Enable Background Refresh",
                              *enabled ? QStringLiteral("pause.circle") : QStringLiteral("play.circle"), std::nullopt,
                              performing(lookups, EntryAction::toggleBackgroundRefresh, entry, query), true));
            if (*enabled)
                add(entryMenuItem("Refresh Now", QStringLiteral("arrow.clockwise"), std::nullopt,
                                  performing(lookups, EntryAction::refreshNow, entry, query)));
        }
        // Added whatever the refresh state is, so an extension command without background refresh
        // has these two as well.
        add(entryMenuItem("Configure Extension", QStringLiteral("slider.horizontal.3"), std::nullopt,
                          performing(lookups, EntryAction::configureExtension, entry, query), true));
        add(entryMenuItem("Uninstall Extension", QStringLiteral("trash"), std::nullopt,
                          performing(lookups, EntryAction::uninstallExtension, entry, query), false, true));
    }
    return menu;
}

} // namespace kv::launcher_ui
