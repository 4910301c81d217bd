/*
 * Builds and paints the parts of a chat reply that are not its answer text: the model's reasoning,
 * its tool calls and its web searches. New data enters through a setter, is stored whole, and then
 * decides which child widgets are shown, so a setter can be called again as a reply grows. The
 * spinner, symbol mark and plain button are shared by the rows and blocks, while turnMark and
 * fadeVisible carry the motion and fall back to an immediate change when motion is off. Colours
 * and sizes are resolved from the shared environment, and each row or block registers a callback
 * that resolves them again when it changes.
 */
#include "ai/transcript/ui/chat_reply_segments.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Looks the text up in one fixed translation context. Placeholders such as %1 are filled in by the
// caller afterwards, so the lookup key stays constant whatever the number is.
QString segmentText(const char* text)
{
    return QCoreApplication::translate("ChatReplySegments", text);
}


// The shades are resolved colours, valid for the environment as it stands now. Callers fetch them
// again in applyColors or while painting instead of keeping them.
QColor mutedShade(const kit::KitEnvironment& env) { return env.color(kit::dynamicOverlayColor(0.6, 0.6)); }
QColor secondaryShade(const kit::KitEnvironment& env) { return env.color(kit::dynamicOverlayColor(0.40, 0.42)); }
QColor ruleShade(const kit::KitEnvironment& env) { return env.color(kit::dynamicOverlayColor(0.20, 0.18)); }

QFont calloutOf(const kit::KitEnvironment& env) { return env.font(kit::FontToken{kit::TextStyle::callout}); }
QFont captionOf(const kit::KitEnvironment& env, QFont::Weight weight = QFont::Normal)
{
    QFont font = env.font(kit::FontToken{kit::TextStyle::caption});
    font.setWeight(weight);
    return font;
}

// The side of a symbol drawn in a text style: the height of its capitals and a little more.
int symbolSide(const QFont& font)
{
    // The floor of 8 keeps the symbol legible in tiny fonts: an ascent of 6 gives 8, an ascent of
    // 13 gives 13.
    return std::max(8, QFontMetrics(font).ascent());
}

// The quick ease: the system's ease-out over 0.12 s. None while motion is off.
constexpr int kQuickEaseMs = 120;
// QEasingCurve takes a plain function pointer for a custom type, which cannot capture anything, so
// the curve lives in a static built on the first call. Its 0.12 s has to stay in step with
// kQuickEaseMs.
qreal quickEaseProgress(qreal progress)
{
    static const kit::TimingCurve curve = kit::easeOut(0.12);
    return curve.value(progress);
}
QEasingCurve quickEase()
{
    QEasingCurve curve;
    curve.setCustomType(&quickEaseProgress);
    return curve;
}
// The chevron of a tool run turns on a springy curve.
QEasingCurve chevronCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Both control points lie at y = 1, so most of the turn happens early and the rest is a slow
    // settling. The segment has to end at (1, 1) for the mark to arrive at its target.
    curve.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
    return curve;
}
constexpr int kChevronMs = 340;

// Sets two roles because the widgets differ: labels draw with WindowText, the reasoning text edit
// with Text.
void palettize(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A label of one line that ends in an ellipsis when the column is too narrow.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain label of one line asks for the width of its whole text as a minimum. Zero lets the
    // layout squeeze it below that, which is what makes the ellipsis in paintEvent possible; the
    // height is kept.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Draws the text itself without calling QLabel's painting. Only the drawing is shortened:
    // text() still returns the full string, which the accessors of the rows rely on.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// Turns a mark from its rotation to `to`, on `curve` over `ms`, or at once when motion is off.
void turnMark(QVariantAnimation*& animation, QObject* owner, ChatSymbolMark* mark, double to, const QEasingCurve& curve,
              int ms, bool animated)
{
    // Stopping comes first, so that an older turn cannot write over a rotation set directly below,
    // and so that rotation() reads the angle where the mark has come to rest.
    if (animation)
        animation->stop();
    if (!animated || !kit::Motion::animationsEnabled() || mark->rotation() == to) {
        mark->setRotation(to);
        return;
    }
    // The animation is made on first need, stored through the caller's pointer and owned by
    // `owner`. The connection is made once, here; connecting on each call would stack up duplicate
    // handlers.
    if (!animation) {
        animation = new QVariantAnimation(owner);
        QObject::connect(animation, &QVariantAnimation::valueChanged, mark,
                         [mark](const QVariant& value) { mark->setRotation(value.toDouble()); });
    }
    animation->setEasingCurve(curve);
    animation->setDuration(ms);
    // Starts from the angle the mark has now. A chevron stopped at 120 on its way to 180 and sent
    // back turns from 120 to 0, without a jump.
    animation->setStartValue(mark->rotation());
    animation->setEndValue(to);
    animation->start();
}

// Shows or hides `widget` with the quick ease on its opacity (a hidden one fades out before it
// goes), or at once when not animated or while motion is off. A new call overtakes a running
// fade from where it stands.
void fadeVisible(QWidget* widget, bool shown, bool animated)
{
    // The running fade is found again by this name among the widget's direct children, so callers
    // need to keep no state for it. Another animation parented to the same widget must not use the
    // name.
    const QString name = QStringLiteral("quickFade");
    double from = shown ? 0.0 : 1.0;
    if (auto* running = widget->findChild<QVariantAnimation*>(name, Qt::FindDirectChildrenOnly)) {
        // Take the opacity over before the old fade is deleted. A fade-in overtaken at 0.4 by a
        // hide continues from 0.4 to 0, over the full duration.
        from = running->currentValue().toDouble();
        running->stop();
        delete running;
        // The widget owns its effect, so clearing it deletes it, and the handler bound to that
        // effect goes with it. The visibility test below is skipped on this path, because a widget
        // that is fading out still counts as visible.
        widget->setGraphicsEffect(nullptr);
    } else if (widget->isVisibleTo(widget->parentWidget()) == shown) {
        return;
    }
    // An unanimated call also ends a fade that was under way: the effect is already gone at this
    // point, so the widget is left fully opaque or hidden.
    if (!animated || !kit::Motion::animationsEnabled()) {
        widget->setVisible(shown);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    // The opacity is set before the effect is attached and the widget shown, so a widget fading in
    // is not seen at full strength first.
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    // Needed for showing, and harmless for hiding: a widget on its way out has to stay visible
    // until the fade has finished.
    widget->setVisible(true);
    auto* fade = new QVariantAnimation(widget);
    fade->setObjectName(name);
    fade->setDuration(kQuickEaseMs);
    fade->setEasingCurve(quickEase());
    fade->setStartValue(from);
    fade->setEndValue(shown ? 1.0 : 0.0);
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect, [effect, widget](const QVariant& v) {
        // The effect is the context object of this connection, so the handler cannot run once the
        // effect has been deleted.
        effect->setOpacity(v.toDouble());
        // What the parent draws for it (the bar beside reasoning) fades along.
        if (QWidget* parent = widget->parentWidget())
            parent->update();
    });
    // Reached only when the fade runs to its end; an overtaken one is stopped and deleted midway.
    // Removing the effect returns the widget to normal painting, and deleteLater is used because
    // the fade is still emitting its own signal here.
    QObject::connect(fade, &QVariantAnimation::finished, widget, [widget, fade, shown] {
        widget->setGraphicsEffect(nullptr);
        if (!shown)
            widget->hide();
        fade->deleteLater();
    });
    fade->start();
}

} // namespace

// --- spinner, symbol, button ---

void ChatSpinner::setSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    setFixedSize(side, side);
    update();
}

ChatSpinner::ChatSpinner(int side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
    // Twelve steps of 80 ms make one turn in 0.96 s.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

void ChatSpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

// The timer runs only between show and hide, so a hidden spinner causes no repaints. With motion
// off it is not started, and the spokes stand still at the current phase.
void ChatSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (kit::Motion::animationsEnabled())
        m_timer.start();
}

void ChatSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ChatSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre, so each spoke is the same vertical line and the rotation at
    // the end of the loop places the next one 30 degrees on.
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = m_side / 2.0;
    const double inner = outer * 0.45;
    QPen pen(m_color, std::max(1.0, m_side / 9.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = m_color;
        // Opacity runs from a quarter to full across the twelve spokes. At phase 3, spoke 3 gives
        // 0 and so 0.25, spoke 4 gives 1, and spoke 2 gives 11 and so 1.0: the brightest spoke is
        // the one just behind the phase. Adding 12 keeps the left side of % from going negative.
        spoke.setAlphaF(m_color.alphaF() * (0.25 + 0.75 * double((i + 12 - m_phase) % 12) / 11.0));
        pen.setColor(spoke);
        painter.setPen(pen);
        // The outer end is drawn in by half the pen's width so that the round cap stays inside the
        // widget. At side 16 the pen is about 1.78 wide and the line ends about 7.11 from the
        // centre, not 8.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.rotate(30);
    }
}

ChatSymbolMark::ChatSymbolMark(int side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
}

void ChatSymbolMark::setSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    setFixedSize(side, side);
    update();
}

void ChatSymbolMark::setSymbol(const QString& name, const QColor& color)
{
    // applyColors sets the symbol each time it runs, often with the same values; the test saves
    // those repaints.
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void ChatSymbolMark::setRotation(double degrees)
{
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

void ChatSymbolMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // The origin is already at the centre and the symbol's box is centred on it, so the mark turns
    // in place.
    painter.rotate(m_rotation);
    kit::drawSymbol(painter, m_name, QRectF(-m_side / 2.0, -m_side / 2.0, m_side, m_side), m_color);
}

ChatPlainButton::ChatPlainButton(QWidget* parent) : QAbstractButton(parent)
{
    // Focus comes by the Tab key and not by a click, so the focus frame drawn in paintEvent does
    // not appear after a mouse press.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize ChatPlainButton::sizeHint() const
{
    // The button has no text or icon of its own; its size is that of the label laid out inside it,
    // and zero until a layout is installed.
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

void ChatPlainButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    // The parts of the label take no clicks: the whole area is the button's.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatPlainButton::paintEvent(QPaintEvent*)
{
    // The child widgets paint the label, so the button itself adds nothing but the keyboard focus
    // frame.
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// --- reasoning text ---

ChatReasoningText::ChatReasoningText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Neither scroll bar is shown: the text is meant to be given its full height, which
    // heightForWidth and sizeHint report.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setCursorWidth(0);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A change of the laid-out size, from new text or a new wrap width, makes the parent layout
    // ask for the size again.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { updateGeometry(); });
}

// Replaces the text and paints the find matches into its character formats. `path` names this
// text's place in the reply and is compared with the leaf of the current match, so that a match in
// another leaf is not marked as current here.
void ChatReasoningText::setContent(const QString& text, const std::optional<ChatTextHighlight>& highlight,
                                   const QList<int>& path, kit::Appearance appearance)
{
    // Refreshes often repeat the same content; returning early keeps the user's selection and
    // avoids a new layout. The appearance is part of the test because the match colours depend on
    // it.
    if (text == m_text && highlight == m_highlight && path == m_path && appearance == m_appearance && !document()->isEmpty())
        return;
    m_text = text;
    m_highlight = highlight;
    m_path = path;
    m_appearance = appearance;
    // Cleared before the early return below, so that a text without a highlight no longer reports
    // a current match.
    m_current.reset();
    setPlainText(text);
    if (!highlight)
        return;
    // The colours find in chat gives its occurrences everywhere in a reply.
    const bool dark = appearance == kit::Appearance::dark;
    QColor match = kit::DesignTokens::systemYellow().resolve(appearance);
    QColor current = match;
    match.setAlphaF(dark ? 0.32f : 0.4f);
    current.setAlphaF(dark ? 0.9f : 0.95f);
    const auto ranges = findRanges(text, highlight->query);
    QTextCursor cursor(document());
    for (size_t i = 0; i < ranges.size(); ++i) {
        // The index counts matches within this one leaf. With ranges (0, 2) and (4, 2) and a
        // current index of 1, the second is current and is stored as start 4 and end 6, not as
        // start and length.
        const bool isCurrent = highlight->current && highlight->current->leaf == path && highlight->current->index == int(i);
        cursor.setPosition(int(ranges[i].first));
        cursor.setPosition(int(ranges[i].first + ranges[i].second), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(isCurrent ? current : match);
        if (isCurrent) {
            // The current match has a nearly opaque yellow behind it in both appearances, so its
            // text is set to black to stay readable in dark mode too.
            format.setForeground(QColor(0, 0, 0));
            m_current = std::pair{int(ranges[i].first), int(ranges[i].first + ranges[i].second)};
        }
        cursor.mergeCharFormat(format);
    }
}

// Spans the caret positions at the two ends of the match. cursorRect answers in viewport
// coordinates, so the result is shifted by the viewport's position into those of this widget.
// Empty when this text does not hold the current match.
std::optional<QRectF> ChatReasoningText::currentMatchRect() const
{
    if (!m_current)
        return std::nullopt;
    QTextCursor cursor(document());
    cursor.setPosition(m_current->first);
    QRect rect = cursorRect(cursor);
    cursor.setPosition(m_current->second);
    rect = rect.united(cursorRect(cursor));
    return QRectF(rect.translated(viewport()->pos()));
}

int ChatReasoningText::heightForWidth(int width) const
{
    // At the width already laid out, the height can be read off directly. Any other width is
    // measured on a copy, since setting it on the shown document would wrap the visible text anew
    // in the middle of a size query.
    if (width == int(document()->textWidth()))
        return int(std::ceil(document()->documentLayout()->documentSize().height()));
    // A copy keeps the shown layout as it is.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setDocumentMargin(0);
    copy->setTextWidth(width);
    // Rounded up, so a fractional height does not cut off the last line.
    return int(std::ceil(copy->documentLayout()->documentSize().height()));
}

QSize ChatReasoningText::sizeHint() const
{
    // Before the first layout there is no width to measure with, so 480 stands in for it.
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

// --- reasoning block ---

ChatReasoningBlock::ChatReasoningBlock(QWidget* parent, kit::KitEnvironment& environment)
    : QWidget(parent), m_environment(&environment)
{
    const kit::KitEnvironment& env = environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(metrics.scaledInt(6));

    m_header = new ChatPlainButton(this);
    auto* label = new QHBoxLayout(m_header);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(metrics.scaledInt(4));
    const QFont callout = calloutOf(env);
    m_spinner = new ChatSpinner(metrics.scaledInt(10), m_header);
    m_brain = new ChatSymbolMark(symbolSide(callout), m_header);
    m_title = new QLabel(m_header);
    m_title->setFont(callout);
    m_chevron = new ChatSymbolMark(symbolSide(captionOf(env)), m_header);
    label->addWidget(m_spinner, 0, Qt::AlignVCenter);
    label->addWidget(m_brain, 0, Qt::AlignVCenter);
    label->addWidget(m_title, 0, Qt::AlignVCenter);
    label->addWidget(m_chevron, 0, Qt::AlignVCenter);
    connect(m_header, &QAbstractButton::clicked, this, &ChatReasoningBlock::toggle);
    m_layout->addWidget(m_header, 0, Qt::AlignLeft);

    // This row becomes item 1 of m_layout, after the header. applySizes looks it up by that index,
    // so anything inserted before it has to be accounted for there.
    auto* padded = new QHBoxLayout;
    padded->setContentsMargins(metrics.scaledInt(8), 0, 0, 0);
    m_text = new ChatReasoningText(this);
    m_text->setFont(callout);
    padded->addWidget(m_text);
    m_layout->addLayout(padded);
    m_text->hide();
    // The sizes follow the interface size as the reply's text does, the shades the appearance.
    kit::followEnvironment(this, environment, [this] {
        // Both functions use the widgets created above, which is why the callback is registered at
        // the end of the constructor.
        applySizes();
        applyColors();
    });
}

void ChatReasoningBlock::applySizes()
{
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const QFont callout = calloutOf(env);
    m_layout->setSpacing(metrics.scaledInt(6));
    m_header->layout()->setSpacing(metrics.scaledInt(4));
    m_spinner->setSide(metrics.scaledInt(10));
    m_brain->setSide(symbolSide(callout));
    m_title->setFont(callout);
    m_chevron->setSide(symbolSide(captionOf(env)));
    // The left margin is the space where paintEvent draws the bar; the 8 here and the 8 there have
    // to change together.
    if (QLayoutItem* padded = m_layout->itemAt(1); padded && padded->layout())
        padded->layout()->setContentsMargins(metrics.scaledInt(8), 0, 0, 0);
    m_text->setFont(callout);
    m_header->updateGeometry();
    updateGeometry();
}

void ChatReasoningBlock::applyColors()
{
    const kit::KitEnvironment& env = *m_environment;
    const QColor muted = mutedShade(env);
    m_spinner->setColor(muted);
    m_brain->setSymbol(QStringLiteral("brain"), muted);
    palettize(m_title, muted);
    m_chevron->setSymbol(QStringLiteral("chevron.right"), muted);
    // A closed block's text is not rebuilt here; refresh sets its colour and content when it
    // opens.
    palettize(m_text, muted);
    // The find colours are the appearance's own.
    if (m_shownOpen)
        m_text->setContent(m_block.displayText(), m_highlight, m_path, env.appearance());
    update();
}

QString ChatReasoningBlock::titleFor(const ChatReasoning& block, bool isThinking)
{
    if (isThinking)
        return segmentText("Thinking…");
    if (block.duration) {
        // Whole seconds, at least one, in the narrow form ("90s", never minutes).
        const long seconds = std::max(1L, std::lround(*block.duration));
        return segmentText("Thought for %1").arg(segmentText("%1s").arg(seconds));
    }
    return segmentText("Thoughts");
}

bool ChatReasoningBlock::matchesHighlight() const
{
    return m_highlight && !findRanges(m_block.displayText(), m_highlight->query).empty();
}

// The user's own choice, once made, replaces the default, and a find match opens the block
// whatever the choice is.
bool ChatReasoningBlock::isOpen() const
{
    return m_expanded.value_or(m_expandsByDefault) || matchesHighlight();
}

QString ChatReasoningBlock::title() const
{
    return m_title->text();
}

// Stores the new state and redraws without motion. m_expanded is left alone, so a block the user
// opened or closed stays that way through later updates.
void ChatReasoningBlock::setBlock(const ChatReasoning& block, bool isThinking, bool expandsByDefault,
                                  std::optional<ChatTextHighlight> highlight, QList<int> path)
{
    m_block = block;
    m_isThinking = isThinking;
    m_expandsByDefault = expandsByDefault;
    m_highlight = std::move(highlight);
    m_path = std::move(path);
    refresh(false);
}

void ChatReasoningBlock::toggle()
{
    // A block held open by a find match stays open while the match lasts.
    m_expanded = !isOpen();
    refresh(true);
}

// Brings the widgets in line with the stored state. setBlock calls it without motion and toggle
// with it; both rely on isOpen() for the outcome.
void ChatReasoningBlock::refresh(bool animated)
{
    const kit::KitEnvironment& env = *m_environment;
    const QColor muted = mutedShade(env);
    const bool open = isOpen();
    m_spinner->setVisible(m_isThinking);
    m_spinner->setColor(muted);
    m_brain->setVisible(!m_isThinking);
    m_brain->setSymbol(QStringLiteral("brain"), muted);
    m_title->setText(titleFor(m_block, m_isThinking));
    palettize(m_title, muted);
    m_chevron->setSymbol(QStringLiteral("chevron.right"), muted);
    turnMark(m_turn, this, m_chevron, open ? 90 : 0, quickEase(), kQuickEaseMs, animated);
    const QString action = open ? segmentText("Hide reasoning") : segmentText("Show reasoning");
    m_header->setAccessibleName(action);
    m_header->setToolTip(action);

    // A closing block keeps its old text, which has to remain there while it fades out.
    if (open) {
        palettize(m_text, muted);
        m_text->setContent(m_block.displayText(), m_highlight, m_path, env.appearance());
        m_text->setObjectName(m_text->holdsCurrentMatch() ? QStringLiteral("chat-find-current") : QString());
    }
    // Compares with what was last shown, so that repeated updates of an open block neither restart
    // the fade nor ask for a new layout each time.
    if (open != m_shownOpen) {
        m_shownOpen = open;
        // The text fades in as the block opens and out as it closes.
        fadeVisible(m_text, open, animated);
        updateGeometry();
    }
    // Queued for the next pass of the event loop, since the rectangle is meaningless before
    // layout. It is read again at that point, so a match cleared in between emits nothing, and the
    // timer is dropped if the block is destroyed first.
    if (open && m_text->holdsCurrentMatch())
        // Once laid out, the list scrolls the current occurrence into view.
        QTimer::singleShot(0, this, [this] {
            if (const auto rect = m_text->currentMatchRect(); rect && m_text->isVisible())
                Q_EMIT currentMatchMoved(m_text, *rect);
        });
    update();
}

void ChatReasoningBlock::paintEvent(QPaintEvent*)
{
    if (!m_text->isVisible())
        return;
    // The bar beside the open text, as tall as the text.
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    QPainter painter(this);
    // The effect on the text does not reach what the parent paints, so the bar copies its opacity
    // by hand.
    if (const auto* fading = qobject_cast<QGraphicsOpacityEffect*>(m_text->graphicsEffect()))
        painter.setOpacity(fading->opacity());
    const QRect text = m_text->geometry();
    // The bar starts 8 units left of the text, at the block's edge, and is 2 wide, which leaves a
    // gap of 6 before scaling.
    painter.fillRect(QRect(text.left() - metrics.scaledInt(8), text.top(), metrics.scaledInt(2), text.height()), ruleShade(env));
}

// --- tool calls ---

namespace {

// The start of a one-line status row (a tool call, a web search): the spinner while it runs and
// the symbol once it is done, side by side in the callout font.
QHBoxLayout* beginStatusRow(QWidget& row, const kit::KitEnvironment& env, ChatSpinner*& spinner, ChatSymbolMark*& mark)
{
    // Passing the row as parent installs the layout on it, so the callers can reach it later
    // through layout(). Both marks are added here, and the callers' setters hide the one that does
    // not apply.
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(env.metrics().scaledInt(6));
    spinner = new ChatSpinner(env.metrics().scaledInt(16), &row);
    mark = new ChatSymbolMark(symbolSide(calloutOf(env)), &row);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    row.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return layout;
}

} // namespace

ChatToolRow::ChatToolRow(QWidget* parent, kit::KitEnvironment& environment) : QWidget(parent), m_environment(&environment)
{
    const kit::KitEnvironment& env = environment;
    QHBoxLayout* layout = beginStatusRow(*this, env, m_spinner, m_mark);
    m_label = new OneLineLabel(this);
    m_label->setFont(calloutOf(env));
    // The label takes all remaining width, and elides when even that is too little.
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    kit::followEnvironment(this, environment, [this] {
        applySizes();
        applyColors();
    });
}

void ChatToolRow::applySizes()
{
    const kit::KitEnvironment& env = *m_environment;
    layout()->setSpacing(env.metrics().scaledInt(6));
    m_spinner->setSide(env.metrics().scaledInt(16));
    m_mark->setSide(symbolSide(calloutOf(env)));
    m_label->setFont(calloutOf(env));
    updateGeometry();
}

void ChatToolRow::applyColors()
{
    const kit::KitEnvironment& env = *m_environment;
    const QColor muted = mutedShade(env);
    m_spinner->setColor(muted);
    // Only the mark turns red for a failed call; the label keeps the muted shade.
    if (m_use.state == ChatToolUse::State::failed)
        m_mark->setSymbol(QStringLiteral("exclamationmark.triangle"), env.color(kit::DesignTokens::systemRed()));
    else
        m_mark->setSymbol(QStringLiteral("wrench.and.screwdriver"), muted);
    palettize(m_label, muted);
}

void ChatToolRow::setUse(const ChatToolUse& use)
{
    // m_hasUse is tested as well because the first use might equal the default value in m_use and
    // would then be skipped.
    if (m_hasUse && use == m_use)
        return;
    // A change of state brings its mark in with the quick ease; a new row shows at once.
    const bool animated = m_hasUse && use.state != m_use.state;
    m_hasUse = true;
    m_use = use;
    const bool running = use.state == ChatToolUse::State::running;
    (running ? m_mark : static_cast<QWidget*>(m_spinner))->setVisible(false);
    // The outgoing mark was hidden at once above and only the incoming one fades, so the two do
    // not stand side by side during the change. A new label without a change of state causes no
    // fade.
    fadeVisible(running ? static_cast<QWidget*>(m_spinner) : m_mark, true, animated);
    m_label->setText(use.label());
    applyColors();
}

QString ChatToolRow::text() const { return m_label->text(); }
// Asks whether the spinner is hidden within this row, so the answer holds even when the row itself
// is not on screen.
bool ChatToolRow::showsSpinner() const { return m_spinner->isVisibleTo(this); }
QString ChatToolRow::symbol() const { return m_mark->isVisibleTo(this) ? m_mark->symbol() : QString(); }

ChatToolRun::ChatToolRun(QWidget* parent, kit::KitEnvironment& environment) : QWidget(parent), m_environment(&environment)
{
    const kit::KitEnvironment& env = environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const QFont callout = calloutOf(env);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(metrics.scaledInt(6));

    // A run shows either this single row or the summary with its optional list. All three exist
    // from the start, and refresh switches between them.
    m_single = new ChatToolRow(this, environment);
    m_layout->addWidget(m_single);

    m_summary = new ChatPlainButton(this);
    auto* label = new QHBoxLayout(m_summary);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(metrics.scaledInt(6));
    m_summaryMark = new ChatSymbolMark(symbolSide(callout), m_summary);
    m_summaryLabel = new OneLineLabel(m_summary);
    m_summaryLabel->setFont(callout);
    m_chevron = new ChatSymbolMark(symbolSide(captionOf(env, QFont::DemiBold)), m_summary);
    label->addWidget(m_summaryMark, 0, Qt::AlignVCenter);
    label->addWidget(m_summaryLabel, 0, Qt::AlignVCenter);
    label->addWidget(m_chevron, 0, Qt::AlignVCenter);
    connect(m_summary, &QAbstractButton::clicked, this, &ChatToolRun::toggle);
    m_layout->addWidget(m_summary, 0, Qt::AlignLeft);

    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(metrics.scaledInt(20), 0, 0, 0);
    m_listLayout->setSpacing(metrics.scaledInt(6));
    m_layout->addWidget(m_list);
    m_summary->hide();
    m_list->hide();
    kit::followEnvironment(this, environment, [this] {
        applySizes();
        applyColors();
    });
}

// Covers the summary and the list's spacing. The single row and the listed rows follow the
// environment through callbacks of their own.
void ChatToolRun::applySizes()
{
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const QFont callout = calloutOf(env);
    m_layout->setSpacing(metrics.scaledInt(6));
    m_summary->layout()->setSpacing(metrics.scaledInt(6));
    m_summaryMark->setSide(symbolSide(callout));
    m_summaryLabel->setFont(callout);
    m_chevron->setSide(symbolSide(captionOf(env, QFont::DemiBold)));
    m_listLayout->setContentsMargins(metrics.scaledInt(20), 0, 0, 0);
    m_listLayout->setSpacing(metrics.scaledInt(6));
    m_summary->updateGeometry();
    updateGeometry();
}

void ChatToolRun::applyColors()
{
    const kit::KitEnvironment& env = *m_environment;
    const QColor muted = mutedShade(env);
    // One failed call is enough to give the whole summary the red triangle.
    const bool failed = ChatMessage::failedToolCount(m_uses) > 0;
    m_summaryMark->setSymbol(failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("wrench.and.screwdriver"),
                             failed ? env.color(kit::DesignTokens::systemRed()) : muted);
    palettize(m_summaryLabel, muted);
    m_chevron->setSymbol(QStringLiteral("chevron.down"), muted);
}

void ChatToolRun::setUses(std::vector<ChatToolUse> uses)
{
    m_uses = std::move(uses);
    refresh();
}

QString ChatToolRun::summaryText() const
{
    return m_summaryLabel->text();
}

void ChatToolRun::toggle()
{
    m_isExpanded = !m_isExpanded;
    // The turn has to start before refresh, which sets the chevron's angle directly unless a turn
    // is running. In the other order refresh would jump to the final angle and turnMark would find
    // nothing left to do.
    turnMark(m_turn, this, m_chevron, m_isExpanded ? 180 : 0, chevronCurve(), kChevronMs, true);
    refresh(true);
}

void ChatToolRun::refresh(bool animated)
{
    const auto running = ChatMessage::runningToolUse(m_uses);
    // A running call takes over the whole run: with three calls and the third running, the single
    // row shows the third. Once none is running, the three fold into the summary.
    const bool single = m_uses.size() == 1 || running;
    if (single)
        m_single->setUse(m_uses.size() == 1 ? m_uses.front() : *running);
    // The row or the summary that takes the other's place comes in with the quick ease.
    const bool shown = !m_uses.empty();
    // True only if something was shown before, so the first content of a run appears without a
    // fade.
    const bool swap = m_hasShown && shown;
    // The part that gives way is hidden before the other is shown, so the two never take up space
    // together.
    if (!(single && shown))
        m_single->setVisible(false);
    if (single)
        m_summary->setVisible(false);
    if (single && shown)
        fadeVisible(m_single, true, swap);
    if (!single)
        fadeVisible(m_summary, true, swap);
    m_hasShown = m_hasShown || shown;

    const QString summary = ChatMessage::toolSummary(m_uses);
    m_summaryLabel->setText(summary);
    applyColors();
    // Sets the resting angle for refreshes that come from new data, and leaves a turn started by
    // toggle to finish.
    if (!m_turn || m_turn->state() != QAbstractAnimation::Running)
        m_chevron->setRotation(m_isExpanded ? 180 : 0);
    m_summary->setAccessibleName(summary);
    m_summary->setAccessibleDescription(m_isExpanded ? segmentText("Expanded") : segmentText("Collapsed"));

    // A running call hides the list even in an expanded run. m_isExpanded is kept, so the list
    // returns when the call is done.
    const bool listed = !single && m_isExpanded;
    // Rows are reused by position: going from 5 calls to 3 deletes the last two, going from 3 to 5
    // appends two. When the list is not shown the rows are left as they are, so they can still be
    // seen while it fades out.
    if (listed) {
        while (m_rows.size() > m_uses.size()) {
            delete m_rows.back();
            m_rows.pop_back();
        }
        while (m_rows.size() < m_uses.size()) {
            m_rows.push_back(new ChatToolRow(m_list, *m_environment));
            m_listLayout->addWidget(m_rows.back());
        }
        for (size_t i = 0; i < m_uses.size(); ++i)
            m_rows[i]->setUse(m_uses[i]);
    }
    // Opening and closing the list fade it with the quick ease.
    fadeVisible(m_list, listed, animated);
}

std::vector<ChatToolRow*> ChatToolRun::visibleRows() const
{
    if (m_single->isVisibleTo(this))
        return {m_single};
    // m_isExpanded is tested too because a list that has just been collapsed still counts as
    // visible until its fade ends.
    if (m_isExpanded && m_list->isVisibleTo(this))
        return m_rows;
    return {};
}

// --- web search ---

ChatSearchRow::ChatSearchRow(QWidget* parent, kit::KitEnvironment& environment) : QWidget(parent), m_environment(&environment)
{
    const kit::KitEnvironment& env = environment;
    const QFont callout = calloutOf(env);
    QHBoxLayout* layout = beginStatusRow(*this, env, m_spinner, m_globe);
    m_label = new QLabel(this);
    m_label->setFont(callout);
    m_query = new OneLineLabel(this);
    m_query->setFont(callout);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addWidget(m_query, 1, Qt::AlignVCenter);
    // An empty search puts the marks and labels into a consistent first state. The flag is then
    // cleared again, because setSearch sets it and the first real search would otherwise be
    // treated as a change and could fade in.
    setSearch({});
    m_hasSearch = false;
    kit::followEnvironment(this, environment, [this] {
        applySizes();
        applyColors();
    });
}

void ChatSearchRow::applySizes()
{
    const kit::KitEnvironment& env = *m_environment;
    const QFont callout = calloutOf(env);
    layout()->setSpacing(env.metrics().scaledInt(6));
    m_spinner->setSide(env.metrics().scaledInt(16));
    m_globe->setSide(symbolSide(callout));
    m_label->setFont(callout);
    m_query->setFont(callout);
    updateGeometry();
}

void ChatSearchRow::applyColors()
{
    const kit::KitEnvironment& env = *m_environment;
    const QColor muted = mutedShade(env);
    m_spinner->setColor(muted);
    m_globe->setSymbol(QStringLiteral("globe"), muted);
    palettize(m_label, muted);
    palettize(m_query, secondaryShade(env));
}

void ChatSearchRow::setSearch(const ChatSearch& search)
{
    // Completion brings the globe in with the quick ease; the first search shown comes at once.
    const bool animated = m_hasSearch && search.isComplete != m_search.isComplete;
    // Replaced only after the comparison above, which needs the previous state of completion.
    m_search = search;
    (search.isComplete ? static_cast<QWidget*>(m_spinner) : m_globe)->setVisible(false);
    fadeVisible(search.isComplete ? static_cast<QWidget*>(m_globe) : m_spinner, true, animated);
    m_label->setText(search.isComplete ? segmentText("Searched web") : segmentText("Searching web"));
    // A missing query and an empty one are treated alike: the label is hidden and no lone dot is
    // left behind.
    const bool hasQuery = search.query && !search.query->isEmpty();
    // The query as the model wrote it, not translated.
    m_query->setText(hasQuery ? QStringLiteral("· ") + *search.query : QString());
    m_query->setVisible(hasQuery);
    applyColors();
    m_hasSearch = true;
}

QString ChatSearchRow::text() const { return m_label->text(); }
// Returns the query as displayed, with the leading dot and space, or an empty string while it is
// hidden.
QString ChatSearchRow::queryText() const { return m_query->isVisibleTo(this) ? m_query->text() : QString(); }
bool ChatSearchRow::showsSpinner() const { return m_spinner->isVisibleTo(this); }

} // namespace kv
