#pragma once
// What the file-search screen shows and does, decided without widgets: the empty state that
// follows the indexer, the Return title, the action menu of one result and the row chords.
// The action menu and the chords are shared with the launcher's file rows, so they take the
// result and the actions rather than the screen. Main thread only.

#include "files/file_indexer.h"
#include "files/file_search_session.h"
#include "launcher/ui/launcher_entry_actions.h"
#include "palette/core/palette_row_command.h"
#include "palette/core/palette_state.h"
#include "palette/kit/popover_menu.h"

#include <optional>
#include <vector>

namespace kv::files {

// The file actions as the screen and the launcher's file rows reach them.
class FileResultActions {
public:
    virtual ~FileResultActions() = default;
    virtual void openResult(const FileSearchResult& result) = 0;
    virtual void revealResult(const FileSearchResult& result) = 0;
    virtual void copyFile(const FileSearchResult& result) = 0;
    virtual void copyName(const FileSearchResult& result) = 0;
    virtual void copyPath(const FileSearchResult& result) = 0;
    virtual void pasteFile(const FileSearchResult& result) = 0;
    virtual void moveToTrash(const FileSearchResult& result) = 0;
    virtual void quickLook(const FileSearchResult& result) = 0;
    virtual bool isFavorite(const QString& key) const = 0;
    virtual void toggleFavorite(const QString& key) = 0;
    virtual std::optional<PasteTarget> pasteTarget() const = 0;
};

struct FileSearchEmptyState {
    QString text;
    std::optional<QString> detail;
    QString symbol;
    bool operator==(const FileSearchEmptyState&) const = default;
};

// None: nothing is drawn (a search is under way or none was asked for), so no message
// flickers between keystrokes.
std::optional<FileSearchEmptyState> fileSearchEmptyState(const FileIndexerStatus& status, bool hasIndex,
                                                         FileSearchSession::State session, const QString& query,
                                                         FileSearchFilter filter);
QString fileSearchPrimaryTitle(const FileIndexerStatus& status, const FileSearchResult* selected);
// "Recent" for a blank query, else "Results".
QString fileSearchListTitle(const QString& query);
// The favourite key of a result: its file URL, with a trailing "/" for a folder.
QString fileFavoriteKey(const FileSearchResult& result);

// The launcher passes its own favourite state (with moving); without one the menu asks the
// actions whether the file is a favourite and offers no moving.
std::vector<kit::PopoverMenuItem> fileResultActionMenu(const FileSearchResult& result, FileResultActions& actions,
                                                       const std::optional<PasteTarget>& pasteTarget,
                                                       const std::optional<launcher_ui::FavoriteContext>& favorite);
// True when the command was handled.
bool handleFileRowCommand(const PaletteRowCommand& command, const FileSearchResult& result, FileResultActions& actions);

} // namespace kv::files
