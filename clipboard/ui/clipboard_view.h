#pragma once
// The clipboard screen's body: the list of entries on the left (290 points wide at the standard
// size) and the preview of the selected entry on the right, or the empty-list text. What it
// shows is decided by the screen; it paints and reports clicks.

#include "clipboard/clipboard_item.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class ClipboardImageCache;
class ClipboardStore;
namespace kit {
class KitEnvironment;
}
namespace files {
class FilePreviewStage;
}

class ClipboardContentView final : public QWidget {
public:
    ClipboardContentView(kit::KitEnvironment& kit, QWidget* parent = nullptr);

    void setContent(std::vector<ClipboardItem> rows, std::optional<std::int64_t> selection, QString emptyText,
                    const ClipboardStore& store, ClipboardImageCache& images);

    std::function<void(std::int64_t)> onSelect;
    std::function<void(std::int64_t)> onActivate;

    static constexpr int kRowHeight = 36;
    static constexpr int kHeaderHeight = 26;
    int listWidth() const;
    // How far the list is scrolled, so that the selected row is in view.
    int scrollOffset() const;
    // The preview of a selected file entry (none shown for other entries).
    const files::FilePreviewStage* fileStage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect previewBody() const;
    std::optional<std::int64_t> rowAt(QPoint point) const;
    void paintPreview(QPainter& painter, const QRect& area, const ClipboardItem& entry);
    std::optional<QImage> rowThumbnail(const ClipboardItem& entry) const;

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
    bool m_previewTooLarge = false;
    files::FilePreviewStage* m_fileStage = nullptr;
};

} // namespace kv
