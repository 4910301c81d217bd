#pragma once
// The snippets screen's body: the list ("Pinned" and "Snippets" headers, one row per snippet
// with its keyword and shortcut key caps) on the left, the selected snippet's template and its
// details on the right, or the empty-list text. Rows are laid out once per row set; a paint
// draws only the rows inside the view. It paints, scrolls and reports clicks; the screen decides.

#include "palette/core/palette_screen.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"
#include "snippets/snippet.h"
#include "snippets/ui/snippets_screen.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;
class Scheduler;
namespace kit {
class KitEnvironment;
}

// The list column: scrolls by wheel and by the kit's thin scroll bar, fades its edges while it
// can scroll, and lights the row under the pointer while the palette has armed hovering.
// Assistive technology reads its headers as headings and each snippet by its name.
class SnippetsListView final : public QAbstractScrollArea, public kit::PaintedListRows {
public:
    SnippetsListView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent);

    // The list keeps the rows it shows: what it tells assistive technology about new rows is
    // measured against the old ones, which must still be there when the new ones arrive.
    void setRows(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, const ScrollIntent& scroll);
    const std::vector<StoredSnippet>& rows() const { return m_rows; }
    // The kit's thin scroll bar; without a scheduler the list still scrolls, without a bar.
    void installScrollbar(Scheduler& scheduler);

    std::function<void(std::int64_t)> onSelect;
    std::function<void(std::int64_t)> onActivate;
    std::function<void(std::int64_t)> onActions;
    std::function<bool()> hoverArmed;

    int rowHeight() const;
    // A section header: 4 above its title when it opens the list, 12 otherwise, and 4 below.
    int headerHeight(bool isFirst = true) const;
    int scrollOffset() const;
    // The snippet under a point of the viewport, if any.
    std::optional<std::int64_t> rowAt(QPoint point) const;
    std::optional<std::int64_t> hoveredSnippet() const;
    int paintedRowCount() const { return m_paintedRows; }

    int accessibleRowCount() const override;
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return emptyText; }

    // What the list says while it has no rows (the content view draws it).
    QString emptyText;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int listRowAt(QPoint point) const;
    void relayout();
    void followSelection();
    std::vector<QString> keyCaps(const StoredSnippet& record) const;
    void paintRow(QPainter& painter, const QRect& area, const StoredSnippet& record, bool selected, bool hovered);

    kit::KitEnvironment& m_kit;
    const HotKeyManager* m_hotKeys;
    std::vector<StoredSnippet> m_rows;
    std::vector<SnippetListRow> m_listRows;
    kit::StackedRows m_layout;
    kit::ArmedHover m_hover;
    std::optional<std::int64_t> m_selection;
    bool m_atOrigin = true;
    bool m_hasScrollbar = false;
    int m_paintedRows = 0;
};

class SnippetsContentView final : public QWidget {
    // The palette finds the body it shows by its type (`kit::shownPaintedList`).
    Q_OBJECT
public:
    SnippetsContentView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent = nullptr);

    void setContent(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, QString emptyText, const ScrollIntent& scroll);

    SnippetsListView* list() const { return m_list; }
    // The selected snippet's template as stored, scrolled and selected for copying.
    QPlainTextEdit* templateView() const { return m_template; }

    int listWidth() const;
    int rowHeight() const { return m_list->rowHeight(); }
    int headerHeight() const { return m_list->headerHeight(); }
    // How far the list is scrolled, so that the selected row is in view.
    int scrollOffset() const { return m_list->scrollOffset(); }
    // The snippet under a point of the list, if any.
    std::optional<std::int64_t> rowAt(QPoint point) const;
    // How many snippet rows the last paint drew (the rest were outside the view).
    int paintedRowCount() const { return m_list->paintedRowCount(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QString> keyCaps(const StoredSnippet& record) const;
    QRect previewArea() const;
    void showInformation(const StoredSnippet* record);
    void buildInformation();
    void placeList();
    const StoredSnippet* selectedRecord() const;

    kit::KitEnvironment& m_kit;
    const HotKeyManager* m_hotKeys;
    SnippetsListView* m_list;
    QPlainTextEdit* m_template;
    // The "Information" section under the template, in words a screen reader reaches.
    QWidget* m_information;
    std::vector<SnippetInfoRow> m_informationRows;
    std::optional<std::int64_t> m_selection;
    QString m_emptyText;
};

} // namespace kv
