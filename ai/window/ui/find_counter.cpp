/*
 * Shows a search position and two step buttons on a capsule it paints itself. setState writes the
 * text into the inner label and enables or disables the buttons; a click emits step and changes
 * nothing here, so the shown position stays until setState is called again. setColors and
 * setTextFont both end in refreshIcons, since the symbols are pixmaps fixed to one colour and
 * size. The label measures and paints its digits by the same cell width.
 */
#include "ai/window/ui/find_counter.h"

#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace kv {

namespace {

QString counterText(const char* text)
{
    return QCoreApplication::translate("FindCounter", text);
}

} // namespace

// Text whose every digit takes the advance of the widest digit of its font.
class FindCounter::DigitsLabel : public QWidget {
public:
    using QWidget::QWidget;

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The width depends on the text, so the layout has to ask again when "9 of 12" grows to
        // "10 of 12"; from "3 of 12" to "4 of 12" the hint stays the same.
        updateGeometry();
        update();
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {advance(metrics, m_text), metrics.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int cell = digitCell(metrics);
        const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        int x = 0;
        // Runs of other characters are drawn whole, so their shaping (and kerning) is kept.
        qsizetype from = 0;
        // Draws the characters from `from` up to `to` as one run and moves x past them. Between
        // two neighbouring digits the run is empty and nothing happens.
        const auto flush = [&](qsizetype to) {
            if (to <= from)
                return;
            const QString run = m_text.mid(from, to - from);
            painter.drawText(x, baseline, run);
            x += metrics.horizontalAdvance(run);
        };
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            if (!m_text.at(i).isDigit())
                continue;
            flush(i);
            const QString digit(m_text.at(i));
            // Centres the digit in its cell: a digit 5 wide in a cell of 9 starts 2 pixels in.
            painter.drawText(x + (cell - metrics.horizontalAdvance(digit)) / 2, baseline, digit);
            x += cell;
            from = i + 1;
        }
        // Draws what follows the last digit; a text without digits, such as "No matches", is drawn
        // whole here.
        flush(m_text.size());
    }

private:
    static int digitCell(const QFontMetrics& metrics)
    {
        int cell = 0;
        for (char d = '0'; d <= '9'; ++d)
            cell = std::max(cell, metrics.horizontalAdvance(QChar(QLatin1Char(d))));
        return cell;
    }
    static int advance(const QFontMetrics& metrics, const QString& text)
    {
        const int cell = digitCell(metrics);
        int width = 0;
        QString others;
        for (const QChar c : text) {
            if (c.isDigit())
                width += cell;
            else
                others += c;
        }
        // "3 of 12" takes three cells plus the advance of " of ", and one spare pixel.
        return width + metrics.horizontalAdvance(others) + 1;
    }

    QString m_text;
    QColor m_color;
};

FindCounter::FindCounter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindCounter"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    m_label = new DigitsLabel(this);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    const auto button = [this](const char* tip, int direction) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        // A click leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
        b->setToolTip(counterText(tip));
        // The accessible name is the part of the tip before the two spaces: "Next Match  Ctrl+G"
        // gives "Next Match". A translation has to keep the two spaces, or the shortcut becomes
        // part of the name.
        b->setAccessibleName(counterText(tip).section(QStringLiteral("  "), 0, 0));
        connect(b, &QToolButton::clicked, this, [this, direction] { Q_EMIT step(direction); });
        return b;
    };
    m_previous = button("Previous Match  Ctrl+Shift+G", -1);
    m_next = button("Next Match  Ctrl+G", 1);
    layout->addWidget(m_previous, 0, Qt::AlignVCenter);
    layout->addWidget(m_next, 0, Qt::AlignVCenter);
    // Comes after the label and both buttons are made, because setState uses all three.
    setState(0, 0);
}

void FindCounter::setState(int position, int count)
{
    // A count above 0 with position 0 reads "0 of 5". Both buttons stay enabled at the first and
    // last match as well; wrapping or stopping is up to whoever receives step.
    m_text = count > 0 ? counterText("%1 of %2").arg(position).arg(count) : counterText("No matches");
    m_label->setText(m_text);
    // The count is painted: a screen reader reads it from the name.
    m_label->setAccessibleName(m_text);
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void FindCounter::setColors(const QColor& text, const QColor& fill, const QColor& edge)
{
    m_textColor = text;
    m_fill = fill;
    m_edge = edge;
    m_label->setColor(text);
    refreshIcons();
    update();
}

void FindCounter::setTextFont(const QFont& font)
{
    m_label->setFont(font);
    refreshIcons();
}

void FindCounter::refreshIcons()
{
    // The symbols follow the label's ascent but never go below 10: an ascent of 8 gives 10, one of
    // 14 gives 14.
    const int edge = std::max(10, QFontMetrics(m_label->font()).ascent());
    // A disabled button shows its symbol faded, as the text beside it stays readable.
    QColor faded = m_textColor;
    // Multiplies instead of setting the alpha, so a translucent text colour fades in proportion:
    // 0.8 becomes 0.36.
    faded.setAlphaF(faded.alphaF() * 0.45f);
    for (const auto& [b, name] : {std::pair{m_previous, "chevron.up"}, std::pair{m_next, "chevron.down"}}) {
        QIcon icon;
        icon.addPixmap(kit::symbolIcon(QString::fromLatin1(name), m_textColor, edge).pixmap(edge), QIcon::Normal);
        // With a pixmap of its own for the disabled state, the button does not fall back on the
        // style's greyed version.
        icon.addPixmap(kit::symbolIcon(QString::fromLatin1(name), faded, edge).pixmap(edge), QIcon::Disabled);
        b->setIcon(icon);
        b->setIconSize(QSize(edge, edge));
    }
}

QSize FindCounter::sizeHint() const
{
    return layout()->sizeHint();
}

void FindCounter::paintEvent(QPaintEvent*)
{
    // A capsule: the ends are half circles whatever the height.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1 pixel edge, which is centred on the path, inside
    // the widget: at height 30 the area is 29 high and the radius 14.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = area.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(area, radius, radius);
    painter.fillPath(capsule, m_fill);
    painter.setPen(QPen(m_edge, 1));
    painter.drawPath(capsule);
}

} // namespace kv
