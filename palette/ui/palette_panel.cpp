#include "palette/ui/palette_panel.h"

#include "core/localized_text.h"
#include "hotkeys/ui/qt_key_translation.h"
#include "palette/core/palette_search_field.h"
#include "palette/core/palette_state.h"
#include "palette/core/root_palette_controller.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/interaction.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/panel_entrance.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "platform/floating_window_state.h"
#include "platform/key_codes.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// The corner radius of the expanded palette, at scale 1.
constexpr double kPaletteCornerRadius = 26;

// The scrim laid over the whole palette while a dialog of the program is up; it takes no clicks.
class DialogDim final : public QWidget {
public:
    DialogDim(kit::KitEnvironment& environment, const double& opacity, QWidget* parent)
        : QWidget(parent), m_environment(environment), m_opacity(opacity)
    {
        setObjectName(QStringLiteral("PaletteDialogDim"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        const double radius = m_environment.scaled(kPaletteCornerRadius);
        painter.fillPath(kit::roundedRectPath(QRectF(rect()), radius), m_environment.color(kit::DesignTokens::scrim()));
    }

private:
    kit::KitEnvironment& m_environment;
    const double& m_opacity;
};


std::optional<int> paletteKeyCodeFromQtKey(int key)
{
    switch (key) {
    case Qt::Key_Return: return paletteKeys::kReturn;
    case Qt::Key_Enter: return paletteKeys::kKeypadEnter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return paletteKeys::kTab;
    case Qt::Key_Backspace: return paletteKeys::kDelete;
    case Qt::Key_Escape: return paletteKeys::kEscape;
    case Qt::Key_Delete: return paletteKeys::kForwardDelete;
    case Qt::Key_Left: return paletteKeys::kLeft;
    case Qt::Key_Right: return paletteKeys::kRight;
    case Qt::Key_Down: return paletteKeys::kDown;
    case Qt::Key_Up: return paletteKeys::kUp;
    default: return std::nullopt;
    }
}

// The header's leading element: the back chevron, or the launcher's symbol. Either drags the
// window when dragging is on; the chevron goes back when clicked.
class PaletteHeaderButton final : public QWidget {
public:
    PaletteHeaderButton(kit::KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment)
    {
        setObjectName(QStringLiteral("PaletteHeaderButton"));
        setFixedWidth(int(environment.scaled(22)));
        setAttribute(Qt::WA_Hover);
        m_hover = new QVariantAnimation(this);
        m_hover->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_strength = value.toDouble();
            setProperty("glyphStrength", m_strength);
            update();
        });
        setProperty("glyphStrength", 0.0);
    }
    void setSymbol(const QString& name, bool clickable)
    {
        // Another symbol is another button: it starts unhovered.
        if (name != m_name || clickable != m_clickable) {
            m_hover->stop();
            m_strength = 0;
            setProperty("glyphStrength", 0.0);
        }
        m_name = name;
        m_clickable = clickable;
        setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (clickable && underMouse())
            fadeHover(true);
        update();
    }
    std::function<void()> onClick;

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        fadeHover(m_clickable);
    }
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        fadeHover(false);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = m_environment.isDark();
        QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        color.setAlphaF(0.6 + 0.4 * m_strength);
        const double side = m_environment.scaled(18);
        kit::drawSymbol(painter, m_name, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_clickable && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }

private:
    // The chevron turns to the strong colour on hover and back, easing out over 0.12 s.
    void fadeHover(bool on)
    {
        const double target = on ? 1.0 : 0.0;
        if (m_hover->state() == QAbstractAnimation::Running && m_hover->endValue().toDouble() == target)
            return;
        m_hover->stop();
        if (m_strength == target)
            return;
        const int duration = int(std::lround(kit::Motion::effectiveDuration(0.12) * 1000));
        if (duration <= 0) {
            m_strength = target;
            setProperty("glyphStrength", m_strength);
            update();
            return;
        }
        m_hover->setDuration(duration);
        m_hover->setStartValue(m_strength);
        m_hover->setEndValue(target);
        m_hover->start();
    }

    kit::KitEnvironment& m_environment;
    QString m_name;
    bool m_clickable = false;
    QVariantAnimation* m_hover = nullptr;
    double m_strength = 0;
};

// The footer's circle button with two bars: it toggles the application menu.
class PaletteMenuCircleButton final : public QWidget {
public:
    PaletteMenuCircleButton(kit::KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment)
    {
        setObjectName(QStringLiteral("PaletteMenuButton"));
        const int side = int(environment.scaled(36));
        setFixedSize(side, side);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = m_environment.isDark();
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Interactive glass: a disc of its own over the footer that answers a press, ringed by a
        // rim so it stands out where the desktop cannot blur what lies behind it.
        kit::paintGlass(painter, circle, m_environment,
                        m_pressed ? kit::DesignTokens::buttonFillPressed() : kit::DesignTokens::panelTint());
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(circle);
        if (underMouse())
            painter.fillPath(circle, dark ? QColor::fromRgbF(1, 1, 1, 0.05) : QColor::fromRgbF(0, 0, 0, 0.045));
        QColor glyph = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        glyph.setAlphaF(0.6);
        // Two bars, 14 and 8 wide, 1.5 high, 3 apart, leading-aligned, centred as a group.
        const double left = (width() - 14.0) / 2, top = (height() - (1.5 * 2 + 3)) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyph);
        painter.drawPath(kit::roundedRectPath(QRectF(left, top, 14, 1.5), 0.75));
        painter.drawPath(kit::roundedRectPath(QRectF(left, top + 4.5, 8, 1.5), 0.75));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool wasPressed = std::exchange(m_pressed, false);
        update();
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (wasPressed && event->button() == Qt::LeftButton && circle.contains(event->position()) && onClick)
            onClick();
    }

private:
    kit::KitEnvironment& m_environment;
    bool m_pressed = false;
};

// A footer hint: a title followed by the key caps that do the same, pressed like a button.
class PaletteFooterHint final : public QWidget {
public:
    PaletteFooterHint(kit::KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setContent(const QString& title, const QStringList& caps, bool enabled, const QColor& titleColor = {})
    {
        if (title == m_title && caps == m_caps && enabled == m_enabled && titleColor == m_titleColor)
            return;
        m_title = title;
        m_caps = caps;
        m_enabled = enabled;
        m_titleColor = titleColor;
        // A hint without content shrinks to nothing rather than hiding: showing a child widget
        // lays the panel out at once, so a command's first render paid for a layout before its
        // rows were even made, and for another once they were.
        updateGeometry();
        update();
    }
    const QString& title() const { return m_title; }
    const QStringList& caps() const { return m_caps; }
    std::function<void()> onClick;

    QSize sizeHint() const override
    {
        if (m_title.isEmpty())
            return QSize(0, int(std::ceil(m_environment.scaled(28))));
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter measure(&scratch);
        const QFontMetricsF metrics(hintFont());
        double width = pad() * 2 + metrics.horizontalAdvance(m_title) + m_environment.scaled(6);
        for (int i = 0; i < m_caps.size(); ++i)
            width += kit::paintKeyCap(measure, {}, m_caps[i], m_environment, true) + (i ? m_environment.scaled(2) : 0);
        return QSize(int(std::ceil(width)), int(std::ceil(m_environment.scaled(28))));
    }

protected:
    double pad() const { return m_environment.scaled(8); }
    QFont hintFont() const { return m_environment.font(kit::DesignTokens::calloutFont); }
    void paintEvent(QPaintEvent*) override
    {
        if (m_title.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = m_environment.isDark();
        if (m_enabled && underMouse()) {
            QPainterPath capsule;
            capsule.addPath(kit::roundedRectPath(QRectF(rect()), height() / 2.0));
            painter.fillPath(capsule, dark ? QColor::fromRgbF(1, 1, 1, 0.06) : QColor::fromRgbF(0, 0, 0, 0.05));
        }
        if (!m_enabled)
            painter.setOpacity(0.45);
        painter.setFont(hintFont());
        painter.setPen(m_titleColor.isValid() ? m_titleColor : m_environment.color(kit::DesignTokens::primaryLabel()));
        const QFontMetricsF metrics(hintFont());
        const double titleWidth = metrics.horizontalAdvance(m_title);
        painter.drawText(QRectF(pad(), 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        double x = pad() + titleWidth + m_environment.scaled(6);
        const double capY = (height() - kit::keyCapHeight(m_environment)) / 2;
        for (const QString& cap : m_caps)
            x += kit::paintKeyCap(painter, QPointF(x, capY), cap, m_environment) + m_environment.scaled(2);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_enabled && !m_title.isEmpty() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }

private:
    kit::KitEnvironment& m_environment;
    QString m_title;
    QStringList m_caps;
    bool m_enabled = true;
    QColor m_titleColor;
};

// The header's "Quick AI" hint: its title and the Tab key's cap on a bar button, so that it reads
// like the header's other controls rather than as a push button in the desktop's font.
class QuickAIHintButton final : public kit::BarButton {
public:
    QuickAIHintButton(kit::KitEnvironment& environment, QWidget* parent) : BarButton(environment, parent)
    {
        setChrome(kit::BarButtonChrome::rounded);
        setText(kv::tr("Quick AI"));
    }

protected:
    double labelWidth() const override
    {
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter measure(&scratch);
        return titleWidth() + m_environment.scaled(6) + kit::paintKeyCap(measure, {}, tabCap(), m_environment, true);
    }
    void paintLabel(QPainter& painter, const QRectF& rect) override
    {
        const double width = titleWidth();
        painter.setFont(m_environment.font(kit::DesignTokens::calloutMediumFont));
        painter.setPen(m_environment.color(kit::dynamicOverlayColor(0.6, 0.6)));
        painter.drawText(QRectF(rect.left(), rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const QPointF cap(rect.left() + width + m_environment.scaled(6), rect.center().y() - kit::keyCapHeight(m_environment) / 2);
        kit::paintKeyCap(painter, cap, tabCap(), m_environment);
    }

private:
    static QString tabCap() { return QStringLiteral("\u21e5"); }
    double titleWidth() const
    {
        return std::ceil(QFontMetricsF(m_environment.font(kit::DesignTokens::calloutMediumFont)).horizontalAdvance(text()));
    }
};

// Dragging the header moves the palette as the kit's drag handles move their windows (the same
// tracker: the drag begins once the pointer moved more than 3 points and ends at release); the
// window controller snaps as the window moves. A filter, not a handle view, because the header's
// own widgets (the search field, the back chevron) stay under the pointer.
class PaletteDragFilter final : public QObject {
public:
    // `canDrag` limits where a drag may start (the search field only while it is empty).
    PaletteDragFilter(QWidget* window, PaletteWindowController& controller, AppSettings& settings,
                      std::function<bool(QObject*)> canDrag)
        : QObject(window), m_window(window), m_controller(controller), m_settings(settings),
          m_canDrag(std::move(canDrag))
    {
        m_tracker.onBegan = [this] { m_controller.beginDrag(); };
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_settings.paletteDraggable.value())
            return false;
        if (event->type() == QEvent::MouseButtonPress && m_canDrag && !m_canDrag(watched))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            m_tracker.press(mouse->globalPosition(), QPointF(m_window->pos()));
            return false;
        }
        case QEvent::MouseMove: {
            const auto origin = m_tracker.move(static_cast<QMouseEvent*>(event)->globalPosition());
            if (origin)
                m_window->move(origin->toPoint());
            return origin.has_value();
        }
        case QEvent::MouseButtonRelease:
            if (m_tracker.release()) {
                m_controller.endDrag();
                return true;
            }
            return false;
        default: return false;
        }
    }

private:
    QWidget* m_window;
    PaletteWindowController& m_controller;
    AppSettings& m_settings;
    std::function<bool(QObject*)> m_canDrag;
    kit::DragTracker m_tracker;
};

// The pointer in y-up screen coordinates, as the window controller keeps the hover anchor.
QPointF pointerForHover()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? double(primary->geometry().y() + primary->geometry().height()) : 0.0;
    return fromQtPoint(QPointF(QCursor::pos()), height);
}

// Pointer events anywhere in the palette window, whichever child they reach: moves arm hover
// highlighting, wheel turns disarm it, and a press outside an open menu closes the menu and is
// swallowed together with its drags and its release.
class PalettePointerFilter final : public QObject {
public:
    PalettePointerFilter(QWidget* window, std::function<QWidget*()> menu, RootPaletteController& controller, PaletteState& state)
        : QObject(window), m_window(window), m_menu(std::move(menu)), m_controller(controller), m_state(state)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::Wheel && type != QEvent::MouseButtonPress &&
            type != QEvent::MouseButtonRelease)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        switch (type) {
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            const auto button = press->button();
            m_dismissingButton.reset();
            QWidget* menu = m_menu();
            // A press a child of the menu leaves unanswered (the list's rows answer the release)
            // travels on to the menu's parents, the palette among them: where it is decides.
            const bool inMenu = menu && (widget == menu || menu->isAncestorOf(widget) ||
                                         (menu->isVisible() && menu->rect().contains(menu->mapFromGlobal(press->globalPosition().toPoint()))));
            if ((button != Qt::LeftButton && button != Qt::RightButton) || !m_controller.openMenu() || inMenu)
                return false;
            m_dismissingButton = button;
            m_controller.closeMenus();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_dismissingButton && static_cast<QMouseEvent*>(event)->button() == *m_dismissingButton) {
                m_dismissingButton.reset();
                return true;
            }
            return false;
        case QEvent::MouseMove:
            if (m_dismissingButton && (static_cast<QMouseEvent*>(event)->buttons() & *m_dismissingButton))
                return true;
            m_controller.pointerMovedTo(pointerForHover());
            return false;
        default:
            m_controller.keyOrWheelAt(pointerForHover());
            // In an editor a wheel turn first closes an open menu, and still scrolls.
            if (isEditor(m_state.mode()) && m_controller.openMenu())
                m_controller.closeMenus();
            return false;
        }
    }

private:
    QWidget* m_window;
    std::function<QWidget*()> m_menu;
    RootPaletteController& m_controller;
    PaletteState& m_state;
    std::optional<Qt::MouseButton> m_dismissingButton;
};

} // namespace

// Sees the key presses of the whole application before their widgets do, so that keys held for
// a screen on its way are kept whichever widget of the palette has the keyboard.
class PaletteKeyHoldFilter final : public QObject {
public:
    explicit PaletteKeyHoldFilter(PalettePanel* panel) : QObject(panel), m_panel(panel) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return m_panel->keepsHeldKey(watched, event); }

private:
    PalettePanel* m_panel;
};

static bool isModifierOrLockKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

// The stored codes of the modifier keys, Right Command to fn.
static bool isModifierKeyCode(int keyCode) { return keyCode >= 0x36 && keyCode <= 0x3F; }

// The stored codes of the keys paletteKeyCodeFromQtKey reads by their meaning.
static bool isReadByMeaning(int keyCode)
{
    switch (keyCode) {
    case paletteKeys::kReturn:
    case paletteKeys::kKeypadEnter:
    case paletteKeys::kTab:
    case paletteKeys::kDelete:
    case paletteKeys::kEscape:
    case paletteKeys::kForwardDelete:
    case paletteKeys::kLeft:
    case paletteKeys::kRight:
    case paletteKeys::kDown:
    case paletteKeys::kUp: return true;
    default: return false;
    }
}

static bool isPrintableText(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    return !characters.isEmpty() && QChar::isPrint(char32_t(characters.front()));
}

PaletteKeyPress paletteKeyPress(const QKeyEvent& event)
{
    PaletteKeyPress press;
    // Special keys by their meaning (offscreen and synthetic events carry no scan code); the
    // rest by their position, so chords keep their places under any layout.
    press.keyCode = paletteKeyCodeFromQtKey(event.key());
    bool byMeaning = false;
    if (!press.keyCode) {
        press.keyCode = storedKeyCode(event);
        // A virtual keyboard (an on-screen one, wtype, remote input) brings a keymap of its own
        // that may put a letter where a real keyboard has Escape or Return: a character from a
        // key that types none is that character, not the key. (Qt names characters by values
        // below its special keys.)
        const bool meansCharacter = (event.key() >= Qt::Key_Space && event.key() < Qt::Key_Escape) || isPrintableText(event.text());
        if (press.keyCode && !keycodes::typesCharacter(*press.keyCode) && meansCharacter) {
            press.keyCode.reset();
            byMeaning = true;
        }
        // Nor is a modifier or lock key ever another key: with Escape and Caps Lock swapped
        // (caps:swapescape), the key at Escape's place sends Caps Lock and must not close the
        // palette.
        if (press.keyCode && isModifierOrLockKey(event.key()) && !isModifierKeyCode(*press.keyCode))
            press.keyCode.reset();
        // A key at the place of one read by its meaning means something else there (wtype -k Home
        // puts Home at Escape's place; a dead key or Compose may sit there too): taken by its
        // place, it would close the palette or run the selected row.
        if (press.keyCode && isReadByMeaning(*press.keyCode))
            press.keyCode.reset();
    }
    press.characters = event.text();
    // With Control held the text is a control character; with no position to look the chord up
    // by, such a key's character is the one the event names.
    const bool textNamesNoCharacter = press.characters.isEmpty() || (byMeaning && !isPrintableText(press.characters));
    if (textNamesNoCharacter && event.key() >= Qt::Key_Space && event.key() <= Qt::Key_AsciiTilde)
        press.characters = QString(QChar(event.key())).toLower();
    const auto mods = event.modifiers();
    if (mods & Qt::ControlModifier)
        press.flags |= modflags::kCommand;
    if (mods & Qt::MetaModifier)
        press.flags |= modflags::kControl;
    if (mods & Qt::AltModifier)
        press.flags |= modflags::kOption;
    if ((mods & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab)
        press.flags |= modflags::kShift;
    press.isRepeat = event.isAutoRepeat();
    return press;
}

// With a window system to ask, the panel is mapped outside the window manager: it places,
// stacks and focuses itself anyway, and a managed window waits at every show for the manager
// to frame and map it, which costs the better part of a frame. Such a window asks for no
// window-manager state either: nobody reads it, and Qt would read the state it wrote back from
// the server in the frame that first shows the panel. Nor is it a tool window, which is a
// window-manager notion too: Qt raises a tool window as it shows it, before mapping it, and the
// server's answer to that restacking has Qt ask where the window is and what frame it has, two
// round trips in the frame that shows the panel (a mapped unmanaged window is on top anyway,
// and orderFront raises it after the map).
static Qt::WindowFlags paletteWindowFlags(FloatingWindowState* floating)
{
    if (floating)
        return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

PalettePanel::PalettePanel(PaletteState& state, RootPaletteController& root, AppSettings& settings,
                           PaletteWindowController& window,
                           kit::KitEnvironment& environment, Scheduler& scheduler, Clock& clock, FloatingWindowState* floating)
    : QWidget(nullptr, paletteWindowFlags(floating)), m_state(state), m_controller(root), m_settings(settings),
      m_window(window), m_environment(environment), m_scheduler(scheduler), m_clock(clock), m_floating(floating)
{
    setObjectName(QStringLiteral("PalettePanel"));
    setAttribute(Qt::WA_TranslucentBackground, kit::translucentWindowsAvailable());
    m_keyboardWatch = new QTimer(this);
    m_keyboardWatch->setInterval(100);
    connect(m_keyboardWatch, &QTimer::timeout, this, [this] {
        if (!QWidget::isVisible() || !m_floating) {
            m_keyboardWatch->stop();
            return;
        }
        // Only a keyboard the panel had can be lost: it may not have it yet right after showing.
        if (m_floating->hasKeyboardFocus(quintptr(winId()))) {
            if (!std::exchange(m_hadKeyboard, true))
                m_sinceKeyboardTaken.start();
        } else if (m_hadKeyboard) {
            if (takeKeyboardBackFromWindowManager())
                return;
            m_keyboardWatch->stop();
            m_window.panelDidResignKey();
        } else if (windowHandle() && windowHandle()->isExposed() && m_floating->keyboardIsUnclaimed()) {
            // A window manager that never saw the panel (it is unmanaged) may put the keyboard on a
            // window of its own after the panel took it, late on a busy machine, reacting to an
            // earlier window going away: no program asked for it, so the panel takes it back, or
            // what the user types next goes nowhere.
            m_floating->takeKeyboardFocus(quintptr(winId()));
        }
    });

    // The compositor tells of the keyboard leaving the panel even where the toolkit, having heard
    // it come and go in one breath, tells nothing: a window mapped just after the panel that
    // takes the keyboard on its map would otherwise leave the panel shown under it.
    m_desktopKeyboard = Subscription(kit::watchDesktopKeyboard([this](QWindow* window, bool entered) {
        if (!window || window != windowHandle() || !QWidget::isVisible())
            return;
        if (entered) {
            m_hadKeyboard = true;
            return;
        }
        // Deferred as the toolkit's own news is (changeEvent); whichever comes first hides the
        // panel, and the other finds it hidden.
        QTimer::singleShot(0, this, [this, showing = m_showing] {
            if (!QWidget::isVisible() || showing != m_showing)
                return;
            if (kit::desktopKeyboardHolds(windowHandle()).value_or(false))
                return;
            // A menu of the panel's own (the field's context menu) takes the keyboard while it is
            // open; the toolkit still counts the panel active, and so does the user.
            if (QApplication::activePopupWidget())
                return;
            m_window.panelDidResignKey();
        });
    }));

    // Still shown under a preview or dialog of ours that takes the keyboard: without a window
    // manager stacking it, the panel would stay above it. The toolkit names that window whenever
    // it has it, before or after the panel hears it lost the keyboard.
    if (floating) {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            if (focus && QWidget::isVisible() && windowHandle() && focus != windowHandle())
                m_floating->stackBelow(quintptr(winId()), quintptr(focus->winId()));
        });
    }

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("RootPaletteView"));
    auto* column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_column = column;

    auto* header = new QWidget(m_root);
    m_header = header;
    header->setFixedHeight(int(environment.scaled(56)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(environment.scaled(16)), 0, int(environment.scaled(16)), 0);
    auto* leading = new PaletteHeaderButton(environment, header);
    leading->onClick = [this] {
        m_controller.backAction();
        refresh();
    };
    m_symbol = leading;
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("PaletteSearchField"));
    m_search->setFrame(false);
    // No panel behind the text. A palette does it: a style sheet would load the style sheet
    // engine and restyle the field through it, at every start.
    QPalette searchPalette;
    searchPalette.setBrush(QPalette::Base, Qt::transparent);
    m_search->setPalette(searchPalette);
    // The interface's own face, like every other text of the palette: the widget's default is the
    // desktop's font, which would set the query apart from the rows under it.
    QFont searchFont(kit::kitFontFamily());
    searchFont.setStyleStrategy(QFont::PreferAntialias);
    searchFont.setPixelSize(int(searchFieldFontSize(interfaceScale(environment.interfaceSize()))));
    m_search->setFont(searchFont);
    headerRow->addWidget(m_symbol);
    headerRow->addSpacing(int(environment.scaled(12)));
    headerRow->addWidget(m_search, 1);
    // The selected row's argument fields go between the field and this spacer.
    headerRow->addStretch(0);
    m_headerRow = headerRow;
    m_quickAIHint = new QuickAIHintButton(environment, header);
    m_quickAIHint->setToolTip(kv::tr("Press Tab to ask Quick AI"));
    connect(m_quickAIHint, &QAbstractButton::clicked, this, [this] {
        m_controller.tabAction();
        refresh();
    });
    headerRow->addWidget(m_quickAIHint);
    // Over an empty field the palette drags by the field itself; a click still focuses it.
    auto* drag = new PaletteDragFilter(this, window, settings, [this](QObject* watched) {
        return watched != m_search || (m_state.query().isEmpty() && !m_state.isComposing());
    });
    m_search->installEventFilter(drag);
    header->installEventFilter(drag);
    m_symbol->installEventFilter(drag);
    column->addWidget(header);

    m_body = new QWidget(m_root);
    m_body->setLayout(new QVBoxLayout);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body, 1);

    auto* footer = new QWidget(m_root);
    footer->setObjectName(QStringLiteral("PaletteFooter"));
    m_footer = footer;
    footer->setFixedHeight(int(environment.scaled(52)));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(int(environment.scaled(8)), 0, int(environment.scaled(8)), 0);
    footerRow->setSpacing(0);
    auto* menuButton = new PaletteMenuCircleButton(environment, footer);
    menuButton->setToolTip(kv::tr("Actions for Kestrova"));
    menuButton->onClick = [this] {
        if (m_controller.openMenu() && m_controller.openMenu()->kind == OpenMenu::Kind::app)
            m_controller.closeMenus();
        else
            m_controller.openMenu({OpenMenu::Kind::app});
        refresh();
    };
    m_menuButton = menuButton;
    // The leading group (the menu button and the accessories after it) takes the room the
    // hints leave, so that a cover laid over it has that room too.
    m_footerLeading = new QWidget(footer);
    m_footerLeading->setObjectName(QStringLiteral("PaletteFooterLeading"));
    auto* leadingRow = new QHBoxLayout(m_footerLeading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(0);
    menuButton->setParent(m_footerLeading);
    leadingRow->addWidget(menuButton);
    leadingRow->addStretch(1);
    m_footerLeading->installEventFilter(this);
    footerRow->addWidget(m_footerLeading, 1);
    auto* primary = new PaletteFooterHint(environment, footer);
    primary->setObjectName(QStringLiteral("PalettePrimaryHint"));
    primary->onClick = [this] {
        m_controller.performPrimaryAction();
        refresh();
    };
    auto* actions = new PaletteFooterHint(environment, footer);
    actions->setObjectName(QStringLiteral("PaletteActionsHint"));
    actions->onClick = [this] {
        if (m_controller.openMenu() && m_controller.openMenu()->kind == OpenMenu::Kind::actions)
            m_controller.closeMenus();
        else
            m_controller.openActions();
        refresh();
    };
    m_primary = primary;
    m_actions = actions;
    footerRow->addWidget(m_primary);
    footerRow->addSpacing(int(environment.scaled(2)));
    footerRow->addWidget(m_actions);
    column->addWidget(footer);


    // The interface size chosen while the program runs: the fixed heights and margins above
    // were set at the size of the moment, and the hints ask for the room of their new caps.
    connect(&environment, &kit::KitEnvironment::changed, this, [this, header, headerRow, footer, footerRow] {
        header->setFixedHeight(int(m_environment.scaled(56)));
        headerRow->setContentsMargins(int(m_environment.scaled(16)), 0, int(m_environment.scaled(16)), 0);
        QFont font = m_search->font();
        font.setPixelSize(int(searchFieldFontSize(interfaceScale(m_environment.interfaceSize()))));
        m_search->setFont(font);
        footer->setFixedHeight(int(m_environment.scaled(52)));
        footerRow->setContentsMargins(int(m_environment.scaled(8)), 0, int(m_environment.scaled(8)), 0);
        for (QWidget* widget : {m_symbol, static_cast<QWidget*>(m_quickAIHint), m_menuButton, m_primary, m_actions})
            widget->updateGeometry();
        update();
    });

    m_search->installEventFilter(this);
    installEventFilter(this);
    // A view of the body that takes the keyboard on a click (an AI reply) would move the
    // keyboard on with Tab itself: its Tab goes through the palette's keys first.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isReadOnlyBodyView(now))
            now->installEventFilter(this);
    });
    // Children without mouse tracking get no plain moves; the application's stream has them all.
    setMouseTracking(true);
    qApp->installEventFilter(new PalettePointerFilter(this, [this] { return menuOverlay(); }, m_controller, m_state));
    qApp->installEventFilter(new PaletteKeyHoldFilter(this));
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setQuery(text); });
    m_state.setOnMenuOpenChanged([this](bool open) {
        if (!open)
            applyFocus();
    });
    refresh();
}

PalettePanel::~PalettePanel()
{
    m_state.setOnMenuOpenChanged({});
}

bool PalettePanel::isDesktopWindow(const DesktopWindow& window) const
{
    if (window.id == windowId())
        return true;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || window.pid != QCoreApplication::applicationPid())
        return false;
    // The compositor's id names none of our widgets; the one Qt last gave the keyboard tells
    // which window of ours it means. None while the hidden panel's leaving is still on its way.
    const QWidget* active = QApplication::activeWindow();
    return active == this || (!active && !QWidget::isVisible());
}

void PalettePanel::setFrame(const QRect& frame)
{
    // A Wayland compositor places windows itself; one of a fixed size is a dialog to sway and
    // its kin, which float it centred on the output instead of tiling it.
    if (QGuiApplication::platformName() == QLatin1StringView("wayland"))
        setFixedSize(frame.size());
    setGeometry(frame);
    m_root->setGeometry(rect());
    if (m_dim)
        m_dim->setGeometry(drawnRect());
}

std::optional<double> PalettePanel::desktopCentring() const
{
    if (!kit::centresShownPanels())
        return std::nullopt;
    return kit::centringScreensInPixels() ? devicePixelRatioF() : 1.0;
}

void PalettePanel::orderFront()
{
    refresh();
    // The content grows into place as the panel comes on screen, unless its animation
    // behaviour is none. The effect goes once the entrance is over, so later frames paint
    // directly.
    if (m_floating && m_animationBehavior == PanelAnimationBehavior::documentWindow && !QWidget::isVisible()) {
        auto* entrance = new kit::PanelEntrance(m_scheduler, m_clock, m_root);
        m_root->setGraphicsEffect(entrance);
        entrance->appear();
        QPointer<kit::PanelEntrance> started(entrance);
        QTimer::singleShot(int(kit::PanelEntrance::seconds * 1000) + 60, m_root, [this, started] {
            if (started && m_root->graphicsEffect() == started)
                m_root->setGraphicsEffect(nullptr);
        });
    }
    const bool wasVisible = QWidget::isVisible();
    // An unmanaged window made by this show is the newest of the screen's windows but for the
    // toolkit's own hidden ones, so it maps on top; raising it before its first frame (this show,
    // the second asking for the keyboard right after it) would only restack it above those, and
    // Qt answers every restacking with two round trips in the frame that first shows it. Nor has
    // Qt any reason yet to ask for its frame, which the declaration would make it do in that
    // frame: it is declared once the window has been painted (paintEvent).
    if (m_floating && !testAttribute(Qt::WA_WState_Created))
        m_newWindowUnpainted = true;
    if (!wasVisible) {
        ++m_showing;
        m_sinceKeyboardTaken.invalidate();
        m_keyboardTakenBack = 0;
        if (m_floating && !m_newWindowUnpainted)
            m_floating->declareFrameless(quintptr(winId()));
    }
    if (!wasVisible && !m_floating)
        m_hadKeyboard = false;
    show();
    if (!wasVisible)
        kit::centreShownPanel(this);
    tellCompactBar(true);
    if (!m_newWindowUnpainted)
        raise();
    activateWindow();
    if (m_floating) {
        // Nobody else focuses an unmanaged window: it takes the keyboard itself, at once, so
        // that keys typed right after the shortcut reach it (Qt waits for the server to have
        // mapped it before show returns), and again at its first exposure in case the request
        // overtook the mapping.
        m_floating->takeKeyboardFocus(quintptr(winId()));
        // Until the toolkit reports the panel active, the desktop is asked whether it still has
        // the keyboard (see changeEvent).
        m_hadKeyboard = false;
        m_keyboardWatch->start();
        QWindow* handle = windowHandle();
        if (handle && !handle->isExposed()) {
            if (!m_watchingExposure)
                handle->installEventFilter(this);
            m_watchingExposure = true;
            m_focusOnExposure = true;
        }
    }
    if (m_controller.searchFocused() && !m_controller.currentScreen()->hidesSearchField())
        m_search->setFocus(Qt::ActiveWindowFocusReason);
    updateDim();
}

bool PalettePanel::lostKeyboard() const
{
    // The toolkit's word is not asked: it is the one that comes late, or never.
    if (!QWidget::isVisible() || !m_hadKeyboard || QApplication::activePopupWidget())
        return false;
    if (m_floating)
        return !m_floating->hasKeyboardFocus(quintptr(winId()));
    return kit::desktopKeyboardHolds(windowHandle()) == false;
}

void PalettePanel::orderOut()
{
    m_newWindowUnpainted = false;
    // Keys kept for a screen of the palette go with it.
    m_heldKeys.clear();
    m_focusOnExposure = false;
    m_keyboardWatch->stop();
    hide();
    tellCompactBar(false);
    updateDim();
}

void PalettePanel::setDialogShowing(bool showing)
{
    if (showing == m_dialogShowing)
        return;
    m_dialogShowing = showing;
    updateDim();
}

void PalettePanel::updateDim()
{
    const bool shownOverPalette = m_dialogShowing && QWidget::isVisible();
    const double target = shownOverPalette && !m_compactShown ? 1.0 : 0.0;
    if (!m_dimMotion) {
        if (target == 0 && m_dimOpacity == 0)
            return;
        m_dim = new DialogDim(m_environment, m_dimOpacity, this);
        m_dim->setGeometry(drawnRect());
        m_dimMotion = new QVariantAnimation(this);
        m_dimMotion->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_dimMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_dimOpacity = value.toDouble();
            m_dim->update();
        });
    }
    if (m_dimMotion->endValue().isValid() && m_dimMotion->endValue().toDouble() == target
        && (m_dimMotion->state() == QAbstractAnimation::Running || m_dimOpacity == target))
        return;
    m_dimMotion->stop();
    m_dim->raise();
    m_dim->show();
    // In over 0.12 s as the dialog comes, out over 0.1 s as it goes; at once without motion or
    // with the palette hidden.
    const double seconds = kit::Motion::effectiveDuration(shownOverPalette ? 0.12 : 0.1);
    if (seconds <= 0 || !QWidget::isVisible()) {
        m_dimMotion->setEndValue(target);
        m_dimOpacity = target;
        m_dim->update();
        return;
    }
    m_dimMotion->setStartValue(m_dimOpacity);
    m_dimMotion->setEndValue(target);
    m_dimMotion->setDuration(int(std::lround(seconds * 1000)));
    m_dimMotion->start();
}

void PalettePanel::setLevel(int)
{
    // An unmanaged window has no window-manager levels: it stays above the desktop's windows and
    // goes below a window of ours that takes the keyboard from it (see changeEvent).
}

void PalettePanel::selectAllSearchText()
{
    m_search->selectAll();
}

QWidget* PalettePanel::quickAIHint() const
{
    return m_quickAIHint;
}

QWidget* PalettePanel::menuOverlay() const
{
    if (m_ownMenuWidget)
        return m_ownMenuWidget;
    return m_menu;
}

// The menu is built at its first opening: most shows open none, and the first show of the
// palette (the program's start) need not build a hidden one.
kit::PopoverMenuView* PalettePanel::menuView()
{
    if (m_menu)
        return m_menu;
    m_menu = new kit::PopoverMenuView(m_environment, m_scheduler, this);
    m_menu->hide();
    m_menu->searchField()->installEventFilter(this);
    connect(m_menu, &kit::PopoverMenuView::queryChanged, this, [this](const QString& q) { m_state.setMenuQuery(q); });
    connect(m_menu, &kit::PopoverMenuView::activated, this, [this](int row) { m_controller.activateMenuRow(row); });
    connect(m_menu, &kit::PopoverMenuView::selectionChanged, this, [this](int row) {
        if (!m_refreshing)
            m_controller.setMenuSelection(row);
    });
    return m_menu;
}

void PalettePanel::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    if (m_search->text() != m_state.query())
        m_search->setText(m_state.query());
    const bool launcher = m_state.mode() == PaletteMode::launcher;
    auto* leading = static_cast<PaletteHeaderButton*>(m_symbol);
    leading->setSymbol(launcher ? symbolName(PaletteMode::launcher) : QStringLiteral("chevron.left"), !launcher);
    leading->setToolTip(launcher ? QString() : backButtonHelp(m_controller.canGoBack()));
    syncContent();
    syncMenu();
    applyFocus();
    m_refreshing = false;
    m_controller.rowsChanged();
    // The screen the kept keys waited for is there: they go to it once this turn of the loop
    // is done, after the keys being handled now.
    if (!m_heldKeys.empty() && !m_controller.keysHeld() && !m_heldKeysQueued) {
        m_heldKeysQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_heldKeysQueued = false;
            giveHeldKeys();
        });
    }
}

bool PalettePanel::keepsHeldKey(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::InputMethod) || m_givingHeldKeys)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (!m_controller.keysHeld() && m_heldKeys.empty())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken as a key press, which is kept below, rather than as a shortcut of some widget.
        event->accept();
        return true;
    }
    if (type == QEvent::InputMethod) {
        // Text an input method typed, and what it is still composing, is kept like the keys
        // that typed it: the composition belongs to the field of the screen on its way, in
        // its place among the keys, not to the one that still shows.
        m_heldKeys.emplace_back(static_cast<QInputMethodEvent*>(event)->clone());
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A held Ctrl still reveals the chords meanwhile, as its release still hides them.
    if (key->key() == Qt::Key_Control)
        m_state.commandKeyChanged(true);
    m_heldKeys.emplace_back(key->clone());
    return true;
}

void PalettePanel::giveHeldKeys()
{
    while (!m_heldKeys.empty() && !m_controller.keysHeld() && QWidget::isVisible()) {
        std::unique_ptr<QEvent> key = std::move(m_heldKeys.front());
        m_heldKeys.pop_front();
        // The widget that has the keyboard now: the new screen's search text, a form's field.
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus && focus->window() == this ? focus : this;
        // Typed text with no field to take it goes to the search text, as a typed letter would.
        if (key->type() == QEvent::InputMethod && target == this) {
            if (!m_search->isVisible() || m_controller.openMenu() || m_controller.currentScreen()->hidesSearchField())
                continue;
            m_search->setFocus(Qt::OtherFocusReason);
            target = m_search;
        }
        m_givingHeldKeys = true;
        QCoreApplication::sendEvent(target, key.get());
        m_givingHeldKeys = false;
    }
    if (!QWidget::isVisible())
        m_heldKeys.clear();
}

void PalettePanel::requestRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Ahead of the other posted work: what changed (a command's first render) reaches the next
    // paint instead of waiting behind the queue.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(refreshEventType())), Qt::HighEventPriority);
}

int PalettePanel::refreshEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void PalettePanel::customEvent(QEvent* event)
{
    if (event->type() != refreshEventType())
        return QWidget::customEvent(event);
    m_refreshQueued = false;
    refresh();
}

void PalettePanel::syncContent()
{
    const auto screen = m_controller.currentScreen();
    const bool compact = m_controller.isCompactBar();
    // The compact bar shows no row, so nothing below reads the rows (a screen builds them on
    // first use, which a start that opens the bar need not wait for).
    const auto index = compact ? std::int64_t(0) : clampedSelectionIndex(*screen, m_state.selection());
    m_search->setVisible(!screen->hidesSearchField());
    // No argument fields while the compact bar stands in for the list.
    std::optional<PaletteHeaderAccessory> accessory;
    if (!compact)
        accessory = screen->headerAccessory(index, m_controller.argumentFocused());
    m_search->setPlaceholderText(searchFieldPlaceholder(m_state.mode(), accessory,
                                                        m_state.mode() == PaletteMode::extensionCommand ? m_controller.extensionPlaceholder()
                                                                                                         : std::nullopt));
    syncAccessory(*screen, index, accessory);
    syncHeaderControl(*screen);
    // Where the field is, for the pointer's I-beam; nothing while a screen hides it.
    m_state.setSearchFieldFrame(screen->hidesSearchField() && !compact
                                    ? QRectF()
                                    : QRectF(QPointF(m_search->mapTo(this, QPoint(0, 0))), QSizeF(m_search->size())));
    m_quickAIHint->setVisible(showsQuickAIHint(m_state.mode(), m_settings.aiEnabled.value(), m_settings.clipboardEnabled.value(),
                                               compact, accessory && !accessory->fieldNames.empty()));
    syncCompactForm(compact);
    syncFooter(*screen, index, compact);
    // The compact form renders only the header and the bar: no content is made.
    QWidget* content = compact ? nullptr : screen->content(m_body, index, m_controller.scroll());
    // A screen that hands back the widget it gave last time keeps it, and it repaints only what
    // changed in it.
    if (content && content == m_content)
        return;
    if (m_content) {
        // Out of the layout at once; deleted once any event it is handling has finished, unless
        // the new content took it in (a view kept across renders).
        m_body->layout()->removeWidget(m_content);
        if (!content || !content->isAncestorOf(m_content)) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = nullptr;
    }
    if (content) {
        m_content = content;
        m_body->layout()->addWidget(content);
        content->show();
    }
}

void PalettePanel::syncAccessory(const PaletteScreen& screen, std::int64_t index,
                                 const std::optional<PaletteHeaderAccessory>& accessory)
{
    const double scale = interfaceScale(m_environment.interfaceSize());
    if (!accessory || !accessory->view) {
        removeAccessory();
    } else {
        // The rows under an index change with the query, so the query is part of what the
        // fields belong to; typing in a field changes neither and keeps the widget.
        AccessoryIdentity identity{m_state.mode(), index, accessory->fieldNames, m_state.query(), accessory->placement,
                                   accessory->width, accessory->viewIdentity};
        // Values set from outside the fields (a choice picked from the options menu) show in
        // fresh fields; what is typed into a field is already there.
        const bool typingInside = [&] {
            QWidget* focus = focusWidget();
            return focus && m_accessory && m_accessory->isAncestorOf(focus) && qobject_cast<QLineEdit*>(focus);
        }();
        const bool valuesChanged = m_state.commandArguments() != m_accessoryValues && !typingInside;
        if (!m_accessory || m_accessoryIdentity != identity || valuesChanged) {
            removeAccessory();
            if (QWidget* view = accessory->view(m_search->parentWidget())) {
                m_accessory = view;
                m_accessoryIdentity = std::move(identity);
                m_accessoryFieldNames = accessory->fieldNames;
                view->setMinimumWidth(int(std::ceil(accessory->width)));
                view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                // The fields in Tab order are the focusable widgets inside the view, in order.
                std::vector<QWidget*> focusable;
                for (QWidget* child : view->findChildren<QWidget*>())
                    if (child->focusPolicy() & Qt::TabFocus)
                        focusable.push_back(child);
                if (focusable.empty() && (view->focusPolicy() & Qt::TabFocus))
                    focusable.push_back(view);
                for (QWidget* field : focusable) {
                    m_accessoryFields.emplace_back(field);
                    // Tab, Escape and the arrows go through the palette's keys from here too.
                    field->installEventFilter(this);
                }
                m_headerRow->insertWidget(m_headerRow->indexOf(m_search) + 1, view);
                view->show();
            }
        } else {
            // A kept view may draw what the refresh changed (a dropdown's menu opening).
            m_accessory->update();
        }
        m_accessoryValues = m_state.commandArguments();
    }
    // Beside the fields the search text takes only the room it needs; the spacer after the
    // fields yields to everything else.
    const int searchAt = m_headerRow->indexOf(m_search);
    m_headerRow->setStretch(searchAt, m_accessory ? 0 : 1);
    m_headerRow->setStretch(searchAt + (m_accessory ? 2 : 1), m_accessory ? 1 : 0);
    const QString measured = m_state.query().isEmpty() ? m_search->placeholderText() : m_state.query();
    const auto limit = searchFieldWidthLimit(m_controller.isCompactBar(), screen.hidesSearchField(),
                                             m_accessory ? accessory : std::nullopt,
                                             QFontMetricsF(m_search->font()).horizontalAdvance(measured), scale);
    if (limit) {
        // The line edit's own margins come on top of the text's room.
        const int margins = m_search->textMargins().left() + m_search->textMargins().right() + 4;
        const int widest = int(std::ceil(*limit)) + margins;
        m_search->setMinimumWidth(std::min(int(scaledLength(60, scale)) + margins, widest));
        m_search->setMaximumWidth(widest);
    } else {
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void PalettePanel::syncHeaderControl(const PaletteScreen& screen)
{
    // The compact bar keeps the header to the search text.
    QWidget* control = m_controller.isCompactBar() ? nullptr : screen.headerControl(m_header, m_headerControl);
    if (control == m_headerControl)
        return;
    if (m_headerControl) {
        m_headerRow->removeWidget(m_headerControl);
        m_headerControl->hide();
        m_headerControl->deleteLater();
    }
    m_headerControl = control;
    if (control) {
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_headerRow->addWidget(control, 0, Qt::AlignVCenter);
        control->show();
    }
}

void PalettePanel::syncCompactForm(bool compact)
{
    const double scale = interfaceScale(m_environment.interfaceSize());
    // Where the desktop keeps the window's corner as it grows (GNOME), the grown palette keeps the
    // compact bar's outset, empty, so that the search field does not move under the typing.
    const int outset = compact || kit::centresShownPanels() ? 4 : 0;
    m_column->setContentsMargins(outset, outset, outset, outset);
    m_body->setVisible(!compact);
    m_footer->setVisible(!compact);
    const std::vector<QString> commands = compact ? m_controller.visibleCompactCommands() : std::vector<QString>{};
    if (!compact || !m_compactViews.make || commands != m_compactCommands) {
        // Another set of commands, or the bar goes: a new bar plays its whole reveal.
        if (m_compactBar) {
            m_compactBar->hide();
            m_compactBar->deleteLater();
            m_compactBar = nullptr;
        }
        m_compactCommands.clear();
    }
    if (compact && !m_compactBar && m_compactViews.make) {
        m_compactCommands = commands;
        if (QWidget* bar = m_compactViews.make(m_root, commands)) {
            m_compactBar = bar;
            m_compactBarToldVisible = false;
            bar->lower();
            bar->show();
            if (QWidget::isVisible())
                tellCompactBar(true);
        }
    }
    if (m_compactBar) {
        const QSize wanted = m_compactBar->sizeHint();
        m_compactBar->setGeometry(outset, outset, wanted.width(), int(m_environment.scaled(56)));
        if (m_compactViews.select)
            m_compactViews.select(m_compactBar, m_controller.compactSelection());
    }
    // The header keeps to the room the bar leaves; the rest of the bar is the bar's own.
    if (compact)
        m_header->setFixedWidth(int(compactFreeWidth(int(commands.size()), scale)));
    else {
        m_header->setMinimumWidth(0);
        m_header->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_column->setAlignment(m_header, compact ? Qt::AlignLeft | Qt::AlignTop : Qt::Alignment());
    if (compact != m_compactShown) {
        m_compactShown = compact;
        update();
        updateDim();
    }
}

void PalettePanel::tellCompactBar(bool visible)
{
    if (!m_compactBar || !m_compactViews.paletteVisibilityChanged || m_compactBarToldVisible == visible)
        return;
    m_compactBarToldVisible = visible;
    m_compactViews.paletteVisibilityChanged(m_compactBar, visible);
}

void PalettePanel::resyncFooter()
{
    const auto screen = m_controller.currentScreen();
    syncFooter(*screen, clampedSelectionIndex(*screen, m_state.selection()), m_controller.isCompactBar());
}

void PalettePanel::syncFooter(const PaletteScreen& screen, std::int64_t index, bool compact)
{
    m_footerSubscription = screen.observeFooter([this] { resyncFooter(); });
    auto* primary = static_cast<PaletteFooterHint*>(m_primary);
    auto* actions = static_cast<PaletteFooterHint*>(m_actions);
    const bool eligible = !compact && (screen.rowCount() > 0 || screen.actsWithoutRows()) && screen.canActivate(index);
    if (!eligible) {
        primary->setContent({}, {}, true);
        actions->setContent({}, {}, true);
        return;
    }
    // Editors save with Ctrl+Return; lists run their row with Return.
    QStringList primaryCaps{QStringLiteral("\u21b5")};
    if (screen.hidesSearchField() && screen.actsWithoutRows())
        primaryCaps.prepend(QStringLiteral("Ctrl"));
    const QColor red = m_environment.color(kit::DesignTokens::systemRed());
    primary->setContent(screen.primaryActionTitle(), primaryCaps, screen.isPrimaryActionEnabled(index),
                        m_state.mode() == PaletteMode::uninstall ? red : QColor());
    if (screen.hasActions(index))
        actions->setContent(kv::tr("Actions"), {QStringLiteral("Ctrl"), QStringLiteral("K")}, true);
    else
        actions->setContent({}, {}, true);
}

void PalettePanel::addFooterAccessory(QWidget* widget)
{
    if (!widget || !m_footer)
        return;
    if (auto* row = qobject_cast<QHBoxLayout*>(m_footerLeading->layout())) {
        // A new parent hides a widget; one that was not hidden on purpose stays shown.
        if (widget->parentWidget() != m_footerLeading) {
            const bool shown = !widget->isHidden();
            widget->setParent(m_footerLeading);
            widget->setVisible(shown);
        }
        row->insertWidget(row->count() - 1, widget, 0, Qt::AlignVCenter);
    }
}

void PalettePanel::setFooterLeadingCover(QWidget* cover)
{
    if (m_footerCover)
        m_footerCover->removeEventFilter(this);
    m_footerCover = cover;
    if (!cover)
        return syncFooterCover();
    cover->setParent(m_footer);
    cover->installEventFilter(this);
    syncFooterCover();
}

void PalettePanel::syncFooterCover()
{
    const bool covered = m_footerCover && !m_footerCover->isHidden();
    if (m_footerCover) {
        m_footerCover->setGeometry(m_footerLeading->geometry());
        m_footerCover->raise();
    }
    // The group keeps its room, so the footer does not move, but it is neither seen nor clicked.
    if (covered && !m_footerLeading->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(m_footerLeading);
        effect->setOpacity(0);
        m_footerLeading->setGraphicsEffect(effect);
    } else if (!covered && m_footerLeading->graphicsEffect()) {
        m_footerLeading->setGraphicsEffect(nullptr);
    }
    m_footerLeading->setAttribute(Qt::WA_TransparentForMouseEvents, covered);
    m_footerLeading->setEnabled(!covered);
}

void PalettePanel::removeAccessory()
{
    m_accessoryIdentity.reset();
    m_accessoryFields.clear();
    m_accessoryFieldNames.clear();
    m_accessoryValues.clear();
    if (!m_accessory)
        return;
    QWidget* old = m_accessory;
    m_accessory = nullptr;
    // Out of the layout at once; deleted once any event it is handling (a key in one of its
    // fields) has finished.
    m_headerRow->removeWidget(old);
    old->hide();
    old->deleteLater();
}

QWidget* PalettePanel::accessoryField(const QString& name) const
{
    for (std::size_t i = 0; i < m_accessoryFieldNames.size() && i < m_accessoryFields.size(); ++i)
        if (m_accessoryFieldNames[i] == name)
            return m_accessoryFields[i];
    return nullptr;
}

bool PalettePanel::isAccessoryField(QObject* object) const
{
    return object && std::any_of(m_accessoryFields.begin(), m_accessoryFields.end(),
                                 [object](const QPointer<QWidget>& field) { return field == object; });
}

void PalettePanel::applyFocus()
{
    // An open menu keeps the keys in its own search field.
    if (m_controller.openMenu() || !QWidget::isVisible())
        return;
    if (const auto& name = m_controller.argumentFocused()) {
        if (QWidget* field = accessoryField(*name)) {
            if (focusWidget() != field || !field->hasFocus())
                field->setFocus(Qt::TabFocusReason);
            return;
        }
        // The named field is gone (another row, another screen): the keyboard returns to the
        // search text, and the logic learns of it so that Tab starts from there.
        QTimer::singleShot(0, this, [this] {
            if (m_controller.argumentFocused() && !accessoryField(*m_controller.argumentFocused()))
                m_controller.setSearchFocused(true);
        });
        if (!m_controller.currentScreen()->hidesSearchField() && !m_search->hasFocus())
            m_search->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A view of the body the user clicked into (an AI reply) keeps the keyboard, so that its
    // selection shows and the chords the palette leaves alone reach it; typing takes it back.
    if (QWidget* focus = focusWidget(); focus && isReadOnlyBodyView(focus) && focus->hasFocus())
        return;
    // The search text, unless it has the keyboard already (in an inactive window: unless it is
    // the widget that gets it on activation).
    // A hidden search text never takes the keyboard (a form's field has it).
    if (m_controller.searchFocused() && !m_menuShown && !m_search->hasFocus() &&
        (isActiveWindow() || focusWidget() != m_search) && !m_controller.currentScreen()->hidesSearchField())
        m_search->setFocus(Qt::OtherFocusReason);
}

void PalettePanel::closeOwnMenu()
{
    m_ownMenu = nullptr;
    if (m_ownMenuWidget) {
        m_ownMenuWidget->hide();
        m_ownMenuWidget->deleteLater();
    }
    m_ownMenuWidget.clear();
}

void PalettePanel::syncMenu()
{
    const auto content = m_controller.openMenuContent();
    // A menu that changes between drawn by its screen and drawn by the palette starts afresh.
    if (m_menuShown && content && bool(content->panel) != bool(m_ownMenuWidget)) {
        m_menuShown = false;
        if (m_menu)
            m_menu->hide();
        closeOwnMenu();
    }
    // A menu whose rows went away under it (the row lost its last action, the chat its last
    // attachment) closes: left open and empty it would swallow the keys meant for the palette.
    if (m_controller.openMenu() && !content)
        m_controller.closeMenus();
    if (!m_controller.openMenu() || !content) {
        if (m_menuShown) {
            m_menuShown = false;
            if (m_menu)
                m_menu->hide();
            closeOwnMenu();
            applyFocus();
        }
        return;
    }
    if (content->panel) {
        if (!m_menuShown) {
            m_menuShown = true;
            PaletteMenuPanel::Callbacks callbacks;
            QPointer<PalettePanel> self(this);
            callbacks.queryChanged = [self](const QString& q) {
                if (self)
                    self->m_state.setMenuQuery(q);
            };
            callbacks.activated = [self](int row) {
                if (self)
                    self->m_controller.activateMenuRow(row);
            };
            callbacks.selectionChanged = [self](int row) {
                if (self && !self->m_refreshing)
                    self->m_controller.setMenuSelection(row);
            };
            callbacks.hoverArmed = [self] { return self && self->m_state.hoverHighlightArmed(); };
            m_ownMenu = content->panel(this, std::move(callbacks));
            m_ownMenuWidget = m_ownMenu->widget();
            m_ownMenu->searchField()->installEventFilter(this);
            m_ownMenu->present(content->menu, m_controller.menuSelection());
            m_ownMenuWidget->show();
            m_ownMenuWidget->raise();
            m_ownMenu->searchField()->setFocus();
        } else {
            m_ownMenu->present(content->menu, m_controller.menuSelection());
        }
        const double scale = interfaceScale(m_environment.interfaceSize());
        const QRectF local(0, 0, width(), height());
        const QSize hint = m_ownMenuWidget->sizeHint();
        const QSizeF fitted(std::min<double>(hint.width(), width()), std::min<double>(hint.height(), height()));
        if (const auto frame = menuPanelFrame(menuCorner(*m_controller.openMenu()), fitted, local, local, scale))
            m_ownMenuWidget->setGeometry(toQtRect(*frame, height()).toRect());
        return;
    }
    kit::PopoverMenuView* menu = menuView();
    menu->setContent(content->menu.header, content->menu.items);
    menu->setSearch(kit::PopoverMenuSearch{content->searchPlaceholder, content->searchPlacement});
    menu->setExtraRowsHeight(content->extraRowsHeight > 0 ? m_environment.metrics().scaled(content->extraRowsHeight) : 0);
    if (!m_menuShown) {
        m_menuShown = true;
        const MenuPanelCorner corner = menuCorner(*m_controller.openMenu());
        menu->setAttachment(PaletteMenuContent::attachmentFor(corner));
        menu->setWidth(menuWidth(*m_controller.openMenu(), interfaceScale(m_environment.interfaceSize())));
        menu->beginPresentation(m_controller.menuSelection());
        menu->show();
        menu->raise();
        menu->searchField()->setFocus();
    }
    menu->setSelection(m_controller.menuSelection());
    // Placed as a menu panel would hang from the palette, inside the palette's own window.
    const double scale = interfaceScale(m_environment.interfaceSize());
    const double menuWide =
        menuWidth(*m_controller.openMenu(), scale).value_or(kit::popoverDefaultWidth(m_environment.metrics()));
    const QRectF local(0, 0, width(), height());
    const QSizeF fitted(std::min<double>(menuWide, width()), std::min<double>(menu->sizeHint().height(), height()));
    if (const auto frame = menuPanelFrame(menuCorner(*m_controller.openMenu()), fitted, local, local, scale))
        menu->setGeometry(toQtRect(*frame, height()).toRect());
}

bool PalettePanel::routeKey(QKeyEvent* event)
{
    const PaletteKeyPress press = paletteKeyPress(*event);
    if (press.noModifiers() && press.is(paletteKeys::kEscape) && m_window.keepEscapeForHandOff())
        return true;
    m_controller.keyOrWheelAt(pointerForHover());
    // Left or Right where the caret cannot move further walks between the search text and the
    // argument fields beside it.
    if (press.noModifiers() && (press.is(paletteKeys::kLeft) || press.is(paletteKeys::kRight))) {
        auto* edit = qobject_cast<QLineEdit*>(focusWidget());
        if (edit && (edit == m_search || isAccessoryField(edit)) && !edit->hasSelectedText() &&
            !(edit == m_search && m_state.isComposing())) {
            const bool trailing = press.is(paletteKeys::kRight);
            const bool atEdge = trailing ? edit->cursorPosition() == edit->text().size() : edit->cursorPosition() == 0;
            if (atEdge && m_controller.headerFieldBoundaryArrow(trailing)) {
                refresh();
                return true;
            }
        }
    }
    const bool handled = m_controller.handleKey(press);
    refresh();
    if (handled)
        return true;
    // Control+F and Control+B that the palette left alone move the caret like the arrows.
    if (const auto arrow = RootPaletteController::controlMotionArrow(press, m_controller.keyboardLayout())) {
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == this) {
            const int qtKey = *arrow == paletteKeys::kLeft    ? Qt::Key_Left
                              : *arrow == paletteKeys::kRight ? Qt::Key_Right
                              : *arrow == paletteKeys::kUp    ? Qt::Key_Up
                                                              : Qt::Key_Down;
            QKeyEvent moved(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(), event->isAutoRepeat());
            m_forwardingKey = true;
            QCoreApplication::sendEvent(focus, &moved);
            m_forwardingKey = false;
            return true;
        }
    }
    return false;
}

bool PalettePanel::isReadOnlyBodyView(QWidget* widget) const
{
    // Fields that take typing (a form's) enable input methods; a read-only text view does not.
    return widget && m_content && m_content->isAncestorOf(widget) && !widget->testAttribute(Qt::WA_InputMethodEnabled);
}

bool PalettePanel::forwardsTextToSearch(const QKeyEvent& key) const
{
    const QString text = key.text();
    if (text.isEmpty() || !text.at(0).isPrint() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (m_controller.openMenu() || !m_controller.searchFocused() || m_controller.currentScreen()->hidesSearchField())
        return false;
    return m_search->isVisible() && !m_search->hasFocus();
}

bool PalettePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingExposure && watched == windowHandle()) {
        if (event->type() == QEvent::Expose && m_focusOnExposure && windowHandle()->isExposed()) {
            m_focusOnExposure = false;
            if (QWidget::isVisible())
                m_floating->takeKeyboardFocus(quintptr(winId()));
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_footerLeading || (m_footerCover && watched == m_footerCover.data())) {
        const auto type = event->type();
        if ((watched == m_footerLeading && (type == QEvent::Resize || type == QEvent::Move))
            || (watched != m_footerLeading && (type == QEvent::ShowToParent || type == QEvent::HideToParent)))
            syncFooterCover();
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (event->type() == QEvent::KeyPress && watched != this && isReadOnlyBodyView(qobject_cast<QWidget*>(watched))) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !m_forwardingKey && routeKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        }
        const bool inOwnMenu = m_ownMenu && watched == m_ownMenu->searchField();
        if (watched == m_search || (m_menu && watched == m_menu->searchField()) || inOwnMenu || watched == this || isAccessoryField(watched)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::ShortcutOverride) {
                // Tab must reach us instead of moving focus between widgets.
                if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                    event->accept();
                    return false;
                }
                return false;
            }
            if (key->key() == Qt::Key_Control)
                m_state.commandKeyChanged(true);
            if (m_forwardingKey)
                return false;
            if (inOwnMenu) {
                const PaletteKeyPress press = paletteKeyPress(*key);
                if (m_ownMenu->handleKey(press, paletteChordCharacter(press, m_controller.keyboardLayout())))
                    return true;
            }
            // Text typed while a view of the body has the keyboard (a click into an AI reply, a
            // preview) reached the panel because the view took none of it: it goes into the search
            // text, which takes the keyboard back, instead of being lost with the focus change.
            // (Asked before the key is routed: routing gives the search text the keyboard.)
            const bool toSearch = watched == this && forwardsTextToSearch(*key);
            // Text selected in the body is copied even though the search text has the keyboard.
            if (watched == m_search && key->matches(QKeySequence::Copy) && !m_search->hasSelectedText() &&
                m_controller.currentScreen()->copyBodySelection())
                return true;
            if (routeKey(key))
                return true;
            if (toSearch) {
                m_search->setFocus(Qt::OtherFocusReason);
                m_forwardingKey = true;
                QCoreApplication::sendEvent(m_search, key);
                m_forwardingKey = false;
                return true;
            }
        }
        break;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control)
            m_state.commandKeyChanged(false);
        break;
    case QEvent::InputMethod:
        if (watched == m_search) {
            // Marked text of an input method: Return and Escape belong to it meanwhile.
            const auto* ime = static_cast<QInputMethodEvent*>(event);
            m_state.setIsComposing(!ime->preeditString().isEmpty());
        }
        break;
    case QEvent::FocusIn:
        if (watched == m_search) {
            m_state.setIsComposing(false);
            // A click into the search text takes the keyboard back from an argument field.
            if (!m_refreshing && m_controller.argumentFocused() &&
                static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
                m_controller.setSearchFocused(true);
        } else if (!m_refreshing && isAccessoryField(watched)) {
            // A click into an argument field makes it the focused one, whatever the fields report.
            for (std::size_t i = 0; i < m_accessoryFields.size(); ++i)
                if (m_accessoryFields[i] == watched && m_controller.argumentFocused() != m_accessoryFieldNames[i])
                    m_controller.setArgumentFocused(m_accessoryFieldNames[i]);
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void PalettePanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && QWidget::isVisible()) {
        // Deferred: the controller may hide the panel, which must not happen inside Qt's
        // activation handling.
        QTimer::singleShot(0, this, [this, showing = m_showing] {
            if (isActiveWindow()) {
                m_keyboardWatch->stop();
                if (!std::exchange(m_hadKeyboard, true) || !m_sinceKeyboardTaken.isValid())
                    m_sinceKeyboardTaken.start();
                m_window.panelDidBecomeKey();
                return;
            }
            // The toolkit tells of a lost activation late when the main thread was busy as the
            // panel hid (a window command moving a window). Shown again meanwhile, the panel has
            // the keyboard on the desktop, but the toolkit will not count it active again until
            // the keyboard comes back to it: until then the desktop is asked.
            if (m_floating && QWidget::isVisible() && m_floating->hasKeyboardFocus(quintptr(winId()))) {
                m_window.panelDidBecomeKey();
                return;
            }
            // The toolkit also tells of the loss as the panel hides. Shown again before the event
            // loop came round (the shortcut pressed twice on a busy machine), the panel must not
            // take the loss of the showing before for one of its own and close: a loss of the new
            // showing comes with news of its own.
            if (showing != m_showing)
                return;
            if (takeKeyboardBackFromWindowManager())
                return;
            m_window.panelDidResignKey();
        });
    }
    QWidget::changeEvent(event);
}

bool PalettePanel::takeKeyboardBackFromWindowManager()
{
    // A window manager that never saw the unmanaged panel reacts late, on a busy machine, to an
    // earlier window going away by putting the keyboard on a window of its own after the panel
    // had it: no program asked for it, and the palette hidden for it would leave what the user
    // types next to nobody. Only soon after the panel took it and a few times, so that a manager
    // that means it (the user clicked the desktop) is not fought.
    constexpr qint64 kTakeBackWithinMs = 3000;
    constexpr int kTakeBackTimes = 2;
    if (!m_floating || !QWidget::isVisible() || !m_sinceKeyboardTaken.isValid() || m_sinceKeyboardTaken.elapsed() > kTakeBackWithinMs
        || m_keyboardTakenBack >= kTakeBackTimes)
        return false;
    // The keyboard may be on its way to another window of the program's (a dialog, a window the
    // palette hands on to), passing through no window as the manager moves it: not taken from it.
    if (m_window.isFocusLent() || m_window.isHandingOff())
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const bool otherOwnWindowUp = std::any_of(windows.begin(), windows.end(), [this](const QWindow* other) {
        return other != windowHandle() && other->isVisible() && other->type() != Qt::ToolTip && other->type() != Qt::Popup
               && !other->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
    });
    if (otherOwnWindowUp || !m_floating->keyboardIsUnclaimed())
        return false;
    ++m_keyboardTakenBack;
    m_floating->takeKeyboardFocus(quintptr(winId()));
    // Watched as after a show: the toolkit may not count the panel active again by itself.
    m_hadKeyboard = false;
    m_keyboardWatch->start();
    return true;
}

void PalettePanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Qt on Wayland is never told where the compositor shows a window: the position it reports
    // as the panel grows (the output's corner) is its own guess, and taken for a move of the
    // user's it would send the palette to that corner.
    if (QWidget::isVisible() && QGuiApplication::platformName() != QLatin1StringView("wayland"))
        m_window.panelDidMove();
}

QRect PalettePanel::drawnRect() const
{
    const int outset = !m_compactShown && kit::centresShownPanels() ? 4 : 0;
    return rect().adjusted(outset, outset, -outset, -outset);
}

void PalettePanel::paintEvent(QPaintEvent*)
{
    // The first restacking of a new window (a later show's raise) has Qt ask for its frame.
    if (std::exchange(m_newWindowUnpainted, false))
        m_floating->declareFrameless(quintptr(winId()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_environment.isDark();
    const QColor fill = dark ? QColor(30, 30, 34) : QColor(250, 250, 252);
    const QColor line = dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22);
    if (m_compactShown) {
        // The bar draws the compact palette; without a compositor the window's corners still
        // need a colour, the panel's own.
        if (!testAttribute(Qt::WA_TranslucentBackground))
            painter.fillRect(rect(), fill);
        return;
    }
    const QRectF drawn = drawnRect();
    const double radius = m_environment.scaled(kPaletteCornerRadius);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(drawn.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    // The palette tint over the kit's painted glass, as every panel of the program.
    kit::paintGlass(painter, path, m_environment, kit::DesignTokens::panelTint());
    painter.setPen(line);
    painter.drawPath(path);
    const double headerBottom = drawn.top() + m_environment.scaled(56);
    painter.drawLine(QPointF(drawn.left(), headerBottom), QPointF(drawn.right(), headerBottom));
    const double footerTop = drawn.bottom() - m_environment.scaled(52);
    if (footerTop > headerBottom)
        painter.drawLine(QPointF(drawn.left(), footerTop), QPointF(drawn.right(), footerTop));
}

} // namespace kv
