#pragma once
// The file actions of the screen and the launcher's file rows, carried out by the file-search
// coordinator, the favourites and the palette's quick preview. Main thread only.

#include "files/ui/file_search_screen_logic.h"

namespace kv {
class FavoritesStore;
class PaletteQuickLookController;
} // namespace kv

namespace kv::files {

class FileSearchCoordinator;

class CoordinatorFileActions final : public FileResultActions {
public:
    CoordinatorFileActions(FileSearchCoordinator& coordinator, FavoritesStore& favorites, PaletteState& palette,
                           std::function<PaletteQuickLookController*()> quickLook)
        : m_coordinator(coordinator), m_favorites(favorites), m_palette(palette), m_quickLook(std::move(quickLook))
    {
    }

    void openResult(const FileSearchResult& result) override;
    void revealResult(const FileSearchResult& result) override;
    void copyFile(const FileSearchResult& result) override;
    void copyName(const FileSearchResult& result) override;
    void copyPath(const FileSearchResult& result) override;
    void pasteFile(const FileSearchResult& result) override;
    void moveToTrash(const FileSearchResult& result) override;
    void quickLook(const FileSearchResult& result) override;
    bool isFavorite(const QString& key) const override;
    void toggleFavorite(const QString& key) override;
    std::optional<PasteTarget> pasteTarget() const override;

private:
    FileSearchCoordinator& m_coordinator;
    FavoritesStore& m_favorites;
    PaletteState& m_palette;
    std::function<PaletteQuickLookController*()> m_quickLook;
};

} // namespace kv::files
