#pragma once
// The scrolling column of the custom command list screen: one painted row per command (its
// icon on a graphite tile, its name, the hidden-from-root-search mark and its shortcut's key
// caps), in the order the screen gives. It keeps the selected row in view and lights the row
// under a pointer that has moved; the screen owns the rows, the selection and what a click does.

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kv {
struct ScrollIntent;
namespace kit {
class KitEnvironment;
}

class CustomCommandListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    // One command as the column shows it.
    struct Item {
        QUuid id;
        QString name;
        QString symbol;
        bool showsInRootSearch = true;
        std::vector<QString> keyCaps; // of its global shortcut, empty without one
    };
    struct Callbacks {
        std::function<void(int item)> select;
        std::function<void(int item)> activate;
        std::function<void(int item)> actions;
        // Rows light under the pointer only while the palette has armed hovering.
        std::function<bool()> hoverArmed;
    };

    explicit CustomCommandListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    void show(std::vector<Item> items, std::optional<QUuid> selectedID, const ScrollIntent& scroll, Callbacks callbacks);
    const std::vector<Item>& items() const { return m_items; }
    int hoveredRow() const { return m_hover.row(); }
    // The row's rectangle in the viewport.
    QRectF rowRect(int row) const;
    // True exactly when the selection is the first command: the list then rests at its top.
    static bool selectionAtOrigin(const std::vector<Item>& items, const std::optional<QUuid>& selectedID);

    // Each command as assistive technology reads it: its name, then "Hidden from root search"
    // where the eye mark shows and its shortcut's keys; the selected one selected.
    int accessibleRowCount() const override { return int(m_items.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double rowHeight() const;
    int rowAt(const QPointF& point) const;
    void relayout();
    void followSelection();
    void paintItem(QPainter& painter, const Item& item, const QRectF& rect, bool selected, bool hovered);

    kit::KitEnvironment& m_environment;
    std::vector<Item> m_items;
    std::optional<QUuid> m_selectedID;
    Callbacks m_callbacks;
    kit::StackedRows m_layout;
    bool m_atOrigin = true;
    // The scroll request last acted on: the same one again (a render for another reason, say the
    // pointer arming hover) leaves the list where the user scrolled it.
    std::optional<QUuid> m_requestNonce;
    bool m_centres = false;
    kit::ArmedHover m_hover;
};

// The 1-point strip between the list and the preview, in the divider colour of the appearance
// shown now.
class CustomCommandDivider final : public QWidget {
public:
    CustomCommandDivider(kit::KitEnvironment& environment, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
};

} // namespace kv
