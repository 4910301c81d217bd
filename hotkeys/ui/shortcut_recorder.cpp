#include "hotkeys/ui/shortcut_recorder.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/shortcut_recorder_popover.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kv {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("kv::hotkeys", text); }

// The recorder's tokens are overlays: white on a dark window, black on a light one.
QColor overlay(const QWidget* widget, double dark, double light)
{
    if (widget->palette().color(QPalette::Window).lightnessF() < 0.5)
        return QColor::fromRgbF(1, 1, 1, float(dark));
    return QColor::fromRgbF(0, 0, 0, float(light));
}

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const auto at = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()), at(from.blueF(), to.blueF()),
                            at(from.alphaF(), to.alphaF()));
}

double eventSeconds(const QInputEvent& event)
{
    return static_cast<double>(event.timestamp()) / 1000.0;
}

} // namespace

ShortcutRecorderView shortcutRecorderView(HotKeyManager& manager, const HotKeyAction& action, bool quiet,
                                          bool hovered)
{
    ShortcutRecorderView v;
    const bool recording = manager.recording() && manager.recording()->action == action;
    const auto binding = manager.binding(action);
    if (!binding) {
        v.state = recording ? ShortcutRecorderView::State::waiting : ShortcutRecorderView::State::unbound;
        v.prompt = recording ? tr("Waiting for a shortcut…") : tr("Record Hotkey");
        v.promptIsSecondary = recording || !quiet || hovered;
        v.fillOpacity = (quiet && !recording && !hovered) ? 0.0 : 1.0;
        return v;
    }
    v.state = recording ? ShortcutRecorderView::State::reRecording : ShortcutRecorderView::State::bound;
    v.caps = binding->keyCapsBesideSide();
    v.sideLetter = binding->sideLetter();
    QStringList all;
    for (const auto& cap : binding->keyCaps())
        all.push_back(cap);
    v.accessibleName = all.join(QLatin1Char(' '));
    v.clearButtonVisible = hovered;
    // Shown for every binding that cannot fire as things stand, combinations included: a
    // combination another program holds would otherwise look bound while it never fires.
    v.warning = manager.bindingProblem(action);
    return v;
}

namespace {

// The keys (or the prompt) are what the recorder holds, not what it is: where a settings row
// names it by its title, the keys are read as its description; alone, they are its name.
class ShortcutRecorderAccessible final : public QAccessibleWidget {
public:
    explicit ShortcutRecorderAccessible(ShortcutRecorder* recorder) : QAccessibleWidget(recorder, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        auto* recorder = static_cast<ShortcutRecorder*>(widget());
        const QString own = recorder->accessibleName();
        if (t == QAccessible::Name)
            return own.isEmpty() ? recorder->spokenKeys() : own;
        if (t == QAccessible::Description && !own.isEmpty())
            return recorder->spokenKeys();
        return QAccessibleWidget::text(t);
    }
    // Without a press of its own a screen reader finds nothing to do on it: its press is how such
    // a user records a shortcut without reaching the field by keys first.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<ShortcutRecorder*>(widget())->toggleRecording();
    }
};

QAccessibleInterface* shortcutRecorderFactory(const QString&, QObject* object)
{
    auto* recorder = qobject_cast<ShortcutRecorder*>(object);
    return recorder ? new ShortcutRecorderAccessible(recorder) : nullptr;
}

} // namespace

QString ShortcutRecorder::spokenKeys() const
{
    const auto v = view();
    // Recording over a bound shortcut still draws the old keys; a screen reader is told it waits.
    if (v.state == ShortcutRecorderView::State::reRecording)
        return QCoreApplication::translate("kv::hotkeys", "Waiting for a shortcut…");
    return v.accessibleName.isEmpty() ? v.prompt : v.accessibleName;
}

ShortcutRecorder::ShortcutRecorder(HotKeyManager& manager, const HotKeyAction& action, bool quiet, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_action(action), m_quiet(quiet)
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(shortcutRecorderFactory), true);
    // A settings row names the recorder by its title (its keys are no name for what it sets).
    setProperty("kvNamedByRow", true);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // A keyboard-driven launcher's shortcuts must be settable without a pointer.
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    m_hover.setDuration(hoverMilliseconds);
    m_hover.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverAmount = value.toDouble();
        update();
    });
    m_changes = m_manager.observe([this] { changed(); });
    changed();
}

void ShortcutRecorder::primeCapture()
{
    m_sides.reset();
    m_manager.capture().currentFlags = [this] { return m_sides.flags(QApplication::queryKeyboardModifiers()); };
}

ShortcutRecorder::~ShortcutRecorder()
{
    stopFiltering();
}

void ShortcutRecorder::setPopover(ShortcutRecorderPopover* popover)
{
    m_popover = popover;
}

bool ShortcutRecorder::isRecording() const
{
    return m_manager.recording() && m_manager.recording()->action == m_action;
}

ShortcutRecorderView ShortcutRecorder::view() const
{
    return shortcutRecorderView(m_manager, m_action, m_quiet, m_hovered);
}

void ShortcutRecorder::setAction(const HotKeyAction& action)
{
    if (action == m_action)
        return;
    if (isRecording())
        m_manager.setRecording(std::nullopt);
    m_action = action;
    changed();
}

void ShortcutRecorder::changed()
{
    const auto v = view();
    const QString keys = spokenKeys();
    if (keys != m_spoken) {
        m_spoken = keys;
        QAccessibleEvent told(this, accessibleName().isEmpty() ? QAccessible::NameChanged : QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&told);
    }
    setToolTip(v.warning.value_or(QString()));
    if (isRecording()) {
        startFiltering();
        if (hostPopover() && isVisible())
            m_popover->setAnchor(QRectF(mapTo(m_popover->parentWidget(), QPoint(0, 0)), QSizeF(size())));
    } else {
        stopFiltering();
    }
    update();
}

ShortcutRecorderPopover* ShortcutRecorder::hostPopover()
{
    for (QWidget* up = parentWidget(); !m_popover && up; up = up->parentWidget())
        m_popover = up->findChild<ShortcutRecorderPopover*>(QString(), Qt::FindDirectChildrenOnly);
    return m_popover;
}

void ShortcutRecorder::startFiltering()
{
    if (m_filtering)
        return;
    m_filtering = true;
    qApp->installEventFilter(this);
}

void ShortcutRecorder::stopFiltering()
{
    if (!m_filtering)
        return;
    m_filtering = false;
    qApp->removeEventFilter(this);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!isRecording())
        return QWidget::eventFilter(watched, event);
    ShortcutCaptureSession& capture = m_manager.capture();
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Each key event reaches the filter once per receiver on its way up; take the first.
        if (!watched->isWidgetType() && !watched->isWindowType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QObject* focus = QApplication::focusWidget();
        if (focus && watched != focus)
            return false;
        if (!focus && watched != static_cast<QObject*>(this) && watched->isWidgetType())
            return false;
        if (auto modifierCode = m_sides.feed(*key)) {
            if (!key->isAutoRepeat())
                capture.flagsChanged(m_sides.flagsOfKeysDown(), *modifierCode, eventSeconds(*key));
            return true;
        }
        const auto code = storedKeyCode(*key);
        if (!code)
            return event->type() == QEvent::KeyPress;
        const std::uint64_t flags = m_sides.flags(key->modifiers());
        if (event->type() == QEvent::KeyPress)
            return capture.keyDown(*code, flags);
        capture.keyUp(*code, flags);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!watched->isWidgetType())
            return false;
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        capture.mouseDown(rect().contains(local));
        return false;
    }
    case QEvent::ApplicationDeactivate:
        capture.windowResignedKey();
        return false;
    default:
        return false;
    }
}

QRect ShortcutRecorder::clearButtonRect() const
{
    return QRect(width() - 7 - 14, (height() - 14) / 2, 14, 14);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const auto v = view();
    if (v.clearButtonVisible && clearButtonRect().contains(event->position().toPoint())) {
        m_manager.setBinding(std::nullopt, m_action);
        return;
    }
    toggleRecording();
}

// Only keys that arrive while nothing records come here: once recording, the event filter hands
// every key to the capture session first (which ends a recording on Escape and clears on Delete).
void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (!plain || isRecording())
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Held down, the key would start and stop over and over.
        if (!event->isAutoRepeat())
            toggleRecording();
        event->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // The keyboard's clear button: only where a click could clear, that is, when bound.
        if (m_manager.binding(m_action)) {
            m_manager.setBinding(std::nullopt, m_action);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ShortcutRecorder::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ShortcutRecorder::toggleRecording()
{
    if (!isRecording())
        primeCapture();
    m_manager.setRecording(isRecording() ? std::nullopt : std::optional<HotKeyAction>(m_action));
}

void ShortcutRecorder::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void ShortcutRecorder::leaveEvent(QEvent*)
{
    setHovered(false);
}

void ShortcutRecorder::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_hover.stop();
    const double target = hovered ? 1.0 : 0.0;
    if (!kit::Motion::animationsEnabled()) {
        m_hoverAmount = target;
        update();
        return;
    }
    m_hover.setStartValue(m_hoverAmount);
    m_hover.setEndValue(target);
    m_hover.start();
}

void ShortcutRecorder::hideEvent(QHideEvent*)
{
    if (isRecording())
        m_manager.setRecording(std::nullopt);
}

void ShortcutRecorder::contextMenuEvent(QContextMenuEvent* event)
{
    auto urlOf = deepLinkURL;
    auto copy = copyDeepLink;
    if ((!urlOf || !copy) && hostPopover()) {
        urlOf = m_popover->deepLinkURL;
        copy = m_popover->copyDeepLink;
    }
    if (!urlOf || !copy)
        return;
    const auto url = urlOf(m_action);
    if (!url)
        return;
    QMenu menu(this);
    menu.addAction(tr("Copy Deeplink"), [copy, link = *url] { copy(link); });
    menu.exec(event->globalPos());
}

void ShortcutRecorder::paintEvent(QPaintEvent*)
{
    const auto v = view();
    // The resting and the hovered look, mixed by how far the hover has come.
    const auto resting = shortcutRecorderView(m_manager, m_action, m_quiet, false);
    const auto hovered = shortcutRecorderView(m_manager, m_action, m_quiet, true);
    const double hover = m_hoverAmount;
    const double fillOpacity = resting.fillOpacity + (hovered.fillOpacity - resting.fillOpacity) * hover;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (fillOpacity > 0) {
        p.setPen(Qt::NoPen);
        QColor fill = overlay(this, 0.05, 0.04);
        fill.setAlphaF(fill.alphaF() * float(fillOpacity));
        p.setBrush(fill);
        p.drawPath(kit::roundedRectPath(r, 6));
    }
    p.setPen(QPen(overlay(this, 0.1, 0.1), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(kit::roundedRectPath(r, 6));
    // The focus ring the settings window's other controls draw: the accent, half opaque.
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.5f);
        p.setPen(QPen(ring, 2));
        p.drawPath(kit::roundedRectPath(QRectF(rect()).adjusted(1, 1, -1, -1), 5.5));
    }
    // The prompt and the chips are in the kit's caption style.
    QFont caption = font();
    caption.setPixelSize(kit::InterfaceMetrics::scaledFont(kit::TextStyle::caption, 1.0).pixelSize());
    p.setFont(caption);
    const QRectF content = r.adjusted(7, 0, -7, 0);
    if (v.caps.empty()) {
        const auto promptColour = [this](const ShortcutRecorderView& look) {
            return look.promptIsSecondary ? overlay(this, 0.6, 0.6) : overlay(this, 0.4, 0.42);
        };
        p.setPen(mixed(promptColour(resting), promptColour(hovered), hover));
        p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, v.prompt);
        return;
    }
    const QFontMetrics fm(caption);
    std::vector<double> widths;
    double total = 0;
    for (const auto& cap : v.caps) {
        const QString text = v.sideLetter ? *v.sideLetter + QString(QChar(0x2009)) + cap : cap;
        widths.push_back(std::max(16.0, fm.horizontalAdvance(text) + 8.0));
        total += widths.back();
    }
    total += 4.0 * static_cast<double>(widths.size() - 1);
    const double warningWidth = v.warning ? 16 : 0;
    double x = content.center().x() - (total + warningWidth) / 2;
    if (v.warning) {
        p.setPen(QColor(255, 149, 0));
        p.drawText(QRectF(x, content.top(), 14, content.height()), Qt::AlignCenter, QStringLiteral("⚠"));
        x += warningWidth;
    }
    for (std::size_t i = 0; i < v.caps.size(); ++i) {
        const QRectF chip(x, content.center().y() - 8, widths[i], 16);
        p.setPen(Qt::NoPen);
        p.setBrush(overlay(this, 0.08, 0.08));
        p.drawPath(kit::roundedRectPath(chip, 4));
        p.setPen(overlay(this, 0.6, 0.6));
        const QString text = v.sideLetter ? *v.sideLetter + QString(QChar(0x2009)) + v.caps[i] : v.caps[i];
        p.drawText(chip, Qt::AlignCenter, text);
        x += widths[i] + 4;
    }
    // The clear button fades in with the hover; it takes clicks only while the pointer is in.
    if (hover > 0) {
        p.setOpacity(hover);
        p.setPen(overlay(this, 0.4, 0.42));
        p.drawText(clearButtonRect(), Qt::AlignCenter, QStringLiteral("✕"));
    }
}

} // namespace kv
