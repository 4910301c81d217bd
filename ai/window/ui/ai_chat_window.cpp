#include "ai/window/ui/ai_chat_window.h"

#include "ai/window/ui/context_card_surface.h"

#include "ai/window/ui/ai_empty_state.h"
#include "ai/window/ui/find_counter.h"

#include "ai/window/menu_icon_image.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/system_instructions.h"
#include "ai/providers/model_menu.h"
#include "ai/window/chat_palette_menus.h"
#include "ai/window/context_report_view.h"
#include "ai/transcript/ui/chat_composer_text_view.h"
#include "ai/transcript/ui/chat_suggestion_chips.h"
#include "ai/transcript/ui/composer_chips.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "palette/kit/menu_text.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <map>
#include <tuple>

namespace kv {

namespace {

QString windowText(const char* text)
{
    return QCoreApplication::translate("AIChatWindow", text);
}

// A control titled with such a name: it paints its title as written, and neither its reading
// nor a mnemonic shortcut may take the "&" for a mark.
void setVerbatimTitle(QAbstractButton* control, const QString& title)
{
    control->setText(title);
    control->setShortcut(QKeySequence());
    control->setAccessibleName(title);
}

// The input area's spring: response 0.5 s, damping 0.85, over the time it takes to settle.
const kit::Spring& inputAreaSpring()
{
    static const kit::Spring spring{0.5, 0.85};
    return spring;
}

qreal inputAreaSpringEasing(qreal progress)
{
    return inputAreaSpring().value(progress * inputAreaSpring().settlingDuration());
}

// The composer controls' ease-out over 0.12 s.
qreal controlEaseOut(qreal progress)
{
    static const kit::TimingCurve curve = kit::easeOut(0.12);
    return curve.value(progress);
}

// The composer's hover chrome behind a control: lit while the pointer is over it, easing in and
// out over 0.12 s; `hovered` follows the animation and the control is drawn again.
QVariantAnimation* composerHoverAnimation(QWidget* control, double& hovered)
{
    auto* hover = new QVariantAnimation(control);
    hover->setObjectName(QStringLiteral("ComposerHoverChrome"));
    hover->setDuration(120);
    QEasingCurve curve;
    curve.setCustomType(&controlEaseOut);
    hover->setEasingCurve(curve);
    QObject::connect(hover, &QVariantAnimation::valueChanged, control, [control, &hovered](const QVariant& value) {
        hovered = value.toDouble();
        control->update();
    });
    return hover;
}

QColor mixed(const QColor& from, const QColor& to, double t)
{
    const auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                            float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

kit::KitEnvironment& kitOf(const AIChatWindowEnvironment& env)
{
    return env.kit;
}

QColor secondaryColor(const AIChatWindowEnvironment& env)
{
    return kitOf(env).color(kit::dynamicOverlayColor(0.6, 0.55));
}

// The composer controls' labels: their symbols and titles.
QColor controlInk(const AIChatWindowEnvironment& env)
{
    return kitOf(env).color(kit::dynamicOverlayColor(0.6, 0.6));
}

// The tertiary text and symbols, also the muted text of the chat's empty state.
QColor tertiaryColor(const AIChatWindowEnvironment& env)
{
    return kitOf(env).color(kit::DesignTokens::textTertiary());
}

// The system orange and red of the appearance; the neutral tint otherwise.
QColor contextColor(const AIChatWindowEnvironment& env, ContextTint tint)
{
    const bool dark = kitOf(env).isDark();
    switch (tint) {
    case ContextTint::red: return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
    case ContextTint::orange: return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
    case ContextTint::neutral: break;
    }
    return kitOf(env).color(kit::dynamicOverlayColor(0.6, 0.6));
}

constexpr int kConversationRole = Qt::UserRole + 1;
// The title the store keeps, the rename field's placeholder.
constexpr int kStoredTitleRole = Qt::UserRole + 2;

QUuid conversationOf(const QListWidgetItem* item)
{
    return item ? item->data(kConversationRole).toUuid() : QUuid();
}

// The sidebar's inline rename field: plain, named for assistive technology, and showing the
// title the chat falls back to when the field is left empty.
// What a row shows at its trailing edge, drawn by the delegate: a symbol name ("pin.fill" when
// pinned), or the turning spinner while it answers.
constexpr int kAccessoryRole = Qt::UserRole + 3;
const QString kAnsweringAccessory = QStringLiteral("answering");
// The spinner's turn, 0 to 1, kept on the list by the sidebar's clock.
constexpr const char* kSpinnerPhaseProperty = "spinnerPhase";

void paintAnsweringSpinner(QPainter& painter, const QRectF& box, const QColor& ink, double phase)
{
    QPen pen(ink, std::max(1.5, box.width() / 9));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = box.adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15, -box.height() * 0.15);
    painter.drawArc(ring, int(-phase * 360 * 16), 270 * 16);
}

// The inset of a row's hover and selection shape from the list's sides, and the room the title
// and the accessory keep inside it.
constexpr int kRowInset = 10;
constexpr int kRowPadding = 8;

class ChatRenameDelegate : public QStyledItemDelegate {
public:
    ChatRenameDelegate(AIChatWindowEnvironment& environment, QObject* parent)
        : QStyledItemDelegate(parent), m_env(environment)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        // Section titles line up with the chat titles under them.
        if (!(index.flags() & Qt::ItemIsSelectable)) {
            shown.rect.adjust(textIndent(style, widget), 0, -kRowInset, 0);
            style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
            return;
        }
        const bool selected = shown.state & QStyle::State_Selected;
        // A hovered row that is not selected gets its own light fill, and the selected one the
        // selection colour, both inset 10 at each side on continuous corners of 10; the title
        // and the accessory stand inside that shape, never flush with the list's edge.
        const QRectF shape = QRectF(shown.rect).adjusted(kRowInset, 0, -kRowInset, 0);
        if (selected || (shown.state & QStyle::State_MouseOver)) {
            const QPalette::ColorGroup group = !(shown.state & QStyle::State_Enabled) ? QPalette::Disabled
                : (shown.state & QStyle::State_Active)                                ? QPalette::Active
                                                                                      : QPalette::Inactive;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(continuousRoundedRect(shape, 10),
                              selected ? shown.palette.color(group, QPalette::Highlight)
                                       : kitOf(m_env).color(kit::dynamicOverlayColor(0.05, 0.045)));
            painter->restore();
            if (selected) {
                shown.palette.setColor(QPalette::Text, shown.palette.color(group, QPalette::HighlightedText));
                shown.palette.setColor(QPalette::HighlightedText, shown.palette.color(group, QPalette::HighlightedText));
            }
        }
        shown.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
        const QString accessory = index.data(kAccessoryRole).toString();
        const int side = QFontMetrics(kitOf(m_env).font(kit::DesignTokens::captionFont)).height();
        QStyleOptionViewItem text = shown;
        text.rect.adjust(textIndent(style, widget), 0, -(kRowInset + kRowPadding), 0);
        if (!accessory.isEmpty())
            text.rect.adjust(0, 0, -(side + 6), 0);
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
        if (!accessory.isEmpty()) {
            const QRectF at(shape.right() - kRowPadding - side, shown.rect.center().y() - side / 2.0, side, side);
            const QColor ink = selected ? shown.palette.color(QPalette::Text) : tertiaryColor(m_env);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (accessory == kAnsweringAccessory)
                paintAnsweringSpinner(*painter, at, ink, widget ? widget->property(kSpinnerPhaseProperty).toDouble() : 0.0);
            else
                kit::drawSymbol(*painter, accessory, at, ink);
            painter->restore();
        }
    }

    // The rename field takes the title's place inside the row's shape.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(kRowInset + kRowPadding / 2, 0, -(kRowInset + kRowPadding / 2), 0));
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("ChatRenameField"));
        field->setFrame(false);
        field->setAccessibleName(windowText("Chat name"));
        field->setPlaceholderText(index.data(kStoredTitleRole).toString());
        return field;
    }

private:
    // How far the style's text is moved for the title to start kRowPadding inside the shape:
    // the style keeps a margin of its own before the text.
    static int textIndent(const QStyle* style, const QWidget* widget)
    {
        return kRowInset + kRowPadding - (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1);
    }

    AIChatWindowEnvironment& m_env;
};

// A control of the composer's row, drawn whole: an icon in a 16-point frame, the title in its
// font (losing its middle when the row gives it less than its width) and, for a picker that
// opens a menu, "chevron.down" in the caption size, semibold, in the dim ink; 6 between them
// (the web-search pill's 4), all in the control ink or the control's own tint. 8 at each side
// when there is a title or a chevron, none otherwise; exactly 28 high and at least 28 wide.
// Behind it the hover chrome: a rounded rectangle of radius 8 with continuous corners, filled
// with the hover fill while the pointer is over it (easing in and out over 0.12 s), which is
// also the shape that takes presses. A picker shown only as a label has no chrome.
class ComposerControl final : public QToolButton {
public:
    enum class Kind { button, picker, elidingPicker };

    ComposerControl(QWidget* parent, kit::KitEnvironment& kit, Kind kind = Kind::button)
        : QToolButton(parent), m_kit(kit), m_kind(kind)
    {
        setSizePolicy(kind == Kind::elidingPicker ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_hover = composerHoverAnimation(this, m_hovered);
        m_cycle = new QTimer(this);
        m_cycle->setObjectName(QStringLiteral("ComposerSymbolCycle"));
        m_cycle->setInterval(150);
        connect(m_cycle, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % (m_motion == SymbolMotion::spinning ? 12 : kCycleSteps);
            update();
        });
    }

    // How the symbol moves while it is shown. `cycling`: its iterative variable colour, dimmed
    // with one band of it at full ink stepping from its leading to its trailing edge and starting
    // over, never reversing. `spinning`: a small progress indicator, turning a twelfth at a time.
    enum class SymbolMotion { still, cycling, spinning };
    void setSymbolMotion(SymbolMotion motion)
    {
        if (motion == m_motion)
            return;
        m_motion = motion;
        m_step = 0;
        m_cycle->setInterval(motion == SymbolMotion::spinning ? 80 : 150);
        followCycle();
        update();
    }
    bool isCycling() const { return m_cycle->isActive(); }
    int cycleStep() const { return m_step; }

    void setSpacing(int spacing)
    {
        m_spacing = spacing;
        updateGeometry();
    }
    // The label's colour in place of the control ink (the web-search pill's accent).
    void setTint(std::optional<QColor> tint)
    {
        m_tint = std::move(tint);
        update();
    }
    // How far the control has entered, 0 to 1 (a spring may pass 1): it fades in and grows from
    // 0.9 of its size about its centre; its frame keeps its whole size throughout.
    void setPresence(double presence)
    {
        m_presence = presence;
        update();
    }
    double presence() const { return m_presence; }
    // How lit the hover chrome is, 0 to 1.
    double hoverAmount() const { return m_hovered; }
    bool hasChrome() const { return m_kind == Kind::button || menu(); }

    QSize sizeHint() const override { return {labelWidth(titleWidth()), 28}; }
    QSize minimumSizeHint() const override
    {
        if (m_kind != Kind::elidingPicker || !showsTitle())
            return sizeHint();
        // A title can lose everything but its ellipsis.
        const int least = fontMetrics().horizontalAdvance(QStringLiteral("…"));
        return {labelWidth(std::min(titleWidth(), least)), 28};
    }

protected:
    bool hitButton(const QPoint& pos) const override
    {
        return continuousRoundedRect(QRectF(rect()), 8).contains(QPointF(pos) + QPointF(0.5, 0.5));
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            hoverTo(event->type() == QEvent::Enter ? 1.0 : 0.0);
        const bool result = QToolButton::event(event);
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            followCycle();
        return result;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_presence < 1) {
            painter.setOpacity(std::clamp(m_presence, 0.0, 1.0));
            const double scale = 0.9 + 0.1 * m_presence;
            painter.translate(width() / 2.0, height() / 2.0);
            painter.scale(scale, scale);
            painter.translate(-width() / 2.0, -height() / 2.0);
        }
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 8);
        if (hasChrome() && m_hovered > 0) {
            QColor fill = m_kit.color(kit::dynamicOverlayColor(0.1, 0.08));
            fill.setAlphaF(float(fill.alphaF() * std::clamp(m_hovered, 0.0, 1.0)));
            painter.fillPath(shape, fill);
        }
        // The keyboard's place stays visible: a ring in the accent colour while it has the focus.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
            painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
            painter.setPen(Qt::NoPen);
        }
        QColor ink = m_tint ? *m_tint : m_kit.color(kit::dynamicOverlayColor(0.6, 0.6));
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.5f);
        const int padding = horizontalPadding();
        double x = padding;
        const bool icon = showsIcon(), title = showsTitle(), chevron = showsChevron();
        if (icon) {
            // An icon alone is centred in the control.
            const double frameLeft = (title || chevron) ? x : (width() - 16) / 2.0;
            const QSize size = iconSize().boundedTo(QSize(16, 16));
            const QPixmap pixmap = this->icon().pixmap(size, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
            const QRectF at(frameLeft + (16 - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
            if (m_motion == SymbolMotion::spinning) {
                painter.save();
                painter.translate(at.center());
                painter.rotate(30.0 * m_step);
                painter.translate(-at.center());
                painter.drawPixmap(at, pixmap, QRectF(pixmap.rect()));
                painter.restore();
            } else if (m_motion == SymbolMotion::cycling) {
                const double opacity = painter.opacity();
                painter.setOpacity(opacity * 0.35);
                painter.drawPixmap(at, pixmap, QRectF(pixmap.rect()));
                painter.setOpacity(opacity);
                const double band = at.width() / kCycleSteps;
                painter.save();
                painter.setClipRect(QRectF(at.left() + band * m_step, at.top(), band, at.height()));
                painter.drawPixmap(at, pixmap, QRectF(pixmap.rect()));
                painter.restore();
            } else {
                painter.drawPixmap(at, pixmap, QRectF(pixmap.rect()));
            }
            x = frameLeft + 16;
        }
        const double room = width() - padding - (chevron ? chevronSide() + (icon || title ? m_spacing : 0) : 0);
        if (title) {
            if (icon)
                x += m_spacing;
            const int whole = titleWidth();
            const int fits = int(std::floor(room - x));
            // Qt's eliding shortens a text given exactly its own width: only a narrower control does.
            const QString shown = fits < whole ? fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, fits)) : text();
            painter.setFont(font());
            painter.setPen(ink);
            painter.drawText(QRectF(x, 0, std::max(0.0, room - x), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
        if (chevron) {
            const double side = chevronSide();
            QColor dim = m_kit.color(kit::dynamicOverlayColor(0.4, 0.42));
            if (!isEnabled())
                dim.setAlphaF(dim.alphaF() * 0.5f);
            kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(width() - padding - side, (height() - side) / 2, side, side),
                            dim, QFont::DemiBold);
        }
    }

private:
    bool showsIcon() const { return !icon().isNull() && toolButtonStyle() != Qt::ToolButtonTextOnly; }
    // As a tool button does, a control without an icon shows its title whatever its style.
    bool showsTitle() const { return !text().isEmpty() && (toolButtonStyle() != Qt::ToolButtonIconOnly || icon().isNull()); }
    bool showsChevron() const { return m_kind != Kind::button && menu(); }
    int horizontalPadding() const { return showsTitle() || showsChevron() ? 8 : 0; }
    int titleWidth() const { return showsTitle() ? fontMetrics().horizontalAdvance(text()) : 0; }
    double chevronSide() const
    {
        return std::max(6.0, QFontMetricsF(m_kit.font(kit::DesignTokens::captionFont)).height() * 0.6);
    }
    int labelWidth(int title) const
    {
        const bool icon = showsIcon(), chevron = showsChevron();
        int items = 0;
        double width = 0;
        if (icon) {
            width += 16;
            ++items;
        }
        if (showsTitle()) {
            width += title;
            ++items;
        }
        if (chevron) {
            width += chevronSide();
            ++items;
        }
        width += std::max(0, items - 1) * m_spacing + 2 * horizontalPadding();
        return std::max(28, int(std::ceil(width)));
    }
    void followCycle()
    {
        const bool wanted = m_motion != SymbolMotion::still && isVisible();
        if (wanted && !m_cycle->isActive())
            m_cycle->start();
        else if (!wanted && m_cycle->isActive())
            m_cycle->stop();
    }
    void hoverTo(double target)
    {
        m_hover->stop();
        if (kit::Motion::animationsEnabled()) {
            m_hover->setStartValue(m_hovered);
            m_hover->setEndValue(target);
            m_hover->start();
        } else {
            m_hovered = target;
            update();
        }
    }

    kit::KitEnvironment& m_kit;
    Kind m_kind;
    int m_spacing = 6;
    std::optional<QColor> m_tint;
    QVariantAnimation* m_hover = nullptr;
    double m_hovered = 0;
    double m_presence = 1;
    static constexpr int kCycleSteps = 4;
    QTimer* m_cycle = nullptr;
    SymbolMotion m_motion = SymbolMotion::still;
    int m_step = 0;
};

// The chips row: a horizontal scroll view without scroll bars, as high as its chips. A plain
// wheel turns it sideways too, since most mice have no sideways wheel.
class ChipsScrollRow final : public QScrollArea {
public:
    explicit ChipsScrollRow(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // It takes the composer's width, whatever its chips measure.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // The chips keep their own widths (the row scrolls instead of squeezing them) and the row
    // their height.
    void fitContent()
    {
        QWidget* content = widget();
        if (!content || !content->layout())
            return;
        if (!m_watching) {
            content->installEventFilter(this);
            m_watching = true;
        }
        const QSize wanted = content->layout()->sizeHint();
        content->resize(std::max(wanted.width(), viewport()->width()), wanted.height());
        if (height() != wanted.height() || minimumHeight() != wanted.height())
            setFixedHeight(wanted.height());
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->angleDelta().x() == 0 && event->pixelDelta().x() == 0)
            QCoreApplication::sendEvent(horizontalScrollBar(), event);
        else
            QScrollArea::wheelEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fitContent();
    }
    // A chip that changes its size (the interface size, a thumbnail) is measured again.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(this, [this] { fitContent(); }, Qt::QueuedConnection);
        return QScrollArea::eventFilter(watched, event);
    }

private:
    bool m_watching = false;
};

// The send button: only its circle takes a press, not the corners of its square.
class CircleButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF centre = QRectF(rect()).center();
        const double radius = std::min(width(), height()) / 2.0;
        return QLineF(centre, QPointF(pos) + QPointF(0.5, 0.5)).length() <= radius;
    }
};

// A symbol in the bold weight, `side` logical pixels square, sharp on 2x screens.
QIcon boldSymbolIcon(const QString& name, const QColor& color, int side)
{
    constexpr int ratio = 2;
    QImage image = kit::renderSymbol(name, QSize(side * ratio, side * ratio), color, QFont::Bold);
    image.setDevicePixelRatio(ratio);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

// --- the window's content and chrome ---

AIChatWindowContent::AIChatWindowContent(AIChatWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("AIChatWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QColor symbol = secondaryColor(m_env);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("AIChatToolbar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto addSpacer = [&](bool flexible) {
        auto* spacer = new QWidget(m_toolBar);
        spacer->setSizePolicy(flexible ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Preferred);
        if (!flexible)
            spacer->setFixedWidth(8);
        m_toolBar->addWidget(spacer);
    };
    addSpacer(true);
    QAction* sidebar = m_toolBar->addAction(kit::symbolIcon(QStringLiteral("sidebar.left"), symbol), windowText("Sidebar"));
    sidebar->setObjectName(QStringLiteral("AIChatToggleSidebar"));
    sidebar->setToolTip(windowText("Show or Hide Sidebar  Ctrl+B"));
    connect(sidebar, &QAction::triggered, this, &AIChatWindowContent::toggleSidebar);
    addSpacer(false);
    QAction* newChat = m_toolBar->addAction(kit::symbolIcon(QStringLiteral("square.and.pencil"), symbol), windowText("New Chat"));
    newChat->setObjectName(QStringLiteral("AIChatNewChat"));
    newChat->setToolTip(windowText("New Chat  Ctrl+N"));
    connect(newChat, &QAction::triggered, this, [this] { m_env.coordinator.chats().newChat(); });
    m_toolBar->addSeparator();
    addSpacer(true);
    m_findField = new QLineEdit(m_toolBar);
    m_findField->setObjectName(QStringLiteral("AIChatSearch"));
    m_findField->setPlaceholderText(windowText("Find in Chat"));
    m_findField->setToolTip(windowText("Find in Chat  Ctrl+F"));
    m_findField->setClearButtonEnabled(true);
    // The placeholder is not read as the field's name, and Qt's clearing cross has none of its own.
    m_findField->setAccessibleName(windowText("Find in Chat"));
    if (auto* clear = m_findField->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(windowText("Clear search"));
    m_findField->setFixedWidth(220);
    m_findField->installEventFilter(this);
    connect(m_findField, &QLineEdit::textEdited, this, [this](const QString& text) { m_find.setQuery(text); });
    connect(m_findField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            m_find.setQuery(QString());
    });
    m_toolBar->addWidget(m_findField);
    m_actionsButton = new QToolButton(m_toolBar);
    m_actionsButton->setObjectName(QStringLiteral("AIChatActions"));
    m_actionsButton->setIcon(kit::symbolIcon(QStringLiteral("slider.horizontal.3"), symbol));
    m_actionsButton->setAccessibleName(windowText("Actions"));
    m_actionsButton->setToolTip(windowText("Actions  Ctrl+K"));
    m_actionsButton->setAutoRaise(true);
    connect(m_actionsButton, &QToolButton::clicked, this, &AIChatWindowContent::showActions);
    m_toolBar->addWidget(m_actionsButton);
    layout->addWidget(m_toolBar);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("AIChatSplitView"));
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new AIChatSidebar(m_env, m_splitter);
    m_sidebar->setMinimumWidth(240);
    m_sidebar->setMaximumWidth(340);
    m_detail = new AIChatDetailView(m_env, m_find, m_splitter);
    // Narrow enough for one of three tiles side by side on a 1280-point screen, borders and all.
    m_detail->setMinimumWidth(400);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // The sidebar folds away when its divider is dragged past its narrowest width; the
    // transcript never does.
    m_splitter->setCollapsible(0, true);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 700});
    // A tiling desktop (sway) gives the window the width of its tile whatever its minimum: the
    // content lays out narrower than the two panes' minimums by folding the sidebar away
    // (resizeEvent), never by cutting the transcript and its composer at the window's edge.
    m_splitter->setMinimumWidth(m_detail->minimumWidth());
    if (m_env.loadSplit) {
        const QByteArray saved = m_env.loadSplit();
        if (!saved.isEmpty())
            m_splitter->restoreState(saved);
    }
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_env.saveSplit)
            m_env.saveSplit(m_splitter->saveState());
    });
    layout->addWidget(m_splitter, 1);

    AIChatSurfacesState& chats = m_env.coordinator.chats();
    connect(&chats, &AIChatSurfacesState::surfacesChanged, this, [this] {
        m_detail->bindChat();
        m_sidebar->reload();
        followTitle();
    });
    connect(&chats.history(), &ChatHistoryStore::conversationsChanged, this, [this] {
        m_sidebar->reload();
        scheduleTitle();
    });
    connect(&chats.history(), &ChatHistoryStore::availabilityChanged, m_sidebar, &AIChatSidebar::reload);
    // Rows show which chats are still answering.
    connect(&chats.quickAI(), &AIChatState::streamingChanged, m_sidebar, &AIChatSidebar::reload);
    connect(m_detail, &AIChatDetailView::streamingChanged, m_sidebar, &AIChatSidebar::reload);
    connect(&m_find, &ChatFindState::queryChanged, m_detail, &AIChatDetailView::refresh);
    connect(&m_find, &ChatFindState::currentChanged, m_detail, &AIChatDetailView::refresh);
    m_detail->bindChat();
    m_sidebar->reload();
    followTitle();
    qApp->installEventFilter(this);
    // The desktop may switch between light and dark while the window is open.
    kit::followEnvironment(this, kitOf(m_env), [this] { applyAppearance(); });
}

void AIChatWindowContent::applyAppearance()
{
    const QColor symbol = secondaryColor(m_env);
    for (QAction* action : m_toolBar->actions()) {
        if (action->objectName() == QLatin1String("AIChatToggleSidebar"))
            action->setIcon(kit::symbolIcon(QStringLiteral("sidebar.left"), symbol));
        else if (action->objectName() == QLatin1String("AIChatNewChat"))
            action->setIcon(kit::symbolIcon(QStringLiteral("square.and.pencil"), symbol));
    }
    m_actionsButton->setIcon(kit::symbolIcon(QStringLiteral("slider.horizontal.3"), symbol));
    m_sidebar->applyAppearance();
    m_detail->applyAppearance();
}

AIChatWindowContent::~AIChatWindowContent()
{
    qApp->removeEventFilter(this);
}

AIChatState& AIChatWindowContent::chat() const
{
    return m_env.coordinator.chats().window();
}

void AIChatWindowContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTitle();
    m_detail->composer()->setFocus();
}

void AIChatWindowContent::followTitle()
{
    // A chat not stored yet takes its title from its first question, so the session is watched
    // as well as the stored conversations.
    disconnect(m_titleSession);
    m_titleSession = connect(&chat(), &AIChatState::sessionChanged, this, &AIChatWindowContent::scheduleTitle);
    scheduleTitle();
}

void AIChatWindowContent::scheduleTitle()
{
    // The title is read again after the change that announced it is complete.
    if (m_titleQueued)
        return;
    m_titleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_titleQueued = false;
        updateTitle();
    });
}

QString AIChatWindowContent::title() const
{
    return m_env.coordinator.chatTitle(chat());
}

void AIChatWindowContent::updateTitle()
{
    if (window() != this || parentWidget())
        window()->setWindowTitle(title());
}

bool AIChatWindowContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_findField && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            stepFind(key->modifiers() & Qt::ShiftModifier ? -1 : 1);
            return true;
        }
        // Escape in a field holding a query cancels the search, as the clear button does, and
        // gives the keyboard back to the composer; only an empty field lets it close the window.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !m_findField->text().isEmpty()) {
            m_findField->clear();
            m_detail->composer()->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !window()->isActiveWindow())
        return QWidget::eventFilter(watched, event);
    // Key presses reach the filter once per widget they travel through; only the first counts.
    if (QApplication::focusWidget() && widget != QApplication::focusWidget())
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return QWidget::eventFilter(watched, event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    ChatWindowKey chord{latinKeyText(key->key(), key->nativeScanCode()), bool(mods & Qt::ShiftModifier),
                        bool(mods & Qt::ControlModifier), bool(mods & Qt::AltModifier), bool(mods & Qt::MetaModifier)};
    if (handleKey(chord))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool AIChatWindowContent::handleKey(const ChatWindowKey& key)
{
    const auto command = chatWindowCommand(key);
    if (!command)
        return false;
    using C = ChatWindowCommand;
    AIChatState& state = chat();
    switch (*command) {
    case C::toggleSidebar: toggleSidebar(); return true;
    case C::find: beginFind(); return true;
    case C::findNext: stepFind(1); return true;
    case C::findPrevious: stepFind(-1); return true;
    case C::showActions: showActions(); return true;
    case C::newChat: m_env.coordinator.chats().newChat(); return true;
    case C::regenerate:
        if (!canRegenerate(state.session(), state.isStreaming()))
            return false;
        m_env.coordinator.regenerate(state);
        return true;
    case C::stopReply:
        if (!state.isStreaming())
            return false;
        state.stopReply();
        return true;
    case C::paste: return pasteFiles();
    case C::copyLastResponse: return copyLastResponse();
    case C::nextChat: m_env.coordinator.openAdjacentChat(1); return true;
    case C::previousChat: m_env.coordinator.openAdjacentChat(-1); return true;
    case C::openSettings:
        if (m_env.openSettings)
            m_env.openSettings();
        return true;
    case C::closeWindow: window()->close(); return true;
    }
    return false;
}

bool AIChatWindowContent::pasteFiles()
{
    // A text field being edited pastes as usual.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) || !m_env.readClipboard)
        return false;
    // The clipboard is read off the main thread: files are staged, text goes into the composer
    // as a paste there would put it, and anything else may be an image to stage.
    QPointer<AIChatWindowContent> self(this);
    m_env.readClipboard([self](const QStringList& files, const std::optional<QString>& text) {
        if (!self)
            return;
        AIChatState& state = self->chat();
        if (!files.isEmpty()) {
            self->m_env.coordinator.pasteAttachments(files, state);
        } else if (text) {
            self->m_detail->composer()->insertPlainText(*text);
        } else {
            self->m_env.coordinator.pasteAttachments({}, state);
        }
    });
    return true;
}

bool AIChatWindowContent::copyLastResponse()
{
    const auto text = chat().lastReplyText();
    if (!text)
        return false;
    const QString shown = extractChoices(*text).text;
    if (!m_env.writeText || !m_env.writeText(shown)) {
        if (m_env.showFailure)
            m_env.showFailure(windowText("The response could not be copied."));
    }
    return true;
}

void AIChatWindowContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window's own minimum holds both panes; only a tile narrower than it folds the sidebar.
    const bool narrow = width() < m_sidebar->minimumWidth() + m_detail->minimumWidth();
    if (narrow && !m_sidebarFoldedForWidth && !m_sidebar->isHidden()) {
        m_sidebarFoldedForWidth = true;
        m_sidebar->hide();
    } else if (!narrow && m_sidebarFoldedForWidth) {
        m_sidebarFoldedForWidth = false;
        m_sidebar->show();
    }
}

void AIChatWindowContent::toggleSidebar()
{
    // The user's choice holds from now on, whatever the width folded.
    m_sidebarFoldedForWidth = false;
    if (!m_sidebar->isVisible()) {
        m_sidebar->show();
        return;
    }
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.value(0) > 0) {
        m_sidebar->hide();
        return;
    }
    // Dragged shut: it opens again at its narrowest width, taken from the transcript.
    const int width = m_sidebar->minimumWidth();
    m_splitter->setSizes({width, std::max(sizes.value(1) - width, m_detail->minimumWidth())});
}

void AIChatWindowContent::beginFind()
{
    m_findField->setFocus(Qt::ShortcutFocusReason);
    m_findField->selectAll();
}

void AIChatWindowContent::stepFind(int direction)
{
    m_find.step(direction, chat().session().messages);
}

std::vector<ChatMenuEntry> AIChatWindowContent::actionsMenuEntries() const
{
    const AIChatState& state = chat();
    ChatMenuFacts facts;
    facts.isStreaming = state.isStreaming();
    facts.canRegenerate = canRegenerate(state.session(), state.isStreaming());
    facts.hasLastResponse = state.lastReplyText().has_value();
    facts.isStored = m_env.coordinator.isStored(state);
    facts.isPinned = m_env.coordinator.isPinned(state);
    facts.hasAttachments = !state.pendingAttachments().empty();
    return chatActionsMenu(facts);
}

void AIChatWindowContent::runCommand(ChatMenuAction action)
{
    AIChatState& state = chat();
    const QUuid id = state.session().id;
    using A = ChatMenuAction;
    switch (action) {
    case A::stopResponse: state.stopReply(); break;
    case A::newChat: m_env.coordinator.chats().newChat(); break;
    case A::regenerate: m_env.coordinator.regenerate(state); break;
    case A::copyLastResponse: copyLastResponse(); break;
    case A::copyChat: m_env.coordinator.copyConversation(id); break;
    case A::copyDeeplink: m_env.coordinator.copyDeeplink(id); break;
    case A::removeAttachments:
        state.clearAttachments();
        break;
    case A::togglePin: m_env.coordinator.togglePin(id); break;
    case A::deleteChat:
        if (m_env.confirmDelete)
            QTimer::singleShot(0, this, [this, id] { m_env.confirmDelete(id); });
        break;
    case A::find: beginFind(); break;
    case A::openSettings:
        if (m_env.openSettings)
            m_env.openSettings();
        break;
    case A::separator: break;
    }
}

void AIChatWindowContent::showActions()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("AIChatActionsMenu"));
    // Every separator the entries list is drawn, two in a row included (an unsaved chat with no
    // reply and no attachment has them so).
    menu->setSeparatorsCollapsible(false);
    const QColor symbol = secondaryColor(m_env);
    for (const ChatMenuEntry& entry : actionsMenuEntries()) {
        if (entry.action == ChatMenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* item = menu->addAction(kit::symbolIcon(entry.symbol, symbol), entry.title);
        if (!entry.shortcut.isEmpty())
            item->setShortcut(QKeySequence(entry.shortcut));
        item->setShortcutVisibleInContextMenu(true);
        connect(item, &QAction::triggered, this, [this, action = entry.action] { runCommand(action); });
    }
    menu->popup(m_actionsButton->mapToGlobal(QPoint(0, m_actionsButton->height() + 4)));
}

// --- sidebar ---

namespace {

// Qt's item-view reading gives every row the list-item role, so a section title would read as a
// chat that cannot be picked. The sidebar list answers with a reading of its own instead, made by
// a factory for its class alone, so Qt never builds one for it: the list, one heading per title
// and one list item per chat, named as its row shows it, described by its accessory, and holding
// the rename field while it is open.

bool isTitleRow(const QListWidgetItem* item) { return item && !(item->flags() & Qt::ItemIsSelectable); }

class SidebarRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SidebarRowAccessible(QListWidget* list, int row) : m_list(list), m_index(list->model()->index(row, 0)) {}

    QListWidget* list() const { return m_list; }
    // The row as it stands now; a row the list dropped (its rows are rebuilt on each change)
    // stays invalid rather than reading another chat.
    int row() const { return m_list && m_index.isValid() ? m_index.row() : -1; }
    QListWidgetItem* item() const { return row() >= 0 ? m_list->item(row()) : nullptr; }
    QWidget* renameField() const
    {
        QWidget* field = row() >= 0 ? m_list->indexWidget(m_index) : nullptr;
        return field && !field->isHidden() ? field : nullptr;
    }

    bool isValid() const override { return item(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr; }
    int childCount() const override { return renameField() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QWidget* field = index == 0 ? renameField() : nullptr;
        return field ? QAccessible::queryAccessibleInterface(field) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QWidget* field = renameField();
        return child && field && child->object() == field ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* field = child(0);
        return field && field->rect().contains(x, y) ? field : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        QWidget* field = renameField();
        return field && field->hasFocus() ? child(0) : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        const QListWidgetItem* shown = item();
        if (!shown)
            return {};
        switch (kind) {
        case QAccessible::Name: {
            // While the title is edited the row keeps the name it shows otherwise.
            const QString name = shown->data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? shown->text() : name;
        }
        case QAccessible::Description: return shown->data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const QListWidgetItem* shown = item();
        if (!shown)
            return {};
        const QRect local = m_list->visualItemRect(shown);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return isTitleRow(item()) ? QAccessible::Heading : QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QListWidgetItem* shown = item();
        if (!shown) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_list->isVisible();
        state.offscreen = !m_list->viewport()->rect().intersects(m_list->visualItemRect(shown));
        if (isTitleRow(shown))
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = shown->isSelected();
        state.focused = shown == m_list->currentItem() && m_list->hasFocus();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface && !isTitleRow(item()) ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Pressing a chat picks it, as a click does: the window opens it.
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            if (QListWidgetItem* chosen = item(); chosen && !isTitleRow(chosen))
                m_list->setCurrentItem(chosen);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QListWidget> m_list;
    QPersistentModelIndex m_index;
};

class SidebarListAccessible final : public QAccessibleWidget {
public:
    explicit SidebarListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~SidebarListAccessible() override
    {
        for (const auto& [row, made] : m_rows)
            if (QAccessible::accessibleInterface(made.first) == made.second)
                QAccessible::deleteAccessibleInterface(made.first);
    }

    int childCount() const override { return list()->count(); }

    // Rows are read on demand and kept in Qt's cache while they stand; a row the list rebuilt is
    // dropped from it and read afresh.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_rows.find(index); found != m_rows.end()) {
            const auto [id, row] = found->second;
            if (QAccessible::accessibleInterface(id) == row && row->row() == index)
                return row;
            if (QAccessible::accessibleInterface(id) == row)
                QAccessible::deleteAccessibleInterface(id);
            m_rows.erase(found);
        }
        auto* row = new SidebarRowAccessible(list(), index);
        m_rows.emplace(index, std::pair{QAccessible::registerAccessibleInterface(row), row});
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const SidebarRowAccessible*>(child);
        return row && row->list() == list() ? row->row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QListWidgetItem* at = list()->itemAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at ? child(list()->row(at)) : nullptr;
    }

    // The chat the keys are on while the list has the keyboard, or the rename field while it has.
    QAccessibleInterface* focusChild() const override
    {
        QListWidget* shown = list();
        if (shown->hasFocus()) {
            const QListWidgetItem* current = shown->currentItem();
            return current && !isTitleRow(current) ? child(shown->row(current)) : nullptr;
        }
        const QWidget* focus = QApplication::focusWidget();
        if (!focus || !shown->isAncestorOf(focus))
            return nullptr;
        for (int i = 0, count = childCount(); i < count; ++i)
            if (shown->indexWidget(shown->model()->index(i, 0)) == focus)
                if (QAccessibleInterface* row = child(i))
                    return row->child(0);
        return nullptr;
    }

private:
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }

    mutable std::map<int, std::pair<QAccessible::Id, SidebarRowAccessible*>> m_rows;
};

QAccessibleInterface* sidebarListReading(const QString&, QObject* object)
{
    auto* list = qobject_cast<AIChatSidebarList*>(object);
    return list ? new SidebarListAccessible(list) : nullptr;
}

} // namespace

AIChatSidebarList::AIChatSidebarList(QWidget* parent) : QListWidget(parent)
{
    // Installed before the list can be read: even with a reader running, nothing asks for a
    // list's reading while its base class is being built, so Qt never makes one of its own.
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(sidebarListReading), true);
}

namespace {

// The placeholder's symbol, painted: a screen reader meets the placeholder's words, not a
// nameless picture before them.
class PlaceholderSymbol final : public QWidget {
public:
    using QWidget::QWidget;
    void setPixmap(const QPixmap& pixmap)
    {
        m_pixmap = pixmap;
        setFixedHeight(int(std::ceil(pixmap.deviceIndependentSize().height())));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_pixmap.isNull())
            return;
        QPainter painter(this);
        QRectF at(QPointF(0, 0), m_pixmap.deviceIndependentSize());
        at.moveCenter(QRectF(rect()).center());
        painter.drawPixmap(at, m_pixmap, QRectF(m_pixmap.rect()));
    }

private:
    QPixmap m_pixmap;
};

} // namespace

AIChatSidebar::AIChatSidebar(AIChatWindowEnvironment& environment, QWidget* parent) : QWidget(parent), m_env(environment)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("ChatSearchField"));
    // A plain field on the sidebar's capsule: 28 high, its symbol and text 10 in from the ends.
    m_search->setFrame(false);
    m_search->setFixedHeight(28);
    m_search->setContentsMargins(6, 0, 6, 0);
    {
        QPalette field = m_search->palette();
        field.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(field);
    }
    m_search->setPlaceholderText(windowText("Search"));
    m_search->setAccessibleName(windowText("Search chats"));
    m_searchSymbol = m_search->addAction(kit::symbolIcon(QStringLiteral("magnifyingglass"), secondaryColor(m_env)),
                                         QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(kit::symbolIcon(QStringLiteral("xmark.circle.fill"), tertiaryColor(m_env)),
                                        QLineEdit::TrailingPosition);
    m_clearSearch->setText(windowText("Clear search"));
    m_clearSearch->setToolTip(m_clearSearch->text());
    m_clearSearch->setVisible(false);
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, m_clearSearch, [this](const QString& query) {
        m_clearSearch->setVisible(!query.isEmpty());
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, &AIChatSidebar::reload);

    m_stack = new QStackedWidget(this);
    m_list = new AIChatSidebarList(m_stack);
    m_list->setObjectName(QStringLiteral("AIChatSidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListWidget::currentItemChanged, this, &AIChatSidebar::selectionMoved);
    connect(m_list, &QListWidget::itemChanged, this, &AIChatSidebar::commitRename);
    m_list->setMouseTracking(true);
    m_spinner.setInterval(33);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_list->setProperty(kSpinnerPhaseProperty, double(m_spinnerClock.elapsed() % 1000) / 1000.0);
        m_list->viewport()->update();
    });
    auto* renameDelegate = new ChatRenameDelegate(m_env, m_list);
    m_list->setItemDelegate(renameDelegate);
    // Escape in the rename field keeps the stored name and shows the row's title again.
    connect(renameDelegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint != QAbstractItemDelegate::RevertModelCache || !m_renaming)
                    return;
                m_renaming.reset();
                QTimer::singleShot(0, this, &AIChatSidebar::reload);
            });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QUuid id = conversationOf(m_list->itemAt(at));
        if (id.isNull())
            return;
        if (QMenu* menu = contextMenu(id))
            menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    // The placeholder: its symbol over its title and description, centred.
    m_placeholderPage = new QWidget(m_stack);
    auto* placeholderColumn = new QVBoxLayout(m_placeholderPage);
    placeholderColumn->addStretch(1);
    m_placeholderSymbol = new PlaceholderSymbol(m_placeholderPage);
    m_placeholderSymbol->setObjectName(QStringLiteral("AIChatSidebarPlaceholderSymbol"));
    placeholderColumn->addWidget(m_placeholderSymbol);
    m_placeholder = new QLabel(m_placeholderPage);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setObjectName(QStringLiteral("AIChatSidebarPlaceholder"));
    placeholderColumn->addWidget(m_placeholder);
    placeholderColumn->addStretch(1);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_placeholderPage);
    layout->addWidget(m_stack, 1);
}

void AIChatSidebar::reload()
{
    ChatHistoryStore& history = m_env.coordinator.chats().history();
    const QString query = m_search->text();
    m_sections = chatSidebarSections(history.search(query), m_env.now ? m_env.now() : QDateTime::currentDateTime(),
                                     QLocale().firstDayOfWeek());
    const auto placeholder = chatSidebarPlaceholder(history.isAvailable(), query, !m_sections.empty());
    const QString symbol = placeholder == ChatSidebarPlaceholder::unavailable ? QStringLiteral("exclamationmark.triangle")
        : placeholder == ChatSidebarPlaceholder::noResults                   ? QStringLiteral("magnifyingglass")
                                                                             : QStringLiteral("bubble.left.and.bubble.right");
    const int side = int(kitOf(m_env).scaled(32));
    static_cast<PlaceholderSymbol*>(m_placeholderSymbol)->setPixmap(kit::symbolIcon(symbol, secondaryColor(m_env), side).pixmap(side, side));
    m_placeholderSymbol->setProperty("symbolName", symbol);
    switch (placeholder) {
    case ChatSidebarPlaceholder::unavailable:
        m_placeholder->setText(QStringLiteral("<b>%1</b><br>%2").arg(windowText("History Unavailable"),
                                                                      windowText("Chats can't be saved on this computer right now.")));
        break;
    case ChatSidebarPlaceholder::noResults:
        m_placeholder->setText(QStringLiteral("<b>%1</b>").arg(windowText("No Results for “%1”").arg(query.toHtmlEscaped())));
        break;
    case ChatSidebarPlaceholder::empty:
        m_placeholder->setText(QStringLiteral("<b>%1</b><br>%2").arg(windowText("No Chats Yet"),
                                                                      windowText("Conversations stay on this computer.")));
        break;
    case ChatSidebarPlaceholder::none: break;
    }
    m_stack->setCurrentWidget(placeholder == ChatSidebarPlaceholder::none ? static_cast<QWidget*>(m_list) : m_placeholderPage);

    m_reloading = true;
    m_list->clear();
    const QUuid open = m_env.coordinator.chats().window().session().id;
    const std::set<QUuid> answering = m_env.coordinator.chats().answeringConversationIDs();
    QListWidgetItem* selected = nullptr;
    QFont headerFont = font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.85);
    for (const ChatSection& section : m_sections) {
        auto* header = new QListWidgetItem(section.title, m_list);
        header->setFlags(Qt::NoItemFlags);
        header->setFont(headerFont);
        for (const ChatConversation& conversation : section.conversations) {
            auto* item = new QListWidgetItem(conversation.shownTitle(), m_list);
            item->setData(kConversationRole, conversation.id);
            item->setToolTip(conversation.shownTitle());
            item->setData(Qt::AccessibleTextRole, conversation.shownTitle());
            item->setData(kStoredTitleRole, conversation.title);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            if (answering.contains(conversation.id)) {
                item->setData(kAccessoryRole, kAnsweringAccessory);
                item->setData(Qt::AccessibleDescriptionRole, windowText("Answering"));
            } else if (conversation.isPinned) {
                item->setData(kAccessoryRole, QStringLiteral("pin.fill"));
                item->setData(Qt::AccessibleDescriptionRole, windowText("Pinned"));
            }
            if (conversation.id == open)
                selected = item;
        }
    }
    m_list->setCurrentItem(selected);
    if (!selected)
        m_list->clearSelection();
    m_reloading = false;
    // The spinner turns only while a listed chat answers.
    const bool spins = std::any_of(m_sections.begin(), m_sections.end(), [&](const ChatSection& section) {
        return std::any_of(section.conversations.begin(), section.conversations.end(),
                           [&](const ChatConversation& c) { return answering.contains(c.id); });
    });
    if (spins && !m_spinner.isActive()) {
        m_spinnerClock.start();
        m_spinner.start();
    } else if (!spins) {
        m_spinner.stop();
    }
}

void AIChatSidebar::selectionMoved()
{
    if (m_reloading)
        return;
    const QUuid id = conversationOf(m_list->currentItem());
    if (id.isNull() || id == m_env.coordinator.chats().window().session().id)
        return;
    m_env.coordinator.openConversation(id);
    // A chat that could not be opened (the coordinator has said why) gives the highlight back to
    // the chat the window still shows.
    if (m_env.coordinator.chats().window().session().id != id)
        QTimer::singleShot(0, this, &AIChatSidebar::reload);
}

void AIChatSidebar::startRename(const QUuid& id)
{
    // A rename still open elsewhere is dropped unsaved: rebuilding the rows closes its field
    // and gives its row its title back.
    if (m_renaming) {
        m_renaming.reset();
        reload();
    }
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (conversationOf(item) != id)
            continue;
        const auto stored = m_env.coordinator.chats().history().conversation(id);
        m_reloading = true;
        item->setText(stored && stored->customTitle ? *stored->customTitle : QString());
        m_reloading = false;
        m_renaming = id;
        m_list->editItem(item);
        return;
    }
}

void AIChatSidebar::commitRename(QListWidgetItem* item)
{
    if (m_reloading || !m_renaming || conversationOf(item) != *m_renaming)
        return;
    const QUuid id = *std::exchange(m_renaming, std::nullopt);
    m_env.coordinator.chats().history().rename(item->text(), id);
    QTimer::singleShot(0, this, &AIChatSidebar::reload);
}

void AIChatSidebar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule: a translucent fill with a hairline edge, its ends half circles.
    const QRectF capsule = QRectF(m_search->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, kitOf(m_env).color(kit::dynamicOverlayColor(0.08, 0.05)));
    painter.setPen(QPen(kitOf(m_env).color(kit::dynamicOverlayColor(0.14, 0.1)), 1));
    painter.drawPath(path);
}

void AIChatSidebar::applyAppearance()
{
    m_searchSymbol->setIcon(kit::symbolIcon(QStringLiteral("magnifyingglass"), secondaryColor(m_env)));
    m_clearSearch->setIcon(kit::symbolIcon(QStringLiteral("xmark.circle.fill"), tertiaryColor(m_env)));
    reload();
}

QMenu* AIChatSidebar::contextMenu(const QUuid& id)
{
    const auto stored = m_env.coordinator.chats().history().conversation(id);
    if (!stored)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor symbol = secondaryColor(m_env);
    AIChatCoordinator& coordinator = m_env.coordinator;
    menu->addAction(kit::symbolIcon(stored->isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"), symbol),
                    stored->isPinned ? windowText("Unpin Chat") : windowText("Pin Chat"), this,
                    [&coordinator, id] { coordinator.togglePin(id); });
    menu->addAction(kit::symbolIcon(QStringLiteral("pencil"), symbol), windowText("Rename…"), this, [this, id] { startRename(id); });
    menu->addSeparator();
    menu->addAction(kit::symbolIcon(QStringLiteral("doc.on.doc"), symbol), windowText("Copy Chat"), this,
                    [&coordinator, id] { coordinator.copyConversation(id); });
    menu->addAction(kit::symbolIcon(QStringLiteral("link"), symbol), windowText("Copy Deeplink"), this,
                    [&coordinator, id] { coordinator.copyDeeplink(id); });
    menu->addAction(kit::symbolIcon(QStringLiteral("square.and.arrow.up"), symbol), windowText("Export as Markdown…"), this,
                    [&coordinator, id] { coordinator.exportConversation(id); });
    menu->addSeparator();
    menu->addAction(kit::symbolIcon(QStringLiteral("trash"), symbol), windowText("Delete Chat…"), this, [this, id] {
        if (m_env.confirmDelete)
            QTimer::singleShot(0, this, [this, id] { m_env.confirmDelete(id); });
    });
    menu->addAction(kit::symbolIcon(QStringLiteral("trash.slash"), symbol), windowText("Delete All Chats…"), this, [this] {
        if (m_env.confirmDeleteAll)
            QTimer::singleShot(0, this, [this] { m_env.confirmDeleteAll(); });
    });
    return menu;
}

void AIChatSidebar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && m_list->hasFocus()) {
        const QUuid open = m_env.coordinator.chats().window().session().id;
        if (m_env.coordinator.chats().history().conversation(open) && m_env.confirmDelete)
            QTimer::singleShot(0, this, [this, open] { m_env.confirmDelete(open); });
        return;
    }
    if (event->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        m_search->clear();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- detail ---

ContextRing::ContextRing(kit::KitEnvironment& kit, QWidget* parent)
    : QWidget(parent), m_kit(kit)
{
    setFixedSize(28, 28);
    // The composer's hover chrome, as behind its other controls.
    m_hover = composerHoverAnimation(this, m_hovered);
}

bool ContextRing::event(QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const double target = event->type() == QEvent::Enter ? 1.0 : 0.0;
        m_hover->stop();
        if (kit::Motion::animationsEnabled()) {
            m_hover->setStartValue(m_hovered);
            m_hover->setEndValue(target);
            m_hover->start();
        } else {
            m_hovered = target;
            update();
        }
    }
    return QWidget::event(event);
}

void ContextRing::setRing(double fill, QColor tint, QColor track)
{
    if (fill == m_fill && tint == m_tint && track == m_track)
        return;
    m_fill = fill;
    m_tint = tint;
    m_track = track;
    update();
}

void ContextRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered > 0) {
        QColor fill = m_kit.color(kit::dynamicOverlayColor(0.1, 0.08));
        fill.setAlphaF(float(fill.alphaF() * std::clamp(m_hovered, 0.0, 1.0)));
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill);
    }
    // The circle of the 14-point frame, its 2-point stroke centred on it.
    const QRectF circle(QPointF(width() / 2.0 - 7, height() / 2.0 - 7), QSizeF(14, 14));
    QPen track(m_track, 2, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(track);
    painter.drawEllipse(circle);
    if (m_fill <= 0)
        return;
    QPen arc(m_tint, 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // From twelve o'clock, clockwise.
    painter.drawArc(circle, 90 * 16, -int(std::lround(m_fill * 360 * 16)));
}

AIChatDetailView::AIChatDetailView(AIChatWindowEnvironment& environment, ChatFindState& find, QWidget* parent)
    : QWidget(parent), m_env(environment), m_find(find)
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_area = new QStackedWidget(this);
    m_emptyPage = new AIEmptyState(m_area);
    connect(m_emptyPage, &AIEmptyState::configureRequested, this, [this] {
        if (m_env.openSettings)
            m_env.openSettings();
    });
    m_area->addWidget(m_emptyPage);
    layout->addWidget(m_area, 1);

    // The find counter floats over the transcript's top trailing corner.
    m_findBox = new FindCounter(this);
    connect(m_findBox, &FindCounter::step, this,
            [this](int direction) { m_find.step(direction, m_env.coordinator.chats().window().session().messages); });
    m_findBox->hide();

    // The context card over the bottom of the chat area.
    m_card = new ContextCardSurface(kitOf(m_env), this);
    m_card->setObjectName(QStringLiteral("ContextCard"));
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cardLayout = new QVBoxLayout(m_card);
    constexpr int cardInset = 12 + ContextCardSurface::shadowMargin;
    m_cardLayout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    m_cardLayout->setSpacing(8);
    m_card->hide();
    m_cardOpacity = new QGraphicsOpacityEffect(m_card);
    m_cardOpacity->setOpacity(0);
    m_card->setGraphicsEffect(m_cardOpacity);
    m_cardFade = new QVariantAnimation(this);
    m_cardFade->setObjectName(QStringLiteral("ContextCardFade"));
    m_cardFade->setDuration(350);
    m_cardFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_cardFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_cardOpacity->setOpacity(value.toDouble()); });
    connect(m_cardFade, &QVariantAnimation::finished, this, [this] {
        if (m_cardOpacity->opacity() <= 0)
            m_card->hide();
    });

    // The composer.
    m_composer = new QWidget(this);
    m_composer->setObjectName(QStringLiteral("AIChatComposer"));
    m_composer->setMaximumWidth(960);
    auto* composerLayout = new QVBoxLayout(m_composer);
    composerLayout->setContentsMargins(8, 8, 8, 8);
    composerLayout->setSpacing(8);
    // The notice line: the warning symbol and the notice, in the callout font and the
    // secondary colour, 6 in from the sides.
    m_noticeRow = new QWidget(m_composer);
    m_noticeRow->setObjectName(QStringLiteral("ChatNoticeLine"));
    auto* noticeLine = new QHBoxLayout(m_noticeRow);
    noticeLine->setContentsMargins(6, 0, 6, 0);
    noticeLine->setSpacing(6);
    m_noticeSymbol = new QLabel(m_noticeRow);
    m_noticeSymbol->setObjectName(QStringLiteral("ChatNoticeSymbol"));
    noticeLine->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    m_notice = new QLabel(m_noticeRow);
    m_notice->setObjectName(QStringLiteral("ChatNotice"));
    m_notice->setWordWrap(true);
    noticeLine->addWidget(m_notice, 1);
    m_noticeRow->hide();
    composerLayout->addWidget(m_noticeRow);
    // The chips scroll sideways, without scroll bars, rather than widen the composer.
    auto* chipsRow = new ChipsScrollRow(m_composer);
    chipsRow->setObjectName(QStringLiteral("ComposerChipsRow"));
    auto* chipsContent = new QWidget(chipsRow);
    chipsContent->setObjectName(QStringLiteral("ComposerChips"));
    m_chipsLayout = new QHBoxLayout(chipsContent);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(6);
    chipsRow->setWidget(chipsContent);
    m_chips = chipsRow;
    m_chips->hide();
    composerLayout->addWidget(m_chips);
    auto* editor = new QWidget(m_composer);
    auto* editorLayout = new QGridLayout(editor);
    editorLayout->setContentsMargins(6, 4, 6, 0);
    m_text = new ChatComposerTextView(editor);
    m_text->setObjectName(QStringLiteral("ChatComposerTextView"));
    // The desktop's body font at every interface size: what the user types stays at the size
    // they type elsewhere.
    m_text->setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, 1.0));
    m_placeholderText = new QLabel(windowText("Ask anything…"), editor);
    m_placeholderText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderText->setFont(m_text->font());
    editorLayout->addWidget(m_text, 0, 0);
    editorLayout->addWidget(m_placeholderText, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    composerLayout->addWidget(editor);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (m_writingDraft || !m_bound)
            return;
        m_writingDraft = true;
        m_bound->setDraft(m_text->toPlainText());
        m_writingDraft = false;
    });
    connect(m_text, &ChatComposerTextView::submitted, this, &AIChatDetailView::send);
    connect(m_text, &ChatComposerTextView::filesDropped, this, [this](const QStringList& paths) {
        if (m_bound)
            m_env.coordinator.addAttachments(paths, *m_bound);
    });
    connect(m_text, &ChatComposerTextView::fileDragTargetedChanged, this, &AIChatDetailView::setDropTargeted);

    auto* controls = new QHBoxLayout;
    m_controls = controls;
    controls->setSpacing(2);
    m_add = new ComposerControl(m_composer, kitOf(m_env));
    m_add->setObjectName(QStringLiteral("AIAddMenu"));
    m_add->setIconSize(QSize(16, 16));

    m_add->setToolTip(windowText("Attach files, search the web, choose tools"));
    m_add->setAccessibleName(windowText("Add"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(m_add);
    addMenu->setToolTipsVisible(true);
    m_add->setMenu(addMenu);
    // Rebuilt on every opening: the model's capabilities, the servers and the scope may have moved.
    connect(addMenu, &QMenu::aboutToShow, this, [this, addMenu] { fillAddMenu(addMenu); });
    controls->addWidget(m_add);

    m_preset = new ComposerControl(m_composer, kitOf(m_env), ComposerControl::Kind::elidingPicker);
    m_preset->setObjectName(QStringLiteral("AIPresetPicker"));
    m_preset->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_preset->setIconSize(QSize(14, 14));
    m_preset->setPopupMode(QToolButton::InstantPopup);
    auto* presetMenu = new QMenu(m_preset);
    m_preset->setMenu(presetMenu);
    connect(presetMenu, &QMenu::aboutToShow, this, [this, presetMenu] { fillPresetMenu(presetMenu); });
    m_preset->hide();
    controls->addWidget(m_preset);

    // Web search is on for every chat: the pill says so and turns it off.
    m_webSearch = new ComposerControl(m_composer, kitOf(m_env));
    m_webSearch->setObjectName(QStringLiteral("WebSearchPill"));
    m_webSearch->setIconSize(QSize(16, 16));
    static_cast<ComposerControl*>(m_webSearch)->setSpacing(4);
    static_cast<ComposerControl*>(m_webSearch)->setPresence(0);
    m_webSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_webSearch->setText(windowText("Search"));
    m_webSearch->setToolTip(windowText("Web search is on; click to turn it off"));
    m_webSearch->setAccessibleName(windowText("Web search is on"));
    connect(m_webSearch, &QToolButton::clicked, this, [this] { m_env.aiSettings.setWebSearchEnabled(false); });
    m_webSearch->hide();
    controls->addWidget(m_webSearch);
    // The pill enters and leaves on the input area's spring, fading while it scales from 0.9.
    m_webSearchSpring = new QVariantAnimation(this);
    m_webSearchSpring->setObjectName(QStringLiteral("WebSearchSpring"));
    m_webSearchSpring->setDuration(int(std::lround(1000 * inputAreaSpring().settlingDuration())));
    {
        QEasingCurve curve;
        curve.setCustomType(&inputAreaSpringEasing);
        m_webSearchSpring->setEasingCurve(curve);
    }
    connect(m_webSearchSpring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_webSearchProgress = value.toDouble();
        static_cast<ComposerControl*>(m_webSearch)->setPresence(m_webSearchProgress);
    });
    connect(m_webSearchSpring, &QVariantAnimation::finished, this, [this] {
        m_webSearchProgress = m_webSearchShown ? 1 : 0;
        static_cast<ComposerControl*>(m_webSearch)->setPresence(m_webSearchProgress);
        m_webSearch->setVisible(m_webSearchShown);
    });
    controls->addStretch(1);
    m_model = new ComposerControl(m_composer, kitOf(m_env), ComposerControl::Kind::elidingPicker);
    m_model->setObjectName(QStringLiteral("AIModelPicker"));
    m_model->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_model->setIconSize(QSize(14, 14));
    m_model->setPopupMode(QToolButton::InstantPopup);
    auto* modelMenu = new QMenu(m_model);
    m_model->setMenu(modelMenu);
    m_model->setToolTip(windowText("Switch this chat's model"));
    connect(modelMenu, &QMenu::aboutToShow, this, [this, modelMenu] {
        modelMenu->clear();
        if (!m_bound)
            return;
        const auto groups = aiModelOptionGroups(m_env.aiSettings, m_env.agentOffers ? m_env.agentOffers() : AIAgentOffers{});
        const auto current = m_env.coordinator.currentModel(*m_bound);
        const bool loading = m_env.coordinator.isLoadingModels();
        if (loading)
            modelMenu->addAction(windowText("Loading models…"))->setEnabled(false);
        const QColor iconColor = secondaryColor(m_env);
        for (const AIModelOptionGroup& group : groups) {
            modelMenu->addSection(kit::literalMenuText(group.title));
            for (const AIModelOption& option : group.options) {
                // The menu draws a ticked row's icon in its "on" state: the tick stands there.
                QIcon icon = menuIconImage(menuIconShown(option.menuIcon), 16, iconColor);
                for (const qreal scale : {1.0, 2.0}) {
                    QPixmap tick = kit::symbolIcon(QStringLiteral("checkmark"), palette().color(QPalette::Highlight), 16)
                                       .pixmap(QSize(16, 16), scale);
                    icon.addPixmap(tick, QIcon::Normal, QIcon::On);
                }
                QAction* item = modelMenu->addAction(icon, kit::literalMenuText(option.title));
                item->setCheckable(true);
                // The effort is not compared: the chat's model stays ticked whatever its effort.
                const bool on = current && aiSameModel(*current, option.selection);
                item->setChecked(on);
                connect(item, &QAction::triggered, this, [this, item, on, option] {
                    // Turning the chat's own model off leaves it chosen.
                    if (on) {
                        item->setChecked(true);
                        return;
                    }
                    if (!m_bound)
                        return;
                    m_env.coordinator.chooseModel(option, *m_bound);
                    refreshComposer();
                });
            }
        }
        if (groups.empty() && !loading)
            modelMenu->addAction(windowText("Configure AI…"), this, [this] {
                if (m_env.openSettings)
                    m_env.openSettings();
            });
    });
    controls->addWidget(m_model);
    m_reasoning = new ComposerControl(m_composer, kitOf(m_env), ComposerControl::Kind::picker);
    m_reasoning->setObjectName(QStringLiteral("AIReasoningPicker"));
    m_reasoning->setPopupMode(QToolButton::InstantPopup);
    auto* reasoningMenu = new QMenu(m_reasoning);
    m_reasoning->setMenu(reasoningMenu);
    connect(reasoningMenu, &QMenu::aboutToShow, this, [this, reasoningMenu] {
        reasoningMenu->clear();
        if (!m_bound)
            return;
        for (const AIReasoningPickerItem& choice : aiReasoningPicker(m_env.coordinator, *m_bound).items) {
            QAction* item = reasoningMenu->addAction(choice.title);
            item->setCheckable(true);
            item->setChecked(choice.isOn);
            connect(item, &QAction::triggered, this, [this, item, choice] {
                // Choosing the effort that is on leaves it on: one effort stays chosen.
                item->setChecked(true);
                if (!m_bound)
                    return;
                chooseReasoningItem(m_env.coordinator, *m_bound, choice);
                refreshComposer();
            });
        }
    });
    controls->addWidget(m_reasoning);
    m_gauge = new ContextRing(kitOf(m_env), m_composer);
    m_gauge->setObjectName(QStringLiteral("ContextGauge"));
    m_gauge->installEventFilter(this);
    controls->addWidget(m_gauge);
    m_dictate = new ComposerControl(m_composer, kitOf(m_env));
    m_dictate->setObjectName(QStringLiteral("DictationButton"));
    m_dictate->setIconSize(QSize(16, 16));
    connect(m_dictate, &QToolButton::clicked, this, &AIChatDetailView::dictationClicked);
    m_dictate->hide();
    controls->addWidget(m_dictate);
    if (m_env.dictation) {
        if (m_env.dictation->viewFor)
            m_dictationView = m_env.dictation->viewFor(*m_text);
        if (m_env.dictation->observe)
            m_dictationSubscription = m_env.dictation->observe([this] { refreshDictation(); });
    }
    m_send = new CircleButton(m_composer);
    m_send->setObjectName(QStringLiteral("ChatSendButton"));
    m_send->setFixedSize(28, 28);
    m_send->setAutoRaise(true);
    connect(m_send, &QToolButton::clicked, this, &AIChatDetailView::send);
    m_sendFade = new QVariantAnimation(this);
    m_sendFade->setObjectName(QStringLiteral("ChatSendFade"));
    m_sendFade->setDuration(120);
    {
        QEasingCurve curve;
        curve.setCustomType(&controlEaseOut);
        m_sendFade->setEasingCurve(curve);
    }
    connect(m_sendFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { paintSendButton(value.toDouble()); });
    m_sendReplace = new QVariantAnimation(this);
    m_sendReplace->setObjectName(QStringLiteral("ChatSendSymbolReplace"));
    m_sendReplace->setDuration(300);
    m_sendReplace->setStartValue(0.0);
    m_sendReplace->setEndValue(1.0);
    connect(m_sendReplace, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_sendReplaceProgress = value.toDouble();
        paintSendButton(m_sendLook);
    });
    // Tab is the text's own, so the controls come before it in the focus chain: Shift+Tab from
    // the text reaches the nearest control (the send button, else the model picker), and Tab from
    // the last control comes back to the text.
    {
        QWidget* previous = m_add;
        for (QWidget* next : std::initializer_list<QWidget*>{m_preset, m_webSearch, m_model, m_reasoning, m_dictate, m_send, m_text}) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
    controls->addSpacing(6);
    controls->addWidget(m_send);
    composerLayout->addLayout(controls);

    // The replies the last answer proposes, above the composer while the draft is empty.
    m_suggestions = new ChatSuggestionChips(m_env.kit, this);
    m_suggestions->setObjectName(QStringLiteral("ChatSuggestionChips"));
    m_suggestions->hide();
    m_suggestionsOpacity = new QGraphicsOpacityEffect(m_suggestions);
    m_suggestionsOpacity->setOpacity(0);
    m_suggestions->setGraphicsEffect(m_suggestionsOpacity);
    m_inputSpring = new QVariantAnimation(this);
    m_inputSpring->setObjectName(QStringLiteral("ChatInputSpring"));
    m_inputSpring->setDuration(int(std::lround(1000 * inputAreaSpring().settlingDuration())));
    {
        QEasingCurve curve;
        curve.setCustomType(&inputAreaSpringEasing);
        m_inputSpring->setEasingCurve(curve);
    }
    connect(m_inputSpring, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applySuggestionsProgress(value.toDouble()); });
    connect(m_inputSpring, &QVariantAnimation::finished, this, [this] {
        m_suggestionsMoving = false;
        applySuggestionsProgress(m_suggestionsTarget ? 1 : 0);
    });
    connect(m_suggestions, &ChatSuggestionChips::chosen, this, [this](const QString& choice) {
        if (m_bound)
            m_env.coordinator.send(choice, *m_bound);
    });
    // The suggestions and the composer share one column, at most 960 wide and centred, 8 apart
    // (the composer's own 6 on top, so 2 more here).
    auto* suggestions = new QHBoxLayout;
    suggestions->setContentsMargins(20, 6, 20, 2);
    m_suggestions->setMaximumWidth(960);
    suggestions->addWidget(m_suggestions, 1);
    layout->addLayout(suggestions);

    auto* input = new QHBoxLayout;
    input->setContentsMargins(20, 6, 20, 20);
    input->addWidget(m_composer);
    layout->addLayout(input);

    // The pickers read the default model and the connections' models and efforts: a change
    // made elsewhere (the settings window, the palette's menus) shows here at once.
    m_settingsSubscription = m_env.aiSettings.observe([this](AISettingsProperty property) {
        if (property == AISettingsProperty::defaultModel || property == AISettingsProperty::connections ||
            property == AISettingsProperty::webSearchEnabled)
            refreshComposer();
        // The notice says why the last send reached no provider, and the empty chat why it
        // cannot answer: with another model or connection both are read again, so a model
        // chosen in Settings no longer leaves "Choose a default AI model" on the page.
        if (property == AISettingsProperty::defaultModel || property == AISettingsProperty::connections) {
            if (m_bound)
                m_bound->setNotice(std::nullopt);
            refresh();
        }
    });
    applyAppearance();
}

void AIChatDetailView::fillPresetMenu(QMenu* menu)
{
    menu->clear();
    if (!m_bound)
        return;
    const std::vector<ChatPreset> presets = m_env.presets ? m_env.presets() : std::vector<ChatPreset>{};
    const auto manage = [this] {
        if (m_env.openPresetSettings)
            m_env.openPresetSettings();
    };
    if (presets.empty()) {
        menu->addAction(windowText("Add Chat Preset…"), this, manage);
        return;
    }
    const std::optional<ChatPresetStamp>& stamp = m_bound->session().preset;
    const auto apply = [this](QAction* item, bool wasOn, std::optional<ChatPreset> preset) {
        // The toggle that is on stays on: choosing it again changes nothing.
        if (wasOn) {
            item->setChecked(true);
            return;
        }
        if (m_bound)
            m_bound->applyPreset(preset);
        refreshComposer();
    };
    QAction* none = menu->addAction(windowText("No Preset"));
    none->setCheckable(true);
    none->setChecked(!stamp);
    connect(none, &QAction::triggered, this, [apply, none, on = !stamp] { apply(none, on, std::nullopt); });
    menu->addSeparator();
    const QColor ink = secondaryColor(m_env);
    for (const ChatPreset& preset : presets) {
        QAction* item = menu->addAction(kit::symbolIcon(preset.iconSymbol.value_or(QStringLiteral("text.bubble")), ink),
                                        kit::literalMenuText(preset.name));
        item->setCheckable(true);
        const bool on = stamp && stamp->presetID == preset.id;
        item->setChecked(on);
        connect(item, &QAction::triggered, this, [apply, item, on, preset] { apply(item, on, preset); });
    }
    menu->addSeparator();
    menu->addAction(windowText("Manage Presets…"), this, manage);
}

void AIChatDetailView::refreshDictation()
{
    const bool shown = m_env.dictation && m_env.dictation->enabled && m_env.dictation->enabled();
    m_dictate->setVisible(shown);
    if (!shown)
        return;
    const ChatComposerDictation& dictation = *m_env.dictation;
    using State = ChatComposerDictation::State;
    const State state = m_dictationView && dictation.state ? dictation.state(*m_dictationView) : State::idle;
    const bool installed = !dictation.modelInstalled || dictation.modelInstalled();
    const QColor ink = kitOf(m_env).color(kit::dynamicOverlayColor(0.6, 0.6));
    static_cast<ComposerControl*>(m_dictate)->setSymbolMotion(state == State::listening       ? ComposerControl::SymbolMotion::cycling
                                                              : state == State::transcribing ? ComposerControl::SymbolMotion::spinning
                                                                                             : ComposerControl::SymbolMotion::still);
    switch (state) {
    case State::idle:
        m_dictate->setIcon(kit::symbolIcon(QStringLiteral("mic"), ink));
        m_dictate->setAccessibleName(windowText("Dictate"));
        m_dictate->setToolTip(windowText("Dictate"));
        break;
    case State::listening:
        m_dictate->setIcon(kit::symbolIcon(QStringLiteral("waveform"), palette().color(QPalette::Highlight)));
        m_dictate->setAccessibleName(windowText("Stop Dictating"));
        m_dictate->setToolTip(windowText("Stop and insert the text  ↵"));
        break;
    case State::transcribing:
        m_dictate->setIcon(kit::symbolIcon(QStringLiteral("progress.indicator"), ink));
        m_dictate->setAccessibleName(windowText("Stop Dictating"));
        m_dictate->setToolTip(windowText("Transcribing…"));
        break;
    }
    m_dictate->setEnabled(state != State::transcribing);
    if (!installed)
        m_dictate->setToolTip(windowText("Download a dictation model in Settings"));
}

void AIChatDetailView::dictationClicked()
{
    if (!m_env.dictation)
        return;
    const ChatComposerDictation& dictation = *m_env.dictation;
    if (dictation.modelInstalled && !dictation.modelInstalled()) {
        if (dictation.openSettings)
            dictation.openSettings();
        return;
    }
    if (!m_dictationView || (dictation.enabled && !dictation.enabled()) || !dictation.toggle)
        return;
    dictation.toggle(*m_dictationView);
    if (dictation.observe)
        m_dictationSubscription = dictation.observe([this] { refreshDictation(); });
    refreshDictation();
}

void AIChatDetailView::fillAddMenu(QMenu* menu)
{
    // The last opening's tools submenu goes with its rows.
    for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    menu->clear();
    if (!m_bound)
        return;
    const QColor ink = secondaryColor(m_env);
    const AIModelCapabilities capabilities = m_env.coordinator.capabilities(*m_bound);
    QAction* attach = menu->addAction(kit::symbolIcon(QStringLiteral("paperclip"), ink), windowText("Attach Files…"));
    attach->setToolTip(capabilities.acceptsImages ? (capabilities.acceptsPDFs ? windowText("Attach images, PDFs or text files")
                                                                              : windowText("Attach images or text files"))
                                                  : (capabilities.acceptsPDFs ? windowText("Attach PDFs or text files")
                                                                              : windowText("Attach text files")));
    connect(attach, &QAction::triggered, this, [this] {
        if (m_bound)
            m_env.coordinator.chooseAttachments(*m_bound);
    });
    menu->addSeparator();
    if (capabilities.offersWebSearch) {
        // The switch is the program's, not the chat's.
        QAction* web = menu->addAction(kit::symbolIcon(QStringLiteral("globe"), ink), windowText("Web Search"));
        web->setCheckable(true);
        web->setChecked(m_env.aiSettings.webSearchEnabled());
        connect(web, &QAction::toggled, this, [this](bool on) { m_env.aiSettings.setWebSearchEnabled(on); });
    }
    const AIToolsMenuContent tools =
        aiToolsMenu(m_env.toolServers ? m_env.toolServers() : std::vector<AIToolServerEntry>{}, capabilities.supportsTools,
                    m_bound->toolScope());
    QMenu* toolsMenu = menu->addMenu(kit::symbolIcon(QStringLiteral("wrench.and.screwdriver"), ink), tools.title);
    toolsMenu->setObjectName(QStringLiteral("AIToolsMenu"));
    toolsMenu->menuAction()->setEnabled(tools.isEnabled);
    if (tools.useTools) {
        QAction* use = toolsMenu->addAction(windowText("Use Tools"));
        use->setCheckable(true);
        use->setChecked(*tools.useTools);
        connect(use, &QAction::toggled, this, [this](bool on) {
            if (m_bound)
                setChatToolsEnabled(*m_bound, on);
        });
        toolsMenu->addSection(windowText("Servers"));
        for (const AIToolsMenuServerItem& server : tools.servers) {
            QAction* item = toolsMenu->addAction(kit::literalMenuText(server.title));
            item->setCheckable(true);
            item->setChecked(server.isOn);
            item->setEnabled(server.isEnabled);
            // The exclusion flips whatever the item was set to.
            connect(item, &QAction::triggered, this, [this, slug = server.slug] {
                if (m_bound)
                    m_env.coordinator.toggleToolServer(slug, *m_bound);
            });
        }
    } else if (tools.emptyText) {
        toolsMenu->addAction(*tools.emptyText)->setEnabled(false);
    }
    toolsMenu->addSeparator();
    toolsMenu->addAction(windowText("MCP Settings…"), this, [this] {
        if (m_env.openSettings)
            m_env.openSettings();
    });
}

void AIChatDetailView::bindChat()
{
    AIChatState& state = m_env.coordinator.chats().window();
    if (m_bound == &state)
        return refresh();
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_bound = &state;
    for (auto signal : {&AIChatState::sessionChanged, &AIChatState::noticeChanged, &AIChatState::attachmentsChanged})
        m_connections << connect(&state, signal, this, &AIChatDetailView::refresh);
    m_connections << connect(&state, &AIChatState::streamingChanged, this, [this] {
        refresh();
        Q_EMIT streamingChanged();
    });
    m_connections << connect(&state, &AIChatState::thinkingChanged, this, &AIChatDetailView::refresh);
    m_connections << connect(&state, &AIChatState::draftChanged, this, &AIChatDetailView::refreshComposer);
    refresh();
    m_text->setFocus();
}

void AIChatDetailView::refresh()
{
    if (!m_bound)
        return;
    AIChatState& state = *m_bound;
    const ChatSession& session = state.session();
    // Another conversation or a new chat: a dictation into the composer must not land in it.
    if (session.id != m_dictationSession) {
        const bool switched = !m_dictationSession.isNull();
        if (switched && m_dictationView && m_env.dictation && m_env.dictation->cancelInto)
            m_env.dictation->cancelInto(*m_dictationView);
        m_dictationSession = session.id;
        // The composer now writes for another conversation: it takes the keyboard once this
        // update is over (a click in the sidebar would otherwise keep it there).
        if (switched)
            QMetaObject::invokeMethod(
                this,
                [text = QPointer<ChatComposerTextView>(m_text)] {
                    if (text && text->window())
                        text->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
    }
    if (session.messages.empty()) {
        std::optional<QString> message = state.notice();
        if (!message)
            message = m_env.coordinator.resolveProvider(state);
        m_emptyPage->setColors(tertiaryColor(m_env), secondaryColor(m_env), kitOf(m_env).color(kit::dynamicOverlayColor(0.40, 0.42)),
                               kitOf(m_env).isDark());
        m_emptyPage->setMetrics(kitOf(m_env).metrics());
        m_emptyPage->setMessage(message, message.has_value() && m_env.openSettings != nullptr);
        // A notice on an empty chat is a refused send, whose reason the page already shows.
        m_emptyPage->setRefused(state.notice().has_value());
        m_area->setCurrentWidget(m_emptyPage);
    } else {
        if (!m_transcript || m_transcriptFor != session.id) {
            // Another conversation gets a fresh list that follows its own tail.
            if (m_transcript)
                m_transcript->deleteLater();
            m_transcript = new ChatTranscriptView(ChatSurface::window, m_env.writeText, m_env.kit, m_area);
            m_transcript->setObjectName(QStringLiteral("ChatTranscriptView"));
            m_transcript->setExpandsReasoning(m_env.aiSettings.expandsReasoning());
            connect(m_transcript, &ChatTranscriptView::regenerateRequested, this, [this] {
                m_env.coordinator.regenerate(m_env.coordinator.chats().window());
            });
            connect(m_transcript, &ChatTranscriptView::copyFailed, this, [this] {
                if (m_env.showFailure)
                    m_env.showFailure(windowText("The text could not be copied."));
            });
            m_area->addWidget(m_transcript);
            m_transcriptFor = session.id;
        }
        int count = 0;
        const auto highlight = m_find.highlight(session.messages, &count);
        m_transcript->setMessages(session.messages,
                                  state.isThinking() ? std::optional(windowText("Thinking…")) : std::nullopt,
                                  state.lastUsage(), highlight, !state.isStreaming());
        m_area->setCurrentWidget(m_transcript);
    }
    int count = 0;
    const bool active = m_find.highlight(session.messages, &count).has_value();
    m_findBox->setVisible(active && !session.messages.empty());
    if (active)
        m_findBox->setState(count == 0 ? 0 : std::min(count - 1, m_find.current()) + 1, count);
    refreshComposer();
    placeOverlays();
}

void AIChatDetailView::applyAppearance()
{
    const bool dark = kitOf(m_env).isDark();
    m_findBox->setColors(secondaryColor(m_env), dark ? QColor(50, 50, 54, 235) : QColor(245, 245, 247, 235),
                         dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22));
    m_findBox->setTextFont(kitOf(m_env).metrics().font(kit::DesignTokens::calloutFont));
    QPalette placeholderPalette = m_placeholderText->palette();
    placeholderPalette.setColor(QPalette::WindowText, kitOf(m_env).color(kit::dynamicOverlayColor(0.3, 0.3)));
    m_placeholderText->setPalette(placeholderPalette);
    m_add->setIcon(kit::symbolIcon(QStringLiteral("plus"), controlInk(m_env)));
    // The controls' titles are in the callout style at the interface size.
    const QFont callout = kitOf(m_env).metrics().font(kit::DesignTokens::calloutFont);
    for (QToolButton* control : {m_preset, m_webSearch, m_model, m_reasoning})
        control->setFont(callout);
    const QColor accent = palette().color(QPalette::Highlight);
    m_webSearch->setIcon(kit::symbolIcon(QStringLiteral("globe"), accent));
    static_cast<ComposerControl*>(m_webSearch)->setTint(accent);
    // The chips take their inks and sizes when they are made: forgetting what the row shows
    // makes the refresh build them again in the new appearance and interface size.
    m_chipsAddressed.reset();
    m_chipsAttachments.clear();
    refresh();
    update();
}

void AIChatDetailView::refreshComposer()
{
    if (!m_bound)
        return;
    AIChatState& state = *m_bound;
    if (!m_writingDraft && m_text->toPlainText() != state.draft()) {
        m_writingDraft = true;
        m_text->setPlainText(state.draft());
        m_text->moveCursor(QTextCursor::End);
        m_writingDraft = false;
    }
    m_placeholderText->setVisible(state.draft().isEmpty());
    m_noticeRow->setVisible(!state.session().messages.empty() && state.notice());
    if (state.notice()) {
        const QFont callout = kitOf(m_env).metrics().font(kit::DesignTokens::calloutFont);
        const QColor secondary = secondaryColor(m_env);
        m_notice->setFont(callout);
        QPalette palette = m_notice->palette();
        palette.setColor(QPalette::WindowText, secondary);
        m_notice->setPalette(palette);
        m_notice->setText(*state.notice());
        const int side = QFontMetrics(callout).height();
        m_noticeSymbol->setPixmap(kit::symbolIcon(QStringLiteral("exclamationmark.triangle"), secondary, side).pixmap(side, side));
    }

    // The row: the tool server the draft addresses, then the staged attachments in order.
    // Rebuilt only when what it shows changed, not at every key.
    const std::optional<QString> addressed = m_env.coordinator.addressedServer(state.draft());
    QList<QUuid> ids;
    for (const ChatAttachment& attachment : state.pendingAttachments())
        ids << attachment.id;
    if (addressed != m_chipsAddressed || ids != m_chipsAttachments) {
        m_chipsAddressed = addressed;
        m_chipsAttachments = ids;
        while (QLayoutItem* item = m_chipsLayout->takeAt(0)) {
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        // Shown at once, so that the row measures them before it scrolls.
        QWidget* chips = m_chipsLayout->parentWidget();
        const auto place = [this](QWidget* chip) {
            m_chipsLayout->addWidget(chip);
            chip->show();
        };
        if (addressed)
            place(new ComposerChip(QStringLiteral("wrench.and.screwdriver"), QStringLiteral("@") + *addressed, m_env.kit, chips));
        for (const ChatAttachment& attachment : state.pendingAttachments()) {
            auto* chip = new AttachmentChip(attachment, m_env.kit, chips);
            connect(chip, &AttachmentChip::removeRequested, this, [this, id = attachment.id] {
                if (m_bound)
                    m_bound->removeAttachment(id);
            });
            place(chip);
        }
        m_chipsLayout->addStretch(1);
    }
    m_chips->setVisible(addressed || !state.pendingAttachments().empty());
    static_cast<ChipsScrollRow*>(m_chips)->fitContent();

    const bool streaming = state.isStreaming();
    QStringList choices;
    const auto& messages = state.session().messages;
    if (m_env.aiSettings.choicesEnabled() && !streaming && !messages.empty() &&
        messages.back().role == ChatMessage::Role::assistant && messages.back().state == ChatMessage::State::complete)
        choices = extractChoices(messages.back().text).choices;
    m_suggestions->setChoices(choices);
    setSuggestionsShown(!choices.isEmpty() && state.draft().isEmpty());
    const bool canSend = !state.draft().trimmed().isEmpty() || !state.pendingAttachments().empty();
    const bool isActive = streaming || canSend;
    m_send->setEnabled(isActive);
    m_send->setToolTip(streaming ? windowText("Stop Response") : windowText("Send  ↵"));
    m_send->setAccessibleName(streaming ? windowText("Stop Response") : windowText("Send"));
    const QString sendSymbol = streaming ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up");
    const double activeLook = isActive ? 1.0 : 0.0;
    if (sendSymbol != m_sendSymbol || m_sendFade->endValue().toDouble() != activeLook || m_sendFade->endValue().isNull()) {
        if (sendSymbol != m_sendSymbol && !m_sendSymbol.isEmpty()) {
            // The symbols trade places with the replace effect once the button is on screen.
            m_sendOldSymbol = m_sendSymbol;
            m_sendReplace->stop();
            m_sendReplaceProgress = 1;
            if (isVisible() && kit::Motion::animationsEnabled()) {
                m_sendReplaceProgress = 0;
                m_sendReplace->start();
            }
        }
        m_sendSymbol = sendSymbol;
        // The button's look follows whether it can act, easing out over 0.12 s once on screen.
        m_sendFade->stop();
        m_sendFade->setStartValue(m_sendLook);
        m_sendFade->setEndValue(activeLook);
        if (isVisible() && m_sendLook != activeLook && kit::Motion::animationsEnabled())
            m_sendFade->start();
        else
            paintSendButton(activeLook);
    }

    const std::optional<AIModelSelection> currentModel = m_env.coordinator.currentModel(state);
    const bool onDevice = currentModel && currentModel->kind == AIModelSelection::Case::appleIntelligence;
    const std::optional<ChatPresetStamp>& stamp = state.session().preset;
    const bool canChange = state.session().messages.empty() && !streaming;
    m_preset->setVisible(m_env.presets && !onDevice && (stamp || canChange));
    setVerbatimTitle(m_preset, stamp ? stamp->name : windowText("Preset"));
    m_preset->setIcon(kit::symbolIcon(stamp && !stamp->symbol.isEmpty() ? stamp->symbol : QStringLiteral("text.bubble"),
                                      controlInk(m_env)));
    // Once the chat has begun, its preset is a label, not a menu.
    m_preset->setMenu(canChange ? m_preset->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr);
    m_preset->setToolTip(canChange ? windowText("Start this chat from a preset") : windowText("This chat's preset"));
    const bool webSearch = m_env.aiSettings.webSearchEnabled() && m_env.coordinator.capabilities(state).offersWebSearch;
    if (webSearch != m_webSearchShown) {
        m_webSearchShown = webSearch;
        m_webSearchSpring->stop();
        if (!isVisible() || !kit::Motion::animationsEnabled()) {
            m_webSearchProgress = webSearch ? 1 : 0;
            static_cast<ComposerControl*>(m_webSearch)->setPresence(m_webSearchProgress);
            m_webSearch->setVisible(webSearch);
        } else {
            m_webSearch->show();
            m_webSearchSpring->setStartValue(m_webSearchProgress);
            m_webSearchSpring->setEndValue(webSearch ? 1.0 : 0.0);
            m_webSearchSpring->start();
        }
    }
    refreshDictation();

    const auto current = m_env.coordinator.currentModel(state);
    setVerbatimTitle(m_model, m_env.coordinator.modelTitle(current, m_env.coordinator.modelOptions()));
    m_model->setIcon(menuIconImage(menuIconShown(m_env.coordinator.modelIcon(m_env.coordinator.currentModel(state))), 14,
                                   controlInk(m_env)));
    const AIReasoningPickerContent reasoning = aiReasoningPicker(m_env.coordinator, state);
    m_reasoning->setText(reasoning.title);
    m_reasoning->setToolTip(reasoning.helpTag);
    m_reasoning->setEnabled(reasoning.isEnabled);
    const ChatContextReport report = m_env.coordinator.contextReport(state);
    const double used = contextUsedFraction(report);
    m_gauge->setRing(contextFill(used), contextColor(m_env, contextTint(used)),
                     kitOf(m_env).color(kit::dynamicOverlayColor(0.2, 0.18)));
    m_gauge->setToolTip(contextSummary(report));
    m_gauge->setAccessibleName(contextSummary(report));
    if (m_card->isVisible())
        fillContextCard();

    const int lines = composerLineCount(height(), m_text->lineHeight());
    m_text->setMaximumTextHeight(lines * m_text->lineHeight());
    fitControls();
}

void AIChatDetailView::fitControls()
{
    // The full row first, with the pill's "Search"; the pill shows only its symbol when that row
    // does not fit at its natural width.
    const auto rowWidth = [this](Qt::ToolButtonStyle pill) {
        m_webSearch->setToolButtonStyle(pill);
        m_controls->invalidate();
        return m_controls->sizeHint().width();
    };
    const int available = m_composer->width() - 16;
    const bool full = rowWidth(Qt::ToolButtonTextBesideIcon) <= available;
    m_webSearch->setToolButtonStyle(full ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_controls->invalidate();
}

void AIChatDetailView::send()
{
    if (!m_bound)
        return;
    AIChatState& state = *m_bound;
    if (state.isStreaming()) {
        state.stopReply();
        return;
    }
    const bool sent = m_env.coordinator.send(state.draft(), state);
    if (sent)
        state.setDraft(QString());
    refresh();
    // The draft stays for the user to send once the reason is mended.
    if (!sent && state.notice() && state.session().messages.empty())
        m_emptyPage->announceRefusal();
}

void AIChatDetailView::fillContextCard()
{
    if (!m_bound)
        return;
    // The card's content is made afresh in a body of its own; the old body goes with its children.
    delete m_cardBody;
    m_cardBody = new QWidget(m_card);
    m_cardLayout->addWidget(m_cardBody);
    auto* body = new QVBoxLayout(m_cardBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    const ChatContextReport report = m_env.coordinator.contextReport(*m_bound);
    const double used = contextUsedFraction(report);
    const QColor tint = contextColor(m_env, contextTint(used));
    const ContextCardText text = contextCardText(report);
    const auto colored = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        return label;
    };
    // The card's styles at the interface size: headline, caption, callout and semibold caption 2.
    const kit::InterfaceMetrics& metrics = kitOf(m_env).metrics();
    const QFont headline = metrics.font(kit::DesignTokens::headlineFont);
    const QFont callout = metrics.font(kit::DesignTokens::calloutFont);
    QFont sectionFont = metrics.font(kit::DesignTokens::caption2Font);
    sectionFont.setWeight(QFont::DemiBold);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(windowText("Context"), m_cardBody);
    title->setFont(headline);
    auto* percent = colored(new QLabel(text.percent, m_cardBody), tint);
    percent->setObjectName(QStringLiteral("ContextPercent"));
    percent->setFont(headline);
    header->addWidget(title);
    header->addSpacing(20);
    header->addStretch(1);
    header->addWidget(percent);
    body->addLayout(header);
    auto* bar = new QProgressBar(m_cardBody);
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(contextFill(used) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                           .arg(kitOf(m_env).color(kit::dynamicOverlayColor(0.2, 0.18)).name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    body->addWidget(bar);
    if (text.warning) {
        auto* warning = colored(new QLabel(*text.warning, m_cardBody), contextColor(m_env, ContextTint::red));
        warning->setObjectName(QStringLiteral("ContextWarning"));
        warning->setWordWrap(true);
        warning->setFont(metrics.font(kit::DesignTokens::captionFont));
        body->addWidget(warning);
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const QColor secondary = secondaryColor(m_env);
    const QColor tertiary = kitOf(m_env).color(kit::dynamicOverlayColor(0.4, 0.35));
    // The values get what the 300-wide card leaves beside the widest label: a long one loses its
    // middle there at every interface size, rather than running past the card's edge.
    int labelWidth = 0;
    for (const ContextCardRow& line : text.rows)
        if (!line.heading)
            labelWidth = std::max(labelWidth, QFontMetrics(callout).horizontalAdvance(line.label));
    const int valueRoom = std::max(40, std::min(300, m_area->width() - 40) - 2 * 12 - 12 - labelWidth - 1);
    int row = 0;
    for (const ContextCardRow& line : text.rows) {
        if (line.heading) {
            auto* section = colored(new QLabel(line.label, m_cardBody), tertiary);
            section->setFont(sectionFont);
            section->setContentsMargins(0, row == 0 ? 0 : 4, 0, 0);
            grid->addWidget(section, row++, 0, 1, 2);
            continue;
        }
        auto* label = colored(new QLabel(line.label, m_cardBody), secondary);
        label->setFont(callout);
        grid->addWidget(label, row, 0);
        // One line, cut in the middle: the ends of a long model name say the most.
        const QFontMetrics valueMetrics(callout);
        const QString shown = valueMetrics.horizontalAdvance(line.value) <= valueRoom
            ? line.value
            : valueMetrics.elidedText(line.value, Qt::ElideMiddle, valueRoom);
        auto* value = new QLabel(shown, m_cardBody);
        value->setObjectName(QStringLiteral("ContextValue"));
        value->setFont(callout);
        value->setToolTip(line.value);
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);
    // Made while the card may already show: a new child is hidden until shown.
    m_cardBody->show();
}

void AIChatDetailView::setContextCardShown(bool shown)
{
    if (shown) {
        fillContextCard();
        m_card->show();
    }
    m_cardFade->stop();
    if (!kit::Motion::animationsEnabled()) {
        // With animations off in Settings the card comes and goes at once.
        m_cardOpacity->setOpacity(shown ? 1.0 : 0.0);
        m_card->setVisible(shown);
    } else {
        m_cardFade->setStartValue(m_cardOpacity->opacity());
        m_cardFade->setEndValue(shown ? 1.0 : 0.0);
        m_cardFade->start();
    }
    placeOverlays();
}

void AIChatDetailView::paintSendButton(double active)
{
    m_sendLook = active;
    const bool dark = kitOf(m_env).isDark();
    const QColor glyph = mixed(kitOf(m_env).color(kit::dynamicOverlayColor(0.4, 0.42)),
                               dark ? QColor(0, 0, 0, 217) : QColor(Qt::white), active);
    // "stop.fill" at 10 points, "arrow.up" at 13, both bold.
    const auto sideOf = [](const QString& symbol) { return symbol == QLatin1String("stop.fill") ? 10 : 13; };
    const int side = sideOf(m_sendSymbol);
    if (m_sendReplaceProgress >= 1 || m_sendOldSymbol.isEmpty()) {
        m_send->setIconSize(QSize(side, side));
        m_send->setIcon(boldSymbolIcon(m_sendSymbol, glyph, side));
    } else {
        // The replace effect: in the first half the old symbol shrinks and fades away, in the
        // second the new one grows and fades in, each about its centre in a 13-point frame.
        constexpr int frame = 13;
        constexpr int ratio = 2;
        QImage image(QSize(frame, frame) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const bool leaving = m_sendReplaceProgress < 0.5;
            const double part = leaving ? 1 - m_sendReplaceProgress * 2 : (m_sendReplaceProgress - 0.5) * 2;
            const QString& symbol = leaving ? m_sendOldSymbol : m_sendSymbol;
            const int symbolSide = sideOf(symbol);
            const QImage glyphImage =
                kit::renderSymbol(symbol, QSize(symbolSide, symbolSide) * ratio, glyph, QFont::Bold);
            const double scale = 0.5 + 0.5 * part;
            const QSizeF drawn = QSizeF(symbolSide, symbolSide) * ratio * scale;
            painter.setOpacity(part);
            painter.drawImage(QRectF(QPointF((frame * ratio - drawn.width()) / 2, (frame * ratio - drawn.height()) / 2), drawn),
                              glyphImage);
        }
        image.setDevicePixelRatio(ratio);
        m_send->setIconSize(QSize(frame, frame));
        m_send->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    const QColor circle = mixed(kitOf(m_env).color(kit::dynamicOverlayColor(0.1, 0.08)),
                                kitOf(m_env).color(kit::dynamicOverlayColor(0.92, 0.92)), active);
    m_send->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: %1; }").arg(circle.name(QColor::HexArgb)));
}

void AIChatDetailView::setSuggestionsShown(bool shown)
{
    if (shown == m_suggestionsTarget)
        return;
    m_suggestionsTarget = shown;
    m_inputSpring->stop();
    m_suggestionsMoving = false;
    if (!isVisible() || !kit::Motion::animationsEnabled()) {
        // Nothing on screen to move yet: the row is where it ends up.
        applySuggestionsProgress(shown ? 1 : 0);
        return;
    }
    m_suggestionsMoving = true;
    m_inputSpring->setStartValue(m_suggestionsProgress);
    m_inputSpring->setEndValue(shown ? 1.0 : 0.0);
    m_inputSpring->start();
}

void AIChatDetailView::applySuggestionsProgress(double progress)
{
    m_suggestionsProgress = progress;
    const bool settled = !m_suggestionsMoving;
    if (settled && progress <= 0) {
        m_suggestions->hide();
        m_suggestions->setMaximumHeight(QWIDGETSIZE_MAX);
        m_suggestionsOpacity->setOpacity(0);
        return;
    }
    m_suggestions->show();
    m_suggestionsOpacity->setOpacity(std::clamp(progress, 0.0, 1.0));
    // The row grows out of the composer's top edge, the spring's overshoot included, and the
    // composer moves with it.
    if (settled && progress >= 1) {
        m_suggestions->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    const int full = m_suggestions->sizeHint().height();
    m_suggestions->setMaximumHeight(std::max(0, int(std::lround(full * progress))));
}

bool AIChatDetailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_gauge && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        setContextCardShown(event->type() == QEvent::Enter);
    return QWidget::eventFilter(watched, event);
}

void AIChatDetailView::placeOverlays()
{
    m_findBox->adjustSize();
    m_findBox->move(m_area->geometry().right() - m_findBox->width() - 8 - 16, m_area->geometry().top() + 8);
    m_findBox->setFixedHeight(m_findBox->sizeHint().height());
    m_findBox->raise();
    if (m_card->isVisible()) {
        // The card is 300 wide; its shadow spreads around it.
        constexpr int shadow = ContextCardSurface::shadowMargin;
        const int width = std::min(300, m_area->width() - 40);
        m_card->setFixedWidth(width + 2 * shadow);
        m_card->adjustSize();
        // At the trailing end of the centred row, at most 960 wide inside 20 at each side.
        const QRect area = m_area->geometry();
        const int row = std::min(960, area.width() - 40);
        const int rowRight = area.left() + (area.width() - row) / 2 + row;
        const int areaBottom = area.top() + area.height();
        m_card->move(rowRight - width - shadow, areaBottom - (m_card->height() - 2 * shadow) - 6 - shadow);
        m_card->raise();
    }
}

void AIChatDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    fitControls();
    if (m_bound) {
        const int lines = composerLineCount(height(), m_text->lineHeight());
        m_text->setMaximumTextHeight(lines * m_text->lineHeight());
    }
}

void AIChatDetailView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::KitEnvironment& env = kitOf(m_env);
    // The composer's glass: translucent, without blur.
    const QPainterPath glass = continuousRoundedRect(QRectF(m_composer->geometry()), 20);
    painter.fillPath(glass, env.color(kit::dynamicOverlayColor(0.08, 0.05)));
    painter.setPen(QPen(env.color(kit::dynamicOverlayColor(0.14, 0.1)), 1));
    painter.drawPath(glass);
    if (m_dropTargeted) {
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::CustomDashLine);
        pen.setDashPattern({3, 3}); // in line widths: 6 on, 6 off
        painter.setPen(pen);
        // Inset 8 with the line along its inside.
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 9));
    }
}

void AIChatDetailView::setDropTargeted(bool targeted)
{
    if (targeted == m_dropTargeted)
        return;
    m_dropTargeted = targeted;
    update();
}

void AIChatDetailView::dragEnterEvent(QDragEnterEvent* event)
{
    if (ChatComposerTextView::localFiles(event->mimeData()).isEmpty())
        return;
    setDropTargeted(true);
    event->acceptProposedAction();
}

void AIChatDetailView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void AIChatDetailView::dropEvent(QDropEvent* event)
{
    setDropTargeted(false);
    const QStringList files = ChatComposerTextView::localFiles(event->mimeData());
    if (files.isEmpty() || !m_bound)
        return;
    event->acceptProposedAction();
    m_env.coordinator.addAttachments(files, *m_bound);
}

} // namespace kv
