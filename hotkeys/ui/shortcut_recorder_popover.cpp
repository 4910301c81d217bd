/*
 * Draws the bubble that points at the field being recorded and says what to press next. Changes in
 * the manager, the capture session, the anchor or the pane's size lead to refresh(), which
 * rebuilds m_state with popoverState(), places the bubble with bubblePlacement() and starts a fade
 * with animateTo(). The fade moves m_visibility, and paintEvent() draws from these fields.
 * m_placement outlives the recording until the fade-out ends, because painting still needs a
 * position until then.
 */
#include "hotkeys/ui/shortcut_recorder_popover.h"
#include "palette/kit/tooltip.h"
#include "palette/kit/ui/kit_widget.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/key_cap_chip.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QFontMetricsF>

#include <algorithm>

namespace kv {
namespace {

// The label takes at most two lines; what does not fit ends the second with an ellipsis.
QString twoLinesCutAtTheEnd(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        // Text that fits on one line leaves nothing for a second, and the loop ends here.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line is given all the remaining text, not just its own share, so that eliding
        // can see whether something is cut off.
        if (i == 1)
            lines.push_back(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        else
            lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Works from a bubble 176 wide and 96 high, hence the halves 88 and 48, kept 4 from the pane's
// sides. In a pane 500 wide, a field centred at 30 gives x = 92, so the bubble starts at 4 and the
// caret sits at 30 - 4 = 26. The inner max keeps the upper bound from falling below 92 in a narrow
// pane.
CalloutPlacement bubblePlacement(const QRectF& r, double width)
{
    CalloutPlacement p;
    const double x = std::min(std::max(92.0, width - 92.0), std::max(92.0, r.center().x()));
    double y = 0;
    // Above the field the bubble needs 96 plus the gap of 6. At a top of exactly 102 the centre is
    // 48 and the bubble begins at 0; with less room it goes below.
    if (r.top() >= 102) {
        y = r.top() - 6 - 48;
        p.caretEdge = CalloutPlacement::CaretEdge::bottom;
    } else {
        y = r.bottom() + 6 + 48;
        p.caretEdge = CalloutPlacement::CaretEdge::top;
    }
    p.center = QPointF(x, y);
    // The limits keep the caret off the rounded corners: 16 of corner plus half the caret's 15 is
    // 23.5, and 176 - 23.5 is 152.5.
    p.caretX = std::clamp(r.center().x() - (x - 88), 23.5, 152.5);
    return p;
}

// The first case that applies wins, so the order is the priority: a conflict, a double press under
// way, one held modifier, several held modifiers, and last the example.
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
        // Equal means the modifier is down again for its second press; if nothing or another key
        // is held, the second press is still to come.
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
    // A zero mask would match whatever is held, so it is ruled out first. The hyper cap replaces
    // its modifiers only when they are all down, and further ones follow it: with a mask of
    // Command and Control, holding Shift too gives the hyper cap and then Shift's glyph.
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
    // The widget covers the whole pane, so clicks have to pass through to the controls beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(pane->rect());
    pane->installEventFilter(this);
    // Must exist before the first refresh(), which may call animateTo().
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
    // Both are observed because refresh() reads the recording from the manager and the held keys
    // from its capture session.
    m_managerChanges = m_manager.observe([this] { refresh(); });
    m_captureChanges = m_manager.capture().observe([this] { refresh(); });
    refresh();
}

bool ShortcutRecorderPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The new width can shift where the bubble is clamped, so the placement is worked out
        // again.
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

// Clearing the anchor during a recording leaves a bubble already shown where it is, since
// refresh() then takes neither branch.
void ShortcutRecorderPopover::setAnchor(std::optional<QRectF> anchor)
{
    m_anchor = anchor;
    refresh();
}

void ShortcutRecorderPopover::animateTo(double target)
{
    // refresh() runs on every notification; without this check each one would restart a fade
    // already on its way to the same target.
    if (m_animation->state() == QAbstractAnimation::Running && m_animation->endValue().toDouble() == target)
        return;
    m_animation->stop();
    if (m_reduceMotion) {
        m_visibility = target;
        // No animation runs here to emit finished(), so the placement is dropped on the spot.
        if (target <= 0)
            m_placement.reset();
        update();
        return;
    }
    const bool in = target > m_visibility;
    // Starting from the current value lets a fade reverse midway without a jump.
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
    // Keeps the bubble above sibling widgets in the pane.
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
    // The bubble grows from the middle of its caret edge, from half size to full: at a visibility
    // of 0.5 the scale is 0.75.
    const QPointF pivot(pl.center.x(), pl.center.y() + (pl.caretEdge == CalloutPlacement::CaretEdge::top ? -48 : 48));
    p.translate(pivot);
    p.scale(scale, scale);
    p.translate(-pivot);
    p.setOpacity(m_visibility);
    const QRectF bubble(pl.center - QPointF(kBubbleSize.width() / 2, kBubbleSize.height() / 2), kBubbleSize);
    const bool caretTop = pl.caretEdge == CalloutPlacement::CaretEdge::top;
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    // The callout: continuous corners of 16 and a caret 15 wide, 7 high, its tip rounded by 2.5.
    kit::CalloutShape shape;
    shape.caretEdge = caretTop ? kit::CaretEdge::top : kit::CaretEdge::bottom;
    shape.caretX = pl.caretX;
    // The path is built at the origin because caretX counts from the bubble's left edge, and then
    // moved into place.
    const QPainterPath path = shape.path(QRectF(QPointF(0, 0), kBubbleSize)).translated(bubble.topLeft());
    p.fillPath(path, dark ? QColor(40, 40, 44, 235) : QColor(246, 246, 248, 235));
    p.setPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 30));
    p.drawPath(path);

    // The column of chip row (22) and label (28), 6 apart, centred inside the padding (8 at the
    // sides, 6 at top and bottom, 7 more on the caret's edge) and set 7 lower.
    const QRectF inner = bubble.adjusted(8, 6 + (caretTop ? 7 : 0), -8, -6 - (caretTop ? 0 : 7));
    // With a height of 96 the inner box is 77 high and the column 56, so the row starts 10.5 + 7 =
    // 17.5 below the inner top.
    const double rowTop = inner.top() + (inner.height() - (22 + 6 + 28)) / 2 + 7;
    const double s = 1.0;
    std::vector<QSizeF> sizes;
    double total = 0;
    for (const QString& cap : m_state.caps) {
        // Measured with the same prefix, scale and font as the painting below, so that each chip
        // fits its text.
        sizes.push_back(KeyCapChip::sizeFor(cap, m_state.prefix, KeyCapChip::Scale::hero, s, font()));
        total += sizes.back().width();
    }
    // Three chips have two gaps, 12 in all. The empty case is split off because size() - 1 is
    // unsigned and would wrap round.
    total += 6.0 * (sizes.empty() ? 0 : double(sizes.size() - 1));
    double x = pl.center.x() - total / 2;
    // The example is dimmed on top of the fade, to tell it from keys really held.
    p.setOpacity(m_visibility * (m_state.isExample ? 0.5 : 1.0));
    for (std::size_t i = 0; i < m_state.caps.size(); ++i) {
        const QRectF chip(x, rowTop + (22 - sizes[i].height()) / 2, sizes[i].width(), sizes[i].height());
        KeyCapChip::paint(p, chip, m_state.caps[i], m_state.prefix, KeyCapChip::Style::filled, KeyCapChip::Scale::hero, s,
                          dark, font());
        x += sizes[i].width() + 6;
    }
    p.setOpacity(m_visibility);
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    p.setFont(labelFont);
    const QColor secondary = dark ? QColor::fromRgbF(1, 1, 1, 0.6f) : QColor::fromRgbF(0, 0, 0, 0.6f);
    p.setPen(m_state.isConflict ? QColor(255, 149, 0) : secondary);
    const QRectF labelBox(inner.left(), rowTop + 22 + 6, inner.width(), 28);
    // The text is broken by hand with the font and width it is drawn in, so the two lines come out
    // as measured.
    p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, twoLinesCutAtTheEnd(m_state.label, labelFont, labelBox.width()));
    // The "esc" chip: Escape ends the recording.
    p.setOpacity(0.7 * m_visibility);
    const QString escText = QCoreApplication::translate("kv::hotkeys", "esc");
    const QSizeF escSize = KeyCapChip::sizeFor(escText, std::nullopt, KeyCapChip::Scale::compact, s, font());
    KeyCapChip::paint(p, QRectF(QPointF(bubble.left() + 8, bubble.top() + escapeChipTop(pl)), escSize), escText,
                      std::nullopt, KeyCapChip::Style::filled, KeyCapChip::Scale::compact, s, dark, font());
}

} // namespace kv
