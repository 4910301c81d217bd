/*
 * Draws an empty-state column, centred vertically: a painted symbol, a title, and below them
 * either a hint with a key cap or a message with an optional configure button. setMessage() picks
 * between the two, and a refused state, which exists only while a message is set, gives that
 * message stronger text and a warning symbol. setColors(), setMetrics() and setRefused() all route
 * the message's appearance through applyMessageLook(), which reads the stored colours, dark flag
 * and refused flag. The main symbol is not a child widget: a spacer reserves its place in the
 * layout and paintEvent() draws into it.
 */
#include "ai/window/ui/ai_empty_state.h"

#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString emptyText(const char* text) { return QCoreApplication::translate("AIEmptyState", text); }

// Scales by 12/13, so a 13 pt base gives 12 pt. The base must be sized in points, because
// pointSizeF() returns -1 for a font sized in pixels.
QFont calloutFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Works on a copy of the widget's own palette so that its other roles survive; QLabel draws
    // its text with WindowText.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

AIEmptyState::AIEmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AIEmptyState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addStretch(1);

    m_symbolRoom = new QSpacerItem(m_symbolSide, m_symbolSide, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addItem(m_symbolRoom);

    m_title = new QLabel(emptyText("Ask anything"), this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("AIEmptyStateMessage"));
    // Plain text keeps markup in a message from being interpreted.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(calloutFont(font()));
    m_refusedSymbol = new QLabel(this);
    m_refusedSymbol->setObjectName(QStringLiteral("AIEmptyStateRefusedSymbol"));
    m_refusedSymbol->setAccessibleName(emptyText("Warning"));
    m_refusedSymbol->hide();
    auto* messageRow = new QHBoxLayout;
    messageRow->setSpacing(6);
    messageRow->addStretch(1);
    messageRow->addWidget(m_refusedSymbol, 0, Qt::AlignVCenter);
    messageRow->addWidget(m_messageLabel, 0, Qt::AlignVCenter);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);

    m_hint = new QWidget(this);
    auto* hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    m_hintText = new QLabel(emptyText("Send a message"), m_hint);
    m_hintText->setFont(calloutFont(font()));
    m_returnCap = new KeyCapChip(QStringLiteral("↵"), KeyCapChip::Style::filled, KeyCapChip::Scale::standard,
                                 std::nullopt, m_hint);
    hintRow->addStretch(1);
    hintRow->addWidget(m_hintText, 0, Qt::AlignVCenter);
    hintRow->addWidget(m_returnCap, 0, Qt::AlignVCenter);
    hintRow->addStretch(1);
    layout->addWidget(m_hint);

    m_configure = new QPushButton(emptyText("Configure AI"), this);
    m_configure->setObjectName(QStringLiteral("AIEmptyStateConfigure"));
    connect(m_configure, &QPushButton::clicked, this, &AIEmptyState::configureRequested);
    layout->addWidget(m_configure, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Must follow the creation of the children, since both calls reach into the labels, the key
    // cap and the button.
    setColors(palette().color(QPalette::PlaceholderText), palette().color(QPalette::PlaceholderText),
              palette().color(QPalette::PlaceholderText), false);
    setMessage(std::nullopt, false);
}

// The test is whether a value is present, so an empty string still counts as a message and hides
// the hint. Replacing one message with another keeps the refused state; clearing it resets that
// state.
void AIEmptyState::setMessage(const std::optional<QString>& message, bool canConfigure)
{
    m_message = message;
    m_messageLabel->setText(message.value_or(QString()));
    m_messageLabel->setVisible(message.has_value());
    m_hint->setVisible(!message);
    m_configure->setVisible(message && canConfigure);
    if (!message)
        setRefused(false);
}

void AIEmptyState::setRefused(bool refused)
{
    // Without a message there is nothing to mark, so the request becomes false.
    refused = refused && m_message.has_value();
    if (refused == m_refused)
        return;
    m_refused = refused;
    applyMessageLook();
}

void AIEmptyState::applyMessageLook()
{
    const QColor strong = m_dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    setTextColor(m_messageLabel, m_refused ? strong : m_mutedColor);
    if (m_refused) {
        // The warning symbol is as tall as a line of the message font, so it has to be rebuilt
        // when that font changes.
        const int side = QFontMetrics(m_messageLabel->font()).height();
        m_refusedSymbol->setPixmap(kit::symbolIcon(QStringLiteral("exclamationmark.triangle"), strong, side).pixmap(side, side));
    }
    m_refusedSymbol->setVisible(m_refused);
    m_configure->setDefault(m_refused);
}

void AIEmptyState::announceRefusal()
{
    if (!m_message)
        return;
    // The look is updated before the alert goes out. A repeated refusal changes nothing here, yet
    // the alert below is still sent.
    setRefused(true);
    QAccessibleEvent event(m_messageLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void AIEmptyState::setMetrics(const kit::InterfaceMetrics& metrics)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int inset = metrics.scaledInt(20);
    column->setContentsMargins(inset, 0, inset, 0);
    column->setSpacing(metrics.scaledInt(8));
    m_hint->layout()->setSpacing(metrics.scaledInt(6));
    const QFont callout = metrics.scale == 1.0 ? calloutFont(font()) : metrics.font(kit::DesignTokens::calloutFont);
    m_messageLabel->setFont(callout);
    m_hintText->setFont(callout);
    // The key cap belongs to the row: the callout size at the interface scale, like its text.
    m_returnCap->setFont(callout);
    m_returnCap->setInterfaceScale(metrics.scale);
    const int side = metrics.scaledInt(34);
    if (side != m_symbolSide) {
        m_symbolSide = side;
        m_symbolRoom->changeSize(side, side, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A spacer resized after being added takes effect only once its layout is invalidated.
        column->invalidate();
        update();
    }
    if (m_refused)
        applyMessageLook();
}

QRect AIEmptyState::symbolRect() const
{
    const QRect room = m_symbolRoom->geometry();
    // The column can give the spacer more width than the symbol needs, so the square is centred:
    // room starting at 20 and 300 wide with a side of 34 puts it at x = 153.
    return QRect(room.left() + (room.width() - m_symbolSide) / 2, room.top(), m_symbolSide, m_symbolSide);
}

void AIEmptyState::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect at = symbolRect();
    kit::symbolIcon(QStringLiteral("sparkles"), m_symbolColor, m_symbolSide).paint(&painter, at);
}

void AIEmptyState::setColors(const QColor& symbol, const QColor& secondary, const QColor& muted, bool dark)
{
    m_symbolColor = symbol;
    update();
    setTextColor(m_title, secondary);
    m_mutedColor = muted;
    m_dark = dark;
    setTextColor(m_hintText, muted);
    m_returnCap->setDark(dark);
    applyMessageLook();
}

} // namespace kv
