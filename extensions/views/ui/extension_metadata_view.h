#pragma once
// The metadata of an extension's Detail: labelled values, links, wrapping rows of coloured tags
// and separator lines. Beside the markdown of a detail screen each item is a title over its
// value; under the markdown of a list's detail pane each is one row, title left and value right,
// every other row on a faint ground. Main thread.

#include "extensions/runtime/render_tree.h"

#include <QLayout>
#include <QLocale>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

namespace kv::kit {
class KitEnvironment;
}

namespace kv::extensions {

class ExtensionImageStore;

struct ExtensionMetadata {
    // The children of a metadata node in order; the one-row style has no separator lines.
    static std::vector<const RenderNode*> items(const RenderNode& metadata, bool isInline);
    // A Label's value: its text (a text, number or Boolean, or an object's "value"), else its date
    // as an abbreviated date with a short time, else nothing.
    static QString labelText(const RenderNode& label, const QLocale& locale = QLocale());
    // Where a Link goes: its "target" when that reads as an address, else none (plain text).
    static std::optional<QUrl> linkAddress(const RenderNode& link);
    // A Link's caption: its "text", else the target it goes to.
    static QString linkCaption(const RenderNode& link);
};

// Items left to right, wrapping to a new row only where the next item would end beyond the right
// edge; an item wider than the room stands alone at its own width.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The room items of these ideal sizes take in a width (none: as wide as they like).
    static QSizeF sizeThatFits(std::optional<double> width, const std::vector<QSizeF>& items, double spacing);
    // The top-left corner of each item in `bounds`.
    static std::vector<QPointF> placements(const QRectF& bounds, const std::vector<QSizeF>& items, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> sizes() const;

    double m_spacing;
    std::vector<QLayoutItem*> m_items;
};

class ExtensionMetadataView final : public QWidget {
public:
    ExtensionMetadataView(kit::KitEnvironment& environment, ExtensionImageStore* images, const RenderNode& metadata,
                          const std::optional<QString>& assetsPath, bool isInline, QWidget* parent = nullptr);

    bool isInline() const { return m_inline; }
    // The widget drawn for each of `ExtensionMetadata::items`, in order.
    const std::vector<QWidget*>& itemViews() const { return m_itemViews; }

private:
    QWidget* valueView(const RenderNode& item, QWidget* parent);

    kit::KitEnvironment& m_environment;
    QPointer<ExtensionImageStore> m_images;
    std::optional<QString> m_assetsPath;
    bool m_inline;
    std::vector<QWidget*> m_itemViews;
};

} // namespace kv::extensions
