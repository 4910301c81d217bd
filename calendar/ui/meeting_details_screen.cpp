#include "calendar/ui/meeting_details_screen.h"

#include "calendar/meeting_times.h"
#include "calendar/ui/schedule_list_view.h"
#include "calendar/ui/schedule_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>

namespace kv {
namespace {

using Response = MeetingDetails::Attendee::Response;

QString detailsText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

// A symbol drawn at a fixed side in one colour.
class SymbolMark final : public QWidget {
public:
    SymbolMark(const QString& name, const QColor& color, double side, QWidget* parent)
        : QWidget(parent), m_name(name), m_color(color)
    {
        setObjectName(QStringLiteral("symbol:") + name);
        setFixedSize(int(std::lround(side)), int(std::lround(side)));
    }
    const QString& name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, m_name, rect(), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

class ColorDotMark final : public QWidget {
public:
    ColorDotMark(const QColor& color, double side, QWidget* parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(int(std::lround(side)), int(std::lround(side)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool selectable = true)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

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
    into->addSpacing(int(env.scaled(12)));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(int(env.scaled(4)));
    stack->addWidget(textLabel(title, env.font(kit::DesignTokens::subheadlineMediumFont), env.color(kit::DesignTokens::textTertiary()),
                               parent, false));
    auto* rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, env.color(kit::DesignTokens::separator()));
    rule->setPalette(palette);
    stack->addWidget(rule);
    into->addLayout(stack);
    return stack;
}

QWidget* attendeeRow(const MeetingDetails::Attendee& attendee, QWidget* parent, const kit::KitEnvironment& env)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("attendee"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(env.scaled(6)));
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const double side = QFontMetricsF(body).height() * 0.85;
    layout->addWidget(new SymbolMark(MeetingDetailsView::responseSymbol(attendee.response), responseColor(attendee.response, env), side, row),
                      0, Qt::AlignVCenter);
    layout->addWidget(textLabel(attendee.name, body, env.color(kit::DesignTokens::textPrimary()), row), 0, Qt::AlignVCenter);
    QString accessible = attendee.name;
    if (attendee.isOrganizer) {
        const QString organizer = detailsText("Organizer");
        layout->addWidget(textLabel(organizer, callout, env.color(kit::DesignTokens::textTertiary()), row, false), 0, Qt::AlignVCenter);
        accessible += QStringLiteral(", ") + organizer;
    }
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
    CalendarStore& store = m_context.coordinator().store();
    if (!store.details())
        return std::nullopt;
    return store.meeting(store.details()->meetingID());
}

QString MeetingDetailsScreen::primaryActionTitle() const
{
    const auto shown = meeting();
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
    if (!shown || !shown->link)
        return false;
    m_context.coordinator().copyLink(*shown);
    return true;
}

bool MeetingDetailsScreen::rowCommand(const PaletteRowCommand& command, std::int64_t)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord || *chord != PaletteChordCommand::commandO)
        return false;
    const auto shown = meeting();
    if (!shown)
        return false;
    CalendarCoordinator& coordinator = m_context.coordinator();
    coordinator.dismissPaletteForAction();
    coordinator.openInCalendar(*shown);
    return true;
}

QWidget* MeetingDetailsScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    CalendarStore& store = m_context.coordinator().store();
    const auto shown = meeting();
    if (!shown) {
        auto* empty = new ScheduleListView(m_context.kit, parent);
        empty->setObjectName(QStringLiteral("meeting-details-empty"));
        empty->setEmpty(detailsText("This meeting is no longer available"), QString());
        return empty;
    }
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
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("meeting-details"));
    kit::preparePaintedList(this, env);
    setWidgetResizable(true);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("meeting-details-body"));
    auto* stack = new QVBoxLayout(body);
    stack->setSpacing(int(env.scaled(8)));
    stack->setContentsMargins(int(env.scaled(20)), int(env.scaled(8)), int(env.scaled(20)), int(env.scaled(20)));

    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont bodyFont = env.font(kit::DesignTokens::bodyFont);

    // Header: the service's symbol, the title and the day, time and calendar.
    auto* header = new QHBoxLayout;
    header->setSpacing(int(env.scaled(12)));
    header->addWidget(new SymbolMark(meetingSymbolName(meeting), secondary, env.scaled(22), body), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(int(env.scaled(4)));
    auto* title = textLabel(meeting.title, env.font(kit::FontToken{kit::TextStyle::title, QFont::DemiBold}),
                            env.color(kit::DesignTokens::textPrimary()), body);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* subtitle = new QHBoxLayout;
    subtitle->setSpacing(int(env.scaled(6)));
    if (const auto& c = meeting.calendarColor)
        subtitle->addWidget(new ColorDotMark(QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)), env.scaled(8), body), 0,
                            Qt::AlignVCenter);
    auto* subtitleLabel = textLabel(subtitleText(meeting, QLocale()), env.font(kit::DesignTokens::calloutFont), secondary, body);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    subtitle->addWidget(subtitleLabel, 0, Qt::AlignVCenter);
    subtitle->addStretch(1);
    titles->addLayout(subtitle);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    if (details.location()) {
        stack->addSpacing(int(env.scaled(12)));
        auto* row = new QHBoxLayout;
        row->setSpacing(int(env.scaled(6)));
        row->addWidget(new SymbolMark(QStringLiteral("mappin.and.ellipse"), secondary, QFontMetricsF(bodyFont).height() * 0.85, body), 0,
                       Qt::AlignTop);
        auto* location = textLabel(*details.location(), bodyFont, env.color(kit::DesignTokens::textPrimary()), body);
        location->setObjectName(QStringLiteral("location"));
        location->setWordWrap(true);
        row->addWidget(location, 1, Qt::AlignTop);
        stack->addLayout(row);
    }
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
    stack->addStretch(1);
    setWidget(body);
    // The palette's backdrop shows through: the scroll area would fill the body otherwise.
    body->setAutoFillBackground(false);
}

} // namespace kv
