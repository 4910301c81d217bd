/*
 * Passes the actions of a file row on to the coordinator, the favourites store and the palette,
 * and keeps no state of its own about files. The objects held by reference must outlive this one.
 * Copying and trashing hand the caller's result straight through, while opening, revealing and
 * pasting hand over a copy.
 */
#include "files/ui/coordinator_file_actions.h"

#include "files/file_search_coordinator.h"
#include "launcher/favorites_store.h"
#include "palette/core/palette_quick_look.h"

namespace kv::files {

// The coordinator hides the palette before it acts, which may empty the list the result came
// from: it gets a copy.
void CoordinatorFileActions::openResult(const FileSearchResult& result) { m_coordinator.openResult(FileSearchResult(result)); }
void CoordinatorFileActions::revealResult(const FileSearchResult& result)
{
    m_coordinator.revealSearchResult(FileSearchResult(result));
}
void CoordinatorFileActions::copyFile(const FileSearchResult& result) { m_coordinator.copyFile(result); }
void CoordinatorFileActions::copyName(const FileSearchResult& result) { m_coordinator.copyName(result); }
void CoordinatorFileActions::copyPath(const FileSearchResult& result) { m_coordinator.copyPath(result); }
void CoordinatorFileActions::pasteFile(const FileSearchResult& result) { m_coordinator.pasteFile(FileSearchResult(result)); }
void CoordinatorFileActions::moveToTrash(const FileSearchResult& result) { m_coordinator.moveToTrash(result); }

void CoordinatorFileActions::quickLook(const FileSearchResult& result)
{
    // The controller is looked up at each call, since the function may be unset or return null;
    // either way nothing happens. Toggling means a second call can close the preview again.
    if (PaletteQuickLookController* controller = m_quickLook ? m_quickLook() : nullptr)
        controller->toggle(result.url, result.name);
}

bool CoordinatorFileActions::isFavorite(const QString& key) const { return m_favorites.keys().contains(key); }

void CoordinatorFileActions::toggleFavorite(const QString& key) { m_favorites.toggle(key); }

std::optional<PasteTarget> CoordinatorFileActions::pasteTarget() const { return m_palette.pasteTarget(); }

} // namespace kv::files
