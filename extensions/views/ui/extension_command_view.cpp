/*
 * Draws what an extension command renders: a list or grid, a detail with markdown and metadata, an
 * empty or failure state, and the toast pill and dropdown button around them.
 * ExtensionCommandView::show chooses a content kind from the session state and the screen,
 * rebuilds its child widgets when that shape changes, then passes the new data to the list and the
 * detail. The list compares a render with the one before it, repaints the bands that differ and
 * copies rows from a cache of pixmaps. Pictures come from a shared ExtensionImageStore that may
 * answer before they have loaded; its changed signal makes the views draw again. The toast slot
 * works apart from this and ties its pill to a toast's id.
 */
#include "extensions/views/ui/extension_command_view.h"

#include "palette/kit/ui/web_link_opening.h"

#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_markdown_document.h"
#include "extensions/views/ui/extension_metadata_view.h"
#include "launcher/ui/lead_card.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWheelEvent>
#include <QTextTable>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/reldatefmt.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv::extensions {

namespace {

// Looks the English text up under one fixed translation context, so a translation is found only if
// it is filed under that same context. Without one Qt returns the English text unchanged.
QString viewText(const char* english)
{
    return QCoreApplication::translate("ExtensionCommand", english);
}

// Rounds up, so a font height of 16.3 gives 17 and a line box cut to it holds the whole line. The
// list's rowHeight and its painters share this function, which keeps the room reserved for a line
// equal to the room it is drawn in.
double lineHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

// The placeholder's faint fill: white over dark, black over light, at 6 %.
QColor placeholderColor(bool dark)
{
    return dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 15);
}

// The text of a prop that is either a text or an object with a text "value".
std::optional<QString> textOrValue(const RenderValue* value)
{
    if (!value)
        return std::nullopt;
    if (auto text = value->stringValue())
        return text;
    // A "value" that is not a text gives nothing here. Dates kept in the same place are picked up
    // separately by dateOf in paintAccessories.
    if (value->kind() == RenderValue::Kind::Object)
        if (const RenderValue* inner = value->entry(QStringLiteral("value")))
            return inner->stringValue();
    return std::nullopt;
}

} // namespace

// ---- Accessory dates

QString ExtensionAccessoryDates::relative(double seconds, double nowSeconds)
{
    // Negative for the past and positive for the future. The sign is kept through the division
    // below, because it is what makes the formatter choose between "ago" and "in".
    const double delta = seconds - nowSeconds;
    const double magnitude = std::fabs(delta);
    // The search below takes the first entry that fits, so the table must run from the longest
    // length to the shortest. Years and months are fixed spans of 365 and 30 days, not calendar
    // steps, and the closing length of 0 accepts any magnitude under a minute.
    struct Step {
        double length;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits; under a minute, seconds (a moment ago is "0 seconds ago").
    static constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                     {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
                                     {0.0, UDAT_REL_UNIT_SECOND}};
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(QLocale().name().toLatin1().constData()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    icu::UnicodeString out;
    if (U_SUCCESS(status)) {
        // Starts on the seconds entry, so there is a valid unit even if no comparison succeeds, as
        // happens with a magnitude that is not a number.
        const Step* chosen = &steps[std::size(steps) - 1];
        for (const Step& step : steps)
            if (magnitude >= step.length) {
                chosen = &step;
                break;
            }
        // Cuts towards zero, so a unit counts once it is complete. For a date 100 minutes ago
        // delta is -6000, the hour entry fits, -6000 / 3600 is -1.67, and the text counts one
        // hour. The seconds entry has length 0 and must not be divided by.
        const double count = chosen->length > 0 ? std::trunc(delta / chosen->length) : std::trunc(delta);
        // A date a fraction of a second ahead still reads as past ("0 seconds ago"), not "in 0 seconds".
        formatter.formatNumeric(count == 0 ? -0.0 : count, chosen->unit, out, status);
    }
    // Covers a formatter that could not be made as well as a formatting call that failed. The row
    // then shows the plain date and time in the locale's short form.
    if (U_FAILURE(status))
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)), QLocale::ShortFormat);
    // Both string types hold UTF-16, so the units are copied as they are. The length is passed
    // because ICU's buffer need not end in a null, and the copy is needed because out dies with
    // this function.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Formats a tag's date as a day without a time of day. The input counts seconds since the epoch,
// while both Qt and ICU take milliseconds, hence the factor of 1000 in the two conversions.
QString ExtensionAccessoryDates::abbreviated(double seconds)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000));
    // The factory hands over ownership, so the pointer is held by a unique_ptr from the start. A
    // null result falls through to Qt's own short date.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(QLocale().name().toLatin1().constData())));
    if (!format)
        return QLocale().toString(when.date(), QLocale::ShortFormat);
    // The user's time zone decides the day, as the row shows it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(QTimeZone::systemTimeZoneId().toStdString())));
    icu::UnicodeString out;
    format->format(UDate(seconds * 1000), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// ---- Choosing

ExtensionContentChoice ExtensionContentChoice::choose(const ExtensionSessionState& state, const ExtensionScreen& screen)
{
    using K = ExtensionSessionState::Kind;
    // The session's state is tested before the screen, so a command that failed shows its message
    // even if an earlier render is still at hand.
    if (state.kind == K::failed || state.kind == K::needsPreferences)
        return {Kind::failure, state.message};
    if (state.kind == K::finished)
        return {Kind::empty, viewText("Done")};
    // Applies only until something has been rendered. Once there is a root, the screen is shown
    // even though the session still counts as launching.
    if (state.kind == K::launching && !screen.root)
        return {Kind::empty, viewText("Starting…")};
    switch (screen.kind.type) {
    case ExtensionScreen::Kind::Type::List:
    case ExtensionScreen::Kind::Type::Grid: return {Kind::list, {}};
    case ExtensionScreen::Kind::Type::Detail: return {Kind::detail, {}};
    // The text is a fallback: build shows the form widget when the input carries one and uses this
    // sentence only when it does not.
    case ExtensionScreen::Kind::Type::Form: return {Kind::form, viewText("This command shows a form, which Kestrova doesn't support yet.")};
    case ExtensionScreen::Kind::Type::Unsupported: break;
    }
    // A type that is not supported but has a name is reported with it. Without a name there is
    // nothing to report, and the screen counts as empty.
    if (!screen.kind.name.isEmpty())
        return {Kind::failure, viewText("This command renders %1, which Kestrova doesn't support yet. See docs/extensions.md.").arg(screen.kind.name)};
    return {Kind::empty, viewText("Nothing to show")};
}

// Splits an error message into the line to show large and the rest. Blank lines are dropped on the
// way: "Error\n\nat a\nat b" gives the headline "Error" and the details "at a\nat b".
ExtensionFailureText ExtensionFailureText::split(const QString& message)
{
    const QStringList lines = message.split(u'\n', Qt::SkipEmptyParts);
    // Happens for an empty message and for one made of line breaks alone. The message itself then
    // becomes the headline, so the caller need not deal with a missing one.
    if (lines.isEmpty())
        return {message, std::nullopt};
    if (lines.size() < 2)
        return {lines.front(), std::nullopt};
    return {lines.front(), lines.mid(1).join(u'\n')};
}

// ---- Images

bool paintExtensionImage(QPainter& painter, const QRectF& rect, const std::optional<ExtensionImage::Resolved>& image,
                         ExtensionImageStore* store, const QColor& fallbackTint, bool fills, bool drawsPlaceholder,
                         bool asIcon)
{
    if (!image)
        return false;
    // The result tells whether the image itself was drawn. It turns false when the placeholder
    // path is taken, even if a placeholder was painted, so that paintCell can put its own fill
    // there and menuBarIcon can return no image. The puzzle piece for a missing file counts as
    // drawn.
    bool drawn = true;
    // The theme is read off the ink colour: a light ink, with a lightness above 128, means a dark
    // ground. Callers therefore have to pass an ink that suits the current theme, not an arbitrary
    // accent.
    const bool dark = fallbackTint.lightness() > 128;
    const QColor tint = image->tint.value_or(fallbackTint);
    // The shorter side sets the size of symbols, glyphs and corners, so they fit a rectangle of
    // any shape. For a 13 point accessory icon the radius below is 10 * 13 / 24, about 5.4.
    const double shortest = std::min(rect.width(), rect.height());
    // The corners of a picture and of its placeholder: 10 points at the standard icon side of
    // 24, never more than a circle.
    const double radius = std::min(shortest / 2, 10.0 * shortest / 24.0);
    auto placeholder = [&] {
        drawn = false;
        if (!drawsPlaceholder)
            return;
        launcher_ui::fillRounded(painter, rect, radius, placeholderColor(dark));
    };
    // A symbol, framed centred at 0.62 of the side; the smiling faces trade places in the dark.
    auto drawSymbolAt = [&](QString name, const QColor& colour) {
        // The name is taken by value, so the swap leaves the resolved image alone. The else keeps
        // the second test from turning the first swap back.
        if (dark && name == QLatin1String("face.smiling"))
            name = QStringLiteral("face.smiling.inverse");
        else if (dark && name == QLatin1String("face.smiling.inverse"))
            name = QStringLiteral("face.smiling");
        const double side = shortest * 0.62;
        kit::drawSymbol(painter, name, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), colour);
    };
    auto drawImage = [&](const QImage& picture) {
        // The clip and the render hints set here would otherwise stay on the caller's painter and
        // cut whatever it draws next.
        painter.save();
        // A view's icon is cut to its rounded square; a grid's content and the menu bar's icon
        // (no placeholder there) draw whole unless masked to a circle.
        const bool rounds = drawsPlaceholder && !fills;
        if (image->isCircular || rounds) {
            QPainterPath path;
            if (image->isCircular)
                path.addEllipse(rect);
            else
                path.addPath(kit::roundedRectPath(rect, radius));
            painter.setRenderHint(QPainter::Antialiasing);
            // This replaces the clip the painter arrived with, until the restore. A caller with a
            // clip of its own, as paintCell has, passes no placeholder and an image that is not
            // circular, so this branch is not entered and its clip stays in force.
            painter.setClipPath(path);
        }
        QSizeF size = picture.size();
        // A picture of 200 by 100 in a square of 24 becomes 24 by 12 when it is fitted and 48 by
        // 24 when it fills. What then reaches beyond the rectangle is cut by the intersecting clip
        // below.
        size.scale(rect.size(), fills ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
        painter.restore();
    };
    // Turns the store's answer into a drawing. A picture still loading, one that failed, and a
    // missing one where no placeholder is wanted all end in the last branch, which reports the
    // image as not drawn.
    auto lookup = [&](const ExtensionImageStore::Lookup& found) {
        if (found.status == ExtensionImageStore::Status::ready)
            drawImage(found.image);
        else if (found.status == ExtensionImageStore::Status::missing && drawsPlaceholder)
            drawSymbolAt(QStringLiteral("puzzlepiece.extension"), tint); // a file the extension does not have
        else
            placeholder();
    };
    // Branches on the type of the source at compile time. A new alternative in the source variant
    // needs a branch of its own: without one nothing is painted, yet the function still returns
    // true.
    std::visit(
        [&](const auto& source) {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, ExtensionImage::Symbol>) {
                drawSymbolAt(source.name, tint);
            } else if constexpr (std::is_same_v<T, ExtensionImage::Glyph>) {
                // A glyph has no colour of its own: an emoji keeps its colours, text the default ink.
                QFont font = painter.font();
                // A side of 24 gives 24 * 0.72 = 17.28, so 17 pixels. The lower bound of 6 keeps
                // the size positive, as setPixelSize requires, when the rectangle is tiny.
                font.setPixelSize(std::max(6, int(std::lround(shortest * 0.72))));
                painter.save();
                painter.setFont(font);
                painter.setPen(fallbackTint);
                painter.drawText(rect, Qt::AlignCenter, source.text);
                painter.restore();
            } else if constexpr (std::is_same_v<T, ExtensionImage::File>) {
                if (store)
                    lookup(store->file(source.path));
                else
                    placeholder();
            } else if constexpr (std::is_same_v<T, ExtensionImage::FileIcon>) {
                // The icon theme's icon for the file's type, judged by its name so that painting
                // never reads the disk.
                const QMimeType type = QMimeDatabase().mimeTypeForFile(source.path, QMimeDatabase::MatchExtension);
                // Tries the icon of the exact type first and the icon of its broader family
                // second. Themes often carry only the latter, and if both are absent the "doc"
                // symbol below stands in.
                const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
                if (icon.isNull())
                    kit::drawSymbol(painter, QStringLiteral("doc"), rect, tint);
                else
                    icon.paint(&painter, rect.toAlignedRect());
            } else if constexpr (std::is_same_v<T, ExtensionImage::Remote>) {
                // A null store leads straight to the placeholder. The list and its empty view use
                // that on purpose: they pass an empty Remote with no store when an icon does not
                // resolve.
                if (store)
                    lookup(store->remote(source.url, asIcon));
                else
                    placeholder();
            } else if constexpr (std::is_same_v<T, ExtensionImage::Inline>) {
                // The named colours are chosen for the current theme, so the same inline picture
                // can be asked for with a different table once the theme changes.
                if (store)
                    lookup(store->inlineImage(source.url, ExtensionImage::namedColorTable(dark)));
                else
                    placeholder();
            }
        },
        image->source);
    return drawn;
}

// Renders the icon into an image of its own. The result is null when the icon does not resolve,
// when the side is not positive and when the picture is not ready, so a caller has to ask again
// once the store has changed.
QImage menuBarIcon(const RenderValue& icon, const QString& assetsPath, bool dark, int side, ExtensionImageStore* store)
{
    const auto resolved = ExtensionImage::resolve(&icon, assetsPath, dark);
    if (!resolved || side <= 0)
        return {};
    // Twice the side in pixels with a pixel ratio of 2, so the drawing below still works in
    // points. A side of 18 gives 36 by 36 pixels, painted as a square of 18.
    QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels. They must be cleared, because the tinting step below
    // keeps whatever opacity it finds.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    // paintExtensionImage cuts only pictures to a circle. Setting the clip here also covers
    // symbols, glyphs and the tint laid over them.
    if (resolved->isCircular) {
        QPainterPath circle;
        circle.addEllipse(square);
        painter.setClipPath(circle);
    }
    // Untinted symbols and glyphs take the colour of the menu bar's text.
    if (!paintExtensionImage(painter, square, resolved, store, dark ? QColor(Qt::white) : QColor(Qt::black), false, false, true))
        return {};
    // The tint replaces the colour wherever the drawing is opaque, pictures included.
    if (resolved->tint) {
        // SourceIn keeps the opacity of what is already there and replaces its colour: a half
        // transparent pixel becomes half transparent tint, and an empty pixel stays empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(square, *resolved->tint);
    }
    // Finishes the painting before the image is returned; otherwise the painter would still be
    // active on it while the return value is made.
    painter.end();
    return image;
}

// ---- List and grid

ExtensionListView::ExtensionListView(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment), m_images(images)
{
    // In the store's handler below an empty row cache also causes an update, because the empty
    // view draws its icon without the cache. When rows are cached and none of them shows a store
    // picture, nothing is repainted.
    setObjectName(QStringLiteral("ExtensionList"));
    // The list fades its edges as it paints, so that a change repaints only what it touches.
    kit::preparePaintedList(this, environment, kit::EdgeFade::paintedByList);
    // A picture that arrives (or a frame of one that plays) redraws the rows that show pictures.
    if (m_images)
        connect(m_images, &ExtensionImageStore::changed, this, [this] {
            // The others are copied from the cache, so the whole viewport costs only these rows.
            if (std::erase_if(m_rowCache, [](const CachedRow& cached) { return cached.usesStore; }) > 0 || m_rowCache.empty())
                viewport()->update();
        });
    // Cached pixmaps have the environment's colours, fonts and scale drawn into them, so none can
    // be kept when it changes.
    connect(&environment, &kit::KitEnvironment::changed, this, [this] {
        m_rowCache.clear();
        viewport()->update();
    });
}

namespace {

// Pictures that come from the image store, and so may still change after they were drawn.
bool comesFromStore(const std::optional<ExtensionImage::Resolved>& image)
{
    // Symbols, glyphs and themed file icons are drawn without the store and cannot change when it
    // does. Rows that hold only those keep their cached pixmaps when a picture arrives elsewhere.
    return image
        && (std::holds_alternative<ExtensionImage::File>(image->source) || std::holds_alternative<ExtensionImage::Remote>(image->source)
            || std::holds_alternative<ExtensionImage::Inline>(image->source));
}

} // namespace

namespace {

// Whether two item nodes give the same pixels: the props a row or cell draws are equal. Node ids
// and the action panels play no part, so an item that went and came back (a query typed and
// erased again gives it a new node) is copied from its earlier drawing.
bool drawsAlike(const RenderNode& a, const RenderNode& b)
{
    // Every prop paintItemRow, paintCell and rowHeight read.
    static const QString painted[] = {QStringLiteral("icon"), QStringLiteral("title"), QStringLiteral("subtitle"),
                                      QStringLiteral("accessories"), QStringLiteral("content")};
    if (a.type != b.type)
        return false;
    // A prop that the painters read but this list lacks would leave an old pixmap on screen after
    // that prop changed, since both the repaint test in show and the cache look-up rely on this
    // comparison.
    for (const QString& key : painted) {
        const RenderValue* x = a.prop(key);
        const RenderValue* y = b.prop(key);
        // A prop present in one node and absent from the other makes them differ, while one absent
        // from both counts as equal. The values themselves are compared only when both exist.
        if (!x != !y || (x && !(*x == *y)))
            return false;
    }
    return true;
}

} // namespace

// False before the first screen has been shown. Layout, hit testing and painting all branch on
// this one test, so they agree on whether a row holds cells or a single item.
bool ExtensionListView::isGrid() const
{
    return m_screen && showsGrid(*m_screen);
}

bool ExtensionListView::showsGrid(const ExtensionScreen& screen)
{
    // A grid beside its detail pane is shown as the narrow list.
    return screen.kind.type == ExtensionScreen::Kind::Type::Grid && !screen.showsDetail;
}

// Turns a screen into rows that hold indexes into screen.items, not the items themselves. The rows
// therefore make sense only together with the screen they were made from.
std::vector<ExtensionListView::Row> ExtensionListView::rowsFor(const ExtensionScreen& screen)
{
    std::vector<Row> rows;
    if (showsGrid(screen)) {
        // The cells flow on across sections: a grid draws no section titles, so a section's
        // short last line would read as a gap.
        const int columns = std::max(1, screen.kind.layout.columns);
        const int count = int(screen.items.size());
        // Seven items in three columns give the rows {0, 1, 2}, {3, 4, 5} and {6}. The inner bound
        // keeps the last row from running past the items.
        for (int first = 0; first < count; first += columns) {
            Row row;
            for (int index = first; index < std::min(count, first + columns); ++index)
                row.items.push_back(index);
            rows.push_back(std::move(row));
        }
        return rows;
    }
    // Counts the item rows only and skips headers. That makes it the index into screen.items as
    // long as the screen lists its item rows in the same order as its items.
    int itemIndex = 0;
    for (const auto& row : screen.rows) {
        if (const auto* header = std::get_if<ExtensionScreen::Header>(&row.value)) {
            Row headerRow;
            headerRow.header = header->title;
            headerRow.headerSubtitle = header->subtitle;
            rows.push_back(std::move(headerRow));
            continue;
        }
        // A plain row holds exactly one index. itemAt and paintRow rely on that when they take the
        // front of the list.
        rows.push_back(Row{std::nullopt, std::nullopt, {itemIndex++}});
    }
    return rows;
}

namespace {

// Lets go of a screen from the event loop's next turn when it holds the last reference.
struct ReleaseLater {
    QObject* owner;
    std::shared_ptr<const ExtensionScreen> screen;
    ~ReleaseLater()
    {
        // The lambda's copy raises the count to two, and the member's own end lowers it again, so
        // the queued call holds the last reference and frees the nodes when it has run. If another
        // holder exists, letting go costs nothing and no call is queued.
        if (screen.use_count() == 1)
            QMetaObject::invokeMethod(owner, [last = screen] {}, Qt::QueuedConnection);
    }
};

} // namespace

// Takes over a new render in three stages: it sets the old rows, tops, offset, selection and hover
// aside, installs and lays out the new ones, and then compares the two to find the bands to
// repaint. The old values must be taken first, because the layout and the scrolling overwrite
// them.
void ExtensionListView::show(std::shared_ptr<const ExtensionScreen> screen, std::int64_t selection, std::optional<QString> assetsPath,
                             const ScrollIntent& scroll, Callbacks callbacks)
{
    // What the viewport showed before, to repaint only the rows that look different now.
    // The screen shown until now is often the last holder of a long list, and freeing its nodes
    // costs about what decoding them did: that happens after this render is painted.
    const ReleaseLater releaseLater{this, std::move(m_screen)};
    // Refers to the member of releaseLater, which is destroyed when this function returns. The old
    // nodes therefore stay readable for the comparison at the end.
    const std::shared_ptr<const ExtensionScreen>& previous = releaseLater.screen;
    const std::vector<Row> previousRows = std::move(m_rows);
    const std::vector<double> previousTops = std::move(m_tops);
    // Read before relayout, which may shorten the scroll range and so move the bar by itself.
    const double previousOffset = verticalScrollBar()->value();
    const std::int64_t previousSelection = m_selection;
    const std::int64_t previousHovered = m_hovered;
    // True only when there was a previous screen. The test below depends on that: it reads
    // previous->showsDetail only after sameKind has proved the pointer set.
    const bool sameKind = previous && previous->kind == screen->kind;
    // Drawn rows stay good while the frame they were drawn in stays.
    if (!sameKind || previous->showsDetail != screen->showsDetail || m_assetsPath != assetsPath)
        m_rowCache.clear();

    // Rows drawn for earlier renders stay: a row holds copies of its own nodes, not the screen,
    // so a query typed and erased again shows its rows from the cache.
    m_screen = std::move(screen);
    m_selection = selection;
    m_assetsPath = std::move(assetsPath);
    m_callbacks = std::move(callbacks);
    // Must come before relayout, which measures these rows.
    m_rows = rowsFor(*m_screen);
    // A row keeps its pointer highlight while its node lives on, wherever it moved.
    m_hovered = -1;
    // Items are matched by node id, not by position. If the highlighted item had index 2 and a
    // render puts a new item before it, the highlight follows to index 3. If its id is gone,
    // nothing is highlighted until the pointer moves.
    if (previous && previousHovered >= 0 && previousHovered < std::int64_t(previous->items.size())) {
        const std::int64_t id = previous->items[size_t(previousHovered)].node().id;
        for (const auto& item : m_screen->items)
            if (item.node().id == id) {
                m_hovered = item.index;
                break;
            }
    }
    // Sets the tops and the scroll range that followSelection needs, so it has to run before it.
    relayout();
    // A new render of the same screen with the same selection keeps where the wheel left the
    // list (the rows a command adds as it loads more, a refresh); a new scroll request, another
    // selection or another screen moves it.
    const bool freshRequest = !m_scrollNonce || *m_scrollNonce != scroll.nonce;
    // Remembered so that a request which comes again with the next render is not carried out twice
    // and does not pull the list away from where the user scrolled.
    m_scrollNonce = scroll.nonce;
    // A missing root on either side counts as another screen, since without two ids there is
    // nothing to prove that they are the same.
    const bool otherScreen = !previous || !previous->root || !m_screen->root || previous->root->id != m_screen->root->id;
    if (freshRequest || otherScreen || previousSelection != m_selection)
        followSelection(freshRequest && scroll.kind == ScrollIntent::Kind::top);
    // A list that became longer or shorter may fade its edges otherwise: the faded bands look
    // different wherever the rows stayed.
    if (!previous || !sameKind || previous->items.empty() || m_screen->items.empty() || previousTops.size() != previousRows.size() + 1
        || edgeStops() != m_paintedStops) {
        // In these cases bands cannot be compared: no earlier screen, another kind, an empty state
        // in place of rows, or a layout that does not match its rows. Changed edge fades would
        // alter pixels even under rows that stayed.
        viewport()->update();
        return;
    }
    const double offset = verticalScrollBar()->value();
    const double height = viewport()->height();
    const int width = viewport()->width();
    struct Shown {
        double top;
        double height;
        std::size_t row;
    };
    // Collects the rows that touch the viewport, with tops measured from its upper edge: a row at
    // 100 in a list scrolled by 40 has top 60. The last entry of tops is only the lower end of the
    // last row, hence the bound of r + 1.
    auto visible = [height](const std::vector<double>& tops, double scrolled) {
        std::vector<Shown> shown;
        for (std::size_t r = 0; r + 1 < tops.size(); ++r) {
            const double top = tops[r] - scrolled, bottom = tops[r + 1] - scrolled;
            if (bottom >= 0 && top <= height)
                shown.push_back({top, bottom - top, r});
        }
        return shown;
    };
    // Compares two rows that lie at the same place. The indexes a and b belong to different
    // screens, so each is held against the selection and the hover of its own render before the
    // nodes are compared.
    auto looksAlike = [&](const Row& before, const Row& after) {
        if (before.header != after.header || before.headerSubtitle != after.headerSubtitle || before.items.size() != after.items.size())
            return false;
        for (std::size_t i = 0; i < after.items.size(); ++i) {
            const int a = before.items[i], b = after.items[i];
            if ((a == previousSelection) != (b == m_selection) || (a == previousHovered) != (b == m_hovered))
                return false;
            if (!drawsAlike(previous->items[size_t(a)].node(), m_screen->items[size_t(b)].node()))
                return false;
        }
        return true;
    };
    const auto before = visible(previousTops, previousOffset);
    const auto after = visible(m_tops, offset);
    QRegion dirty;
    // Rounds outwards, so that no partly covered pixel is left stale. A top of 10.4 and a height
    // of 20.2 give the band from 10 to 31.
    auto band = [width](const Shown& shown) {
        return QRect(0, int(std::floor(shown.top)), width, int(std::ceil(shown.top + shown.height) - std::floor(shown.top)));
    };
    // A new row is left alone only if an equal looking row stood at exactly the same place. The
    // positions are compared without tolerance, because a shift by a fraction of a point already
    // gives other pixels at the edges.
    for (const Shown& now : after) {
        const auto was = std::find_if(before.begin(), before.end(), [&](const Shown& old) {
            return old.top == now.top && old.height == now.height && looksAlike(previousRows[old.row], m_rows[now.row]);
        });
        if (was == before.end())
            dirty += band(now);
    }
    // Clears places where a row stood and no row of the same extent stands now, as when a list
    // gets shorter. An old row whose place was taken by a different one has been dealt with by the
    // loop above.
    for (const Shown& old : before) {
        const bool kept = std::any_of(after.begin(), after.end(), [&](const Shown& now) { return now.top == old.top && now.height == old.height; });
        if (!kept)
            dirty += band(old);
    }
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

QGradientStops ExtensionListView::edgeStops() const
{
    const QScrollBar* bar = verticalScrollBar();
    const double container = viewport()->height();
    // Wins the content height back from the scroll range: a maximum of 250 in a viewport of 400
    // means 650. When everything fits the range is 0 and the content counts as exactly the
    // viewport's height.
    const double content = bar->maximum() - bar->minimum() + container;
    const kit::HiddenContent hidden = kit::hiddenContent(bar->value() - bar->minimum(), 0, 0, content, container);
    return kit::edgeDissolveStops(hidden.above, hidden.below, hidden.canScroll, container, m_environment.metrics().scale);
}

// Also the gap between neighbouring cells: cellWidth, itemAt and paintRow use it sideways. A
// change here moves the layout, the hit test and the drawing together.
double ExtensionListView::gridRowSpacing() const { return m_environment.scaled(6); }

double ExtensionListView::cellWidth() const
{
    const int columns = std::max(1, m_screen ? m_screen->kind.layout.columns : 1);
    const double side = m_environment.scaled(8);
    const double gap = gridRowSpacing();
    // At a scale of 1 a viewport 400 wide with five columns gives (400 - 16 - 24) / 5 = 72. The
    // lower bound of 1 keeps the width positive while the viewport is still tiny or has no size.
    return std::max(1.0, (viewport()->width() - 2 * side - (columns - 1) * gap) / columns);
}

double ExtensionListView::rowHeight(const Row& row) const
{
    const auto& env = m_environment;
    // The 10 above the line and the 4 below it are the spacing that paintRow assumes when it
    // places the header's text.
    if (row.header)
        return env.scaled(10) + lineHeight(env.font(kit::DesignTokens::subheadlineMediumFont)) + env.scaled(4);
    if (isGrid()) {
        const double width = cellWidth();
        const double line = lineHeight(env.font(kit::DesignTokens::calloutFont)) + env.scaled(4);
        bool titles = false, subtitles = false;
        // One cell with a title is enough to reserve the line for the whole row, so cells side by
        // side keep their tiles and texts level. The subtitle's line is decided on its own in the
        // same way.
        for (int index : row.items) {
            const RenderNode& node = m_screen->items[size_t(index)].node();
            titles = titles || node.string(QStringLiteral("title"));
            subtitles = subtitles || node.string(QStringLiteral("subtitle"));
        }
        // A grid row carries the spacing below it; the last one's is taken off the content.
        return width / std::max(0.01, m_screen->kind.layout.aspectRatio) + (titles ? line : 0) + (subtitles ? line : 0)
            + gridRowSpacing();
    }
    // Fixed by the 26 point icon with 6 above and below, 38 at a scale of 1, and independent of
    // the texts, so the rows of a list are equally high.
    return 2 * env.scaled(6) + env.scaled(26);
}

void ExtensionListView::relayout()
{
    // m_tops ends up with one entry more than there are rows: entry r is a row's top and entry r +
    // 1 its bottom. Two list rows at a scale of 1 give 4, 42 and 80. Code that walks the rows by
    // their tops stops at r + 1 < m_tops.size() for this reason.
    m_tops.assign(1, m_environment.scaled(4));
    m_rowOfItem.assign(m_screen ? m_screen->items.size() : 0, 0);
    for (const Row& row : m_rows) {
        // Records for each item the row it lies in. At this point the last entry of m_tops is the
        // top of the current row, so its position in the vector is the row's index.
        for (int item : row.items)
            if (item >= 0 && std::size_t(item) < m_rowOfItem.size())
                m_rowOfItem[std::size_t(item)] = m_tops.size() - 1;
        m_tops.push_back(m_tops.back() + rowHeight(row));
    }
    const int height = viewport()->height();
    // Takes off the spacing that the last grid row carries below itself and adds 8 of room at the
    // end. With the tops 4, 42 and 80 the content ends at 88, so a viewport 60 high can scroll by
    // 28.
    const double bottom = m_tops.back() - (isGrid() && !m_rows.empty() ? gridRowSpacing() : 0) + m_environment.scaled(8);
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(bottom - height))));
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(int(m_environment.scaled(20)));
}

// Scrolls no further than it must to show the selected row, unless it goes back to the top. It
// reads m_tops and the bar's range, so relayout has to run first.
void ExtensionListView::followSelection(bool toTop)
{
    // The first line of the content shows with the inset above it.
    const std::int64_t firstLine = isGrid() ? std::max(1, m_screen->kind.layout.columns) : 1;
    const bool atOrigin = m_selection >= 0 && m_selection < firstLine;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const auto& items = m_rows[r].items;
        if (std::find(items.begin(), items.end(), int(m_selection)) == items.end())
            continue;
        QScrollBar* bar = verticalScrollBar();
        // If a header stands directly above the row, the header's top is used, so scrolling up to
        // a section's first item brings its title into view too.
        const double top = r > 0 && m_rows[r - 1].header ? m_tops[r - 1] : m_tops[r];
        // For a row from 320 to 358 in a viewport of 200 scrolled to 100, the bottom lies beyond
        // 300 and the bar moves to 158, which puts the row against the lower edge. A row already
        // in full view leaves the bar alone.
        const double bottom = m_tops[r + 1] - (isGrid() ? gridRowSpacing() : 0);
        if (atOrigin || (toTop && r <= 2))
            bar->setValue(0);
        else if (top < bar->value())
            bar->setValue(int(std::floor(top)));
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(bottom - viewport()->height())));
        return;
    }
    // Reached when no row holds the selection, as with an empty list or a selection of -1.
    verticalScrollBar()->setValue(0);
}

void ExtensionListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The pixmaps are as wide as the viewport, and cachedRowMatches does not compare widths, so a
    // new width has to empty the cache here. A change of height alone leaves them usable.
    if (event->size().width() != event->oldSize().width())
        m_rowCache.clear();
    if (!m_screen)
        return;
    relayout();
    // A lower viewport may have cut off the selected row; this brings it back without treating the
    // resize as a request to go to the top.
    followSelection(false);
}

// Maps a point of the viewport to an index into the screen's items, or to nothing over a header, a
// gap or the empty room around the rows. Clicks, hover and tooltips all go through it.
std::optional<int> ExtensionListView::itemAt(QPointF point) const
{
    const double y = point.y() + verticalScrollBar()->value();
    for (size_t r = 0; r + 1 < m_tops.size(); ++r) {
        // A row owns its top edge but not its bottom edge, so a point on the border of two rows
        // belongs to the lower one alone.
        if (y < m_tops[r] || y >= m_tops[r + 1])
            continue;
        const Row& row = m_rows[r];
        if (row.items.empty())
            return std::nullopt;
        if (!isGrid())
            return row.items.front();
        // The spacing between cells belongs to none of them.
        if (y >= m_tops[r + 1] - gridRowSpacing())
            return std::nullopt;
        const double x = point.x() - m_environment.scaled(8);
        // With cells of 72 and gaps of 6 the step is 78. An x of 80 falls in column 1 at 2 points
        // and hits it; an x of 75 falls in column 0 but beyond its 72 points, so it lies in the
        // gap.
        const double step = cellWidth() + gridRowSpacing();
        if (x < 0)
            return std::nullopt;
        const int column = int(x / step);
        if (column >= int(row.items.size()) || x - column * step >= cellWidth())
            return std::nullopt;
        return row.items[size_t(column)];
    }
    return std::nullopt;
}

void ExtensionListView::mousePressEvent(QMouseEvent* event)
{
    const auto item = itemAt(event->position());
    if (!item)
        return;
    // A right click opens the item's actions (the host selects it for them); a left click picks
    // the item and runs it, as Return would.
    if (event->button() == Qt::RightButton) {
        if (m_callbacks.actions)
            m_callbacks.actions(*item);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Selecting comes before activating, so the host already knows the item as its selection when
    // it is told to run it.
    if (m_callbacks.select)
        m_callbacks.select(*item);
    if (m_callbacks.activate)
        m_callbacks.activate(*item);
}

void ExtensionListView::mouseMoveEvent(QMouseEvent* event)
{
    const auto item = itemAt(event->position());
    // Without a hoverArmed callback the hover is always on. While the callback says no, the
    // highlight is taken away, even if the pointer lies over an item.
    const bool armed = !m_callbacks.hoverArmed || m_callbacks.hoverArmed();
    const int hovered = armed && item ? *item : -1;
    if (hovered != m_hovered) {
        // Both the row that loses the highlight and the row that gains it must be repainted, so
        // the old index is kept until m_hovered has changed. updateItem ignores the -1 that stands
        // for no item.
        const std::int64_t left = m_hovered;
        m_hovered = hovered;
        updateItem(left);
        updateItem(m_hovered);
    }
}

void ExtensionListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hovered >= 0) {
        const std::int64_t left = m_hovered;
        m_hovered = -1;
        updateItem(left);
    }
}

// Gives a row's whole-pixel band in viewport coordinates. It rounds outwards in content
// coordinates first; the bar's offset is a whole number, so subtracting it leaves the band's size
// the same wherever the list is scrolled. The row needs an entry after it in m_tops.
QRect ExtensionListView::rowBand(std::size_t row) const
{
    const double offset = verticalScrollBar()->value();
    const int top = int(std::floor(m_tops[row])), bottom = int(std::ceil(m_tops[row + 1]));
    return QRect(0, top - int(offset), viewport()->width(), bottom - top);
}

// Takes an item's index and repaints its whole row; in a grid that includes the neighbouring
// cells. Negative and outdated indexes are ignored, so callers may pass -1 for no item.
void ExtensionListView::updateItem(std::int64_t index)
{
    if (index >= 0 && std::size_t(index) < m_rowOfItem.size() && m_rowOfItem[std::size_t(index)] + 1 < m_tops.size())
        viewport()->update(rowBand(m_rowOfItem[std::size_t(index)]));
}

bool ExtensionListView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !m_screen || isGrid())
        return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const auto item = itemAt(help->pos());
    if (item && *item >= 0 && std::size_t(*item) < m_rowOfItem.size()) {
        // The row as paintRow lays it out, in viewport coordinates.
        const std::size_t r = m_rowOfItem[std::size_t(*item)];
        const double side = m_environment.scaled(8);
        const double top = m_tops[r] - verticalScrollBar()->value();
        const QRectF row(side, top, viewport()->width() - 2 * side, m_tops[r + 1] - m_tops[r]);
        std::vector<AccessoryTip> tips;
        // Runs the painting code without a painter, so the areas found here are the ones that were
        // drawn. For that the rectangle has to be the same: the row is inset by 8 on each side, as
        // in rowPixmap, and then by 8 more, as in paintItemRow.
        paintAccessories(nullptr, row.adjusted(side, 0, -side, 0), m_screen->items[std::size_t(*item)].node(), &tips);
        for (const AccessoryTip& tip : tips)
            if (tip.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), tip.text, viewport(), tip.rect.toAlignedRect());
                return true;
            }
    }
    // The pointer is over no tooltip area, so a tip still showing from another place is taken
    // down.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void ExtensionListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press already ran the item; the second of a double click must not run it again.
    event->accept();
}

// Lays a row's accessories out from the right edge and returns the width they use, so that
// paintItemRow can give the rest to the texts. With a null target it paints nothing and only
// measures, filling tips if they are asked for.
double ExtensionListView::paintAccessories(QPainter* target, const QRectF& rect, const RenderNode& item, std::vector<AccessoryTip>* tips)
{
    const RenderValue* accessories = item.prop(QStringLiteral("accessories"));
    if (!accessories || accessories->kind() != RenderValue::Kind::Array)
        return 0;
    const auto& env = m_environment;
    const bool dark = env.isDark();
    const QColor standard = dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
    const QFont font = env.font(kit::DesignTokens::calloutFont);
    const QFontMetricsF metrics(font);
    if (target)
        target->setFont(font);
    // Accepts a date itself or an object whose "value" is a date. The number is used as seconds
    // since the epoch by both formatters.
    auto dateOf = [](const RenderValue* value) -> std::optional<double> {
        if (value && value->kind() == RenderValue::Kind::Date)
            return value->numberPayload();
        if (value && value->kind() == RenderValue::Kind::Object)
            if (const RenderValue* inner = value->entry(QStringLiteral("value")); inner && inner->kind() == RenderValue::Kind::Date)
                return inner->numberPayload();
        return std::nullopt;
    };
    auto colourOf = [&](const RenderValue* value) -> QColor {
        if (value && value->kind() == RenderValue::Kind::Object)
            if (auto colour = ExtensionImage::color(value->entry(QStringLiteral("color")), dark))
                return *colour;
        return standard;
    };
    // One accessory: icon, tag, text and date, in that order.
    struct Piece {
        enum class Kind { icon, tag, text } kind;
        QString text;
        QColor colour;
        std::optional<ExtensionImage::Resolved> image;
        double width = 0;
    };
    const double inner = env.scaled(4);
    const double tagPadding = env.scaled(4);
    double right = rect.right();
    const auto& list = accessories->arrayPayload();
    // Goes backwards because the layout grows from the right: the last accessory in the array
    // touches the right edge, and the array reads from left to right on screen.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const RenderValue& accessory = *it;
        if (accessory.kind() != RenderValue::Kind::Object)
            continue;
        std::vector<Piece> pieces;
        // An icon that does not resolve still gets a piece 13 wide. paintExtensionImage draws
        // nothing for it, but the texts beside it keep their places.
        if (const RenderValue* icon = accessory.entry(QStringLiteral("icon")))
            pieces.push_back({Piece::Kind::icon, {}, standard, ExtensionImage::resolve(icon, m_assetsPath, dark), 13});
        if (const RenderValue* tag = accessory.entry(QStringLiteral("tag"))) {
            // A tag may be a bare value or an object that wraps one together with a colour. A text
            // is taken as it is, a date is written as a day, and a tag with neither leaves no
            // piece.
            const RenderValue* value = tag->kind() == RenderValue::Kind::Object ? tag->entry(QStringLiteral("value")) : tag;
            std::optional<QString> label = value ? value->stringValue() : std::nullopt;
            if (!label)
                if (const auto date = dateOf(value))
                    label = ExtensionAccessoryDates::abbreviated(*date);
            if (label)
                pieces.push_back({Piece::Kind::tag, *label, colourOf(tag), std::nullopt, metrics.horizontalAdvance(*label) + 2 * tagPadding});
        }
        if (const auto text = textOrValue(accessory.entry(QStringLiteral("text"))))
            pieces.push_back({Piece::Kind::text, *text, colourOf(accessory.entry(QStringLiteral("text"))), std::nullopt,
                              metrics.horizontalAdvance(*text)});
        // Measured against the moment of drawing, so the wording stays as it is in a cached row
        // until that row is drawn again.
        if (const auto date = dateOf(accessory.entry(QStringLiteral("date")))) {
            const QString text = ExtensionAccessoryDates::relative(*date, double(QDateTime::currentMSecsSinceEpoch()) / 1000);
            pieces.push_back({Piece::Kind::text, text, standard, std::nullopt, metrics.horizontalAdvance(text)});
        }
        // An accessory without a piece takes no room, but its tooltip still applies to it.
        double width = pieces.empty() ? 0 : inner * double(pieces.size() - 1);
        for (const Piece& piece : pieces)
            width += piece.width;
        // An icon of 13 and a text of 40 with 4 between them are 57 wide. With the right edge at
        // 300 they start at 243, and the next accessory ends at 237. One that does not fit ends
        // the loop, so those further left are left out as well.
        double x = right - width;
        // Accessories keep their ideal width; the title gives way. Only one that would start
        // outside the row itself is left out.
        if (x < rect.left())
            break;
        // Recorded with the row's full height, so the pointer need not hit the small icon or text
        // itself. Accessories that did not fit never get here.
        if (tips)
            if (const RenderValue* tooltip = accessory.entry(QStringLiteral("tooltip")))
                if (auto text = tooltip->stringValue(); text && !text->isEmpty())
                    tips->push_back({QRectF(x, rect.top(), width, rect.height()), *text});
        // Skips the drawing and also the 6 points of gap, so an accessory without pieces does not
        // push the others to the left.
        if (pieces.empty())
            continue;
        for (const Piece& piece : pieces) {
            // Moves x just as the drawing branch does, so measuring and painting stay in step.
            if (!target) {
                x += piece.width + inner;
                continue;
            }
            QPainter& painter = *target;
            switch (piece.kind) {
            case Piece::Kind::icon:
                // Only ever switched on while a row is drawn. rowPixmap clears the flag before the
                // drawing and reads it afterwards to learn whether the pixmap must go when the
                // store changes.
                m_rowUsesStore = m_rowUsesStore || comesFromStore(piece.image);
                paintExtensionImage(painter, QRectF(x, rect.center().y() - 6.5, 13, 13), piece.image, m_images, standard);
                break;
            case Piece::Kind::tag: {
                const QRectF chip(x, rect.center().y() - lineHeight(font) / 2 - 1, piece.width, lineHeight(font) + 2);
                QColor fill = piece.colour;
                fill.setAlphaF(0.16f);
                launcher_ui::fillRounded(painter, chip, 4, fill);
                painter.setPen(piece.colour);
                painter.drawText(chip, Qt::AlignCenter, piece.text);
                break;
            }
            case Piece::Kind::text:
                painter.setPen(piece.colour);
                painter.drawText(QRectF(x, rect.top(), piece.width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, piece.text);
                break;
            }
            x += piece.width + inner;
        }
        right -= width + env.scaled(6);
    }
    // Includes the gap of 6 after the leftmost accessory. In the example above, a single accessory
    // of 57 gives 300 - 237 = 63.
    return rect.right() - right;
}

// A row and a cell draw from the props that drawsAlike compares, and from no others.
void ExtensionListView::paintItemRow(QPainter& painter, const QRectF& rect, const ExtensionScreen::Item& item, bool selected)
{
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    const auto& env = m_environment;
    // A selected row that also lies under the pointer shows the selection's fill alone; the two
    // fills are not laid over each other.
    if (selected || item.index == m_hovered)
        launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
    const QRectF inner = rect.adjusted(env.scaled(8), 0, -env.scaled(8), 0);
    const double icon = env.scaled(26);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    double left = inner.left();
    // An icon the extension gave keeps its place even when it does not resolve: the placeholder
    // stands in, so the titles of a list stay aligned.
    if (const RenderValue* iconValue = item.node().prop(QStringLiteral("icon")); iconValue && iconValue->kind() != RenderValue::Kind::Null) {
        const QRectF square(left, inner.center().y() - icon / 2, icon, icon);
        if (const auto image = ExtensionImage::resolve(iconValue, m_assetsPath, env.isDark())) {
            m_rowUsesStore = m_rowUsesStore || comesFromStore(image);
            paintExtensionImage(painter, square, image, m_images, primary);
        } else {
            // An empty Remote without a store is the way to ask for nothing but the placeholder.
            // It does not mark the row as using the store, since no picture can arrive for it.
            paintExtensionImage(painter, square, ExtensionImage::Resolved{ExtensionImage::Remote{}, std::nullopt, false}, nullptr, primary);
        }
        left += icon + env.scaled(10);
    }
    const bool detailShown = m_screen->showsDetail;
    // The accessories come first because the title gets what they leave. In a viewport 400 wide at
    // a scale of 1 the inner area runs from 16 to 384 and the title starts at 52 after an icon.
    // With 63 for accessories that leaves 384 - 63 - 20 - 6 - 52 = 243.
    const double accessoryWidth = paintAccessories(&painter, inner, item.node());
    // Title, subtitle, a spacer of at least 6 and the accessories stand 10 apart.
    const double available = std::max(0.0, inner.right() - accessoryWidth - 2 * env.scaled(10) - env.scaled(6) - left);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QString title = item.node().string(QStringLiteral("title")).value_or(QString());
    const double titleWidth = std::min(QFontMetricsF(body).horizontalAdvance(title), available);
    painter.setFont(body);
    painter.setPen(primary);
    painter.drawText(QRectF(left, inner.top(), titleWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(title, Qt::ElideRight, titleWidth));
    // Beside a detail pane the narrow list shows no subtitle, though the accessories have been
    // drawn by now.
    if (detailShown)
        return;
    if (auto subtitle = item.node().string(QStringLiteral("subtitle")); subtitle && !subtitle->isEmpty()) {
        const QFont callout = env.font(kit::DesignTokens::calloutFont);
        // The subtitle takes what the title left over. With 243 available from 52 on and a title
        // of 100, it starts at 162 and may be 133 wide. A title that uses all the room leaves it a
        // width of 0.
        const double start = left + titleWidth + env.scaled(10);
        const double width = std::max(0.0, left + available - start);
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRectF(start, inner.top(), width, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(callout).elidedText(*subtitle, Qt::ElideRight, width));
    }
}

void ExtensionListView::paintCell(QPainter& painter, const QRectF& rect, const ExtensionScreen::Item& item, bool selected)
{
    const auto& env = m_environment;
    const bool dark = env.isDark();
    const auto& layout = m_screen->kind.layout;
    const double width = rect.width();
    // The tile is only the upper part of the cell; the rectangle given also covers the text lines
    // below it. The lower bound on the ratio prevents a division by zero and matches the one in
    // rowHeight.
    const QRectF tile(rect.left(), rect.top(), width, width / std::max(0.01, layout.aspectRatio));
    static const auto selectedFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoveredFill = kit::dynamicOverlayColor(0.05, 0.045);
    static const auto restingFill = kit::dynamicOverlayColor(0.03, 0.035);
    static const auto placeholderFill = kit::dynamicOverlayColor(0.06, 0.06);
    static const auto ring = kit::dynamicOverlayColor(0.2, 0.18);
    launcher_ui::fillRounded(painter, tile, 12,
                             env.color(selected ? selectedFill : item.index == m_hovered ? hoveredFill : restingFill));
    // Indexed by the numeric value of the inset, so the order and number of entries must follow
    // the enum. The third entry insets the content of a cell 100 wide by 16 on all four sides.
    static constexpr double kInsets[] = {0, 0.08, 0.16, 0.24};
    const double inset = kInsets[int(layout.inset)] * width;
    const QRectF content = tile.adjusted(inset, inset, -inset, -inset);
    // Without an inset the content reaches the tile's edge and has to follow its corner of 12.
    // Content that is inset gets the smaller corner.
    const double radius = layout.inset == ExtensionGridLayout::Inset::Zero ? 12 : env.scaled(6);
    const RenderValue* contentValue = item.node().prop(QStringLiteral("content"));
    const auto image = ExtensionImage::resolve(contentValue, m_assetsPath, dark);
    m_rowUsesStore = m_rowUsesStore || comesFromStore(image);
    painter.save();
    // Holds for whichever kind of content is drawn below. An image's own circular mask is dropped
    // for cells, since setting it would replace this clip.
    QPainterPath clip;
    clip.addPath(kit::roundedRectPath(content, radius));
    painter.setClipPath(clip);
    const QColor secondary = dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
    std::optional<QColor> swatch;
    // Content that resolves to no image may still be a plain colour, given directly or inside a
    // "value" object. It is drawn as a swatch that fills the content area.
    if (!image && contentValue && contentValue->kind() == RenderValue::Kind::Object) {
        const RenderValue* holder = contentValue;
        if (const RenderValue* inner = contentValue->entry(QStringLiteral("value")); inner && inner->kind() == RenderValue::Kind::Object)
            holder = inner;
        swatch = ExtensionImage::color(holder->entry(QStringLiteral("color")), dark);
    }
    if (swatch) {
        painter.fillRect(content, *swatch);
    } else if (!image) {
        painter.fillRect(content, env.color(placeholderFill));
    } else if (const auto* symbol = std::get_if<ExtensionImage::Symbol>(&image->source)) {
        // A fifth is left free on each side, so the symbol takes 60 % of the shorter side: 60 in a
        // content area of 100.
        const double pad = 0.2 * std::min(content.width(), content.height());
        const double side = std::min(content.width(), content.height()) - 2 * pad;
        kit::drawSymbol(painter, symbol->name, QRectF(content.center().x() - side / 2, content.center().y() - side / 2, side, side),
                        image->tint.value_or(secondary));
    } else if (const auto* glyph = std::get_if<ExtensionImage::Glyph>(&image->source)) {
        QFont font = painter.font();
        font.setPixelSize(std::max(6, int(0.72 * std::min(content.width(), content.height()))));
        painter.setFont(font);
        painter.setPen(env.color(kit::DesignTokens::textPrimary()));
        painter.drawText(content, Qt::AlignCenter, glyph->text);
    } else {
        // Files and addresses: the picture once loaded, the placeholder until then and after a failure.
        if (!paintExtensionImage(painter, content, ExtensionImage::Resolved{image->source, image->tint, false}, m_images, secondary,
                                 layout.fills, false, false))
            painter.fillRect(content, env.color(placeholderFill));
    }
    painter.restore();
    if (selected) {
        painter.save();
        painter.setPen(QPen(env.color(ring), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 puts the ring's outer edge
        // on the tile's edge. The radius shrinks with it from 12 to 11.
        painter.drawPath(kit::roundedRectPath(tile.adjusted(1, 1, -1, -1), 11));
        painter.restore();
    }
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    // y moves down only past a title that exists. A cell with just a subtitle shows it directly
    // under the tile, even when its neighbours have both lines.
    double y = tile.bottom() + env.scaled(4);
    if (auto title = item.node().string(QStringLiteral("title"))) {
        painter.setFont(callout);
        painter.setPen(env.color(kit::DesignTokens::textPrimary()));
        painter.drawText(QRectF(rect.left(), y, width, lineHeight(callout)), Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(callout).elidedText(*title, Qt::ElideRight, width));
        y += lineHeight(callout) + env.scaled(4);
    }
    if (auto subtitle = item.node().string(QStringLiteral("subtitle"))) {
        painter.setFont(callout);
        painter.setPen(env.color(kit::DesignTokens::textSecondary()));
        painter.drawText(QRectF(rect.left(), y, width, lineHeight(callout)), Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(callout).elidedText(*subtitle, Qt::ElideRight, width));
    }
}

void ExtensionListView::paintEvent(QPaintEvent* event)
{
    m_lastPainted = event->region();
    if (!m_screen)
        return;
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // The empty state is painted directly, not through the row cache. show answers that by
    // repainting the whole viewport whenever the old or the new screen has no items.
    if (m_screen->items.empty()) {
        // Loading, then the command's own empty view, then "No results".
        const RenderNode* emptyView = !m_screen->isLoading && m_screen->emptyView ? &*m_screen->emptyView : nullptr;
        const QString title = m_screen->isLoading ? viewText("Loading…")
                            : emptyView           ? emptyView->string(QStringLiteral("title")).value_or(viewText("Nothing here"))
                                                  : viewText("No results");
        const auto description = emptyView ? emptyView->string(QStringLiteral("description")) : std::nullopt;
        const QFont body = env.font(kit::DesignTokens::bodyFont);
        const QFont callout = env.font(kit::DesignTokens::calloutFont);
        const QRectF area = viewport()->rect().adjusted(env.scaled(12), 0, -env.scaled(12), 0);
        const double symbol = emptyView ? 42 : env.scaled(30);
        const double gap = env.scaled(8);
        // The description wraps, each line centred, within the padded width.
        const int wrapFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QRectF descriptionBounds = description
            ? QFontMetricsF(callout).boundingRect(QRectF(0, 0, area.width(), 100000), wrapFlags, *description)
            : QRectF();
        // Adds up the symbol, the title line and, if there is one, the wrapped description with
        // the gaps between them, so that the whole group can be centred as one block.
        const double height = symbol + gap + lineHeight(body) + (description ? gap + descriptionBounds.height() : 0);
        const double top = area.center().y() - height / 2;
        std::optional<ExtensionImage::Resolved> icon;
        if (emptyView)
            icon = ExtensionImage::resolve(emptyView->prop(QStringLiteral("icon")), m_assetsPath, env.isDark());
        const QRectF iconRect(area.center().x() - symbol / 2, top, symbol, symbol);
        // An icon that resolves is shown. A command's empty view without one gets the placeholder,
        // and the magnifying glass is left for the states that are not the command's own.
        if (icon)
            paintExtensionImage(painter, iconRect, icon, m_images, env.color(kit::DesignTokens::textTertiary()));
        else if (emptyView)
            paintExtensionImage(painter, iconRect, ExtensionImage::Resolved{ExtensionImage::Remote{}, std::nullopt, false}, nullptr,
                                env.color(kit::DesignTokens::textTertiary()));
        else
            kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), iconRect, env.color(kit::DesignTokens::textTertiary()));
        painter.setFont(body);
        painter.setPen(env.color(emptyView ? kit::DesignTokens::textPrimary() : kit::DesignTokens::textSecondary()));
        painter.drawText(QRectF(area.left(), top + symbol + gap, area.width(), lineHeight(body)), Qt::AlignCenter, title);
        if (description) {
            painter.setFont(callout);
            painter.setPen(env.color(kit::DesignTokens::textSecondary()));
            painter.drawText(QRectF(area.left(), top + symbol + gap + lineHeight(body) + gap, area.width(), descriptionBounds.height()),
                             wrapFlags, *description);
        }
        return;
    }
    // Rows come from the cache where they look as they did when drawn; only the others are drawn.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Stamps the rows used in this paint. The trimming at the end sorts by this number, so the
    // rows on screen count as the most recent.
    ++m_paintSerial;
    // Kept for show, which compares the fades on screen with those the new layout needs and
    // repaints everything if they differ.
    m_paintedStops = edgeStops();
    // The edges of a list that scrolls dissolve: the rows there are drawn into a picture of the
    // edge's band, which the mask's gradient then fades, and the rows between them go straight
    // to the viewport.
    const int height = viewport()->height();
    std::size_t shown = 0;
    for (size_t r = 0; r + 1 < m_tops.size(); ++r) {
        const QRect band = rowBand(r);
        if (band.bottom() >= 0 && band.top() <= height)
            ++shown;
    }
    m_shownRows = shown;
    kit::paintWithDissolvedEdges(painter, event->region(), viewport()->size(), env.metrics().scale, m_paintedStops,
                                 [&](QPainter& target, const QRect& area) {
                                     // May run for more than one area in a paint, so rows outside
                                     // the given area are skipped. The pixmap is drawn at once
                                     // because rowPixmap returns a reference into the cache that
                                     // the next row may invalidate by growing it.
                                     for (size_t r = 0; r + 1 < m_tops.size(); ++r) {
                                         const QRect band = rowBand(r);
                                         if (band.bottom() >= 0 && band.top() <= height && band.intersects(area))
                                             target.drawPixmap(band.topLeft(), rowPixmap(r, ratio));
                                     }
                                 });
    // What is kept: the rows of about three viewports, the least recently drawn go first.
    const std::size_t keep = std::max<std::size_t>(24, 3 * shown);
    // Trimmed only after all rows are painted, when no reference into the cache is in use. Ten
    // rows on screen keep 30; five would make 15, so the minimum of 24 applies.
    if (m_rowCache.size() > keep) {
        std::sort(m_rowCache.begin(), m_rowCache.end(), [](const CachedRow& a, const CachedRow& b) { return a.used > b.used; });
        m_rowCache.resize(keep);
    }
}

// Decides whether a pixmap drawn earlier, perhaps for another screen or another position, has the
// pixels that row r needs now. The width is not compared, because resizeEvent empties the cache
// when it changes.
bool ExtensionListView::cachedRowMatches(const CachedRow& cached, std::size_t r, qreal ratio) const
{
    const Row& row = m_rows[r];
    // The fraction of the top matters because edges are smoothed against the pixel grid: a row
    // drawn at 42.5 can be reused at 80.5 but not at 80. The whole part does not matter, since the
    // pixmap is placed by it.
    const double top = m_tops[r], height = m_tops[r + 1] - m_tops[r];
    if (cached.ratio != ratio || cached.height != height || cached.fraction != top - std::floor(top) || cached.row.header != row.header
        || cached.row.headerSubtitle != row.headerSubtitle || cached.row.items.size() != row.items.size())
        return false;
    // The address alone could be a later screen's made where a gone one was.
    const bool sameScreen = cached.screenAddress == m_screen.get() && !cached.screen.expired();
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        const int index = row.items[i];
        // Each slot must agree on being selected and on being hovered. A pixmap drawn with the
        // highlight is thus not used for the plain row, and both versions can be in the cache at
        // once.
        if ((cached.selectedSlot == int(i)) != (index == m_selection) || (cached.hoveredSlot == int(i)) != (index == m_hovered))
            return false;
        // The same index into the same living screen is the same node, which spares the comparison
        // of its props. This is the usual case while scrolling.
        if (sameScreen && cached.row.items[i] == index)
            continue;
        // Compares the current node with the copy taken when the pixmap was drawn, so the screen
        // it came from need not exist any more.
        if (!drawsAlike(cached.nodes[i], m_screen->items[std::size_t(index)].node()))
            return false;
    }
    return true;
}

// Finds the pixmap of a row or draws it. The reference returned points into m_rowCache and holds
// only until the cache changes, at the latest with the next row that has to be drawn.
const QPixmap& ExtensionListView::rowPixmap(std::size_t r, qreal ratio)
{
    for (CachedRow& cached : m_rowCache)
        if (cachedRowMatches(cached, r, ratio)) {
            // Indexes into the current screen from now on, so the next look-up is cheap.
            cached.screen = m_screen;
            cached.screenAddress = m_screen.get();
            cached.row = m_rows[r];
            cached.used = m_paintSerial;
            return cached.pixmap;
        }
    const Row& row = m_rows[r];
    const double top = std::floor(m_tops[r]);
    const QRect band = rowBand(r);
    // Collects what cachedRowMatches will ask for later: the screen, copies of the nodes, which
    // slots are selected and hovered, and the geometry. A value the drawing depends on has to be
    // recorded here and compared there.
    CachedRow cached;
    cached.screen = m_screen;
    cached.screenAddress = m_screen.get();
    cached.row = row;
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        cached.nodes.push_back(m_screen->items[std::size_t(row.items[i])].node());
        if (row.items[i] == m_selection)
            cached.selectedSlot = int(i);
        if (row.items[i] == m_hovered)
            cached.hoveredSlot = int(i);
    }
    cached.fraction = m_tops[r] - top;
    cached.height = m_tops[r + 1] - m_tops[r];
    cached.ratio = ratio;
    cached.used = m_paintSerial;
    // The band is in points and the pixmap in pixels: 400 by 38 at a ratio of 1.5 gives 600 by 57.
    // At least one pixel is kept, since a painter cannot work on a null pixmap.
    cached.pixmap = QPixmap((QSizeF(band.size()) * ratio).toSize().expandedTo(QSize(1, 1)));
    cached.pixmap.setDevicePixelRatio(ratio);
    cached.pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is moved into the cache.
        QPainter painter(&cached.pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the row up by the whole part of its top, so a row at 42.5 is painted from 0.5 on.
        // paintRow can then work in content coordinates, and the fraction is kept for the match.
        painter.translate(0, -top);
        // Cleared here, raised by the painters when they meet a store picture, and read below.
        // Without the reset a row would inherit the answer of the one drawn before it.
        m_rowUsesStore = false;
        const double side = m_environment.scaled(8);
        paintRow(painter, r, QRectF(side, m_tops[r], viewport()->width() - 2 * side, cached.height));
        cached.usesStore = m_rowUsesStore;
    }
    ++m_renderedRows;
    m_rowCache.push_back(std::move(cached));
    return m_rowCache.back().pixmap;
}

void ExtensionListView::paintRow(QPainter& painter, std::size_t r, const QRectF& rect)
{
    const auto& env = m_environment;
    const Row& row = m_rows[r];
    // A header's rectangle is the row's full height. The text is placed 10 below its top, which
    // leaves the 4 that rowHeight added underneath.
    if (row.header) {
        const QFont font = env.font(kit::DesignTokens::subheadlineMediumFont);
        painter.setFont(font);
        painter.setPen(env.color(kit::DesignTokens::textSecondary()));
        const QRectF text(rect.left() + env.scaled(10), rect.top() + env.scaled(10), rect.width() - env.scaled(20), lineHeight(font));
        // Empty parts are left out before joining, so the dot appears only between a title and a
        // subtitle that both have text.
        QStringList parts;
        for (const auto& part : {std::optional<QString>(row.header), row.headerSubtitle})
            if (part && !part->isEmpty())
                parts << *part;
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, parts.join(QStringLiteral("  ·  ")));
        return;
    }
    if (!isGrid()) {
        const int index = row.items.front();
        paintItemRow(painter, rect, m_screen->items[size_t(index)], index == m_selection);
        return;
    }
    const double width = cellWidth();
    for (size_t c = 0; c < row.items.size(); ++c) {
        const int index = row.items[c];
        // Cells stand one width and one gap apart: with a width of 72 and a gap of 6 they start at
        // 8, 86 and 164. The spacing below the row is taken off the height, so it belongs to no
        // cell here either, as in itemAt.
        const QRectF cell(rect.left() + c * (width + gridRowSpacing()), rect.top(), width, rect.height() - gridRowSpacing());
        paintCell(painter, cell, m_screen->items[size_t(index)], index == m_selection);
    }
}

// ---- Detail

namespace {

// One code block of the markdown: its lines unwrapped, selectable, scrolling sideways under a
// horizontal wheel or swipe and under Left and Right once it has the focus. It has no scroll bar
// of its own and no ground: the markdown paints the rounded ground under it, and a vertical wheel
// goes on to the markdown, which it cannot scroll itself.
class MarkdownCodeBlock final : public QTextEdit {
public:
    MarkdownCodeBlock(const QString& code, const ExtensionMarkdownLook& look, QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("ExtensionMarkdownCode"));
        setFrameShape(QFrame::NoFrame);
        setReadOnly(true);
        // Without keyboard selection, Left and Right scroll instead of moving a hidden cursor.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setLineWrapMode(QTextEdit::NoWrap);
        kit::hideNativeScrollers(this);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, look.primary);
        setPalette(palette);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        buildMarkdownCodeDocument(*document(), code, look);
    }

protected:
    // A wheel that is mostly vertical is the markdown's: it goes to the nearest scrolling area
    // around the block that can scroll up or down (the markdown, or the column holding it).
    void wheelEvent(QWheelEvent* event) override
    {
        // Some devices report only pixels and others only angle steps; whichever is present
        // decides the direction.
        const QPoint delta = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
        // The sideways part has to be strictly larger. An even diagonal counts as vertical and
        // goes outwards.
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            QTextEdit::wheelEvent(event);
            return;
        }
        // If no area around the block can scroll, the event stays ignored and goes on through Qt's
        // normal delivery.
        event->ignore();
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(up);
            // Passes over areas with nothing to scroll, such as a markdown browser made as high as
            // its document, and so reaches the scroll area that holds the whole column.
            if (!area || area->verticalScrollBar()->maximum() <= 0)
                continue;
            // The local position has to be that of the receiving viewport, so it is worked out
            // anew from the global one. The remaining values of the event are passed on unchanged.
            const QPointF at = area->viewport()->mapFromGlobal(event->globalPosition());
            QWheelEvent passed(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                               event->modifiers(), event->phase(), event->inverted(), event->source());
            QCoreApplication::sendEvent(area->viewport(), &passed);
            // Hands the receiver's answer back, so the original event counts as handled only if
            // the outer area took it.
            event->setAccepted(passed.isAccepted());
            return;
        }
    }
};

// A text browser whose images come from the image store: a placeholder until they arrive, and
// the placeholder again for an address that fails.
class MarkdownBrowser final : public QTextBrowser {
public:
    MarkdownBrowser(ExtensionImageStore* images, std::optional<QString> assetsPath, QWidget* parent)
        : QTextBrowser(parent), m_images(images), m_assetsPath(std::move(assetsPath))
    {
        // A link leaves for the desktop's handler of its address; the browser never follows it.
        setOpenLinks(false);
        // Addresses without a scheme, such as a relative path or a bare fragment, do nothing when
        // clicked.
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            if (url.isValid() && !url.scheme().isEmpty())
                kit::openWebLinkFromWindow(url, this);
        });
        setFrameShape(QFrame::NoFrame);
        // The layout announces a new size from inside its own pass: the code blocks follow once it is done.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
            // Gathers several announcements into one placement: the first sets the flag and starts
            // the timer, and later ones return until it has run. The timer is bound to this
            // object, so it does not fire after the browser is gone.
            if (std::exchange(m_placing, true))
                return;
            QTimer::singleShot(0, this, [this] {
                m_placing = false;
                placeCodeBlocks();
            });
        });
        if (m_images)
            connect(m_images, &ExtensionImageStore::changed, this, [this] {
                // Set by loadResource when the document asked for a picture that was still
                // loading. It must be cleared before the rebuild, because the rebuild asks for the
                // pictures again and sets it anew if one is still on its way.
                if (m_waiting) {
                    m_waiting = false;
                    // Lays the document out again, asking for its images anew, where the reader was.
                    const int offset = verticalScrollBar()->value();
                    show();
                    verticalScrollBar()->setValue(offset);
                    return;
                }
                // A playing image keeps its size from frame to frame: its next frame replaces the
                // one the document holds, and only the view is drawn again.
                if (m_animated.isEmpty())
                    return;
                // Walks over a copy, because loadResource adds to and removes from m_animated
                // while the loop runs.
                for (const QString& name : QSet<QString>(m_animated)) {
                    const QUrl url(name);
                    // The document keeps a picture once it has it and would not ask again by
                    // itself, so the new frame is put in its place under the same name.
                    document()->addResource(QTextDocument::ImageResource, url, loadResource(QTextDocument::ImageResource, url));
                }
                viewport()->update();
            });
    }
    // Builds the document at once with the look, the insets and the fitting that are set at that
    // moment. Those have to be set first, as makeBrowser does, since setting them later does not
    // rebuild anything.
    void setSource(const QString& markdown)
    {
        m_source = markdown;
        show();
    }
    void setLook(ExtensionMarkdownLook look) { m_look = std::move(look); }
    // Room around the blocks inside the scrolling area.
    void setInsets(double horizontal, double vertical)
    {
        m_horizontalInset = horizontal;
        m_verticalInset = vertical;
    }
    // Scrolls nothing itself and is as high as its document, for an area that scrolls it with
    // what follows.
    void fitsItsDocument()
    {
        // Switches resizeEvent and show to fit(), which fixes the height to the document's. The
        // bar is turned off because nothing is left to scroll.
        m_fits = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The order matters: the text is laid out for the new width, then the height follows from
        // it, and only then are the places of the code blocks known.
        QTextBrowser::resizeEvent(event);
        if (m_fits)
            fit();
        placeCodeBlocks();
    }
    void scrollContentsBy(int dx, int dy) override
    {
        QTextBrowser::scrollContentsBy(dx, dy);
        // The code blocks are child widgets over the viewport and no part of the drawn text, so
        // they have to be put back over their grounds at the new scroll offset.
        placeCodeBlocks();
    }
    // A copy of a selection that runs over code blocks holds their code, which the document
    // itself only keeps the room of.
    QMimeData* createMimeDataFromSelection() const override
    {
        // Works on a copy, so putting the code into its cells does not touch the document on
        // screen.
        QTextDocument copied;
        QTextCursor(&copied).insertFragment(textCursor().selection());
        bool hadCode = false;
        for (QTextFrame* frame : copied.rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table || !table->format().boolProperty(kMarkdownCodeBlockProperty))
                continue;
            // The room of a code block is a table whose first cell stands empty for the child
            // widget. The code itself is kept as a property of the table's format and is written
            // into that cell here.
            QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
            cell.setBlockFormat(QTextBlockFormat());
            cell.insertText(table->format().stringProperty(kMarkdownCodeTextProperty));
            hadCode = true;
        }
        // Without code in the selection the standard data is complete and richer, so it is used as
        // it is.
        if (!hadCode)
            return QTextBrowser::createMimeDataFromSelection();
        // The browser's own data would read the selection again, without the code.
        auto* data = new QMimeData;
        data->setText(copied.toPlainText());
        data->setHtml(copied.toHtml());
        return data;
    }
    // The grounds of the code blocks, rounded, under the text.
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The braces end this painter before the base class opens its own on the same
            // viewport. Painting first puts the grounds under the text.
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            // codeGround answers in document coordinates, so the painter is shifted by the scroll
            // offset instead of each rectangle.
            painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
            const double radius = m_look.scaled(6);
            for (QTextTable* table : codeTables())
                launcher_ui::fillRounded(painter, codeGround(table), radius, m_look.subtleFill);
        }
        QTextBrowser::paintEvent(event);
    }
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource)
            return QTextBrowser::loadResource(type, name);
        const QString address = name.toString();
        const auto source = ExtensionImage::sourceFromText(address, m_assetsPath, false);
        // Starts as failed, so a missing store or an address that is no known kind of source ends
        // in the placeholder without further tests.
        ExtensionImageStore::Lookup found{ExtensionImageStore::Status::failed, {}};
        if (m_images && source) {
            if (const auto* remote = std::get_if<ExtensionImage::Remote>(&*source))
                found = m_images->remote(remote->url);
            else if (const auto* file = std::get_if<ExtensionImage::File>(&*source))
                found = m_images->file(file->path);
            else if (const auto* data = std::get_if<ExtensionImage::Inline>(&*source))
                found = m_images->inlineImage(data->url, ExtensionImage::namedColorTable(m_look.primary.lightness() > 128));
        }
        // The widest a picture may be: the viewport less the document's margins and 4 points, but
        // never under 64, which also keeps the placeholder usable while the viewport has no real
        // size yet.
        const double available = std::max(64.0, viewport()->width() - 2 * document()->documentMargin() - 4);
        const double radius = m_look.scaled(6);
        // Kept up to date with each request, so an address that stops playing or fails leaves the
        // set and is no longer refreshed with each frame.
        if (found.animated && found.status == ExtensionImageStore::Status::ready)
            m_animated.insert(address);
        else
            m_animated.remove(address);
        if (found.status == ExtensionImageStore::Status::ready) {
            const auto hints = ExtensionImage::sizeHints(address);
            // The size is worked out from the picture, the hints in its address and the available
            // width. The picture is then drawn at that size into a new image, since a document
            // image cannot be given rounded corners by itself.
            const QSize size = markdownImageSize(found.image.size(), hints ? hints->width : std::nullopt,
                                                 hints ? hints->height : std::nullopt, available);
            QImage shown(size, QImage::Format_ARGB32_Premultiplied);
            shown.fill(Qt::transparent);
            QPainter painter(&shown);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addPath(kit::roundedRectPath(QRectF(shown.rect()), radius));
            painter.setClipPath(clip);
            painter.drawImage(QRectF(shown.rect()), found.image);
            return shown;
        }
        // Only a picture that is loading asks for a later rebuild. One that failed keeps its
        // placeholder and does not make the document be laid out again.
        if (found.status == ExtensionImageStore::Status::loading)
            m_waiting = true;
        // As wide as offered and 120 high, in the subtle fill.
        QImage placeholder(QSize(int(available), 120), QImage::Format_ARGB32_Premultiplied);
        placeholder.fill(Qt::transparent);
        QPainter painter(&placeholder);
        painter.setRenderHint(QPainter::Antialiasing);
        launcher_ui::fillRounded(painter, QRectF(placeholder.rect()), radius, m_look.subtleFill);
        return placeholder;
    }

private:
    // Returns the tables that mark code blocks, in document order. show makes the child widgets
    // from this list, so table i belongs to m_codeBlocks[i]. Only frames directly under the root
    // are looked at.
    std::vector<QTextTable*> codeTables() const
    {
        std::vector<QTextTable*> tables;
        for (QTextFrame* frame : document()->rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame); table && frame->frameFormat().boolProperty(kMarkdownCodeBlockProperty))
                tables.push_back(table);
        return tables;
    }
    // A code block's ground in document coordinates. The layout places a table's box at its first
    // cell's content, and counts the margins in its height; the ground starts where the cell's
    // padding does and ends where the padding does, clear of the gap to the next block.
    QRectF codeGround(QTextTable* table) const
    {
        const QTextTableFormat format = table->format();
        const double inset = format.border() + format.cellSpacing() + format.cellPadding();
        return document()->documentLayout()->frameBoundingRect(table).translated(-inset, -inset).adjusted(
            0, 0, 0, -(format.topMargin() + format.bottomMargin()));
    }
    // Each code block's child over its ground, where the document has scrolled to.
    void placeCodeBlocks()
    {
        const std::vector<QTextTable*> tables = codeTables();
        const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
        // Bounded by both lists, because a new size can be announced while show has already
        // cleared the widgets and not yet made the new ones.
        for (size_t i = 0; i < tables.size() && i < m_codeBlocks.size(); ++i) {
            const QRectF ground = codeGround(tables[i]);
            const QRect place(QPoint(int(std::round(ground.left())), int(std::round(ground.top()))) - scrolled,
                              QSize(int(std::round(ground.width())), int(std::round(ground.height()))));
            if (m_codeBlocks[i]->geometry() != place)
                m_codeBlocks[i]->setGeometry(place);
        }
    }
    // Rebuilds the document from m_source and makes a widget for each code block. Within this
    // class a bare show() means this method, which hides QWidget::show; the calls on the blocks
    // below are the widget's own.
    void show()
    {
        // A block that was scrolled sideways stays where it was when the document is laid out anew.
        std::vector<int> offsets;
        for (MarkdownCodeBlock* block : m_codeBlocks) {
            offsets.push_back(block->horizontalScrollBar()->value());
            block->hide();
            // Deleted later and not at once, since the rebuild can start while a block is still
            // handling an event.
            block->deleteLater();
        }
        m_codeBlocks.clear();
        m_animated.clear();
        buildMarkdownDocument(*document(), m_source, m_look);
        // The browser's cursor was pushed along to the end by the text put in at it; left there,
        // the first focus would scroll the markdown to its end.
        moveCursor(QTextCursor::Start);
        // The insets are margins of the root frame, so they scroll with the text instead of
        // shrinking the viewport. They are set after the build, on the format the build left.
        QTextFrameFormat frame = document()->rootFrame()->frameFormat();
        frame.setLeftMargin(m_horizontalInset);
        frame.setRightMargin(m_horizontalInset);
        frame.setTopMargin(m_verticalInset);
        frame.setBottomMargin(m_verticalInset);
        document()->rootFrame()->setFrameFormat(frame);
        for (QTextTable* table : codeTables()) {
            auto* block = new MarkdownCodeBlock(table->format().stringProperty(kMarkdownCodeTextProperty), m_look, viewport());
            m_codeBlocks.push_back(block);
        }
        // The browser must have its width and height before the blocks are placed, because the
        // grounds are taken from the finished layout.
        if (m_fits)
            fit();
        placeCodeBlocks();
        // Blocks are shown only once they lie in place, so none flashes up at the corner. The
        // sideways offset is set after the placing, as the range of the bar depends on the block's
        // width.
        for (size_t i = 0; i < m_codeBlocks.size(); ++i) {
            if (i < offsets.size())
                m_codeBlocks[i]->horizontalScrollBar()->setValue(offsets[i]);
            m_codeBlocks[i]->show();
        }
    }
    // The document laid out at the width the browser has, and the browser as high as that.
    void fit()
    {
        // Laying the document out again announces its size again: only a new width does.
        if (document()->textWidth() != viewport()->width())
            document()->setTextWidth(viewport()->width());
        const int height = int(std::ceil(document()->size().height()));
        // setFixedHeight leads to a resize event, which calls fit again; this test ends the round.
        // The second condition covers a browser that happens to have the right height but is not
        // yet held to it.
        if (height != this->height() || minimumHeight() != height)
            setFixedHeight(height);
    }

    // Owned by the program, which may go first when it shuts down.
    QPointer<ExtensionImageStore> m_images;
    std::optional<QString> m_assetsPath;
    QString m_source;
    // True while a picture the document asked for is loading. The next change of the store then
    // rebuilds the document and clears it.
    bool m_waiting = false;
    // The images of the document that play, by the name the document asks for them.
    QSet<QString> m_animated;
    ExtensionMarkdownLook m_look;
    double m_horizontalInset = 0;
    double m_verticalInset = 0;
    bool m_fits = false;
    // The widgets belong to the viewport as its children; this list holds them in the order of
    // codeTables.
    std::vector<MarkdownCodeBlock*> m_codeBlocks;
    // True while a placement is scheduled and has not run yet.
    bool m_placing = false;
};

} // namespace

ExtensionDetailView::ExtensionDetailView(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_images(images)
{
    setObjectName(QStringLiteral("ExtensionDetail"));
}

void ExtensionDetailView::show(const std::optional<QString>& markdown, const RenderNode* metadata, bool stacksMetadata,
                               const std::optional<QString>& assetsPath, bool isLoading)
{
    // Copies the metadata node, so the comparison with the next call does not depend on the
    // caller's screen still being there.
    Shown shown{markdown, metadata ? std::optional<RenderNode>(*metadata) : std::nullopt, stacksMetadata, assetsPath, isLoading};
    // A render that changes nothing leaves the widgets alone, which keeps the scroll position, the
    // text selection and the loaded pictures. Any difference rebuilds the whole view.
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    ++m_builds;
    // Out of sight at once, gone once any event they are handling has finished.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    // A widget accepts a new layout only after the old one is gone. The qualified name is needed
    // because a local variable called layout follows in this function.
    delete QWidget::layout();
    m_markdown = nullptr;
    m_metadata = nullptr;
    m_loading = nullptr;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto& env = m_environment;
    const bool hasMarkdown = markdown && !markdown->isEmpty();
    const double horizontal = env.scaled(stacksMetadata ? 16 : 10);
    const double vertical = env.scaled(8);
    static const auto separator = kit::dynamicOverlayColor(0.10, 0.12);
    static const auto subtle = kit::dynamicOverlayColor(0.05, 0.04);
    // Makes the markdown browser in one of two forms: scrolling by itself with insets of its own,
    // or as high as its document inside a column that scrolls and brings its own margins. It may
    // be called only when there is markdown, as it reads the optional directly.
    auto makeBrowser = [&](QWidget* parent, bool scrolls) {
        auto* browser = new MarkdownBrowser(m_images, assetsPath, parent);
        browser->setObjectName(QStringLiteral("ExtensionMarkdown"));
        browser->setFont(env.font(kit::DesignTokens::bodyFont));
        QPalette palette = browser->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, env.color(kit::DesignTokens::textPrimary()));
        palette.setColor(QPalette::Link, ExtensionImage::namedColor(QStringLiteral("raycast-blue"), env.isDark()).value_or(Qt::blue));
        browser->setPalette(palette);
        browser->viewport()->setAutoFillBackground(false);
        // The palette draws no native scroll bars; the markdown scrolls under the wheel and the keys.
        kit::hideNativeScrollers(browser);
        // The room around the text comes from the root frame's margins or from the column, so the
        // document's default margin would be added on top of them.
        browser->document()->setDocumentMargin(0);
        if (scrolls)
            browser->setInsets(horizontal, vertical);
        else
            browser->fitsItsDocument();
        browser->setLook(ExtensionMarkdownLook{env.font(kit::DesignTokens::bodyFont), env.font(kit::DesignTokens::monospacedCalloutFont),
                                               env.color(kit::DesignTokens::textPrimary()), env.color(kit::DesignTokens::textSecondary()),
                                               palette.color(QPalette::Link), env.color(separator), env.color(subtle), env.metrics().scale});
        // Comes last, because it builds the document from the font, the insets and the look set
        // above.
        browser->setSource(*markdown);
        m_markdown = browser;
        return browser;
    };
    auto makeLoading = [&](QWidget* parent) {
        auto* label = new QLabel(viewText("Loading…"), parent);
        label->setObjectName(QStringLiteral("ExtensionDetailLoading"));
        label->setFont(env.font(kit::DesignTokens::bodyFont));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, env.color(kit::DesignTokens::textSecondary()));
        label->setPalette(palette);
        m_loading = label;
        return label;
    };
    // Puts content in an area that scrolls vertically and follows its width. The area takes
    // ownership of the content, which is why the callers create it without a parent.
    auto scrollArea = [&](QWidget* content) {
        auto* area = new QScrollArea(this);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        kit::hideNativeScrollers(area);
        area->setWidget(content);
        // The area fills what it holds with the window colour unless told otherwise.
        content->setAutoFillBackground(false);
        return area;
    };
    auto column = [&](QWidget* parent, double h, double v) {
        auto* box = new QVBoxLayout(parent);
        box->setContentsMargins(int(h), int(v), int(h), int(v));
        box->setSpacing(int(env.scaled(8)));
        return box;
    };
    // The loading line is for an empty view only. Once there is markdown it stays visible while
    // the command loads more.
    const bool showsLoading = isLoading && !hasMarkdown;
    if (stacksMetadata && metadata) {
        // One scroll area: the markdown at its full height, the metadata rows after it.
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("ExtensionDetailColumn"));
        auto* box = column(content, horizontal, vertical);
        if (showsLoading)
            box->addWidget(makeLoading(content));
        if (hasMarkdown)
            box->addWidget(makeBrowser(content, false));
        auto* rows = new ExtensionMetadataView(m_environment, m_images, *metadata, assetsPath, true, content);
        m_metadata = rows;
        if (hasMarkdown) {
            // The wrapper exists to put 20 points above the metadata when markdown comes before
            // it. Without markdown the rows start at the column's own margin.
            auto* inset = new QWidget(content);
            auto* insetBox = new QVBoxLayout(inset);
            insetBox->setContentsMargins(0, int(env.scaled(20)), 0, 0);
            insetBox->addWidget(rows);
            box->addWidget(inset);
        } else {
            box->addWidget(rows);
        }
        // Takes up the spare height, so short content stays at the top instead of being spread
        // over the view.
        box->addStretch(1);
        layout->addWidget(scrollArea(content), 1);
        return;
    }
    if (hasMarkdown) {
        layout->addWidget(makeBrowser(this, true), 1);
    } else {
        // An empty column still takes the stretch, which keeps the separator and the metadata at
        // the right edge when there is no markdown.
        auto* empty = new QWidget(this);
        auto* box = column(empty, horizontal, vertical);
        if (showsLoading)
            box->addWidget(makeLoading(empty));
        box->addStretch(1);
        layout->addWidget(empty, 1);
    }
    if (!metadata || stacksMetadata)
        return;
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("ExtensionDetailSeparator"));
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, env.color(separator));
    line->setPalette(linePalette);
    layout->addWidget(line);
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("ExtensionMetadataColumn"));
    auto* box = column(side, env.scaled(10), vertical);
    m_metadata = new ExtensionMetadataView(m_environment, m_images, *metadata, assetsPath, false, side);
    box->addWidget(m_metadata);
    box->addStretch(1);
    auto* area = scrollArea(side);
    // The metadata column has a fixed width, and only the markdown beside it grows with the
    // window.
    area->setFixedWidth(int(env.scaled(240)));
    layout->addWidget(area);
}

// ---- The chooser

namespace {

// The palette's empty state: the magnifying glass above one line in the secondary colour, both
// centred in the whole area.
class ExtensionEmptyResults final : public QWidget {
public:
    ExtensionEmptyResults(kit::KitEnvironment& env, QString text, QWidget* parent)
        : QWidget(parent), m_environment(env), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("ExtensionEmptyState"));
        // The text is painted and not held by a label, so it has to be given to assistive tools by
        // hand.
        setAccessibleName(m_text);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& env = m_environment;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont body = env.font(kit::DesignTokens::bodyFont);
        const double symbol = env.scaled(30);
        const double gap = env.scaled(8);
        const double line = lineHeight(body);
        const QRectF area = rect();
        const double top = area.center().y() - (symbol + gap + line) / 2;
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol),
                        env.color(kit::DesignTokens::textTertiary()));
        painter.setFont(body);
        painter.setPen(env.color(kit::DesignTokens::textSecondary()));
        painter.drawText(QRectF(area.left(), top + symbol + gap, area.width(), line), Qt::AlignCenter, m_text);
    }

private:
    kit::KitEnvironment& m_environment;
    QString m_text;
};

QWidget* emptyState(kit::KitEnvironment& env, const QString& text, QWidget* parent)
{
    return new ExtensionEmptyResults(env, text, parent);
}

// Builds a scrolling column with a warning sign and the headline, followed by the remaining lines
// in a monospaced font. Both texts can be selected with the mouse, so an error can be copied.
QWidget* failureView(kit::KitEnvironment& env, const QString& message, Scheduler* scheduler, QWidget* parent)
{
    const auto text = ExtensionFailureText::split(message);
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("ExtensionFailure"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long stack trace scrolls with the palette's thin overlay bar, as every palette list does.
    if (scheduler) {
        // Hidden only together with the overlay bar made next. Without a scheduler the native
        // scroll bar remains, so a long message can still be scrolled.
        kit::hideNativeScrollers(scroll);
        new kit::ThinScrollbar(scroll, env, *scheduler);
    }
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("ExtensionFailureColumn"));
    // Bound to the column's object name, so the rule does not spread to the labels inside it.
    column->setStyleSheet(QStringLiteral("#ExtensionFailureColumn { background: transparent; }"));
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    const int inset = int(env.scaled(10));
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(int(env.scaled(8)));
    auto* first = new QHBoxLayout;
    first->setSpacing(int(env.scaled(6)));
    auto* icon = new QLabel(column);
    const int side = int(env.scaled(18));
    // Drawn at twice the size with a pixel ratio of 2, so it stays sharp on dense screens: a side
    // of 18 gives 36 pixels.
    QPixmap symbol(side * 2, side * 2);
    symbol.setDevicePixelRatio(2);
    symbol.fill(Qt::transparent);
    {
        QPainter painter(&symbol);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(0, 0, side, side),
                        ExtensionImage::namedColor(QStringLiteral("raycast-orange"), env.isDark()).value_or(QColor(255, 149, 0)));
    }
    icon->setPixmap(symbol);
    first->addWidget(icon, 0, Qt::AlignVCenter);
    auto* headline = new QLabel(text.headline, column);
    headline->setObjectName(QStringLiteral("ExtensionFailureHeadline"));
    headline->setFont(env.font(kit::DesignTokens::bodyFont));
    headline->setWordWrap(true);
    headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The eight digit form keeps the colour's opacity, which the usual six digits would lose.
    headline->setStyleSheet(QStringLiteral("color: %1;").arg(env.color(kit::DesignTokens::textPrimary()).name(QColor::HexArgb)));
    first->addWidget(headline, 1);
    layout->addLayout(first);
    if (text.details) {
        auto* details = new QLabel(*text.details, column);
        details->setObjectName(QStringLiteral("ExtensionFailureDetails"));
        QFont mono = env.font(kit::DesignTokens::captionFont);
        mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        details->setFont(mono);
        details->setWordWrap(true);
        details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        details->setStyleSheet(QStringLiteral("color: %1;").arg(env.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb)));
        layout->addWidget(details);
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

} // namespace

// ---- The toast pill

ExtensionToastPill::ExtensionToastPill(kit::KitEnvironment& environment, ExtensionToast toast, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_toast(std::move(toast)), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("ExtensionToastPill"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    // Drives m_hoverAmount between 0 and 1. The paint code mixes the glass colour and fades from
    // the style's symbol to the cross by that one number.
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(120);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverAmount = value.toDouble();
        update();
    });
    // The timer is only prepared here; showEvent starts it. Eight steps of 45 degrees make a full
    // turn, and at 100 ms a step that takes 0.8 seconds. Each step repaints just the icon with a
    // margin of 2.
    if (m_toast.style == ExtensionToast::Style::Animated) {
        m_spinner = new QTimer(this);
        m_spinner->setInterval(100);
        connect(m_spinner, &QTimer::timeout, this, [this] {
            m_spinnerStep = (m_spinnerStep + 1) % 8;
            update(iconRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        });
    }
}

QString ExtensionToastPill::copyText(const ExtensionToast& toast)
{
    return toast.message ? toast.title + u'\n' + *toast.message : toast.title;
}

// A failure always offers to copy its text, even if the toast has an action of its own. For other
// styles the action's title is used, and without one there is no button.
std::optional<QString> ExtensionToastPill::buttonTitle() const
{
    if (m_toast.style == ExtensionToast::Style::Failure)
        return m_copied ? viewText("Copied") : viewText("Copy");
    if (m_toast.primaryAction)
        return m_toast.primaryAction->title;
    return std::nullopt;
}

// The three names have to be present in the named colour table, because the results are
// dereferenced directly.
QColor ExtensionToastPill::tint() const
{
    const bool dark = m_environment.isDark();
    switch (m_toast.style) {
    case ExtensionToast::Style::Success: return *ExtensionImage::namedColor(QStringLiteral("raycast-green"), dark);
    case ExtensionToast::Style::Failure: return *ExtensionImage::namedColor(QStringLiteral("raycast-red"), dark);
    case ExtensionToast::Style::Animated: break;
    }
    return *ExtensionImage::namedColor(QStringLiteral("raycast-blue"), dark);
}

// The width the pill would like: at a scale of 1 a title of 100 and a message of 60 without a
// button give 36 + 100 + 8 + 60 + 12 = 216. The slot may make it narrower, and the texts are then
// shortened while painting.
QSize ExtensionToastPill::sizeHint() const
{
    const auto& env = m_environment;
    QFont font = env.font(kit::DesignTokens::calloutMediumFont);
    const QFontMetricsF metrics(font);
    double width = env.scaled(36) + metrics.horizontalAdvance(m_toast.title);
    if (m_toast.message && !m_toast.message->isEmpty())
        width += env.scaled(8) + metrics.horizontalAdvance(*m_toast.message);
    if (m_toast.style == ExtensionToast::Style::Failure || m_toast.primaryAction) {
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        // Measured with the longer of the two labels, so the pill keeps its width when "Copy"
        // turns into "Copied". buttonRect uses the same label for the same reason.
        const QString label = m_toast.style == ExtensionToast::Style::Failure ? viewText("Copied") : m_toast.primaryAction->title;
        width += 2 * env.scaled(8) + 1 + QFontMetricsF(bold).horizontalAdvance(label);
    }
    width += env.scaled(12);
    return QSize(int(std::ceil(width)), int(env.scaled(36)));
}

// Placed from the right edge of the actual width, so it stays in view when the pill has been
// narrowed. The result is null without a button, which paintPill and mousePressEvent test for.
QRectF ExtensionToastPill::buttonRect() const
{
    const auto title = buttonTitle();
    if (!title)
        return {};
    QFont bold = m_environment.font(kit::DesignTokens::calloutMediumFont);
    bold.setWeight(QFont::DemiBold);
    const double labelWidth = QFontMetricsF(bold).horizontalAdvance(
        m_toast.style == ExtensionToast::Style::Failure ? viewText("Copied") : *title);
    return QRectF(width() - m_environment.scaled(12) - labelWidth, 0, labelWidth, height());
}

QRectF ExtensionToastPill::iconRect() const
{
    // Centres the 16 point glyph in the pill's first 36 points, from 10 to 26 at a scale of 1.
    const double side = m_environment.scaled(36), glyph = m_environment.scaled(16);
    return QRectF(side / 2 - glyph / 2, height() / 2.0 - glyph / 2, glyph, glyph);
}

void ExtensionToastPill::animateHover(bool hovered)
{
    // Starts from the current amount, so a pointer that leaves halfway through turns the fade
    // around without a jump.
    m_hovered = hovered;
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void ExtensionToastPill::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The spinner runs only while the pill can be seen; hideEvent stops it again.
    if (m_spinner)
        m_spinner->start();
}

void ExtensionToastPill::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_spinner)
        m_spinner->stop();
}

// Swaps the contents and leaves the hover, the "Copied" label and the presence as they are. The
// spinner is made or removed to match the new style, since the constructor saw only the first one.
void ExtensionToastPill::setToast(ExtensionToast toast)
{
    m_toast = std::move(toast);
    const bool animated = m_toast.style == ExtensionToast::Style::Animated;
    if (animated && !m_spinner) {
        m_spinner = new QTimer(this);
        m_spinner->setInterval(100);
        connect(m_spinner, &QTimer::timeout, this, [this] {
            m_spinnerStep = (m_spinnerStep + 1) % 8;
            update(iconRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        });
        // A pill already on screen gets no further show event, so the timer is started here. A
        // hidden one waits for showEvent.
        if (isVisible())
            m_spinner->start();
    } else if (!animated && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
    updateGeometry();
    update();
}

void ExtensionToastPill::setPresence(double presence)
{
    // The presence runs from 0, invisible, to 1, complete. The spring may carry it beyond these
    // ends, so paintEvent clamps it before use.
    if (presence == m_presence)
        return;
    m_presence = presence;
    update();
}

// Moves the presence to a target along a spring curve and then calls done. The slot uses it with 1
// for a pill that arrives and with 0 for one that leaves.
void ExtensionToastPill::springPresence(double target, std::function<void()> done)
{
    static const kit::Spring spring{0.3, 0.8};
    // An animation stopped before its end does not report that it finished, so the done of an
    // interrupted call is not run.
    if (m_presenceAnimation)
        m_presenceAnimation->stop();
    // Begins at the current presence, so a change of direction in mid-flight goes on from what is
    // on screen.
    const double from = m_presence, seconds = spring.settlingDuration();
    auto* animation = new QVariantAnimation(this);
    m_presenceAnimation = animation;
    animation->setDuration(std::max(1, int(seconds * 1000)));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The animation itself runs evenly from 0 to 1 and serves as a clock: its value times the
    // duration is the elapsed time, for which the spring gives the share of the way covered.
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, target, seconds](const QVariant& value) {
        setPresence(from + (target - from) * spring.value(value.toDouble() * seconds));
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target, done = std::move(done)] {
        // Sets the exact target, as the spring is only close to it when its settling time is over.
        // This comes before done, which may arrange for the pill to be deleted.
        setPresence(target);
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExtensionToastPill::paintEvent(QPaintEvent*)
{
    const double presence = std::clamp(m_presence, 0.0, 1.0);
    if (presence <= 0)
        return;
    QPainter painter(this);
    if (presence >= 1) {
        paintPill(painter);
        return;
    }
    // Coming or going: the whole pill, drawn once at full size, faded and scaled from the
    // middle of its leading edge.
    const double ratio = devicePixelRatioF();
    // Drawn into one picture first so that the layers fade together. With the opacity set on the
    // painter directly, overlapping parts would show through each other.
    QImage whole((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(ratio);
    whole.fill(Qt::transparent);
    {
        QPainter offscreen(&whole);
        paintPill(offscreen);
    }
    // At a presence of 0.5 the scale is 0.75. A pill 36 high is then 27 high and starts 4.5 lower,
    // which keeps it centred vertically while its left edge stays at 0.
    const double scale = 0.5 + 0.5 * presence;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(presence);
    painter.drawImage(QRectF(0, height() / 2.0 * (1 - scale), width() * scale, height() * scale), whole);
}

void ExtensionToastPill::paintPill(QPainter& painter)
{
    const auto& env = m_environment;
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point, so that the border line, 1 wide and centred on its path, falls on
    // whole points and is not cut off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor colour = tint();
    const double side = env.scaled(36);
    // The kit's glass, lit while the pointer is over it (the glass is interactive), under the
    // tint's glow and rim.
    const QPainterPath capsule = kit::capsulePath(bounds);
    const kit::DynamicColor& rest = kit::DesignTokens::panelTint();
    const kit::DynamicColor& lit = kit::DesignTokens::buttonFill();
    // Mixes the resting and the lit colour for both themes by the hover amount; paintGlass then
    // picks the one it needs.
    const kit::DynamicColor glass{kit::mixPerceptual(rest.dark, lit.dark, m_hoverAmount),
                                  kit::mixPerceptual(rest.light, lit.light, m_hoverAmount)};
    kit::paintGlass(painter, capsule, env, glass);
    // The glow is centred behind the icon and fades out at 150 points, so in a long pill the tint
    // stays at the leading end.
    QRadialGradient glow(QPointF(side / 2, bounds.center().y()), 150);
    auto faded = [&](double alpha) {
        QColor c = colour;
        c.setAlphaF(float(alpha));
        return c;
    };
    glow.setColorAt(0, faded(0.14));
    glow.setColorAt(0.5, faded(0.03));
    glow.setColorAt(1, Qt::transparent);
    painter.fillPath(capsule, glow);
    QLinearGradient border(bounds.topLeft(), bounds.topRight());
    border.setColorAt(0, faded(0.25));
    border.setColorAt(0.5, faded(0.06));
    border.setColorAt(1, Qt::transparent);
    painter.setPen(QPen(QBrush(border), 1));
    painter.drawPath(capsule);

    const QRectF icon = iconRect();
    const QColor secondary = env.isDark() ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
    const QColor primary = env.isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // The style's symbol and the dismissing cross fade into each other with the hover.
    if (m_hoverAmount < 1) {
        // Keeps the opacity and the rotation of the spinner away from the texts painted below.
        painter.save();
        painter.setOpacity(1 - m_hoverAmount);
        if (m_toast.style == ExtensionToast::Style::Animated) {
            // The indicator's spokes light one after another: the glyph turns a spoke a step.
            painter.translate(icon.center());
            painter.rotate(45.0 * m_spinnerStep);
            painter.translate(-icon.center());
        }
        kit::drawSymbol(painter,
                        m_toast.style == ExtensionToast::Style::Success   ? QStringLiteral("checkmark")
                        : m_toast.style == ExtensionToast::Style::Failure ? QStringLiteral("exclamationmark")
                                                                          : QStringLiteral("progress.indicator"),
                        icon, colour);
        painter.restore();
    }
    if (m_hoverAmount > 0) {
        painter.save();
        painter.setOpacity(m_hoverAmount);
        kit::drawSymbol(painter, QStringLiteral("xmark"), icon, secondary, 600);
        painter.restore();
    }
    QFont font = env.font(kit::DesignTokens::calloutMediumFont);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    double x = side;
    const QRectF button = buttonRect();
    // Where the texts have to end. With a button that is 17 points before it at a scale of 1,
    // which leaves 8 on each side of the divider's 1 point.
    const double limit = button.isNull() ? width() - env.scaled(12) : button.left() - 2 * env.scaled(8) - 1;
    // Draws one text and moves x past it. The width is cut to what is left before the limit, so a
    // long title shortens itself first and may leave the message no room at all.
    auto text = [&](const QString& value, const QColor& pen) {
        const double w = std::min(metrics.horizontalAdvance(value), std::max(0.0, limit - x));
        painter.setPen(pen);
        painter.drawText(QRectF(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(value, Qt::ElideRight, w));
        x += w + env.scaled(8);
    };
    text(m_toast.title, primary);
    if (m_toast.message && !m_toast.message->isEmpty())
        text(*m_toast.message, secondary);
    if (const auto title = buttonTitle()) {
        const double dividerHeight = 0.7 * env.scaled(20);
        painter.fillRect(QRectF(button.left() - env.scaled(8) - 1, bounds.center().y() - dividerHeight / 2, 1, dividerHeight),
                         env.isDark() ? QColor(255, 255, 255, 51) : QColor(0, 0, 0, 46));
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        painter.setFont(bold);
        painter.setPen(primary);
        painter.drawText(button, Qt::AlignCenter, *title);
    }
}

void ExtensionToastPill::mousePressEvent(QMouseEvent* event)
{
    // The capsule is the hit shape: a click beside its round ends goes to what lies below.
    if (!kit::capsulePath(QRectF(rect())).contains(event->position())) {
        event->ignore();
        return;
    }
    const QRectF button = buttonRect();
    // The target is 4 points wider than the label on each side and as high as the pill, which
    // makes it easier to hit.
    if (!button.isNull() && button.adjusted(-4, 0, 4, 0).contains(event->position())) {
        if (m_toast.style == ExtensionToast::Style::Failure) {
            if (m_callbacks.copy)
                m_callbacks.copy(copyText(m_toast));
            m_copied = true;
            update();
            QPointer<ExtensionToastPill> self(this);
            // Brings the label back after 1.2 seconds. The timer ends with the pill, so it cannot
            // touch one that has been deleted.
            QTimer::singleShot(1200, this, [self] {
                if (self) {
                    self->m_copied = false;
                    self->update();
                }
            });
        } else if (m_toast.primaryAction && m_callbacks.action) {
            m_callbacks.action(m_toast.primaryAction->token);
        }
        // A press on the button ends here even if no callback was set for it, so it never
        // dismisses the toast by accident.
        return;
    }
    // Any place on the capsule other than the button dismisses, not just the cross that the hover
    // shows.
    if (m_callbacks.dismiss)
        m_callbacks.dismiss();
}

void ExtensionToastPill::enterEvent(QEnterEvent*)
{
    animateHover(true);
}

void ExtensionToastPill::leaveEvent(QEvent*)
{
    animateHover(false);
}

// ---- The dropdown's button

ExtensionAccessoryButton::ExtensionAccessoryButton(kit::KitEnvironment& environment, std::function<QString()> title,
                                                   std::function<void()> action, ExtensionAccessoryNotifier* notifier, QWidget* parent,
                                                   IconSource icon, ExtensionImageStore* images, std::function<bool()> isOpen)
    : QWidget(parent), m_environment(environment), m_title(std::move(title)), m_action(std::move(action)), m_icon(std::move(icon)),
      m_images(images), m_isOpen(std::move(isOpen))
{
    // A picture that arrives later is drawn when it comes.
    if (m_images)
        connect(m_images, &ExtensionImageStore::changed, this, qOverload<>(&QWidget::update));
    setObjectName(QStringLiteral("ExtensionAccessoryButton"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The title and the icon are read through functions, so the button cannot notice a change by
    // itself. The notifier tells it, and the width is fitted again.
    if (notifier)
        connect(notifier, &ExtensionAccessoryNotifier::changed, this, [this] {
            setFixedWidth(sizeHint().width());
            update();
        });
    setFixedSize(sizeHint());
}

// A title 80 wide needs 80 + 38 = 118 at a scale of 1, and 144 with an icon. A title is counted
// with at most 220; paintEvent shortens a longer one in the middle, which keeps its beginning and
// end readable.
double ExtensionAccessoryButton::widthFor(kit::KitEnvironment& environment, const QString& title, bool withIcon)
{
    const QFontMetricsF metrics(environment.font(kit::DesignTokens::calloutMediumFont));
    return std::min(environment.scaled(220), std::ceil(metrics.horizontalAdvance(title))) + environment.scaled(6 + 12 + 20)
         + (withIcon ? environment.scaled(20) + environment.scaled(6) : 0);
}

QSize ExtensionAccessoryButton::sizeHint() const
{
    return QSize(int(widthFor(m_environment, m_title ? m_title() : QString(), m_icon && m_icon())), int(m_environment.scaled(28)));
}

void ExtensionAccessoryButton::paintEvent(QPaintEvent*)
{
    const auto& env = m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    static const auto chrome = kit::dynamicOverlayColor(0.08, 0.06);
    launcher_ui::fillRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), env.scaled(7), env.color(chrome));
    const QColor colour = env.isDark() ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
    const QFont font = env.font(kit::DesignTokens::calloutMediumFont);
    painter.setFont(font);
    painter.setPen(colour);
    const double chevron = env.scaled(12);
    double left = env.scaled(10);
    if (const auto icon = m_icon ? m_icon() : std::nullopt) {
        const double side = env.scaled(20);
        paintExtensionImage(painter, QRectF(left, height() / 2.0 - side / 2, side, side), icon, m_images, colour);
        left += side + env.scaled(6);
    }
    // The text gets what remains between the icon and the chevron, so it shrinks along with the
    // button if that is made narrower.
    const QRectF text(left, 0, width() - left - chevron - env.scaled(12), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(m_title ? m_title() : QString(), Qt::ElideMiddle, text.width()));
    // The menu opens below the field, so an open menu points the chevron up.
    kit::drawSymbol(painter, m_isOpen && m_isOpen() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                    QRectF(width() - env.scaled(8) - chevron, height() / 2.0 - chevron / 2, chevron, chevron), colour);
}

void ExtensionAccessoryButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_action)
        m_action();
}

// ---- The view

ExtensionCommandView::~ExtensionCommandView()
{
    // The kept list and form live on for the next view, unless that one has taken them already.
    clear();
}

// Empties the view but spares the list and the form that were lent to it. They have to leave the
// layout before the loop below, which deletes whatever is still in it.
void ExtensionCommandView::clear()
{
    // The parent is checked because another view may have adopted the widget in the meantime.
    // Taking it away from there would empty that view.
    for (QWidget* kept : {static_cast<QWidget*>(m_keptList.data()), m_keptForm.data()})
        if (kept && kept->parent() == this) {
            layout()->removeWidget(kept);
            kept->hide();
            // Without a parent the widget survives this view, whose destructor deletes its
            // remaining children.
            kept->setParent(nullptr);
        }
    m_keptList = nullptr;
    m_keptForm = nullptr;
    // takeAt hands over the layout item but not its widget. The item is deleted at once, and the
    // widget later, since one of its events may be what led here.
    while (QLayoutItem* item = layout()->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_list = nullptr;
    m_detail = nullptr;
}

ExtensionCommandView::ExtensionCommandView(kit::KitEnvironment& environment, ExtensionImageStore* images, Input input,
                                           Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_images(images)
{
    setObjectName(QStringLiteral("ExtensionCommandView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the layout to be in place, because clear and build both work on it.
    show(std::move(input), std::move(callbacks));
}

// Makes the widgets for a shape in an emptied view and leaves m_list and m_detail set where they
// exist. It does not fill them: show does that right after, for a new shape and an unchanged one
// alike.
void ExtensionCommandView::build(const Shape& shape, Input& input)
{
    auto& environment = m_environment;
    auto* layout = static_cast<QHBoxLayout*>(QWidget::layout());
    switch (shape.choice.kind) {
    case ExtensionContentChoice::Kind::failure: layout->addWidget(failureView(environment, shape.choice.text, input.scheduler, this)); break;
    case ExtensionContentChoice::Kind::form:
        if (input.form) {
            // Remembered so that clear gives the form back instead of deleting it. A widget that
            // gets a new parent is hidden by Qt, hence the setVisible below.
            m_keptForm = input.form;
            input.form->setParent(this);
            layout->addWidget(input.form);
            input.form->setVisible(true);
            break;
        }
        layout->addWidget(emptyState(environment, shape.choice.text, this));
        break;
    case ExtensionContentChoice::Kind::empty: layout->addWidget(emptyState(environment, shape.choice.text, this)); break;
    case ExtensionContentChoice::Kind::list: {
        // A list that the caller keeps is taken over together with its cached rows and its scroll
        // position. Only when there is none does this view make its own, which clear then deletes.
        ExtensionListView* list = input.keptList;
        if (list) {
            list->setParent(this);
            m_keptList = list;
        } else {
            list = new ExtensionListView(environment, m_images, this);
        }
        // A kept list may still be held to the fixed width it had beside a detail pane, so the
        // limits are lifted before the shape decides on them again.
        list->setMinimumWidth(0);
        list->setMaximumWidth(QWIDGETSIZE_MAX);
        m_list = list;
        if (!shape.detailPane) {
            layout->addWidget(list);
            break;
        }
        list->setFixedWidth(int(environment.scaled(290)));
        layout->addWidget(list);
        auto* separator = new QFrame(this);
        separator->setFrameShape(QFrame::VLine);
        separator->setFixedWidth(1);
        separator->setStyleSheet(QStringLiteral("color: %1;").arg(environment.color(kit::DesignTokens::textTertiary()).name(QColor::HexArgb)));
        layout->addWidget(separator);
        m_detail = new ExtensionDetailView(environment, m_images, this);
        layout->addWidget(m_detail, 1);
        break;
    }
    case ExtensionContentChoice::Kind::detail:
        m_detail = new ExtensionDetailView(environment, m_images, this);
        layout->addWidget(m_detail);
        break;
    }
}

// Chooses the shape for the input, rebuilds the widgets if that shape or a lent widget changed,
// and then passes the data on. input.screen must be set, as it is read straight away.
void ExtensionCommandView::show(Input input, Callbacks callbacks)
{
    const ExtensionScreen& screen = *input.screen;
    m_choice = ExtensionContentChoice::choose(input.state, screen);
    // A grid beside its detail is the narrow list, as a list is. With no items there is no
    // detail to show: the empty state takes the whole view.
    const Shape shape{m_choice, m_choice.kind == ExtensionContentChoice::Kind::list && screen.showsDetail && !screen.items.empty()};
    // The form and the list can be exchanged while the shape stays equal, so their identity is
    // compared as well. An input without a kept list accepts the list already in use.
    const bool sameForm = shape.choice.kind != ExtensionContentChoice::Kind::form || input.form == m_keptForm.data();
    const bool sameList = shape.choice.kind != ExtensionContentChoice::Kind::list || !input.keptList || input.keptList == m_list.data();
    // The old widgets have to be cleared before the new ones are built. When nothing changed they
    // stay, which keeps scroll positions and focus through ordinary renders.
    if (m_shape != shape || !sameForm || !sameList) {
        clear();
        build(shape, input);
        m_shape = shape;
    }
    if (m_list) {
        m_list->show(input.screen, input.selection, input.assetsPath, input.scroll, std::move(callbacks));
        m_list->setVisible(true);
    }
    if (m_detail && shape.detailPane) {
        // A selection of -1 or one past the items gives no node. The pane is then told to show
        // nothing, which also removes the detail of the item selected before.
        const RenderNode* node = input.selection >= 0 && input.selection < std::int64_t(screen.items.size())
                                   ? screen.items[size_t(input.selection)].node().node(QStringLiteral("detail"))
                                   : nullptr;
        // An item without a detail leaves the pane empty.
        m_detail->show(node ? node->string(QStringLiteral("markdown")) : std::nullopt, node ? node->node(QStringLiteral("metadata")) : nullptr,
                       true, input.assetsPath, node && node->boolean(QStringLiteral("isLoading")).value_or(false));
    } else if (m_detail) {
        // A screen that is itself a detail takes its texts from the root node. Its metadata stands
        // in a column beside the markdown, while a list's pane above stacks it underneath.
        const RenderNode* root = screen.root ? &*screen.root : nullptr;
        m_detail->show(root ? root->string(QStringLiteral("markdown")) : std::nullopt,
                       root ? root->node(QStringLiteral("metadata")) : nullptr, false, input.assetsPath, screen.isLoading);
    }
}

// ---- The toast slot

ExtensionToastSlot::ExtensionToastSlot(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("ExtensionToastSlot"));
    setVisible(false);
}

// Shows the last toast of the list, or none when showing is off. What happens depends on the id:
// the same one updates the pill in place, and another one sends the old pill off and brings in a
// new one.
void ExtensionToastSlot::setToasts(const std::vector<ExtensionToast>& toasts, bool showing, ExtensionToastCallbacks callbacks)
{
    std::optional<ExtensionToast> shown;
    if (showing && !toasts.empty())
        shown = toasts.back();
    // The pill belongs to its toast's id: the same toast with new contents is drawn anew in the
    // same pill, with its hover and its Copied label, and nothing animates.
    const auto idOf = [](const std::optional<ExtensionToast>& toast) { return toast ? std::optional(toast->id) : std::nullopt; };
    // Also true when there was no toast and there still is none. The test for the pill makes sure
    // that one is built if it is gone although the toast has stayed.
    if (idOf(shown) == idOf(m_toast) && (m_pill || !shown)) {
        if (shown && *shown != *m_toast) {
            m_toast = shown;
            m_pill->setToast(*shown);
            place();
        }
        return;
    }
    if (m_pill) {
        // Runs before the slot is hidden below, because a leaving pill is moved to the slot's
        // parent and would otherwise vanish together with the slot.
        depart(m_pill, shown.has_value());
        m_pill = nullptr;
    }
    m_toast = shown;
    if (!shown) {
        setVisible(false);
        return;
    }
    ExtensionToastPill::Callbacks pillCallbacks;
    // The button's task runs on a later turn, so that a press returns at once.
    if (callbacks.action)
        pillCallbacks.action = [action = callbacks.action](const QString& token) {
            // Bound to the application and not to the pill, so the action still runs if the press
            // has led to the pill's removal by then.
            QTimer::singleShot(0, QCoreApplication::instance(), [action, token] { action(token); });
        };
    if (callbacks.dismiss)
        pillCallbacks.dismiss = [dismiss = callbacks.dismiss, id = shown->id] { dismiss(id); };
    pillCallbacks.copy = callbacks.copy;
    m_pill = new ExtensionToastPill(m_environment, *shown, std::move(pillCallbacks), this);
    place();
    setVisible(true);
    // Set to 0 before the pill is shown, so its first frame is empty and the spring brings it in
    // from there.
    m_pill->setPresence(0);
    m_pill->show();
    m_pill->springPresence(1);
}

void ExtensionToastSlot::depart(ExtensionToastPill* pill, bool replaced)
{
    // A pill on its way out takes no more clicks; they reach what lies under it.
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (replaced) {
        // Under the toast that takes its place.
        pill->lower();
    } else if (QWidget* host = parentWidget()) {
        // The slot steps aside at once, so that the footer's own group is back and takes clicks;
        // the pill goes away over it.
        const QRect at(mapToParent(pill->pos()), pill->size());
        // The position was mapped to the host's coordinates before this call, because the new
        // parent changes what pos() refers to. Changing the parent also hides the pill, so it is
        // shown again.
        pill->setParent(host);
        pill->setGeometry(at);
        pill->show();
        pill->raise();
    } else {
        // Without a parent there is no surface to fade on once the slot is hidden, so the pill
        // goes without an animation.
        pill->deleteLater();
        return;
    }
    // The pill now belongs to its parent and may be deleted with it before the animation ends, so
    // the callback checks that it is still there.
    QPointer<ExtensionToastPill> guard(pill);
    pill->springPresence(0, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

void ExtensionToastSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ExtensionToastSlot::place()
{
    if (!m_pill)
        return;
    // Leading-aligned, with room kept on its trailing side.
    const int room = std::max(0, width() - int(m_environment.scaled(8)));
    // In a slot 300 wide at a scale of 1 the room is 292. A pill that would like 320 is cut to
    // that and shortens its texts, and a smaller one keeps its own width.
    const QSize hint = m_pill->sizeHint();
    const QSize size(std::min(hint.width(), room), std::min(hint.height(), std::max(height(), hint.height())));
    m_pill->setGeometry(QRect(QPoint(0, (height() - size.height()) / 2), size));
}

} // namespace kv::extensions
