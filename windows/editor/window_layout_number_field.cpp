#include "windows/editor/window_layout_number_field.h"

#include "palette/kit/design_tokens.h"
#include "windows/editor/layout_field_chrome.h"
#include "windows/editor/widget_appearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <limits>

namespace kv {

using editor::appearanceOf;
using editor::overlay;

namespace {

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The thin line between the digits and the unit: one point of the separator colour of the
// appearance it is drawn in.
class FieldDivider final : public QWidget {
public:
    FieldDivider() { setFixedSize(1, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kit::DesignTokens::separator().resolve(appearanceOf(*this)));
    }
};

} // namespace

WindowLayoutNumberField::WindowLayoutNumberField(const QString& label, const QString& name, const QString& suffix,
                                                 int low, int high, std::function<void(int)> onCommit, QWidget* parent)
    : QWidget(parent), m_low(low), m_high(high), m_value(low), m_suffix(suffix), m_onCommit(std::move(onCommit))
{
    setObjectName(name);
    setAccessibleName(name);
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);

    m_caption = new QLabel(label);
    m_caption->setObjectName(name + QStringLiteral("Caption"));
    m_caption->setFont(captionFont(font()));
    row->addWidget(m_caption);

    m_edit = new QLineEdit;
    m_edit->setObjectName(name + QStringLiteral("Text"));
    // The text field is what takes the keyboard, so it is what a screen reader meets: it carries
    // the field's name, and the committed value with its unit.
    m_edit->setAccessibleName(name);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent, so the frame drawn behind shows through.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    auto* divider = new FieldDivider;
    divider->setObjectName(name + QStringLiteral("Divider"));
    row->addWidget(divider);

    m_unit = new QLabel(suffix);
    m_unit->setObjectName(name + QStringLiteral("Unit"));
    m_unit->setFont(captionFont(font()));
    m_unit->setFixedWidth(16);
    m_unit->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(m_unit);
    inkLabels();

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const auto n = parse(typed);
        if (n && *n >= m_low && *n <= m_high && m_onCommit)
            m_onCommit(int(*n));
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { commit(); });
    showValue();
}

std::optional<qint64> WindowLayoutNumberField::parse(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    std::string ascii;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text[i];
        // Only ASCII signs and digits: anything else, other scripts' digits included, is no number.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    std::string_view digits = ascii;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read with the sign, so the most negative 64-bit number still fits.
    const std::string signedDigits = (negative ? std::string("-") : std::string()) + std::string(digits);
    qint64 value = 0;
    const auto [ptr, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || ptr != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

QString WindowLayoutNumberField::text() const { return m_edit->text(); }

bool WindowLayoutNumberField::isFocused() const { return m_edit->hasFocus(); }

void WindowLayoutNumberField::setValue(int value)
{
    m_value = value;
    const auto shown = parse(m_edit->text());
    // "050" stays while the value is 50: the user's own digits are not rewritten under them.
    if (!shown || *shown != value)
        showValue();
    updateAccessibleValue();
}

void WindowLayoutNumberField::setSuffix(const QString& suffix)
{
    if (suffix == m_suffix)
        return;
    m_suffix = suffix;
    m_unit->setText(suffix);
    updateAccessibleValue();
}

void WindowLayoutNumberField::setRange(int low, int high)
{
    m_low = low;
    m_high = std::max(low, high);
}

bool WindowLayoutNumberField::claimsEscape() const
{
    return !m_escapeOnlyWhileEdited || m_edit->text() != QString::number(m_value);
}

void WindowLayoutNumberField::showValue()
{
    m_edit->setText(QString::number(m_value));
    updateAccessibleValue();
}

void WindowLayoutNumberField::updateAccessibleValue()
{
    const QString shown = QString::number(m_value) + u' ' + m_suffix;
    setAccessibleDescription(shown);
    m_edit->setAccessibleDescription(shown);
}

void WindowLayoutNumberField::mousePressEvent(QMouseEvent* event)
{
    // The whole rounded field is the control: a press on its caption, unit or inset gives the
    // text field the keyboard; outside its rounded corners is not the field.
    if (!layoutFieldShape(size()).contains(event->position())) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton && m_edit->isEnabled()) {
        m_edit->setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowLayoutNumberField::commit()
{
    const auto n = parse(m_edit->text());
    if (!n) {
        showValue();
        return;
    }
    const int clamped = int(std::clamp<qint64>(*n, m_low, m_high));
    m_edit->setText(QString::number(clamped));
    if (m_onCommit)
        m_onCommit(clamped);
}

bool WindowLayoutNumberField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            update();
            break;
        case QEvent::FocusOut:
            commit();
            update();
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier
                && claimsEscape()) {
                showValue();
                return true;
            }
            break;
        case QEvent::ShortcutOverride:
            // Escape belongs to the field while it has the keyboard: it puts the value back
            // rather than closing the editor.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier
                && claimsEscape()) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowLayoutNumberField::inkLabels()
{
    const auto ink = [this](QLabel* label, double darkAlpha, double lightAlpha) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, overlay(*this, darkAlpha, lightAlpha));
        label->setPalette(palette);
    };
    ink(m_caption, 0.40, 0.42);
    ink(m_unit, 0.60, 0.60);
}

void WindowLayoutNumberField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The caption and unit take the appearance the field is drawn in, again when the desktop
    // switches between light and dark while the editor is open.
    if (event->type() == QEvent::PaletteChange)
        inkLabels();
}

void WindowLayoutNumberField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLayoutFieldChrome(painter, *this, isFocused());
}

} // namespace kv
