/*
 * Provides the shared look of the extension settings panels: the rounded surface, header, buttons,
 * icons and warning line, along with helpers for translating texts and removing widgets. Colours
 * are kept right in two ways. Painted widgets work theirs out at each paint, while labels that
 * store a colour or a pixmap register a function with followAppearance, which runs it at once and
 * again when the palette around them changes. Since such a function often sets a palette itself,
 * the follower guards against calling itself in a loop.
 */
#include "extensions/settings/ui/extension_settings_chrome.h"

#include "core/image_file_bounds.h"
#include "palette/kit/symbols.h"
#include "settings/kit/ui/settings_form.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace kv::extensions {

namespace {
// Shared by the warning's text and its triangle, so the two match; it is the same in light and
// dark.
const QColor warningOrange(0xff, 0x9f, 0x0a);
// The largest extension icon file shown, and the most of it read before its pixels.
constexpr qint64 kExtensionIconFileBytes = 8 * 1024 * 1024;
}

// Looks the text up in the "ExtensionSettings" translation context. Without a translation the text
// itself comes back, so the literal passed in is also what the user then sees.
QString extensionSettingsText(const char* text)
{
    return QCoreApplication::translate("ExtensionSettings", text);
}

// Takes a widget out of its parent now but deletes it once control is back in the event loop, so a
// button's click handler can drop the panel that holds the button. Null is ignored.
void dropExtensionSettingsWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

EditorPanelSurface::EditorPanelSurface(QWidget* parent) : QFrame(parent)
{
    // Lets the pixels outside the rounded corners stay see-through; an automatic background fill
    // would paint the full rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void EditorPanelSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = settingsIsDark(this);
    // The window colour under the translucent fill, as the panel's own glass.
    QColor base = palette().color(QPalette::Window);
    painter.setPen(Qt::NoPen);
    painter.setBrush(base);
    painter.drawRoundedRect(QRectF(rect()), 26, 26);
    // A second coat over the window colour: 40 % black in dark mode, 55 % white in light mode.
    // Both coats must use the same rectangle and radius, or the edge of one would show.
    painter.setBrush(dark ? QColor(0, 0, 0, int(0.40 * 255)) : QColor(255, 255, 255, int(0.55 * 255)));
    painter.drawRoundedRect(QRectF(rect()), 26, 26);
}

// Gathers a burst of palette changes into a single rebuild, run from the event loop after the
// current event is delivered. While one is pending, later calls are dropped along with their
// functions. With the surface as the timer's context, nothing runs once it is destroyed.
void EditorPanelSurface::rebuildAfterPaletteChange(QEvent* event, std::function<void()> rebuild)
{
    if (event->type() != QEvent::PaletteChange || m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this, rebuild = std::move(rebuild)] {
        // Cleared before the rebuild, so a palette change arriving during it can schedule another.
        m_rebuildPending = false;
        rebuild();
    });
}

// Enter on the number pad carries the keypad modifier, which is masked out. Another modifier, as
// in Shift+Return, makes this false.
bool EditorPanelSurface::isDefaultActionKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier);
}

QWidget* makeEditorHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("editorHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("editorTitle"));
    // The headline style: the body size, semibold.
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    // Without a subtitle no label is made, so the layout adds no spacing for one. An empty but
    // present string still gets its label.
    if (subtitle) {
        auto* subtitleLabel = new QLabel(*subtitle, header);
        subtitleLabel->setObjectName(QStringLiteral("editorSubtitle"));
        subtitleLabel->setWordWrap(true);
        followAppearance(subtitleLabel, [subtitleLabel] {
            const QColor shade = settingsOverlayColor(subtitleLabel, 0.6, 0.6);
            // Setting the palette raises another palette change, so an unchanged colour returns
            // early.
            if (subtitleLabel->palette().color(QPalette::WindowText) == shade)
                return;
            // Starts from the label's current palette so that its other roles are kept.
            QPalette p = subtitleLabel->palette();
            p.setColor(QPalette::WindowText, shade);
            subtitleLabel->setPalette(p);
        });
        layout->addWidget(subtitleLabel);
    }
    return header;
}

EditorButton::EditorButton(const QString& text, Role role, bool fillsWidth, QWidget* parent)
    : QPushButton(text, parent), m_role(role)
{
    setFlat(true);
    setCursor(Qt::ArrowCursor);
    // The height is fixed in both cases; only the width may grow to fill the row.
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The callout size: 12 where the body text is 13.
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    setFont(callout);
}

bool EditorButton::hitButton(const QPoint& position) const
{
    // Only the capsule takes the press, not the corners of the frame around it.
    QPainterPath capsule;
    // The radius is half the height, and the added 0.5 tests the centre of the pixel. In a frame
    // 34 high the radius is 17: a press at (0, 0) tests (0.5, 0.5), about 23 from the corner's
    // centre at (17, 17), so it misses.
    const QRectF frame(rect());
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    return capsule.contains(QPointF(position) + QPointF(0.5, 0.5));
}

QSize EditorButton::sizeHint() const
{
    // The 24 is the 12 left free on either side of the text in paintEvent, so the two have to
    // change together. A text 60 wide gives a button of 84 by 34.
    return {fontMetrics().horizontalAdvance(text()) + 24, 34};
}

void EditorButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void EditorButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void EditorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // A button held down from the keyboard has no pointer over it, so being down counts as well as
    // hovering.
    const bool active = m_hovered || isDown();
    // The system blue of the appearance shown.
    const QColor blue = settingsIsDark(this) ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    QColor fill;
    QColor ink;
    switch (m_role) {
    case Role::primary:
        fill = blue;
        fill.setAlphaF(active ? 0.28 : 0.20);
        ink = blue;
        break;
    // Standard and cancel share their fill and differ in the ink alone, cancel's being the
    // fainter.
    case Role::standard:
    case Role::cancel:
        fill = active ? settingsOverlayColor(this, 0.1, 0.09) : settingsOverlayColor(this, 0.1, 0.08);
        ink = m_role == Role::standard ? palette().color(QPalette::WindowText) : settingsOverlayColor(this, 0.6, 0.6);
        break;
    }
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.setPen(ink);
    painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter, text());
}

namespace {

// Runs a function whenever the look around a widget may have changed. It is a child of that
// widget, so it is deleted with it and the plain pointer back stays valid as long as it is needed.
class AppearanceFollower final : public QObject {
public:
    AppearanceFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), m_widget(widget), m_apply(std::move(apply))
    {
        // The first run comes before the filter is installed on the widget, so the palette that
        // the function sets there does not come straight back as an event.
        watchParent();
        m_apply();
        widget->installEventFilter(this);
    }

protected:
    // A widget whose own palette holds a colour meets a change of that role around it only
    // through its parent.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new parent can bring other colours without a palette change of the widget's own, so a
        // change of parent counts too.
        const bool own = watched == m_widget && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange);
        const bool around = watched == m_parent && event->type() == QEvent::PaletteChange;
        // The function may set the widget's palette, which sends a palette change while it is
        // still running. The flag lets that one pass; without it the calls could nest without end.
        if ((own || around) && !m_applying) {
            watchParent();
            m_applying = true;
            m_apply();
            m_applying = false;
        }
        // The event is only observed, so the widget and its parent still handle it as usual.
        return false;
    }

private:
    // Moves the filter from the old parent to the current one. It is called before each run, so a
    // reparented widget stops reacting to its former surroundings; with no parent, nothing is
    // watched.
    void watchParent()
    {
        QWidget* parent = m_widget->parentWidget();
        if (parent == m_parent)
            return;
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = parent;
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    QWidget* m_widget;
    // Becomes null when the parent is destroyed, so removeEventFilter is not called on a dead
    // object.
    QPointer<QWidget> m_parent;
    std::function<void()> m_apply;
    bool m_applying = false;
};

} // namespace

// The widget owns the follower, so the result of new needs no keeping. The function runs before
// this returns, so whatever it uses must be set up by then.
void followAppearance(QWidget* widget, std::function<void()> apply)
{
    new AppearanceFollower(widget, std::move(apply));
}

QLabel* makeExtensionSettingsIcon(const QString& symbol, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("settingsIcon:") + symbol);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // The last ink drawn is held in a shared pointer, so copies of the function share it. Its
    // start value of 0 is itself a possible colour, hence the extra test for a missing pixmap,
    // which makes the first run draw.
    followAppearance(label, [label, symbol, drawn = std::make_shared<QRgb>(0)]() mutable {
        const QColor ink = label->palette().color(QPalette::WindowText);
        if (ink.rgba() == *drawn && !label->pixmap().isNull())
            return;
        *drawn = ink.rgba();
        // The symbol is drawn at 16 whatever the size asked for; that size sets the box it is
        // centred in.
        label->setPixmap(kit::symbolIcon(symbol, ink, 16).pixmap(16, 16));
    });
    return label;
}

SymbolTile::SymbolTile(QString symbol, int side, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)), m_side(side)
{
    setObjectName(QStringLiteral("symbolTile"));
    setFixedSize(side, side);
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are shares of the side. For a side of 100 the corner radius is 26, the border 2
    // wide, and the symbol 60 across, starting at 20.
    const double s = m_side;
    const QRectF tile(0, 0, s, s);
    QPainterPath shape;
    shape.addRoundedRect(tile, 0.26 * s, 0.26 * s);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x5f, 0xdd, 0x70));
    fill.setColorAt(1, QColor(0x2d, 0xbb, 0x49));
    painter.fillPath(shape, fill);
    QLinearGradient border(tile.topLeft(), tile.bottomLeft());
    border.setColorAt(0, QColor(255, 255, 255, int(0.26 * 255)));
    border.setColorAt(0.6, QColor(255, 255, 255, int(0.03 * 255)));
    border.setColorAt(1, QColor(255, 255, 255, int(0.03 * 255)));
    const double width = 0.02 * s;
    painter.setPen(QPen(QBrush(border), width));
    // A stroke is centred on its path, so the path is moved in by half the width to keep the whole
    // border inside the tile.
    painter.drawRoundedRect(tile.adjusted(width / 2, width / 2, -width / 2, -width / 2), 0.26 * s, 0.26 * s);
    const double glyph = 0.6 * s;
    kit::drawSymbol(painter, m_symbol, QRectF((s - glyph) / 2, (s - glyph) / 2, glyph, glyph), Qt::white, 600);
}

// Shows the icon file at the given side, or a rounded placeholder when there is no path or the
// file cannot be read as an image. The placeholder's colour is taken when the label is made and
// does not follow later changes.
QLabel* makeExtensionIcon(const std::optional<QString>& iconPath, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(side, side);
    if (!iconPath) {
        // The placeholder is the same for every extension without an icon: drawn once per look.
        static QHash<QString, QPixmap> placeholders;
        const QColor fill = settingsOverlayColor(label, 0.12, 0.1);
        // Side and fill colour together name a placeholder, so light and dark get an entry each
        // and neither is shown in place of the other.
        const QString key = QString::number(side) + u'|' + QString::number(fill.rgba());
        auto it = placeholders.find(key);
        if (it == placeholders.end()) {
            // Twice the pixels with a pixel ratio of 2 stays sharp on dense screens, while drawing
            // still uses logical units: a side of 32 is painted as 32 into 64 pixels.
            QPixmap pixmap(side * 2, side * 2);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
            // Painting has to finish before the pixmap is copied into the table.
            painter.end();
            it = placeholders.insert(key, pixmap);
        }
        label->setObjectName(QStringLiteral("extensionIconPlaceholder"));
        label->setPixmap(*it);
        return label;
    }
    // Stays null if the file is refused or does not decode, and the code below then paints the
    // placeholder instead.
    QImage image;
    // An extension's own file, read on the interface's thread: never a FIFO, nor an icon whose
    // file or text runs to megabytes.
    if (QFile file; iconPath && openImageFileForDecoding(file, *iconPath, kExtensionIconFileBytes, kExtensionIconFileBytes)) {
        QImageReader reader(&file);
        // Has to be set before read(), which then delivers the image at the doubled size.
        reader.setScaledSize(QSize(side * 2, side * 2));
        image = reader.read();
    }
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        painter.drawImage(QRectF(0, 0, side, side), image);
        label->setObjectName(QStringLiteral("extensionIcon"));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(settingsOverlayColor(label, 0.12, 0.1));
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
        label->setObjectName(QStringLiteral("extensionIconPlaceholder"));
    }
    painter.end();
    label->setPixmap(pixmap);
    return label;
}

WarningLine::WarningLine(QWidget* parent) : QWidget(parent)
{
    // The symbol is painted in the leading margin rather than shown as a picture of its own, so
    // assistive technology meets the sentence alone.
    auto* layout = new QHBoxLayout(this);
    // The left margin is a gap of 4, the symbol's 12 and another gap of 4. paintEvent draws the
    // symbol at (4, 2) and 12 wide, so the numbers there must match.
    layout->setContentsMargins(4 + 12 + 4, 2, 4, 2);
    layout->setSpacing(0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("warningText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette p = m_text->palette();
    p.setColor(QPalette::WindowText, warningOrange);
    m_text->setPalette(p);
    QFont font = m_text->font();
    font.setPointSizeF(font.pointSizeF() - 1.5);
    m_text->setFont(font);
    layout->addWidget(m_text, 1);
    // Starts hidden and takes no room until setText is given a text.
    hide();
}

void WarningLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QPoint(4, 2), kit::symbolIcon(QStringLiteral("exclamationmark.triangle"), warningOrange, 12).pixmap(12, 12));
}

// None hides the line, and an empty string that is present still shows it, symbol included.
void WarningLine::setText(const std::optional<QString>& text)
{
    m_text->setText(text.value_or(QString()));
    setVisible(text.has_value());
}

QString WarningLine::text() const
{
    // isHidden() tells whether this line itself was hidden, not whether it is on screen, so the
    // text is reported even before the panel around it is shown.
    return isHidden() ? QString() : m_text->text();
}

} // namespace kv::extensions
