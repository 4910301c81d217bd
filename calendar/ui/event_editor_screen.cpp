/*
 * Builds the editor's form and passes the palette's footer, Tab and Return calls on to the
 * coordinator and its current session. Data goes in a circle: a field writes to the
 * EventEditorSession, the session notifies, and sync copies the draft and the focused field back
 * to the widgets. A form can be replaced at any rendering, so what has to outlast it is kept in
 * the session or in the context's chevrons. The choices open through the context's openInputMenu
 * where that is set, and in a QMenu otherwise.
 */
#include "calendar/ui/event_editor_screen.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/editor_keys.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <span>

namespace kv {
namespace {

using Field = EventEditorSession::Field;

// The text has to be the literal the translations are keyed by; a text without a translation comes
// back unchanged.
QString editorText(const char* text)
{
    return QCoreApplication::translate("EventEditor", text);
}

// A field that shows the chosen value and a chevron, and lists the choices in a menu below itself:
// a click opens it, and so do Return, Space and Down Arrow while it has the keyboard. The chevron's
// turn is the editor's, kept across the forms the palette builds.
class ChoiceControl final : public QAbstractButton {
public:
    ChoiceControl(kit::KitEnvironment& environment, kit::ChevronTurn& turn, QWidget* parent)
        : QAbstractButton(parent), m_environment(environment), m_turn(turn)
    {
        // Takes the keyboard on a click as well as by Tab, since the keys that open the menu
        // arrive only with focus.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The same sum as for the title's input in the form, so the three fields stay equally
        // high.
        setFixedHeight(int(environment.scaled(36) - environment.scaled(2)));
        // The turn outlives this control. With this as the receiver, the connection ends when the
        // control is deleted.
        connect(&m_turn, &kit::ChevronTurn::changed, this, qOverload<>(&QWidget::update));
        // The callback is looked up at the click because the form assigns it only after
        // construction.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (open)
                open();
        });
    }
    std::function<void()> open;
    std::function<void(bool)> focusChanged;

    double chevronAngle() const { return m_turn.angle(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int inset = int(m_environment.scaled(12));
        const QRect area = rect().adjusted(inset, 0, -inset, 0);
        painter.setFont(font());
        painter.setPen(m_environment.color(kit::DesignTokens::textPrimary()));
        const int side = int(m_environment.scaled(11));
        // Keeps the text clear of the chevron: with an inset of 12 and a side of 11, it ends 11 +
        // 6 = 17 before the area's right edge.
        painter.drawText(area.adjusted(0, 0, -side - inset / 2, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The image is made at the pixel ratio rounded to a whole number and drawn into a box of
        // the logical size: at a ratio of 1.5 the factor is 2, so a side of 11 gets 22 pixels.
        const QImage chevron = kit::symbolImage(QStringLiteral("chevron.down"), m_environment.color(kit::DesignTokens::textSecondary()),
                                                side * int(devicePixelRatioF() + 0.5));
        const QPointF centre(area.right() - side / 2.0, area.center().y() + 0.5);
        painter.translate(centre);
        // The turn is kept in radians and QPainter takes degrees, so an angle of pi draws the
        // chevron upside down. The origin already lies at the chevron's centre, which makes it
        // turn in place.
        painter.rotate(m_turn.angle() * 180.0 / M_PI);
        painter.drawImage(QRectF(-side / 2.0, -side / 2.0, side, side), chevron);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Enter on the number pad arrives with KeypadModifier and still counts as plain. With
        // Ctrl, Shift or Alt held, the key goes to the base class instead.
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        // Taken before QAbstractButton sees the press: it would click on Space only at the release
        // and use Down Arrow to move between buttons. As the base class never notes the press, the
        // release of Space does not open the menu a second time.
        if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Down)) {
            if (open)
                open();
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        if (focusChanged)
            focusChanged(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        if (focusChanged)
            focusChanged(false);
    }
    // Switches off Qt's own Tab chain for this control; the session decides which field comes
    // next, by way of EditorKeys.
    bool focusNextPrevChild(bool) override { return false; }

private:
    kit::KitEnvironment& m_environment;
    kit::ChevronTurn& m_turn;
};

// One rendering of a session. The form shares ownership of the session, so the draft stays valid
// even after the coordinator has let go of it. The coordinator and the context are plain
// references and have to outlive the form.
class EventEditorForm final : public QWidget {
public:
    EventEditorForm(CalendarCoordinator& coordinator, std::shared_ptr<EventEditorSession> session, EventEditorScreenContext& context,
                    QWidget* parent)
        : QWidget(parent), m_coordinator(coordinator), m_session(std::move(session)), m_context(context)
    {
        kit::KitEnvironment& env = context.kit;
        setObjectName(QStringLiteral("eventEditor"));

        // The callbacks create the event, close the editor and move between the fields. They
        // capture the coordinator and the session but not this, so they need nothing of the form
        // while they run. The filter has no effect until it is installed on the three fields
        // below.
        auto* keys = new kit::EditorKeys({[c = &coordinator] { c->createEvent(); }, [c = &coordinator] { c->closeEditor(); },
                                          [session = m_session](QObject*, bool backward) {
                                              session->moveFocus(backward);
                                              return true;
                                          }},
                                         this);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the body take the viewport's size when there is room, so the stretch at the end can
        // absorb the spare height.
        scroll->setWidgetResizable(true);
        // The scroll area must not become a stop for the keyboard beside the three fields.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        // The form fades into the palette's edges while it can scroll.
        new kit::EdgeDissolveMask(scroll, env);
        outer->addWidget(scroll);
        auto* body = new QWidget(scroll);
        scroll->setWidget(body);
        body->setAutoFillBackground(false); // the palette's material shows through
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(int(2 * env.scaled(28)), int(env.scaled(8)), int(2 * env.scaled(28)), int(env.scaled(8)));
        layout->setSpacing(int(env.scaled(20)));
        const QFont bodyFont = env.font(kit::DesignTokens::bodyFont);

        m_title = new kit::FormTextInput(env);
        m_title->setObjectName(QStringLiteral("eventTitle"));
        m_title->setPlaceholderText(editorText("Event title"));
        m_title->setAccessibleName(editorText("Event title"));
        m_title->setFixedHeight(int(env.scaled(36) - env.scaled(2)));
        m_title->setBoundText(m_session->draft().title);
        m_title->moveFocus = [session = m_session](bool backward) { session->moveFocus(backward); };
        m_titleChrome = new kit::FormFieldChrome(m_title, env);
        layout->addWidget(new kit::FormRow(editorText("Title"), m_titleChrome, kit::FormRowAlignment::center, std::nullopt, env, body));

        m_start = makeChoice(Field::start, editorText("Start"), QStringLiteral("eventStart"));
        m_startChrome = new kit::FormFieldChrome(m_start, env);
        layout->addWidget(new kit::FormRow(editorText("Start"), m_startChrome, kit::FormRowAlignment::center, std::nullopt, env, body));
        m_duration = makeChoice(Field::duration, editorText("Duration"), QStringLiteral("eventDuration"));
        m_durationChrome = new kit::FormFieldChrome(m_duration, env);
        layout->addWidget(
            new kit::FormRow(editorText("Duration"), m_durationChrome, kit::FormRowAlignment::center, std::nullopt, env, body));

        auto* note = new QLabel(editorText("The event will be added to your default calendar."));
        note->setObjectName(QStringLiteral("eventNote"));
        note->setWordWrap(true);
        note->setFont(env.font(kit::DesignTokens::calloutFont));
        QPalette colours = note->palette();
        colours.setColor(QPalette::WindowText, env.color(kit::DesignTokens::textSecondary()));
        note->setPalette(colours);
        layout->addWidget(new kit::FormRow(QString(), note, kit::FormRowAlignment::center, std::nullopt, env, body));
        layout->addStretch(1);
        // The key filter goes on the fields themselves, because they are the widgets that receive
        // the key presses.
        for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_duration)}) {
            w->setFont(bodyFont);
            w->installEventFilter(keys);
        }

        // textEdited reports what the user changes and, unlike textChanged, stays silent on
        // setText.
        connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setTitle(text); });
        // Losing the keyboard leaves the session's field as it is: the palette takes the focus back
        // to it when it shows again, and two renderings of one session never take turns with it.
        connect(m_title, &kit::FormTextInput::focusChanged, this, [this](bool focused) {
            // A focus event on a form that is not visible must not change the field the session
            // remembers.
            if (focused && isVisible())
                m_session->setFocusedField(Field::title);
        });
        // Each change of the session, whether it came from this form or from elsewhere, ends up in
        // sync.
        m_subscription = m_session->observe([this] { sync(); });
        // The two choice controls have no text until this first call.
        sync();
        // The palette builds a new form when its input menu opens or closes: the chevron of the
        // control the menu hangs below turns, and turns back once it has gone.
        if (m_context.openInputMenu)
            for (const Field field : {Field::start, Field::duration})
                showMenuOpen(field, openBelow(field));
        // After the palette has placed its own focus for this rendering.
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }

private:
    // The control starts without a parent and joins the form through the chrome the caller puts
    // around it. Its turn comes from the shared chevrons, so a rebuilt control goes on from the
    // angle the previous one had.
    ChoiceControl* makeChoice(Field field, const QString& title, const QString& name)
    {
        auto* control = new ChoiceControl(m_context.kit, m_context.chevrons->turn(field), nullptr);
        control->setObjectName(name);
        control->setAccessibleName(title);
        control->open = [this, field] { openChoiceMenu(field); };
        control->focusChanged = [this, field](bool focused) {
            if (focused && isVisible())
                m_session->setFocusedField(field);
        };
        return control;
    }

    // The spans view the constant lists without copying them. All values are minutes: an offset
    // from now for Start, a length for Duration.
    std::span<const std::int64_t> choices(Field field) const
    {
        return field == Field::start ? std::span<const std::int64_t>(eventStartChoices) : std::span<const std::int64_t>(eventDurationChoices);
    }
    // Words values outside the lists too: a duration of 90 reads "1 hr, 30 min".
    static QString valueText(Field field, std::int64_t minutes)
    {
        return field == Field::start ? eventStartText(minutes) : eventMinutesText(minutes, QLocale());
    }
    std::int64_t value(Field field) const
    {
        return field == Field::start ? m_session->draft().startOffsetMinutes : m_session->draft().durationMinutes;
    }
    ChoiceControl* control(Field field) const { return field == Field::start ? m_start : m_duration; }

    // Without the callback, motion is not reduced.
    bool reduceMotion() const { return m_context.reduceMotion && m_context.reduceMotion(); }

    // Whether the palette's input menu hangs below the frame `field`'s control opened it from.
    bool openBelow(Field field) const
    {
        const auto open = m_context.openMenuFrame ? m_context.openMenuFrame() : std::nullopt;
        // For a field whose menu was never opened, the look-up adds an empty entry, and that
        // counts as not open.
        const auto& mine = m_context.chevrons->menuFrames[field];
        // The frame is the only link between the palette's menu and a field, so openMenuFrame has
        // to report the rectangle that was handed to openInputMenu.
        return open && mine && *open == *mine;
    }

    void showMenuOpen(Field field, bool isOpen)
    {
        bool& shown = m_context.chevrons->shownOpen[field];
        // Acts on a change only, so a form rebuilt while the menu stays open leaves a turn under
        // way alone. A field seen for the first time starts as false, that is closed.
        if (shown == isOpen)
            return;
        shown = isOpen;
        m_context.chevrons->turn(field).setOpen(isOpen, reduceMotion());
    }

    void openChoiceMenu(Field field)
    {
        // One toolkit menu at a time; m_menu is cleared when that menu hides.
        if (m_menu)
            return;
        // Done before the menu opens, so that applyFocus finds this field when the keyboard comes
        // back.
        m_session->setFocusedField(field);
        const std::int64_t current = value(field);
        if (m_context.openInputMenu) {
            // The palette's own input menu, trailing-aligned below the control, the current value
            // highlighted (the first choice for a value the list lacks).
            PopoverMenuContent content;
            // Stays -1 for a value the list lacks, and std::max below turns that into 0. A start
            // of 30 among Now, 15 min, 30 min and 1 hr gives 2.
            int selected = -1;
            for (const std::int64_t minutes : choices(field)) {
                kit::PopoverMenuItem item;
                item.title = valueText(field, minutes);
                item.icon = kit::PopoverMenuIcon::blank();
                // Holds the session and not this, because the form may have been rebuilt by the
                // time the item is chosen.
                item.action = [session = m_session, field, minutes] {
                    if (field == Field::start)
                        session->setStartOffsetMinutes(minutes);
                    else
                        session->setDurationMinutes(minutes);
                };
                // Read before the push_back, the size is the index this item is about to get.
                if (selected < 0 && minutes == current)
                    selected = int(content.items.size());
                content.items.push_back(std::move(item));
            }
            ChoiceControl* below = control(field);
            const QRectF frame(QPointF(below->mapTo(below->window(), QPoint(0, 0))), QSizeF(below->size()));
            // Stored before the menu opens: a form built from then on compares this frame in
            // openBelow to know whether its chevron is turned.
            m_context.chevrons->menuFrames[field] = frame;
            m_context.openInputMenu(std::move(content), frame, std::max(selected, 0));
            return;
        }
        auto* menu = new QMenu(this);
        menu->setObjectName(field == Field::start ? QStringLiteral("eventStartMenu") : QStringLiteral("eventDurationMenu"));
        // The menu deletes itself when it closes; as a child of the form it also goes if the form
        // is deleted first.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* currentAction = nullptr;
        for (const std::int64_t minutes : choices(field)) {
            // Unlike the palette's items, these may use this, since the menu cannot outlive the
            // form that is its parent.
            QAction* action = menu->addAction(valueText(field, minutes), this, [this, field, minutes] {
                if (field == Field::start)
                    m_session->setStartOffsetMinutes(minutes);
                else
                    m_session->setDurationMinutes(minutes);
            });
            if (!currentAction && minutes == current)
                currentAction = action;
        }
        // A value outside the list falls back to the first item; value(0) gives null instead of
        // failing when there is none.
        if (!currentAction)
            currentAction = menu->actions().value(0);
        menu->setActiveAction(currentAction);
        ChoiceControl* below = control(field);
        showMenuOpen(field, true);
        // Set before the popup, so that applyFocus leaves the keyboard to the menu from here on.
        m_menu = menu;
        connect(menu, &QMenu::aboutToHide, this, [this, field] {
            // Cleared first, because the menu object still exists at this point and applyFocus
            // does nothing while m_menu is set.
            m_menu = nullptr;
            showMenuOpen(field, false);
            // aboutToHide comes before the menu has gone, so the focus is taken back on the next
            // turn of the event loop.
            QTimer::singleShot(0, this, [this] { applyFocus(); });
        });
        menu->setMinimumWidth(below->width() / 2);
        // Lines up the right edges: a control 400 wide with a menu 200 wide puts the menu's left
        // edge at 200.
        menu->popup(below->mapToGlobal(QPoint(below->width() - menu->sizeHint().width(), below->height())), currentAction);
    }

    void sync()
    {

        const EventDraft& draft = m_session->draft();
        // While the user types, the input already holds the new text when the session notifies, so
        // it is written only when the title was changed elsewhere.
        if (m_title->text() != draft.title)
            m_title->setBoundText(draft.title);
        m_start->setText(valueText(Field::start, draft.startOffsetMinutes));
        // The accessible name is the field's title, so the chosen value goes into the description.
        m_start->setAccessibleDescription(m_start->text());
        m_duration->setText(valueText(Field::duration, draft.durationMinutes));
        m_duration->setAccessibleDescription(m_duration->text());
        const auto focused = m_session->focusedField();
        // The chromes follow the session's field and not the widgets' real focus, so the mark
        // stays on a control while its menu has the keyboard.
        m_titleChrome->setFocused(focused == Field::title);
        m_startChrome->setFocused(focused == Field::start);
        m_durationChrome->setFocused(focused == Field::duration);
        // Other changes, such as each typed letter, leave the keyboard where it is.
        if (m_applied != focused)
            applyFocus();
    }

    void applyFocus()
    {

        // Recorded before setFocus, whose focus event can lead back through setFocusedField into
        // sync. There m_applied already matches and the circle ends.
        m_applied = m_session->focusedField();
        QWidget* target = !m_applied ? nullptr : *m_applied == Field::start ? static_cast<QWidget*>(m_start)
                                             : *m_applied == Field::duration ? static_cast<QWidget*>(m_duration)
                                                                             : static_cast<QWidget*>(m_title);
        // The palette's input menu holds the keyboard while it hangs below a control.
        const bool paletteMenuOpen = m_context.openMenuFrame && m_context.openMenuFrame();
        // The keyboard stays put when no field is chosen, the form is hidden, the field already
        // has it or a menu of either kind is open. The field counts as applied all the same, so
        // the later tries come from the zero timers.
        if (target && isVisible() && !target->hasFocus() && !m_menu && !paletteMenuOpen)
            target->setFocus(Qt::TabFocusReason);
    }

    CalendarCoordinator& m_coordinator;
    std::shared_ptr<EventEditorSession> m_session;
    EventEditorScreenContext& m_context;
    kit::FormTextInput* m_title = nullptr;
    kit::FormFieldChrome* m_titleChrome = nullptr;
    ChoiceControl* m_start = nullptr;
    kit::FormFieldChrome* m_startChrome = nullptr;
    ChoiceControl* m_duration = nullptr;
    kit::FormFieldChrome* m_durationChrome = nullptr;
    // Empty while no toolkit menu is open.
    QPointer<QMenu> m_menu;
    // The field applyFocus last handled, empty if there was none; sync compares against it.
    std::optional<Field> m_applied;
    // Declared last and therefore destroyed first, before the form gives up its share of the
    // session.
    Subscription m_subscription;
};

} // namespace

// Defined here because the header only declares ChevronTurn, and the unique_ptrs in the map need
// the complete type to delete it.
EventEditorChevrons::EventEditorChevrons() = default;
EventEditorChevrons::~EventEditorChevrons() = default;

// Creates a field's turn on first use and returns the same object from then on. It lives on the
// heap and is not removed, so the reference a control keeps stays valid as long as these chevrons
// do.
kit::ChevronTurn& EventEditorChevrons::turn(EventEditorSession::Field field)
{
    auto& turn = m_turns[field];
    if (!turn)
        turn = std::make_unique<kit::ChevronTurn>();
    return *turn;
}

QString EventEditorScreen::primaryActionTitle() const
{
    return editorText("Create Event");
}

// An open session is enough here; whether its draft can be saved is left to
// isPrimaryActionEnabled.
bool EventEditorScreen::canActivate(std::int64_t) const
{
    return m_context.coordinator().editor().value() != nullptr;
}

// False without a session, and also while the draft cannot be saved, for example with a title of
// blanks.
bool EventEditorScreen::isPrimaryActionEnabled(std::int64_t) const
{
    const auto session = m_context.coordinator().editor().value();
    return session && session->canSave();
}

// Bound to the session open at the time of the call: one opened later is not followed. Without a
// session the result is an empty Subscription and the callback is never run.
Subscription EventEditorScreen::observeFooter(std::function<void()> callback) const
{
    const auto session = m_context.coordinator().editor().value();
    return session ? session->observe(std::move(callback)) : Subscription();
}

// Returns true even without a session, so the palette is told that Tab was handled either way.
bool EventEditorScreen::handlesTab(std::int64_t, bool backwards)
{
    if (const auto session = m_context.coordinator().editor().value())
        session->moveFocus(backwards);
    return true;
}

// The row number is ignored, as the screen has no rows. This is the same call the form's own keys
// make.
void EventEditorScreen::activate(std::int64_t)
{
    m_context.coordinator().createEvent();
}

bool EventEditorScreen::commandActivate(std::int64_t)
{
    m_context.coordinator().createEvent();
    return true;
}

// Makes a new widget for each call. Without a session the palette still gets an empty widget and
// not null; otherwise the form stays with the session that is open now.
QWidget* EventEditorScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    CalendarCoordinator& coordinator = m_context.coordinator();
    const auto session = coordinator.editor().value();
    if (!session)
        return new QWidget(parent);
    return new EventEditorForm(coordinator, session, m_context, parent);
}

} // namespace kv
