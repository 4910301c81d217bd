/*
 * Shows one meeting in the palette and carries out its commands. MeetingDetailsScreen holds no
 * meeting of its own: content() and the commands call meeting() afresh, and an empty answer leads
 * to the "no longer available" list or to a command that does nothing. Otherwise content() creates
 * a MeetingDetailsView, which copies the event and details so that build() can run again when the
 * look or interface size changes. The helper widgets paint marks and rules in their own margins,
 * and the accessibility factories recognise them by C++ type, attendee rows by object name as
 * well.
 */
#include "calendar/ui/meeting_details_screen.h"

#include "calendar/meeting_times.h"
#include "calendar/ui/schedule_list_view.h"
#include "calendar/ui/schedule_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace kv {
namespace {

using Response = MeetingDetails::Attendee::Response;

// Looks the text up in the "Calendar" translation context; a text without a translation comes back
// as it was passed.
QString detailsText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

// A line whose leading mark (a symbol, or a calendar's colour dot) is painted in its own margin
// beside what the line holds: assistive technology meets the words alone, with no unnamed
// picture before them.
class MarkedLine final : public QWidget {
public:
    enum class Align { centre, top };
    // The left margin reserves the room the mark is painted in: a side of 22 with a gap of 12
    // starts the contents at 34. The minimum height keeps the mark whole when the contents are
    // lower than it.
    MarkedLine(QString symbol, QColor color, double side, double gap, Align align, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_color(color), m_side(side), m_align(align)
    {
        if (!m_symbol.isEmpty())
            setObjectName(QStringLiteral("symbol:") + m_symbol);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(int(std::lround(side + gap)), 0, 0, 0);
        m_layout->setSpacing(0);
        setMinimumHeight(int(std::lround(side)));
    }
    QHBoxLayout* line() const { return m_layout; }
    // A mark aligned to the top sits in the middle of the first line of this height.
    void setFirstLineHeight(double height) { m_firstLine = height; }
    const QString& symbol() const { return m_symbol; }
    // Where the mark is drawn, in the line's coordinates.
    QRectF markRect() const
    {
        // Centred, the mark follows the current height of the line. At the top, a first line of 20
        // and a side of 17 put it at 1.5; while no first line height is set the difference is
        // negative and the mark stays at 0.
        const double top = m_align == Align::centre ? (height() - m_side) / 2 : std::max(0.0, (m_firstLine - m_side) / 2);
        return QRectF(0, top, m_side, m_side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The empty name is what selects the dot, so both kinds of mark share markRect() and the
        // same margin.
        if (!m_symbol.isEmpty()) {
            kit::drawSymbol(painter, m_symbol, markRect(), m_color);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(markRect());
    }

private:
    QString m_symbol; // empty: a colour dot
    QColor m_color;
    double m_side;
    Align m_align;
    double m_firstLine = 0;
    QHBoxLayout* m_layout = nullptr;
};

// A section's title, read as a heading, with the section's one-point rule drawn across the width
// 4 below it (a line, not an element of its own).
class SectionTitle final : public QLabel {
public:
    SectionTitle(const QString& title, const QFont& font, const QColor& color, const QColor& rule, double gap, QWidget* parent)
        : QLabel(title, parent), m_rule(rule)
    {
        setObjectName(QStringLiteral("sectionHeading"));
        setFont(font);
        setTextFormat(Qt::PlainText);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The bottom margin holds both the gap and the rule: a gap of 4 reserves 5, which leaves 4
        // clear under the text and the last row of pixels for ruleRect().
        setContentsMargins(0, 0, 0, int(std::lround(gap)) + 1);
    }
    QRect ruleRect() const { return QRect(0, height() - 1, width(), 1); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(ruleRect(), m_rule);
    }

private:
    QColor m_rule;
};

// Reports the Heading role, which is also how section() tells this interface from the one a plain
// label gets.
class SectionHeadingAccessible final : public QAccessibleWidget {
public:
    explicit SectionHeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* sectionHeadingFactory(const QString&, QObject* object)
{
    // SectionTitle declares no Q_OBJECT, so its type is tested with dynamic_cast. The test fails
    // while the QLabel part is still being constructed. Null lets Qt go on to its other factories,
    // which matters because this one is installed for the whole application.
    auto* title = dynamic_cast<SectionTitle*>(object);
    return title ? new SectionHeadingAccessible(title) : nullptr;
}

// An attendee row is one element that says its name, role and answer together: its labels are
// not read again one by one after it.
class AttendeeAccessible final : public QAccessibleWidget {
public:
    explicit AttendeeAccessible(QWidget* row) : QAccessibleWidget(row, QAccessible::StaticText) {}
    // This and the next two overrides must agree that there are no children; a count of 0 beside a
    // child that can still be reached would let the labels be read after the row.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* attendeeFactory(const QString&, QObject* object)
{
    auto* row = qobject_cast<QWidget*>(object);
    // The name is needed because the header, the location and the calendar dot are MarkedLine
    // widgets too. It is set only after construction, so an earlier query is refused here and
    // attendeeRow() has to clear away whatever interface was made instead.
    return row && row->objectName() == QLatin1String("attendee") && dynamic_cast<MarkedLine*>(row) ? new AttendeeAccessible(row)
                                                                                                    : nullptr;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool selectable = true)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Titles, names, locations and notes are shown as they were written: plain text keeps
    // characters that look like markup from being interpreted.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    // Labels created with selectable false, the organizer mark and the answer, keep the normal
    // cursor and cannot be selected.
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

// A pending answer leaves the switch and takes the fallback below it. There is no default label,
// so a compiler can warn when an enumerator is added; responseSymbol() and responseLabel() are
// built the same way and need the new case as well.
QColor responseColor(Response response, const kit::KitEnvironment& env)
{
    switch (response) {
    case Response::accepted: return env.color(kit::DesignTokens::systemGreen());
    case Response::tentative: return env.color(kit::DesignTokens::systemOrange());
    case Response::declined: return env.color(kit::DesignTokens::systemRed());
    case Response::pending: break;
    }
    return env.color(kit::DesignTokens::textTertiary());
}

// A section's stack: the title over a one-point rule across the width.
QVBoxLayout* section(const QString& title, QWidget* parent, QVBoxLayout* into, const kit::KitEnvironment& env)
{
    // This space is added to the stack's own spacing, so sections stand further apart than the
    // lines inside them.
    into->addSpacing(int(env.scaled(12)));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(int(env.scaled(4)));
    // The static initialiser runs once, at the first section built, so rebuilding the view does
    // not install the factory again. It must come before the query below, which relies on the
    // factory.
    [[maybe_unused]] static const bool headings = (QAccessible::installFactory(sectionHeadingFactory), true);
    auto* heading = new SectionTitle(title, env.font(kit::DesignTokens::subheadlineMediumFont), env.color(kit::DesignTokens::textTertiary()),
                                     env.color(kit::DesignTokens::separator()), env.scaled(4), parent);
    // An interface made while the title was still a plain label is a plain text's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(heading); made && made->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The returned stack belongs to the layout it is added to; callers only append their widgets
    // under the heading.
    stack->addWidget(heading);
    into->addLayout(stack);
    return stack;
}

QWidget* attendeeRow(const MeetingDetails::Attendee& attendee, QWidget* parent, const kit::KitEnvironment& env)
{
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    // The mark is sized from the text beside it, so it grows with the interface size: a body line
    // of 20 gives a side of 17.
    const double side = QFontMetricsF(body).height() * 0.85;
    [[maybe_unused]] static const bool combined = (QAccessible::installFactory(attendeeFactory), true);
    auto* row = new MarkedLine(MeetingDetailsView::responseSymbol(attendee.response), responseColor(attendee.response, env), side,
                               env.scaled(6), MarkedLine::Align::centre, parent);
    // Replaces the "symbol:" name from the constructor and has to be set before the query below,
    // since attendeeFactory() goes by it.
    row->setObjectName(QStringLiteral("attendee"));
    // An interface made while the row was still nameless is a plain widget's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(row); made && !dynamic_cast<AttendeeAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QHBoxLayout* layout = row->line();
    layout->setSpacing(int(env.scaled(6)));
    layout->addWidget(textLabel(attendee.name, body, env.color(kit::DesignTokens::textPrimary()), row), 0, Qt::AlignVCenter);
    // Collected along with the labels because assistive technology gets only this text: an
    // organizer who accepted is read as the name followed by ", Organizer, Accepted". A label
    // added to the row has to be added here too.
    QString accessible = attendee.name;
    if (attendee.isOrganizer) {
        const QString organizer = detailsText("Organizer");
        layout->addWidget(textLabel(organizer, callout, env.color(kit::DesignTokens::textTertiary()), row, false), 0, Qt::AlignVCenter);
        accessible += QStringLiteral(", ") + organizer;
    }
    // The stretch pushes the answer to the right edge; the fixed space keeps it apart from the
    // name when the stretch has shrunk to nothing.
    layout->addSpacing(int(env.scaled(8)));
    layout->addStretch(1);
    const QString label = MeetingDetailsView::responseLabel(attendee.response);
    layout->addWidget(textLabel(label, callout, env.color(kit::DesignTokens::textSecondary()), row, false), 0, Qt::AlignVCenter);
    row->setAccessibleName(accessible + QStringLiteral(", ") + label);
    return row;
}

} // namespace

// MARK: screen

std::optional<MeetingEvent> MeetingDetailsScreen::meeting() const
{
    // The lookup can fail at two points: the store has no details, or no longer has the event they
    // name. The result is a value, so a caller can go on using it while the store changes.
    CalendarStore& store = m_context.coordinator().store();
    if (!store.details())
        return std::nullopt;
    return store.meeting(store.details()->meetingID());
}

QString MeetingDetailsScreen::primaryActionTitle() const
{
    const auto shown = meeting();
    // With no meeting the title is "Open in Calendar" as well, although activate() then does
    // nothing.
    return shown && shown->link ? detailsText("Join Meeting") : detailsText("Open in Calendar");
}

std::optional<PopoverMenuContent> MeetingDetailsScreen::actionMenuModel(std::int64_t) const
{
    const auto shown = meeting();
    if (!shown)
        return std::nullopt;
    PopoverMenuContent menu;
    menu.header = shown->title;
    menu.items = meetingMenuItems(*shown, m_context.coordinator());
    return menu;
}

void MeetingDetailsScreen::activate(std::int64_t)
{
    if (const auto shown = meeting())
        m_context.coordinator().join(*shown, false);
}

bool MeetingDetailsScreen::commandActivate(std::int64_t)
{
    const auto shown = meeting();
    // True is returned only once the meeting has been handed to copyLink(); a meeting without a
    // link leaves the command unhandled.
    if (!shown || !shown->link)
        return false;
    m_context.coordinator().copyLink(*shown);
    return true;
}

bool MeetingDetailsScreen::rowCommand(const PaletteRowCommand& command, std::int64_t)
{
    // Other kinds of command and other chords are turned down before the store is asked for the
    // meeting.
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord || *chord != PaletteChordCommand::commandO)
        return false;
    const auto shown = meeting();
    if (!shown)
        return false;
    CalendarCoordinator& coordinator = m_context.coordinator();
    // The palette is dismissed first, then the calendar opens. The event was copied into shown
    // beforehand, so the second call does not need the details to be in the store still.
    coordinator.dismissPaletteForAction();
    coordinator.openInCalendar(*shown);
    return true;
}

QWidget* MeetingDetailsScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    CalendarStore& store = m_context.coordinator().store();
    const auto shown = meeting();
    if (!shown) {
        // A schedule list without rows paints its empty state, which serves as the message here;
        // the object name replaces the one the list gives itself.
        auto* empty = new ScheduleListView(m_context.kit, parent);
        empty->setObjectName(QStringLiteral("meeting-details-empty"));
        empty->setEmpty(detailsText("This meeting is no longer available"), QString());
        return empty;
    }
    // details() can be dereferenced because meeting() returns an event only when they are set.
    auto* view = new MeetingDetailsView(m_context.kit, *shown, *store.details(), parent);
    if (m_context.scheduler)
        new kit::ThinScrollbar(view, m_context.kit, *m_context.scheduler);
    return view;
}

// MARK: view

QString MeetingDetailsView::responseSymbol(Response response)
{
    switch (response) {
    case Response::accepted: return QStringLiteral("checkmark.circle.fill");
    case Response::tentative: return QStringLiteral("questionmark.circle.fill");
    case Response::declined: return QStringLiteral("xmark.circle.fill");
    case Response::pending: break;
    }
    return QStringLiteral("circle.dashed");
}

QString MeetingDetailsView::responseLabel(Response response)
{
    switch (response) {
    case Response::accepted: return detailsText("Accepted");
    case Response::tentative: return detailsText("Maybe");
    case Response::declined: return detailsText("Declined");
    case Response::pending: break;
    }
    return detailsText("No response");
}

QString MeetingDetailsView::subtitleText(const MeetingEvent& meeting, const QLocale& locale)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    return meetingDayLabel(meeting.start, locale) + separator + meetingTimeRangeText(meeting, locale) + separator + meeting.calendarName;
}

MeetingDetailsView::MeetingDetailsView(kit::KitEnvironment& env, const MeetingEvent& meeting, const MeetingDetails& details, QWidget* parent)
    : QScrollArea(parent), m_kit(env), m_meeting(meeting), m_details(details)
{
    setObjectName(QStringLiteral("meeting-details"));
    kit::preparePaintedList(this, env);
    // The body follows the width of the viewport, which is what the wrapped title, location and
    // notes break their lines to.
    setWidgetResizable(true);
    build();
    // The palette keeps the body it was given while the look or the interface size changes.
    kit::followEnvironment(this, env, [this] {
        // Replacing the body sends the scroll bar back to 0, so the offset is read before build()
        // and restored after it. If the new body is shorter, the bar limits the value to its new
        // range.
        const int offset = verticalScrollBar()->value();
        build();
        verticalScrollBar()->setValue(offset);
    });
}

void MeetingDetailsView::build()
{
    kit::KitEnvironment& env = m_kit;
    const MeetingEvent& meeting = m_meeting;
    const MeetingDetails& details = m_details;
    // Created without a parent: setWidget() below takes ownership and deletes the body of the
    // previous build, so no pointer into a body may be kept across a rebuild.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("meeting-details-body"));
    auto* stack = new QVBoxLayout(body);
    stack->setSpacing(int(env.scaled(8)));
    stack->setContentsMargins(int(env.scaled(20)), int(env.scaled(8)), int(env.scaled(20)), int(env.scaled(20)));

    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont bodyFont = env.font(kit::DesignTokens::bodyFont);

    // Header: the service's symbol, the title and the day, time and calendar.
    auto* header = new MarkedLine(meetingSymbolName(meeting), secondary, env.scaled(22), env.scaled(12), MarkedLine::Align::centre, body);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(int(env.scaled(4)));
    auto* title = textLabel(meeting.title, env.font(kit::FontToken{kit::TextStyle::title, QFont::DemiBold}),
                            env.color(kit::DesignTokens::textPrimary()), body);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* subtitleLabel = textLabel(subtitleText(meeting, QLocale()), env.font(kit::DesignTokens::calloutFont), secondary, body);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    // The dot takes 8 and its gap 6, so the subtitle starts 14 in. Without a calendar colour the
    // bare label is added and no margin is left for a missing dot.
    if (const auto& c = meeting.calendarColor) {
        auto* subtitle = new MarkedLine(QString(), QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)), env.scaled(8),
                                        env.scaled(6), MarkedLine::Align::centre, body);
        subtitle->setObjectName(QStringLiteral("calendarDot"));
        subtitle->line()->addWidget(subtitleLabel, 0, Qt::AlignVCenter);
        subtitle->line()->addStretch(1);
        titles->addWidget(subtitle);
    } else {
        titles->addWidget(subtitleLabel);
    }
    header->line()->addLayout(titles, 1);
    stack->addWidget(header);

    if (details.location()) {
        stack->addSpacing(int(env.scaled(12)));
        // The pin on the location's first line.
        const double pin = QFontMetricsF(bodyFont).height() * 0.85;
        auto* row = new MarkedLine(QStringLiteral("mappin.and.ellipse"), secondary, pin, env.scaled(6), MarkedLine::Align::top, body);
        auto* location = textLabel(*details.location(), bodyFont, env.color(kit::DesignTokens::textPrimary()), body);
        location->setObjectName(QStringLiteral("location"));
        location->setWordWrap(true);
        // Measured with the label's own font, so the pin stays centred on the first line however
        // many lines the location wraps to. The top alignment below keeps that line where the pin
        // expects it.
        row->setFirstLineHeight(QFontMetricsF(bodyFont).height());
        row->line()->addWidget(location, 1, Qt::AlignTop);
        stack->addWidget(row);
    }
    // The heading is created only when there is someone to list, so no empty section appears; the
    // notes below follow the same rule.
    if (!details.attendees().empty()) {
        QVBoxLayout* attendees = section(detailsText("Attendees"), body, stack, env);
        for (const MeetingDetails::Attendee& attendee : details.attendees())
            attendees->addWidget(attendeeRow(attendee, body, env));
    }
    if (details.notes()) {
        QVBoxLayout* description = section(detailsText("Description"), body, stack, env);
        auto* notes = textLabel(*details.notes(), bodyFont, secondary, body);
        notes->setObjectName(QStringLiteral("notes"));
        notes->setWordWrap(true);
        description->addWidget(notes);
    }
    // A body shorter than the viewport is stretched to fill it; this takes up the surplus, which
    // would otherwise spread the sections apart.
    stack->addStretch(1);
    // Called once the layout is complete. It also switches on the body's background filling, so
    // the line that switches it off has to stay after it.
    setWidget(body);
    // The palette's backdrop shows through: the scroll area would fill the body otherwise.
    body->setAutoFillBackground(false);
}

} // namespace kv
