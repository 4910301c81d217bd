#pragma once
// The clipboard screen's body: the list of entries on the left (290 points wide at the standard
// size) and the preview of the selected entry on the right, or the empty-list text. What it
// shows is decided by the screen; it paints and reports clicks.

#include "clipboard/clipboard_filter.h"
#include "clipboard/clipboard_item.h"
#include "clipboard/ui/clipboard_info.h"
#include "palette/core/palette_screen.h"

#include <QGradient>
#include <QImage>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class ClipboardImageCache;
class Scheduler;
class SlotChordTransition;
class ClipboardStore;
namespace kit {
class KitEnvironment;
}
namespace calc {
class ColorPreviewView;
}
namespace files {
class FilePreviewStage;
}

class ClipboardContentView final : public QWidget {
public:
    ClipboardContentView(kit::KitEnvironment& kit, QWidget* parent = nullptr);

    // `scroll`: the palette's scroll request, acted on when it is a new one (back to the top, the
    // selected row centred, or the row kept in view with the least movement); `slotsShown`: the
    // numbered slots of pinned rows show (while Ctrl is held); `source`: the application the
    // selected entry was copied from, when it is installed.
    void setContent(std::vector<ClipboardItem> rows, std::optional<std::int64_t> selection, const ScrollIntent& scroll, QString emptyText,
                    const ClipboardStore& store, ClipboardImageCache& images, bool slotsShown = false,
                    std::optional<ClipboardSourceApp> source = std::nullopt);

    std::function<void(std::int64_t)> onSelect;
    std::function<void(std::int64_t)> onActivate;
    // A right click on a row: its action menu.
    std::function<void(std::int64_t)> onActions;
    // What a row drags out; none: it is not dragged.
    std::function<std::optional<ClipDragPayload>(std::int64_t)> onDragPayload;
    // A dragged row was dropped on a program that took it.
    std::function<void()> onDropped;
    // Whether the palette lets the row under the pointer light (none: always).
    std::function<bool()> hoverArmed;
    // The palette's hover-disarm token: a new one takes the highlight away.
    void setHoverDisarmToken(const QUuid& token);
    // The kit's thin scroll bar over the list; without a scheduler the list still scrolls, without
    // a bar.
    void installScrollbar(Scheduler& scheduler);
    // The list's scroll bar as the thin bar reads and drags it.
    QScrollBar* listScrollBar() const;
    // The entry whose row is lit under the pointer.
    std::optional<std::int64_t> hoveredRow() const { return m_hovered; }

    // How far the pinned rows' chords have come in since Ctrl was held.
    SlotChordTransition& slotChord() { return *m_slotChord; }
    // The chord's opacity in the last painted pinned row (none: no pinned row painted since).
    std::optional<double> paintedChordOpacity() const { return m_paintedChord; }
    // The fade of the list's edges as last painted.
    const QGradientStops& paintedEdgeStops() const { return m_paintedStops; }

    // The facts under the preview, as shown.
    const std::vector<ClipboardInfoRow>& infoRows() const { return m_infoRows; }
    // The drag image of a text or link: the text on one line (60 characters at most) on a
    // rounded plate.
    static QImage textDragImage(const QString& text, const QColor& textColor, const QColor& plate, double devicePixelRatio);
    // The drag image of a file: its row thumbnail when one was made, else the icon the desktop
    // shows for such a file (its type's icon in the icon theme, a folder's for a folder).
    static QImage fileDragImage(const QString& path, const std::optional<QImage>& thumbnail, double devicePixelRatio);
    static constexpr int kFileDragIconSide = 32;

    // An entry row at interface scale 1: the icon box with its padding above and below.
    static constexpr int kRowHeight = 38;
    int rowHeight() const;
    // The side of the "photo" symbol an image entry's preview shows while it has no picture.
    double imagePlaceholderSide() const;
    // A section header's height: the subheadline line with 4 below and 4 above the list's first
    // header, 12 above every later one, at the interface size.
    int headerHeight(bool first) const;
    // Where a list row (headers included, in drawing order) starts, before scrolling.
    int rowTop(std::size_t listRow) const { return listRow < m_rowTops.size() ? m_rowTops[listRow] : 0; }
    int listWidth() const;
    // How far the list is scrolled, so that the selected row is in view.
    int scrollOffset() const;
    // The preview of a selected file entry (none shown for other entries).
    const files::FilePreviewStage* fileStage() const;
    // The selected text entry's whole text (none shown for other entries).
    const QPlainTextEdit* textStage() const { return m_textStage->isHidden() ? nullptr : m_textStage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRect previewBody() const;
    // Where the "Information" section is drawn, in the view's coordinates.
    QRect infoArea() const;
    std::optional<std::int64_t> rowAt(QPoint point) const;
    void paintListRows(QPainter& painter);
    void syncScrollbar();
    void paintPreview(QPainter& painter, const QRect& area, const ClipboardItem& entry);
    int paintInfo(QPainter& painter, const QRect& area);
    void startDrag(std::int64_t row);
    std::optional<QImage> rowThumbnail(const ClipboardItem& entry) const;

    friend class ClipboardListRowsSurface;
    friend class ClipboardInfoSurface;
    kit::KitEnvironment& m_kit;
    std::vector<ClipboardItem> m_rows;
    std::vector<ClipboardListRow> m_listRows;
    std::vector<int> m_rowTops; // of m_listRows
    std::optional<std::int64_t> m_selection;
    QString m_emptyText;
    const ClipboardStore* m_store = nullptr;
    ClipboardImageCache* m_images = nullptr;
    QImage m_previewImage;
    bool m_previewFileMissing = false;
    files::FilePreviewStage* m_fileStage = nullptr;
    QPlainTextEdit* m_textStage = nullptr;
    calc::ColorPreviewView* m_colorStage = nullptr;
    SlotChordTransition* m_slotChord = nullptr;
    std::optional<double> m_paintedChord;
    QGradientStops m_paintedStops;
    std::vector<ClipboardInfoRow> m_infoRows;
    std::optional<std::pair<std::int64_t, QPoint>> m_pressed; // row and where the button went down
    std::optional<std::int64_t> m_hovered;
    QUuid m_disarmToken;
    // What assistive technology reads of the painted list.
    QAbstractScrollArea* m_rowsSurface = nullptr;
    // What it reads of the painted "Information" section.
    QWidget* m_infoSurface = nullptr;
    bool m_hasScrollbar = false;
    bool m_syncingBar = false;
    // Where the wheel scrolled the list; none: the list follows the selection.
    std::optional<int> m_wheelOffset;
    // Where the list stood when it last followed the selection: it moves from there only as far
    // as brings the selected row into view.
    int m_followOffset = 0;
    int m_contentHeight = 0;
    // The last scroll request acted on, and whether it asked for the selected row in the middle.
    std::optional<QUuid> m_scrollRequest;
    bool m_centres = false;
    std::optional<std::int64_t> m_centredSelection;
};

} // namespace kv
