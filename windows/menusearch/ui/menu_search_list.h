#pragma once
// The menu-search list: the items grouped under a header per menu-bar menu ("File (3 items)"),
// or under one "Results" header in rank order while a query is typed; each row shows the
// program's icon (a placeholder square while there is none), the title, the menus between the
// header and the item, and the key caps of its shortcut. A click presses the item.

#include "platform/menu_reader.h"

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>
#include <QIcon>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct ScrollIntent;
namespace kit {
class KitEnvironment;
}

// What the list shows, decided without a window.
struct MenuSearchListRows {
    struct Row {
        bool header = false;
        bool firstHeader = false;
        QString title;       // a header's whole text, or the item's title
        QString path;        // the menus shown beside the title, joined with " → "
        QStringList keyCaps; // of the item's shortcut
        int item = -1;       // index into the items
    };
    // `items` in the order given: menu order while not searching, rank order while searching.
    static std::vector<Row> make(const std::vector<MenuItemRecord>& items, const QString& targetName, bool searching);
};

class MenuSearchListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Input {
        std::vector<MenuItemRecord> items;
        QString targetName;
        QString iconName; // the program's icon; the placeholder square when empty or not found
        bool searching = false;
        std::optional<int> selectedID; // the selected item's id
    };
    struct Callbacks {
        std::function<void(const MenuItemRecord&)> activate;
        std::function<bool()> hoverArmed;
    };

    explicit MenuSearchListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void show(Input input, const ScrollIntent& scroll, Callbacks callbacks);
    const std::vector<MenuSearchListRows::Row>& rows() const { return m_rows; }

    // Headers are read as headings; an item's value is its whole path, its own title last.
    int accessibleRowCount() const override { return int(m_rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();
    void followSelection();
    int rowAt(QPointF point) const;
    bool isSelected(const MenuSearchListRows::Row& row) const;

    kit::KitEnvironment& m_environment;
    Input m_input;
    Callbacks m_callbacks;
    std::vector<MenuSearchListRows::Row> m_rows;
    kit::StackedRows m_layout;
    kit::ArmedHover m_hover;
    bool m_toTop = false;
    QIcon m_icon;
};

} // namespace kv
