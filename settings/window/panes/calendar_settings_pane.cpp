// The Calendar tab: the feature's switch (its subtitle follows the span of days it reads), the
// meetings in the launcher, where calendar files go, joining (how early the card shows, auto-join
// and its two conditions), the days to show and the feature's commands. Reading files needs no
// permission, so the pane has no access section; the values reach the main application through
// the defaults mirror, which applies them.

#include "settings/window/panes/settings_panes.h"

#include "settings/app_settings.h"
#include "settings/window/panes/feature_commands_section.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QUrl>

namespace kv {

namespace {

// The English text is both the lookup key and the fallback: with no translation installed,
// translate() returns it unchanged. Changing a string here therefore also detaches it from its
// existing translations.
QString calendarPaneText(const char* english) { return QCoreApplication::translate("CalendarSettings", english); }

// Takes the section name untranslated, so an anchor does not depend on the language of the
// interface.
SettingsAnchor calendarPaneAnchor(const char* section) { return SettingsAnchor::of(SettingsTab::calendar, section); }

// Each span has a whole sentence of its own rather than a shared one with a part filled in, so
// each can be translated as a unit. A new span needs a case here and an entry in the "Days to
// Show" list.
QString featureSubtitle(MeetingSpan span)
{
    switch (span) {
    case MeetingSpan::today: return calendarPaneText("Reads today's events for join links. Nothing leaves this computer.");
    case MeetingSpan::todayAndTomorrow:
        return calendarPaneText("Reads today's and tomorrow's events for join links. Nothing leaves this computer.");
    case MeetingSpan::nextSevenDays: return calendarPaneText("Reads the next 7 days' events for join links. Nothing leaves this computer.");
    }
    // Reached only for a value that has no case above; the subtitle is then empty.
    return {};
}

// Setting is deduced, so the same helper serves every on/off setting of the pane. The setting is
// bound by reference and not copied, so it has to live as long as the switch does. The object name
// goes on the switch itself, which is how the tests find it.
template <typename Setting>
void addSwitchRow(SettingsForm& form, SettingsFormSection& section, const SettingsAnchor& anchor, const QString& title,
                  const QString& subtitle, Setting& setting, const QString& objectName)
{
    SettingsRow::Options row;
    row.title = title;
    row.subtitle = subtitle;
    row.anchor = anchor;
    SettingsSwitch* toggle = boundSwitch(form, setting);
    toggle->setObjectName(objectName);
    row.trailing = toggle;
    section.addRow(new SettingsRow(form, std::move(row)));
}

// Each option pairs the text shown with the value that stands for it in the setting, so T has to
// match the setting's type. The options are taken by value and moved on, which leaves the caller's
// list used up.
template <typename Setting, typename T>
void addPickerRow(SettingsForm& form, SettingsFormSection& section, const SettingsAnchor& anchor, const QString& title,
                  const QString& subtitle, Setting& setting, std::vector<std::pair<QString, T>> options, const QString& objectName)
{
    QComboBox* picker = boundPicker(form, setting, std::move(options));
    picker->setObjectName(objectName);
    SettingsRow::Options row;
    row.title = title;
    row.subtitle = subtitle;
    row.anchor = anchor;
    row.trailing = picker;
    section.addRow(new SettingsRow(form, std::move(row)));
}

} // namespace

SettingsForm* makeCalendarSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::calendar, environment.scheduler);
    form->setObjectName(QStringLiteral("calendarPane"));

    // This anchor is also used by the rows of the next section, which has none of its own.
    const SettingsAnchor calendar = calendarPaneAnchor("Calendar");
    SettingsFormSection* feature = addFeatureSwitchSection(*form, SettingsTab::calendar, calendar,
                                                           calendarPaneText("Join meetings from Kestrova"),
                                                           featureSubtitle(settings.calendarSpan.value()), settings.calendarEnabled,
                                                           QStringLiteral("calendarEnabled"));
    // findChild returns the first row it meets, so this has to run while the feature switch's row
    // is the only one in the section, before "Show in launcher" is added. The lambda holds a bare
    // label pointer, so the subscription is handed to the form that holds the label. Without a
    // subtitle label nothing is observed.
    if (auto* row = feature->findChild<SettingsRow*>(); row && row->subtitleLabel())
        form->keep(settings.calendarSpan.observe(
            [label = row->subtitleLabel()](const MeetingSpan& span) { label->setText(featureSubtitle(span)); }));
    addSwitchRow(*form, *feature, calendar, calendarPaneText("Show in launcher"), QString(), settings.calendarShowInLauncher,
                 QStringLiteral("calendarShowInLauncher"));

    // The empty optional gives the section no anchor; its rows carry the Calendar anchor instead.
    SettingsFormSection* launcher = form->addSection(std::optional<SettingsAnchor>());
    const QLocale locale;
    std::vector<std::pair<QString, CalendarLauncherLimit>> limits;
    for (const CalendarLauncherLimit limit : allCases<CalendarLauncherLimit>()) {
        const auto count = rawValue(limit);
        // A raw value of 0 stands for no limit and reads "All"; any other is shown as a number, so
        // 1 becomes "1 next". The locale writes the digits in the user's own form.
        limits.emplace_back(count == 0 ? calendarPaneText("All") : calendarPaneText("%1 next").arg(locale.toString(qlonglong(count))), limit);
    }
    addPickerRow(*form, *launcher, calendar, calendarPaneText("Upcoming meetings in launcher"), QString(), settings.calendarLauncherLimit,
                 std::move(limits), QStringLiteral("calendarLauncherLimit"));

    // Where the calendars come from: the iCalendar files of one folder.
    const QString folder = QDir(environment.paths.applicationSupport()).filePath(QStringLiteral("calendars"));
    SettingsRow::Options files;
    files.title = calendarPaneText("Calendar files");
    files.subtitle = calendarPaneText("Put .ics files in %1").arg(folder);
    files.anchor = calendar;
    auto* show = new QPushButton(calendarPaneText("Show Folder"));
    show->setObjectName(QStringLiteral("calendarShowFolder"));
    // The folder is captured by copy because the click comes long after this function has
    // returned. With the button as context object, the connection ends when the button is
    // destroyed.
    QObject::connect(show, &QPushButton::clicked, show, [folder] {
        // The folder may not exist before the first click. mkpath creates it with any missing
        // parents and does no harm if it is already there, so there is something to open on the
        // next line.
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    files.trailing = show;
    launcher->addRow(new SettingsRow(*form, std::move(files)));

    const SettingsAnchor joining = calendarPaneAnchor("Joining");
    SettingsFormSection* join = form->addSection(joining);
    std::vector<std::pair<QString, JoinWindow>> windows;
    // The raw value is the number of minutes, so the window with raw value 5 is listed as "5
    // minutes".
    for (const JoinWindow window : allCases<JoinWindow>())
        windows.emplace_back(calendarPaneText("%1 minutes").arg(locale.toString(qlonglong(rawValue(window)))), window);
    addPickerRow(*form, *join, joining, calendarPaneText("Show the meeting card"), calendarPaneText("Before and after a meeting starts."),
                 settings.joinWindowMinutes, std::move(windows), QStringLiteral("joinWindowMinutes"));
    addSwitchRow(*form, *join, joining, calendarPaneText("Auto Join Meetings"), calendarPaneText("As they start."), settings.autoJoinMeetings,
                 QStringLiteral("autoJoinMeetings"));
    addSwitchRow(*form, *join, joining, calendarPaneText("Only join known meeting services"), QString(),
                 settings.autoJoinNamedProvidersOnly, QStringLiteral("autoJoinNamedProvidersOnly"));
    addSwitchRow(*form, *join, joining, calendarPaneText("Confirm before joining"), QString(), settings.autoJoinConfirms,
                 QStringLiteral("autoJoinConfirms"));
    // Written out by hand because the labels can't be derived from the values. The order sets the
    // picker's indexes, and the pane's test picks "Next 7 Days" as index 2.
    std::vector<std::pair<QString, MeetingSpan>> spans{{calendarPaneText("Today"), MeetingSpan::today},
                                                       {calendarPaneText("Today and Tomorrow"), MeetingSpan::todayAndTomorrow},
                                                       {calendarPaneText("Next 7 Days"), MeetingSpan::nextSevenDays}};
    // This picker writes the setting observed at the top of the pane, so choosing "Next 7 Days"
    // also changes the feature switch's subtitle to the sentence about the next 7 days.
    addPickerRow(*form, *join, joining, calendarPaneText("Days to Show"), calendarPaneText("In My Schedule and launcher search."),
                 settings.calendarSpan, std::move(spans), QStringLiteral("calendarSpan"));

    addFeatureCommandsSection(*form, environment, SettingsTab::calendar, calendarPaneAnchor("Commands"));
    // Added last, so that spare height gathers below the sections and not between them.
    form->addStretch();
    return form;
}

} // namespace kv
