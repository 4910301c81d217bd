/*
 * Lays out and paints what a message shows around its text: source chips, document capsules and
 * image thumbnails. A source chip works out one layout afresh from its font and the environment's
 * metrics for its size hint, its shortened texts and its painting, so these agree without a cache.
 * The sources view builds the chips from a list of references and, when the environment changes,
 * hands them a new font and has them measured again. A click passes the chip's hit test, then the
 * button's clicked signal, and ends in the web link opener. Each widget keeps a pointer to the
 * environment, which must outlive it.
 */
#include "ai/transcript/ui/chat_sources_view.h"

#include "palette/kit/ui/web_link_opening.h"

#include "ai/transcript/ui/chat_suggestion_chips.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// With no translation installed the text comes back as given, its placeholders intact, so callers
// fill in the arguments after the lookup and not before.
QString sourcesText(const char* text)
{
    return QCoreApplication::translate("ChatTranscript", text);
}


// Not scaled with the interface size, unlike the badge and the gaps beside it.
constexpr int kTitleMaxWidth = 200;

// An advance of 57.2 gives 58 + 1 = 59.
int sourceTextWidth(const QFont& font, const QString& text)
{
    // Rounded up, with a pixel to spare: eliding measures in fractions and must not cut a text that fits.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

} // namespace

// --- a source ---

ChatSourceChip::ChatSourceChip(int index, ChatReference reference, kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractButton(parent), m_index(index), m_reference(std::move(reference)),
      m_host(ChatReference::hostLabel(m_reference.url)), m_environment(&environment)
{
    // The layout measures with font(), so this font decides the chip's size as well as its look;
    // ChatSourcesView sets it again when the environment changes.
    setFont(environment.font(kit::FontToken{kit::TextStyle::callout}));
    setCursor(Qt::PointingHandCursor);
    // Without tracking, moves arrive only while a button is held, and the hover could not change
    // as the pointer passes between a corner and the chip's shape.
    setMouseTracking(true);
    // Reached with Tab (a click opens the address and leaves the focus where it was).
    setFocusPolicy(Qt::TabFocus);
    // Fully encoded, the address shows spaces and non-ASCII letters as percent codes and an
    // international host in its ASCII form.
    setToolTip(m_reference.url.toString(QUrl::FullyEncoded));
    // The host is read out even where the chip does not show it.
    setAccessibleName(sourcesText("Source %1: %2, %3").arg(index).arg(m_reference.title, m_host));
    // The button emits clicked for Space as well as for the mouse, so both open the page here.
    connect(this, &QAbstractButton::clicked, this, [this] { kit::openWebLinkFromWindow(m_reference.url, this); });
}

// Asked of the environment at each use, so the badge follows a new interface size without being
// told, unlike the font stored in the widget.
QFont ChatSourceChip::badgeFont() const
{
    return m_environment->font(kit::FontToken{kit::TextStyle::caption});
}

// A title that needs 64 gets 64; one that needs 340 gets 200 and is drawn shortened.
int ChatSourceChip::titleWidth() const
{
    return std::min(kTitleMaxWidth, sourceTextWidth(font(), m_reference.title));
}

// Places badge, title and host from left to right at the widths they ask for. The chip's real
// width plays no part, so shownHost() has to fit the host into what is left.
ChatSourceChip::Layout ChatSourceChip::layout() const
{
    const kit::InterfaceMetrics metrics = m_environment->metrics();
    const QMargins pad = ChatChipSurface::padding(metrics, true);
    const int badgeSide = metrics.scaledInt(18);
    const int gap = metrics.scaledInt(8);
    const QFontMetricsF line(font());
    // The taller of badge and text line sets the row's height; the badge is centred in it below,
    // and the texts are centred when drawn.
    const int content = std::max(badgeSide, int(std::ceil(line.height())));
    const int top = pad.top();
    Layout out;
    // Digits of one width (the widest digit's), so a number's badge is as wide as any other of
    // as many digits.
    const QFontMetricsF digits(badgeFont());
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, digits.horizontalAdvance(QChar(digit)));
    // With a widest digit of 6.3, one digit needs 7 + 1 = 8 and fits a badge 18 wide; three digits
    // need 19 + 1 = 20, and the badge widens to 20.
    const int numberWidth = int(std::ceil(widest * QString::number(m_index).size())) + 1;
    const int badgeWidth = std::max(badgeSide, numberWidth);
    out.badge = QRect(pad.left(), top + (content - badgeSide) / 2, badgeWidth, badgeSide);
    // QRect::right() is the last column inside, hence the + 1. With a padding of 6, a badge 18
    // wide and a gap of 8, the badge ends at column 23 and the title starts at 32.
    out.title = QRect(out.badge.right() + 1 + gap, top, titleWidth(), content);
    // A host equal to the title leaves out.host a null rectangle, which the other methods read as
    // "not shown". The comparison is exact: a title that differs just in its case keeps the host
    // beside it.
    if (m_host != m_reference.title)
        out.host = QRect(out.title.right() + 1 + gap, top, sourceTextWidth(font(), m_host), content);
    return out;
}

QRect ChatSourceChip::badgeRect() const
{
    return layout().badge;
}

// The minimum size is this same size, so a layout that honours it gives the host its full room.
QSize ChatSourceChip::sizeHint() const
{
    const kit::InterfaceMetrics metrics = m_environment->metrics();
    const QMargins pad = ChatChipSurface::padding(metrics, true);
    const Layout parts = layout();
    const int right = parts.host.isNull() ? parts.title.right() : parts.host.right();
    return {right + 1 + pad.right(), parts.title.bottom() + 1 + pad.bottom()};
}

QString ChatSourceChip::shownTitle() const
{
    // Cut to the title's own width in the layout, not to the chip's: in a chip that is too narrow
    // the host gives way, not the title.
    return QFontMetricsF(font()).elidedText(m_reference.title, Qt::ElideMiddle, layout().title.width());
}

QString ChatSourceChip::shownHost() const
{
    const Layout parts = layout();
    if (parts.host.isNull())
        return {};
    // Not placed yet: it gets the room it asks for.
    if (!testAttribute(Qt::WA_Resized))
        return m_host;
    // In a chip 220 wide with a right padding of 12 and the host starting at 150, 58 is left, and
    // a host that asks for 90 is cut to 58.
    const int room = std::min(parts.host.width(), width() - ChatChipSurface::padding(m_environment->metrics(), true).right()
                                                       - parts.host.left());
    // The room turns negative when the chip ends before the host would start.
    return QFontMetricsF(font()).elidedText(m_host, Qt::ElideRight, std::max(0, room));
}

void ChatSourceChip::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ChatChipSurface::paint(painter, QRectF(rect()), env.isDark(), m_hovered, isDown());
    if (hasFocus())
        ChatChipSurface::paintFocusRing(painter, QRectF(rect()), palette().color(QPalette::Highlight));
    const Layout parts = layout();
    // The largest circle that fits the badge's frame, behind the number.
    const double diameter = std::min(parts.badge.width(), parts.badge.height());
    // The centre is taken in fractions: for columns 6 to 23 QRect::center() would round down to
    // 14, while the true middle is 15.
    const QPointF centre = QRectF(parts.badge).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(env.color(kit::dynamicOverlayColor(0.10, 0.08)));
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    painter.setFont(badgeFont());
    painter.setPen(env.color(kit::dynamicOverlayColor(0.6, 0.6)));
    painter.drawText(parts.badge, Qt::AlignCenter, QString::number(m_index));
    // The number was drawn in the badge's font; the title and host were measured with the chip's
    // own and must be drawn with it.
    painter.setFont(font());
    painter.setPen(env.color(kit::dynamicOverlayColor(1, 1)));
    painter.drawText(parts.title, Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
    if (!parts.host.isNull()) {
        painter.setPen(env.color(kit::dynamicOverlayColor(0.40, 0.42)));
        painter.drawText(parts.host, Qt::AlignVCenter | Qt::AlignLeft, shownHost());
    }
}

void ChatSourceChip::enterEvent(QEnterEvent* event)
{
    // Entering the widget's rectangle is not yet a hover, as its corners lie outside the painted
    // shape.
    m_hovered = ChatChipSurface::contains(size(), event->position());
    update();
    QAbstractButton::enterEvent(event);
}

void ChatSourceChip::mouseMoveEvent(QMouseEvent* event)
{
    // Repaints when the pointer crosses the shape's edge, not at every move.
    if (const bool over = ChatChipSurface::contains(size(), event->position()); over != m_hovered) {
        m_hovered = over;
        update();
    }
    // The base class follows a held button here, raising the chip when the pointer is dragged off
    // it, so it needs the moves too.
    QAbstractButton::mouseMoveEvent(event);
}

// The base class asks this at press and release; with the same shape as the hover, a click in a
// corner that shows no hover opens nothing.
bool ChatSourceChip::hitButton(const QPoint& position) const
{
    return ChatChipSurface::contains(size(), position);
}

void ChatSourceChip::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- the sources ---

ChatSourcesView::ChatSourcesView(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(&environment)
{
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel(sourcesText("Sources"), this);
    layout->addWidget(m_heading, 0, Qt::AlignLeft);
    m_chips = new QWidget(this);
    m_flow = new ChatFlowLayout(environment.metrics().scaledInt(6), m_chips);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Declares that the height this widget needs depends on the width it gets.
    policy.setHeightForWidth(true);
    m_chips->setSizePolicy(policy);
    layout->addWidget(m_chips);
    // Needs the box layout, the heading and the flow layout, so it comes after all three.
    applyEnvironment();
    // The heading's shade and the sizes follow a light/dark switch and the interface size while
    // the reply shows (the chips paint with the environment as it is).
    kit::followEnvironment(this, environment, [this] {
        applyEnvironment();
        for (int i = 0; i < m_flow->count(); ++i)
            if (ChatSourceChip* shown = chip(i)) {
                shown->setFont(m_environment->font(kit::FontToken{kit::TextStyle::callout}));
                // The paddings and gaps in the size hint come from the metrics, so the layout has
                // to ask again even if the font came out the same.
                shown->updateGeometry();
            }
    });
}

void ChatSourcesView::applyEnvironment()
{
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    layout()->setContentsMargins(0, metrics.scaledInt(4), 0, 0);
    layout()->setSpacing(metrics.scaledInt(6));
    m_flow->setSpacing(metrics.scaledInt(6));
    m_heading->setFont(env.font(kit::FontToken{kit::TextStyle::callout, QFont::DemiBold}));
    // A changed copy of the heading's palette, so its other colours stay.
    QPalette palette = m_heading->palette();
    palette.setColor(QPalette::WindowText, env.color(kit::dynamicOverlayColor(0.40, 0.42)));
    m_heading->setPalette(palette);
}

void ChatSourcesView::setReferences(const std::vector<ChatReference>& references)
{
    // Keeping the chips also keeps the focus and hover they have. One changed reference or another
    // order rebuilds them all.
    if (references == m_references)
        return;
    m_references = references;
    // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
    // deleted. The chips go at once, so this must not run from a chip's own click.
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Numbers start at 1. An empty list leaves no chips, while the heading stays.
    for (size_t i = 0; i < references.size(); ++i)
        m_flow->addWidget(new ChatSourceChip(int(i) + 1, references[i], *m_environment, m_chips));
    updateGeometry();
}

// Counts from 0, so chip(0) is the source numbered 1. Null when the flow layout has no item there.
ChatSourceChip* ChatSourcesView::chip(int index) const
{
    QLayoutItem* item = m_flow->itemAt(index);
    return item ? qobject_cast<ChatSourceChip*>(item->widget()) : nullptr;
}

// --- a document ---

ChatDocumentChip::ChatDocumentChip(AIDocument document, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_document(std::move(document)), m_environment(&environment)
{
    setFont(environment.font(kit::FontToken{kit::TextStyle::callout}));
    setAccessibleName(sourcesText("Attached file %1").arg(m_document.name));
    // The capsule may shrink below its hint, down to minimumSizeHint(), but does not grow past it;
    // the height is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString ChatDocumentChip::symbol() const
{
    return m_document.mimeType == QStringLiteral("application/pdf") ? QStringLiteral("doc.richtext")
                                                                     : QStringLiteral("doc.plaintext");
}

QSize ChatDocumentChip::sizeHint() const
{
    const kit::InterfaceMetrics metrics = m_environment->metrics();
    const QFontMetricsF line(font());
    const int symbolSide = int(std::ceil(line.height()));
    // With nothing scaled, a line height of 16 and a name 80 wide: 12 + 16 + 4 + 80 = 112 wide and
    // 16 + 4 = 20 high.
    return {metrics.scaledInt(6) * 2 + symbolSide + metrics.scaledInt(4) + sourceTextWidth(font(), m_document.name),
            symbolSide + metrics.scaledInt(2) * 2};
}

QSize ChatDocumentChip::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // A hint of 112 by 20 may shrink to 60 by 20; a name so short that its hint is below three
    // heights keeps the hint.
    return {std::min(hint.width(), hint.height() * 3), hint.height()};
}

QString ChatDocumentChip::shownName() const
{
    const kit::InterfaceMetrics metrics = m_environment->metrics();
    const int symbolSide = int(std::ceil(QFontMetricsF(font()).height()));
    // The same sum as in paintEvent(), and the two must change together: at a width of 100 and a
    // line height of 16, both leave 68 for the name.
    const int room = width() - metrics.scaledInt(6) * 2 - symbolSide - metrics.scaledInt(4);
    return QFontMetricsF(font()).elidedText(m_document.name, Qt::ElideRight, std::max(0, room));
}

void ChatDocumentChip::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bounds(rect());
    // A radius of half the height makes the ends half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, env.color(kit::dynamicOverlayColor(0.10, 0.08)));
    const QColor muted = env.color(kit::dynamicOverlayColor(0.6, 0.6));
    const int symbolSide = int(std::ceil(QFontMetricsF(font()).height()));
    const int left = metrics.scaledInt(6);
    kit::drawSymbol(painter, symbol(), QRectF(left, (height() - symbolSide) / 2.0, symbolSide, symbolSide), muted);
    painter.setPen(muted);
    painter.setFont(font());
    const int textLeft = left + symbolSide + metrics.scaledInt(4);
    painter.drawText(QRect(textLeft, 0, width() - textLeft - left, height()), Qt::AlignVCenter | Qt::AlignLeft, shownName());
}

// --- an image ---

ChatImageThumbnail::ChatImageThumbnail(AIImage image, int edge, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_environment(&environment)
{
    // Fixed from the start, so the picture's arrival moves nothing around it.
    setFixedSize(edge, edge);
}

void ChatImageThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Being hidden and shown again queues no second decoding, and data that failed once is not
    // tried again.
    if (m_decodeDone || m_decodeQueued)
        return;
    // Decoded on the next turn once on screen: a transcript opening with many images shows its
    // rows first, each thumbnail holding its place.
    m_decodeQueued = true;
    // With this as the context, the call is dropped if the thumbnail is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_decodeQueued = false;
        // The format is found from the bytes themselves; the image's stated type is not consulted.
        QImage image = QImage::fromData(m_image.data);
        if (!image.isNull())
            m_decoded = std::move(image);
        // Set for failed data too: hasDecoded() says that the attempt is over, decoded() whether
        // there is a picture.
        m_decodeDone = true;
        update();
    });
}

void ChatImageThumbnail::paintEvent(QPaintEvent*)
{
    if (!m_decoded)
        return;
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = env.metrics().scaled(10);
    // The kit's continuous corners, which also cut off the filled image's overflow.
    painter.setClipPath(kit::roundedRectPath(QRectF(rect()), radius));
    // Filled: the shorter side spans the square, the overflow is cut by the clip.
    const QSizeF drawn = QSizeF(m_decoded->size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // A 40 by 80 image in a square of 96 is drawn 96 by 192 from a top of -48, so 48 is cut off
    // above and below.
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter.drawImage(target, *m_decoded);
}

} // namespace kv
