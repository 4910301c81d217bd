/*
 * Draws the file search: a painted list of results beside a preview of the selected one, or a
 * centred message when there are no rows. FileSearchView::show takes one whole content value and
 * passes it on to the list, the preview pane and the empty view, each of which compares it with
 * what it holds. Icons, file details, sniffed text, pictures and PDF pages are fetched in the
 * background; their callbacks check that the answer still belongs to what is shown before they
 * store it and repaint. Presses, drags and hovering go back to the owner through the list's
 * callbacks.
 */
#include "files/ui/file_search_view.h"
#include "palette/kit/ui/kit_widget.h"

#include "files/ui/file_preview_stage.h"
#include "files/ui/thumbnail_cache.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_style.h"
#include "launcher/ui/row_press.h"
#include "launcher/ui/selection_following.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/async.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kv::files {

namespace {

using kit::DesignTokens::textPrimary;
using kit::DesignTokens::textSecondary;
using kit::DesignTokens::textTertiary;

QString viewText(const char* english) { return QCoreApplication::translate("FileSearch", english); }

// Rounded up to a whole unit. The painting code and the height calculations both use it, so they
// must keep sharing it or text is placed differently from the space reserved for it.
double lineHeightOf(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

// This and the colours below are built once, on first use, and hold no final colour: the
// environment resolves them at each paint, so a change of appearance needs a repaint and no
// rebuild.
const kit::DynamicColor& rowSelectionFill()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.09);
    return color;
}
const kit::DynamicColor& rowHoverFill()
{
    static const auto color = kit::dynamicOverlayColor(0.05, 0.045);
    return color;
}
const kit::DynamicColor& iconPlaceholderFill()
{
    static const auto color = kit::dynamicOverlayColor(0.06, 0.06);
    return color;
}
const kit::DynamicColor& hairline()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.12);
    return color;
}
const kit::DynamicColor& stageOutline()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.10);
    return color;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    QPainterPath path;
    path.addPath(kit::roundedRectPath(rect, radius));
    painter.fillPath(path, color);
}

// A child that paints through a function, so the pane keeps the state in one place.
class PaintedWidget final : public QWidget {
public:
    // The function reads its owner's fields at paint time, so whoever changes those fields must
    // also call update() on this widget.
    PaintedWidget(std::function<void(QPainter&, const QRect&)> paint, QWidget* parent)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_paint(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> m_paint;
};

} // namespace

// Row title -------------------------------------------------------------------------------

FileRowTitle fileRowTitle(const FileSearchResult& result)
{
    if (result.isDirectory && !result.parentName.isEmpty())
        return {result.parentName + u'/', result.name};
    return {QString(), result.name};
}

// List ------------------------------------------------------------------------------------

FileSearchListView::FileSearchListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("FileSearchList"));
    kit::preparePaintedList(this, environment);
    viewport()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(20);
    kit::preparePaintedListAccessibility(this);
}

FileSearchListView::~FileSearchListView() = default;

// May be called again with another cache or with null. Without a cache rowIcon finds nothing and
// loadIcon returns at once, so the rows keep their placeholders.
void FileSearchListView::setIcons(IconCache* icons)
{
    m_icons = icons;
    m_loading.clear();
    // Another icon theme or look: the shown rows ask for their icons again.
    m_iconStyle = icons ? icons->style().generation.observe([this](const std::int64_t&) {
        m_loading.clear();
        viewport()->update();
    })
                        : Subscription();
}

// The first call creates the scroll bar; later calls keep it and ignore the scheduler they bring.
void FileSearchListView::installScrollDecorations(Scheduler& scheduler)
{
    if (!m_scrollbar)
        m_scrollbar = new kit::ThinScrollbar(this, m_environment, scheduler);
}

// Called when the rows give way to the empty view. A load still under way may answer later:
// removing its path from the emptied set does nothing, and the repaint depends on the row being
// listed.
void FileSearchListView::leave()
{
    m_loading.clear();
    m_hover.clear();
    if (m_icons)
        m_icons->purgeFitted();
}

// Looks in the cache and starts no load, so painting can call it for each visible row. A row
// outside the list gives no icon rather than reading past the end.
std::optional<QImage> FileSearchListView::rowIcon(int row) const
{
    if (!m_icons || row < 0 || row >= static_cast<int>(m_results.size()))
        return std::nullopt;
    // By the path's bytes: a name that is not UTF-8 has a text that names another file, or none.
    return m_icons->cachedFittedImage(m_results[static_cast<std::size_t>(row)].pathBytes());
}

// Asks for one icon unless the same path is already being fetched. Painting calls this for each
// visible row without an icon, so without m_loading every repaint during a load would start
// another one.
void FileSearchListView::loadIcon(const QByteArray& path)
{
    if (!m_icons || m_loading.contains(path))
        return;
    m_loading.insert(path);
    m_icons->loadFittedImage(path, this, [this, path](std::optional<QImage> image) {
        // Removed before the image is looked at, so a failed path can be asked for again at a
        // later paint. A failure itself asks for no repaint: that paint could find no icon, load
        // again and go round without end.
        m_loading.remove(path);
        // No icon keeps the placeholder; a row that is still listed draws the one that came.
        if (!image)
            return;
        for (const FileSearchResult& result : m_results)
            if (result.pathBytes() == path) {
                viewport()->update();
                break;
            }
    });
}

// Index 0 is the heading, so result n is found at index n + 1; the caller must stay within the
// number of results. Rectangles are shifted by the scroll offset into viewport coordinates, as in
// painting.
kit::PaintedListRow FileSearchListView::accessibleRow(int index) const
{
    kit::PaintedListRow row;
    if (index == 0) {
        row.label = m_title;
        row.heading = true;
        row.rect = QRectF(0, m_environment.scaled(4) - scrollOffset(), viewport()->width(), headerHeight()).toAlignedRect();
        return row;
    }
    const FileSearchResult& result = m_results[static_cast<std::size_t>(index - 1)];
    row.label = result.name;
    row.value = result.parentPath;
    row.selected = index - 1 == m_selected;
    row.rect = rowRect(index - 1).translated(0, -scrollOffset()).toAlignedRect();
    return row;
}

double FileSearchListView::headerHeight() const
{
    return m_environment.scaled(4) + lineHeightOf(m_environment.font(kit::DesignTokens::subheadlineMediumFont)) + m_environment.scaled(4);
}

double FileSearchListView::rowHeight() const
{
    return m_environment.scaled(26) + 2 * m_environment.scaled(6);
}

// Gives content coordinates; painting and accessibility subtract the scroll offset themselves.
// With scaled() returning its argument and a header line of 16, headerHeight is 24 and rowHeight
// 38, so row 0 starts at 4 + 24 = 28 and row 5 at 28 + 190 = 218.
QRectF FileSearchListView::rowRect(int row) const
{
    const double side = m_environment.scaled(8);
    return QRectF(side, m_environment.scaled(4) + headerHeight() + row * rowHeight(), viewport()->width() - 2 * side, rowHeight());
}

double FileSearchListView::scrollOffset() const { return verticalScrollBar()->value(); }

// Takes the new rows, finds the selected one again by its id and settles the scrolling. The first
// match wins if an id occurs twice, and an id that is not listed leaves no row selected.
void FileSearchListView::show(const QString& title, const std::vector<FileSearchResult>& results,
                              const std::optional<QString>& selectedID, const ScrollIntent& scroll)
{
    // Taken before any field changes, because the notification at the end compares against it.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    const bool rowsChanged = results != m_results || title != m_title;
    // Rows that moved under a resting pointer do not light; nor does any row once the palette
    // has put hovering away.
    if (rowsChanged || (m_callbacks.hoverArmed && !m_callbacks.hoverArmed()))
        m_hover.clear();
    m_title = title;
    if (rowsChanged)
        m_results = results;
    m_selected = -1;
    if (selectedID)
        for (std::size_t i = 0; i < m_results.size(); ++i)
            if (m_results[i].id == *selectedID) {
                m_selected = static_cast<int>(i);
                break;
            }
    // The range comes before the scrolling: a scroll bar clamps its value to its range, so a jump
    // to a row that has just arrived would stop at the old end.
    updateRange();
    follow(scroll);
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

// Sums the same parts as rowRect plus a margin of 8 below the last row. With a header line of 16
// and no scaling, ten rows need 4 + 24 + 380 + 8 = 416; a viewport of 300 then scrolls from 0 to
// 116. Content shorter than the viewport gives a range of 0.
void FileSearchListView::updateRange()
{
    const double content = m_environment.scaled(4) + headerHeight() + m_results.size() * rowHeight() + m_environment.scaled(8);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
}

// Compares the request's nonce with the last one seen; the first call has none and so counts as
// new. A newer request replaces one that is still waiting.
void FileSearchListView::follow(const ScrollIntent& scroll)
{
    // Only a new request moves the list: a redraw for arriving results or details keeps where
    // the wheel left it. A request made while no row is selected waits for one.
    if (!m_scrollNonce || *m_scrollNonce != scroll.nonce)
        m_owedScroll = scroll.kind;
    m_scrollNonce = scroll.nonce;
    settleScroll();
}

// Carries out the waiting movement if it can be done now, and otherwise leaves it for the next
// show or resize. A move to the top needs no selected row, so it is done at once.
void FileSearchListView::settleScroll()
{
    if (!m_owedScroll)
        return;
    if (*m_owedScroll == ScrollIntent::Kind::top) {
        m_owedScroll.reset();
        verticalScrollBar()->setValue(0);
        return;
    }
    // Without a selected row, or before the list has a height, the movement waits.
    if (m_selected < 0 || viewport()->height() <= 0)
        return;
    // Takes the request out as it reads it, so a later resize or redraw does not move the list a
    // second time.
    const ScrollIntent::Kind kind = *std::exchange(m_owedScroll, std::nullopt);
    // The first row brings the header above it into view too.
    if (m_selected == 0) {
        verticalScrollBar()->setValue(0);
        return;
    }
    const QRectF row = rowRect(m_selected);
    const double height = viewport()->height();
    if (kind == ScrollIntent::Kind::center) {
        // Puts the middle of the row in the middle of the viewport: a row from 218 to 256 in a
        // height of 300 gives 237 - 150 = 87. The scroll bar clamps the result near both ends of
        // the list.
        verticalScrollBar()->setValue(int(std::lround(row.center().y() - height / 2)));
        return;
    }
    // The row's edges as seen in the viewport. A row already inside the band stays put; otherwise
    // the list moves just far enough. A row from 332 to 370 in a height of 300, at offset 0, is
    // aligned at the bottom with offset 70.
    const double minY = row.top() - scrollOffset(), maxY = row.bottom() - scrollOffset();
    switch (launcher_ui::classifyInBand(minY, maxY, height)) {
    case launcher_ui::BandPlacement::inside: return;
    case launcher_ui::BandPlacement::alignTop: verticalScrollBar()->setValue(int(std::floor(row.top()))); return;
    case launcher_ui::BandPlacement::alignBottom: verticalScrollBar()->setValue(int(std::ceil(row.bottom() - height))); return;
    }
}

// The inverse of rowRect in the vertical direction: returns -1 above the first row and below the
// last. The side margins are not tested, so a point left or right of a row still hits it.
int FileSearchListView::rowAt(QPoint point) const
{
    const double y = point.y() + scrollOffset() - m_environment.scaled(4) - headerHeight();
    if (y < 0)
        return -1;
    const int row = int(y / rowHeight());
    return row < static_cast<int>(m_results.size()) ? row : -1;
}

// The range depends on the viewport's height and must be renewed first; then a movement that was
// waiting for a height can take place.
void FileSearchListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    settleScroll();
}

// Draws the heading and the rows that can be seen, and asks for missing icons as it meets them, so
// icons are loaded for rows that have come into view.
void FileSearchListView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto& env = m_environment;
    const double offset = scrollOffset();
    const double side = env.scaled(8);
    const QFont headerFont = env.font(kit::DesignTokens::subheadlineMediumFont);
    painter.setFont(headerFont);
    painter.setPen(env.color(textSecondary()));
    painter.drawText(QRectF(side + env.scaled(8), env.scaled(4) + env.scaled(4) - offset, viewport()->width() - 2 * side,
                            lineHeightOf(headerFont)),
                     Qt::AlignLeft | Qt::AlignVCenter, m_title);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFontMetricsF metrics(body);
    // rowAt gives -1 while the heading is at the top edge, and the loop then starts at row 0.
    // Together with the break below the viewport this keeps a paint proportional to the visible
    // rows.
    const int first = std::max(0, rowAt(QPoint(0, 0)));
    for (int i = first; i < static_cast<int>(m_results.size()); ++i) {
        const QRectF rect = rowRect(i).translated(0, -offset);
        if (rect.top() > viewport()->height())
            break;
        const FileSearchResult& result = m_results[static_cast<std::size_t>(i)];
        // Selection comes first, so a selected row under the pointer keeps the selection colour
        // and the two fills are not laid over each other.
        if (i == m_selected)
            fillRoundedRect(painter, rect, env.scaled(10), env.color(rowSelectionFill()));
        else if (i == m_hover.row())
            fillRoundedRect(painter, rect, env.scaled(10), env.color(rowHoverFill()));
        const double icon = env.scaled(26);
        const QRectF iconRect(rect.left() + env.scaled(8), rect.center().y() - icon / 2, icon, icon);
        if (auto image = rowIcon(i)) {
            painter.drawImage(iconRect, *image);
        } else {
            fillRoundedRect(painter, iconRect, env.scaled(6), env.color(iconPlaceholderFill()));
            loadIcon(result.pathBytes());
        }
        const double textLeft = iconRect.right() + env.scaled(10);
        const double width = rect.right() - env.scaled(8) - textLeft;
        const FileRowTitle title = fileRowTitle(result);
        painter.setFont(body);
        double x = textLeft;
        if (!title.secondary.isEmpty()) {
            // The parent gets at most half of the text width and is shortened in the middle, so a
            // long folder name cannot push the result's own name out. The name then takes all that
            // is left after the parent as drawn.
            const QString parent = metrics.elidedText(title.secondary, Qt::ElideMiddle, width / 2);
            painter.setPen(env.color(textSecondary()));
            painter.drawText(QRectF(x, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, parent);
            x += metrics.horizontalAdvance(parent);
        }
        painter.setPen(env.color(textPrimary()));
        painter.drawText(QRectF(x, rect.top(), rect.right() - env.scaled(8) - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(title.primary, Qt::ElideMiddle, rect.right() - env.scaled(8) - x));
    }
}

void FileSearchListView::mousePressEvent(QMouseEvent* event)
{
    pressRow(event, 1);
}

// Every press selects; the second press of a double click also opens the file; a press that
// travels on turns into a drag of the file and never opens it.
void FileSearchListView::pressRow(QMouseEvent* event, int clickCount)
{
    const int row = rowAt(event->position().toPoint());
    // Dropped before the row is looked up, so a press beside the rows leaves no earlier row for
    // the following move or release to act on.
    m_press = {};
    if (row < 0)
        return;
    // A copy, captured by the closures below: the list may be replaced between press and release,
    // and a reference into it would then name another file or none.
    const FileSearchResult result = m_results[static_cast<std::size_t>(row)];
    if (event->button() == Qt::RightButton) {
        if (m_callbacks.actions)
            m_callbacks.actions(result);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_press.activation = launcher_ui::RowPressTracker::Activation::doubleClick;
    m_press.select = [this, result] {
        if (m_callbacks.select)
            m_callbacks.select(result);
    };
    m_press.activate = [this, result] {
        if (m_callbacks.activate)
            m_callbacks.activate(result);
    };
    m_press.startDrag = [this, result] {
        dragFile(result);
        return true;
    };
    m_press.press(event->globalPosition(), clickCount);
}

void FileSearchListView::mouseMoveEvent(QMouseEvent* event)
{
    // Hover is tracked with or without a button held. The drag test reads buttons(), since a move
    // event reports no single button of its own.
    if (m_hover.track(rowAt(event->position().toPoint()), true, m_callbacks.hoverArmed))
        viewport()->update();
    if (event->buttons() & Qt::LeftButton)
        m_press.move(event->globalPosition());
}

// Runs the drag until it is dropped or given up, because exec() returns after that. The dropped
// callback is called if a target accepted the copy; a cancelled drag returns IgnoreAction and
// leaves the palette as it is.
void FileSearchListView::dragFile(const FileSearchResult& result)
{
    auto* mime = new QMimeData;
    mime->setUrls({result.url.adjusted(QUrl::StripTrailingSlash)}); // the URL keeps a name that is not UTF-8
    QDrag drag(viewport());
    drag.setMimeData(mime);
    // The row's icon, else the icon of the file's type when one is at hand: nothing is read
    // from the disk while the pointer waits.
    std::optional<QImage> image = m_icons ? m_icons->cachedFittedImage(result.pathBytes()) : std::nullopt;
    if (!image && m_icons) {
        static const QMimeDatabase database;
        const QString type = result.isDirectory ? QStringLiteral("inode/directory")
                                                : database.mimeTypeForFile(result.id, QMimeDatabase::MatchExtension).name();
        image = m_icons->lookup(EntryIcon::contentType(type), {});
    }
    if (image) {
        QPixmap pixmap = QPixmap::fromImage(*image);
        // Makes a cached image of kScale × kPoints pixels a side come out at scaled(26) logical
        // units, the size of the icon in the row.
        pixmap.setDevicePixelRatio(double(IconCache::kScale) * IconCache::kPoints / m_environment.scaled(26));
        drag.setPixmap(pixmap);
    }
    if (drag.exec(Qt::CopyAction) != Qt::IgnoreAction && m_callbacks.dropped)
        m_callbacks.dropped();
}

void FileSearchListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_press.release();
}

void FileSearchListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so it is
// passed on as a press with a count of 2; without this, it would be lost.
void FileSearchListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressRow(event, 2);
}

// Details ---------------------------------------------------------------------------------

FileDetails loadFileDetails(const QString& path, bool isDirectory, const QString& namedAs)
{
    FileDetails details;
    static const QMimeDatabase database;
    // By name only: reading the contents of a FIFO or device would block.
    const QMimeType type = isDirectory ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : database.mimeTypeForFile(namedAs.isEmpty() ? path : namedAs, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.comment().isEmpty()) {
        QString name = type.comment();
        // Capitalises the first letter by the locale's rules and keeps the rest: "plain text
        // document" becomes "Plain text document".
        const QString first = QLocale().toUpper(name.left(1));
        details.typeName = first + name.mid(1);
    }
    const QFileInfo info(path);
    if (!info.exists())
        return details;
    // A folder leaves bytes unset, and so gets no Size row; a file of zero bytes has it set and
    // does get one.
    if (!isDirectory)
        details.bytes = info.size();
    if (const QDateTime birth = info.birthTime(); birth.isValid())
        details.created = birth;
    if (const QDateTime modified = info.lastModified(); modified.isValid())
        details.modified = modified;
    return details;
}

// Uses decimal units with one decimal place: 1500000 bytes are "1.5 MB" in English. Zero has a
// wording of its own.
QString fileSizeText(qint64 bytes)
{
    if (bytes == 0)
        return viewText("Zero bytes");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString mediumDateText(const QDate& day)
{
    // One formatter for the process, in the locale of its first use. It formats the calendar
    // day only, at noon in UTC, so which day a moment falls on stays the system's time-zone
    // rules (through Qt) rather than ICU's older built-in zones.
    static const std::unique_ptr<icu::DateFormat> format = [] {
        std::unique_ptr<icu::DateFormat> made(
            icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(QLocale().name().toLatin1().constData())));
        // The formatter takes ownership of the zone. It must be UTC because the moment formatted
        // below is noon in UTC; a zone far enough from it would print a neighbouring day.
        if (made)
            made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        return made;
    }();
    // Creating the formatter can fail, and that result is kept for the process; Qt's short format
    // then stands in. An invalid day takes this way too.
    if (!format || !day.isValid())
        return QLocale().toString(day, QLocale::ShortFormat);
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    icu::UnicodeString out;
    format->format(static_cast<UDate>(noon.toMSecsSinceEpoch()), out);
    // Both strings store UTF-16 code units, so the buffer can be reread as QChar. The explicit
    // length is needed because the ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Counts calendar days, not hours: a file changed at 23:59 and looked at two minutes later, at
// 00:01, gives 1 and reads "Yesterday". A time stamp in the coming day gives -1, hence "Tomorrow".
// now is a parameter, so the caller decides what today is.
QString infoDateText(const QDateTime& date, const QDateTime& now)
{
    const QLocale locale;
    const qint64 days = date.date().daysTo(now.date());
    QString day;
    if (days == 0)
        day = viewText("Today");
    else if (days == 1)
        day = viewText("Yesterday");
    else if (days == -1)
        day = viewText("Tomorrow");
    else
        day = mediumDateText(date.date());
    return day + QStringLiteral(" at ") + locale.toString(date.time(), QLocale::ShortFormat);
}

// Name, Where and Type are there from the start, with "Folder" or "File" until the type is known.
// Size, Created and Modified appear when the details have them, so the number of rows can grow
// from three to six and the panel's height must follow it.
std::vector<InfoRow> fileInfoRows(const FileSearchResult& result, const FileDetails& details, const QDateTime& now)
{
    std::vector<InfoRow> rows;
    rows.push_back({viewText("Name"), result.name});
    rows.push_back({viewText("Where"), result.parentPath});
    rows.push_back({viewText("Type"), details.typeName.value_or(result.isDirectory ? viewText("Folder") : viewText("File"))});
    if (details.bytes)
        rows.push_back({viewText("Size"), fileSizeText(*details.bytes)});
    if (details.created)
        rows.push_back({viewText("Created"), infoDateText(*details.created, now)});
    if (details.modified)
        rows.push_back({viewText("Modified"), infoDateText(*details.modified, now)});
    return rows;
}

// Preview ---------------------------------------------------------------------------------

FilePreviewPane::FilePreviewPane(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
    // The stage and the information area sit in no layout; layoutStage places both by hand. All
    // surfaces share the stack, and setSurface picks the one in front.
    m_stage = new QWidget(this);
    m_stack = new QStackedWidget(m_stage);
    m_blank = new QWidget(m_stack);
    m_symbol = new PaintedWidget(
        [this](QPainter& painter, const QRect& rect) {
            const double side = std::min(48.0, rect.height() * 0.5);
            const QFont caption = m_environment.font(kit::DesignTokens::calloutFont);
            const double total = side + (m_symbolCaption.isEmpty() ? 0 : m_environment.scaled(6) + lineHeightOf(caption));
            const double top = rect.center().y() - total / 2;
            kit::drawSymbol(painter, m_symbolName, QRectF(rect.center().x() - side / 2, top, side, side),
                            m_environment.color(textTertiary()));
            if (!m_symbolCaption.isEmpty()) {
                painter.setFont(caption);
                painter.setPen(m_environment.color(textTertiary()));
                painter.drawText(QRectF(rect.left(), top + side + m_environment.scaled(6), rect.width(), lineHeightOf(caption)),
                                 Qt::AlignCenter, m_symbolCaption);
            }
        },
        m_stack);
    m_picture = new PaintedWidget(
        [this](QPainter& painter, const QRect& rect) {
            if (!m_image.isNull())
                paintFramedImage(painter, m_image, QRectF(rect), m_environment);
        },
        m_stack);
    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(3);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    m_text->setFont(mono);
    m_pdf = new QScrollArea(m_stack);
    m_pdf->setFocusPolicy(Qt::NoFocus);
    m_pdf->setFrameShape(QFrame::NoFrame);
    m_pdf->setWidgetResizable(true);
    m_pdf->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pages are scaled to the full width and stacked with a gap of 8: a page of 900 × 1200 on a
    // width of 300 is 400 high, and the next one starts at 408. layoutStage adds up the same
    // heights for the scroll range, so the two must change together. The lower bound of 1 keeps an
    // empty page from dividing by zero.
    m_pdfPages = new PaintedWidget(
        [this](QPainter& painter, const QRect& rect) {
            double y = 0;
            for (const QImage& page : m_pages) {
                const double height = page.height() * double(rect.width()) / std::max(1, page.width());
                painter.drawImage(QRectF(0, y, rect.width(), height), page);
                y += height + 8;
            }
        },
        nullptr);
    // The scroll area takes ownership of the page widget, which is why it is created without a
    // parent; the information widget below is handled the same way.
    m_pdf->setWidget(m_pdfPages);
    for (QWidget* w : {m_blank, m_symbol, m_picture, static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_pdf)})
        m_stack->addWidget(w);
    // Paints the heading and one line for each entry of m_rows. infoHeight repeats these measures,
    // so a change to the spacing here needs the same change there.
    m_info = new PaintedWidget(
        [this](QPainter& painter, const QRect& rect) {
            const auto& env = m_environment;
            const QFont header = env.font(kit::DesignTokens::subheadlineMediumFont);
            const QFont caption = env.font(kit::DesignTokens::captionFont);
            double y = env.scaled(8);
            painter.setFont(header);
            painter.setPen(env.color(textSecondary()));
            painter.drawText(QRectF(0, y, rect.width(), lineHeightOf(header)), Qt::AlignLeft | Qt::AlignVCenter, viewText("Information"));
            y += lineHeightOf(header) + env.scaled(6);
            painter.setFont(caption);
            const QFontMetricsF metrics(caption);
            const double line = lineHeightOf(caption) + 2 * env.scaled(4);
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                if (i > 0) {
                    painter.setPen(QPen(env.color(hairline()), 1));
                    painter.drawLine(QPointF(0, y + 0.5), QPointF(rect.width(), y + 0.5));
                }
                const QRectF box(0, y, rect.width(), line);
                painter.setPen(env.color(textSecondary()));
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m_rows[i].label);
                // The value may use what the label and a gap of 10 leave free, and a long one is
                // shortened in the middle, which keeps the start and the file name of a path
                // visible.
                const double labelWidth = metrics.horizontalAdvance(m_rows[i].label) + env.scaled(10);
                painter.setPen(env.color(textPrimary()));
                painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                                 metrics.elidedText(m_rows[i].value, Qt::ElideMiddle, rect.width() - labelWidth));
                y += line;
            }
        },
        nullptr);
    // The information scrolls under the stage when its rows do not fit.
    m_infoScroll = new QScrollArea(this);
    m_infoScroll->setFrameShape(QFrame::NoFrame);
    m_infoScroll->setFocusPolicy(Qt::NoFocus);
    m_infoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_infoScroll->setWidgetResizable(true);
    m_infoScroll->viewport()->setAutoFillBackground(false);
    m_infoScroll->setWidget(m_info);
    m_info->setAutoFillBackground(false);
}

// The height the information needs in full, set as the widget's minimum so that the scroll area
// can scroll to the last row. Unscaled, with a header line of 16 and caption lines of 13, three
// rows need 30 + 63 + 8 = 101.
int FilePreviewPane::infoHeight() const
{
    const auto& env = m_environment;
    const double header = env.scaled(8) + lineHeightOf(env.font(kit::DesignTokens::subheadlineMediumFont)) + env.scaled(6);
    const double line = lineHeightOf(env.font(kit::DesignTokens::captionFont)) + 2 * env.scaled(4);
    return int(std::ceil(header + line * double(m_rows.size()) + env.scaled(8)));
}

FilePreviewPane::~FilePreviewPane() = default;

namespace {

void setPlayerSource(QWidget* player, const QUrl& url) { setPreviewPlayerSource(player, url); }

} // namespace

void FilePreviewPane::setPlayerFactory(std::function<QWidget*(QWidget*)> factory)
{
    setPreviewPlayerFactory(std::move(factory));
}

// Compares the widget in front as well as the pointer: a player stays in the stack after its first
// use and may be there behind another surface.
bool FilePreviewPane::showsPlayer() const
{
    return m_player && m_stack->currentWidget() == m_player;
}

bool FilePreviewPane::isPlaying() const
{
    return isPreviewPlayerPlaying(m_player);
}

// Goes by the surface, since the editor can still hold an earlier file's words while something
// else is in front.
QString FilePreviewPane::shownText() const { return m_surface == StageSurface::text ? m_text->toPlainText() : QString(); }

int FilePreviewPane::textScroll() const { return m_text->verticalScrollBar()->value(); }

int FilePreviewPane::shownPdfPages() const { return m_surface == StageSurface::pdf ? static_cast<int>(m_pages.size()) : 0; }

bool FilePreviewPane::hasImage() const { return m_surface == StageSurface::image && !m_image.isNull(); }

// Shows a result, or nothing for nullopt. A change of the file or of the palette's visibility
// rebuilds the stage; when neither changed it returns at once, which keeps redraws from restarting
// a player or repeating loads.
void FilePreviewPane::show(const std::optional<FileSearchResult>& result, bool paletteVisible)
{
    const bool sameFile = result == m_result;
    if (sameFile && paletteVisible == m_visible)
        return;
    m_result = result;
    m_visible = paletteVisible;
    // Makes the answers of sniffs, pictures and PDF pages still under way out of date: their
    // callbacks compare the number they started with and give up. It must rise before
    // chooseSurface starts new loads, or those would be discarded as well.
    ++m_generation;
    // The text surface draws in the kit's colours over the stage, in either appearance.
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::Base, m_environment.color(kit::dynamicOverlayColor(0.04, 0.03)));
    colours.setColor(QPalette::Text, m_environment.color(textPrimary()));
    m_text->setPalette(colours);
    if (!sameFile) {
        m_details = {};
        // Shows the rows that need no disk access at once, with the previous file's details
        // already cleared; loadDetails fills in the others later. Hiding and showing the palette
        // on the same file keeps the details it has.
        m_rows = m_result ? fileInfoRows(*m_result, m_details, QDateTime::currentDateTime()) : std::vector<InfoRow>{};
        if (m_result)
            loadDetails();
    }
    chooseSurface();
    layoutStage();
    update();
    m_info->update();
    changed();
}

void FilePreviewPane::changed()
{
    if (onShown)
        onShown();
}

// Brings a surface to the front without loading anything. Folder, media and icon share the symbol
// widget, so the caller sets m_symbolName and m_symbolCaption first.
void FilePreviewPane::setSurface(StageSurface surface)
{
    if (surface != StageSurface::text)
        m_shownText.reset(); // the text surface goes; the next text is new to it
    m_surface = surface;
    switch (surface) {
    case StageSurface::none: m_stack->setCurrentWidget(m_blank); break;
    case StageSurface::folder:
    case StageSurface::media:
    case StageSurface::icon: m_stack->setCurrentWidget(m_symbol); break;
    case StageSurface::image: m_stack->setCurrentWidget(m_picture); break;
    case StageSurface::text: m_stack->setCurrentWidget(m_text); break;
    case StageSurface::pdf: m_stack->setCurrentWidget(m_pdf); break;
    }
    m_symbol->update();
    m_picture->update();
}

// Sets the text before turning to the surface. sniff() reads a file again even when an earlier
// answer is on show, so the same words often come a second time, and replacing them would lose the
// reader's place.
void FilePreviewPane::showText(const QString& text)
{
    // The same text again keeps where the reader scrolled to; another one starts at its top.
    if (m_shownText != text) {
        m_text->setPlainText(text);
        m_text->verticalScrollBar()->setValue(0);
        m_shownText = text;
    }
    setSurface(StageSurface::text);
}

// Clears the stage and picks the surface for the current result: folder, unreadable name, kind by
// extension, else kind by content. When sniff() has its answer it calls this again with sniffAgain
// false; reading once more from there would never end.
void FilePreviewPane::chooseSurface(bool sniffAgain)
{
    // A hidden palette releases what the stage held (the player stops and lets the file go);
    // showing it again builds afresh.
    setPlayerSource(m_player, QUrl());
    m_image = QImage();
    m_pages.clear();
    m_pdfPages->setMinimumHeight(0);
    if (!m_result || !m_visible) {
        // The surface goes, and what it read of a file goes with it: coming back shows
        // nothing until the file is read again.
        m_sniffed.reset();
        // The editor is emptied and setSurface forgets m_shownText. Both are needed: if the old
        // text were still remembered, showText would take the same words for unchanged and leave
        // the editor blank.
        m_text->clear();
        setSurface(StageSurface::none);
        return;
    }
    const FileSearchResult& result = *m_result;
    if (result.isDirectory) {
        m_sniffed.reset();
        m_symbolName = QStringLiteral("folder");
        m_symbolCaption.clear();
        setSurface(StageSurface::folder);
        return;
    }
    // A name that is not UTF-8 is not read here: every reader of the stage goes by a text path,
    // and that text names another file (or none). The preview panel reads it by its bytes.
    if (!result.pathIsText()) {
        m_sniffed.reset();
        m_symbolName = previewGlyph(FileKind::file);
        m_symbolCaption = canQuickLook(result.id, false) ? viewText("Its name is not valid UTF-8: Show Preview (Ctrl+Y) shows it.")
                                                         : viewText("Its name is not valid UTF-8, so it is not previewed here.");
        setSurface(StageSurface::icon);
        return;
    }
    const QString extension = QFileInfo(result.id).suffix();
    std::optional<FileSearchPreviewKind> kind = previewKindForExtension(extension);
    if (!kind) {
        // A sniff answer is stored with its path and counts for that path alone, so the answer for
        // the previous selection is not used here.
        if (m_sniffed && m_sniffed->first == result.id)
            kind = m_sniffed->second.kind;
        // An earlier answer for this file shows at once; the file is read again all the same.
        if (sniffAgain)
            sniff();
        if (!kind) {
            setSurface(StageSurface::none); // nothing until the sniff ends, never the last file's text
            return;
        }
    }
    switch (*kind) {
    case FileSearchPreviewKind::pdf:
        // The surface is set before the load starts, so the empty page area stands there until
        // pages arrive.
        setSurface(StageSurface::pdf);
        loadPdf();
        return;
    case FileSearchPreviewKind::media: {
        // The player is created at the first media file and kept for later ones. With no factory,
        // or one that returns null, the symbol and a hint to open the file are shown instead.
        if (!m_player && previewPlayerFactory())
            if ((m_player = previewPlayerFactory()(m_stack)))
                m_stack->addWidget(m_player);
        if (m_player) {
            // Paused at the start: playback begins only from the player's own button.
            setPlayerSource(m_player, result.url);
            // Set directly, because setSurface would bring the symbol widget forward for media
            // rather than the player.
            m_surface = StageSurface::media;
            m_stack->setCurrentWidget(m_player);
            return;
        }
        const FileKind fileKind = classifyFile(result.id, false);
        m_symbolName = fileKind == FileKind::audio ? QStringLiteral("waveform") : QStringLiteral("film");
        m_symbolCaption = viewText("Open the file to play it");
        setSurface(StageSurface::media);
        return;
    }
    case FileSearchPreviewKind::text:
        // Without a sniff answer for this path, or with one that holds no text, the surface is
        // blank.
        showText(m_sniffed && m_sniffed->first == result.id ? m_sniffed->second.text.value_or(QString()) : QString());
        return;
    case FileSearchPreviewKind::quickLook: break;
    }
    // The quick-look surface is ours: pictures, the text of text files, else the type's symbol.
    const FileKind fileKind = classifyFile(result.id, false);
    if (fileKind == FileKind::image) {
        setSurface(StageSurface::image);
        loadImage();
        return;
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(result.id, QMimeDatabase::MatchExtension);
    const bool sniffedHere = m_sniffed && m_sniffed->first == result.id;
    // A text file's words; one whose bytes turned out not to be text shows its type's symbol.
    if (type.isValid() && type.inherits(QStringLiteral("text/plain")) && !(sniffedHere && !m_sniffed->second.text)) {
        if (sniffedHere)
            showText(*m_sniffed->second.text);
        else
            setSurface(StageSurface::none);
        if (sniffAgain)
            sniff();
        return;
    }
    m_symbolName = previewGlyph(fileKind);
    m_symbolCaption.clear();
    setSurface(StageSurface::icon);
}

// Reads the start of the decision from the file's content off the main thread. Path and generation
// are copied first, as m_result may change during the read. Needs a result to be set;
// chooseSurface has checked that.
void FilePreviewPane::sniff()
{
    const QString path = m_result->id;
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path] { return sniffFile(path); },
        [this, path, generation](SniffedFile sniffed) {
            if (generation != m_generation)
                return; // the selection moved on: never shown for another file
            m_sniffed = std::make_pair(path, std::move(sniffed));
            // Runs the whole choice again, now with an answer to use, so the rules for what to
            // show stay in one place.
            chooseSurface(false);
            changed();
        });
}

// A cached picture is set at once, and the repaint that setSurface has asked for then draws it, so
// going back to a picture shows no gap. Otherwise the surface stays empty until the thumbnail is
// ready.
void FilePreviewPane::loadImage()
{
    const QString path = m_result->id;
    const double side = m_environment.scaled(900);
    if (auto cached = ThumbnailCache::shared().cached(path, side)) {
        m_image = *cached;
        return;
    }
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path, side] { return ThumbnailCache::shared().thumbnail(path, side); },
        [this, generation](std::optional<QImage> image) {
            if (generation != m_generation)
                return;
            if (image) {
                m_image = std::move(*image);
            } else {
                // No thumbnail could be made: the surface changes from image to a symbol, so
                // hasImage() turns false too.
                m_symbolName = QStringLiteral("photo");
                m_symbolCaption.clear();
                setSurface(StageSurface::icon);
            }
            m_picture->update();
            changed();
        });
}

// Without a renderer the surface stays in front with no pages. The renderer is copied into the
// background task, together with the path and a width of at least 200 pixels.
void FilePreviewPane::loadPdf()
{
    const QString path = m_result->id;
    const auto renderer = ThumbnailCache::pdfRenderer();
    if (!renderer)
        return;
    const int width = std::max(200, int(m_environment.scaled(900)));
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path, renderer, width] { return renderer(path, width, 8); },
        [this, generation](std::vector<QImage> pages) {
            if (generation != m_generation)
                return;
            m_pages = std::move(pages);
            // The new pages need a new minimum height for their widget; chooseSurface set it to 0,
            // and without this step the scroll area could not reach the later pages.
            layoutStage();
            m_pdfPages->update();
            changed();
        });
}

// Fetches type, size and times in the background for the rows under the stage. It runs when the
// file changes, not when the palette is hidden or shown.
void FilePreviewPane::loadDetails()
{
    const QString path = m_result->id;
    const bool isDirectory = m_result->isDirectory;
    const FileSearchResult result = *m_result;
    // A name that is not UTF-8 is looked up by its bytes, never by the text that stands for it.
    const std::optional<QByteArray> bytes = result.pathIsText() ? std::nullopt : std::optional<QByteArray>(result.pathBytes());
    runOffMain(
        this, [path, isDirectory, bytes] {
            if (!bytes)
                return loadFileDetails(path, isDirectory);
            // O_PATH gives a handle to the file without opening it for reading, so a FIFO does not
            // block. The details are then read through /proc/self/fd, whose text is plain ASCII
            // whatever the file is called.
            const int fd = ::open(bytes->constData(), O_PATH | O_CLOEXEC);
            // With no handle, an empty path finds no file, so the answer holds the type alone,
            // taken from the name.
            if (fd < 0)
                return loadFileDetails(QString(), isDirectory, path);
            // The descriptor must stay open until the details are read, since the /proc path
            // exists no longer than it does.
            FileDetails details = loadFileDetails(QStringLiteral("/proc/self/fd/%1").arg(fd), isDirectory, path);
            ::close(fd);
            return details;
        },
        [this, result](FileDetails details) {
            // Compares the result and not the generation: hiding the palette raises the generation
            // but does not start this load again, so a check by number would lose the details of a
            // file that is still selected.
            if (m_result != result)
                return; // the selection moved on
            m_details = std::move(details);
            m_rows = fileInfoRows(result, m_details, QDateTime::currentDateTime());
            // The details usually add rows, so the height is renewed; otherwise the new ones would
            // lie beyond what can be scrolled to.
            m_info->setMinimumHeight(infoHeight());
            m_info->update();
            changed();
        });
}

// The stage is as wide as the padding allows unless its height would pass 62 percent of the rest.
// A pane of 624 × 500 with padding 12 has 600 to use, so 337.5 high; the limit is 488 × 0.62 =
// 302.56, which gives a width of 537.88 and a stage of 537 × 302 at (43, 12).
void FilePreviewPane::layoutStage()
{
    // The 16:9 stage takes its height first; the information gets the rest.
    const double padding = m_environment.scaled(12);
    const double available = std::max(0.0, width() - 2 * padding);
    double stageWidth = available;
    double stageHeight = available * 9 / 16;
    const double most = std::max(0.0, (height() - padding) * 0.62);
    if (stageHeight > most) {
        stageHeight = most;
        stageWidth = stageHeight * 16 / 9;
    }
    const QRect stage(int(padding + (available - stageWidth) / 2), int(padding), int(stageWidth), int(stageHeight));
    m_stage->setGeometry(stage);
    m_stack->setGeometry(QRect(QPoint(0, 0), stage.size()));
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. In the example above
    // it is 313, so the information starts at 314 and is 186 high.
    m_infoScroll->setGeometry(QRect(int(padding), stage.bottom() + 1, int(available), std::max(0, height() - stage.bottom() - 1)));
    m_info->setMinimumHeight(infoHeight());
    double pagesHeight = 0;
    const int pageWidth = m_pdf->viewport()->width();
    for (const QImage& page : m_pages)
        pagesHeight += page.height() * double(pageWidth) / std::max(1, page.width()) + 8;
    m_pdfPages->setMinimumHeight(int(std::ceil(pagesHeight)));
}

void FilePreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStage();
}

void FilePreviewPane::paintEvent(QPaintEvent*)
{
    // Text and PDF get an outline here. The others return before a painter is made.
    if (!m_result || m_surface == StageSurface::none || m_surface == StageSurface::image || m_surface == StageSurface::folder
        || m_surface == StageSurface::icon || m_surface == StageSurface::media)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_environment.scaled(10);
    painter.setPen(QPen(m_environment.color(stageOutline()), 1));
    // Moved in by half a unit on each side, so a line one unit wide falls on whole pixels instead
    // of being blurred over two.
    painter.drawPath(kit::roundedRectPath(QRectF(m_stage->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

// Empty state -----------------------------------------------------------------------------

FileSearchEmptyView::FileSearchEmptyView(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
}

// An unchanged state asks for no repaint, so it can be set at each redraw of the palette.
void FileSearchEmptyView::setState(std::optional<FileSearchEmptyState> state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    update();
}

// Measures the symbol, the line and the wrapped detail first, then centres them as one block. With
// a line of 20 and a detail of 32 the block is 30 + 8 + 20 + 8 + 32 = 98, so around a centre of
// 200 it runs from 151 to 249.
void FileSearchEmptyView::paintEvent(QPaintEvent*)
{
    if (!m_state)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& env = m_environment;
    const QFont text = env.font(kit::DesignTokens::bodyFont);
    const QFont detail = env.font(kit::DesignTokens::calloutFont);
    const double symbol = 30;
    // The explanation wraps within 360 points, centred, 8 points under the main line.
    const double width = std::min<double>(rect().width() - 40, 360);
    const QRectF detailBounds =
        m_state->detail ? QFontMetricsF(detail).boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap, *m_state->detail)
                        : QRectF();
    const double total = symbol + 8 + lineHeightOf(text) + (m_state->detail ? 8 + detailBounds.height() : 0);
    const QRectF area = rect();
    double top = area.center().y() - total / 2;
    kit::drawSymbol(painter, m_state->symbol, QRectF(area.center().x() - symbol / 2, top, symbol, symbol), env.color(textTertiary()));
    top += symbol + 8;
    painter.setFont(text);
    painter.setPen(env.color(textSecondary()));
    painter.drawText(QRectF(area.left(), top, area.width(), lineHeightOf(text)), Qt::AlignCenter, m_state->text);
    top += lineHeightOf(text) + 8;
    if (m_state->detail) {
        painter.setFont(detail);
        painter.setPen(env.color(textTertiary()));
        painter.drawText(QRectF(area.center().x() - width / 2, top, width, detailBounds.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                         *m_state->detail);
    }
}

// Body ------------------------------------------------------------------------------------

FileSearchView::FileSearchView(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_results = new QWidget(this);
    auto* row = new QHBoxLayout(m_results);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_list = new FileSearchListView(environment, m_results);
    auto* divider = new PaintedWidget([this](QPainter& painter, const QRect& rect) { painter.fillRect(rect, m_environment.color(hairline())); },
                                      m_results);
    divider->setFixedWidth(1);
    m_preview = new FilePreviewPane(environment, m_results);
    row->addWidget(m_list);
    row->addWidget(divider);
    row->addWidget(m_preview, 1);
    m_empty = new FileSearchEmptyView(environment, this);
    outer->addWidget(m_results);
    outer->addWidget(m_empty);
    m_empty->hide();
}

// Asks isHidden() and not isVisible(): it stays false while merely a parent is hidden, so closing
// the palette does not look like leaving the list.
bool FileSearchView::showsList() const { return !m_results->isHidden(); }

// Hands one content value to the parts. The list's width is set again each time, so it follows a
// change of the interface scale.
void FileSearchView::show(const Content& content)
{
    const bool hasRows = !content.results.empty();
    m_list->setFixedWidth(int(std::lround(m_environment.scaled(290))));
    // Must come before setVisible, which changes what showsList() answers; the list is thus told
    // to leave once, when its rows go, and not at each further empty state.
    if (!hasRows && showsList())
        m_list->leave();
    m_results->setVisible(hasRows);
    m_empty->setVisible(!hasRows);
    if (hasRows) {
        m_list->show(content.title, content.results, content.selectedID, content.scroll);
        std::optional<FileSearchResult> selected;
        if (content.selectedID)
            for (const auto& r : content.results)
                if (r.id == *content.selectedID) {
                    selected = r;
                    break;
                }
        // An id that is missing from the results gives nullopt, so the preview goes blank rather
        // than keeping a file that is no longer listed.
        m_preview->show(selected, content.paletteVisible);
    } else {
        // The preview is hidden now but still has to be told, so that it stops a player and lets
        // go of its pictures and text.
        m_preview->show(std::nullopt, content.paletteVisible);
        m_empty->setState(content.empty);
    }
}

void FileSearchView::paintEvent(QPaintEvent*) {}

} // namespace kv::files
