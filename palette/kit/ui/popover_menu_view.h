#pragma once
// The searchable popover menu: a glass surface with a one-line search field and a list of
// rows. It is passive: the owner holds the items (already filtered by the query), the selection
// and the keyboard; the menu reports the query, pointer selection and clicks.

#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/rubber_band.h"
#include "platform/scheduler.h"

#include <QAbstractScrollArea>
#include <QPainterPath>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace kv::kit {

class ThinScrollbar;

// The surface's outline: a rectangle with continuous (squircle) corners of the given radii.
QPainterPath popoverSurfacePath(const QRectF& rect, const SurfaceRadii& radii);

// Paints one row (selection fill, leading slot, title, detail, key caps) into `rect`.
// A file icon comes from `fileIcon`, which answers nothing while it is not known yet.
using MenuFileIconLookup = std::function<std::optional<QImage>(const QString& path)>;
void paintPopoverMenuRow(QPainter& painter, const QRectF& rect, const PopoverMenuItem& item, bool selected,
                         const KitEnvironment& environment, const MenuFileIconLookup& fileIcon,
                         MenuThumbnailLoader* thumbnails, double spinnerPhase = 0);

class PopoverMenuList : public QAbstractScrollArea {
    Q_OBJECT
public:
    PopoverMenuList(KitEnvironment& environment, Scheduler& scheduler, QWidget* parent = nullptr);
    void setContent(std::optional<QString> header, std::vector<PopoverMenuItem> items, std::optional<double> visibleRows,
                    double extraRowsHeight);
    void setSelection(int index);
    int selection() const { return m_selection; }
    void setHoverArmed(bool armed) { m_hoverArmed = armed; }
    void setIconSource(MenuIconSource* icons) { m_icons = icons; }
    // Re-centres on the selection, as a fresh presentation does.
    void centreSelection();
    const PopoverMenuLayout& layout() const { return m_layout; }
    // Rows painted by the last paint, for checking that only visible rows are drawn.
    int lastPaintedRowCount() const { return m_lastPainted; }
    // Where a loading row's indicator stands in its turn (0 to 1); it turns while such a row is
    // shown, and nothing ticks otherwise.
    double spinnerPhase() const;
    bool isSpinning() const { return m_spinner.isActive(); }
    // A list taller than its visible height gives at its ends: the wheel pulls the rows past the
    // end, less the further they are pulled, and they spring back once the wheel stops. A list
    // that fits does not move.
    bool bounces() const { return m_layout.contentHeight > m_layout.visibleHeight; }
    // How far the rows are pulled past an end now: down past the top (positive) or up past the
    // bottom (negative).
    double overscroll() const { return m_band.offset(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void pointerSelected(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void relayout();
    void updateSpinner();
    std::optional<QImage> fileIcon(const QString& path);
    // The least scrolling that shows the selected row whole.
    void showSelection();
    double contentY(double viewportY) const;
    KitEnvironment& m_environment;
    std::optional<QString> m_header;
    std::vector<PopoverMenuItem> m_items;
    std::optional<double> m_visibleRows;
    double m_extraRowsHeight = 0;
    PopoverMenuLayout m_layout;
    int m_selection = -1;
    std::optional<int> m_pointerSelection;
    bool m_hoverArmed = false;
    MenuIconSource* m_icons = nullptr;
    // File icons the cache lacked, loaded once per path while the list lives (nothing: the
    // file has no icon, and the slot stays clear).
    QHash<QString, std::optional<QImage>> m_fileIcons;
    MenuThumbnailLoader* m_thumbnails;
    ThinScrollbar* m_scrollbar;
    int m_lastPainted = 0;
    QTimer m_spinner;
    QElapsedTimer m_spinnerClock;
    RubberBand m_band;
};

class PopoverMenuView : public QWidget {
    Q_OBJECT
public:
    PopoverMenuView(KitEnvironment& environment, Scheduler& scheduler, QWidget* parent = nullptr);

    void setContent(std::optional<QString> header, std::vector<PopoverMenuItem> items);
    void setSearch(const PopoverMenuSearch& search);
    void setAttachment(PopoverMenuAttachment attachment);
    void setWidth(std::optional<double> width);
    void setVisibleRows(std::optional<double> rows);
    void setExtraRowsHeight(double height);
    // A new presentation: empty query, list rebuilt, selection centred.
    void beginPresentation(int selection);
    void setSelection(int index) { m_list->setSelection(index); }
    void setHoverArmed(bool armed) { m_list->setHoverArmed(armed); }
    void setQuery(const QString& query);
    QString query() const;
    PopoverMenuList* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }

Q_SIGNALS:
    void queryChanged(const QString& query);
    void selectionChanged(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    KitEnvironment& m_environment;
    QLineEdit* m_search;
    QWidget* m_divider;
    PopoverMenuList* m_list;
    QWidget* m_empty;
    PopoverMenuSearch m_searchConfig;
    PopoverMenuAttachment m_attachment = PopoverMenuAttachment::none;
    std::optional<double> m_width;
    std::optional<double> m_visibleRows;
    double m_extraRowsHeight = 0;
    std::optional<QString> m_header;
    std::vector<PopoverMenuItem> m_items;
};

} // namespace kv::kit
