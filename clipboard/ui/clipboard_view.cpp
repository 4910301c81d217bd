#include "clipboard/ui/clipboard_view.h"

#include "calculator/colours.h"
#include "calculator/ui/color_card.h"
#include "clipboard/clipboard_store.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "clipboard/ui/clipboard_screen.h"
#include "files/ui/file_preview_stage.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace kv {

namespace {

QString kindGlyph(ClipboardItem::Kind kind)
{
    switch (kind) {
    case ClipboardItem::Kind::text: return QStringLiteral("T");
    case ClipboardItem::Kind::image: return QStringLiteral("▣");
    case ClipboardItem::Kind::file: return QStringLiteral("▤");
    }
    return {};
}

// The colour a text entry reads as, if any.
std::optional<calc::ColorValue> entryColor(const ClipboardItem& entry)
{
    if (entry.kind != ClipboardItem::Kind::text || !entry.text)
        return std::nullopt;
    return calc::ColorValue::parse(entry.text->trimmed().toStdString());
}

} // namespace

ClipboardContentView::ClipboardContentView(kit::KitEnvironment& kit, QWidget* parent) : QWidget(parent), m_kit(kit)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    // A file entry previews the file itself: whether it is still there is found off the main
    // thread, then its thumbnail or the notice that it has gone.
    m_fileStage = new files::FilePreviewStage(kit, this);
    m_fileStage->hide();
}

const files::FilePreviewStage* ClipboardContentView::fileStage() const
{
    return m_fileStage->isHidden() ? nullptr : m_fileStage;
}

QRect ClipboardContentView::previewBody() const
{
    const int list = listWidth();
    return QRect(list + 1, 0, width() - list - 1, height()).adjusted(16, 12, -16, -40);
}

void ClipboardContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_fileStage->setGeometry(previewBody());
}

int ClipboardContentView::listWidth() const
{
    switch (m_kit.interfaceSize()) {
    case InterfaceSize::standard: return 290;
    case InterfaceSize::large: return 319;
    case InterfaceSize::larger: return 348;
    }
    return 290;
}

void ClipboardContentView::setContent(std::vector<ClipboardItem> rows, std::optional<std::int64_t> selection, QString emptyText,
                                      const ClipboardStore& store, ClipboardImageCache& images)
{
    m_rows = std::move(rows);
    m_selection = selection;
    m_store = &store;
    m_images = &images;
    m_listRows = clipboardListRows(m_rows, QDate::currentDate(), int(QLocale().firstDayOfWeek()));
    // A copy that was not kept is said where its entry would have been.
    if (const auto notice = store.skippedCopyNotice()) {
        if (m_rows.empty())
            emptyText = *notice;
        else
            m_listRows.insert(m_listRows.begin(), ClipboardListRow{*notice, -1, std::nullopt});
    }
    m_rowTops.clear();
    int top = 0;
    for (const ClipboardListRow& row : m_listRows) {
        m_rowTops.push_back(top);
        top += row.entry < 0 ? kHeaderHeight : kRowHeight;
    }
    m_emptyText = std::move(emptyText);
    m_previewImage = {};
    m_previewFileMissing = false;
    m_previewTooLarge = false;
    bool showsFile = false;
    if (m_selection) {
        const ClipboardItem& entry = m_rows[std::size_t(*m_selection)];
        std::optional<QString> imagePath = entry.imagePath;
        const bool stored = imagePath && store.ownsImage(entry);
        if (!imagePath && entry.hasImagePreview())
            imagePath = entry.text;
        if (imagePath) {
            if (const auto image = images.image(*imagePath, stored))
                m_previewImage = *image;
            else if (const auto state = images.state(*imagePath, stored); state == ClipboardImageCache::State::tooLarge)
                m_previewTooLarge = true;
            else
                m_previewFileMissing = state == ClipboardImageCache::State::unreadable;
        } else if (entry.kind == ClipboardItem::Kind::file) {
            if (const auto path = store.filePath(entry)) {
                m_fileStage->setPath(*path);
                showsFile = true;
            } else {
                m_previewFileMissing = true;
            }
        }
    }
    m_fileStage->setGeometry(previewBody());
    m_fileStage->setVisible(showsFile);
    update();
}

std::optional<QImage> ClipboardContentView::rowThumbnail(const ClipboardItem& entry) const
{
    if (!m_images || !m_store)
        return std::nullopt;
    using Source = ClipboardImageCache::ThumbnailSource;
    if (entry.kind == ClipboardItem::Kind::image && entry.imagePath)
        return m_images->rowThumbnail(*entry.imagePath, m_store->ownsImage(entry) ? Source::storedImage : Source::image);
    if (entry.kind == ClipboardItem::Kind::file)
        if (const auto path = m_store->filePath(entry))
            return m_images->rowThumbnail(*path, Source::file);
    return std::nullopt;
}

int ClipboardContentView::scrollOffset() const
{
    if (!m_selection || *m_selection == 0)
        return 0; // the first section's header stays in view
    for (std::size_t i = 0; i < m_listRows.size(); ++i)
        if (m_listRows[i].entry == *m_selection)
            return std::max(0, m_rowTops[i] + kRowHeight - height());
    return 0;
}

std::optional<std::int64_t> ClipboardContentView::rowAt(QPoint point) const
{
    if (point.x() >= listWidth())
        return std::nullopt;
    const int y = point.y() + scrollOffset();
    for (std::size_t i = 0; i < m_listRows.size(); ++i)
        if (m_listRows[i].entry >= 0 && y >= m_rowTops[i] && y < m_rowTops[i] + kRowHeight)
            return m_listRows[i].entry;
    return std::nullopt;
}

void ClipboardContentView::mousePressEvent(QMouseEvent* event)
{
    if (const auto row = rowAt(event->position().toPoint()); row && onSelect)
        onSelect(*row);
}

void ClipboardContentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (const auto row = rowAt(event->position().toPoint()); row && onActivate)
        onActivate(*row);
}

void ClipboardContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    if (m_rows.empty()) {
        painter.setPen(secondary);
        painter.drawText(rect(), Qt::AlignCenter, m_emptyText);
        return;
    }
    const int width = listWidth();
    const int offset = scrollOffset();
    QFont small = font;
    small.setPixelSize(11);
    for (std::size_t i = 0; i < m_listRows.size(); ++i) {
        const int top = m_rowTops[i] - offset;
        if (top > height())
            break;
        const ClipboardListRow& listRow = m_listRows[i];
        if (listRow.entry < 0) {
            if (top + kHeaderHeight < 0)
                continue;
            painter.setFont(small);
            painter.setPen(secondary);
            painter.drawText(QRect(18, top + 6, width - 36, kHeaderHeight - 6), Qt::AlignVCenter | Qt::AlignLeft, listRow.header);
            painter.setFont(font);
            continue;
        }
        if (top + kRowHeight < 0)
            continue;
        const ClipboardItem& entry = m_rows[std::size_t(listRow.entry)];
        const QRect area(6, top, width - 12, kRowHeight);
        if (m_selection && *m_selection == listRow.entry) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_kit.color(kit::DesignTokens::rowSelectedFill()));
            painter.drawRoundedRect(area.adjusted(0, 2, 0, -2), 8, 8);
        }
        const QRect leading(area.left() + 8, area.top(), 20, area.height());
        if (const auto color = entryColor(entry)) {
            const double side = std::round(0.83 * m_kit.scaled(26));
            const QRectF swatch(leading.center().x() + 0.5 - side / 2, leading.center().y() + 0.5 - side / 2, side, side);
            calc::paintColorSwatch(painter, m_kit, swatch, *color);
        } else if (const auto thumbnail = rowThumbnail(entry)) {
            // The picture fills a rounded square, cut to it rather than letterboxed.
            const double side = std::round(0.83 * m_kit.scaled(26));
            const QRectF square(leading.center().x() + 0.5 - side / 2, leading.center().y() + 0.5 - side / 2, side, side);
            const QSizeF filled = QSizeF(thumbnail->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(square.center().x() - filled.width() / 2, square.center().y() - filled.height() / 2, filled.width(),
                                filled.height());
            QPainterPath clip;
            clip.addRoundedRect(square, m_kit.scaled(6), m_kit.scaled(6));
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(clip);
            painter.drawImage(target, *thumbnail);
            painter.restore();
        } else {
            painter.setPen(secondary);
            painter.drawText(leading, Qt::AlignCenter, kindGlyph(entry.kind));
        }
        painter.setPen(primary);
        const QRect titleArea(area.left() + 34, area.top(), area.width() - 34 - (listRow.slot ? 22 : 8), area.height());
        painter.drawText(titleArea, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(ClipboardScreen::rowTitle(entry), Qt::ElideRight, titleArea.width()));
        if (listRow.slot) {
            painter.setPen(secondary);
            painter.drawText(QRect(area.right() - 20, area.top(), 16, area.height()), Qt::AlignCenter, *listRow.slot);
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
    painter.drawRect(QRect(width, 0, 1, height()));
    if (m_selection)
        paintPreview(painter, QRect(width + 1, 0, this->width() - width - 1, height()), m_rows[std::size_t(*m_selection)]);
}

void ClipboardContentView::paintPreview(QPainter& painter, const QRect& area, const ClipboardItem& entry)
{
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    const QRect body = area.adjusted(16, 12, -16, -40);
    if (!m_fileStage->isHidden()) {
        // The file's own stage draws there.
    } else if (!m_previewImage.isNull()) {
        const QSize fitted = m_previewImage.size().scaled(body.size(), Qt::KeepAspectRatio);
        const QSize shown = fitted.width() > m_previewImage.width() ? m_previewImage.size() : fitted;
        const QRect target(body.center() - QPoint(shown.width() / 2, shown.height() / 2), shown);
        painter.drawImage(target, m_previewImage);
    } else if (m_previewTooLarge) {
        painter.setPen(secondary);
        painter.drawText(body, Qt::AlignCenter, QStringLiteral("That image is too large to show."));
    } else if (m_previewFileMissing) {
        painter.setPen(secondary);
        painter.drawText(body, Qt::AlignCenter,
                         entry.kind == ClipboardItem::Kind::image ? QStringLiteral("That image is no longer available.")
                                                                  : QStringLiteral("That file has moved or been deleted."));
    } else if (const auto color = entryColor(entry)) {
        calc::paintColorPreview(painter, m_kit, body, *color, *entry.text);
    } else {
        painter.setPen(primary);
        QFont mono = painter.font();
        if (entry.kind == ClipboardItem::Kind::text)
            mono.setStyleHint(QFont::Monospace);
        painter.setFont(mono);
        painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, entry.text.value_or(QString()).left(4000));
    }
    painter.setPen(secondary);
    QStringList details;
    if (entry.sourceBundleID)
        details << *entry.sourceBundleID;
    details << QLocale().toString(QDateTime::fromMSecsSinceEpoch(std::llround(entry.createdAt * 1000)), QLocale::ShortFormat);
    painter.drawText(QRect(area.left() + 16, area.bottom() - 32, area.width() - 32, 28), Qt::AlignVCenter | Qt::AlignLeft,
                     details.join(QStringLiteral("  ·  ")));
}

} // namespace kv
