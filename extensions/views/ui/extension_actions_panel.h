#pragma once
// The actions of a running command's screen as a floating panel: rows with icon, title and the
// key caps of the action's shortcut, section lines, an optional caption above the first row and
// the search field along the bottom edge. The palette owns the query, the selection and what a
// row does; the panel draws, follows the pointer, keeps the selection in view and runs an action
// whose shortcut is pressed with a modifier.

#include "extensions/views/extension_image.h"
#include "palette/core/palette_menu.h"
#include "palette/kit/rubber_band.h"
#include "platform/scheduler.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::extensions {

class ExtensionImageStore;

struct ExtensionActionItem {
    QString title;
    std::optional<ExtensionImage::Resolved> icon;
    QStringList shortcutCaps;
    bool isDestructive = false;
    bool startsSection = false;
};

class ExtensionActionsPanel final : public QWidget, public PaletteMenuPanel {
    Q_OBJECT
public:
    // Whether the action of a model row declares this key with these modifiers as its shortcut.
    using ShortcutRow = std::function<bool(int modelRow, const QString& key, Qt::KeyboardModifiers modifiers)>;

    ExtensionActionsPanel(kit::KitEnvironment& environment, ExtensionImageStore* images, std::vector<ExtensionActionItem> model,
                          ShortcutRow shortcutRow, Callbacks callbacks, QWidget* parent = nullptr);

    // Heights of the list: all of its content, and the part shown, which ends in the middle of
    // the last row whose middle fits in five and a half rows when the content is taller.
    struct Heights {
        double content = 0;
        double visible = 0;
    };
    static Heights listHeights(const std::vector<ExtensionActionItem>& items, bool hasHeader, double hairline, double scale);

    QWidget* widget() override { return this; }
    QWidget* searchField() override;
    void present(const FilteredMenu& menu, int selection) override;
    bool handleKey(const PaletteKeyPress& press, QChar chord) override;

    const std::vector<ExtensionActionItem>& items() const { return m_items; }
    const std::optional<QString>& header() const { return m_header; }
    int selection() const { return m_selection; }
    double scrollOffset() const { return m_scroll; }
    // How far the rows are pulled past an end of a list that scrolls (see kit::RubberBand).
    double overscroll() const { return m_band.offset(); }
    // The clock the pull springs back on; the panel's own timers otherwise.
    void setScheduler(Scheduler& scheduler) { m_band.setScheduler(scheduler); }
    // The row under a point of the panel, if any.
    std::optional<int> rowAt(QPointF point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Block {
        double separatorY = -1;
        double rowY = 0;
    };
    void relayout();
    double s(double length) const;
    double rowHeight() const;
    double headerHeight() const;
    double listAreaHeight() const;
    double hairline() const;
    void scrollIntoView(int row);

    kit::KitEnvironment& m_environment;
    QPointer<ExtensionImageStore> m_images;
    std::vector<ExtensionActionItem> m_model;
    ShortcutRow m_shortcutRow;
    Callbacks m_callbacks;
    QLineEdit* m_search = nullptr;

    std::optional<QString> m_header;
    std::vector<ExtensionActionItem> m_items;
    std::vector<int> m_sourceRows;
    int m_selection = -1;
    std::optional<int> m_hoverSelection;
    std::vector<Block> m_blocks; // content coordinates, below the list's top margin
    Heights m_heights;
    double m_scroll = 0;
    QtScheduler m_ownScheduler;
    kit::RubberBand m_band;
};

} // namespace kv::extensions
