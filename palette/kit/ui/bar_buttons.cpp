/*
 * Draws the bar's buttons: a plain BarButton, a HeaderMenuButton with icon, title and chevron, and
 * a PlaceholderMenuButton with text and chevron. BarButton sizes itself from labelWidth and paints
 * a background and then paintLabel; HeaderMenuButton has its own version of that pair, and in both
 * classes the two must agree on sizes and gaps. ChevronTurn holds the animated angle, and its
 * `changed` signal repaints the button that owns it. Thumbnails and file icons may arrive after
 * the first paint, which then triggers another.
 */
#include "palette/kit/ui/bar_buttons.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace kv::kit {

// `compact` affects the first value alone, 6 instead of 8 before scaling.
BarButtonGeometry BarButtonGeometry::at(bool compact, double scale)
{
    const InterfaceMetrics m{scale};
    return {m.scaled(compact ? 6 : 8), m.scaled(28), m.scaled(8)};
}

// Selection wins over hover, and no value means that no background is painted.
std::optional<DynamicColor> barButtonFill(bool selected, bool hovered)
{
    if (selected)
        return DesignTokens::rowSelectedFill();
    if (hovered)
        return DesignTokens::rowHoverFill();
    return std::nullopt;
}

// Turns the token's two control points into a Bézier easing; the closing point (1, 1) makes the
// turn end exactly on its target. Each animation step stores the angle before it signals, so a
// repaint reads the new one.
ChevronTurn::ChevronTurn(QObject* parent) : QObject(parent)
{
    const TimingCurve curve = DesignTokens::chevronTurn();
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(curve.x1, curve.y1), QPointF(curve.x2, curve.y2), QPointF(1, 1));
    m_animation.setEasingCurve(easing);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        Q_EMIT changed();
    });
}

void ChevronTurn::setOpen(bool open, bool reduceMotion)
{
    const double target = open ? M_PI : 0.0;
    // Stopped first, so that the old run cannot go on writing to m_angle after a jump or a new
    // start.
    m_animation.stop();
    const double duration = Motion::effectiveDuration(DesignTokens::chevronTurn().duration);
    // With no motion wanted the angle jumps, and `changed` is still emitted, or the chevron would
    // not be repainted.
    if (reduceMotion || duration <= 0) {
        m_angle = target;
        Q_EMIT changed();
        return;
    }
    // Starts from the current angle, not from the far end: closing while the chevron stands at 1.2
    // radians runs from 1.2 to 0 without a jump.
    m_animation.setStartValue(m_angle);
    m_animation.setEndValue(target);
    // The token's duration is in seconds and Qt takes milliseconds: 0.2 becomes 200.
    m_animation.setDuration(int(duration * 1000));
    m_animation.start();
}

BarButton::BarButton(KitEnvironment& environment, QWidget* parent) : QAbstractButton(parent), m_environment(environment)
{
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followEnvironment(this, environment);
}

void BarButton::setChrome(BarButtonChrome chrome) { m_chrome = chrome; update(); }
void BarButton::setSelected(bool selected) { m_selected = selected; update(); }
// Compact changes the side padding and so the size hint, which the layout has to ask for again;
// chrome and selection change the paint alone.
void BarButton::setCompact(bool compact) { m_compact = compact; updateGeometry(); }
void BarButton::setSymbol(const QString& name)
{
    m_symbol = name;
    updateGeometry();
    update();
}

void BarButton::setTint(std::optional<DynamicColor> tint)
{
    m_tint = std::move(tint);
    update();
}

// Mirrors paintLabel: a symbol takes 14, plus 6 when text follows it. An unknown symbol takes no
// room, as drawSymbol returns false for it and the text then starts at the left edge.
double BarButton::labelWidth() const
{
    const QFontMetricsF fm(m_environment.font(DesignTokens::calloutMediumFont));
    double w = text().isEmpty() ? 0 : std::ceil(fm.horizontalAdvance(text()));
    if (!m_symbol.isEmpty() && symbolExists(m_symbol))
        w += m_environment.scaled(14) + (text().isEmpty() ? 0 : m_environment.scaled(6));
    return w;
}

QSize BarButton::sizeHint() const
{
    const auto g = BarButtonGeometry::at(m_compact, m_environment.metrics().scale);
    // The width is rounded up so that a fraction of a pixel does not cut the label's end.
    return QSize(int(std::ceil(labelWidth() + 2 * g.sidePadding)), int(g.height));
}

void BarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto g = BarButtonGeometry::at(m_compact, m_environment.metrics().scale);
    if (const auto fill = barButtonFill(m_selected, m_hovered)) {
        const QPainterPath shape = m_chrome == BarButtonChrome::capsule ? capsulePath(rect()) : roundedRectPath(rect(), g.radius);
        p.fillPath(shape, m_environment.color(*fill));
    }
    // Takes off the same side padding that sizeHint added, which leaves the label the width it
    // measured.
    paintLabel(p, QRectF(rect()).adjusted(g.sidePadding, 0, -g.sidePadding, 0));
}

void BarButton::paintLabel(QPainter& p, const QRectF& rect)
{
    const QColor colour = m_environment.color(m_tint ? *m_tint : DesignTokens::textSecondary());
    double x = rect.left();
    if (!m_symbol.isEmpty()) {
        const double s = m_environment.scaled(14);
        // The text moves right only when the symbol was really drawn.
        if (drawSymbol(p, m_symbol, QRectF(x, rect.center().y() - s / 2, s, s), colour))
            x += s + m_environment.scaled(6);
    }
    p.setFont(m_environment.font(DesignTokens::calloutMediumFont));
    p.setPen(colour);
    p.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void BarButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void BarButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// Thumbnails are requested at twice the scaled 20 of the icon square, 40 pixels at scale 1, which
// keeps them sharp on 2x screens.
HeaderMenuButton::HeaderMenuButton(KitEnvironment& environment, QWidget* parent)
    : BarButton(environment, parent), m_thumbnails(new MenuThumbnailLoader(int(std::ceil(environment.scaled(20) * 2)), this))
{
    connect(m_thumbnails, &MenuThumbnailLoader::loaded, this, qOverload<>(&QWidget::update));
    setChrome(BarButtonChrome::rounded);
    connect(&m_turn, &ChevronTurn::changed, this, qOverload<>(&QWidget::update));
}

HeaderMenuButton* HeaderMenuButton::reuse(KitEnvironment& environment, QWidget* parent, QWidget* kept, const QString& name,
                                          const QString& help, std::function<void()> clicked)
{
    // A match by name returns the old button as it is: its first help text and click handler stay,
    // and the ones passed now are dropped. The cast is unchecked, so a widget with this name must
    // be a HeaderMenuButton. A widget with another name is left to the caller.
    if (kept && kept->objectName() == name)
        return static_cast<HeaderMenuButton*>(kept);
    auto* button = new HeaderMenuButton(environment, parent);
    button->setObjectName(name);
    button->setHelp(help);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(clicked));
    return button;
}

void HeaderMenuButton::showChoice(const QString& title, const QString& symbol, bool open)
{
    setTitle(title);
    setIcon(PopoverMenuIcon::symbol(symbol), 14);
    setOpen(open, !Motion::animationsEnabled());
    update();
    // Comes after the title and icon are set, because the new size is computed from them.
    adjustSize();
}

void HeaderMenuButton::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
}

void HeaderMenuButton::setIcon(const PopoverMenuIcon& icon, double symbolSize)
{
    m_icon = icon;
    m_symbolSize = symbolSize;
    updateGeometry();
}

void HeaderMenuButton::setOpen(bool open, bool reduceMotion) { m_turn.setOpen(open, reduceMotion); }

// Gives 0 where no icon is to be drawn, which also drops the gap after it. Files and thumbnails
// get their 20 even before the image has loaded, so the title does not shift when it arrives.
double HeaderMenuButton::iconSide() const
{
    if (const auto* s = std::get_if<PopoverMenuIcon::Symbol>(&m_icon.value))
        return symbolExists(s->name) ? m_environment.scaled(m_symbolSize) : 0;
    if (std::holds_alternative<PopoverMenuIcon::Asset>(m_icon.value))
        return m_environment.scaled(12);
    if (m_icon.isBlank())
        return 0;
    return m_environment.scaled(20);
}

double HeaderMenuButton::labelWidth() const
{
    const double spacing = m_environment.scaled(6);
    const QFontMetricsF title(m_environment.font(DesignTokens::calloutMediumFont));
    const double chevron = m_environment.scaled(10);
    const double icon = iconSide();
    // At scale 1, a 14 symbol and a title 80 wide give 14 + 6 + 80 + 6 + 10 = 116.
    return (icon > 0 ? icon + spacing : 0) + std::ceil(title.horizontalAdvance(m_title)) + spacing + chevron;
}

void HeaderMenuButton::paintLabel(QPainter& p, const QRectF& rect)
{
    const QColor colour = m_environment.color(DesignTokens::textSecondary());
    const double spacing = m_environment.scaled(6);
    const double chevron = m_environment.scaled(10);
    double x = rect.left();
    const double icon = iconSide();
    if (icon > 0) {
        const QRectF square(x, rect.center().y() - icon / 2, icon, icon);
        if (const auto* s = std::get_if<PopoverMenuIcon::Symbol>(&m_icon.value))
            paintHeaderMenuSymbol(p, s->name, square, colour, m_environment.isDark());
        else if (const auto* a = std::get_if<PopoverMenuIcon::Asset>(&m_icon.value))
            drawSymbol(p, a->name, square, colour);
        else if (const auto* f = std::get_if<PopoverMenuIcon::File>(&m_icon.value))
            paintFileIcon(p, f->path, square);
        else if (const auto* t = std::get_if<PopoverMenuIcon::Thumbnail>(&m_icon.value)) {
            // Until the image is there the square stays empty; the loader's `loaded` signal brings
            // the next paint.
            if (auto image = m_thumbnails->image(t->id, t->data)) {
                // Saved and restored around the clip, which would otherwise also cut off the title
                // and the chevron.
                p.save();
                p.setClipPath(roundedRectPath(square, m_environment.scaled(6)));
                // Fills the square and lets the longer side stick out: an 80 × 40 image in a 20
                // square becomes 40 × 20, and the clip takes 10 off each side.
                const QSizeF src = QSizeF(image->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(square.center().x() - src.width() / 2, square.center().y() - src.height() / 2,
                                   src.width(), src.height()), *image);
                p.restore();
            }
        }
        x += icon + spacing;
    }
    // The title gives way in its middle; the chevron always stays.
    const double titleWidth = std::max(0.0, rect.right() - chevron - spacing - x);
    const QFont font = m_environment.font(DesignTokens::calloutMediumFont);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(x, rect.top(), titleWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(m_title, Qt::ElideMiddle, titleWidth));
    const QRectF chevronRect(rect.right() - chevron, rect.center().y() - chevron / 2, chevron, chevron);
    p.save();
    // The origin moves to the chevron's centre so that it turns in place; an angle of pi gives 180
    // degrees, pointing up.
    p.translate(chevronRect.center());
    p.rotate(m_turn.angle() * 180 / M_PI);
    drawSymbol(p, QStringLiteral("chevron.down"), QRectF(-chevron / 2, -chevron / 2, chevron, chevron), colour, 600);
    p.restore();
}

void HeaderMenuButton::paintFileIcon(QPainter& p, const QString& path, const QRectF& square)
{
    // The button's own source comes first, then the shared one. With neither, the path is not
    // recorded, so a later paint tries again.
    MenuIconSource* icons = m_icons ? m_icons : menuIconSource();
    if (!icons)
        return;
    // Asks once per path. Without this test each repaint would start another load, and the update
    // at the end of a load would start the next.
    if (m_loadingPath != path) {
        // A file whose icon the cache holds shows at once; another loads and fills in.
        m_loadingPath = path;
        m_fileIcon = icons->cachedFileIcon(path);
        if (!m_fileIcon) {
            // The answer may come after the button is gone, which the QPointer shows by turning
            // null.
            QPointer<HeaderMenuButton> self(this);
            icons->rowImage(path, [self, path](std::optional<QImage> image) {
                // An answer for a path that has been replaced meanwhile is dropped, so a slow load
                // cannot overwrite the newer icon.
                if (self && self->m_loadingPath == path) {
                    self->m_fileIcon = std::move(image);
                    self->update();
                }
            });
        }
    }
    // A load that gave no image leaves the square empty and is not repeated while the path stays
    // the same.
    if (m_fileIcon) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(square, *m_fileIcon);
    }
}

void paintHeaderMenuSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& colour, bool dark)
{
    drawSymbol(painter, effectiveSymbolName(name, dark), square, colour, 500);
}

PlaceholderMenuButton::PlaceholderMenuButton(KitEnvironment& environment, QWidget* parent)
    : QAbstractButton(parent), m_environment(environment)
{
    setText(tr("Insert Placeholder"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_turn, &ChevronTurn::changed, this, qOverload<>(&QWidget::update));
    followEnvironment(this, environment);
}

void PlaceholderMenuButton::setOpen(bool open, bool reduceMotion) { m_turn.setOpen(open, reduceMotion); }

QSize PlaceholderMenuButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    const double chevron = m_environment.scaled(9);
    // The text, a gap of 4 and a chevron of 9, measured with the widget's own font, which is also
    // the one paintEvent draws with.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + m_environment.scaled(4) + chevron)), int(std::ceil(fm.height())));
}

void PlaceholderMenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::WindowText);
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
    const double chevron = m_environment.scaled(9);
    const QPointF centre(width() - chevron / 2, height() / 2.0);
    // Not restored afterwards, as the chevron is the last thing this painter draws.
    p.translate(centre);
    p.rotate(m_turn.angle() * 180 / M_PI);
    drawSymbol(p, QStringLiteral("chevron.down"), QRectF(-chevron / 2, -chevron / 2, chevron, chevron), colour, 600);
}

void PlaceholderMenuButton::moveEvent(QMoveEvent* event)
{
    QAbstractButton::moveEvent(event);
    // The frame is in the window's coordinates, so a listener can place something against the
    // button without knowing its parents.
    const QRect frame(mapTo(window(), QPoint(0, 0)), size());
    if (frame != m_lastFrame) {
        // Recorded before the signal, so that an event caused by a listener does not report the
        // same frame twice.
        m_lastFrame = frame;
        Q_EMIT frameChanged(frame);
    }
}

// A resize in place sends no move event, so both handlers report. When position and size change
// together, the second event finds the frame already recorded and stays silent.
void PlaceholderMenuButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    const QRect frame(mapTo(window(), QPoint(0, 0)), size());
    if (frame != m_lastFrame) {
        m_lastFrame = frame;
        Q_EMIT frameChanged(frame);
    }
}

} // namespace kv::kit
