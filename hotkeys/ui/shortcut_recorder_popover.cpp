#include "hotkeys/ui/shortcut_recorder_popover.h"
#include "palette/kit/ui/kit_widget.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/key_cap_chip.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kv {

CalloutPlacement bubblePlacement(const QRectF& r, double width)
{
    CalloutPlacement p;
    const double x = std::min(std::max(92.0, width - 92.0), std::max(92.0, r.center().x()));
    double y = 0;
    if (r.top() >= 102) {
        y = r.top() - 6 - 48;
        p.caretEdge = CalloutPlacement::CaretEdge::bottom;
    } else {
        y = r.bottom() + 6 + 48;
        p.caretEdge = CalloutPlacement::CaretEdge::top;
    }
    p.center = QPointF(x, y);
    p.caretX = std::clamp(r.center().x() - (x - 88), 23.5, 152.5);
    return p;
}

ShortcutRecorderPopoverState popoverState(const ShortcutCaptureSession& s, std::optional<std::uint64_t> hyperFlags)
{
    auto tr = [](const char* t) { return QCoreApplication::translate("kv::hotkeys", t); };
    ShortcutRecorderPopoverState state;
    if (const auto& conflict = s.conflict().value()) {
        state.caps = conflict->binding.keyCapsBesideSide();
        state.label = conflict->owner;
        state.isConflict = true;
        state.prefix = conflict->binding.sideLetter();
        return state;
    }
    if (const auto awaiting = s.awaitingSecondModifier().value()) {
        if (s.heldModifier().value() == awaiting) {
            const auto b = HotKeyBinding::doubled(*awaiting);
            state.caps = b.keyCapsBesideSide();
            state.prefix = b.sideLetter();
            state.label = tr("Release to record");
        } else {
            const auto b = HotKeyBinding::single(*awaiting);
            state.caps = b.keyCapsBesideSide();
            state.prefix = b.sideLetter();
            state.label = tr("Press again for a double press");
        }
        return state;
    }
    if (const auto held = s.heldModifier().value()) {
        const auto b = HotKeyBinding::single(*held);
        state.caps = b.keyCapsBesideSide();
        state.prefix = b.sideLetter();
        state.label = tr("Release or complete the shortcut");
        return state;
    }
    std::uint64_t flags = s.heldModifiers().value();
    if (s.heldGlobe().value())
        flags |= modflags::kFunction;
    std::vector<QString> caps;
    if (hyperFlags && *hyperFlags && (flags & *hyperFlags) == *hyperFlags) {
        caps.push_back(kHyperCap.toString());
        for (auto& c : KeyShortcut::modifierGlyphs(flags & ~*hyperFlags))
            caps.push_back(c);
    } else {
        caps = KeyShortcut::modifierGlyphs(flags);
    }
    if (!caps.empty()) {
        state.caps = std::move(caps);
        state.label = tr("Press another key");
        return state;
    }
    state.caps = {KeyShortcut::glyphText(modflags::kOption), QStringLiteral("A")};
    state.label = tr("Type a shortcut");
    state.isExample = true;
    return state;
}

ShortcutRecorderPopover::ShortcutRecorderPopover(HotKeyManager& manager, QWidget* pane)
    : QWidget(pane), m_manager(manager)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(pane->rect());
    pane->installEventFilter(this);
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_visibility = v.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Hidden for good once the fade-out ran to its end.
        if (m_visibility <= 0 && !m_recording)
            m_placement.reset();
        update();
    });
    m_managerChanges = m_manager.observe([this] { refresh(); });
    m_captureChanges = m_manager.capture().observe([this] { refresh(); });
    refresh();
}

bool ShortcutRecorderPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorderPopover::setAnchor(std::optional<QRectF> anchor)
{
    m_anchor = anchor;
    refresh();
}

void ShortcutRecorderPopover::animateTo(double target)
{
    if (m_animation->state() == QAbstractAnimation::Running && m_animation->endValue().toDouble() == target)
        return;
    m_animation->stop();
    if (m_reduceMotion) {
        m_visibility = target;
        if (target <= 0)
            m_placement.reset();
        update();
        return;
    }
    const bool in = target > m_visibility;
    m_animation->setStartValue(m_visibility);
    m_animation->setEndValue(target);
    m_animation->setDuration(in ? 180 : 120);
    m_animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_animation->start();
}

void ShortcutRecorderPopover::refresh()
{
    m_recording = m_manager.recording().has_value();
    m_state = popoverState(m_manager.capture(), KeyCapContext::shared().hyperFlags);
    if (m_recording && m_anchor) {
        // A bubble already shown moves at once; a new one animates in.
        m_placement = bubblePlacement(*m_anchor, width());
        animateTo(1.0);
    } else if (!m_recording && m_placement) {
        animateTo(0.0);
    }
    raise();
    update();
}

void ShortcutRecorderPopover::paintEvent(QPaintEvent*)
{
    if (!isShowingBubble())
        return;
    const CalloutPlacement& pl = *m_placement;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = 0.5 + 0.5 * m_visibility;
    const QPointF pivot(pl.center.x(), pl.center.y() + (pl.caretEdge == CalloutPlacement::CaretEdge::top ? -48 : 48));
    p.translate(pivot);
    p.scale(scale, scale);
    p.translate(-pivot);
    p.setOpacity(m_visibility);
    const QRectF bubble(pl.center - QPointF(kBubbleSize.width() / 2, kBubbleSize.height() / 2), kBubbleSize);
    const bool caretTop = pl.caretEdge == CalloutPlacement::CaretEdge::top;
    const QRectF body = bubble.adjusted(0, caretTop ? 7 : 0, 0, caretTop ? 0 : -7);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(body, 16));
    const double cx = bubble.left() + pl.caretX;
    QPolygonF caret;
    if (caretTop)
        caret << QPointF(cx - 7.5, body.top()) << QPointF(cx, bubble.top()) << QPointF(cx + 7.5, body.top());
    else
        caret << QPointF(cx - 7.5, body.bottom()) << QPointF(cx, bubble.bottom()) << QPointF(cx + 7.5, body.bottom());
    path.addPolygon(caret);
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path, QColor(246, 246, 248, 235));
    p.setPen(QColor(0, 0, 0, 30));
    p.drawPath(path.simplified());

    // The chip row, then the label under it.
    QFont chipFont = font();
    chipFont.setPixelSize(13);
    const QFontMetrics fm(chipFont);
    std::vector<double> widths;
    double total = 0;
    for (const QString& cap : m_state.caps) {
        QString text = m_state.prefix ? *m_state.prefix + QString(QChar(0x2009)) + cap : cap;
        const double w = std::max(22.0, fm.horizontalAdvance(text) + 8.0);
        widths.push_back(w);
        total += w;
    }
    total += 6.0 * (widths.empty() ? 0 : widths.size() - 1);
    double x = pl.center.x() - total / 2;
    const double rowTop = body.top() + 6 + 7 + 7;
    p.setFont(chipFont);
    p.setOpacity(m_visibility * (m_state.isExample ? 0.5 : 1.0));
    for (std::size_t i = 0; i < m_state.caps.size(); ++i) {
        const QRectF chip(x, rowTop, widths[i], 22);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawPath(kit::roundedRectPath(chip, 6));
        p.setPen(QColor(0, 0, 0, 153));
        const QString text = m_state.prefix ? *m_state.prefix + QString(QChar(0x2009)) + m_state.caps[i] : m_state.caps[i];
        p.drawText(chip, Qt::AlignCenter, text);
        x += widths[i] + 6;
    }
    p.setOpacity(m_visibility);
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    p.setFont(labelFont);
    p.setPen(m_state.isConflict ? QColor(255, 149, 0) : QColor(0, 0, 0, 153));
    p.drawText(QRectF(body.left() + 8, rowTop + 22 + 6, body.width() - 16, 28),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_state.label);
    // The "esc" chip: Escape ends the recording.
    QFont escFont = font();
    escFont.setPixelSize(10);
    p.setFont(escFont);
    p.setOpacity(0.7 * m_visibility);
    const QRectF esc(bubble.left() + 8, bubble.top() + escapeChipTop(pl), 24, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 20));
    p.drawPath(kit::roundedRectPath(esc, 5));
    p.setPen(QColor(0, 0, 0, 153));
    p.drawText(esc, Qt::AlignCenter, QCoreApplication::translate("kv::hotkeys", "esc"));
}

} // namespace kv
