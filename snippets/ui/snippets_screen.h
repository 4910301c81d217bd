#pragma once
// The palette screen of the snippets (mode `snippets`): the enabled snippets matching the query,
// pinned first, the Return and Ctrl+Return pair chosen by the default action, the action menu
// and the row commands. It keeps nothing between renders; SnippetsContentView paints it.

#include "palette/core/palette_screen.h"
#include "snippets/snippet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class HotKeyManager;
class PaletteState;
class Scheduler;
class SnippetCoordinator;
class SnippetsStore;
namespace kit {
class KitEnvironment;
}

struct SnippetsScreenContext {
    SnippetsStore* store = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* kit = nullptr;
    const HotKeyManager* hotKeys = nullptr;
    // Drives the list's thin scroll bar; without one the list scrolls with no bar.
    Scheduler* scheduler = nullptr;
    std::function<SnippetCoordinator&()> coordinator;
    std::function<SnippetDefaultAction()> defaultAction;
    // Opens the action menu of the current selection.
    std::function<void()> openActions;
    // Opens the editor on a snippet (the launcher's edit action).
    std::function<void(const StoredSnippet&)> editSnippet;
    // Runs work after the key handling returns (pin and delete).
    std::function<void(std::function<void()>)> later;
    // The body shown now, kept across the screens the palette makes, so Ctrl+C can copy the
    // text selected in its template.
    std::shared_ptr<QPointer<QWidget>> shownBody;
};

// A row of the list: a section header or a snippet (its index among the screen's rows).
struct SnippetListRow {
    QString header;
    std::int64_t snippet = -1;
    friend bool operator==(const SnippetListRow&, const SnippetListRow&) = default;
};

struct SnippetInfoRow {
    QString label;
    QString value;
    friend bool operator==(const SnippetInfoRow&, const SnippetInfoRow&) = default;
};

class SnippetsScreen final : public PaletteScreen {
public:
    explicit SnippetsScreen(SnippetsScreenContext context);

    const std::vector<StoredSnippet>& rows() const { return m_rows; }
    QString emptyText() const;

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    bool canActivate(std::int64_t index) const override { return row(index) != nullptr; }
    bool hasActions(std::int64_t index) const override { return row(index) != nullptr; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    bool copyBodySelection() override;

    // "Pinned" above the pinned snippets and "Snippets" above the others.
    static std::vector<SnippetListRow> sectionRows(const std::vector<StoredSnippet>& results);
    // Name, Keyword (when not empty), Shortcut (when bound), File, Characters.
    static std::vector<SnippetInfoRow> infoRows(const StoredSnippet& record, const std::vector<QString>& keyCaps);
    // The list's width at each interface size.
    static int listWidth(double scale);

private:
    const StoredSnippet* row(std::int64_t index) const;
    void run(SnippetDefaultAction action, const StoredSnippet& record) const;
    SnippetDefaultAction defaultAction() const;

    SnippetsScreenContext m_context;
    std::vector<StoredSnippet> m_rows;
};

} // namespace kv
