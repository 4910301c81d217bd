#pragma once
// The snippets screen's body: the list ("Pinned" and "Snippets" headers, one row per snippet
// with its keyword and shortcut key caps) on the left, the selected snippet's template and its
// details on the right, or the empty-list text. Rows are laid out once per row set; a paint
// draws only the rows inside the view. It paints and reports clicks; the screen decides.

#include "palette/core/palette_screen.h"
#include "snippets/snippet.h"
#include "snippets/ui/snippets_screen.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;
namespace kit {
class KitEnvironment;
}

class SnippetsContentView final : public QWidget {
public:
    SnippetsContentView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent = nullptr);

    void setContent(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, QString emptyText, const ScrollIntent& scroll);

    std::function<void(std::int64_t)> onSelect;
    std::function<void(std::int64_t)> onActivate;
    std::function<void(std::int64_t)> onActions;

    int listWidth() const;
    int rowHeight() const;
    int headerHeight() const;
    // How far the list is scrolled, so that the selected row is in view.
    int scrollOffset() const;
    // The snippet under a point of the list, if any.
    std::optional<std::int64_t> rowAt(QPoint point) const;
    // How many snippet rows the last paint drew (the rest were outside the view).
    int paintedRowCount() const { return m_paintedRows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QString> keyCaps(const StoredSnippet& record) const;
    void paintRow(QPainter& painter, const QRect& area, const StoredSnippet& record, bool selected);
    void paintPreview(QPainter& painter, const QRect& area, const StoredSnippet& record);
    void updateOffset();

    kit::KitEnvironment& m_kit;
    const HotKeyManager* m_hotKeys;
    std::vector<StoredSnippet> m_rows;
    std::vector<SnippetListRow> m_listRows;
    std::vector<int> m_rowTops; // of m_listRows
    int m_contentHeight = 0;
    std::optional<std::int64_t> m_selection;
    QString m_emptyText;
    int m_offset = 0;
    int m_paintedRows = 0;
};

} // namespace kv
