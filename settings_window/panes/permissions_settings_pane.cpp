/*
 * Builds the settings pane that shows four desktop permissions, each with a status line and a
 * button that opens a privacy page or asks for access. A QObject owned by the form keeps the last
 * read value of each permission and compares it with the probes once a second, after a button's
 * request and when microphone access is answered. Only a difference redraws the rows, so the first
 * drawing is done explicitly. The rows are addressed by index, and the order Accessibility, File
 * Access, Calendars, Microphone has to be the same in the row table, the button handlers and the
 * status array.
 */
#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "platform/permission_probes.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>

namespace kv {

namespace {

using T = SettingsTab;

// What a row can say. It is wider than the probes' own answers: missing and askedAtFirstUse are
// worked out in show() from further probe calls.
enum class Status { granted, refused, missing, notAsked, askedAtFirstUse };

// The texts are untranslated literals marked for extraction; show() translates them when it writes
// the status line.
struct StatusLook {
    const char* text;
    const char* symbol;
    QColor color;
};

// The granted, refused and missing cases return from the switch. The two undecided ones break out
// of it and share the muted color worked out below.
StatusLook lookOf(Status status, const QWidget* widget)
{
    switch (status) {
    case Status::granted: return {QT_TRANSLATE_NOOP("Kestrova", "Granted"), "checkmark.circle.fill", SettingsStatusLine::successColor()};
    case Status::refused: return {QT_TRANSLATE_NOOP("Kestrova", "Not granted"), "exclamationmark.triangle.fill", SettingsStatusLine::problemColor()};
    // Nothing to grant: the device is not there.
    case Status::missing: return {QT_TRANSLATE_NOOP("Kestrova", "No microphone"), "exclamationmark.triangle.fill", SettingsStatusLine::problemColor()};
    case Status::notAsked:
    case Status::askedAtFirstUse: break;
    }
    // The widget's own text color at 60 percent opacity, so that an undecided permission reads as
    // neither success nor problem in light and dark alike.
    QColor secondary = widget->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    // GNOME asks for the keyboard itself, at the first paste of each run: until then nothing
    // is granted, and this process cannot know whether the main one has been answered.
    if (status == Status::askedAtFirstUse)
        return {QT_TRANSLATE_NOOP("Kestrova", "Asked at first paste"), "questionmark.circle.fill", secondary};
    return {QT_TRANSLATE_NOOP("Kestrova", "Not asked yet"), "questionmark.circle.fill", secondary};
}

// Denied leaves the switch and ends at refused, so a value outside the three cases would show as
// refused too, not as granted.
Status statusOf(CalendarAccess access)
{
    switch (access) {
    case CalendarAccess::granted: return Status::granted;
    case CalendarAccess::notDetermined: return Status::notAsked;
    case CalendarAccess::denied: break;
    }
    return Status::refused;
}

Status statusOf(MicrophoneAccess access)
{
    switch (access) {
    case MicrophoneAccess::authorized: return Status::granted;
    case MicrophoneAccess::notDetermined: return Status::notAsked;
    // Whatever is neither authorized nor undecided counts as refused.
    default: break;
    }
    return Status::refused;
}

// The pane's view state: the four permissions as last read. A refresh writes only what
// changed, and a change of file access is told to the main application.
class PermissionsPane : public QObject {
public:
    // Plain pointers to widgets that the form's widget tree holds; the pane itself deletes none of
    // them.
    struct Row {
        SettingsRow* row = nullptr;
        SettingsStatusLine* status = nullptr;
        QPushButton* button = nullptr;
    };

    PermissionsPane(SettingsForm& form, SettingsEnvironment& environment)
        : QObject(&form), m_environment(environment), m_probes(environment.permissions), m_timer(environment.scheduler)
    {
        // The first values are assigned directly and not through refresh(), so opening the pane
        // does not by itself report a change of file access to the main application.
        m_accessibility = m_probes.accessibilityTrusted();
        m_fullDiskAccess = m_probes.hasFullDiskAccess();
        m_calendar = m_probes.calendarAccess();
        m_microphone = m_probes.microphoneAccess();
        const struct {
            const char* title;
            const char* symbol;
            IconTint tint;
            const char* description;
        } rows[]{
            {"Accessibility", "accessibility.fill", IconTint::blue, "Allows pasting and window management."},
            // Linux grants no separate disk access: what File Search and the leftovers search can
            // read is what the user's account can read.
            {"File Access", "internaldrive.fill", IconTint::gray,
             "File Search and finding app leftovers read every folder your user account can open."},
            {"Calendars", "calendar", IconTint::red, "Allows joining your next meeting."},
            {"Microphone", "mic.fill", IconTint::pink, "Allows dictating text."},
        };
        // The index i ties together the table entry, the stored row and the status shown in
        // show(). A fifth permission needs the table, m_rows and both loop bounds changed
        // together.
        for (std::size_t i = 0; i < 4; ++i) {
            // The anchor is made from the untranslated title, while the row shows the translated
            // one.
            const SettingsAnchor anchor = SettingsAnchor::of(T::permissions, rows[i].title);
            auto* trailing = new QWidget;
            auto* line = new QHBoxLayout(trailing);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            m_rows[i].status = new SettingsStatusLine(trailing);
            m_rows[i].status->setObjectName(QStringLiteral("permissionStatus"));
            line->addWidget(m_rows[i].status);
            m_rows[i].button = new QPushButton(trailing);
            // X11 has no privacy pages: without one there is nothing for the button to open.
            m_rows[i].button->setVisible(m_probes.canOpenPrivacySettings());
            line->addWidget(m_rows[i].button);
            SettingsRow::Options options;
            options.title = tr(rows[i].title);
            options.subtitle = tr(rows[i].description);
            options.anchor = anchor;
            options.icon = new SettingsSymbolTile(QString::fromLatin1(rows[i].symbol), rows[i].tint,
                                                  SettingsSymbolTile::Scale::feature);
            options.trailing = trailing;
            m_rows[i].row = new SettingsRow(form, options);
            form.addSection(anchor)->addRow(m_rows[i].row);
        }
        // The first two buttons open their page whatever the status is; only their label changes
        // between Grant Access and Open.
        connect(m_rows[0].button, &QPushButton::clicked, this, [this] { m_probes.openAccessibilityPrivacySettings(); });
        connect(m_rows[1].button, &QPushButton::clicked, this, [this] { m_probes.openFullDiskAccessSettings(); });
        connect(m_rows[2].button, &QPushButton::clicked, this, [this] {
            // Decided at the click from the last stored value: once access is granted or denied
            // there is nothing left to ask, so the button opens the page instead.
            if (m_calendar != CalendarAccess::notDetermined) {
                m_probes.openCalendarsPrivacySettings();
                return;
            }
            // Calendars are files here and need no grant: turning the calendar on, which the main
            // application confirms with the user, is the ask.
            settingsPerform(m_environment, SettingsAction::make(SettingsActionKind::setCalendarEnabled, QJsonObject{{QStringLiteral("_0"), true}}));
            refresh();
        });
        connect(m_rows[3].button, &QPushButton::clicked, this, [this] {
            if (m_microphone != MicrophoneAccess::notDetermined) {
                m_probes.openMicrophonePrivacySettings();
                return;
            }
            // The answer can arrive after the pane was closed, so the callback holds a guarded
            // pointer and does nothing when the pane is gone.
            QPointer<PermissionsPane> self(this);
            m_probes.requestMicrophoneAccess([self](bool) {
                if (self)
                    self->refresh();
            });
        });
        // Needed although refresh() follows: refresh() draws only after a difference, and with the
        // values read above unchanged the rows would stay without status and button text.
        show();
        refresh();
        m_microphoneAnswered = m_probes.observeMicrophoneAccess([this] { refresh(); });
        tick();
    }

    // Once a second while the pane is shown.
    void tick()
    {
        // Each run arms the next one after its refresh, so two refreshes of this timer do not
        // overlap.
        m_timer.arm(std::chrono::seconds(1), [this] {
            refresh();
            tick();
        });
    }

    // Reads all four permissions before drawing, so several changes in one pass cost a single
    // show().
    void refresh()
    {
        bool changed = false;
        // Stores a value only when it differs and returns whether it did. That result lets file
        // access trigger a notification of its own, while changed collects the differences of all
        // four.
        const auto store = [&](auto& field, auto value) {
            if (field == value)
                return false;
            field = value;
            changed = true;
            return true;
        };
        store(m_accessibility, m_probes.accessibilityTrusted());
        if (store(m_fullDiskAccess, m_probes.hasFullDiskAccess()))
            settingsNotify(m_environment, SettingsActionKind::refreshFileAccess);
        store(m_calendar, m_probes.calendarAccess());
        store(m_microphone, m_probes.microphoneAccess());
        if (changed)
            show();
    }

private:
    // Writes every row from the stored values, whichever one changed. Messages are set or cleared
    // on each call, so a reason disappears once its permission is granted.
    void show()
    {
        // A text here means that the desktop asks at the first use. Then even a positive
        // accessibility answer is shown as askedAtFirstUse, with this text as the row's message.
        const QString asked = m_probes.accessibilityAskedAtFirstUse();
        const Status statuses[]{m_accessibility ? (asked.isEmpty() ? Status::granted : Status::askedAtFirstUse) : Status::refused,
                                m_fullDiskAccess ? Status::granted : Status::refused, statusOf(m_calendar),
                                m_probes.microphoneMissing() ? Status::missing : statusOf(m_microphone)};
        // The status line is also the widget whose palette gives the neutral color.
        for (std::size_t i = 0; i < 4; ++i) {
            const StatusLook look = lookOf(statuses[i], m_rows[i].status);
            m_rows[i].status->set(QString::fromLatin1(look.symbol), look.color, tr(look.text));
        }
        m_rows[0].button->setText(m_accessibility ? tr("Open\u2026") : tr("Grant Access\u2026"));
        m_rows[1].button->setText(m_fullDiskAccess ? tr("Open\u2026") : tr("Grant Access\u2026"));
        // Calendars and the microphone offer to grant only while undecided; a denied one shows
        // Open, in step with the click handlers.
        m_rows[2].button->setText(m_calendar == CalendarAccess::notDetermined ? tr("Grant Access\u2026") : tr("Open\u2026"));
        m_rows[3].button->setText(m_microphone == MicrophoneAccess::notDetermined ? tr("Grant Access\u2026") : tr("Open\u2026"));
        m_rows[0].button->setToolTip(tr("Opens the desktop's privacy settings for accessibility."));
        m_rows[1].button->setToolTip(tr("Opens the desktop's privacy settings for files."));
        m_rows[2].button->setToolTip(m_calendar == CalendarAccess::notDetermined
                                         ? tr("Turns the calendar on, then asks the desktop for access.")
                                         : tr("Opens the desktop's privacy settings for calendars."));
        m_rows[3].button->setToolTip(m_microphone == MicrophoneAccess::notDetermined
                                         ? tr("Asks the desktop for microphone access.")
                                         : tr("Opens the desktop's privacy settings for the microphone."));
        // Without a page to open, a refused permission says what the user can do instead.
        const bool opens = m_probes.canOpenPrivacySettings();
        // The message needs three things at once: no privacy page to open, a refused permission
        // and a reason that is not empty. If one is missing, an earlier message is cleared.
        const auto explain = [opens](SettingsRow* row, bool refused, const QString& reason) {
            row->setMessage(!opens && refused && !reason.isEmpty() ? std::optional<QString>(reason) : std::nullopt);
        };
        if (statuses[0] == Status::askedAtFirstUse)
            m_rows[0].row->setMessage(asked);
        else
            explain(m_rows[0].row, !m_accessibility, m_probes.accessibilityRefusalReason());
        // A missing microphone is explained like a refused one. Files and calendars have no such
        // reason and get no message.
        explain(m_rows[3].row, statuses[3] == Status::refused || statuses[3] == Status::missing, m_probes.microphoneRefusalReason());
    }

    // References, not copies: the environment and its probes have to outlive the pane.
    SettingsEnvironment& m_environment;
    PermissionProbes& m_probes;
    bool m_accessibility = false;
    bool m_fullDiskAccess = false;
    CalendarAccess m_calendar = CalendarAccess::notDetermined;
    MicrophoneAccess m_microphone = MicrophoneAccess::notDetermined;
    Row m_rows[4];
    // Holds the pending one second call, whose callback uses this object.
    ScheduledTask m_timer;
    Subscription m_microphoneAnswered;
};

} // namespace

// The caller receives the form. The pane object needs no further handling, since its constructor
// makes it a child of the form.
SettingsForm* makePermissionsSettingsPane(SettingsPaneContext& context)
{
    auto* form = new SettingsForm(context.navigation, T::permissions, context.environment.scheduler);
    // Adds the four sections to the form, so it has to come before the stretch that closes the
    // layout.
    auto* pane = new PermissionsPane(*form, context.environment);
    pane->setObjectName(QStringLiteral("permissionsPane"));
    form->addStretch();
    return form;
}

} // namespace kv
