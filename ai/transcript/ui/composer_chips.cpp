/*
 * Draws the small pieces of a chat composer: a capsule with a symbol, a thumbnail decoded from
 * image bytes, and an attachment pill with a name and a remove button. The attachment chip builds
 * its row once in its constructor, choosing a document symbol or a thumbnail, and afterwards only
 * pushes hover colours to its button. Clicking that button emits a signal; the chip does not
 * delete itself. The widgets keep a bare pointer to the environment and read colours and metrics
 * through it when painting, so the environment must outlive them.
 */
#include "ai/transcript/ui/composer_chips.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>

namespace kv {

namespace {

// Looks the text up under the fixed context "ChatComposer", so translations must be filed there.
// Callers fill %1 after the lookup, which lets a translation move the placeholder.
QString composerText(const char* text)
{
    return QCoreApplication::translate("ChatComposer", text);
}


// The symbol at the callout font's size.
double composerSymbolSide(const kit::KitEnvironment& env)
{
    // Rounding up gives a whole number: a font height of 16 gives 13.6, hence 14. The int cast in
    // ComposerChip::sizeHint therefore loses nothing.
    return std::ceil(QFontMetricsF(env.font(kit::FontToken{kit::TextStyle::callout})).height() * 0.85);
}

// A symbol drawn centred in its frame.
class ComposerSymbolFace : public QWidget {
public:
    ComposerSymbolFace(QString symbol, QColor color, double side, QSize frame, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_color(color), m_side(side)
    {
        setFixedSize(frame);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shrinks the symbol to the frame when the font makes it larger: a side of 20 in an 18 by
        // 18 frame is drawn at 18, so it is not cut off.
        const double side = std::min({m_side, double(width()), double(height())});
        kit::drawSymbol(painter, m_symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
    double m_side;
};

// A button painted as a bare cross. It tracks no hover itself: its owner sets the colour, and must
// do so before the first paint because m_color starts out as an invalid QColor.
class ComposerCrossButton : public QAbstractButton {
public:
    ComposerCrossButton(int side, QWidget* parent) : QAbstractButton(parent) { setFixedSize(side, side); }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The cross keeps its 9-point semibold face at every interface scale.
        const double side = 9 * 0.8;
        kit::drawSymbol(painter, QStringLiteral("xmark"), QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_color,
                        QFont::DemiBold);
    }

private:
    QColor m_color;
};

} // namespace

// --- addressed to ---

ComposerChip::ComposerChip(QString symbol, QString label, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_label(std::move(label)), m_environment(&environment),
      m_scheduler(std::make_unique<QtScheduler>(this))
{
    kit::KitEnvironment& env = environment;
    // sizeHint reads m_environment, which the initialiser list has already set. The size is fixed
    // here once, while paintEvent asks for the symbol side again on each paint.
    setFixedSize(sizeHint());
    setAccessibleName(composerText("Addressed to %1").arg(m_label));
    kit::attachTooltip(this, kit::TooltipLabel::text(tooltipText()), kit::TooltipAlignment::center, kit::TooltipEdge::bottom, false,
                       env, *m_scheduler);
}

ComposerChip::~ComposerChip()
{
    // The tooltip's timers live on the scheduler, which goes with the members, before the children.
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

QString ComposerChip::tooltipText() const
{
    return composerText("Offers only %1's tools").arg(m_label);
}

// Needs only metrics, no chip, so a caller can reserve the width beforehand. Where scaledInt
// leaves numbers unchanged this is 16 + 2 * 6 = 28.
int ComposerChip::widthFor(const kit::InterfaceMetrics& metrics)
{
    return metrics.scaledInt(16) + 2 * metrics.scaledInt(6);
}

QSize ComposerChip::sizeHint() const
{
    const kit::KitEnvironment& env = *m_environment;
    return {widthFor(env.metrics()), int(composerSymbolSide(env)) + 2 * env.metrics().scaledInt(2)};
}

void ComposerChip::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bounds(rect());
    // A corner radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, env.color(kit::dynamicOverlayColor(0.10, 0.08)));
    const double side = composerSymbolSide(env);
    kit::drawSymbol(painter, m_symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                    env.color(kit::dynamicOverlayColor(0.6, 0.6)));
}

// --- an image's picture ---

ComposerThumbnail::ComposerThumbnail(QByteArray data, QUuid id, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_data(std::move(data)), m_id(id), m_environment(&environment)
{
    const int side = environment.metrics().scaledInt(18);
    setFixedSize(side, side);
}

// Puts decoding off until the widget is first shown, so a thumbnail that never appears costs no
// decode. m_queued covers a hide and show before the timer fires, and m_loaded covers later shows;
// together they keep the decode to one run.
void ComposerThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loaded || m_queued)
        return;
    m_queued = true;
    // A zero timer lets the show event return before the decode, which still runs on this widget's
    // thread. Passing this as context drops the callback if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        // Set before the result is known, so bytes that fail to decode are not tried again and the
        // placeholder stays.
        m_loaded = true;
        QImage image = m_data.isEmpty() ? QImage() : QImage::fromData(m_data);
        // m_image is filled only with a usable picture, which is why paintEvent needs no check
        // beyond whether it is set.
        if (!image.isNull())
            m_image = std::move(image);
        update();
    });
}

void ComposerThumbnail::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(clip);
    if (!m_image) {
        const double side = composerSymbolSide(env);
        kit::drawSymbol(painter, QStringLiteral("photo"), QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                        palette().color(QPalette::WindowText));
        return;
    }
    // Fills the square and lets the longer side overflow evenly. A 400 by 200 picture in an 18 by
    // 18 widget becomes 36 by 18, drawn from x = -9, and the clip cuts both sides.
    const QSizeF drawn = QSizeF(m_image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()), *m_image);
}

// --- a staged attachment ---

QString AttachmentChip::shortenedName(const QString& name)
{
    // Counted in characters as a user sees them: an emoji or a letter with its marks is one.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    // toNextBoundary returns -1 past the end, which stops the loop. An empty name yields no
    // entries and is returned as it is.
    for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary())
        ends.push_back(at);
    const size_t count = ends.size();
    if (count <= 16)
        return name;
    // Each entry is the offset just after a character, so ends[8] keeps the first 9 and ends[count
    // - 7] leaves the last 6, which usually saves the file extension. With the ellipsis the result
    // is 16 long: of 17 characters, the 10th and 11th are dropped.
    return name.left(ends[8]) + QStringLiteral("…") + name.mid(ends[count - 7]);
}

AttachmentChip::AttachmentChip(const ChatAttachment& attachment, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_id(attachment.id), m_name(attachment.name), m_environment(&environment)
{
    kit::KitEnvironment& env = environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const QColor muted = env.color(kit::dynamicOverlayColor(0.6, 0.6));
    auto* layout = new QHBoxLayout(this);
    const int pad = metrics.scaledInt(3);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(metrics.scaledInt(6));
    const int icon = metrics.scaledInt(18);
    // An attachment without a document is treated as an image and shown from its preview bytes.
    // Among documents, PDF has its own symbol and every other type shares the plain one.
    if (attachment.document) {
        m_documentSymbol = attachment.document->mimeType == QStringLiteral("application/pdf") ? QStringLiteral("doc.richtext")
                                                                                              : QStringLiteral("doc.plaintext");
        layout->addWidget(new ComposerSymbolFace(m_documentSymbol, muted, composerSymbolSide(env), QSize(icon, icon), this), 0, Qt::AlignVCenter);
    } else {
        m_thumbnail = new ComposerThumbnail(attachment.preview, attachment.id, environment, this);
        QPalette ink = m_thumbnail->palette();
        ink.setColor(QPalette::WindowText, muted);
        m_thumbnail->setPalette(ink);
        layout->addWidget(m_thumbnail, 0, Qt::AlignVCenter);
    }
    auto* name = new QLabel(shortenedName(m_name), this);
    name->setObjectName(QStringLiteral("AttachmentChipName"));
    name->setFont(env.font(kit::FontToken{kit::TextStyle::callout}));
    // Without this, QLabel guesses the format, and a file name containing markup could be rendered
    // as rich text.
    name->setTextFormat(Qt::PlainText);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, muted);
    name->setPalette(namePalette);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    auto* cross = new ComposerCrossButton(metrics.scaledInt(14), this);
    cross->setObjectName(QStringLiteral("AttachmentChipRemove"));
    // The tooltip and accessible names carry the full name, since the label may show a shortened
    // one.
    cross->setToolTip(composerText("Remove %1").arg(m_name));
    cross->setAccessibleName(composerText("Remove %1").arg(m_name));
    connect(cross, &QAbstractButton::clicked, this, &AttachmentChip::removeRequested);
    m_remove = cross;
    cross->setColor(crossColor());
    layout->addWidget(cross, 0, Qt::AlignVCenter);
    setAccessibleName(composerText("Attached %1").arg(m_name));
}

// Returns the text on the label, possibly shortened, not m_name. The lookup depends on the object
// name given in the constructor; the result is not checked for null, so the two must change
// together.
QString AttachmentChip::shownName() const
{
    return findChild<QLabel*>(QStringLiteral("AttachmentChipName"))->text();
}

QColor AttachmentChip::crossColor() const
{
    const kit::KitEnvironment& env = *m_environment;
    return m_hovered ? env.color(kit::dynamicOverlayColor(1, 1)) : env.color(kit::dynamicOverlayColor(0.4, 0.42));
}

void AttachmentChip::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const double radius = env.metrics().scaled(8);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, env.color(kit::dynamicOverlayColor(0.10, 0.08)));
}

// Qt sends the parent no leave event when the pointer moves onto a child, so the cross stays
// highlighted while the pointer is over it or anywhere else on the chip.
void AttachmentChip::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    // The cast holds because the constructor stores a ComposerCrossButton in m_remove. m_hovered
    // must change first, as crossColor reads it.
    static_cast<ComposerCrossButton*>(m_remove)->setColor(crossColor());
}

void AttachmentChip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    static_cast<ComposerCrossButton*>(m_remove)->setColor(crossColor());
}

} // namespace kv
