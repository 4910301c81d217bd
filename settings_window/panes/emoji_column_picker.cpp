/*
 * Lets the user choose the emoji grid's column count from a row of checkable buttons that paint
 * themselves. The factory at the end makes one button per enum case and ties it to the setting in
 * both directions: a click writes the value, and an observer on each button turns its checked
 * state on or off. Painting reads that state for its colours and font weight, and takes its
 * geometry from the picture square and the dot function.
 */
#include "settings_window/panes/emoji_column_picker.h"

#include "emoji/emoji_catalog.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_form.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr double kMaxPictureSide = 72;
constexpr double kPictureRadius = 10;
constexpr int kNumberSpacing = 6;

QString columnPickerText(const char* english) { return QCoreApplication::translate("EmojiSettings", english); }

QFont numberFont(const QFont& base, bool selected)
{
    QFont font = base;
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

// Walks a lattice of (steps + 1) by (steps + 1) points and keeps those on an interior line. Each
// point is visited once, so a crossing of two lines yields a single dot.
std::vector<QPointF> emojiGridDotCenters(const QRectF& rect, int columns)
{
    std::vector<QPointF> dots;
    const int steps = 4 * columns;
    // Zero columns would otherwise divide by zero below.
    if (steps <= 0)
        return dots;
    const double stepWidth = rect.width() / steps, stepHeight = rect.height() / steps;
    // With 6 columns there are 24 steps and the lines fall on 4, 8, 12, 16 and 20; 0 and 24 are
    // left out because the border is drawn there.
    const auto interiorLine = [steps](int index) { return index % 4 == 0 && index > 0 && index < steps; };
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
            if (interiorLine(i) || interiorLine(j))
                dots.emplace_back(rect.left() + j * stepWidth, rect.top() + i * stepHeight);
    return dots;
}

EmojiColumnCountOption::EmojiColumnCountOption(int columns, QWidget* parent) : QAbstractButton(parent), m_columns(columns)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A mouse click does not take the focus, so the focus ring appears for keyboard users only.
    setFocusPolicy(Qt::TabFocus);
    setObjectName(QStringLiteral("emojiGridColumns-%1").arg(columns));
    setAccessibleName(columnPickerText("%1 columns").arg(QLocale().toString(columns)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF EmojiColumnCountOption::pictureRect() const
{
    // On whole pixels, so that the 1-point border stays sharp.
    const double side = std::min<double>(width(), kMaxPictureSide);
    // At width 101 the side is 72 and the left edge is floor(14.5) = 14; at width 60 the side is
    // 60 and the left edge is 0.
    return {std::floor((width() - side) / 2), 0, side, side};
}

QSize EmojiColumnCountOption::sizeHint() const
{
    // Measured in the heavier selected font, so the size stays the same when the selection moves.
    const QFontMetrics metrics(numberFont(font(), true));
    return {int(kMaxPictureSide), int(kMaxPictureSide) + kNumberSpacing + metrics.height()};
}

QSize EmojiColumnCountOption::minimumSizeHint() const
{
    const QFontMetrics metrics(numberFont(font(), true));
    return {24, int(kMaxPictureSide) + kNumberSpacing + metrics.height()};
}

void EmojiColumnCountOption::changeEvent(QEvent* event)
{
    // The number follows the user's number format.
    if (event->type() == QEvent::LocaleChange) {
        // The accessible name is a stored string and has to be rebuilt, while the painted number
        // is formatted anew on each repaint.
        setAccessibleName(columnPickerText("%1 columns").arg(QLocale().toString(m_columns)));
        update();
    }
    QAbstractButton::changeEvent(event);
}

void EmojiColumnCountOption::paintEvent(QPaintEvent*)
{
    const bool selected = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = pictureRect();
    const QPainterPath shape = kit::roundedRectPath(picture, kPictureRadius);
    if (selected)
        painter.fillPath(shape, settingsOverlayColor(this, 0.10, 0.08));
    // Only the dots need the clip (the ends of the lines sit on the edge); a clip path has no
    // smooth edge of its own, so the fill and the border are drawn inside the shape unclipped.
    painter.save();
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? settingsOverlayColor(this, 0.40, 0.42) : settingsOverlayColor(this, 0.20, 0.18));
    for (const QPointF& dot : emojiGridDotCenters(picture, m_columns))
        painter.drawEllipse(QRectF(dot.x() - 0.5, dot.y() - 0.5, 1, 1));
    painter.restore();
    // The border lies inside the shape's edge.
    QPen border(selected ? settingsOverlayColor(this, 0.20, 0.18) : settingsOverlayColor(this, 0.10, 0.10), 1);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(kit::roundedRectPath(picture.adjusted(0.5, 0.5, -0.5, -0.5), kPictureRadius - 0.5));

    painter.setFont(numberFont(font(), selected));
    painter.setPen(palette().color(selected ? QPalette::WindowText : QPalette::PlaceholderText));
    // Placed from the picture's bottom, so the number moves up with a picture narrower than 72.
    const QRectF number(0, picture.bottom() + kNumberSpacing, width(), height() - picture.bottom() - kNumberSpacing);
    painter.drawText(number, Qt::AlignHCenter | Qt::AlignTop, QLocale().toString(m_columns));
    if (hasFocus()) {
        // The brush is still empty from the border, so this strokes a ring without covering the
        // picture.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(picture.adjusted(1, 1, -1, -1), kPictureRadius - 1, kPictureRadius - 1);
    }
}

// The returned widget has no parent, so the caller must place it in one. The click handlers hold
// the settings by reference, so those must outlive the buttons.
QWidget* makeEmojiColumnCountPicker(SettingsForm& form, AppSettings& settings, const SettingsAnchor& anchor)
{
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("emojiGridColumns"));
    auto* layout = new QVBoxLayout(picker);
    // A row's own padding, and 4 more above and below.
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(makeSettingsRowTitle(form, anchor, columnPickerText("Column Count")));
    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    for (const EmojiGridColumns option : allCases<EmojiGridColumns>()) {
        auto* button = new EmojiColumnCountOption(emojiColumnCount(option), picker);
        button->setChecked(settings.emojiGridColumns.value() == option);
        // Choosing the chosen option writes it again; the highlight follows the setting, not the click.
        QObject::connect(button, &QAbstractButton::clicked, button, [&settings, button, option] {
            settings.emojiGridColumns.set(option);
            // A click toggles a checkable button before this handler runs, so the chosen option
            // arrives here unchecked; this checks it again even if writing an equal value notifies
            // no observer.
            button->setChecked(settings.emojiGridColumns.value() == option);
        });
        // The buttons share no exclusive group, so this is what clears the old option: going from
        // 8 to 10 unchecks 8 and checks 10. Setting the checked state does not emit clicked, so
        // nothing is written back.
        form.keep(settings.emojiGridColumns.observe([button, option](const EmojiGridColumns& current) {
            button->setChecked(current == option);
        }));
        options->addWidget(button, 1);
    }
    layout->addLayout(options);
    return picker;
}

} // namespace kv
