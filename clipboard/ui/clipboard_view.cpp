#include "clipboard/ui/clipboard_view.h"

#include "calculator/colours.h"
#include "calculator/ui/color_card.h"
#include "clipboard/clipboard_store.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "clipboard/ui/clipboard_screen.h"
#include "files/ui/file_preview_stage.h"
#include "hotkeys/ui/slot_chord_reveal.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFontDatabase>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <QFontMetricsF>

#include <cmath>

namespace kv {

namespace {

// The colour a text entry reads as, if any.
std::optional<calc::ColorValue> entryColor(const ClipboardItem& entry)
{
    if (entry.kind != ClipboardItem::Kind::text || !entry.text)
        return std::nullopt;
    return calc::ColorValue::parse(entry.text->trimmed().toStdString());
}

bool readsAsColor(const QString& text)
{
    return calc::ColorValue::parse(text.toStdString()).has_value();
}

constexpr int kInfoIconSide = 20;

// The "Information" section's measures, which follow the interface size as the list does: the
// title under a padding of 12 in the subheadline style, 6 before the rows, each row a callout
// line with 6 above and below.
QFont infoTitleFont(const kit::KitEnvironment& kit)
{
    return kit.font(kit::DesignTokens::subheadlineMediumFont);
}

QFont infoRowFont(const kit::KitEnvironment& kit)
{
    return kit.font(kit::DesignTokens::calloutFont);
}

int infoTitleHeight(const kit::KitEnvironment& kit)
{
    return int(kit.scaled(12)) + int(std::ceil(QFontMetricsF(infoTitleFont(kit)).height()));
}

int infoRowHeight(const kit::KitEnvironment& kit)
{
    return int(std::ceil(QFontMetricsF(infoRowFont(kit)).height())) + 2 * int(kit.scaled(6));
}

int infoSectionHeight(const kit::KitEnvironment& kit, std::size_t rows)
{
    return infoTitleHeight(kit) + int(kit.scaled(6)) + int(rows) * infoRowHeight(kit);
}

} // namespace

// The list half of the body as assistive technology meets it: the section headers as headings
// and each entry by its title, the selected one selected. It lies over the painted list, carries
// the kit's thin scroll bar for it and lets every other press, move and wheel turn through to the
// body; the preview's own widgets stay readable beside it.
class ClipboardListRowsSurface final : public QAbstractScrollArea, public kit::PaintedListRows {
public:
    explicit ClipboardListRowsSurface(ClipboardContentView* view) : QAbstractScrollArea(view), m_view(view)
    {
        setObjectName(QStringLiteral("clipboardList"));
        kit::preparePaintedList(this, view->m_kit, kit::EdgeFade::paintedByList);
        viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMouseTracking(true);
        kit::preparePaintedListAccessibility(this);
    }

    int accessibleRowCount() const override { return m_view->m_rows.empty() ? 0 : int(m_view->m_listRows.size()); }

    kit::PaintedListRow accessibleRow(int index) const override
    {
        kit::PaintedListRow row;
        if (index < 0 || index >= accessibleRowCount())
            return row;
        const ClipboardListRow& listRow = m_view->m_listRows[std::size_t(index)];
        const int top = m_view->m_rowTops[std::size_t(index)] - m_view->scrollOffset();
        if (listRow.entry < 0) {
            row.label = listRow.header;
            row.heading = true;
            row.rect = QRect(0, top, width(), m_view->headerHeight(index == 0));
            return row;
        }
        row.label = ClipboardScreen::rowTitle(m_view->m_rows[std::size_t(listRow.entry)]);
        row.selected = m_view->m_selection == listRow.entry;
        const int inset = int(m_view->m_kit.scaled(8));
        row.rect = QRect(inset, top, width() - 2 * inset, m_view->rowHeight());
        return row;
    }

    QString accessibleEmptyText() const override { return m_view->m_emptyText; }

protected:
    // The body scrolls, selects and drags; the area only shows where it stands.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }
    bool viewportEvent(QEvent* event) override
    {
        // The body draws the rows under the area; its viewport paints nothing of its own.
        return event->type() == QEvent::Paint ? true : QAbstractScrollArea::viewportEvent(event);
    }

private:
    ClipboardContentView* m_view;
};

// The "Information" section as assistive technology meets it: its title as a heading, then each
// fact by its label with its value. It lies over the painted section and takes no press.
class ClipboardInfoSurface final : public QWidget, public kit::PaintedListRows {
public:
    explicit ClipboardInfoSurface(ClipboardContentView* view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("clipboardInformation"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::preparePaintedListAccessibility(this);
    }

    int accessibleRowCount() const override
    {
        return m_view->m_selection && !m_view->m_rows.empty() ? int(m_view->m_infoRows.size()) + 1 : 0;
    }

    kit::PaintedListRow accessibleRow(int index) const override
    {
        kit::PaintedListRow row;
        if (index < 0 || index >= accessibleRowCount())
            return row;
        const int titleHeight = infoTitleHeight(m_view->m_kit);
        if (index == 0) {
            row.label = QCoreApplication::translate("ClipboardInfo", "Information");
            row.heading = true;
            row.rect = QRect(0, 0, width(), titleHeight);
            return row;
        }
        const ClipboardInfoRow& info = m_view->m_infoRows[std::size_t(index - 1)];
        row.label = info.label;
        row.value = info.value;
        const int rowHeight = infoRowHeight(m_view->m_kit);
        row.rect = QRect(0, titleHeight + int(m_view->m_kit.scaled(6)) + (index - 1) * rowHeight, width(), rowHeight);
        return row;
    }

private:
    ClipboardContentView* m_view;
};

ClipboardContentView::ClipboardContentView(kit::KitEnvironment& kit, QWidget* parent) : QWidget(parent), m_kit(kit)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // A file entry previews the file itself: whether it is still there is found off the main
    // thread, then its thumbnail or the notice that it has gone.
    m_fileStage = new files::FilePreviewStage(kit, this);
    m_fileStage->hide();
    // A copied text shows whole, as typed (code and tables keep their columns), scrolls when
    // longer than the pane and can be selected with the pointer; the keyboard stays with the
    // palette's search field.
    m_textStage = new QPlainTextEdit(this);
    m_textStage->setObjectName(QStringLiteral("clipboardTextStage"));
    m_textStage->setReadOnly(true);
    m_textStage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textStage->setFocusPolicy(Qt::NoFocus);
    m_textStage->setFrameShape(QFrame::NoFrame);
    m_textStage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textStage->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_textStage->viewport()->setAutoFillBackground(false);
    m_textStage->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_textStage->document()->setDocumentMargin(0);
    m_textStage->setFont(kit::InterfaceMetrics{}.font(kit::FontToken{kit::TextStyle::subheadline, -1, true}));
    // The desktop's own bars would clash with the palette; the text fades at the edge it
    // continues past instead.
    m_textStage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textStage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new kit::EdgeDissolveMask(m_textStage, kit);
    m_textStage->hide();
    // The text's ink follows a light/dark switch while the preview shows.
    kit::followEnvironment(m_textStage, kit, [this] {
        QPalette colours = m_textStage->palette();
        colours.setColor(QPalette::Text, m_kit.color(kit::DesignTokens::textPrimary()));
        m_textStage->setPalette(colours);
    });
    // A text that reads as a colour shows the colour over the text, which can be selected.
    m_colorStage = new calc::ColorPreviewView(kit, this);
    m_colorStage->hide();
    m_slotChord = new SlotChordTransition(this);
    m_rowsSurface = new ClipboardListRowsSurface(this);
    m_infoSurface = new ClipboardInfoSurface(this);
    // The thin bar drags the list: its value is the list's offset.
    connect(m_rowsSurface->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncingBar || value == scrollOffset())
            return;
        m_wheelOffset = value;
        m_centres = false;
        m_hovered.reset();
        update();
        m_rowsSurface->update();
    });
    // The chords live in the list; the preview beside it stays as it was drawn.
    connect(m_slotChord, &SlotChordTransition::changed, this, [this] { update(QRect(0, 0, listWidth(), height())); });
}

const files::FilePreviewStage* ClipboardContentView::fileStage() const
{
    return m_fileStage->isHidden() ? nullptr : m_fileStage;
}

QRect ClipboardContentView::infoArea() const
{
    const int list = listWidth();
    const int infoHeight = infoSectionHeight(m_kit, m_infoRows.size());
    return QRect(list + 1 + 12, height() - 1 - infoHeight, std::max(0, width() - list - 1 - 24), infoHeight);
}

QRect ClipboardContentView::previewBody() const
{
    const int list = listWidth();
    const int infoHeight = infoSectionHeight(m_kit, m_infoRows.size());
    return QRect(list + 1, 0, width() - list - 1, height()).adjusted(12, 12, -12, -infoHeight);
}

void ClipboardContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_rowsSurface->setGeometry(0, 0, listWidth(), height());
    m_infoSurface->setGeometry(infoArea());
    m_followOffset = scrollOffset();
    syncScrollbar();
    m_fileStage->setGeometry(previewBody());
    m_textStage->setGeometry(previewBody());
    m_colorStage->setGeometry(previewBody());
}

double ClipboardContentView::imagePlaceholderSide() const
{
    // The symbol at the size of a large title.
    return m_kit.scaled(26);
}

int ClipboardContentView::rowHeight() const
{
    return int(m_kit.scaled(26)) + 2 * int(m_kit.scaled(6));
}

void ClipboardContentView::installScrollbar(Scheduler& scheduler)
{
    if (m_hasScrollbar)
        return;
    m_hasScrollbar = true;
    new kit::ThinScrollbar(m_rowsSurface, m_kit, scheduler);
}

QScrollBar* ClipboardContentView::listScrollBar() const
{
    return m_rowsSurface->verticalScrollBar();
}

void ClipboardContentView::syncScrollbar()
{
    QScrollBar* bar = m_rowsSurface->verticalScrollBar();
    m_syncingBar = true;
    bar->setPageStep(std::max(1, height()));
    bar->setRange(0, std::max(0, m_contentHeight - height()));
    bar->setValue(scrollOffset());
    m_syncingBar = false;
}

int ClipboardContentView::headerHeight(bool first) const
{
    const double line = std::ceil(QFontMetricsF(m_kit.font(kit::DesignTokens::subheadlineMediumFont)).height());
    return int(m_kit.scaled(first ? 4 : 12)) + int(line) + int(m_kit.scaled(4));
}

void ClipboardContentView::setHoverDisarmToken(const QUuid& token)
{
    if (token == m_disarmToken)
        return;
    const bool first = m_disarmToken.isNull();
    m_disarmToken = token;
    if (!first && std::exchange(m_hovered, std::nullopt))
        update();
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

void ClipboardContentView::setContent(std::vector<ClipboardItem> rows, std::optional<std::int64_t> selection, const ScrollIntent& scroll,
                                      QString emptyText, const ClipboardStore& store, ClipboardImageCache& images, bool slotsShown,
                                      std::optional<ClipboardSourceApp> source)
{
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(m_rowsSurface);
    const kit::PaintedListSnapshot infoBefore = kit::paintedListSnapshot(m_infoSurface);
    const int standing = scrollOffset();
    m_rows = std::move(rows);
    m_slotChord->setHeld(slotsShown);
    m_infoRows.clear();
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
    int top = m_listRows.empty() ? 0 : int(m_kit.scaled(4));
    for (const ClipboardListRow& row : m_listRows) {
        m_rowTops.push_back(top);
        top += row.entry < 0 ? headerHeight(m_rowTops.size() == 1) : rowHeight();
    }
    m_contentHeight = top + (m_listRows.empty() ? 0 : int(m_kit.scaled(8)));
    // A new request starts from the top, or centres the row, whatever the wheel did; keeping the
    // row in view moves the list from where it stands.
    if (m_scrollRequest != scroll.nonce) {
        m_scrollRequest = scroll.nonce;
        if (scroll.kind == ScrollIntent::Kind::follow) {
            if (m_centres)
                m_followOffset = standing;
        } else {
            m_wheelOffset.reset();
            m_followOffset = 0;
        }
        m_centres = scroll.kind == ScrollIntent::Kind::center;
        m_centredSelection = selection;
    }
    // The middle is the requested row's: a row selected since without a request of its own (a
    // click) is kept in view from where the list stands.
    if (m_centres && selection != m_centredSelection) {
        m_centres = false;
        m_followOffset = standing;
    }
    // A list scrolled with the wheel stays where it was while the selected row is in view (a
    // click selects a row it shows); a selection moved out of view brings the list to it.
    if (m_wheelOffset) {
        const auto selectedTop = [&]() -> std::optional<int> {
            for (std::size_t i = 0; i < m_listRows.size(); ++i)
                if (selection && m_listRows[i].entry == *selection)
                    return m_rowTops[i];
            return std::nullopt;
        }();
        *m_wheelOffset = std::clamp(*m_wheelOffset, 0, std::max(0, m_contentHeight - height()));
        if (!selectedTop || *selectedTop < *m_wheelOffset || *selectedTop + rowHeight() > *m_wheelOffset + height()) {
            m_followOffset = *m_wheelOffset;
            m_wheelOffset.reset();
        }
    }
    m_emptyText = std::move(emptyText);
    m_previewImage = {};
    m_previewFileMissing = false;
    bool showsFile = false;
    if (m_selection) {
        const ClipboardItem& entry = m_rows[std::size_t(*m_selection)];
        m_infoRows = clipboardInfoRows(entry, images.details(entry).value_or(ClipboardInfoDetails{}), source, readsAsColor,
                                       QDir::homePath(), QDateTime::currentDateTime());
        if (entry.kind == ClipboardItem::Kind::image) {
            // The picture once it is decoded off the main thread; until then, and for good when
            // it is gone or too large, the "photo" symbol.
            if (entry.imagePath)
                if (const auto image = images.image(*entry.imagePath, store.ownsImage(entry)))
                    m_previewImage = *image;
        } else if (entry.kind == ClipboardItem::Kind::file) {
            // The file's own stage shows it: its picture (a PDF's first page, a video's frame)
            // or its symbol, found off the main thread, or the notice that it has gone.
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
    std::optional<QString> text;
    bool showsColor = false;
    if (m_selection && !showsFile && m_previewImage.isNull() && !m_previewFileMissing) {
        const ClipboardItem& entry = m_rows[std::size_t(*m_selection)];
        const auto color = entry.kind == ClipboardItem::Kind::text ? entryColor(entry) : std::nullopt;
        if (color) {
            m_colorStage->setColor(*color, entry.text.value_or(QString()));
            showsColor = true;
        } else if (entry.kind == ClipboardItem::Kind::text) {
            text = entry.text.value_or(QString());
        }
    }
    m_colorStage->setGeometry(previewBody());
    m_colorStage->setVisible(showsColor);
    if (text) {
        if (m_textStage->toPlainText() != *text) {
            m_textStage->setPlainText(*text);
            m_textStage->verticalScrollBar()->setValue(0);
        }
        QPalette colours = m_textStage->palette();
        colours.setColor(QPalette::Text, m_kit.color(kit::DesignTokens::textPrimary()));
        m_textStage->setPalette(colours);
    }
    m_textStage->setGeometry(previewBody());
    m_textStage->setVisible(text.has_value());
    m_rowsSurface->setGeometry(0, 0, listWidth(), height());
    m_infoSurface->setGeometry(infoArea());
    m_infoSurface->setVisible(m_selection.has_value());
    m_followOffset = scrollOffset();
    syncScrollbar();
    update();
    kit::notifyPaintedListChanged(m_rowsSurface, before);
    kit::notifyPaintedListChanged(m_infoSurface, infoBefore);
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
    if (m_wheelOffset)
        return *m_wheelOffset;
    if (!m_selection || *m_selection == 0)
        return 0; // the first section's header stays in view
    const int furthest = std::max(0, m_contentHeight - height());
    if (m_centres) // worked out at the height of the moment, which a list not yet shown lacks
        for (std::size_t i = 0; i < m_listRows.size(); ++i)
            if (m_listRows[i].entry == *m_selection)
                return std::clamp(m_rowTops[i] + rowHeight() / 2 - height() / 2, 0, furthest);
    // The list stays where it stood while the selected row is in view, and otherwise moves just
    // far enough to show it at the edge it was beyond.
    const int offset = std::clamp(m_followOffset, 0, furthest);
    for (std::size_t i = 0; i < m_listRows.size(); ++i) {
        if (m_listRows[i].entry != *m_selection)
            continue;
        if (m_rowTops[i] < offset)
            return m_rowTops[i];
        if (m_rowTops[i] + rowHeight() > offset + height())
            return std::max(0, m_rowTops[i] + rowHeight() - height());
        return offset;
    }
    return offset;
}

std::optional<std::int64_t> ClipboardContentView::rowAt(QPoint point) const
{
    if (point.x() >= listWidth())
        return std::nullopt;
    const int y = point.y() + scrollOffset();
    for (std::size_t i = 0; i < m_listRows.size(); ++i)
        if (m_listRows[i].entry >= 0 && y >= m_rowTops[i] && y < m_rowTops[i] + rowHeight())
            return m_listRows[i].entry;
    return std::nullopt;
}

void ClipboardContentView::mousePressEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position().toPoint());
    m_pressed.reset();
    if (!row)
        return;
    if (event->button() == Qt::RightButton) {
        if (onActions)
            onActions(*row);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = std::pair{*row, event->position().toPoint()};
    if (onSelect)
        onSelect(*row);
}

void ClipboardContentView::mouseMoveEvent(QMouseEvent* event)
{
    const auto hovered = !hoverArmed || hoverArmed() ? rowAt(event->position().toPoint()) : std::nullopt;
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressed->second).manhattanLength() < QApplication::startDragDistance())
        return;
    const std::int64_t row = m_pressed->first;
    m_pressed.reset();
    startDrag(row);
}

void ClipboardContentView::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed.reset();
}

void ClipboardContentView::wheelEvent(QWheelEvent* event)
{
    if (event->position().x() >= listWidth()) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 3 * rowHeight();
    const int offset = std::clamp(int(std::lround(scrollOffset() - delta)), 0, std::max(0, m_contentHeight - height()));
    if (offset != scrollOffset()) {
        m_wheelOffset = offset;
        m_centres = false;
        syncScrollbar();
        m_hovered = !hoverArmed || hoverArmed() ? rowAt(event->position().toPoint()) : std::nullopt;
        update();
    }
    event->accept();
}

void ClipboardContentView::leaveEvent(QEvent*)
{
    if (std::exchange(m_hovered, std::nullopt))
        update();
}

QImage ClipboardContentView::textDragImage(const QString& text, const QColor& textColor, const QColor& plate, double devicePixelRatio)
{
    QString line = text;
    line.replace(u'\n', u' ');
    line = ClipboardStore::trimQuery(line).left(60);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(line), metrics.height());
    const QSizeF size(std::min(textSize.width(), 320.0) + 20, textSize.height() + 12);
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = plate;
    fill.setAlphaF(0.95f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(QRectF(10, 6, size.width() - 20, textSize.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(line, Qt::ElideRight, size.width() - 20));
    return image;
}

QImage ClipboardContentView::fileDragImage(const QString& path, const std::optional<QImage>& thumbnail, double devicePixelRatio)
{
    if (thumbnail && !thumbnail->isNull())
        return *thumbnail;
    // By the name only: the drag starts at once, without reading the file's first bytes.
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const bool folder = info.isDir();
    const QIcon fallback = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    const QIcon icon = folder ? QIcon::fromTheme(QStringLiteral("folder"), fallback)
                              : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
    const QSize side(kFileDragIconSide, kFileDragIconSide);
    QImage image((QSizeF(side) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), side));
    return image;
}

void ClipboardContentView::startDrag(std::int64_t row)
{
    if (!onDragPayload)
        return;
    const auto payload = onDragPayload(row);
    if (!payload)
        return;
    auto* mime = new QMimeData;
    QImage image;
    const QColor textColor = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor plate = m_kit.color(kit::DesignTokens::windowBackground());
    switch (payload->kind) {
    case ClipDragPayload::Kind::file: {
        mime->setUrls({payload->url});
        std::optional<QImage> thumbnail;
        if (row >= 0 && row < std::int64_t(m_rows.size()))
            thumbnail = rowThumbnail(m_rows[std::size_t(row)]);
        image = fileDragImage(payload->url.toLocalFile(), thumbnail, devicePixelRatioF());
        break;
    }
    case ClipDragPayload::Kind::link:
        mime->setUrls({payload->url});
        mime->setText(payload->text);
        image = textDragImage(payload->text, textColor, plate, devicePixelRatioF());
        break;
    case ClipDragPayload::Kind::text:
        mime->setText(payload->text);
        image = textDragImage(payload->text, textColor, plate, devicePixelRatioF());
        break;
    }
    // Owned by the palette's window, which outlives this view: the palette may rebuild its
    // content while the drag runs.
    auto* drag = new QDrag(window());
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap::fromImage(image));
    const auto dropped = onDropped;
    if (drag->exec(Qt::CopyAction) == Qt::CopyAction && dropped)
        dropped();
}

void ClipboardContentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (const auto row = rowAt(event->position().toPoint()); row && onActivate)
        onActivate(*row);
}

void ClipboardContentView::paintListRows(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    const QFont font = m_kit.font(kit::DesignTokens::bodyFont);
    painter.setFont(font);
    const int width = listWidth();
    const int offset = scrollOffset();
    const QFont headerFont = m_kit.font(kit::DesignTokens::subheadlineMediumFont);
    const int headerSide = int(m_kit.scaled(8));
    for (std::size_t i = 0; i < m_listRows.size(); ++i) {
        const int top = m_rowTops[i] - offset;
        if (top > height())
            break;
        const ClipboardListRow& listRow = m_listRows[i];
        if (listRow.entry < 0) {
            // The kit's section header inside the list's side padding: 4 above the first, 12
            // above a later one, 4 below, the title on one line.
            const int height = headerHeight(i == 0);
            if (top + height < 0)
                continue;
            const int above = int(m_kit.scaled(i == 0 ? 4 : 12));
            const QRect title(2 * headerSide, top + above, width - 4 * headerSide, height - above - int(m_kit.scaled(4)));
            painter.setFont(headerFont);
            painter.setPen(secondary);
            painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                             painter.fontMetrics().elidedText(listRow.header, Qt::ElideRight, title.width()));
            painter.setFont(font);
            continue;
        }
        if (top + rowHeight() < 0)
            continue;
        const ClipboardItem& entry = m_rows[std::size_t(listRow.entry)];
        const int inset = int(m_kit.scaled(8));
        const QRect area(inset, top, width - 2 * inset, rowHeight());
        if (m_selection && *m_selection == listRow.entry)
            painter.fillPath(kit::roundedRectPath(area, m_kit.scaled(10)), m_kit.color(kit::DesignTokens::rowSelectedFill()));
        else if (m_hovered == listRow.entry)
            painter.fillPath(kit::roundedRectPath(area, m_kit.scaled(10)), m_kit.color(kit::dynamicOverlayColor(0.05, 0.045)));
        const int iconSide = int(m_kit.scaled(26));
        const QRect leading(area.left() + inset, area.top(), iconSide, area.height());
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
            const QPainterPath clip = kit::roundedRectPath(square, m_kit.scaled(6));
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(clip);
            painter.drawImage(target, *thumbnail);
            painter.restore();
        } else {
            const double side = iconSide;
            const QRectF icon(leading.center().x() + 0.5 - side / 2, leading.center().y() + 0.5 - side / 2, side, side);
            kit::drawSymbol(painter, ClipboardScreen::rowSymbol(entry), icon, secondary);
        }
        painter.setPen(primary);
        const bool slotShown = listRow.slot && !listRow.slot->isEmpty() && m_slotChord->held();
        const double s = m_kit.metrics().scale;
        const QChar slotKey = listRow.slot && !listRow.slot->isEmpty() ? listRow.slot->front() : QChar();
        const int chordWidth =
            slotShown ? int(std::ceil(SlotChordReveal::chordSize(slotKey, s, QWidget::font()).width())) + 12 : 8;
        const int titleLeft = inset + iconSide + int(m_kit.scaled(10));
        const QRect titleArea(area.left() + titleLeft, area.top(), area.width() - titleLeft - chordWidth, area.height());
        painter.drawText(titleArea, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(ClipboardScreen::rowTitle(entry), Qt::ElideRight, titleArea.width()));
        if (!slotKey.isNull()) {
            // The chord that pastes this pinned entry, while Ctrl is held.
            m_paintedChord = slotShown ? m_slotChord->progress() : 0.0;
            SlotChordReveal::paintChord(painter, area.right() - 4, area.center().y() + 0.5, slotKey, s, m_kit.isDark(),
                                        QWidget::font(), *m_slotChord);
            painter.setPen(primary);
        }
    }
}

void ClipboardContentView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_rows.empty()) {
        painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
        kit::paintEmptyListMessage(painter, rect(), m_emptyText, m_kit);
        return;
    }
    const int width = listWidth();
    // The list's edges dissolve while it can scroll: the rows in each edge's band are drawn into
    // a picture the gradient fades, the rows between straight onto the view.
    const kit::HiddenContent hidden = kit::hiddenContent(scrollOffset(), 0, 0, m_contentHeight, height());
    m_paintedStops = kit::edgeDissolveStops(hidden.above, hidden.below, hidden.canScroll, height(), m_kit.metrics().scale);
    kit::paintWithDissolvedEdges(painter, event->region() & QRect(0, 0, width, height()), QSize(width, height()),
                                 m_kit.metrics().scale, m_paintedStops,
                                 [this](QPainter& target, const QRect&) { paintListRows(target); });
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
    painter.drawRect(QRect(width, 0, 1, height()));
    painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
    if (m_selection)
        paintPreview(painter, QRect(width + 1, 0, this->width() - width - 1, height()), m_rows[std::size_t(*m_selection)]);
}

void ClipboardContentView::paintPreview(QPainter& painter, const QRect& area, const ClipboardItem& entry)
{
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    const int infoHeight = infoSectionHeight(m_kit, m_infoRows.size());
    const QRect body = area.adjusted(12, 12, -12, -infoHeight);
    if (!m_fileStage->isHidden()) {
        // The file's own stage draws there.
    } else if (!m_previewImage.isNull()) {
        // Fitted to the stage, a small picture enlarged too.
        const QSize shown = m_previewImage.size().scaled(body.size(), Qt::KeepAspectRatio);
        const QRect target(QPoint(body.center().x() - shown.width() / 2, body.top()), shown);
        // Cut to a rounded rectangle with a faint edge inside it, so a white picture keeps its outline.
        const QPainterPath shape = kit::roundedRectPath(target, m_kit.scaled(10));
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(shape);
        painter.drawImage(target, m_previewImage);
        painter.restore();
        const QRectF edge = QRectF(target).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.strokePath(kit::roundedRectPath(edge, std::max(0.0, m_kit.scaled(10) - 0.5)),
                           QPen(m_kit.color(kit::dynamicOverlayColor(0.10, 0.10)), 1));
    } else if (entry.kind == ClipboardItem::Kind::image) {
        // Until the picture is decoded, and for good when it is gone or cannot be shown.
        const double side = imagePlaceholderSide();
        kit::drawSymbol(painter, QStringLiteral("photo"), QRectF(body.center().x() - side / 2.0, body.top(), side, side),
                        m_kit.color(kit::DesignTokens::textTertiary()));
    } else if (m_previewFileMissing) {
        // A file entry that names no path has nothing to show; its facts stay below.
    } else if (!m_colorStage->isHidden()) {
        // The colour's own stage draws there.
    } else if (entry.kind == ClipboardItem::Kind::file) {
        const double side = m_kit.scaled(64);
        const QRectF symbol(body.center().x() - side / 2, body.top() + body.height() / 3.0 - side / 2, side, side);
        kit::drawSymbol(painter, ClipboardScreen::rowSymbol(entry), symbol, secondary);
        painter.setPen(primary);
        painter.drawText(QRectF(body.left(), symbol.bottom() + 10, body.width(), 24), Qt::AlignHCenter | Qt::AlignTop,
                         painter.fontMetrics().elidedText(ClipboardScreen::rowTitle(entry), Qt::ElideMiddle, body.width()));
    } else if (m_textStage->isHidden()) {
        painter.setPen(primary);
        painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, entry.text.value_or(QString()).left(4000));
    }
    paintInfo(painter, infoArea());
}

int ClipboardContentView::paintInfo(QPainter& painter, const QRect& area)
{
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    painter.save();
    const int titleHeight = infoTitleHeight(m_kit);
    const int rowHeight = infoRowHeight(m_kit);
    painter.setFont(infoTitleFont(m_kit));
    painter.setPen(secondary);
    painter.drawText(QRect(area.left(), area.top(), area.width(), titleHeight), Qt::AlignLeft | Qt::AlignBottom,
                     QCoreApplication::translate("ClipboardInfo", "Information"));
    painter.setFont(infoRowFont(m_kit));
    int top = area.top() + titleHeight + int(m_kit.scaled(6));
    for (std::size_t i = 0; i < m_infoRows.size(); ++i) {
        const ClipboardInfoRow& row = m_infoRows[i];
        if (i > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.10)));
            painter.drawRect(QRect(area.left(), top, area.width(), 1));
        }
        const QRect line(area.left(), top, area.width(), rowHeight);
        painter.setPen(secondary);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, row.label);
        // The label, a gap of 6, a space of at least 10 and another gap of 6 before the icon or value.
        const int labelWidth = painter.fontMetrics().horizontalAdvance(row.label) + int(m_kit.scaled(6)) + int(m_kit.scaled(10))
                               + int(m_kit.scaled(6));
        // The value keeps the line's end; an icon (the source application's) goes just before it.
        const int iconWidth = row.icon.isNull() ? 0 : kInfoIconSide + int(m_kit.scaled(6));
        const QString value = painter.fontMetrics().elidedText(row.value, Qt::ElideMiddle, line.width() - labelWidth - iconWidth);
        painter.setPen(primary);
        painter.drawText(line.adjusted(labelWidth, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter, value);
        if (!row.icon.isNull()) {
            const int valueLeft = line.right() + 1 - painter.fontMetrics().horizontalAdvance(value);
            const QRectF icon(valueLeft - iconWidth, line.center().y() + 0.5 - kInfoIconSide / 2.0, kInfoIconSide, kInfoIconSide);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(icon, row.icon);
            painter.restore();
        }
        top += rowHeight;
    }
    painter.restore();
    return top - area.top();
}

} // namespace kv
