/*
 * Builds the widgets for a tree of extension metadata: one pass over the items makes a title and a
 * value widget for each, stacked as blocks or laid out as striped inline rows. The
 * ExtensionMetadata functions turn node properties into texts and addresses without touching
 * widgets, and FlowLayout keeps its wrapping in two static functions over plain sizes, so both can
 * be checked alone. Icons and tags paint from a shared ExtensionImageStore and repaint on its
 * changed signal. The tree is read while ExtensionMetadataView is constructed, so a changed tree
 * or appearance takes a new view.
 */
#include "extensions/views/ui/extension_metadata_view.h"

#include "palette/kit/ui/web_link_opening.h"

#include "extensions/views/extension_image.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_command_view.h"
#include "launcher/ui/lead_card.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/middle_cut_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kv::extensions {

namespace {

// The static is built on the first call and shared by later ones, so the returned reference stays
// valid. Callers turn it into a plain colour through the environment.
const kit::DynamicColor& subtleFill()
{
    static const auto color = kit::dynamicOverlayColor(0.05, 0.04);
    return color;
}

// Stands in when ExtensionImage::color gives nothing for a tag's "color" property.
const kit::DynamicColor& defaultTagColor()
{
    static const auto color = kit::dynamicOverlayColor(0.60, 0.60);
    return color;
}

// The kind of a metadata item, whether a Detail's ("Detail.Metadata.Label") or a list item
// detail's ("List.Item.Detail.Metadata.Label"): the same element under two names.
QString kindOf(const QString& type)
{
    static const QLatin1String marker("Detail.Metadata.");
    // The last match counts, and it must begin the type or follow a dot:
    // "List.Item.Detail.Metadata.Link" matches at 10 and gives "Link", while
    // "MyDetail.Metadata.Link" gives an empty kind. A tag's own type,
    // "Detail.Metadata.TagList.Item", gives "TagList.Item".
    const qsizetype at = type.lastIndexOf(marker);
    if (at < 0 || (at > 0 && type.at(at - 1) != u'.'))
        return {};
    return type.mid(at + marker.size());
}

// The kinds valueView can build. "Separator" is missing because the view's constructor handles it
// before asking here.
bool isDrawn(const QString& kind)
{
    return kind == QLatin1String("Label") || kind == QLatin1String("Link") || kind == QLatin1String("TagList");
}

// A small image beside a value or inside a tag, redrawn when its picture arrives.
class MetadataIcon final : public QWidget {
public:
    MetadataIcon(std::optional<ExtensionImage::Resolved> image, ExtensionImageStore* images, QColor tint, double side, QWidget* parent)
        : QWidget(parent), m_image(std::move(image)), m_images(images), m_tint(tint)
    {
        setFixedSize(int(std::lround(side)), int(std::lround(side)));
        // The signal does not say which picture arrived, so each icon repaints on every change.
        // With this widget as receiver, the connection ends when it is destroyed.
        if (m_images)
            connect(m_images, &ExtensionImageStore::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintExtensionImage(painter, QRectF(rect()), m_image, m_images, m_tint);
    }

private:
    std::optional<ExtensionImage::Resolved> m_image;
    // A QPointer, so it reads as null once the store is deleted, even if this widget lives on.
    QPointer<ExtensionImageStore> m_images;
    QColor m_tint;
};

// One line of text that loses its middle where it does not fit; a link when it has an address.
class OneLineText final : public QWidget {
public:
    OneLineText(QString text, QFont font, QColor color, std::optional<QUrl> link, QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_color(color), m_link(std::move(link))
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (m_link) {
            setCursor(Qt::PointingHandCursor);
            setToolTip(m_link->toString());
        }
    }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
    }
    // A minimum width of 0 lets a layout squeeze the widget below its full text width; the cut in
    // paintEvent then takes over. With the default minimum a long address would widen the whole
    // row.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.setFont(font());
        // The cut is worked out again at each paint from the current width, so m_text stays whole
        // and the full text returns when the widget grows.
        const QString shown = QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, width());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shown);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Opens on release, and only while the pointer is still over the widget, so dragging off
        // before letting go cancels the click.
        if (m_link && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            kit::openWebLinkFromWindow(*m_link, this);
    }

private:
    QString m_text;
    QColor m_color;
    std::optional<QUrl> m_link;
};

// A tag: its icon and text in its colour, on a ground of that colour.
class TagChip final : public QWidget {
public:
    TagChip(kit::KitEnvironment& environment, ExtensionImageStore* images, const RenderNode& tag, const std::optional<QString>& assetsPath,
            QWidget* parent)
        : QWidget(parent), m_environment(environment), m_images(images)
    {
        const bool dark = environment.isDark();
        // Resolved once for the current light or dark appearance; the same colour then serves the
        // text, the icon's tint and, thinned, the ground.
        m_color = ExtensionImage::color(tag.prop(QStringLiteral("color")), dark).value_or(environment.color(defaultTagColor()));
        if (tag.prop(QStringLiteral("icon")))
            m_icon = ExtensionImage::resolve(tag.prop(QStringLiteral("icon")), assetsPath, dark);
        m_text = tag.string(QStringLiteral("text")).value_or(QString());
        setFont(environment.font(kit::DesignTokens::calloutFont));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (m_images && m_icon)
            connect(m_images, &ExtensionImageStore::changed, this, qOverload<>(&QWidget::update));
    }
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // The icon's 12 and its gap of 3 must match the offsets in paintEvent, or the text is
        // clipped. At scale 1, an icon and a text 30 wide make 15 + 30 + 2 * 4 = 53.
        const double content = (m_icon ? 12 + 3 : 0) + metrics.horizontalAdvance(m_text);
        return QSize(int(std::ceil(content + 2 * m_environment.scaled(4))), int(std::ceil(std::max(12.0, metrics.height()) + 2 * 2)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = m_color;
        // Scales the tag colour's own alpha instead of replacing it, so a half transparent colour
        // gets a ground of 0.08, not 0.16.
        ground.setAlphaF(m_color.alphaF() * 0.16f);
        launcher_ui::fillRounded(painter, QRectF(rect()), 4, ground);
        double x = m_environment.scaled(4);
        if (m_icon) {
            paintExtensionImage(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), m_icon, m_images, m_color);
            x += 12 + 3;
        }
        painter.setPen(m_color);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    // Held by reference because sizeHint and paintEvent ask it for the scale, so the environment
    // must outlive the chip.
    kit::KitEnvironment& m_environment;
    QPointer<ExtensionImageStore> m_images;
    QColor m_color;
    std::optional<ExtensionImage::Resolved> m_icon;
    QString m_text;
};

// A filled strip: the separator line of an item, or the ground of an inline row.
class Ground final : public QWidget {
public:
    Ground(QColor fill, double radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An uncoloured inline row is a Ground too, with a transparent fill: it has the same
        // layout as its neighbours but paints nothing.
        if (m_fill.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        launcher_ui::fillRounded(painter, QRectF(rect()), m_radius, m_fill);
    }

private:
    QColor m_fill;
    double m_radius;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render text from an extension as markup.
    // The wrapped link in valueView switches to rich text on purpose and escapes its parts.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The pointers lead into metadata.children, so they hold only while that node lives unchanged.
// Kinds that cannot be drawn stay in the list.
std::vector<const RenderNode*> ExtensionMetadata::items(const RenderNode& metadata, bool isInline)
{
    std::vector<const RenderNode*> items;
    for (const RenderNode& child : metadata.children)
        if (!isInline || kindOf(child.type) != QLatin1String("Separator"))
            items.push_back(&child);
    return items;
}

QString ExtensionMetadata::labelText(const RenderNode& label, const QLocale& locale)
{
    if (const auto text = label.string(QStringLiteral("text")))
        return *text;
    const auto seconds = label.date(QStringLiteral("text"));
    // A missing date, or an infinite or NaN one, gives an empty text before any conversion is
    // tried.
    if (!seconds || !std::isfinite(*seconds))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    if (!format)
        return QLocale(locale).toString(QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000)), QLocale::ShortFormat);
    icu::UnicodeString out;
    // ICU counts dates in milliseconds as a double, while the property holds seconds: 1.5 becomes
    // 1500.
    format->format(*seconds * 1000.0, out, status);
    if (U_FAILURE(status))
        return {};
    // The buffer is UTF-16 and need not end in a zero, hence the explicit length. QString copies
    // it before the ICU string goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

std::optional<QUrl> ExtensionMetadata::linkAddress(const RenderNode& link)
{
    const auto target = link.string(QStringLiteral("target"));
    if (!target)
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it. A bare "example.com/a" does
    // parse, but as a relative address without a scheme, so the check below turns it away.
    const QUrl url(*target, QUrl::StrictMode);
    // Only an address that names where it goes opens anything; the rest is plain text.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// A "text" that is present but empty is still the caption; the target steps in only when there is
// none and it passes linkAddress.
QString ExtensionMetadata::linkCaption(const RenderNode& link)
{
    if (const auto text = link.string(QStringLiteral("text")))
        return *text;
    return linkAddress(link) ? link.string(QStringLiteral("target")).value_or(QString()) : QString();
}

// ---- Flow layout

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    // The size and placement code takes no account of margins, so they are set to zero here.
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass owns its items and has to delete them itself. The widgets inside belong to
// their parent widget and are not deleted here.
FlowLayout::~FlowLayout()
{
    for (QLayoutItem* item : m_items)
        delete item;
}

// Here x is the width used in the current row without a trailing gap. Items 30x10, 30x14 and 20x8
// with spacing 5 in a width of 60: the second would end at 65 and wraps, closing a row 30 wide and
// 10 high; the third ends at 55 and stays. The result is 55 wide and 10 + 5 + 14 = 29 high.
QSizeF FlowLayout::sizeThatFits(std::optional<double> width, const std::vector<QSizeF>& items, double spacing)
{
    const double available = width.value_or(std::numeric_limits<double>::infinity());
    double x = 0, rowHeight = 0, totalHeight = 0, widest = 0;
    for (const QSizeF& item : items) {
        // The first item of a row never wraps, however wide, so the returned width can exceed the
        // one offered. Without a width the limit is infinite and nothing wraps.
        if (x > 0 && spacing + x + item.width() > available) {
            widest = std::max(widest, x);
            totalHeight += rowHeight + spacing;
            x = item.width();
            rowHeight = item.height();
        } else {
            x += x == 0 ? item.width() : spacing + item.width();
            rowHeight = std::max(rowHeight, item.height());
        }
    }
    totalHeight += rowHeight;
    return QSizeF(std::max(widest, x), totalHeight);
}

// Must break rows where sizeThatFits does, or the height reserved would not match the items drawn.
// Here x already includes the gap after the last item, so the test adds no spacing: with the same
// three items in a width of 60, the points are (0, 0), (0, 15) and (35, 15).
std::vector<QPointF> FlowLayout::placements(const QRectF& bounds, const std::vector<QSizeF>& items, double spacing)
{
    std::vector<QPointF> points;
    points.reserve(items.size());
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& item : items) {
        if (x > bounds.left() && x + item.width() > bounds.right()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        points.emplace_back(x, y);
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    return points;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
}

// Qt walks a layout by raising the index until it gets null, so an index out of range is an
// ordinary call.
QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

// Hands the item to the caller, who must delete it; the destructor no longer sees it.
QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

std::vector<QSizeF> FlowLayout::sizes() const
{
    std::vector<QSizeF> sizes;
    for (const QLayoutItem* item : m_items)
        sizes.emplace_back(item->sizeHint());
    return sizes;
}

// Rounded up, since a scaled gap can be fractional: two rows of 10 with a gap of 4.5 need 25, not
// 24.
int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(sizeThatFits(double(width), sizes(), m_spacing).height()));
}

QSize FlowLayout::sizeHint() const
{
    return sizeThatFits(std::nullopt, sizes(), m_spacing).toSize();
}

// The widest and the tallest item taken separately, so the container may shrink until each row
// holds a single item.
QSize FlowLayout::minimumSize() const
{
    QSizeF widest;
    for (const QSizeF& size : sizes())
        widest = widest.expandedTo(size);
    return widest.toSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Read once and used for both position and size, so the two lists match m_items index by
    // index.
    const auto itemSizes = sizes();
    const auto points = placements(QRectF(rect), itemSizes, m_spacing);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRect(points[i].toPoint(), itemSizes[i].toSize()));
}

// ---- The metadata view

ExtensionMetadataView::ExtensionMetadataView(kit::KitEnvironment& environment, ExtensionImageStore* images, const RenderNode& metadata,
                                             const std::optional<QString>& assetsPath, bool isInline, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_images(images), m_assetsPath(assetsPath), m_inline(isInline)
{
    setObjectName(QStringLiteral("ExtensionMetadata"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Inline rows touch so that their grounds form continuous stripes; blocks need the gap to
    // stand apart.
    column->setSpacing(isInline ? 0 : int(environment.scaled(10)));
    const auto& env = m_environment;
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    int position = -1;
    for (const RenderNode* item : ExtensionMetadata::items(metadata, isInline)) {
        ++position;
        const QString kind = kindOf(item->type);
        if (kind == QLatin1String("Separator")) {
            auto* line = new Ground(env.color(kit::DesignTokens::separator()), 0, this);
            line->setFixedHeight(1);
            column->addWidget(line);
            m_itemViews.push_back(line);
            continue;
        }
        if (!isDrawn(kind)) {
            // The null keeps itemViews in step with ExtensionMetadata::items, so users of
            // itemViews must expect null entries.
            m_itemViews.push_back(nullptr);
            continue;
        }
        const QString title = item->string(QStringLiteral("title")).value_or(QString());
        if (isInline) {
            // Every other row lies on a faint ground, the first one included.
            auto* row = new Ground(position % 2 == 0 ? env.color(subtleFill()) : QColor(Qt::transparent), env.scaled(6), this);
            row->setObjectName(QStringLiteral("ExtensionMetadataRow"));
            row->setMinimumHeight(int(env.scaled(28)));
            auto* line = new QHBoxLayout(row);
            const int h = int(env.scaled(8)), v = int(env.scaled(4));
            line->setContentsMargins(h, v, h, v);
            line->setSpacing(int(env.scaled(12)));
            line->addWidget(textLabel(title, env.font(kit::DesignTokens::bodyFont), secondary, row));
            // The stretch takes up the spare width, which pushes the value to the right edge even
            // when the title is empty.
            line->addStretch(1);
            line->addWidget(valueView(*item, row), 0, Qt::AlignRight | Qt::AlignVCenter);
            column->addWidget(row);
            m_itemViews.push_back(row);
            continue;
        }
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("ExtensionMetadataBlock"));
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        // An empty label would still take up a line of height above the value, so a block without
        // a title leaves it out.
        if (!title.isEmpty())
            stack->addWidget(textLabel(title, env.font(kit::DesignTokens::subheadlineMediumFont), secondary, block));
        stack->addWidget(valueView(*item, block));
        column->addWidget(block);
        m_itemViews.push_back(block);
    }
}

// Expects a kind that isDrawn accepts: whatever is neither a tag list nor a link is built as a
// Label. The widget returned is a child of parent, and the caller only places it in a layout.
QWidget* ExtensionMetadataView::valueView(const RenderNode& item, QWidget* parent)
{
    const auto& env = m_environment;
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QString kind = kindOf(item.type);
    if (kind == QLatin1String("TagList")) {
        auto* tags = new QWidget(parent);
        tags->setObjectName(QStringLiteral("ExtensionTagList"));
        auto* flow = new FlowLayout(env.scaled(4), tags);
        for (const RenderNode& tag : item.children)
            flow->addWidget(new TagChip(m_environment, m_images, tag, m_assetsPath, tags));
        return tags;
    }
    if (kind == QLatin1String("Link")) {
        const auto address = ExtensionMetadata::linkAddress(item);
        const QColor color = address ? ExtensionImage::namedColor(QStringLiteral("raycast-blue"), env.isDark()).value_or(primary) : primary;
        // Without a usable address the item shows just its own text in the primary colour, and the
        // unusable target is not shown.
        const QString caption = address ? ExtensionMetadata::linkCaption(item) : item.string(QStringLiteral("text")).value_or(QString());
        if (m_inline)
            return new OneLineText(caption, body, color, address, parent);
        auto* label = textLabel(caption, body, color, parent);
        label->setWordWrap(true);
        if (address) {
            label->setTextFormat(Qt::RichText);
            // All three values go into one arg call, which fills the places in a single pass.
            // Chained calls would take the "%2" in an encoded address such as "a%2Fb" for the
            // second place. Escaping keeps quotes and angle brackets in the values from ending the
            // attribute or adding tags.
            label->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                               .arg(address->toString(QUrl::FullyEncoded).toHtmlEscaped(), color.name(), caption.toHtmlEscaped()));
            label->setToolTip(address->toString());
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            // Opens the QUrl captured by value and ignores the string the label passes, so the
            // address does not go through HTML and back.
            QObject::connect(label, &QLabel::linkActivated, label, [label, url = *address](const QString&) { kit::openWebLinkFromWindow(url, label); });
        }
        return label;
    }
    // A Label: its icon, then its text.
    auto* value = new QWidget(parent);
    value->setObjectName(QStringLiteral("ExtensionMetadataValue"));
    auto* row = new QHBoxLayout(value);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(env.scaled(4)));
    if (item.prop(QStringLiteral("icon")))
        row->addWidget(new MetadataIcon(ExtensionImage::resolve(item.prop(QStringLiteral("icon")), m_assetsPath, env.isDark()), m_images,
                                        primary, 14, value),
                       0, Qt::AlignVCenter);
    const QString text = ExtensionMetadata::labelText(item);
    // An inline value stays against the right edge of its row, while a block's value wraps over as
    // many lines as it needs.
    if (m_inline) {
        auto* label = new kit::MiddleCutLabel(text, value);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFont(body);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, primary);
        label->setPalette(palette);
        row->addWidget(label, 1);
    } else {
        auto* label = textLabel(text, body, primary, value);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label, 1);
    }
    return value;
}

} // namespace kv::extensions
