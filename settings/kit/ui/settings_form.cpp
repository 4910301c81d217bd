#include "settings/kit/ui/settings_form.h"

#include "launcher/apps/icon_style.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/web_link_opening.h"
#include "platform/web_link.h"
#include "settings/kit/settings_tabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <QEasingCurve>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QAbstractButton>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QAbstractSlider>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QTextLayout>
#include <QToolTip>
#include <QJsonDocument>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr int kPillX = 6;
constexpr int kPillY = 2;

// The platform's ease-out, (0, 0) (0.58, 1): the scroll to a target and the end of its flash.
QEasingCurve settingsEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QString targetKey(const SettingsTarget& target)
{
    return QString::fromUtf8(QJsonDocument(encodeSettingsTarget(target)).toJson(QJsonDocument::Compact));
}

QFont scaledFont(const QWidget* widget, double factor, int weight = -1)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(8, int(font.pixelSize() * factor)));
    if (weight > 0)
        font.setWeight(QFont::Weight(weight));
    return font;
}

QColor secondaryText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Keeps a label's text in a fixed share of its surroundings' text colour: a colour set once would
// stay the old appearance's when light and dark switch while the window is open (the label's own
// text colour then no longer follows the application's).
class TextShadeFollower final : public QObject {
public:
    TextShadeFollower(QLabel* label, double opacity) : QObject(label), m_label(label), m_opacity(opacity)
    {
        apply();
        label->installEventFilter(this);
    }

protected:
    // The label's own palette holds its shade, so a change of the text colour alone around it
    // reaches it only through its parent.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((watched == m_label && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            || (watched == m_parent && event->type() == QEvent::PaletteChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        if (QWidget* parent = m_label->parentWidget(); parent != m_parent) {
            if (m_parent)
                m_parent->removeEventFilter(this);
            m_parent = parent;
            if (m_parent)
                m_parent->installEventFilter(this);
        }
        const QWidget* around = m_label->parentWidget();
        QColor shade = around ? around->palette().color(QPalette::WindowText) : QApplication::palette(m_label).color(QPalette::WindowText);
        shade.setAlphaF(float(m_opacity));
        if (m_label->palette().color(QPalette::WindowText) != shade)
            setTextColor(m_label, shade);
    }

    QLabel* m_label;
    QPointer<QWidget> m_parent;
    double m_opacity;
};

void followTextShade(QLabel* label, double opacity)
{
    new TextShadeFollower(label, opacity);
}

// Runs `changed` whenever its widget's palette changes.
class PaletteChangeHook final : public QObject {
public:
    PaletteChangeHook(QWidget* widget, std::function<void()> changed) : QObject(widget), m_changed(std::move(changed))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

// Keeps a control's description for assistive technology the row's subtitle as the subtitle's
// text changes (a pane that says more about the current value rewrites it), as long as nobody
// gave the control another description.
class DescriptionFollower final : public QObject {
public:
    DescriptionFollower(QLabel* subtitle, QWidget* control) : QObject(control), m_subtitle(subtitle), m_control(control)
    {
        m_told = subtitle->text().trimmed();
        control->setAccessibleDescription(m_told);
        subtitle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_subtitle && (event->type() == QEvent::Paint || event->type() == QEvent::Show)
            && m_subtitle->text().trimmed() != m_told && m_control->accessibleDescription() == m_told) {
            m_told = m_subtitle->text().trimmed();
            m_control->setAccessibleDescription(m_told);
        }
        return false;
    }

private:
    QPointer<QLabel> m_subtitle;
    QWidget* m_control;
    QString m_told;
};

} // namespace

void onPaletteChange(QWidget* widget, std::function<void()> changed)
{
    new PaletteChangeHook(widget, std::move(changed));
}

bool settingsIsDark(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

void inkInSystemRed(QLabel* label, QWidget* appearanceOf)
{
    const auto ink = [label, appearanceOf] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kit::DesignTokens::systemRed().resolve(settingsIsDark(appearanceOf) ? kit::Appearance::dark
                                                                                                                  : kit::Appearance::light));
        label->setPalette(palette);
    };
    ink();
    onPaletteChange(appearanceOf, ink);
}

void showFolderInFileManager(const QString& folder, QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    openFolderWithDesktop(folder, parent, [owner, folder](std::optional<QString> failure) {
        if (!failure)
            return;
        auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("SettingsForm", "The folder could not be shown"),
                                    *failure + QStringLiteral("\n\n")
                                        + QCoreApplication::translate("SettingsForm", "The folder is %1.").arg(QDir::toNativeSeparators(folder)),
                                    QMessageBox::Ok, owner);
        box->setObjectName(QStringLiteral("folderNotShown"));
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

void openWebLinkFromSettings(const QUrl& url, QWidget* parent)
{
    kit::openWebLinkFromWindow(url, parent);
}

QColor settingsOverlayColor(const QWidget* widget, double dark, double light)
{
    return settingsIsDark(widget) ? QColor::fromRgbF(1, 1, 1, float(dark)) : QColor::fromRgbF(0, 0, 0, float(light));
}

// ----- target labels -----

SettingsTargetLabel::SettingsTargetLabel(SettingsForm& form, SettingsTarget target, const QString& text, QWidget* parent)
    : QLabel(text, parent), m_form(form), m_target(std::move(target))
{
    setContentsMargins(kPillX, kPillY, kPillX, kPillY);
    setTextFormat(Qt::PlainText);
    m_flashing = form.navigation().observeFlashing([this] { flashingChanged(); });
    form.registerTarget(m_target, this);
}

void SettingsTargetLabel::flashingChanged()
{
    const bool lit = isLit();
    if (lit == m_lit)
        return;
    m_lit = lit;
    if (m_fade)
        m_fade->stop();
    // Only the flash that ran its two seconds fades; one another request or a change of tab
    // replaces goes off at once.
    const bool fades = !lit && m_form.navigation().lastFlashEnd() == SettingsNavigationState::FlashEnd::fading;
    const double seconds = fades ? kit::Motion::effectiveDuration(0.6) : 0;
    if (lit || seconds <= 0) {
        m_strength = lit ? 1 : 0;
        update();
        return;
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setEasingCurve(settingsEaseOut());
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_strength = value.toDouble();
            update();
        });
    }
    m_fade->setDuration(int(seconds * 1000));
    m_fade->setStartValue(m_strength);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

bool SettingsTargetLabel::isLit() const
{
    return m_form.navigation().flashing() == m_target;
}

void SettingsTargetLabel::paintEvent(QPaintEvent* event)
{
    if (m_strength > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor flash = palette().color(QPalette::Highlight);
        flash.setAlphaF(float(0.35 * m_strength));
        // Around the text only: the label itself may be stretched across its row.
        const qreal pillWidth = std::min<qreal>(width(), fontMetrics().horizontalAdvance(text()) + 2 * kPillX);
        const QRectF pill(0, 0, pillWidth, height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(flash);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    QLabel::paintEvent(event);
}

void SettingsListRow::setIcon(const QPixmap& icon)
{
    m_icon = icon;
    update(iconBox());
}

QRect SettingsListRow::iconBox() const
{
    const int left = layout() ? layout()->contentsMargins().left() : 0;
    return QRect(left, (height() - settingsRowIconSize) / 2, settingsRowIconSize, settingsRowIconSize);
}

void SettingsListRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF drawn(QPointF(0, 0), m_icon.deviceIndependentSize());
    drawn.moveCenter(QRectF(iconBox()).center());
    painter.drawPixmap(drawn, m_icon, QRectF(m_icon.rect()));
}

SettingsListLine makeSettingsListLine(const QString& objectName, const QString& name, const QString& removeName,
                                      std::function<void()> onRemove)
{
    SettingsListLine made{};
    made.row = new SettingsListRow;
    made.row->setObjectName(objectName);
    made.line = new QHBoxLayout(made.row);
    made.line->setContentsMargins(12, 5, 12, 5);
    made.line->setSpacing(8);
    made.line->addSpacerItem(new QSpacerItem(settingsRowIconSize, settingsRowIconSize, QSizePolicy::Fixed, QSizePolicy::Fixed));
    made.name = new QLabel(made.row);
    made.name->setTextFormat(Qt::PlainText);
    made.name->setText(name);
    made.line->addWidget(made.name, 1);
    made.remove = new QToolButton(made.row);
    made.remove->setAutoRaise(true);
    made.remove->setAccessibleName(removeName);
    // The cross in a circle in the third level of the text colour (as the filter field's clear
    // mark), drawn again when light and dark switch.
    made.remove->setIconSize(QSize(14, 14));
    const auto drawMark = [remove = made.remove] {
        QColor tertiary = remove->palette().color(QPalette::WindowText);
        tertiary.setAlphaF(0.4f);
        const qreal ratio = remove->devicePixelRatioF();
        QPixmap mark = QPixmap::fromImage(kit::renderSymbol(QStringLiteral("xmark.circle.fill"), QSize(14, 14) * ratio, tertiary));
        mark.setDevicePixelRatio(ratio);
        remove->setIcon(QIcon(mark));
    };
    drawMark();
    onPaletteChange(made.remove, drawMark);
    QObject::connect(made.remove, &QToolButton::clicked, made.remove, std::move(onRemove));
    made.line->addWidget(made.remove);
    return made;
}

SettingsTargetLabel* makeSettingsRowTitle(SettingsForm& form, const SettingsAnchor& anchor, const QString& title)
{
    return new SettingsTargetLabel(form, SettingsTarget::row(anchor, title), title);
}

namespace {

constexpr const char* kSettingsHeading = "kvSettingsHeading";

class SettingsHeadingAccessible final : public QAccessibleWidget {
public:
    explicit SettingsHeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString set = widget()->accessibleName();
        return set.isEmpty() ? static_cast<QLabel*>(widget())->text() : set;
    }
};

QAccessibleInterface* settingsHeadingFactory(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    return label && label->property(kSettingsHeading).toBool() ? new SettingsHeadingAccessible(label) : nullptr;
}

} // namespace

namespace {

constexpr const char* kSettingsRowIcon = "kvSettingsRowIcon";

// A row as assistive technology reads it: its children without the icon beside its words.
class SettingsRowAccessible final : public QAccessibleWidget {
public:
    explicit SettingsRowAccessible(QWidget* row) : QAccessibleWidget(row) {}
    int childCount() const override { return int(readChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = readChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(readChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> readChildren() const
    {
        QList<QWidget*> children;
        for (QObject* object : widget()->children())
            if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow() && !child->property(kSettingsRowIcon).toBool())
                children << child;
        return children;
    }
};

QAccessibleInterface* settingsRowFactory(const QString&, QObject* object)
{
    auto* row = qobject_cast<SettingsRow*>(object);
    return row ? new SettingsRowAccessible(row) : nullptr;
}

void markAsSettingsRowIcon(QWidget* icon)
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(settingsRowFactory), true);
    icon->setProperty(kSettingsRowIcon, true);
}

} // namespace

void markAsSettingsHeading(QLabel* title)
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(settingsHeadingFactory), true);
    title->setProperty(kSettingsHeading, true);
    // An interface made while the title was still plain text is a plain text's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(title); made && made->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

SettingsTargetLabel* makeSettingsSectionHeader(SettingsForm& form, const SettingsAnchor& anchor)
{
    auto* header = new SettingsTargetLabel(form, SettingsTarget::section(anchor), anchor.title);
    header->setFont(scaledFont(header, 1.0, QFont::DemiBold));
    header->setObjectName(QStringLiteral("settingsSectionHeader"));
    markAsSettingsHeading(header);
    return header;
}

// ----- switch -----

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1.5, 2.5, -1.5, -2.5);
    const double radius = track.height() / 2;
    QColor on = palette().color(QPalette::Highlight);
    QColor fill = isChecked() ? on : settingsOverlayColor(this, 0.18, 0.12);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        QColor ring = on;
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 200));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ----- tiles -----

SettingsSymbolTile::SettingsSymbolTile(QString symbol, IconTint tint, Scale scale, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(tint),
      m_extent(scale == Scale::row ? IconTile::kRowExtent : 1.0)
{
    const int side = scale == Scale::row ? settingsRowIconSize : 30;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SettingsSymbolTile* SettingsSymbolTile::tabIcon(SettingsTab tab, int size, QWidget* parent)
{
    auto* tile = new SettingsSymbolTile(SettingsTabs::symbol(tab), SettingsTabs::tint(tab), Scale::feature, parent);
    tile->setFixedSize(size, size);
    return tile;
}

void SettingsSymbolTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = settingsIsDark(this);
    const QRectF tile = IconTile::tileRect(QRectF(rect()), m_extent);
    const int glyphSide = qMax(1, int(tile.width() * 0.6 * devicePixelRatioF()));
    QImage glyph(glyphSide, glyphSide, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter symbolPainter(&glyph);
        symbolPainter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(symbolPainter, kit::effectiveSymbolName(m_symbol, dark), QRectF(0, 0, glyphSide, glyphSide), Qt::white);
    }
    const IconTileColors colors{dark ? IconTile::darkGradient(m_tint) : IconTile::lightGradient(m_tint),
                                {QColor(Qt::white), QColor(Qt::white)}};
    IconTile::paint(painter, QRectF(rect()), m_extent, colors, glyph);
}

// ----- status lines -----

SettingsStatusLine::SettingsStatusLine(QWidget* parent) : QWidget(parent)
{
    // The layout's leading margin is the symbol's place (see drawSymbol).
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    line->addWidget(m_text, 1);
}

void SettingsStatusLine::set(const QString& symbol, const QColor& color, const QString& text)
{
    m_symbolName = symbol;
    m_color = color;
    m_text->setText(text);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
    setAccessibleName(text);
    drawSymbol();
}

QString SettingsStatusLine::text() const
{
    return m_text->text();
}

void SettingsStatusLine::drawSymbol()
{
    // The height of the sentence's first line, so the symbol sits beside it.
    const int side = QFontMetrics(m_text->font()).height();
    const qreal ratio = devicePixelRatioF();
    QPixmap mark = QPixmap::fromImage(kit::renderSymbol(m_symbolName, QSize(side, side) * ratio, m_color));
    mark.setDevicePixelRatio(ratio);
    m_mark = mark;
    layout()->setContentsMargins(side + 4, 0, 0, 0);
    update();
}

void SettingsStatusLine::paintEvent(QPaintEvent*)
{
    if (m_mark.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(contentsRect().topLeft(), m_mark);
}

void SettingsStatusLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_symbolName.isEmpty())
        drawSymbol();
}

// ----- rows -----

namespace {

// The lines of `text` wrapped at `width`, at word boundaries where it can and anywhere else,
// with the height each takes (a glyph from a fallback font can make a line taller).
struct WrappedLine {
    QString text;
    qreal height = 0;
};
std::vector<WrappedLine> wrappedLines(const QString& text, const QFont& font, int width)
{
    std::vector<WrappedLine> lines;
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines.push_back({text.mid(line.textStart(), line.textLength()), line.height()});
    }
    layout.endLayout();
    return lines;
}

QStringList textsOf(const std::vector<WrappedLine>& lines)
{
    QStringList texts;
    for (const WrappedLine& line : lines)
        texts << line.text;
    return texts;
}

} // namespace

SettingsRowSubtitle::SettingsRowSubtitle(const QString& text, int lineLimit, QWidget* parent)
    : QLabel(text, parent), m_lineLimit(std::max(1, lineLimit))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QStringList SettingsRowSubtitle::shownLines(int width) const
{
    const QString full = text();
    const auto lines = wrappedLines(full, font(), width);
    if (qsizetype(lines.size()) <= m_lineLimit)
        return textsOf(lines);
    const QString ellipsis = QStringLiteral("\u2026");
    if (m_lineLimit == 1)
        return {QFontMetrics(font()).elidedText(full, Qt::ElideMiddle, width)};
    // The most characters kept around the cut, half from each end, that still fit the lines.
    const auto cut = [&](qsizetype kept) { return full.left(kept - kept / 2) + ellipsis + full.right(kept / 2); };
    qsizetype low = 0, high = full.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (qsizetype(wrappedLines(cut(middle), font(), width).size()) <= m_lineLimit)
            low = middle;
        else
            high = middle - 1;
    }
    return textsOf(wrappedLines(cut(low), font(), width));
}

int SettingsRowSubtitle::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const auto lines = wrappedLines(text(), font(), inner);
    qreal height = 0;
    for (std::size_t i = 0; i < lines.size() && qsizetype(i) < m_lineLimit; ++i)
        height += lines[i].height;
    if (lines.empty())
        height = QFontMetrics(font()).height();
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize SettingsRowSubtitle::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = QFontMetrics(font()).horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    return {width, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

QSize SettingsRowSubtitle::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void SettingsRowSubtitle::paintEvent(QPaintEvent* event)
{
    const QRect inner = contentsRect();
    const QStringList lines = shownLines(inner.width());
    // Text the user may select is left to the label while it is shown whole.
    if ((textInteractionFlags() & Qt::TextSelectableByMouse) && qsizetype(wrappedLines(text(), font(), inner.width()).size()) <= m_lineLimit) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    qreal y = inner.top();
    for (const WrappedLine& line : wrappedLines(lines.join(QString()), font(), inner.width())) {
        painter.drawText(QRectF(inner.left(), y, inner.width(), line.height), int(alignment()) | Qt::TextSingleLine,
                         line.text.trimmed());
        y += line.height;
    }
}

bool SettingsRowSubtitle::event(QEvent* event)
{
    // The whole subtitle, as it is now, whatever part of it shows.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !text().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

SettingsRow::SettingsRow(SettingsForm& form, Options options, QWidget* parent)
    : QWidget(parent), m_icon(options.icon), m_trailing(options.trailing), m_labelOpacity(options.labelOpacity)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 7, 12, 7);
    outer->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    outer->addLayout(line);
    if (m_icon) {
        line->addWidget(m_icon, 0, options.alignment);
        // The icon only decorates the row's words: assistive technology meets the words (the
        // title first) and no unnamed picture before them.
        markAsSettingsRowIcon(m_icon);
    }
    m_labels = new QWidget(this);
    auto* labels = new QVBoxLayout(m_labels);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(2);
    if (options.anchor) {
        m_title = makeSettingsRowTitle(form, *options.anchor, options.title);
        labels->setContentsMargins(-0, 0, 0, 0);
    } else {
        m_title = new QLabel(options.title);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setContentsMargins(6, 2, 6, 2); // lines up with titles that can flash
    }
    labels->addWidget(m_title);
    if (options.subtitle) {
        m_subtitle = new SettingsRowSubtitle(*options.subtitle, options.subtitleLineLimit);
        m_subtitle->setFont(scaledFont(this, 0.85));
        m_subtitle->setContentsMargins(6, 0, 6, 0);
        followTextShade(m_subtitle, 0.6);
        labels->addWidget(m_subtitle);
    }
    line->addWidget(m_labels, 1, options.alignment);
    line->addSpacing(10);
    if (m_trailing) {
        line->addWidget(m_trailing, 0, options.alignment | Qt::AlignRight);
        // A switch, picker or field beside the row's words has none of its own: assistive
        // technology names it by the row, with the detail line as its description.
        if (m_trailing->accessibleName().isEmpty() && !options.title.isEmpty()) {
            const auto* button = qobject_cast<QAbstractButton*>(m_trailing);
            const bool wordless = button ? button->text().isEmpty()
                                         : (qobject_cast<QComboBox*>(m_trailing) || qobject_cast<QAbstractSpinBox*>(m_trailing)
                                            || qobject_cast<QAbstractSlider*>(m_trailing) || qobject_cast<QLineEdit*>(m_trailing)
                                            || (m_trailing->focusPolicy() & Qt::TabFocus));
            if (wordless) {
                m_trailing->setAccessibleName(options.title);
                // The description follows the subtitle, which a pane may rewrite for the value;
                // a blank one is a place the pane fills later.
                if (m_subtitle && m_trailing->accessibleDescription().isEmpty())
                    new DescriptionFollower(m_subtitle, m_trailing);
            }
        }
    }
    if (options.anchor && m_trailing)
        form.setTargetControl(SettingsTarget::row(*options.anchor, options.title), m_trailing);
    // A control made of parts (a field with its unit beside it) is named through its one
    // focusable part without words of its own.
    if (m_trailing && m_trailing->accessibleName().isEmpty() && !options.title.isEmpty()) {
        std::vector<QWidget*> unnamed;
        QList<QWidget*> candidates = m_trailing->findChildren<QWidget*>();
        candidates.prepend(m_trailing);
        for (QWidget* widget : candidates) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->accessibleName().isEmpty() && (!button || button->text().isEmpty()))
                unnamed.push_back(widget);
        }
        if (unnamed.size() == 1) {
            unnamed.front()->setAccessibleName(options.title);
            if (options.subtitle && !options.subtitle->trimmed().isEmpty() && unnamed.front()->accessibleDescription().isEmpty())
                unnamed.front()->setAccessibleDescription(*options.subtitle);
        }
    }
    // Controls that show a value in place of a name (a shortcut recorder's keys) take the row's
    // title however many parts sit beside them.
    if (m_trailing && !options.title.isEmpty()) {
        QList<QWidget*> parts = m_trailing->findChildren<QWidget*>();
        parts.prepend(m_trailing);
        for (QWidget* part : parts)
            if (part->property("kvNamedByRow").toBool() && part->accessibleName().isEmpty())
                part->setAccessibleName(options.title);
    }
    setLabelOpacity(options.labelOpacity);
}

void SettingsRow::setLabelOpacity(double opacity)
{
    m_labelOpacity = opacity;
    for (QWidget* widget : {m_labels, m_icon}) {
        if (!widget)
            continue;
        if (opacity >= 1.0) {
            widget->setGraphicsEffect(nullptr);
            continue;
        }
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(opacity);
        widget->setGraphicsEffect(effect);
    }
}

void SettingsRow::setMessage(const std::optional<QString>& message)
{
    if (!message) {
        if (m_message)
            m_message->hide();
        return;
    }
    if (!m_message) {
        m_message = new QLabel(this);
        m_message->setObjectName(QStringLiteral("settingsRowMessage"));
        m_message->setWordWrap(true);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setFont(scaledFont(this, 0.85));
        m_message->setContentsMargins(6, 0, 6, 0);
        setTextColor(m_message, QColor(0xE5, 0x48, 0x4D));
        static_cast<QVBoxLayout*>(layout())->addWidget(m_message);
    }
    m_message->setText(*message);
    m_message->show();
}

namespace {

// Keeps a one-line name cut to the room its label has, again as that room or the font changes;
// its tooltip and assistive technology give the whole name.
class ElisionToFit final : public QObject {
public:
    ElisionToFit(QLabel* label, QString full, Qt::TextElideMode mode) : QObject(label), m_label(label), m_full(std::move(full)), m_mode(mode)
    {
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->setToolTip(m_full);
        label->setAccessibleName(m_full);
        label->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        const QString shown = m_label->fontMetrics().elidedText(m_full, m_mode, std::max(0, m_label->contentsRect().width()));
        if (m_label->text() != shown)
            m_label->setText(shown);
    }
    QLabel* m_label;
    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace

void elideToFit(QLabel* label, const QString& full, Qt::TextElideMode mode)
{
    new ElisionToFit(label, full, mode);
}

QWidget* makeSettingsScopeRow(const QString& title, const QString& path, bool isMissing, std::function<void()> onRemove,
                              bool asFolder)
{
    SettingsListLine made =
        makeSettingsListLine(QStringLiteral("searchScopeRow"), QString(), QObject::tr("Remove %1").arg(title), std::move(onRemove));
    static QFileIconProvider provider;
    const QIcon fileIcon = asFolder ? provider.icon(QFileIconProvider::Folder) : provider.icon(QFileInfo(path));
    // The icon is taken large (48 at twice the density) and drawn into its frame, which for a
    // file or folder is 22 wide and 24 high inside the row's 25-point box.
    const QSize frame = path.endsWith(QStringLiteral(".app")) ? QSize(25, 25) : QSize(22, 24);
    const qreal ratio = std::max<qreal>(2.0, made.row->devicePixelRatioF());
    QPixmap large = fileIcon.pixmap(QSize(48, 48), ratio);
    if (!large.isNull()) {
        QPixmap framed = large.scaled(frame * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        framed.setDevicePixelRatio(ratio);
        made.row->setIcon(framed);
    }
    made.name->setObjectName(QStringLiteral("scopeTitle"));
    elideToFit(made.name, title, Qt::ElideMiddle);
    made.remove->setObjectName(QStringLiteral("scopeRemove"));
    // A missing location's name takes the third level of the text colour, as the cross does.
    if (isMissing) {
        followTextShade(made.name, 0.4);
        // Said in words beside the orange warning sign: a bare sign leaves the user guessing.
        auto* warning = new SettingsStatusLine(made.row);
        warning->setObjectName(QStringLiteral("scopeMissingLine"));
        warning->set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(), QObject::tr("Not found"));
        warning->setToolTip(QObject::tr("This location no longer exists."));
        warning->textLabel()->setObjectName(QStringLiteral("scopeMissing"));
        warning->textLabel()->setToolTip(warning->toolTip());
        made.line->insertWidget(2, warning);
    }
    return made.row;
}

// ----- sections -----

void paintSettingsCardGround(QPainter& painter, const QWidget* card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(settingsOverlayColor(card, 0.08, 0.08), 1));
    painter.setBrush(settingsOverlayColor(card, 0.05, 0.03));
    painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.restore();
}

namespace {

class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintSettingsCardGround(painter, this);
        // Dividers between rows.
        const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        painter.setPen(QPen(settingsOverlayColor(this, 0.08, 0.08), 1));
        for (QWidget* child : children) {
            if (!child->isVisible() || child->geometry().top() <= 1)
                continue;
            const double y = child->geometry().top() - 0.5;
            painter.drawLine(QPointF(12, y), QPointF(width() - 12, y));
        }
    }
};

} // namespace

SettingsFormSection::SettingsFormSection(QWidget* header, QWidget* parent) : QWidget(parent), m_header(header)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (m_header) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(6, 0, 0, 0);
        row->addWidget(m_header, 0, Qt::AlignLeft);
        row->addStretch(1);
        layout->addLayout(row);
    }
    m_card = new SectionCard(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 2, 0, 2);
    m_rows->setSpacing(0);
    layout->addWidget(m_card);
}

QWidget* SettingsFormSection::addRow(QWidget* row)
{
    row->setParent(m_card);
    m_rows->addWidget(row);
    return row;
}

void SettingsFormSection::setFooter(const QString& text)
{
    if (!m_footer) {
        m_footer = new QLabel(this);
        m_footer->setWordWrap(true);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setFont(scaledFont(this, 0.85));
        m_footer->setContentsMargins(12, 0, 12, 0);
        followTextShade(m_footer, 0.6);
        layout()->addWidget(m_footer);
    }
    m_footer->setText(text);
}

// ----- form -----

SettingsForm::SettingsForm(SettingsNavigationState& navigation, SettingsTab tab, Scheduler& scheduler, QWidget* parent)
    : QScrollArea(parent), m_navigation(navigation), m_tab(tab)
{
    setObjectName(QStringLiteral("settingsForm"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("settingsFormContent"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(24, 20, 24, 24);
    m_layout->setSpacing(22);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_scrollTarget = std::make_unique<SettingsScrollTarget>(navigation, tab, scheduler,
                                                            [this](const SettingsTarget& t) { scrollToTarget(t); });
}

SettingsForm::~SettingsForm() = default;

SettingsFormSection* SettingsForm::addSection(const std::optional<SettingsAnchor>& anchor)
{
    return addSection(anchor ? makeSettingsSectionHeader(*this, *anchor) : nullptr);
}

SettingsFormSection* SettingsForm::addSection(QWidget* header)
{
    auto* section = new SettingsFormSection(header, m_content);
    m_layout->addWidget(section);
    return section;
}

void SettingsForm::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

void SettingsForm::addStretch()
{
    m_layout->addStretch(1);
}

void SettingsForm::registerTarget(const SettingsTarget& target, QWidget* element, QWidget* control)
{
    auto& slot = m_targets[targetKey(target)];
    slot.first = element;
    if (control)
        slot.second = control;
}

void SettingsForm::setTargetControl(const SettingsTarget& target, QWidget* control)
{
    m_targets[targetKey(target)].second = control;
}

QWidget* SettingsForm::elementOf(const SettingsTarget& target) const
{
    const auto it = m_targets.find(targetKey(target));
    return it == m_targets.end() ? nullptr : it->second.first.data();
}

QWidget* SettingsForm::lastTargetControl() const
{
    return m_lastControl.data();
}

void SettingsForm::scrollToTarget(const SettingsTarget& target)
{
    const auto it = m_targets.find(targetKey(target));
    if (it == m_targets.end() || !it->second.first)
        return; // no element carries it: nothing scrolls
    m_lastControl = it->second.second;
    QWidget* element = it->second.first;
    m_content->layout()->activate();
    const int centre = element->mapTo(m_content, QPoint(0, element->height() / 2)).y();
    QScrollBar* bar = verticalScrollBar();
    const int wanted = qBound(bar->minimum(), centre - viewport()->height() / 2, bar->maximum());
    const double seconds = kit::Motion::effectiveDuration(0.28);
    if (seconds <= 0 || !isVisible()) {
        bar->setValue(wanted);
        return;
    }
    if (!m_scroll) {
        m_scroll = new QVariantAnimation(this);
        m_scroll->setEasingCurve(settingsEaseOut());
        connect(m_scroll, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    }
    m_scroll->stop();
    m_scroll->setDuration(int(seconds * 1000));
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(wanted);
    m_scroll->start();
}

// ----- filter field -----

SettingsFilterField::SettingsFilterField(const QString& prompt, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    m_glass = new QLabel(this);
    m_glass->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_glass);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(prompt);
    // The prompt is the field's only words: a screen reader reads it as the field's name.
    m_field->setAccessibleName(prompt);
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(false);
    // No background of its own: the pane places it.
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    layout->addWidget(m_field, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("settingsFilterClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setToolTip(tr("Clear search"));
    m_clear->setVisible(false);
    layout->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, m_field, [this] { m_field->clear(); });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT queryChanged(text);
    });
    drawSymbols();
}

void SettingsFilterField::drawSymbols()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(14, 14) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(0, 0, 14, 14), secondaryText(this));
    }
    m_glass->setPixmap(pixmap);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.4f);
    QPixmap mark = QPixmap::fromImage(kit::renderSymbol(QStringLiteral("xmark.circle.fill"), QSize(14, 14) * ratio, tertiary));
    mark.setDevicePixelRatio(ratio);
    m_clear->setIcon(QIcon(mark));
}

void SettingsFilterField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        drawSymbols();
}

QString SettingsFilterField::query() const
{
    return m_field->text();
}

void SettingsFilterField::mousePressEvent(QMouseEvent* event)
{
    m_field->setFocus(Qt::MouseFocusReason);
    event->accept();
}

// ----- feature switch section -----

FeatureSwitchWidgets addFeatureSwitchSection(SettingsForm& form, const SettingsAnchor& anchor, const QString& enableTitle,
                                             const std::optional<QString>& enableSubtitle, FeatureSwitchBinding binding,
                                             bool showsIcon, bool showsHeader)
{
    FeatureSwitchWidgets widgets;
    widgets.section = form.addSection(showsHeader ? std::optional<SettingsAnchor>(anchor) : std::nullopt);
    if (!showsHeader)
        form.registerTarget(SettingsTarget::section(anchor), widgets.section);
    widgets.enable = new SettingsSwitch;
    SettingsRow::Options first{enableTitle, enableSubtitle, 2, Qt::AlignVCenter, 1.0, anchor, nullptr, widgets.enable};
    if (showsIcon && enableSubtitle)
        first.icon = SettingsSymbolTile::tabIcon(anchor.tab, 30);
    auto* firstRow = new SettingsRow(form, first);
    if (showsIcon && enableSubtitle)
        firstRow->titleLabel()->setFont(scaledFont(firstRow, 1.0, QFont::DemiBold));
    widgets.section->addRow(firstRow);
    widgets.showInLauncher = new SettingsSwitch;
    widgets.showInLauncherRow = new SettingsRow(form, {QObject::tr("Show in launcher"), std::nullopt, 1, Qt::AlignVCenter, 1.0,
                                                       std::nullopt, nullptr, widgets.showInLauncher});
    widgets.section->addRow(widgets.showInLauncherRow);

    auto refresh = [w = widgets, binding] {
        const bool on = binding.isEnabled();
        w.enable->setChecked(on);
        w.showInLauncher->setChecked(binding.showsInLauncher());
        w.showInLauncher->setEnabled(on);
        w.showInLauncherRow->setLabelOpacity(on ? 1.0 : 0.45);
    };
    refresh();
    QObject::connect(widgets.enable, &QAbstractButton::toggled, widgets.enable, [binding](bool on) {
        if (on != binding.isEnabled())
            binding.setEnabled(on);
    });
    QObject::connect(widgets.showInLauncher, &QAbstractButton::toggled, widgets.showInLauncher, [binding](bool on) {
        if (on != binding.showsInLauncher())
            binding.setShowsInLauncher(on);
    });
    if (binding.observe)
        for (Subscription& s : binding.observe(refresh))
            form.keep(std::move(s));
    return widgets;
}

} // namespace kv
