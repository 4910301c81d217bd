/*
 * Turns the coordinator's stage into the pill's texts, glyph and buttons, and sizes, draws,
 * animates and hit-tests them. A stage change enters through follow(), which rebuilds m_content
 * with pillContent(), starts a title morph or a fade, and refreshes size, tool tip, proxies and
 * spinner. m_content is what the buttons obey; m_drawn can outlive it while the pill fades out.
 * The free functions for text width and button frames serve layout, hit-testing and painting
 * alike, so the three agree. A click goes to the coordinator, and the stage that results comes
 * back through follow().
 */
#include "updates/ui/update_pill.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <cmath>

namespace kv::updates {

namespace {

// Looked up in the "Updates" context at each call; where no translation matches, Qt returns the
// English text itself.
QString pillText(const char* english) { return QCoreApplication::translate("Updates", english); }

QColor tintColor(PillContent::Tint tint, bool dark)
{
    switch (tint) {
    case PillContent::Tint::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case PillContent::Tint::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case PillContent::Tint::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    }
    // Each tint returns above, so only a value outside the enum gets here and yields Qt's invalid
    // colour.
    return {};
}

// A button only assistive technology meets: the pill paints and takes the pointer itself.
class AccessibleProxyButton final : public QAbstractButton {
public:
    explicit AccessibleProxyButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Pointer events fall through to the pill, which tests them against the capsules; a proxy
        // taking them would also claim the corners outside the capsule.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so this empty override both makes the class
    // concrete and keeps it invisible.
    void paintEvent(QPaintEvent*) override {}
};

// With a damping ratio below 1 the spring overshoots, so progress can pass 1 for a moment and
// whatever reads it has to cope with that.
constexpr kit::Spring kMorphSpring{0.3, 0.8};

// The morph's spring as an easing curve over its settling time.
qreal morphEasing(qreal progress)
{
    // The animation hands in its elapsed share, 0 to 1, and this maps it back to seconds on the
    // spring: at 0.5 the spring is read at half its settling time. An animation of another length
    // plays the same curve at another speed.
    return pillMorphProgress(progress * pillMorphDuration());
}

} // namespace

double pillMorphProgress(double seconds)
{
    return kMorphSpring.value(seconds);
}

double pillMorphDuration()
{
    return kMorphSpring.settlingDuration();
}

// Touches no widget, so it can be called without a pill. Fields that a case leaves alone keep
// their defaults: blue tint, symbol glyph, no detail and no action.
std::optional<PillContent> pillContent(const UpdateStage& stage)
{
    PillContent content;
    switch (stage.kind) {
    case UpdateStage::Kind::idle:
    case UpdateStage::Kind::checking: return std::nullopt;
    case UpdateStage::Kind::available:
        content.symbol = QStringLiteral("arrow.down.circle");
        // A stage without a release reads just "v" instead of dereferencing an empty optional.
        content.title = u'v' + (stage.release ? stage.release->version.description() : QString());
        content.actionTitle = pillText("Update");
        content.closeTitle = pillText("Later");
        return content;
    case UpdateStage::Kind::installing: {
        content.title = stage.phase.title();
        content.closeTitle = pillText("Cancel");
        // A ring needs a known total. With `expected` at 0 the share would be a division by zero,
        // so such a download gets the spinner, as the other phases do.
        if (stage.phase.kind == UpdatePhase::Kind::downloading && stage.phase.expected >= 1) {
            content.glyph = PillContent::Glyph::ring;
            // 13,107,200 of 52,428,800 bytes gives 0.25. More bytes than announced are capped at
            // 1, so the ring never passes a full turn and the text never passes 100%.
            content.fraction = std::min(1.0, double(stage.phase.received) / double(stage.phase.expected));
            // Rounded to a whole number before formatting: 0.25 reads as 25 and 0.996 already as
            // 100, followed by the locale's percent sign.
            content.detail = QLocale().toString(std::round(content.fraction * 100), 'f', 0) + QLocale().percent();
        } else {
            content.glyph = PillContent::Glyph::spinner;
            content.symbol = QStringLiteral("progress.indicator");
        }
        return content;
    }
    case UpdateStage::Kind::failed:
        content.tint = PillContent::Tint::red;
        content.symbol = QStringLiteral("exclamationmark.circle.fill");
        content.title = pillText("Update failed");
        content.actionTitle = pillText("Details");
        content.closeTitle = pillText("Close");
        return content;
    case UpdateStage::Kind::readyToRelaunch:
        content.tint = PillContent::Tint::green;
        content.symbol = QStringLiteral("checkmark.circle.fill");
        content.title = pillText("Update ready");
        content.actionTitle = pillText("Relaunch");
        content.closeTitle = pillText("Later");
        return content;
    }
    return std::nullopt;
}

// Coordinator and environment are kept as references and used by later events and paints, so both
// must outlive the pill.
UpdatePill::UpdatePill(UpdateCoordinator& coordinator, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_environment(environment)
{
    setObjectName(QStringLiteral("UpdatePill"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is held, and hovering would light
    // nothing.
    setMouseTracking(true);
    m_spinner = new QTimer(this);
    // Twelve steps of 120 ms make one turn in 1.44 s.
    m_spinner->setInterval(120);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // Kept in 0 to 11, the range paintPill() needs for its spoke arithmetic.
        m_spin = (m_spin + 1) % 12;
        update();
    });
    m_appearance.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_appearance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_presence = value.toDouble();
        update();
    });
    connect(&m_appearance, &QVariantAnimation::finished, this, [this] {
        // The last content is dropped only here, since paintEvent() needs it for the whole
        // fade-out. A fade-in also ends in this handler, and there m_content is set and nothing is
        // cleared.
        if (m_presence <= 0 && !m_content) {
            m_drawn.reset();
            setVisible(false);
        }
    });
    QEasingCurve spring;
    // setCustomType() takes a plain function pointer, which is why the easing is a free function
    // and not a capturing lambda.
    spring.setCustomType(&morphEasing);
    m_morph.setEasingCurve(spring);
    connect(&m_morph, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        // sizeHint() depends on m_progress, so each frame announces the new hint to a layout and
        // resizes the pill. The resize reaches describe(), which moves the proxies along with the
        // painted buttons.
        updateGeometry();
        adjustSize();
        update();
    });
    connect(&m_morph, &QVariantAnimation::finished, this, [this] {
        // Without m_previous, sizeHint() returns the new content's exact width, which removes the
        // small remainder the spring has left.
        m_previous.reset();
        m_progress = 1;
        updateGeometry();
        adjustSize();
        update();
    });
    // Both proxies and the spinner exist before the subscription below, because follow() reaches
    // them through describe() and followSpinner() without a null check.
    m_actionProxy = new AccessibleProxyButton(this);
    m_actionProxy->setObjectName(QStringLiteral("UpdatePillAction"));
    connect(m_actionProxy, &QAbstractButton::clicked, this, [this] { act(); });
    m_closeProxy = new AccessibleProxyButton(this);
    m_closeProxy->setObjectName(QStringLiteral("UpdatePillClose"));
    connect(m_closeProxy, &QAbstractButton::clicked, this, [this] {
        // While the pill fades out the close proxy is still there but m_content is empty, so a
        // late press must not dismiss anything.
        if (m_content)
            m_coordinator.dismiss();
    });
    m_subscription = m_coordinator.observeStage([this](const UpdateStage& stage) { follow(stage); });
    // What the pill says when the palette is built is there at once, without a fade.
    m_content = pillContent(m_coordinator.stage());
    m_drawn = m_content;
    m_presence = m_content ? 1 : 0;
    setVisible(m_content.has_value());
    setToolTip(m_content ? m_content->closeTitle : QString());
    describe();
}

// The pill reads as its title and detail; its buttons by the action's title and the close title.
void UpdatePill::describe()
{
    const std::optional<PillContent>& c = m_content;
    setAccessibleName(c ? (c->detail ? c->title + u' ' + *c->detail : c->title) : QString());
    m_actionProxy->setText(c && c->actionTitle ? *c->actionTitle : QString());
    // Hiding the proxy, and not just emptying its text, keeps a nameless button away from
    // assistive technology in stages such as a download.
    m_actionProxy->setVisible(c && c->actionTitle);
    m_closeProxy->setAccessibleName(c ? c->closeTitle : QString());
    // Widget geometry is whole pixels, so the fractional frame grows outward to the nearest
    // enclosing rectangle.
    m_actionProxy->setGeometry(actionRect().toAlignedRect());
    m_closeProxy->setGeometry(closeRect().toAlignedRect());
}

void UpdatePill::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both button frames hang on the right edge, so any change of width moves them.
    describe();
}

void UpdatePill::act()
{
    if (!m_content)
        return;
    // The coordinator's present stage decides, not the button's text. Stages without an action
    // fall to the default and do nothing.
    switch (m_coordinator.stage().kind) {
    case UpdateStage::Kind::available: m_coordinator.install(); break;
    case UpdateStage::Kind::failed: m_coordinator.showFailureDetails(); break;
    case UpdateStage::Kind::readyToRelaunch: m_coordinator.relaunch(); break;
    default: break;
    }
}

void UpdatePill::follow(const UpdateStage& stage)
{
    // Copied before m_drawn is replaced below; it becomes the old side of the morph.
    const std::optional<PillContent> before = m_drawn;
    m_content = pillContent(stage);
    // Only a new title is animated, never the progress within a phase.
    const double seconds = kit::Motion::effectiveDuration(pillMorphDuration());
    // A morph needs a pill that is fully shown with motion on. During a fade-in, or for a change
    // from 25% to 26% under the same title, the content is simply swapped.
    if (m_content && before && before->title != m_content->title && m_presence >= 1 && isVisible() && seconds > 0) {
        m_previous = before;
        // stop() ends the run without emitting finished(), so the handler that clears m_previous
        // does not undo the line above.
        m_morph.stop();
        m_morph.setStartValue(0.0);
        m_morph.setEndValue(1.0);
        m_morph.setDuration(int(seconds * 1000));
        // At 0, sizeHint() still gives the old width, so the adjustSize() below does not jump to
        // the new one.
        m_progress = 0;
        m_morph.start();
    }
    if (m_content)
        m_drawn = m_content;
    // A button that went with the old content no longer lights.
    if (!m_content || (m_hovered == PillButton::action && !m_content->actionTitle))
        m_hovered = PillButton::none;
    setToolTip(m_content ? m_content->closeTitle : QString());
    if (m_content)
        setVisible(true);
    updateGeometry();
    adjustSize();
    describe();
    update();
    // Runs after the sizing, as it may clear m_drawn at once and sizeHint() would then be empty.
    // The spinner comes last because it depends on the visibility settled here.
    animatePresence(m_content ? 1 : 0);
    followSpinner();
}

// The pill fades in or out while it grows from or shrinks to half its size at its leading edge.
void UpdatePill::animatePresence(double to)
{
    // Progress updates arrive during a fade-in; restarting for each would stretch the fade.
    if (m_appearance.state() == QAbstractAnimation::Running && m_appearance.endValue().toDouble() == to)
        return;
    m_appearance.stop();
    const double seconds = kit::Motion::effectiveDuration(0.3);
    // With nothing to animate, or nobody to see it, the end state is set directly, including the
    // clean-up the finished handler would have done.
    if (m_presence == to || seconds <= 0 || !isVisible()) {
        m_presence = to;
        if (to <= 0) {
            m_drawn.reset();
            setVisible(false);
        }
        update();
        return;
    }
    // Starts from the present value, so a fade reversed at 0.4 continues from 0.4 without a jump.
    m_appearance.setStartValue(m_presence);
    m_appearance.setEndValue(to);
    m_appearance.setDuration(int(seconds * 1000));
    m_appearance.start();
}

// The spinner turns only while someone can see it: a hidden palette must not wake the program
// eight times a second.
void UpdatePill::followSpinner()
{
    const bool wanted = m_content && m_content->glyph == PillContent::Glyph::spinner && isVisible();
    if (wanted && !m_spinner->isActive())
        m_spinner->start();
    else if (!wanted && m_spinner->isActive())
        m_spinner->stop();
}

bool UpdatePill::isSpinning() const { return m_spinner->isActive(); }

void UpdatePill::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Visibility also changes with the palette's window, when no stage changes and follow() is not
    // called.
    followSpinner();
}

void UpdatePill::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followSpinner();
}

// paintPill() sets this same font and weight. A change to only one of them would make texts
// overrun their frames.
double pillTextWidth(const kit::KitEnvironment& environment, const QString& text)
{
    QFont font = environment.font(kit::DesignTokens::calloutFont);
    font.setWeight(QFont::Medium);
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// Both buttons are the palette's bar buttons: their label inside the side padding, 28 high,
// a capsule for their hit shape and hover light.
kit::BarButtonGeometry pillButtonGeometry(const kit::KitEnvironment& env)
{
    return kit::BarButtonGeometry::at(false, env.metrics().scale);
}

QRectF pillCloseRect(const QRectF& bounds, const kit::KitEnvironment& env)
{
    const kit::BarButtonGeometry g = pillButtonGeometry(env);
    const double width = env.scaled(16) + 2 * g.sidePadding;
    // In bounds 300 by 36 at standard size, with 8 of side padding, the frame is 32 wide, from 264
    // to 296, and 28 high, from 4 to 32.
    return QRectF(bounds.right() - env.scaled(4) - width, bounds.top() + (bounds.height() - g.height) / 2, width, g.height);
}

// The "xmark" sits in a 16-point frame, and the frame is the circle.
QRectF pillCloseCircle(const QRectF& bounds, const kit::KitEnvironment& env)
{
    const QRectF button = pillCloseRect(bounds, env);
    const double size = env.scaled(16);
    return QRectF(button.center().x() - size / 2, button.center().y() - size / 2, size, size);
}

QRectF pillActionRect(const QRectF& bounds, const PillContent& content, const kit::KitEnvironment& env)
{
    if (!content.actionTitle)
        return {};
    const kit::BarButtonGeometry g = pillButtonGeometry(env);
    const double w = pillTextWidth(env, *content.actionTitle) + 2 * g.sidePadding;
    // Placed leftward from the close button: with that button starting at 264, a label 40 wide
    // gives a frame 56 wide, from 200 to 256.
    return QRectF(pillCloseRect(bounds, env).left() - env.scaled(8) - w, bounds.top() + (bounds.height() - g.height) / 2, w,
                  g.height);
}

double UpdatePill::textWidth(const QString& text) const { return pillTextWidth(m_environment, text); }

double UpdatePill::contentWidth(const PillContent& content) const
{
    const auto& env = m_environment;
    // These four amounts must match where paintPill() starts the title: 8 + 10 + 16 + 8 = 42 at
    // standard size. A title of 50 and an action label of 40 give 42 + 50 + 64 + 44 = 200.
    double width = env.scaled(8) + env.scaled(10) + env.scaled(16) + env.scaled(8) + textWidth(content.title);
    if (content.detail)
        width += env.scaled(8) + textWidth(QStringLiteral("100%"));
    const double padding = 2 * pillButtonGeometry(env).sidePadding;
    if (content.actionTitle)
        width += env.scaled(8) + textWidth(*content.actionTitle) + padding;
    return width + env.scaled(8) + env.scaled(16) + padding + env.scaled(4);
}

QSize UpdatePill::sizeHint() const
{
    if (!m_drawn)
        return {0, 0};
    double width = contentWidth(*m_drawn);
    if (m_previous)
        width = std::max(1.0, contentWidth(*m_previous) + (width - contentWidth(*m_previous)) * m_progress);
    return {int(std::ceil(width)), int(m_environment.scaled(36))};
}

QRectF UpdatePill::closeRect() const { return pillCloseRect(QRectF(rect()), m_environment); }

QRectF UpdatePill::actionRect() const
{
    return m_content ? pillActionRect(QRectF(rect()), *m_content, m_environment) : QRectF();
}

QRectF UpdatePill::closeCircle() const { return pillCloseCircle(QRectF(rect()), m_environment); }

PillButton UpdatePill::buttonAt(const QPointF& at) const
{
    if (!m_content)
        return PillButton::none;
    // The capsule is tested, not its frame, so the corners belong to no button.
    if (kit::capsulePath(closeRect()).contains(at))
        return PillButton::close;
    if (m_content->actionTitle && kit::capsulePath(actionRect()).contains(at))
        return PillButton::action;
    return PillButton::none;
}

void UpdatePill::setHovered(PillButton button)
{
    // Moves within one button end here and cost no repaint.
    if (m_hovered == button)
        return;
    m_hovered = button;
    update();
}

// As a button does, the press arms it and the release over the same button runs it.
void UpdatePill::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = buttonAt(event->position());
}

void UpdatePill::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared before anything runs, so the armed button is forgotten whether or not the release
    // lands on it.
    const PillButton pressed = std::exchange(m_pressed, PillButton::none);
    if (pressed == PillButton::none || buttonAt(event->position()) != pressed)
        return;
    if (pressed == PillButton::close)
        m_coordinator.dismiss();
    else
        act();
}

void UpdatePill::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(buttonAt(event->position()));
}

void UpdatePill::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(PillButton::none);
}

void paintPill(QPainter& painter, const QRectF& bounds, const PillContent& c, const kit::KitEnvironment& env, int spin,
               PillButton hovered)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = tintColor(c.tint, env.isDark());
    // The leading 8 points of the bounds stay empty as a gap before the capsule.
    const QRectF pill = bounds.adjusted(env.scaled(8), 0, 0, 0);
    const double height = bounds.height();
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    QColor glass = tint;
    glass.setAlphaF(0.16);
    painter.fillPath(capsule, glass);
    double x = pill.left() + env.scaled(10);
    const double glyph = env.scaled(16);
    const QRectF glyphRect(x, bounds.top() + (height - glyph) / 2, glyph, glyph);
    if (c.glyph == PillContent::Glyph::ring) {
        const double line = env.scaled(2);
        // The stroke is centred on its path, so half of it is taken off each side: a 2-point line
        // in the 16-point box runs on a circle 14 wide.
        const QRectF ring = glyphRect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QColor track = tint;
        track.setAlphaF(0.25);
        painter.setPen(QPen(track, line, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(ring);
        painter.setPen(QPen(tint, line, Qt::SolidLine, Qt::RoundCap));
        // Qt counts sixteenths of a degree, anticlockwise from three o'clock. Starting at 90 and
        // going negative fills clockwise from the top: 0.25 spans -1440.
        painter.drawArc(ring, 90 * 16, -int(std::round(c.fraction * 360 * 16)));
    } else if (c.glyph == PillContent::Glyph::spinner) {
        painter.save();
        painter.translate(glyphRect.center());
        for (int i = 0; i < 12; ++i) {
            QColor spoke = tint;
            // Adding 12 keeps the remainder non-negative. At spin 3, spoke 2 is opaque and spoke 3
            // has 1/12, so the bright end moves clockwise as spin grows.
            spoke.setAlphaF(((i + 12 - spin) % 12 + 1) / 12.0);
            painter.setPen(QPen(spoke, env.scaled(1.6), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -glyph * 0.25), QPointF(0, -glyph * 0.45));
            painter.rotate(30);
        }
        painter.restore();
    } else {
        kit::drawSymbol(painter, c.symbol, glyphRect, tint);
    }
    x += glyph + env.scaled(8);
    QFont font = env.font(kit::DesignTokens::calloutFont);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(tint);
    const double titleWidth = pillTextWidth(env, c.title);
    painter.drawText(QRectF(x, bounds.top(), titleWidth, height), Qt::AlignLeft | Qt::AlignVCenter, c.title);
    x += titleWidth;
    if (c.detail) {
        x += env.scaled(8);
        painter.drawText(QRectF(x, bounds.top(), pillTextWidth(env, QStringLiteral("100%")), height), Qt::AlignLeft | Qt::AlignVCenter, *c.detail);
    }
    const auto hoverLight = [&](PillButton button, const QRectF& frame) {
        // Drawn before the label or the "xmark", so the light lies beneath them.
        if (const auto fill = kit::barButtonFill(false, hovered == button))
            painter.fillPath(kit::capsulePath(frame), env.color(*fill));
    };
    if (c.actionTitle) {
        const QRectF action = pillActionRect(bounds, c, env);
        QColor fill = tint;
        fill.setAlphaF(0.22);
        painter.fillPath(kit::capsulePath(action), fill);
        hoverLight(PillButton::action, action);
        const double padding = pillButtonGeometry(env).sidePadding;
        painter.drawText(action.adjusted(padding, 0, -padding, 0), Qt::AlignLeft | Qt::AlignVCenter, *c.actionTitle);
    }
    hoverLight(PillButton::close, pillCloseRect(bounds, env));
    const QRectF close = pillCloseCircle(bounds, env);
    QColor circle = env.isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    circle.setAlphaF(env.isDark() ? 0.10 : 0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(close);
    QColor mark = env.isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    mark.setAlphaF(0.6);
    const double xs = env.scaled(10);
    kit::drawSymbol(painter, QStringLiteral("xmark"), QRectF(close.center().x() - xs / 2, close.center().y() - xs / 2, xs, xs), mark);
}

void UpdatePill::paintEvent(QPaintEvent*)
{
    if (!m_drawn || m_presence <= 0)
        return;
    QPainter painter(this);
    if (m_presence < 1) {
        painter.setOpacity(m_presence);
        // At presence 0.5 the pill is drawn at 0.75 of its size. The two translations keep the
        // middle of the left edge in place.
        const double scale = 0.5 + 0.5 * m_presence;
        painter.translate(0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(0, -height() / 2.0);
    }
    if (m_previous && m_progress < 1) {
        // A dismissal can start a fade-out during a morph, so both opacities are multiplied:
        // presence 0.5 and progress 0.25 draw the old content at 0.375 and the new at 0.125.
        const double base = painter.opacity();
        painter.setOpacity(base * std::clamp(1 - m_progress, 0.0, 1.0));
        paintPill(painter, QRectF(rect()), *m_previous, m_environment, m_spin);
        painter.setOpacity(base * std::clamp(m_progress, 0.0, 1.0));
    }
    // A pill that is fading out no longer answers the pointer, so it shows no light either.
    paintPill(painter, QRectF(rect()), *m_drawn, m_environment, m_spin, m_content ? m_hovered : PillButton::none);
}

} // namespace kv::updates
