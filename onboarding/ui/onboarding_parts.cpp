/*
 * Draws the onboarding pages' shared widgets by hand: footer, close dot, status capsule, file
 * card, feature carousel, key row and notice card. Setters store a small state, then lay out and
 * repaint from it; Footer, FileCard and NoticeCard report clicks through callbacks that may be
 * empty. Widgets keep a reference to the KitEnvironment for colours and fonts, so it has to
 * outlive them. Moving parts derive their look from a clock while painting, and their timers just
 * request repaints. A page change has an order for Footer: prepareSlide, setState, then
 * setDotMotion until its amount reaches 1.
 */
#include "onboarding/ui/onboarding_parts.h"

#include "onboarding/onboarding_motion.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace kv::onboarding_parts {

namespace Tokens = kit::DesignTokens;

namespace {

// The source text itself is the lookup key and comes back unchanged when no translation is found,
// so rewording a literal also detaches it from its translations.
QString say(const char* source)
{
    return QCoreApplication::translate("kv::onboarding", source);
}

// Takes the dark variant in either appearance and needs no KitEnvironment, which lets
// paintCarouselStrips call it away from the widget.
QColor accent()
{
    return Tokens::brandViolet().dark;
}

QColor withAlphaF(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor grey(double level, double alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// A soft drop shadow of a rounded rectangle: the shape in `color`, moved down by `dy` and
// blurred by `radius` (three box passes standing in for a Gaussian of half that deviation).
void paintSoftShadow(QPainter& p, const QRectF& shape, double cornerRadius, const QColor& color, double radius, double dy)
{
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The margin has to hold the whole blur, or the shadow would end in a hard edge. A radius of 7
    // gives 16 units; at ratio 1 the three passes spread it by 3 * 4 = 12.
    const int margin = int(std::ceil(radius * 2)) + 2;
    const QRectF area = shape.adjusted(-margin, -margin, margin, margin).translated(0, dy);
    QImage layer((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An empty area or a failed allocation gives a null image; the shadow is then left out and the
    // caller's shape is still drawn.
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter shapePainter(&layer);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(color);
        // The area was already moved by dy, so adding dy here cancels it and the shape sits
        // exactly one margin from the layer's top left. The downward shift shows when the layer is
        // drawn at area.topLeft().
        shapePainter.drawRoundedRect(shape.translated(-area.left(), -area.top() + dy), cornerRadius, cornerRadius);
    }
    // Only the alpha carries the shadow: the colour is one shade throughout.
    const int w = layer.width();
    const int h = layer.height();
    // Half the width of the box filter in device pixels. Radius 7 at ratio 1 rounds 3.5 up to 4, a
    // window of 9 samples; radius 0.5 at ratio 1 gives 0, and the shape is drawn unblurred.
    const int box = std::max(0, int(std::lround(radius * ratio / 2)));
    if (box > 0) {
        std::vector<int> alpha(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            for (int x = 0; x < w; ++x)
                alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = qAlpha(line[x]);
        }
        std::vector<int> scratch(alpha.size());
        // One pass averages along rows or along columns; `at` turns a line and a position into the
        // flat index, so the same loop serves both. Blurring the two directions in turn gives a
        // square box blur at a cost that does not grow with the radius.
        const auto pass = [&](bool horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            for (int l = 0; l < lines; ++l) {
                const auto at = [&](int i) -> std::size_t {
                    return horizontal ? std::size_t(l) * std::size_t(w) + std::size_t(i) : std::size_t(i) * std::size_t(w) + std::size_t(l);
                };
                // A running sum over the window: each step adds the sample that enters and drops
                // the one that leaves. Samples beyond the ends count as 0 but the divisor stays
                // the same, so edges fade out. With box 1, the alphas 0, 255, 0 become 85, 85, 85.
                int sum = 0;
                for (int i = -box; i <= box; ++i)
                    sum += (i >= 0 && i < length) ? alpha[at(i)] : 0;
                for (int i = 0; i < length; ++i) {
                    scratch[at(i)] = sum / (2 * box + 1);
                    const int leaving = i - box;
                    const int entering = i + box + 1;
                    sum += (entering < length ? alpha[at(entering)] : 0) - (leaving >= 0 ? alpha[at(leaving)] : 0);
                }
            }
            // After the swap `alpha` holds the newest result again, which is what the next pass
            // reads and what the final loop writes back.
            alpha.swap(scratch);
        };
        for (int round = 0; round < 3; ++round) {
            pass(true);
            pass(false);
        }
        // The shape was drawn in `color`, so the blurred values already include that colour's
        // alpha. Using it again here would weaken the shadow twice.
        const QColor opaque(color.red(), color.green(), color.blue());
        for (int y = 0; y < h; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int a = alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // The layer's format stores premultiplied pixels, so the colour has to be scaled
                // by the new alpha; unscaled values would draw too bright where the shadow is
                // thin.
                line[x] = qPremultiply(qRgba(opaque.red(), opaque.green(), opaque.blue(), a));
            }
        }
    }
    p.drawImage(area.topLeft(), layer);
}

} // namespace

QFont boldFont(kit::KitEnvironment& env, double pixels)
{
    return env.font(kit::FontToken{kit::TextStyle::body, QFont::Bold, false, pixels});
}

QFont titleThreeFont(kit::KitEnvironment& env)
{
    return env.font(kit::FontToken{kit::TextStyle::body, QFont::Normal, false, 17});
}

// ---- TokenLabel

namespace {

// The dynamic property that ties markAsHeading to the accessibility factory: a label without it
// keeps its ordinary interface.
constexpr const char* kHeadingProperty = "kvHeading";

class HeadingLabelAccessible final : public QAccessibleWidget {
public:
    explicit HeadingLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    // Only the name is special: an explicitly set accessible name wins, otherwise the label's
    // visible text is read. Other kinds of text go to the base class.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString set = widget()->accessibleName();
            return set.isEmpty() ? static_cast<QLabel*>(widget())->text() : set;
        }
        return QAccessibleWidget::text(t);
    }
};

// Once installed, the factory is consulted for objects across the whole program. A null result
// passes the object on to Qt's other factories, so it must answer for marked labels alone.
QAccessibleInterface* headingLabelFactory(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->property(kHeadingProperty).toBool())
        return new HeadingLabelAccessible(label);
    return nullptr;
}

} // namespace

void markAsHeading(QLabel* label)
{
    // The static initialiser installs the factory on the first call and never again, however many
    // labels are marked.
    static const bool installed = [] {
        QAccessible::installFactory(headingLabelFactory);
        return true;
    }();
    (void)installed;
    // Set before the query below, because that query may itself create and cache an interface
    // through the factory, which looks for this property.
    label->setProperty(kHeadingProperty, true);
    // An interface cached while the label was being built is a plain text's.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    if (iface && iface->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

TokenLabel::TokenLabel(kit::KitEnvironment& env, const QString& text, const QFont& font, const kit::DynamicColor& token,
                       QWidget* parent)
    : QLabel(text, parent), m_env(env), m_token(token)
{
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColor();
    // With the label as context object the connection ends when the label is destroyed. A change
    // of the environment renews the colour alone; the font stays the one given at construction.
    QObject::connect(&env, &kit::KitEnvironment::changed, this, [this] { applyColor(); });
}

void TokenLabel::setToken(const kit::DynamicColor& token)
{
    m_token = token;
    applyColor();
}

void TokenLabel::applyColor()
{
    // Starts from the label's current palette and replaces a single role, so the other colours
    // stay as they were.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_env.color(m_token));
    setPalette(palette);
}

// ---- Footer

FooterButton::FooterButton(kit::KitEnvironment& env, QWidget* parent) : HoverButton(parent), m_env(env)
{
    setFont(env.font(Tokens::calloutMediumFont));
}

void FooterButton::setLook(const QString& title, const QString& symbol, bool primary)
{
    setText(title);
    m_symbol = symbol;
    m_primary = primary;
    // Title, symbol and the primary flag all enter sizeHint, so the layout is told of a new size
    // as well as the painter of a new look. Inside the footer the actual geometry comes from
    // Footer::place.
    updateGeometry();
    update();
}

void FooterButton::setFade(double fade)
{
    m_fade = fade;
    update();
}

QSize FooterButton::sizeHint() const
{
    // Adds up the same pieces paintEvent steps through, so a change of padding or cap belongs in
    // both. For a primary button with text 40 wide and a return sign 10 wide: 24 + 40 + 6 + 18 =
    // 88. A symbol adds its 12 and a gap of 6.
    const QFontMetricsF metrics(font());
    double width = 2 * 12 + metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += 12 + 6;
    if (m_primary)
        width += 6 + std::max(18.0, metrics.horizontalAdvance(QStringLiteral("↵")) + 8);
    return {int(std::ceil(width)), 28};
}

void FooterButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_primary ? accent() : m_env.color(kit::dynamicOverlayColor(0.10, 0.06));
    if (hovered() && isEnabled())
        fill = m_primary ? accent().lighter(110) : m_env.color(kit::dynamicOverlayColor(0.16, 0.10));
    // Comes after the hover choice, so a press darkens whichever shade is showing, hovered or not.
    if (isDown())
        fill = fill.darker(110);
    // The disabled look and the slide's fade multiply: a disabled button halfway through its fade
    // is drawn at 0.25.
    p.setOpacity((isEnabled() ? 1 : 0.5) * m_fade);
    p.setPen(QPen(m_env.color(kit::dynamicOverlayColor(0.12, 0.08)), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor ink = m_primary ? QColor(Qt::white) : m_env.color(Tokens::textPrimary());
    double x = 12;
    if (!m_symbol.isEmpty()) {
        kit::drawSymbol(p, m_symbol, QRectF(x, (height() - 12) / 2.0, 12, 12), ink);
        x += 12 + 6;
    }
    p.setPen(ink);
    p.setFont(font());
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_primary) {
        // The Return cap of the button Return presses.
        const double capWidth = std::max(18.0, metrics.horizontalAdvance(QStringLiteral("↵")) + 8);
        const QRectF cap(x + textWidth + 6, (height() - 18) / 2.0, capWidth, 18);
        p.setPen(QPen(Tokens::onboardingStroke().dark, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setFont(m_env.font(Tokens::captionFont));
        p.setPen(ink);
        p.drawText(cap.translated(0, 1.1), Qt::AlignCenter, QStringLiteral("↵"));
    }
}

Footer::Footer(kit::KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    m_back = new FooterButton(env, this);
    m_back->setLook(say("Back"), QStringLiteral("chevron.left"), false);
    m_skip = new FooterButton(env, this);
    m_primary = new FooterButton(env, this);
    // The callbacks are tested when the click arrives, not here, so the owner may set or replace
    // them after construction.
    QObject::connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (onBack)
            onBack();
    });
    QObject::connect(m_skip, &QAbstractButton::clicked, this, [this] {
        if (onSkip)
            onSkip();
    });
    QObject::connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (onPrimary)
            onPrimary();
    });
    // The tick at 50 ms does nothing but repaint; the wheel's angle is read from the time of day,
    // so a late tick does not slow the turning.
    m_spin.setInterval(50);
    QObject::connect(&m_spin, &QTimer::timeout, this, [this] { update(); });
}

void Footer::setState(const onboarding::OnboardingFooter& state, int step)
{
    // A new step puts the dots at rest on it at once. For a slide, setDotMotion then supplies the
    // old step and an amount below 1; without that call the dots simply jump.
    if (step != m_step) {
        m_step = step;
        m_dotsFrom = step;
        m_dotsAmount = 1;
    }
    m_back->setVisible(state.showsBack);
    m_skip->setVisible(state.showsSkip);
    m_skip->setLook(say("Skip"), QString(), state.skipIsPrimary);
    m_primary->setVisible(state.hasPrimary);
    m_primary->setLook(state.primaryTitle, QString(), true);
    m_primary->setEnabled(state.primaryEnabled);
    // Disabling the footer disables its children too, so the primary button can be pressed only
    // when both this flag and primaryEnabled are true.
    setEnabled(state.enabled);
    m_progress = state.showsProgress;
    if (m_progress)
        m_spin.start();
    else
        m_spin.stop();
    // Runs after the looks and visibilities are set, since place measures titles and skips hidden
    // buttons.
    place();
    update();
}

// Takes pictures of the buttons the old step shows. It has to run before setState changes them;
// afterwards the pictures would match the new step and nothing would be left to fade out.
void Footer::prepareSlide()
{
    m_before.clear();
    for (FooterButton* button : {m_back, m_skip, m_primary})
        if (button->isVisibleTo(this)) {
            // The button alone, without the window's background behind it.
            const qreal dpr = devicePixelRatioF();
            QPixmap image(button->size() * dpr);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            // The position is kept with the picture because place may move or resize the button
            // for the new step while its old picture still fades where it stood.
            m_before.push_back({button, image, button->pos()});
        }
}

void Footer::setDotMotion(int from, double amount)
{
    // Only the first call after prepareSlide finds pictures here and sorts the buttons. Going from
    // Back and primary to primary alone makes Back a ghost, while the primary button, present in
    // both, neither fades in nor out.
    if (!m_before.empty()) {
        // The slide starts: what the old step showed and the new one does not stays as a
        // picture that fades; what the new step added fades in over it.
        m_ghosts.clear();
        m_appearing.clear();
        for (FooterButton* button : {m_back, m_skip, m_primary}) {
            const bool now = button->isVisibleTo(this);
            const auto was = std::ranges::find(m_before, button, &Ghost::button);
            if (was != m_before.end() && !now)
                m_ghosts.push_back(*was);
            else if (was == m_before.end() && now)
                m_appearing.push_back(button);
        }
        m_before.clear();
    }
    // An amount of 1 or more ends the slide. The appearing buttons get their full opacity before
    // the list is cleared, because later calls no longer reach them and they would stay half
    // faded.
    const bool resting = amount >= 1;
    for (FooterButton* button : m_appearing)
        button->setFade(resting ? 1 : amount);
    if (resting) {
        m_ghosts.clear();
        m_appearing.clear();
    }
    m_dotsFrom = from;
    m_dotsAmount = amount;
    update();
}

void Footer::resizeEvent(QResizeEvent*)
{
    place();
}

void Footer::place()
{
    // One point of separator line and 20 of padding lie above the buttons. paintEvent repeats
    // these numbers for the dots and the wheel, so they have to change together.
    const int y = 1 + 20;
    m_back->setGeometry(20, y, m_back->sizeHint().width(), 28);
    // Packs from the right edge, moving `right` past whatever is shown. At width 600 with a
    // primary button 90 wide it starts at 490 and `right` becomes 478; the wheel takes 16 and a
    // gap of 12, so Skip ends at 450.
    int right = width() - 20;
    if (m_primary->isVisibleTo(this)) {
        const int w = m_primary->sizeHint().width();
        m_primary->setGeometry(right - w, y, w, 28);
        right -= w + 12;
    }
    if (m_progress)
        right -= 16 + 12;
    if (m_skip->isVisibleTo(this)) {
        const int w = m_skip->sizeHint().width();
        m_skip->setGeometry(right - w, y, w, 28);
    }
}

void Footer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, width(), 1), m_env.color(Tokens::separator()));
    // The ghosts fade out by the same amount that fades the new buttons in. The footer paints
    // before its children, so they lie beneath any live button at that place.
    for (const Ghost& ghost : m_ghosts) {
        p.setOpacity(1 - m_dotsAmount);
        p.drawPixmap(ghost.at, ghost.image);
        p.setOpacity(1);
    }
    // The page dots.
    const auto dots = onboarding::pageDots(m_dotsFrom, m_step, m_dotsAmount);
    // Three gaps of 6 fit a row of four dots; with another number of dots the row would no longer
    // be centred.
    double dotsWidth = 3 * 6;
    for (const auto& dot : dots)
        dotsWidth += dot.width;
    double x = (width() - dotsWidth) / 2;
    // Dots 4 high that start at 33 have their middle at 35, the middle line of the buttons, which
    // reach from 21 to 49.
    const double y = 1 + 20 + 12;
    const QColor restFill = withAlphaF(m_env.color(Tokens::textPrimary()), 0.18);
    for (const auto& dot : dots) {
        const double e = dot.emphasis;
        const QRectF rect(x, y, dot.width, 4);
        // The accent glow around each dot, stronger around the current one: nested capsules,
        // each fainter than the one inside, stand in for a blurred shadow.
        const double glow = 4 + 2 * e;
        const double strength = 0.22 + 0.5 * e;
        p.setPen(Qt::NoPen);
        // The rings share one alpha; the falloff comes from overlap, as the area beside the dot
        // lies under all of them and the rim under one. A resting dot gets 4 rings at 0.22 * 0.5 /
        // 4 = 0.0275, the current one 6 at 0.72 * 0.5 / 6 = 0.06.
        for (int ring = int(std::lround(glow)); ring >= 1; --ring) {
            p.setBrush(withAlphaF(accent(), strength * 0.5 / glow));
            const QRectF halo = rect.adjusted(-ring, -ring, ring, ring);
            p.drawRoundedRect(halo, halo.height() / 2, halo.height() / 2);
        }
        const QColor a = accent();
        // Mixes all four channels by the emphasis, alpha included, so halfway through a slide a
        // dot is half as far from the faint grey to the full accent.
        const QColor fill = QColor::fromRgbF(float(restFill.redF() + e * (a.redF() - restFill.redF())),
                                             float(restFill.greenF() + e * (a.greenF() - restFill.greenF())),
                                             float(restFill.blueF() + e * (a.blueF() - restFill.blueF())),
                                             float(restFill.alphaF() + e * (a.alphaF() - restFill.alphaF())));
        p.setBrush(fill);
        p.drawRoundedRect(rect, 2, 2);
        x += dot.width + 6;
    }
    if (m_progress) {
        // A small indeterminate wheel before the primary button.
        const double angle = std::fmod(QTime::currentTime().msecsSinceStartOfDay() / 1000.0 * 360, 360);
        const QRectF wheel(m_primary->geometry().left() - 12 - 16, 1 + 20 + 6, 16, 16);
        p.setPen(QPen(m_env.color(Tokens::textSecondary()), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(wheel.adjusted(1, 1, -1, -1), int(-angle * 16), 270 * 16);
    }
}

// ---- Close button

CloseDot::CloseDot(kit::KitEnvironment& env, QWidget* parent) : HoverButton(parent), m_env(env)
{
    setAccessibleName(say("Close"));
}

void CloseDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered() ? QColor::fromRgbF(1.0f, 0.37f, 0.34f) : m_env.color(kit::dynamicOverlayColor(0.22, 0.16)));
    p.drawEllipse(r);
    if (hovered()) {
        p.setPen(QPen(QColor(0, 0, 0, 150), 1.2));
        const QPointF c = r.center();
        p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
    }
}

// ---- Circled symbol and status capsule

CircledSymbol::CircledSymbol(kit::KitEnvironment& env, QString symbol, double glyphScale, QWidget* parent)
    : QWidget(parent), m_env(env), m_symbol(std::move(symbol)), m_glyphScale(glyphScale)
{
    // Gives the widget its full size of 60 from the start; the size is fixed, so layouts do not
    // stretch it.
    setCompact(false);
}

void CircledSymbol::setCompact(bool compact)
{
    // The glyph is a share of the current width, so one scale serves both sizes: 0.5 gives 30 in
    // the full circle and 18 in the compact one.
    const int side = compact ? 36 : 60;
    setFixedSize(side, side);
}

void CircledSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlphaF(accent(), 0.14));
    p.drawEllipse(rect());
    const double glyph = m_glyphScale * width();
    kit::drawSymbol(p, m_symbol, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                    m_env.color(Tokens::brandVioletInk()), QFont::DemiBold);
}

StatusCapsule::StatusCapsule(kit::KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setFont(env.font(Tokens::calloutFont));
}

void StatusCapsule::setTrusted(bool trusted, bool askedAtFirstUse)
{
    m_trusted = trusted;
    // Asking at first use counts only together with trust: (false, true) still reads as not
    // granted. The flags are set before stateText is called below, which depends on both.
    m_asked = trusted && askedAtFirstUse;
    // One element for screen readers: what it is, then its state; the middle dot is not read.
    setAccessibleName(say("Accessibility"));
    setAccessibleDescription(stateText());
    updateGeometry();
    update();
}

QSize StatusCapsule::sizeHint() const
{
    const QFontMetricsF metrics(font());
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    // Lists the pieces in the order paintEvent advances `x` through them, with the title measured
    // in the medium weight it is drawn in. A gap changed in one place has to change in the other,
    // or the state text is cut off.
    const double width = 12 + QFontMetricsF(medium).horizontalAdvance(say("Accessibility")) + 8
                         + metrics.horizontalAdvance(QStringLiteral("·")) + 8 + 14 + 4
                         + metrics.horizontalAdvance(stateText()) + 12;
    return {int(std::ceil(width)), int(std::ceil(metrics.height() + 12))};
}

void StatusCapsule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(m_env.color(kit::dynamicOverlayColor(0.05, 0.04)));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    double x = 12;
    p.setFont(medium);
    p.setPen(m_env.color(Tokens::textPrimary()));
    const QString title = say("Accessibility");
    p.drawText(QRectF(x, 0, 400, r.height()), Qt::AlignVCenter, title);
    x += QFontMetricsF(medium).horizontalAdvance(title) + 8;
    p.setFont(font());
    p.setPen(m_env.color(Tokens::textSecondary()));
    p.drawText(QRectF(x, 0, 20, r.height()), Qt::AlignVCenter, QStringLiteral("·"));
    x += QFontMetricsF(font()).horizontalAdvance(QStringLiteral("·")) + 8;
    // Three looks: a green check when granted, a question mark when the desktop asks at the first
    // paste, a dashed circle otherwise. The last two share the secondary colour.
    const bool granted = m_trusted && !m_asked;
    const QColor state = granted ? m_env.color(Tokens::statusSuccess()) : m_env.color(Tokens::textSecondary());
    kit::drawSymbol(p, granted ? QStringLiteral("checkmark.circle.fill") : m_asked ? QStringLiteral("questionmark.circle.fill") : QStringLiteral("circle.dashed"),
                    QRectF(x, (r.height() - 14) / 2, 14, 14), state);
    x += 14 + 4;
    p.setPen(state);
    p.drawText(QRectF(x, 0, 400, r.height()), Qt::AlignVCenter, stateText());
}

QString StatusCapsule::stateText() const
{
    // Tested first because m_trusted is true in this case as well, and the next line would answer
    // "Granted".
    if (m_asked)
        return say("Asked at first paste");
    return m_trusted ? say("Granted") : say("Not granted");
}

// ---- File card

namespace {
// The size of the remove button's symbol, a title-3 glyph.
constexpr double kRemoveGlyph = 16;

// The card's "xmark": as tall as the card's first row, its symbol padded 16 points.
class RemoveFileButton final : public HoverButton {
public:
    RemoveFileButton(kit::KitEnvironment& env, QWidget* parent) : HoverButton(parent), m_env(env)
    {
        setObjectName(QStringLiteral("importRemoveFile"));
        setAccessibleName(say("Remove File"));
        setToolTip(say("Remove File"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF glyph((width() - kRemoveGlyph) / 2.0, (height() - kRemoveGlyph) / 2.0, kRemoveGlyph, kRemoveGlyph);
        kit::drawSymbol(p, QStringLiteral("xmark"), glyph, m_env.color(Tokens::textSecondary()), QFont::Medium);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Never reaches the window's background, which would start moving the window.
        HoverButton::mousePressEvent(event);
        event->accept();
    }

private:
    kit::KitEnvironment& m_env;
};

// The card's first row as a button: the card paints its words, and this stands over them so
// a screen reader finds the choice by those words and can press it. Drops pass on to the card.
class ChooseFileButton final : public HoverButton {
public:
    explicit ChooseFileButton(QWidget* parent) : HoverButton(parent)
    {
        setObjectName(QStringLiteral("importChooseFile"));
        setToolTip(say("Choose a .rayconfig file exported from Raycast v2.0 or newer."));
    }

protected:
    // Its text is set by FileCard::setState for screen readers alone; painting it here would put a
    // second copy over the words the card draws.
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override
    {
        // Never reaches the window's background, which would start moving the window.
        HoverButton::mousePressEvent(event);
        event->accept();
    }
};
} // namespace

FileCard::FileCard(kit::KitEnvironment& env, QWidget* parent)
    : QWidget(parent), m_env(env), m_choose(new ChooseFileButton(this)), m_remove(new RemoveFileButton(env, this))
{
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    QObject::connect(m_choose, &QAbstractButton::clicked, this, [this] {
        if (onChoose)
            onChoose();
    });
    QObject::connect(m_remove, &QAbstractButton::clicked, this, [this] {
        if (onRemove)
            onRemove();
    });
    // Needs both buttons to exist, since it sets their text, visibility and geometry; it gives the
    // new card its empty look and its height.
    setState(std::nullopt, false, false);
}

void FileCard::setState(std::optional<QString> fileName, bool isExport, bool compact)
{
    m_fileName = std::move(fileName);
    m_isExport = isExport;
    m_compact = compact;
    m_choose->setText(m_fileName ? *m_fileName : say("Choose File…"));
    // Three cases: no file, a file taken for an export, and a file that is not. The button carries
    // the same second line paintEvent draws, so the two have to be kept in step.
    m_choose->setAccessibleDescription(!m_fileName ? say("Or drop a .rayconfig file here.")
                                       : m_isExport ? say("Choose Another File…")
                                                    : say("This doesn't look like a Raycast export (.rayconfig)."));
    updateHeight();
    update();
}

void FileCard::setFooter(QWidget* footer)
{
    m_footer = footer;
    footer->setParent(this);
    // Reparenting a widget hides it, so the wanted visibility is applied after setParent.
    footer->setVisible(m_footerVisible);
    updateHeight();
}

void FileCard::setFooterVisible(bool visible)
{
    m_footerVisible = visible;
    if (m_footer)
        m_footer->setVisible(visible);
    updateHeight();
}

double FileCard::rowHeight() const
{
    // The height of the part above the footer: 76 with a file, 80 when empty and compact, 152 when
    // empty with its circle. Painting, the buttons' places and the click test all rely on it.
    return m_fileName ? 16 + 44 + 16 : (m_compact ? 20 + 40 + 20 : 20 + 60 + 12 + 40 + 20);
}

void FileCard::updateHeight()
{
    const bool footer = m_footer && m_footerVisible;
    // A changed height brings a resize event and so this method again. That ends at once, because
    // the height follows from the card's state and the footer's size hint, not from the height it
    // has now.
    setFixedHeight(int(rowHeight()) + (footer ? 1 + m_footer->sizeHint().height() : 0));
    // The footer starts one point below the row to leave room for the divider: with a file the
    // line is drawn at 76.5 and the footer begins at 77.
    if (footer)
        m_footer->setGeometry(0, int(rowHeight()) + 1, width(), m_footer->sizeHint().height());
    m_remove->setVisible(m_fileName.has_value());
    m_remove->setGeometry(removeRect().toAlignedRect());
    // With a file the choose button stops where the remove button starts, so the two never compete
    // for a press. Without one it covers the full width.
    m_choose->setGeometry(0, 0, m_fileName ? int(removeRect().left()) : width(), int(rowHeight()));
}

void FileCard::resizeEvent(QResizeEvent*)
{
    updateHeight();
}

QRectF FileCard::removeRect() const
{
    // The symbol with 16 points on either side, 48 in all, at the right edge and as tall as the
    // row. In a card 400 wide it begins at 352.
    return QRectF(width() - 16 - kRemoveGlyph - 16, 0, 16 + kRemoveGlyph + 16, rowHeight());
}

void FileCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(m_targeted ? QPen(accent(), 2) : Qt::NoPen);
    p.setBrush(m_targeted ? withAlphaF(accent(), 0.14) : withAlphaF(m_env.color(kit::dynamicOverlayColor(0.05, 0.04)), 0.74));
    p.drawRoundedRect(r, 20, 20);
    const QFont headline = m_env.font(Tokens::headlineFont);
    const QFont callout = m_env.font(Tokens::calloutFont);
    if (!m_fileName) {
        double y = 20;
        if (!m_compact) {
            const QRectF circle((width() - 60) / 2.0, y, 60, 60);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlphaF(accent(), 0.14));
            p.drawEllipse(circle);
            kit::drawSymbol(p, QStringLiteral("tray.and.arrow.down"), circle.adjusted(18, 18, -18, -18),
                            m_env.color(Tokens::brandVioletInk()));
            y += 60 + 12;
        }
        p.setFont(headline);
        p.setPen(m_env.color(Tokens::textPrimary()));
        p.drawText(QRectF(0, y, width(), 20), Qt::AlignCenter, say("Choose File…"));
        p.setFont(callout);
        p.setPen(m_env.color(Tokens::textSecondary()));
        p.drawText(QRectF(0, y + 24, width(), 16), Qt::AlignCenter, say("Or drop a .rayconfig file here."));
        return;
    }
    if (m_footer && m_footerVisible) {
        p.setPen(QPen(m_env.color(kit::dynamicOverlayColor(0.12, 0.1)), 1));
        p.drawLine(QPointF(16, rowHeight() + 0.5), QPointF(width() - 16, rowHeight() + 0.5));
    }
    kit::drawSymbol(p, QStringLiteral("doc.zipper"), QRectF(16, (rowHeight() - 24) / 2.0, 24, 24),
                    m_env.color(Tokens::brandVioletInk()), QFont::Light);
    const double textLeft = 16 + 24 + 12;
    // In a card 400 wide the text starts at 52 and has 300 points before the remove button. The
    // name is shortened in its middle, so its beginning and its file extension both stay readable.
    const double textWidth = removeRect().left() - textLeft;
    p.setFont(headline);
    p.setPen(m_env.color(Tokens::textPrimary()));
    const QString name = QFontMetricsF(headline).elidedText(*m_fileName, Qt::ElideMiddle, textWidth);
    p.drawText(QRectF(textLeft, rowHeight() / 2.0 - 20, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setFont(callout);
    p.setPen(m_isExport ? m_env.color(Tokens::textSecondary()) : m_env.color(Tokens::statusCaution()));
    p.drawText(QRectF(textLeft, rowHeight() / 2.0 + 2, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               m_isExport ? say("Choose Another File…") : say("This doesn't look like a Raycast export (.rayconfig)."));
}

void FileCard::mousePressEvent(QMouseEvent* event)
{
    // Taken here, a press on the card never reaches the window's background, which would start
    // moving the window (and the window manager's move would swallow the file panel's keys).
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void FileCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release, so a press dragged off the card chooses nothing. The row ends before
    // rowHeight(): with a file, y = 76 already belongs to the divider and footer.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())
        || event->position().y() >= rowHeight())
        return;
    if (onChoose)
        onChoose();
}

namespace {
// Counts URLs and looks at neither their scheme nor their suffix; judging the file is left to
// whoever receives onDrop.
bool carriesOneFile(const QMimeData* data)
{
    return data && data->hasUrls() && data->urls().size() == 1;
}
} // namespace

void FileCard::dragEnterEvent(QDragEnterEvent* event)
{
    // Decides the highlight for the whole drag; moves over the card repeat the test for acceptance
    // but leave m_targeted alone.
    m_targeted = carriesOneFile(event->mimeData());
    if (m_targeted)
        event->acceptProposedAction();
    else
        event->ignore();
    update();
}

void FileCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesOneFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileCard::dragLeaveEvent(QDragLeaveEvent*)
{
    m_targeted = false;
    update();
}

void FileCard::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the highlight has to be cleared here too,
    // even when the data is then refused.
    m_targeted = false;
    update();
    if (!carriesOneFile(event->mimeData()))
        return;
    event->acceptProposedAction();
    if (onDrop)
        onDrop(event->mimeData()->urls());
}

// ---- Feature carousel

namespace {
// Declared ahead because the constructor hands it to a worker before its definition further down.
std::array<QImage, 2> paintCarouselStrips(qreal dpr, const QColor& ink);

// Decoration only: assistive technology is told there is nothing to see, so it skips the band.
class DecorationAccessible final : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

// While the QWidget base is still being constructed the dynamic_cast fails, so a query at that
// time gets Qt's plain interface. That is the one the constructor discards.
QAccessibleInterface* carouselFactory(const QString&, QObject* object)
{
    if (auto* carousel = qobject_cast<QWidget*>(object); carousel && dynamic_cast<FeatureCarousel*>(carousel))
        return new DecorationAccessible(carousel);
    return nullptr;
}
} // namespace

FeatureCarousel::FeatureCarousel(kit::KitEnvironment& env, bool animates, QWidget* parent)
    : QWidget(parent), m_env(env), m_animates(animates)
{
    static const bool installed = [] {
        QAccessible::installFactory(carouselFactory);
        return true;
    }();
    (void)installed;
    // An interface cached while the widget was being built is a plain widget's.
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this); iface && !dynamic_cast<DecorationAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Two rows of tiles 37 high with a gap of 6, 80 in all; paintEvent places the second row at 37
    // + 6 = 43.
    setFixedHeight(37 * 2 + 6);
    setMinimumWidth(200);
    setMaximumWidth(576);
    QObject::connect(&m_frames, &QTimer::timeout, this, [this] {
        // A window the desktop does not show gets no frames: the drift resumes, where the
        // clock has it, when the window is exposed again.
        if (!moves()) {
            m_frames.stop();
            update(); // the rows come to rest
            return;
        }
        QWindow* shown = window()->windowHandle();
        if (shown && !shown->isExposed()) {
            m_frames.stop();
            // The filter moves from the old window to the new one, so just one window at a time
            // can restart the frames. The same window keeps the filter it has.
            if (m_watched != shown) {
                if (m_watched)
                    m_watched->removeEventFilter(this);
                m_watched = shown;
                shown->installEventFilter(this);
            }
            return;
        }
        update();
    });
    m_clock.start();
    // Drawn on the pool while the window is built and mapped, for the scale it most likely
    // shows at; its first frame draws them anew at another.
    m_stripsAhead.start({devicePixelRatioF(), env.isDark()}, [dpr = devicePixelRatioF(), ink = env.color(Tokens::brandVioletInk())] {
        return paintCarouselStrips(dpr, ink);
    });
}

void FeatureCarousel::setCovered(bool covered)
{
    m_covered = covered;
    if (covered) {
        // Stopping the frames leaves m_clock running, so once uncovered the rows continue where
        // they would have been by then, not where they stopped.
        m_frames.stop();
    } else if (moves() && isVisible() && !m_frames.isActive()) {
        m_frames.start();
        update();
    }
}

void FeatureCarousel::showEvent(QShowEvent*)
{
    // The watch belongs to a native window, so it is renewed when the id differs, as after a move
    // to another window. Hiding and showing the same one keeps the watch and what it last
    // reported.
    if (m_coverageWatch && window()->winId() != m_coverageWindow) {
        m_coverageWindow = window()->winId();
        // What was reported for the previous window says nothing about this one, so the carousel
        // counts as uncovered until told otherwise.
        m_covered = false;
        if (QWindow* shown = window()->windowHandle(); shown && m_watched != shown) {
            if (m_watched)
                m_watched->removeEventFilter(this);
            m_watched = shown;
            shown->installEventFilter(this);
        }
        // The callback may arrive after the carousel is destroyed; the guarded pointer is null by
        // then and the call does nothing.
        QPointer<FeatureCarousel> self(this);
        m_coverage = m_coverageWatch(m_coverageWindow, [self](bool covered) {
            if (self)
                self->setCovered(covered);
        });
    }
    if (moves() && !m_covered) {
        // Read anew at each start on show, since the window may have come to a screen with another
        // ratio.
        m_frames.setInterval(onboarding::carouselFrameInterval(devicePixelRatioF()));
        m_frames.start();
    }
}

void FeatureCarousel::hideEvent(QHideEvent*)
{
    m_frames.stop();
}

bool FeatureCarousel::eventFilter(QObject* watched, QEvent* event)
{
    // What the desktop draws again after the window was covered shows at least part of it,
    // whether or not word of its visibility came too.
    if (watched == m_watched && event->type() == QEvent::Expose && m_watched->isExposed())
        m_covered = false;
    // The isActive test matters because starting a running timer begins its interval again: a
    // quick series of expose events could otherwise keep pushing the next frame away.
    if (watched == m_watched && event->type() == QEvent::Expose && m_watched->isExposed() && isVisible() && !m_frames.isActive()
        && !m_covered && moves()) {
        m_frames.start();
        update();
    }
    // The event is just observed; returning the base class's answer leaves the window to handle
    // its own expose.
    return QWidget::eventFilter(watched, event);
}

namespace {

// Both rows' strips at `dpr`, on any thread: the symbols are drawn once each, straight from
// their drawings, and copied to their places, the pixels the painter's own symbol drawing gives.
std::array<QImage, 2> paintCarouselStrips(qreal dpr, const QColor& ink)
{
    std::array<QImage, 2> strips;
    const auto& symbols = onboarding::carouselSymbols();
    // Rounded up, so a fractional ratio does not crop the symbol: 14 at 1.25 is 17.5 and becomes
    // 18 pixels.
    const QSize glyphPixels(int(std::ceil(14 * dpr)), int(std::ceil(14 * dpr)));
    std::vector<QImage> glyphs;
    glyphs.reserve(symbols.size());
    for (const auto& name : symbols) {
        QImage glyph = kit::renderSymbol(name, glyphPixels, accent(), QFont::Medium);
        glyph.setDevicePixelRatio(dpr);
        glyphs.push_back(std::move(glyph));
    }
    // Each row takes half of the list: of 16 symbols row 0 gets 0 to 7 and row 1 gets 8 to 15.
    // With an odd number the last one is left out.
    const int n = int(symbols.size() / 2);
    // The strip holds the row twice over, so that it wraps around. When one period is a
    // whole number of device pixels the second is a copy of the first, which the first
    // frame of a first start then draws only once.
    const double period = n * onboarding::kCarouselPitch * dpr;
    // Tested in device pixels, because the copy below moves whole pixels. A period of 400 can be
    // copied; at 400.5 the second half falls between pixels and has to be drawn.
    const bool copiesPeriod = period == std::floor(period);
    const auto drawTile = [&](QPainter& p, double x) {
        // A tile of 33 with a margin of 2 on each side fills the 37 points of its row.
        const QRectF tile(x + 2, 2, 33, 33);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(accent(), 0.14));
        p.drawRoundedRect(tile, 10, 10);
        // Two hairlines inside the outline, lit from the top edge and, fainter, the bottom.
        p.setBrush(Qt::NoBrush);
        for (const auto& [edgeY, alpha] : {std::pair{tile.top(), 0.34}, std::pair{tile.bottom(), 0.2}}) {
            QRadialGradient light(QPointF(tile.center().x(), edgeY), 14);
            light.setColorAt(0, withAlphaF(ink, alpha));
            light.setColorAt(1, withAlphaF(ink, 0));
            p.setPen(QPen(QBrush(light), 1));
            // Inset by half the pen's width so the hairline stays within the fill; the radius
            // drops from 10 to 9.5 with it, which keeps the corners parallel.
            p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        }
    };
    // Every tile is the same shape: when the pitch is a whole number of device pixels, one
    // drawn tile is copied to each place (the tiles do not overlap, so a copy is the very
    // pixels drawing it there would give), and only the symbols are drawn one by one.
    const bool copiesTile = onboarding::kCarouselPitch * dpr == std::floor(onboarding::kCarouselPitch * dpr);
    QImage tileImage;
    if (copiesTile) {
        tileImage = QImage(QSize(37, 37) * dpr, QImage::Format_ARGB32_Premultiplied);
        tileImage.setDevicePixelRatio(dpr);
        tileImage.fill(Qt::transparent);
        QPainter p(&tileImage);
        p.setRenderHint(QPainter::Antialiasing);
        drawTile(p, 0);
    }
    for (int r = 0; r < 2; ++r) {
        QImage image(QSize(int(std::ceil(2 * n * onboarding::kCarouselPitch)), 37) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Draws one period when the rest can be copied, otherwise both; `i % n` then repeats the
        // row's symbols in the second half.
        for (int i = 0; i < (copiesPeriod ? n : 2 * n); ++i) {
            const double x = i * onboarding::kCarouselPitch;
            if (copiesTile)
                p.drawImage(QPointF(x, 0), tileImage);
            else
                drawTile(p, x);
            // A symbol of 14 centred in 37 leaves 11.5 on every side.
            p.drawImage(QPointF(x + 11.5, 11.5), glyphs[std::size_t(r * n + i % n)]);
        }
        // Painting has to be finished before the loop below reads and writes the image's pixels
        // directly.
        p.end();
        if (copiesPeriod) {
            const int periodPixels = int(period);
            // Limits the copy to what is left of the line, as rounding can make the image narrower
            // than two periods. With a period of 400, a line of 800 takes 400 pixels and one of
            // 799 takes 399.
            const int copied = std::min(periodPixels, image.width() - periodPixels);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                std::copy(line, line + copied, line + periodPixels);
            }
        }
        strips[std::size_t(r)] = std::move(image);
    }
    return strips;
}

} // namespace

const QImage& FeatureCarousel::strip(int row)
{
    // Every frame only moves the strips: the tiles' rounded, antialiased shapes are costly
    // enough that the painter spreads them over worker threads, which at every frame would
    // wake the whole program.
    const qreal dpr = devicePixelRatioF();
    const std::pair<double, bool> key{dpr, m_env.isDark()};
    // A new ratio or appearance refills both rows together, so the call for the other row in the
    // same frame finds them ready. When no prepared strips match the key, they are drawn here and
    // that frame takes longer.
    if (key != m_stripsDrawnFor || m_strips[row].isNull()) {
        auto ahead = m_stripsAhead.take(key);
        std::array<QImage, 2> strips = ahead ? std::move(*ahead) : paintCarouselStrips(dpr, m_env.color(Tokens::brandVioletInk()));
        m_strips[0] = std::move(strips[0]);
        m_strips[1] = std::move(strips[1]);
        m_stripsDrawnFor = key;
    }
    return m_strips[row];
}

void FeatureCarousel::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    // The layer is kept from frame to frame and replaced only when size or ratio change; clearing
    // it below removes the previous frame's picture.
    if (m_layer.size() != size() * dpr || m_layer.devicePixelRatio() != dpr) {
        m_layer = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
    }
    m_layer.fill(Qt::transparent);
    {
        QPainter p(&m_layer);
        const double elapsed = m_clock.elapsed() / 1000.0;
        for (int row = 0; row < 2; ++row) {
            const double y = row * (37 + 6);
            // Whole device pixels: the strip is copied, not resampled.
            const double offset = std::round(onboarding::carouselOffset(row, elapsed, moves()) * dpr) / dpr;
            p.drawImage(QPointF(offset, y), strip(row));
        }
        // Faded toward both edges.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, width(), 0);
        fade.setStops(Tokens::edgeFadeMask());
        p.fillRect(rect(), fade);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_layer);
}

// ---- Keys

KeyRowView::KeyRowView(kit::KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick.setInterval(16);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
        bool moving = false;
        for (std::size_t i = 0; i < m_motion.size(); ++i) {
            const KeyMotion& m = m_motion[i];
            // The direction picks the curve just as in pressAmount, so the timer runs exactly as
            // long as that method still returns values on the way.
            const double duration = m.to > m.from ? Tokens::keyPressDown().duration : Tokens::keyPressRelease().settlingDuration();
            moving = moving || (m.from != m.to && now() - m.start < duration);
        }
        // The repaint after the stop is needed: it draws the final frame, in which pressAmount
        // gives the exact target.
        if (!moving)
            m_tick.stop();
        update();
    });
}

void KeyRowView::setRow(const onboarding::KeyRow& row)
{
    if (row == m_row)
        return;
    // Motion carries over only between rows with the same keys, since it is matched by index; a
    // different shortcut appears in its state at once.
    const bool sameKeys = row.caps == m_row.caps && m_motion.size() == row.caps.size();
    // An unset m_motionAllowed counts as permission. When the row is hidden or motion is not
    // allowed, the keys take their new state directly.
    const bool animates = sameKeys && isVisible() && (!m_motionAllowed || m_motionAllowed());
    if (!m_clock.isValid())
        m_clock.start();
    // Built beside the old vector because pressAmount below still reads m_motion for where each
    // key is now.
    std::vector<KeyMotion> motion(row.caps.size());
    for (std::size_t i = 0; i < row.caps.size(); ++i) {
        // A `pressed` list shorter than the caps is allowed; the keys beyond its end count as
        // released.
        const double target = i < row.pressed.size() && row.pressed[i] ? 1 : 0;
        if (animates && m_motion[i].to != target) {
            // Starts from the present amount, so a key let go at 0.6 of its press rises from 0.6
            // without a jump. A key whose target is unchanged keeps the motion it is in, below.
            motion[i] = KeyMotion{pressAmount(i), target, now()};
            m_tick.start();
        } else if (animates) {
            motion[i] = m_motion[i];
        } else {
            motion[i] = KeyMotion{target, target, 0};
        }
    }
    m_motion = std::move(motion);
    m_row = row;
    // Read as one element: its name, then the keys.
    QStringList caps;
    for (const QString& cap : row.caps)
        caps << cap;
    setAccessibleName(say("Launcher shortcut"));
    setAccessibleDescription(caps.join(u' '));
    update();
}

double KeyRowView::pressAmount(std::size_t index) const
{
    if (index >= m_motion.size())
        return 0;
    const KeyMotion& m = m_motion[index];
    // Equal ends mean a key at rest, for which the start time has no meaning; setRow stores 0
    // there.
    if (m.from == m.to)
        return m.to;
    const double elapsed = now() - m.start;
    if (m.to > m.from) {
        const auto& curve = Tokens::keyPressDown();
        return elapsed >= curve.duration ? m.to : m.from + (m.to - m.from) * curve.value(elapsed / curve.duration);
    }
    const auto& spring = Tokens::keyPressRelease();
    // The result is not bounded here; paintEvent limits it itself where it feeds the accent tint,
    // the legend and the rim.
    return elapsed >= spring.settlingDuration() ? m.to : m.from + (m.to - m.from) * spring.value(elapsed);
}

void KeyRowView::setUnit(double unit)
{
    // Takes the smaller of the wished unit and the one that fits: if 70 fits, a wish of 80 gives
    // 70 and a wish of 60 stays 60. It goes by the row and width of the moment, so set those
    // first.
    m_unit = onboarding::fittingUnit(m_row, std::min<double>(width(), 10000)) < unit
                 ? onboarding::fittingUnit(m_row, width())
                 : unit;
    update();
}

void KeyRowView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_env.isDark();
    const double u = m_unit;
    const double spacing = 0.15 * u;
    // Centres the keys by rowWidth, which has to count the same key widths, spacings and plus sign
    // as the loop below.
    double x = (width() - onboarding::rowWidth(m_row, u)) / 2;
    const double top = (height() - u) / 2;
    p.setOpacity(m_row.dimmed ? 0.55 : 1);
    for (std::size_t i = 0; i < m_row.caps.size(); ++i) {
        const QString& cap = m_row.caps[i];
        // The plus stands before the last cap alone: three caps show as A B + C. A row with a
        // single cap gets none.
        if (m_row.isCombo && i + 1 == m_row.caps.size() && i > 0) {
            const double plus = 0.16 * u;
            kit::drawSymbol(p, QStringLiteral("plus"), QRectF(x, top + (u - plus) / 2, plus, plus),
                            dark ? grey(1, 0.4) : grey(0, 0.42), QFont::Medium);
            x += plus + spacing;
        }
        // 0 at rest, 1 pressed; every pressed look is blended by it.
        const double down = pressAmount(i);
        // Goes from the resting to the pressed value: the wide shadow's blur, 7 at rest and 2
        // pressed, is 4.5 halfway.
        const auto blend = [down](double rest, double pressed) { return rest + (pressed - rest) * down; };
        const double w = onboarding::widthFactor(cap) * u;
        const QRectF key(x, top + down, w, u);
        const double radius = 0.14 * u;
        // Base and its two shadows straight down, the wide soft one under the close one.
        const QRectF base = key.adjusted(-0.5, -0.5, 0.5, 0.5);
        // Drawn before the base and face, which cover all but the part that spreads out around the
        // key.
        for (const auto& [alpha, blur, dy] :
             {std::tuple{dark ? 0.35 : 0.08, blend(7.0, 2.0), blend(4.0, 1.0)},
              std::tuple{dark ? 0.5 : 0.12, blend(1.0, 0.5), blend(1.0, 0.5)}})
            paintSoftShadow(p, base, radius, grey(0, alpha), blur, dy);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0, dark ? 0.85 : 0.11));
        p.drawRoundedRect(base, radius, radius);
        // Face.
        p.setBrush(dark ? grey(blend(0.125, 0.09), 0.78) : grey(blend(1, 0.955)));
        p.drawRoundedRect(key, radius, radius);
        if (down > 0) {
            p.setBrush(withAlphaF(accent(), std::min(1.0, down) * (dark ? 0.16 : 0.07)));
            p.drawRoundedRect(key, radius, radius);
        }
        QLinearGradient sheen(key.topLeft(), key.bottomLeft());
        sheen.setColorAt(0, dark ? grey(1, 0.045) : grey(1, 0));
        sheen.setColorAt(1, dark ? grey(1, 0) : grey(0, 0.025));
        p.setBrush(sheen);
        p.drawRoundedRect(key, radius, radius);
        // A faint light rising from the bottom edge; in the light look it is clear.
        if (dark) {
            QRadialGradient glow(QPointF(key.center().x(), key.bottom()), 0.6 * std::max(w, u));
            glow.setColorAt(0, grey(1, 0.055));
            glow.setColorAt(1, grey(1, 0));
            p.setBrush(glow);
            p.drawRoundedRect(key, radius, radius);
        }
        // Legend.
        p.setPen(dark ? grey(std::clamp(blend(0.88, 1), 0.0, 1.0)) : grey(std::clamp(blend(0.26, 0.10), 0.0, 1.0)));
        // The side prefix ("R") goes before the cap at the secondary text scale, 2 points from it,
        // as a key cap chip draws it.
        const auto prefixFont = [](const QFont& font) {
            QFont small = font;
            // Four fifths of the legend's size, 16 for 20, and at least 1, since Qt does not
            // accept a pixel size of 0.
            small.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * 0.8))));
            return small;
        };
        // The width the prefix takes, gap included, and 0 without one. Fitting, centring and
        // drawing all use it, so prefix and legend are treated as one line.
        const auto prefixRoom = [&](const QFont& font) {
            return m_row.prefix ? QFontMetricsF(prefixFont(font)).horizontalAdvance(*m_row.prefix) + 2 : 0.0;
        };
        // Draws the prefix and `text` as one line starting at `left`, on the baseline of `font`
        // at `baseline`.
        const auto drawLegend = [&](double left, double baseline, const QFont& font, const QString& text) {
            if (m_row.prefix) {
                p.setFont(prefixFont(font));
                p.drawText(QPointF(left, baseline), *m_row.prefix);
                left += prefixRoom(font);
            }
            p.setFont(font);
            p.drawText(QPointF(left, baseline), text);
        };
        if (onboarding::isModifierCap(cap)) {
            // A modifier key names itself at its lower left.
            const QFont font = m_env.font(kit::FontToken{kit::TextStyle::body, QFont::Normal, false, 0.21 * u});
            const QRectF room = key.adjusted(0.15 * u, 0.14 * u, -0.15 * u, -0.14 * u);
            // The baseline is raised by the descent, so letters that reach below it still end at
            // the inner margin.
            drawLegend(room.left(), room.bottom() - QFontMetricsF(font).descent(), font, cap);
        } else {
            double size = (cap.size() <= 2 ? 0.26 : 0.20) * u;
            QFont font = m_env.font(kit::FontToken{kit::TextStyle::body, QFont::Normal, false, size});
            const double room = w - 0.3 * u;
            const auto needed = [&] { return prefixRoom(font) + QFontMetricsF(font).horizontalAdvance(cap); };
            // Shrinks in half-pixel steps to about 65 % of the starting size before shortening the
            // text. With u = 100 a longer legend goes from 20 down to 13 at most; one of up to two
            // characters starts at 26. What still does not fit is elided below.
            while (needed() > room && size > 0.65 * (cap.size() <= 2 ? 0.26 : 0.20) * u) {
                size -= 0.5;
                font.setPixelSize(int(size));
            }
            const QFontMetricsF metrics(font);
            const QString text = metrics.elidedText(cap, Qt::ElideRight, std::max(0.0, room - prefixRoom(font)));
            const double width = prefixRoom(font) + metrics.horizontalAdvance(text);
            // Centres the line's full height on the key: with ascent 15 and descent 5 the baseline
            // lies 5 below the middle, and the text reaches from 10 above it to 10 below.
            drawLegend(key.center().x() - width / 2, key.center().y() + (metrics.ascent() - metrics.descent()) / 2, font, text);
        }
        // Rim.
        QLinearGradient rim(key.topLeft(), key.bottomLeft());
        rim.setColorAt(0, dark ? grey(1, 0.2) : grey(1, 1.0));
        rim.setColorAt(0.18, dark ? grey(1, 0.05) : grey(1, 0.6));
        rim.setColorAt(0.6, dark ? grey(1, 0.015) : grey(1, 0));
        rim.setColorAt(1, dark ? grey(1, 0.03) : grey(1, 0));
        // setOpacity replaces the previous value instead of multiplying it, so the dimming is
        // included here and restored below before the next key is drawn.
        p.setOpacity((m_row.dimmed ? 0.55 : 1) * std::clamp(blend(1, 0.5), 0.0, 1.0));
        p.setPen(QPen(QBrush(rim), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.setOpacity(m_row.dimmed ? 0.55 : 1);
        x += w + spacing;
    }
}

// ---- Notice card

class NoticeButton : public HoverButton {
public:
    NoticeButton(kit::KitEnvironment& env, QWidget* parent) : HoverButton(parent), m_env(env)
    {
        setFont(env.font(kit::FontToken{kit::TextStyle::body, QFont::Medium}));
        // The card's action (copying the command, binding the free chord) is reachable with Tab
        // and pressed with Space; Return stays the page's own key.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Only the capsule takes the press, not the corners of its box.
    bool hitButton(const QPoint& pos) const override
    {
        QPainterPath capsule;
        const QRectF r = rect();
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // Tests the pixel's centre. On a button 28 high, pixel (0, 0) lies about 19 from the
        // centre of the rounded end, whose radius is 14, so it takes no press.
        return capsule.contains(QPointF(pos) + QPointF(0.5, 0.5));
    }

    // The pointer lights the button only over the capsule that takes its press.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverMove) {
            const bool over = hitButton(static_cast<QHoverEvent*>(event)->position().toPoint());
            // Repaints only when the pointer crosses the capsule's edge, not on every move inside
            // it.
            if (over != m_pointerOver) {
                m_pointerOver = over;
                update();
            }
        } else if (event->type() == QEvent::HoverLeave && m_pointerOver) {
            m_pointerOver = false;
            update();
        }
        return HoverButton::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1 : 0.5);
        const kit::DynamicColor& fill = isDown() ? Tokens::onboardingButtonFillPressed()
                                        : m_pointerOver ? Tokens::onboardingButtonFillHover()
                                                        : Tokens::onboardingButtonFill();
        p.setPen(Qt::NoPen);
        p.setBrush(m_env.color(fill));
        const QRectF r = rect();
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(m_env.color(Tokens::textPrimary()));
        p.setFont(font());
        // The padding of 14 on each side matches the 2 * 14 that NoticeCard::place adds;
        // shortening applies only when the card has less room than that.
        p.drawText(r.adjusted(14, 0, -14, 0), Qt::AlignCenter,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, r.width() - 28));
        if (hasFocus()) {
            const QRectF ringRect = r.adjusted(1, 1, -1, -1);
            p.setPen(QPen(m_env.color(Tokens::accentColor()), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(ringRect, ringRect.height() / 2, ringRect.height() / 2);
        }
    }

private:
    kit::KitEnvironment& m_env;
    bool m_pointerOver = false;
};

NoticeCard::NoticeCard(kit::KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    // Its ink follows a light/dark switch while the card shows.
    m_title = new TokenLabel(env, QString(), env.font(kit::FontToken{kit::TextStyle::body, QFont::DemiBold}), Tokens::textPrimary(), this);
    // The title is read as markup, so plain text holding characters such as < or & has to be
    // escaped by the caller.
    m_title->setTextFormat(Qt::RichText);
    m_title->setWordWrap(false);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_detail = new TokenLabel(env, QString(), env.font(Tokens::calloutFont), Tokens::textSecondary(), this);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Guidance for the desktop's own settings runs to a few lines.
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_button = new NoticeButton(env, this);
    QObject::connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (onAction)
            onAction();
    });
    // Begins with an empty notice, so the labels and the button get a defined state before the
    // first real one arrives.
    setNotice({});
}

void NoticeCard::setNotice(const Content& content)
{
    m_content = content;
    m_title->setText(content.title);
    m_detail->setText(content.detail);
    m_title->setVisible(content.visible);
    m_detail->setVisible(content.visible);
    // A notice without a button hides it and leaves its former words in place; they show again
    // only after new ones are set.
    m_button->setVisible(content.visible && content.button.has_value());
    if (content.button)
        m_button->setText(*content.button);
    // Comes last because place measures the button's words and asks whether it is shown.
    place();
    update();
}

void NoticeCard::placeButton(const QRect& rect)
{
    // The rectangle is the room offered to the button, not its final geometry; it is stored so
    // that place can fit new words or a new card size into it.
    m_buttonRect = rect;
    place();
}

void NoticeCard::resizeEvent(QResizeEvent*)
{
    place();
}

void NoticeCard::place()
{
    // A warning moves the title from 16 to 36 to clear its 14-point symbol and a gap of 6. The
    // detail below always begins at 16.
    const int left = 16 + (m_content.warning ? 14 + 6 : 0);
    // The button is as wide as its words and 14 on each side, at the trailing end of its place;
    // the texts take the rest.
    QRect button = m_buttonRect;
    const int ideal = int(std::ceil(QFontMetricsF(m_button->font()).horizontalAdvance(m_button->text()))) + 2 * 14;
    // Shrinks toward the right edge. QRect::right() is the last pixel inside, hence the + 1: room
    // from 300 with width 200 and words needing 108 gives a left edge of 500 - 108 = 392. Longer
    // words keep the whole room and are elided.
    if (ideal < button.width())
        button.setLeft(button.right() + 1 - ideal);
    // A button in the card's lower half sits under the texts, which then take the whole width.
    const bool buttonBeside = m_button->isVisibleTo(this) && button.top() < height() / 2;
    const int right = buttonBeside ? button.left() - 20 : width() - 16;
    const int bottom = m_button->isVisibleTo(this) && !buttonBeside ? button.top() - 8 : height() - 14;
    m_title->setGeometry(left, 14, std::max(0, right - left), 20);
    // In a card 120 high with the button's top at 80, the button lies in the lower half: the
    // detail runs from 36 to 72, ending 8 above it. The max calls keep a very small card from
    // producing negative sizes.
    m_detail->setGeometry(16, 14 + 20 + 2, std::max(0, right - 16), std::max(0, bottom - (14 + 20 + 2)));
    m_button->setGeometry(button);
}

void NoticeCard::paintEvent(QPaintEvent*)
{
    // Without a notice the widget draws nothing but stays in its layout, so the space it takes
    // does not collapse.
    if (!m_content.visible)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 0.5 pen, which keeps the outline from being clipped at the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(m_env.color(Tokens::onboardingCapStroke()), 0.5));
    p.setBrush(m_env.color(Tokens::onboardingCapFill()));
    p.drawRoundedRect(r, 12, 12);
    if (m_content.warning)
        kit::drawSymbol(p, QStringLiteral("exclamationmark.triangle.fill"), QRectF(16, 17, 14, 14),
                        m_env.color(Tokens::systemOrange()));
}

} // namespace kv::onboarding_parts
