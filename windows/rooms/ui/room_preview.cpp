/*
 * Puts a panel on each screen that draws a blurred picture of the desktop, a dark veil and the
 * cards, and animates the cards as they change. The first show() builds the panels; while they
 * stand, later calls match old and new cards by id and let them glide, arrive or leave. The
 * animations write plain numbers into the controller and ask the panels to repaint, and paint()
 * reads those numbers back through frameOf() and cardOpacity(). A panel keeps only its screen, its
 * picture and its own fade-out value. hide() moves the panels from m_panels to m_fading, where
 * they still draw the controller's cards until their fades end.
 */
#include "windows/rooms/ui/room_preview.h"

#include "core/localized_text.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"
#include "windows/ui/window_rows_view.h"

#include <QEasingCurve>

#include <algorithm>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace kv {

namespace {

// The drawing and the icon placement share this height: roomPreviewIconCenterY() gets a body
// height without the bar but a rectangle measured from the card's top, so it adds the bar back in.
constexpr double kTitleBar = 40;
constexpr double kRadius = 16;

} // namespace

// Picks the taller free band above or below the rectangle and returns its middle. With a 300 high
// body and a rectangle from y 100 to 200, 60 are free above and 340 - 200 = 140 below, so the
// centre is 300 - 70 = 230.
double roomPreviewIconCenterY(double width, double bodyHeight, double iconSize, const std::optional<QRectF>& avoiding)
{
    if (!avoiding)
        return bodyHeight / 2;
    const QRectF& a = *avoiding;
    // The comparisons are strict, so a rectangle that only touches the body or the icon's column
    // does not move the icon.
    const bool inColumn = a.bottom() > kTitleBar && a.top() < kTitleBar + bodyHeight && a.right() > (width - iconSize) / 2
                          && a.left() < (width + iconSize) / 2;
    if (!inColumn)
        return bodyHeight / 2;
    // A rectangle that starts inside the title bar leaves no band above, hence the clamp to 0. The
    // band below goes negative when the rectangle reaches past the card's bottom, and the upper
    // band is then used. Equal bands also give the upper one.
    const double above = std::max(a.top() - kTitleBar, 0.0);
    const double below = kTitleBar + bodyHeight - a.bottom();
    if (below >= 0 && above < below)
        return bodyHeight - below / 2;
    return above / 2;
}

QImage blurredDesktop(const QImage& desktop)
{
    // The desktop behind the cards is a soft blur, as a full-screen frosted material shows it:
    // averaged down to a sixteenth and smoothed back up, once per presentation.
    if (desktop.isNull() || desktop.width() < 32 || desktop.height() < 32)
        return desktop;
    const QSize small(std::max(1, desktop.width() / 16), std::max(1, desktop.height() / 16));
    QImage blurred = desktop.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(desktop.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Keeps the blurred picture at the same logical size as its source on a scaled screen.
    blurred.setDevicePixelRatio(desktop.devicePixelRatio());
    return blurred;
}

std::optional<double> roomPreviewIconSize(const QSizeF& card)
{
    if (card.height() < 160)
        return std::nullopt;
    // Both comparisons are strict: 321 by 321 gives 96, while 320 by 400 gives 64. paint() passes
    // the size in logical pixels, so a card of 400 by 400 window system pixels at a ratio of 2
    // counts as 200 by 200 and gets 64.
    return card.width() > 320 && card.height() > 320 ? 96.0 : 64.0;
}

// One screen's panel: below the palette, above the other windows, never taking input.
class RoomPreviewPanel final : public QWidget {
public:
    RoomPreviewPanel(const RoomPreviewController& controller, QRect screen, QImage desktop)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                               | Qt::NoDropShadowWindowHint),
          m_controller(controller), m_screen(screen), m_desktop(std::move(desktop))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(kv::tr("Room Preview"));
        setGeometry(screen);
    }

    // How much of the veil and the cards this panel still draws while it fades out by itself.
    double fading = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_controller.paint(painter, m_screen, m_desktop, fading);
    }

private:
    // A reference, because each paint reads the controller's current cards and progress. A panel
    // may therefore paint only while its controller lives.
    const RoomPreviewController& m_controller;
    QRect m_screen;
    // Taken once at construction and never refreshed, so later card moves are drawn over the same
    // picture.
    QImage m_desktop;
};

RoomPreviewController::RoomPreviewController(Environment environment) : m_env(std::move(environment))
{
    m_move.setStartValue(0.0);
    m_move.setEndValue(1.0);
    // Quick to leave, slow to settle.
    QEasingCurve glide(QEasingCurve::BezierSpline);
    glide.addCubicBezierSegment(QPointF(0.2, 0), QPointF(0, 1), QPointF(1, 1));
    m_move.setEasingCurve(glide);
    QObject::connect(&m_move, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        m_progress = value.toDouble();
        // Only the panels in m_panels are repainted here; those in m_fading are driven by the
        // animations that hide() gives them.
        for (const auto& panel : m_panels)
            panel->update();
    });
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    // No easing curve is set, so the value stays linear in time. cardOpacity() needs that, as it
    // applies a different curve and length to leaving and arriving cards.
    m_cardFade.setStartValue(0.0);
    m_cardFade.setEndValue(1.0);
    QObject::connect(&m_cardFade, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        m_cardFadeTime = value.toDouble();
        for (const auto& panel : m_panels)
            panel->update();
    });
    // Qt emits finished only when an animation runs to its end, not on stop(). That is why show()
    // and hide() clear both lists themselves after stopping this one.
    QObject::connect(&m_cardFade, &QVariantAnimation::finished, [this] {
        m_leaving.clear();
        m_arriving.clear();
    });
    m_fadeIn.setStartValue(0.0);
    m_fadeIn.setEndValue(1.0);
    m_fadeIn.setEasingCurve(easeOut);
    QObject::connect(&m_fadeIn, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        m_reveal = value.toDouble();
        for (const auto& panel : m_panels)
            panel->update();
    });
}

// Defined here because the header only declares RoomPreviewPanel, and destroying the unique_ptr
// members needs the complete type.
RoomPreviewController::~RoomPreviewController() = default;

std::vector<QWidget*> RoomPreviewController::panels() const
{
    std::vector<QWidget*> out;
    for (const auto& panel : m_panels)
        out.push_back(panel.get());
    return out;
}

std::vector<QWidget*> RoomPreviewController::fadingPanels() const
{
    std::vector<QWidget*> out;
    for (const auto& panel : m_fading)
        out.push_back(panel.get());
    return out;
}

// Blends linearly from the recorded start to the target, as m_progress is already eased: x from
// 100 to 500 at 0.25 gives 200. An arriving card has no entry in m_from and stands at its target
// at once. A leaving card has its start as its frame, so it stays put.
QRectF RoomPreviewController::frameOf(const RoomPreviewCard& card) const
{
    const auto from = m_from.find(card.id);
    if (from == m_from.end() || m_progress >= 1)
        return card.frame;
    const QRectF& a = from->second;
    const QRectF& b = card.frame;
    const double t = m_progress;
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

void RoomPreviewController::show(std::vector<RoomPreviewCard> cards, std::optional<QUuid> roomID, std::optional<QRectF> avoiding)
{
    // Set before the early return, so the same cards shown for another room still change the id
    // without restarting an animation.
    m_roomID = roomID;
    if (!m_panels.empty() && cards == m_cards && avoiding == m_avoiding)
        return;
    m_avoiding = avoiding;
    // This is also the case while an earlier preview is still fading out: new panels are built
    // beside those in m_fading.
    if (m_panels.empty()) {
        m_cards = std::move(cards);
        m_from.clear();
        m_progress = 1;
        // The desktop is pictured before the panels cover it.
        const std::vector<QRect> screens = m_env.screens ? m_env.screens() : std::vector<QRect>{};
        std::vector<QImage> pictures;
        for (const QRect& screen : screens)
            pictures.push_back(blurredDesktop(m_env.snapshot ? m_env.snapshot(screen) : QImage()));
        // The panels picture the desktop themselves, so fading the veil and the cards in over
        // that picture is the fade of a see-through panel, also without a compositor.
        m_fadeIn.stop();
        const double fade = kit::Motion::effectiveDuration(0.2);
        // Set before the panels are shown, so that their first paint is the bare picture. With no
        // fade to run or no screen to cover, the preview counts as fully revealed at once.
        m_reveal = fade > 0 && !screens.empty() ? 0 : 1;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            auto panel = std::make_unique<RoomPreviewPanel>(*this, screens[i], std::move(pictures[i]));
            panel->show();
            m_panels.push_back(std::move(panel));
        }
        if (m_reveal < 1) {
            m_fadeIn.setDuration(int(fade * 1000));
            m_fadeIn.start();
        }
        return;
    }
    // Cards that stay glide from where they are drawn now; the others come and go by fading.
    std::map<QString, QRectF> from;
    // frameOf() still needs the old m_from and m_progress, so this runs before either is replaced.
    // A card caught halfway from x 0 to 400 starts its new glide at 200 instead of jumping.
    for (const RoomPreviewCard& card : m_cards)
        from[card.id] = frameOf(card);
    const auto has = [](const std::vector<RoomPreviewCard>& list, const QString& id) {
        return std::any_of(list.begin(), list.end(), [&](const RoomPreviewCard& c) { return c.id == id; });
    };
    // A fade still running is cut short: cards left over from the previous change are dropped, and
    // those still arriving count as staying and are drawn at full opacity.
    m_cardFade.stop();
    m_leaving.clear();
    m_arriving.clear();
    for (RoomPreviewCard& card : m_cards)
        if (!has(cards, card.id)) {
            // Freezes the card where it was last drawn. Moving it out of m_cards is fine because
            // the whole list is replaced below.
            card.frame = from[card.id];
            m_leaving.push_back(std::move(card));
        }
    for (const RoomPreviewCard& card : cards)
        if (!from.contains(card.id))
            m_arriving.push_back(card.id);
    m_from = std::move(from);
    m_cards = std::move(cards);
    m_move.stop();
    if (kit::Motion::animationsEnabled()) {
        // Written by hand so that a paint before the animation's first value already uses the
        // start positions.
        m_progress = 0;
        m_move.setDuration(320);
        m_move.start();
        if (!m_leaving.empty() || !m_arriving.empty()) {
            m_cardFadeTime = 0;
            m_cardFade.setDuration(200);
            m_cardFade.start();
        }
    } else {
        m_progress = 1;
        m_leaving.clear();
        m_arriving.clear();
        m_cardFadeTime = 1;
    }
    // Without animations no value change asks for a repaint, and a changed m_avoiding has to reach
    // the icons too.
    for (const auto& panel : m_panels)
        panel->update();
}

void RoomPreviewController::hide(bool slow)
{
    m_roomID.reset();
    if (m_panels.empty())
        return;
    // The fading panels still paint from this shared state, so it is put at its end values: cards
    // at their targets, fully revealed, none arriving or leaving.
    m_move.stop();
    m_progress = 1;
    m_from.clear();
    m_fadeIn.stop();
    m_reveal = 1;
    m_cardFade.stop();
    m_leaving.clear();
    m_arriving.clear();
    m_cardFadeTime = 1;
    std::vector<std::unique_ptr<RoomPreviewPanel>> taken = std::move(m_panels);
    // A moved-from vector has no guaranteed content. It must be empty here, as isShown() and
    // show() go by it.
    m_panels.clear();
    const bool seeThrough = m_env.seeThrough && m_env.seeThrough();
    const double seconds = kit::Motion::effectiveDuration(slow ? 0.25 : 0.12);
    // Without a compositor a panel can only fade its veil and cards over the desktop it
    // pictured; after a room was entered that picture is stale, so the panels go at once.
    if (seconds <= 0 || (slow && !seeThrough)) {
        taken.clear();
        m_cards.clear();
        return;
    }
    static const QEasingCurve easeIn = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        return curve;
    }();
    for (auto& owned : taken) {
        RoomPreviewPanel* panel = owned.get();
        // Owned by its panel, so the animation and its connections go when the panel does.
        auto* fade = new QVariantAnimation(panel);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(easeIn);
        fade->setDuration(int(seconds * 1000));
        QObject::connect(fade, &QVariantAnimation::valueChanged, panel, [panel, seeThrough](const QVariant& value) {
            if (seeThrough) {
                panel->setWindowOpacity(value.toDouble());
            } else {
                panel->fading = value.toDouble();
                panel->update();
            }
        });
        QObject::connect(fade, &QVariantAnimation::finished, panel, [this, panel] {
            panel->hide();
            // This panel is still in m_fading at this point, so a size of 1 means it is the last
            // one. Until then the other fading panels go on drawing m_cards.
            const auto it = std::find_if(m_fading.begin(), m_fading.end(), [panel](const auto& p) { return p.get() == panel; });
            // A preview shown again during the fade keeps its cards.
            if (m_panels.empty() && m_fading.size() == 1)
                m_cards.clear();
            if (it != m_fading.end()) {
                // The panel owns this animation, which is still emitting: it goes once control returns.
                it->release()->deleteLater();
                m_fading.erase(it);
            }
        });
        // Handed to m_fading before the start, since the finished handler looks the panel up
        // there.
        m_fading.push_back(std::move(owned));
        fade->start();
    }
}

void RoomPreviewController::adopt(const QUuid& roomID)
{
    // A preview that already has a room keeps it, and a hidden one takes none.
    if (!m_panels.empty() && !m_roomID)
        m_roomID = roomID;
}

double RoomPreviewController::cardOpacity(const RoomPreviewCard& card, bool leaving) const
{
    if (leaving) {
        // Gone in 0.18 s, easing in.
        static const QEasingCurve easeIn = [] {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
            return curve;
        }();
        // m_cardFadeTime is the elapsed share of the 200 ms set in show(), so 0.2 / 0.18 turns it
        // into a share of 0.18 s. At 0.9 the product reaches 1, and the minimum holds the card
        // invisible for the rest. Changing that duration means changing the 0.2 here.
        return 1 - easeIn.valueForProgress(std::min(1.0, m_cardFadeTime * 0.2 / 0.18));
    }
    if (std::find(m_arriving.begin(), m_arriving.end(), card.id) == m_arriving.end())
        return 1;
    static const QEasingCurve easeOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    return easeOut.valueForProgress(m_cardFadeTime);
}

void RoomPreviewController::paint(QPainter& painter, const QRect& screen, const QImage& desktop, double fading) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), QSizeF(screen.size()));
    if (!desktop.isNull())
        painter.drawImage(area, desktop);
    else
        painter.fillRect(area, QColor(30, 30, 32));
    // Set only after the picture is drawn, which therefore stays opaque while the veil and the
    // cards fade over it.
    painter.setOpacity(m_reveal * fading);
    painter.fillRect(area, QColor(0, 0, 0, 46)); // the veil: black at 18 %

    kit::KitEnvironment* kit = m_env.kit;
    const bool dark = kit && kit->appearance() == kit::Appearance::dark;
    const QColor fill = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.94f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f, 0.94f);
    const QColor accent = kit ? kit->color(kit::DesignTokens::accentColor()) : QColor(0, 122, 255);
    const QColor primary = kit ? kit->color(kit::DesignTokens::primaryLabel()) : QColor(Qt::black);
    const QColor secondary = kit ? kit->color(kit::DesignTokens::textSecondary()) : QColor(Qt::darkGray);
    const QColor dots = dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
    const QFont headline = kit ? kit->font(kit::DesignTokens::headlineFont) : painter.font();
    const QFont body = kit ? kit->font(kit::DesignTokens::bodyFont) : painter.font();

    // The panel covers the screen in Qt's logical pixels, the cards are in the window system's:
    // under a scale factor a screen keeps its origin and its size shrinks by the ratio.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At a ratio of 2, a screen at x 1280 with a logical size of 512 by 384 covers x 1280 to 2304
    // and y 0 to 768 in the cards' pixels.
    const QRectF deviceScreen(QPointF(screen.topLeft()), QSizeF(screen.size()) * ratio);
    // Cards leaving are drawn where they were, under those that stay.
    std::vector<std::pair<const RoomPreviewCard*, double>> drawn;
    for (const RoomPreviewCard& card : m_leaving)
        drawn.emplace_back(&card, cardOpacity(card, true));
    for (const RoomPreviewCard& card : m_cards)
        drawn.emplace_back(&card, cardOpacity(card, false));
    for (const auto& [shown, opacity] : drawn) {
        const RoomPreviewCard& card = *shown;
        const QRectF global = frameOf(card);
        if (opacity <= 0 || !global.intersects(deviceScreen))
            continue;
        // setOpacity() replaces the previous value instead of multiplying it, so all three factors
        // are given again for each card.
        painter.setOpacity(m_reveal * opacity * fading);
        // At a ratio of 2, a card at x 1500 on a screen that starts at 1280 is drawn at (1500 -
        // 1280) / 2 = 110.
        const QRectF r((global.x() - screen.x()) / ratio, (global.y() - screen.y()) / ratio, global.width() / ratio,
                       global.height() / ratio);
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        // Shadow: black at 25 %, 8 points down, spread softly.
        for (int i = 6; i >= 1; --i) {
            QPainterPath halo;
            // The layers reach from 18 points out down to 3 and overlap, so the shadow darkens
            // towards the card.
            halo.addRoundedRect(r.adjusted(-i * 3, -i * 3 + 8, i * 3, i * 3 + 8), kRadius + i * 3, kRadius + i * 3);
            painter.fillPath(halo, QColor(0, 0, 0, 10));
        }
        painter.save();
        // Keeps the title bar and the icon inside the rounded corners. It comes after the shadow,
        // which lies outside the shape and would be cut away.
        painter.setClipPath(shape);
        painter.fillPath(shape, fill);
        // Title bar: three dots, the application, an em dash and the title.
        double x = r.left() + 12;
        const double barMiddle = r.top() + kTitleBar / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(dots);
        for (int i = 0; i < 3; ++i) {
            painter.drawEllipse(QRectF(x, barMiddle - 4, 8, 8));
            // Steps of 16, 16 and 18 from the first dot at 12 put the application name 62 points
            // from the card's left edge.
            x += 8 + (i < 2 ? 8 : 10);
        }
        const double textRight = r.right() - 12;
        painter.setFont(headline);
        painter.setPen(primary);
        const QString name = QFontMetricsF(headline).elidedText(card.appName, Qt::ElideRight, std::max(0.0, textRight - x));
        painter.drawText(QRectF(x, r.top(), std::max(0.0, textRight - x), kTitleBar), Qt::AlignVCenter | Qt::AlignLeft, name);
        // Measures the name as drawn, after any shortening. A name that fills the bar pushes x
        // past textRight, and the title is then left out.
        x += QFontMetricsF(headline).horizontalAdvance(name) + 10;
        if (!card.title.isEmpty() && x < textRight) {
            painter.setFont(body);
            painter.setPen(secondary);
            const QString title = QFontMetricsF(body).elidedText(QStringLiteral("—  ") + card.title, Qt::ElideRight, textRight - x);
            painter.drawText(QRectF(x, r.top(), textRight - x, kTitleBar), Qt::AlignVCenter | Qt::AlignLeft, title);
        }
        painter.setPen(QPen(dots, 1));
        painter.drawLine(QPointF(r.left(), r.top() + kTitleBar), QPointF(r.right(), r.top() + kTitleBar));
        // The application's icon in the body, clear of the palette; a card whose application
        // names no icon has none.
        const QString icon = m_env.iconOf ? m_env.iconOf(card.bundleID) : QString();
        if (const auto side = icon.isEmpty() ? std::nullopt : roomPreviewIconSize(r.size())) {
            std::optional<QRectF> avoiding;
            if (m_avoiding)
                avoiding = m_avoiding->translated(-QPointF(screen.topLeft()) - r.topLeft()); // the palette is logical
            // For a 610 by 760 card at (20, 20) on a screen at the origin and a palette at (340,
            // 140) of 600 by 360, the local rectangle is (320, 120). 80 are free above and 760 -
            // 480 = 280 below, so the centre is 720 - 140 = 580.
            const double centre = roomPreviewIconCenterY(r.width(), r.height() - kTitleBar, *side, avoiding);
            const QRectF box(r.center().x() - *side / 2, r.top() + kTitleBar + centre - *side / 2, *side, *side);
            const QIcon image = windowApplicationIcon(icon);
            if (!image.isNull())
                image.paint(&painter, box.toAlignedRect());
            else
                kit::drawSymbol(painter, QStringLiteral("macwindow"), box.adjusted(*side / 6, *side / 6, -*side / 6, -*side / 6), secondary);
        }
        painter.restore();
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the 2 point line ends exactly at the card's edge and
        // its outer curve keeps the card's radius.
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
}

} // namespace kv
