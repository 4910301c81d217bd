/*
 * Builds the formatting bar for the notes editor, a row of buttons behind an expand toggle, and
 * the heading menu that opens above it. Clicks go out to the NotesCoordinator, as an edit action
 * or as a toggle of the bar or menu; the buttons do not change formatting themselves. What comes
 * back arrives through the coordinator's observed values, which make the bar's refresh() set lit,
 * checked, chevron and expansion state again and make the menu repaint. One static table supplies
 * the buttons, and refresh() walks it in the same order as the constructor did, so the two must
 * stay in step. Pressing is wired for the mouse and for assistive technology alike, while the
 * keyboard focus stays with the editor.
 */
#include "notes/ui/note_formatting_bar.h"

#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/desktop_shortcut_guidance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <cmath>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kv {

namespace {

// Looks the string up in the "Notes" translation context. Results kept in the static tables below
// are translated once, on first use, so a translator has to be installed before that.
QString formattingText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

// Judges darkness by the palette's window colour; a lightness of exactly 0.5 counts as light.
bool barIsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// Gives translucent white on a dark window and translucent black on a light one, so a single call
// suits both themes. The opacities come in the order dark, light: (0.08, 0.05) means 8% white or
// 5% black.
QColor barOverlay(const QPalette& palette, double dark, double light)
{
    return barIsDark(palette) ? QColor::fromRgbF(1, 1, 1, float(dark)) : QColor::fromRgbF(0, 0, 0, float(light));
}

constexpr int kButtonSide = 28;

// A bar button is checkable only so that assistive technology hears which styles the selection
// has; pressing it runs its command as a click does. Qt's own reading of a checkable button
// offers Toggle, which flips the state without a click: the command would never run.
class NoteBarButtonAccessible final : public QAccessibleWidget {
public:
    explicit NoteBarButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    // The base class describes a plain widget, so the two check flags are copied from the button
    // here. They are what setSelectedForAssistiveTechnology() last stored, or what a click has
    // toggled since.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        auto* button = static_cast<QAbstractButton*>(widget());
        state.checkable = button->isCheckable();
        state.checked = button->isChecked();
        return state;
    }
    // An explicitly set accessible name wins; the button's own text stands in only when the base
    // class returns no name. Other kinds of text pass through unchanged.
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return static_cast<QAbstractButton*>(widget())->text();
        return own;
    }
    // Press is the sole action offered, and a disabled button offers none.
    QStringList actionNames() const override
    {
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList();
    }
    // Checks for enabled again, since the button may have changed after the action names were
    // read. Going through click() emits clicked, so the handlers connected by the bar run just as
    // they do for the mouse.
    void doAction(const QString& action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

// Qt asks this factory about objects of other classes too; a null result passes the question on to
// the other factories. Qt takes ownership of the interface returned.
QAccessibleInterface* noteBarButtonFactory(const QString&, QObject* object)
{
    auto* button = dynamic_cast<NoteBarButton*>(object);
    return button ? new NoteBarButtonAccessible(button) : nullptr;
}

} // namespace

// The outer list gives the visual groups, the inner ones the buttons from left to right. Each
// entry pairs the action to perform with a test that reads from NoteFormatting whether the button
// should be lit. In this bar the shortcut string feeds just the tooltip and the accessible
// description, so it has to match the key binding that really runs the command.
const std::vector<std::vector<NoteFormattingControl>>& noteFormattingGroups()
{
    using K = NoteEditAction::Kind;
    static const std::vector<std::vector<NoteFormattingControl>> groups{
        {
            {QStringLiteral("bold"), formattingText("Bold"), QStringLiteral("Ctrl+B"), NoteEditAction::inlineOf(NoteInlineStyle::bold),
             [](const NoteFormatting& f) { return f.has(NoteInlineStyle::bold); }},
            {QStringLiteral("italic"), formattingText("Italic"), QStringLiteral("Ctrl+I"), NoteEditAction::inlineOf(NoteInlineStyle::italic),
             [](const NoteFormatting& f) { return f.has(NoteInlineStyle::italic); }},
            {QStringLiteral("strikethrough"), formattingText("Strikethrough"), QStringLiteral("Ctrl+Shift+X"),
             NoteEditAction::inlineOf(NoteInlineStyle::strikethrough), [](const NoteFormatting& f) { return f.has(NoteInlineStyle::strikethrough); }},
            {QStringLiteral("chevron.left.forwardslash.chevron.right"), formattingText("Inline Code"), QStringLiteral("Ctrl+E"),
             NoteEditAction::inlineOf(NoteInlineStyle::code), [](const NoteFormatting& f) { return f.has(NoteInlineStyle::code); }},
            {QStringLiteral("link"), formattingText("Link"), QStringLiteral("Ctrl+K"), NoteEditAction::of(K::toggleLink),
             [](const NoteFormatting& f) { return f.isLink; }},
        },
        {
            {QStringLiteral("curlybraces"), formattingText("Code Block"), QStringLiteral("Ctrl+Alt+C"), NoteEditAction::of(K::toggleCodeBlock),
             [](const NoteFormatting& f) { return f.isCodeBlock; }},
            {QStringLiteral("text.quote"), formattingText("Quote"), QStringLiteral("Ctrl+Shift+B"), NoteEditAction::of(K::toggleQuote),
             [](const NoteFormatting& f) { return f.isQuote; }},
        },
        {
            {QStringLiteral("list.number"), formattingText("Numbered List"), QStringLiteral("Ctrl+Shift+7"),
             NoteEditAction::listOf(NoteListStyle::ordered), [](const NoteFormatting& f) { return f.list == NoteListStyle::ordered; }},
            {QStringLiteral("list.bullet"), formattingText("Bullet List"), QStringLiteral("Ctrl+Shift+8"),
             NoteEditAction::listOf(NoteListStyle::bullet), [](const NoteFormatting& f) { return f.list == NoteListStyle::bullet; }},
            {QStringLiteral("checklist"), formattingText("Task List"), QStringLiteral("Ctrl+Shift+9"), NoteEditAction::listOf(NoteListStyle::task),
             [](const NoteFormatting& f) { return f.list == NoteListStyle::task; }},
        },
    };
    return groups;
}

NoteBarButton::NoteBarButton(QString symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    // The static initialiser installs the factory once, with the first button built, however many
    // follow. It precedes any accessibility query on a bar button.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(noteBarButtonFactory), true);
    // The editor keeps the keyboard; a press runs the command on its selection.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    QEasingCurve turn(QEasingCurve::BezierSpline);
    // A cubic Bézier easing curve has to end at (1, 1). These control points make the turn start
    // fast and settle slowly.
    turn.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
    m_turn.setEasingCurve(turn);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

// Repaints only on a real change, so refresh() can call this for every button on each update at
// little cost.
void NoteBarButton::setLit(bool lit)
{
    if (std::exchange(m_lit, lit) != lit)
        update();
}

// Checkable has to come first, because Qt ignores setChecked(true) on a button that is not
// checkable. Buttons that never get this call, such as the bar's toggle, stay uncheckable and
// report no checked state.
void NoteBarButton::setSelectedForAssistiveTechnology(bool selected)
{
    setCheckable(true);
    setChecked(selected);
}

// Shows the chevron and turns it to 180 degrees when open, 0 when closed. It is called on every
// refresh, mostly with an unchanged open value, so it must tell a real turn from a repeat.
void NoteBarButton::setChevron(bool shown, bool open, bool animate)
{
    m_chevron = shown;
    const bool turned = std::exchange(m_open, open) != open;
    const double target = open ? 180 : 0;
    // Seconds become whole milliseconds: 0.25 would give 250. A result of zero takes the branch
    // without animation.
    const int duration = int(std::lround(kit::Motion::effectiveDuration(chevronTurnSeconds) * 1000));
    // The turn starts from the angle now shown, so reopening halfway through a closing turn
    // continues from there, say from 90 to 180, rather than jumping back to an end.
    if (turned && animate && duration > 0 && isVisible()) {
        m_turn.stop();
        m_turn.setStartValue(m_angle);
        m_turn.setEndValue(target);
        m_turn.setDuration(duration);
        m_turn.start();
    } else if (m_turn.state() != QAbstractAnimation::Running || turned) {
        m_turn.stop();
        m_angle = target;
    }
    if (turned || shown)
        update();
    // The size hint depends on the chevron, so the layout has to be told to ask again.
    updateGeometry();
}

// The chevron adds 16 pixels, making the button 44 by 28 rather than 28 by 28; paintEvent() places
// its parts by these sizes.
QSize NoteBarButton::sizeHint() const
{
    return {m_chevron ? kButtonSide + 16 : kButtonSide, kButtonSide};
}

void NoteBarButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NoteBarButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NoteBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colors = palette();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Lit takes precedence over hover and press: a lit button keeps its stronger fill while the
    // pointer is over it.
    if (m_lit || m_hovered || isDown()) {
        QPainterPath capsule;
        // Half the height as radius gives a circle on the square button and a capsule on the wider
        // one with a chevron.
        capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.fillPath(capsule, m_lit ? barOverlay(colors, 0.18, 0.12) : barOverlay(colors, 0.08, 0.06));
    }
    const QColor ink = barOverlay(colors, m_lit ? 0.95 : 0.75, m_lit ? 0.9 : 0.7);
    const qreal top = (height() - 16) / 2.0;
    if (!m_chevron) {
        kit::drawSymbol(painter, m_symbol, QRectF((width() - 16) / 2.0, top, 16, 16), ink);
        return;
    }
    kit::drawSymbol(painter, m_symbol, QRectF(6, top, 16, 16), ink);
    // The symbol spans x 6 to 22, then comes a gap of 4, and the chevron spans 26 to 36, leaving 8
    // of the 44 pixels at the end.
    const QRectF chevron(6 + 16 + 4, (height() - 10) / 2.0, 10, 10);
    painter.save();
    // With the origin moved to the chevron's centre, the rotation turns it in place. The symbol
    // rectangle is therefore given around (0, 0).
    painter.translate(chevron.center());
    painter.rotate(m_angle);
    kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(-5, -5, 10, 10), ink, 600);
    painter.restore();
}

// Draws the expanded buttons faded and scaled about their trailing edge while they come and go.
class NoteFormattingBar::EntranceEffect final : public QGraphicsEffect {
public:
    explicit EntranceEffect(QObject* parent) : QGraphicsEffect(parent) {}
    double progress = 1;

protected:
    // Affects painting alone: the widget keeps its full geometry for layout and mouse input at
    // whatever progress. At 1 the source is drawn directly, without a detour through a pixmap, and
    // at 0 nothing is drawn.
    void draw(QPainter* painter) override
    {
        if (progress >= 1) {
            drawSource(painter);
            return;
        }
        if (progress <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QSizeF size = pixmap.deviceIndependentSize();
        // The middle of the right edge, which stays fixed while the picture scales, so the buttons
        // seem to come out of the toggle beside them.
        const QPointF anchor(offset.x() + size.width(), offset.y() + size.height() / 2);
        // Scale runs from 0.6 to 1 while opacity runs from 0 to 1: at progress 0.5 the buttons are
        // drawn at 80% size and half opacity.
        const double scale = 0.6 + 0.4 * progress;
        painter->save();
        painter->setOpacity(painter->opacity() * progress);
        // Painter transforms apply to the drawing in reverse order of these calls: the anchor goes
        // to the origin, the picture is scaled, and the anchor goes back.
        painter->translate(anchor);
        painter->scale(scale, scale);
        painter->translate(-anchor);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }
};

// Counts as fully expanded as long as no effect has been created.
double NoteFormattingBar::expandProgress() const { return m_entrance ? m_entrance->progress : 1; }

// Moves the buttons towards the wanted state, animated or at once. refresh() calls it on every
// change, so a state already being shown or approached returns early and leaves a running motion
// alone.
void NoteFormattingBar::followExpansion(bool expanded)
{
    if (m_shownExpanded == expanded)
        return;
    // m_shownExpanded is empty until the first call, which sets the state at once: a bar that
    // starts out expanded does not play its entrance.
    const bool first = !m_shownExpanded;
    m_shownExpanded = expanded;
    const int duration = int(std::lround(kit::Motion::effectiveDuration(NoteBarButton::chevronTurnSeconds) * 1000));
    m_entranceMotion.stop();
    if (first || duration <= 0 || !isVisible() || m_coordinator.reducesMotion()) {
        m_entrance->progress = expanded ? 1 : 0;
        m_expanded->setVisible(expanded);
        m_expanded->update();
        return;
    }
    // The buttons have to be visible before they can fade in. When collapsing they also stay
    // visible throughout, and the finished handler hides them.
    m_expanded->setVisible(true);
    // Starting from the current progress lets a reversal midway carry on smoothly. The end values
    // are doubles like the start value, since the animation interpolates between values of one
    // type.
    m_entranceMotion.setStartValue(m_entrance->progress);
    m_entranceMotion.setEndValue(expanded ? 1.0 : 0.0);
    m_entranceMotion.setDuration(duration);
    m_entranceMotion.start();
}

// Everything refresh() touches, which is the heading button, the controls, the effect and the
// toggle, has to exist before the closing refresh() call.
NoteFormattingBar::NoteFormattingBar(NotesCoordinator& coordinator, QWidget* parent) : QWidget(parent), m_coordinator(coordinator)
{
    setObjectName(QStringLiteral("noteFormattingBar"));
    setAccessibleName(formattingText("Formatting"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);
    m_expanded = new QWidget(this);
    auto* expanded = new QHBoxLayout(m_expanded);
    expanded->setContentsMargins(0, 0, 0, 0);
    expanded->setSpacing(6);
    m_heading = new NoteBarButton(QStringLiteral("textformat.size"), m_expanded);
    m_heading->setObjectName(QStringLiteral("noteHeadingButton"));
    m_heading->setAccessibleName(formattingText("Heading"));
    m_heading->setChevron(true, false);
    connect(m_heading, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleHeadingMenu(); });
    expanded->addWidget(m_heading);
    // Buttons are appended to m_controls in table order across all groups, which is the order
    // refresh() counts them in. Spacing is 2 within a group and 6 between groups.
    for (const auto& group : noteFormattingGroups()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(2);
        for (const NoteFormattingControl& control : group) {
            auto* button = new NoteBarButton(control.symbol, m_expanded);
            button->setAccessibleName(control.title);
            // Centred above the button, and left up by a press.
            const QString tip = control.title + QStringLiteral("  ") + control.shortcut;
            kit::attachTooltip(button, kit::TooltipLabel::text(tip), kit::TooltipAlignment::center, kit::TooltipEdge::top, false,
                               kit::KitEnvironment::shared(), m_tooltipClock);
            button->setAccessibleDescription(tip);
            const NoteEditAction action = control.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { m_coordinator.perform(action); });
            buttons->addWidget(button);
            m_controls.push_back(button);
        }
        expanded->addLayout(buttons);
    }
    row->addWidget(m_expanded);
    // The effect has to be in place before refresh(), because followExpansion() writes its
    // progress without a null check. The widget owns it once it is set.
    m_entrance = new EntranceEffect(m_expanded);
    m_expanded->setGraphicsEffect(m_entrance);
    // The same curve as the heading chevron's turn.
    QEasingCurve entrance(QEasingCurve::BezierSpline);
    entrance.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
    m_entranceMotion.setEasingCurve(entrance);
    connect(&m_entranceMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_entrance->progress = value.toDouble();
        m_expanded->update();
    });
    // The state is checked again, since the same signal also ends an expansion, after which the
    // buttons must stay. Hiding them frees their room in the row, leaving only the toggle.
    connect(&m_entranceMotion, &QVariantAnimation::finished, this, [this] {
        // Gone out: the buttons leave the bar once they are out of sight.
        if (m_shownExpanded == false)
            m_expanded->setVisible(false);
    });
    m_toggle = new NoteBarButton(QStringLiteral("paintbrush"), this);
    m_toggle->setObjectName(QStringLiteral("noteFormattingToggle"));
    m_toggle->setAccessibleName(formattingText("Formatting"));
    kit::attachTooltip(m_toggle, kit::TooltipLabel::text(formattingText("Formatting") + QStringLiteral("  Ctrl+Alt+T")),
                       kit::TooltipAlignment::trailing, kit::TooltipEdge::top, false, kit::KitEnvironment::shared(), m_tooltipClock);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleFormattingBar(); });
    row->addWidget(m_toggle);

    // One handler serves all three values; it ignores the argument and reads everything afresh in
    // refresh(). From here to the end of the constructor the name hides QWidget::update().
    const auto update = [this](const auto&) { refresh(); };
    m_subscriptions.push_back(m_coordinator.formatting.observe(update));
    m_subscriptions.push_back(m_coordinator.isFormattingBarExpanded.observe(update));
    m_subscriptions.push_back(m_coordinator.isHeadingMenuPresented.observe(update));
    refresh();
}

// The bar stands on a capsule of its own, the same faint ground and edge as the title row's
// buttons, around the toggle and whatever the bar shows beside it.
void NoteFormattingBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path, so an inset of half a pixel keeps the whole
    // stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(barOverlay(palette(), 0.12, 0.08), 1));
    painter.setBrush(barOverlay(palette(), 0.08, 0.05));
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// Members are destroyed before the QWidget base deletes the child buttons, so the buttons outlive
// m_tooltipClock for a moment. Passing no label detaches each tooltip while the clock still
// exists. A button given a tooltip on this clock must be added to the list here.
NoteFormattingBar::~NoteFormattingBar()
{
    // The tooltips wait on this bar's clock, which goes before the buttons do.
    std::vector<QWidget*> tipped(m_controls.begin(), m_controls.end());
    tipped.push_back(m_toggle);
    tipped.push_back(m_heading);
    for (QWidget* button : tipped)
        kit::attachTooltip(button, std::nullopt, kit::TooltipAlignment::center, kit::TooltipEdge::top, false, kit::KitEnvironment::shared(),
                           m_tooltipClock);
}

// Brings all buttons in line with the coordinator's present values. It may run at any time and
// repeatedly, as the setters it calls cope with unchanged values.
void NoteFormattingBar::refresh()
{
    const NoteFormatting& formatting = m_coordinator.formatting.value();
    const bool expanded = m_coordinator.isFormattingBarExpanded.value();
    followExpansion(expanded);
    m_toggle->setLit(expanded);
    m_toggle->setAccessibleDescription(expanded ? formattingText("Expanded") : formattingText("Collapsed"));
    const bool open = m_coordinator.isHeadingMenuPresented.value();
    // Turns a missing heading level into -1, distinct from 0, which the menu calls Text. Level 2
    // lights the button and describes it as "Heading 2"; 0 leaves it unlit with "Text"; -1 leaves
    // it unlit with no description.
    const int level = formatting.headingLevel.value_or(-1);
    m_heading->setLit((level >= 1 && level <= 6) || open);
    // An open menu lights the button for the eye but is not reported as checked, because it says
    // nothing about the selection.
    m_heading->setSelectedForAssistiveTechnology(level >= 1 && level <= 6);
    m_heading->setChevron(true, open, !m_coordinator.reducesMotion());
    m_heading->setAccessibleDescription(level >= 1 ? formattingText("Heading %1").arg(level) : level == 0 ? formattingText("Text") : QString());
    // Its tooltip, at its leading edge above it, only while the menu is closed.
    if (m_headingTipShown == open) {
        kit::attachTooltip(m_heading, open ? std::nullopt : kit::TooltipLabel::text(formattingText("Heading")), kit::TooltipAlignment::leading,
                           kit::TooltipEdge::top, false, kit::KitEnvironment::shared(), m_tooltipClock);
        m_headingTipShown = !open;
    }
    // Runs on across the groups, since m_controls is one flat list: the first button of the second
    // group has index 5, after the five of the first.
    std::size_t index = 0;
    for (const auto& group : noteFormattingGroups())
        for (const NoteFormattingControl& control : group) {
            const bool lit = control.isLit(formatting);
            m_controls[index]->setLit(lit);
            m_controls[index++]->setSelectedForAssistiveTechnology(lit);
        }
}

// The order here is the order on screen and also the index into m_keyCaps. A current level without
// a row, such as 4, leaves every row unchecked although the heading button is lit. An added row
// lands below the others and has to fit within kHeight.
const std::vector<NoteHeadingMenu::Row>& NoteHeadingMenu::rows()
{
    static const std::vector<Row> list{
        {1, formattingText("Heading 1"), QStringLiteral("Ctrl+Alt+1")},
        {2, formattingText("Heading 2"), QStringLiteral("Ctrl+Alt+2")},
        {3, formattingText("Heading 3"), QStringLiteral("Ctrl+Alt+3")},
        {0, formattingText("Text"), QStringLiteral("Ctrl+Alt+0")},
    };
    return list;
}

namespace {

// sway gives the keyboard to every new window, a tool window of the Notes window as well, which
// would take it from the editor, and so does GNOME to a Wayland program's; a window typed as a
// tooltip maps there as a popup of the Notes window, which takes none and sits where it was put,
// next to the button. (GNOME keeps it from an X11 window that asks for none.)
Qt::WindowType headingMenuType()
{
    const ShortcutDesktop desktop = shortcutDesktopFromEnvironment();
    if (desktop == ShortcutDesktop::sway
        || (desktop == ShortcutDesktop::gnome && QGuiApplication::platformName() == QLatin1StringView("wayland")))
        return Qt::ToolTip;
    return Qt::Tool;
}

} // namespace

NoteHeadingMenu::NoteHeadingMenu(NotesCoordinator& coordinator, QWidget* parent)
    : QWidget(parent, headingMenuType() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_coordinator(coordinator)
{
    // The menu never takes the keyboard: the editor keeps it while the menu shows.
    setObjectName(QStringLiteral("noteHeadingMenu"));
    setAccessibleName(formattingText("Heading"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    // The size has to be fixed before the mask is built, which reads rect(), and before the caps
    // are placed by rowRect().
    setFixedSize(kWidth, kHeight);
    // Rounded by a mask: without a compositor a translucent window shows black corners.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    // Each row's shortcut as key caps at its trailing end; clicks and hover go to the row.
    for (int index = 0; index < static_cast<int>(rows().size()); ++index) {
        auto* caps = new QWidget(this);
        caps->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* capsRow = new QHBoxLayout(caps);
        capsRow->setContentsMargins(0, 0, 0, 0);
        capsRow->setSpacing(2);
        // "Ctrl+Alt+1" splits into three chips: Ctrl, Alt and 1. A shortcut on the plus key itself
        // would not survive this split.
        for (const QString& key : rows()[static_cast<std::size_t>(index)].shortcut.split(u'+')) {
            auto* chip = new KeyCapChip(key, KeyCapChip::Style::outline, KeyCapChip::Scale::standard, std::nullopt, caps);
            chip->setDark(barIsDark(palette()));
            capsRow->addWidget(chip);
        }
        // Gives the caps their real width, which the right alignment below depends on.
        caps->adjustSize();
        const QRect area = rowRect(index);
        // QRect::right() is left + width - 1, so the + 1 makes up for it and leaves exactly 8
        // pixels between the caps and the row's edge.
        caps->move(area.right() - 8 - caps->width() + 1, area.center().y() - caps->height() / 2);
        m_keyCaps.push_back(caps);
    }
    m_subscriptions.push_back(m_coordinator.formatting.observe([this](const auto&) {
        const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
        update();
        kit::notifyPaintedListChanged(this, told);
    }));
    kit::preparePaintedListAccessibility(this);
}

// Describes one painted row to assistive technology, as the rows are not widgets. An index out of
// range yields a default row. An empty heading level equals no row's level, not even 0 for Text,
// so nothing is then selected.
kit::PaintedListRow NoteHeadingMenu::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    if (index < 0 || index >= accessibleRowCount())
        return out;
    const Row& row = rows()[static_cast<std::size_t>(index)];
    out.label = row.title;
    out.selected = m_coordinator.formatting.value().headingLevel == row.level;
    out.rect = rowRect(index);
    return out;
}

// Aligns the menu's left edge with the button's and leaves a gap of 4 pixels: a button whose top
// is at y 500 puts the menu's top at 496 - kHeight. The hovered row is cleared so that no
// highlight remains from an earlier showing.
void NoteHeadingMenu::showAbove(const QWidget& button)
{
    const QPoint corner = button.mapToGlobal(QPoint(0, 0));
    move(corner.x(), corner.y() - 4 - kHeight);
    m_hovered = -1;
    show();
    raise();
}

// The single source of row geometry for painting, hit testing, key caps and accessibility. Rows
// start 6 pixels in and are 1 pixel apart, so row 2 begins at 6 + 2 * (kRowHeight + 1).
QRect NoteHeadingMenu::rowRect(int row) const
{
    return {6, 6 + row * (kRowHeight + 1), kWidth - 12, kRowHeight};
}

// Returns -1 in the margins and in the gaps between rows, where there is neither highlight nor
// choice.
int NoteHeadingMenu::rowAt(QPoint point) const
{
    for (int row = 0; row < static_cast<int>(rows().size()); ++row)
        if (rowRect(row).contains(point))
            return row;
    return -1;
}

void NoteHeadingMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colors = palette();
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(card, colors.color(QPalette::Window));
    painter.setPen(QPen(barOverlay(colors, 0.12, 0.1), 1));
    painter.drawPath(card);
    const std::optional<int> current = m_coordinator.formatting.value().headingLevel;
    for (int index = 0; index < static_cast<int>(rows().size()); ++index) {
        const Row& row = rows()[static_cast<std::size_t>(index)];
        const QRect area = rowRect(index);
        if (index == m_hovered) {
            QPainterPath highlight;
            highlight.addRoundedRect(QRectF(area), 10, 10);
            painter.fillPath(highlight, barOverlay(colors, 0.1, 0.09));
        }
        // The mark is 14 wide, centred in a slot of 20 that starts 8 pixels into the row. Titles
        // begin after that slot whether or not it is filled, so they line up.
        if (current == row.level)
            kit::drawSymbol(painter, QStringLiteral("checkmark"), QRectF(area.left() + 8 + 3, area.center().y() - 7, 14, 14),
                            barOverlay(colors, 0.7, 0.7), 500);
        painter.setFont(font());
        painter.setPen(colors.color(QPalette::WindowText));
        const int titleLeft = area.left() + 8 + 20 + 8;
        const int capsLeft = m_keyCaps[static_cast<std::size_t>(index)]->x();
        // The title ends 6 pixels before the key caps and is elided to that width; the lower bound
        // of 0 keeps wide caps from producing a negative width.
        const QRect title(titleLeft, area.top(), std::max(0, capsLeft - 6 - titleLeft), area.height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(row.title, Qt::ElideRight, title.width()));
    }
}

// Repaints only when the pointer crosses into another row or a gap. Mouse tracking, turned on in
// the constructor, brings these events without a button held.
void NoteHeadingMenu::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (std::exchange(m_hovered, row) != row)
        update();
}

void NoteHeadingMenu::leaveEvent(QEvent*)
{
    if (std::exchange(m_hovered, -1) != -1)
        update();
}

// Each chip holds its own dark flag and has to be told of a new palette. The painted parts read
// the palette whenever they are drawn.
void NoteHeadingMenu::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        for (QWidget* caps : m_keyCaps)
            for (auto* chip : caps->findChildren<KeyCapChip*>())
                chip->setDark(barIsDark(palette()));
}

// The row under the pointer at release is the one that counts, so a press dragged to another row
// chooses that other row.
void NoteHeadingMenu::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || row < 0)
        return;
    choose(row);
}

QStringList NoteHeadingMenu::accessibleRowActions(int index) const
{
    if (index < 0 || index >= accessibleRowCount())
        return {};
    return {QAccessibleActionInterface::pressAction()};
}

// Checks name and range before choose(), which indexes the table without a check of its own.
void NoteHeadingMenu::performAccessibleRowAction(int index, const QString& name)
{
    if (name == QAccessibleActionInterface::pressAction() && index >= 0 && index < accessibleRowCount())
        choose(index);
}

// Shared end of the mouse and accessibility paths; row must be a valid index. The menu's dismissal
// is requested through the coordinator before the action is performed, and Text goes out as
// heading level 0.
void NoteHeadingMenu::choose(int row)
{
    const int level = rows()[static_cast<std::size_t>(row)].level;
    m_coordinator.dismissHeadingMenu();
    m_coordinator.perform(NoteEditAction::heading(level));
}

} // namespace kv
