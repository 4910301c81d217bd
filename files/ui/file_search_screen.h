#pragma once
// The file-search screen of the palette: the session's results beside the preview of the
// selected one, or the empty state that follows the indexer. A long-lived host keeps the one
// view (it moves into each of the palette's content slots) and asks the palette to draw again
// when the results or the indexer change; the palette builds a cheap screen value over it for
// every rendering. Main thread only.

#include "files/ui/file_search_screen_logic.h"
#include "palette/core/palette_screen.h"
#include "palette/core/palette_screen_factory.h"
#include "platform/subscription.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace kv {
class IconCache;
class Scheduler;
}

namespace kv::kit {
class KitEnvironment;
}

namespace kv::files {

class FileSearchView;

class FileSearchScreenHost {
public:
    struct Services {
        FileSearchSession& session;
        FileIndexer& indexer;
        PaletteState& palette;
        FileResultActions& actions;
        kit::KitEnvironment& environment;
        std::function<void()> openActions;
        // Hides the palette (ending menu search and the window switcher first).
        std::function<void()> hidePalette;
        // Where the user goes when the index cannot be read: the File Search settings.
        std::function<void()> openSettings;
        std::function<void()> requestRefresh;
        // The rows' file icons and the scroll bar's animations; either may be absent.
        IconCache* icons = nullptr;
        Scheduler* scheduler = nullptr;
        // The header's type filter menu: whether it is open, and opening or closing it.
        std::function<bool()> isFilterMenuOpen;
        std::function<void()> toggleFilterMenu;
    };

    explicit FileSearchScreenHost(Services services);
    ~FileSearchScreenHost();
    FileSearchScreenHost(const FileSearchScreenHost&) = delete;
    FileSearchScreenHost& operator=(const FileSearchScreenHost&) = delete;

    void registerWith(PaletteScreenFactory& screens);
    std::unique_ptr<PaletteScreen> makeScreen();
    FileSearchView* view();
    Services& services() { return m_services; }

private:
    Services m_services;
    QPointer<FileSearchView> m_view;
    std::vector<QMetaObject::Connection> m_connections;
    Subscription m_modeChanges;
};

// The header button's symbol of each type filter.
QString fileSearchFilterSymbol(FileSearchFilter filter);

class FileSearchScreen final : public PaletteScreen {
public:
    explicit FileSearchScreen(FileSearchScreenHost& host);

    std::int64_t rowCount() const override;
    QString primaryActionTitle() const override;
    bool actsWithoutRows() const override;
    bool rowsLoading() const override;
    bool hasActions(std::int64_t index) const override { return result(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    // The type filter's menu button: the current filter's title and symbol.
    QWidget* headerControl(QWidget* parent, QWidget* kept) const override;

    std::optional<FileSearchEmptyState> emptyState() const;
    const FileSearchResult* result(std::int64_t index) const;

private:
    FileSearchScreenHost& m_host;
    FileSearchScreenHost::Services& m_s;
};

} // namespace kv::files
