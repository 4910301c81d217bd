/*
 * Decides what the file search says and offers, with no widget involved: the empty message, the
 * Return title, the list heading, a result's action menu and the reply to a chord. The functions
 * keep no state; they read the indexer status, session state, query and result passed to them.
 * File work goes out through FileResultActions, reached either from a menu item's closure or from
 * handleFileRowCommand, and both routes use the same canQuickLook test and the same favourite key,
 * so a menu item and its chord agree.
 */
#include "files/ui/file_search_screen_logic.h"

#include "files/ui/file_preview_kind.h"
#include "launcher/favorite_action_items.h"
#include "launcher/favorites_store.h"

#include <QCoreApplication>
#include <QLocale>

namespace kv::files {

namespace {

QString text(const char* english) { return QCoreApplication::translate("FileSearch", english); }

// Fills the item field by field; startsSection and isDestructive keep their defaults here, and
// callers set them afterwards on the items that need them.
kit::PopoverMenuItem item(QString title, kit::PopoverMenuIcon icon, std::optional<QString> shortcut, std::function<void()> action)
{
    kit::PopoverMenuItem made;
    made.title = std::move(title);
    made.icon = std::move(icon);
    made.shortcut = std::move(shortcut);
    made.action = std::move(action);
    return made;
}

} // namespace

// The order of the tests is the rule. Missing access wins even over an existing index, while
// building and failed count only without one, so an earlier index stays searchable during a
// rebuild. For example, building with hasIndex true, a ready session and a query of two spaces
// passes the first three tests and ends at the "Type to search" message.
std::optional<FileSearchEmptyState> fileSearchEmptyState(const FileIndexerStatus& status, bool hasIndex,
                                                         FileSearchSession::State session, const QString& query,
                                                         FileSearchFilter filter)
{
    using Case = FileIndexerStatus::Case;
    const QString search = QStringLiteral("magnifyingglass");
    if (status.kind == Case::needsAccess)
        return FileSearchEmptyState {text("File access required"),
                                     text("Kestrova indexes the folders your account can read. Press ↵ to open "
                                          "Settings ▸ File Search."),
                                     QStringLiteral("lock.shield")};
    // The count is grouped by the default locale: 12345 items read "12,345 items so far." in US
    // English.
    if (!hasIndex && status.kind == Case::building)
        return FileSearchEmptyState {text("Indexing your disk…"),
                                     QLocale().toString(static_cast<qlonglong>(status.items))
                                         + text(" items so far. Results appear when it finishes."),
                                     QStringLiteral("externaldrive")};
    if (!hasIndex && status.kind == Case::failed)
        return FileSearchEmptyState {text("Couldn’t build the file index"), text("Try Rebuild Index in Settings ▸ File Search."),
                                     QStringLiteral("exclamationmark.triangle")};
    // Reached with a readable index, or with none and an indexer that is neither building nor
    // failed, such as one that is off. An unfinished or idle session then gives no message.
    if (session != FileSearchSession::State::ready)
        return std::nullopt;
    if (query.trimmed().isEmpty())
        return FileSearchEmptyState {text("Type to search files and folders"), std::nullopt, search};
    return FileSearchEmptyState {emptyText(filter), std::nullopt, search};
}

// Missing access is tested before the selection, so Return is titled for the settings even when a
// row is selected. With no selection the title falls back to "Open File".
QString fileSearchPrimaryTitle(const FileIndexerStatus& status, const FileSearchResult* selected)
{
    if (status.kind == FileIndexerStatus::Case::needsAccess)
        return text("Open Settings");
    if (selected && selected->isDirectory)
        return text("Open Folder");
    return text("Open File");
}

// Trims as fileSearchEmptyState does, so a query of blanks and line breaks counts as empty in both
// places.
QString fileSearchListTitle(const QString& query)
{
    return query.trimmed().isEmpty() ? text("Recent") : text("Results");
}

QString fileFavoriteKey(const FileSearchResult& result)
{
    // The URL keeps a name that is not UTF-8; the text would favour another file.
    return result.pathIsText() ? FavoritesStore::fileKey(result.id, result.isDirectory) : result.url.toString(QUrl::FullyEncoded);
}

// Builds the items in the order they appear. The shortcut labels pair with the cases of
// handleFileRowCommand: "Ctrl+Shift+C" with commandShiftC, "Ctrl+Alt+C" with commandOptionC,
// "Super+Ctrl+C" with commandControlC, "Super+X" with controlX. Change a label and its case
// together.
std::vector<kit::PopoverMenuItem> fileResultActionMenu(const FileSearchResult& result, FileResultActions& actions,
                                                       const std::optional<PasteTarget>& pasteTarget,
                                                       const std::optional<launcher_ui::FavoriteContext>& favorite)
{
    using Icon = kit::PopoverMenuIcon;
    // The closures keep this bare pointer, so the actions object must outlive the returned items.
    FileResultActions* act = &actions;
    const FileSearchResult r = result; // each action works on the result as it was when the menu was built
    std::vector<kit::PopoverMenuItem> items;
    if (canQuickLook(r.id, r.isDirectory))
        items.push_back(item(text("Show Preview"), Icon::symbol("eye"), QStringLiteral("Ctrl+Y"), [act, r] { act->quickLook(r); }));
    items.push_back(item(r.isDirectory ? text("Open Folder") : text("Open File"), Icon::symbol(r.isDirectory ? "folder" : "doc"),
                         QStringLiteral("↵"), [act, r] { act->openResult(r); }));
    items.push_back(item(text("Show in File Manager"), Icon::symbol("folder"), QStringLiteral("Ctrl+↵"),
                         [act, r] { act->revealResult(r); }));
    // "Share…" has no counterpart on the Linux desktop and is not offered.
    std::vector<kit::PopoverMenuItem> favourites;
    // With a context, its own toggle and move functions are used and the actions object is not
    // asked. Without one, the favourite state is read now, for the title, and toggled by key when
    // the item runs.
    if (favorite) {
        favourites = favoriteActionItems(favorite->isFavorite, favorite->canMoveUp, favorite->canMoveDown, favorite->toggle,
                                         favorite->move);
    } else {
        const QString key = fileFavoriteKey(r);
        favourites = favoriteActionItems(actions.isFavorite(key), false, false, [act, key] { act->toggleFavorite(key); }, {});
    }
    for (auto& f : favourites)
        items.push_back(std::move(f));
    auto copyFile = item(text("Copy File"), Icon::symbol("doc.on.clipboard"), QStringLiteral("Ctrl+Shift+C"), [act, r] { act->copyFile(r); });
    copyFile.startsSection = true;
    items.push_back(std::move(copyFile));
    // The application's icon needs both a target and an icon path; a target without a path still
    // gives its name to the title but keeps the clipboard symbol.
    Icon pasteIcon = pasteTarget && pasteTarget->iconPath ? Icon::file(*pasteTarget->iconPath) : Icon::symbol("doc.on.clipboard");
    items.push_back(item(pasteTarget ? text("Paste File to %1").arg(pasteTarget->name) : text("Paste File"), std::move(pasteIcon),
                         QStringLiteral("Ctrl+Shift+V"), [act, r] { act->pasteFile(r); }));
    items.push_back(item(text("Copy Name"), Icon::symbol("doc.on.clipboard"), QStringLiteral("Ctrl+Alt+C"), [act, r] { act->copyName(r); }));
    items.push_back(item(text("Copy Path"), Icon::symbol("doc.on.clipboard"), QStringLiteral("Super+Ctrl+C"), [act, r] { act->copyPath(r); }));
    auto trash = item(text("Move to Trash"), Icon::symbol("trash"), QStringLiteral("Super+X"), [act, r] { act->moveToTrash(r); });
    trash.startsSection = true;
    trash.isDestructive = true;
    items.push_back(std::move(trash));
    return items;
}

// Returns false, with nothing done, for a command that is no chord, a chord not listed here, or a
// preview of something that cannot be previewed.
bool handleFileRowCommand(const PaletteRowCommand& command, const FileSearchResult& result, FileResultActions& actions)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    using C = PaletteChordCommand;
    switch (*chord) {
    case C::controlX: actions.moveToTrash(result); return true;
    case C::commandShiftC: actions.copyFile(result); return true;
    case C::commandOptionC: actions.copyName(result); return true;
    case C::commandControlC: actions.copyPath(result); return true;
    case C::commandShiftV: actions.pasteFile(result); return true;
    case C::commandY:
        // The same condition that leaves "Show Preview" out of the menu, so the chord does nothing
        // where the item is missing.
        if (!canQuickLook(result.id, result.isDirectory))
            return false;
        actions.quickLook(result);
        return true;
    case C::commandShiftF: actions.toggleFavorite(fileFavoriteKey(result)); return true;
    default: return false;
    }
}

} // namespace kv::files
