// The Calendar tab: the feature's switch (its subtitle follows the span of days it reads), the
// meetings in the launcher, where calendar files go, joining (how early the card shows, auto-join
// and its two conditions), the days to show and the feature's commands. Reading files needs no
// permission, so the pane has no access section; the values reach the main application through
// the defaults mirror, which applies them. The browser for meeting links and the calendars taken
// out of the meeting features (a file in the calendars folder the program's watch sees) close it.

#include "settings_window/panes/settings_panes.h"

#include "calendar/calendar_store.h"
#include "calendar/calendar_visibility.h"
#include "calendar/desktop_calendar_source.h"
#include "calendar/meeting_launcher.h"
#include "palette/kit/design_tokens.h"
#include "platform/async.h"
#include "platform/file_watch.h"
#include "settings/app_settings.h"
#include "settings_window/panes/feature_commands_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

namespace kv {

namespace {

QString calendarPaneText(const char* english) { return QCoreApplication::translate("CalendarSettings", english); }

SettingsAnchor calendarPaneAnchor(const char* section) { return SettingsAnchor::of(SettingsTab::calendar, section); }

QString featureSubtitle(MeetingSpan span)
{
    switch (span) {
    case MeetingSpan::today: return calendarPaneText("Reads today's events for join links. Nothing leaves this computer.");
    case MeetingSpan::todayAndTomorrow:
        return calendarPaneText("Reads today's and tomorrow's events for join links. Nothing leaves this computer.");
    case MeetingSpan::nextSevenDays: return calendarPaneText("Reads the next 7 days' events for join links. Nothing leaves this computer.");
    }
    return {};
}

template <typename Setting>
SettingsRow* addSwitchRow(SettingsForm& form, SettingsFormSection& section, const SettingsAnchor& anchor, const QString& title,
                          const QString& subtitle, Setting& setting, const QString& objectName)
{
    SettingsRow::Options row;
    row.title = title;
    row.subtitle = subtitle;
    row.anchor = anchor;
    SettingsSwitch* toggle = boundSwitch(form, setting);
    toggle->setObjectName(objectName);
    row.trailing = toggle;
    auto* added = new SettingsRow(form, std::move(row));
    section.addRow(added);
    return added;
}

// Ticks its box on a press of the words beside it, as a check box's own label does.
class TicksBoxOnPress final : public QObject {
public:
    TicksBoxOnPress(QAbstractButton* box, QObject* parent) : QObject(parent), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_box &&
            m_box->isEnabled())
            m_box->click();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QAbstractButton> m_box;
};

// A check box before its title, bound to a boolean setting like `boundSwitch`; the checkbox
// rows have no subtitle.
template <typename Setting>
SettingsRow* addCheckRow(SettingsForm& form, SettingsFormSection& section, const SettingsAnchor& anchor, const QString& title,
                         Setting& setting, const QString& objectName)
{
    auto* box = new QCheckBox;
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    box->setChecked(setting.value());
    QObject::connect(box, &QAbstractButton::toggled, box, [&setting](bool on) {
        if (on != setting.value())
            setting.set(on);
    });
    form.keep(setting.observe([box](const bool& on) { box->setChecked(on); }));
    SettingsRow::Options row;
    row.title = title;
    row.anchor = anchor;
    row.icon = box;
    auto* added = new SettingsRow(form, std::move(row));
    added->titleLabel()->installEventFilter(new TicksBoxOnPress(box, added->titleLabel()));
    section.addRow(added);
    return added;
}

template <typename Setting, typename T>
SettingsRow* addPickerRow(SettingsForm& form, SettingsFormSection& section, const SettingsAnchor& anchor, const QString& title,
                          const QString& subtitle, Setting& setting, std::vector<std::pair<QString, T>> options, const QString& objectName)
{
    QComboBox* picker = boundPicker(form, setting, std::move(options));
    picker->setObjectName(objectName);
    SettingsRow::Options row;
    row.title = title;
    row.subtitle = subtitle;
    row.anchor = anchor;
    row.trailing = picker;
    auto* added = new SettingsRow(form, std::move(row));
    section.addRow(added);
    return added;
}

// "Open Meeting Links In": the default browser, then the desktop's https handlers by name. The
// stored choice shows only while that browser is installed; it is kept until the user picks. The
// handlers are read again each time the row shows, so a browser installed or removed while the
// window was away is offered as it is now.
class MeetingBrowserPicker final : public QComboBox {
public:
    explicit MeetingBrowserPicker(AppSettings& settings) : m_settings(settings)
    {
        setObjectName(QStringLiteral("meetingBrowser"));
        fill({});
        connect(this, &QComboBox::activated, this, [this](int index) {
            const QString id = itemData(index).toString();
            m_settings.meetingBrowserBundleID.set(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        });
        // A choice made elsewhere (the settings file, another computer) shows at once.
        m_stored = m_settings.meetingBrowserBundleID.observe([this](const std::optional<QString>&) { showStored(); });
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QComboBox::showEvent(event);
        // Reading the desktop entries of every application folder is disk work.
        runOffMain(this, [] { return MeetingLauncher::installedBrowsers(MeetingLauncher::applicationFolders()); },
                   [this](std::vector<MeetingLauncher::Browser> browsers) { fill(std::move(browsers)); });
    }

private:
    void fill(std::vector<MeetingLauncher::Browser> browsers)
    {
        clear();
        addItem(calendarPaneText("Default Browser"), QString());
        insertSeparator(1);
        for (const MeetingLauncher::Browser& browser : browsers)
            addItem(browser.name, browser.id);
        showStored();
    }

    // The stored browser while it is offered, else "Default Browser".
    void showStored()
    {
        const std::optional<QString> stored = m_settings.meetingBrowserBundleID.value();
        const int index = stored ? findData(*stored) : -1;
        setCurrentIndex(index > 1 ? index : 0);
    }

    AppSettings& m_settings;
    Subscription m_stored;
};

// The calendars of the folder and of the desktop, each with its checkbox, under a filter field.
// The list follows them while it is open: a calendar file added or removed, the desktop's
// calendars changing, or the hidden set written by another process shows at once.
class CalendarPickerSection final : public QObject {
public:
    CalendarPickerSection(SettingsForm& form, QString folder)
        : QObject(&form), m_form(form), m_folder(std::move(folder)),
          m_source(std::make_shared<DesktopCalendarSource>(m_folder, DesktopCalendars::create()))
    {
        m_section = form.addSection(calendarPaneAnchor("Calendars"));
        m_section->setObjectName(QStringLiteral("calendarPicker"));
        m_filter = new SettingsFilterField(calendarPaneText("Search calendars…"));
        m_filter->setObjectName(QStringLiteral("calendarFilter"));
        m_section->addRow(m_filter);
        // Why the last change of a checkbox did not stick, until the next one does.
        m_problem = new QLabel;
        m_problem->setObjectName(QStringLiteral("calendarPickerProblem"));
        m_problem->setWordWrap(true);
        m_section->addRow(m_problem);
        inkInSystemRed(m_problem, m_section);
        m_problem->hide();
        m_rows = new QWidget;
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_section->addRow(m_rows);
        connect(m_filter, &SettingsFilterField::queryChanged, this, [this](const QString&) { rebuild(); });
        // Changes come in bursts (an editor's save, a sync writing several files): one read after them.
        m_settle.setSingleShot(true);
        m_settle.setInterval(250);
        connect(&m_settle, &QTimer::timeout, this, [this] { load(); });
        watch();
        load();
    }

    ~CalendarPickerSection() override { m_source->watch({}); }

    SettingsFormSection* section() const { return m_section; }

private:
    void changed() { m_settle.start(); }

    // The folder while it exists, else the nearest folder above it that does, so that its
    // creation is seen.
    void watch()
    {
        m_watch = FileWatch::open(m_folder, FileWatch::write | FileWatch::remove | FileWatch::rename, [this](unsigned events) {
            if (events & (FileWatch::remove | FileWatch::rename))
                QMetaObject::invokeMethod(this, [this] { watch(); }, Qt::QueuedConnection);
            changed();
        });
        m_parentWatch.reset();
        if (m_watch)
            return;
        QString above = QFileInfo(m_folder).absolutePath();
        while (!QFileInfo(above).isDir() && QFileInfo(above).absolutePath() != above)
            above = QFileInfo(above).absolutePath();
        m_parentWatch = FileWatch::open(above, FileWatch::write, [this](unsigned) {
            QMetaObject::invokeMethod(this, [this] {
                if (m_watch)
                    return;
                watch();
                if (m_watch)
                    changed();
            }, Qt::QueuedConnection);
        });
    }

    void load()
    {
        if (m_loading) {
            m_again = true;
            return;
        }
        m_loading = true;
        // Reading the files and asking the desktop may take a moment: off the main thread, and
        // only their calendars. The hidden set is read with them.
        runOffMain(this,
                   [source = m_source, folder = m_folder] {
                       const QDateTime now = QDateTime::currentDateTimeUtc();
                       return std::pair{CalendarStore::sortedCalendars(source->fetch(now, now, {})), readHiddenCalendars(folder)};
                   },
                   [this](std::pair<std::vector<MeetingCalendar>, std::vector<QString>> read) {
                       m_loading = false;
                       m_calendars = std::move(read.first);
                       m_hidden = std::move(read.second);
                       // A read may have come before the choices still being written: the boxes keep them.
                       if (m_writing)
                           applyChoice(m_hidden, *m_writing);
                       for (const Choice& choice : m_choices)
                           applyChoice(m_hidden, choice);
                       if (!m_loaded) {
                           m_loaded = true;
                           // The desktop's calendars are watched once they have been read.
                           m_source->watch([guard = QPointer<QObject>(this)] {
                               if (QCoreApplication* app = QCoreApplication::instance())
                                   QMetaObject::invokeMethod(app, [guard] {
                                       if (guard)
                                           static_cast<CalendarPickerSection*>(guard.data())->changed();
                                   }, Qt::QueuedConnection);
                           });
                       }
                       rebuild();
                       if (std::exchange(m_again, false))
                           load();
                   });
    }

    void rebuild()
    {
        const std::vector<MeetingCalendar> shown = filterCalendars(m_calendars, m_filter->query());
        // The same rows: only their boxes follow the hidden set, so a box keeps its focus.
        const auto sameRows = [&] {
            return !shown.empty() && shown.size() == m_shown.size()
                   && std::ranges::equal(shown, m_shown, [](const MeetingCalendar& a, const MeetingCalendar& b) {
                          return a.id == b.id && a.title == b.title && a.accountName == b.accountName;
                      });
        };
        if (sameRows()) {
            for (const MeetingCalendar& calendar : shown)
                if (auto* box = m_rows->findChild<QCheckBox*>(QStringLiteral("calendar:") + calendar.id)) {
                    const QSignalBlocker blocker(box);
                    box->setChecked(std::ranges::find(m_hidden, calendar.id) == m_hidden.end());
                }
            return;
        }
        m_shown = shown;
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (shown.empty()) {
            auto* empty = new QLabel(calendarPickerEmptyText(m_filter->query(), m_loaded));
            empty->setObjectName(QStringLiteral("calendarPickerEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setEnabled(false);
            m_rowsLayout->addWidget(empty);
            return;
        }
        for (const MeetingCalendar& calendar : shown) {
            auto* box = new QCheckBox;
            box->setObjectName(QStringLiteral("calendar:") + calendar.id);
            box->setAccessibleName(calendarPaneText("Include %1 in meetings").arg(calendar.title));
            box->setChecked(std::ranges::find(m_hidden, calendar.id) == m_hidden.end());
            connect(box, &QCheckBox::toggled, this, [this, box = QPointer<QCheckBox>(box), id = calendar.id](bool checked) {
                m_choices.push_back({id, checked, box});
                if (!m_saving)
                    saveNextChoice();
            });
            SettingsRow::Options row;
            row.title = calendar.title;
            row.subtitle = calendar.accountName;
            row.subtitleLineLimit = 1;
            row.trailing = box;
            m_rowsLayout->addWidget(new SettingsRow(m_form, std::move(row)));
        }
    }

    struct Choice {
        QString id;
        bool visible = true;
        QPointer<QCheckBox> box;
    };

    // The hidden set is written off the main thread, one choice at a time in the order they were
    // made, so a quick run of clicks ends in the file as the boxes show it.
    void saveNextChoice()
    {
        m_saving = !m_choices.empty();
        if (!m_saving)
            return;
        m_writing = std::move(m_choices.front());
        m_choices.pop_front();
        runOffMain(this,
                   [folder = m_folder, id = m_writing->id, visible = m_writing->visible] {
                       return setCalendarVisible(folder, id, visible);
                   },
                   [this](std::expected<void, QString> saved) {
                       const Choice choice = *std::exchange(m_writing, std::nullopt);
                       m_problem->setVisible(!saved);
                       if (saved) {
                           applyChoice(m_hidden, choice);
                       } else {
                           m_problem->setText(saved.error());
                           if (choice.box) {
                               const QSignalBlocker blocker(choice.box.data());
                               choice.box->setChecked(!choice.visible);
                           }
                       }
                       saveNextChoice();
                   });
    }

    static void applyChoice(std::vector<QString>& hidden, const Choice& choice)
    {
        if (choice.visible)
            std::erase(hidden, choice.id);
        else if (std::ranges::find(hidden, choice.id) == hidden.end())
            hidden.push_back(choice.id);
    }

    SettingsForm& m_form;
    QString m_folder;
    std::shared_ptr<DesktopCalendarSource> m_source;
    std::unique_ptr<FileWatch> m_watch, m_parentWatch;
    QTimer m_settle;
    SettingsFormSection* m_section = nullptr;
    SettingsFilterField* m_filter = nullptr;
    QLabel* m_problem = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<MeetingCalendar> m_calendars;
    std::vector<MeetingCalendar> m_shown; // the rows on screen
    std::vector<QString> m_hidden;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_again = false;
    std::optional<Choice> m_writing;
    std::deque<Choice> m_choices; // made and not yet written
    bool m_saving = false;
};

} // namespace

SettingsForm* makeCalendarSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::calendar, environment.scheduler);
    form->setObjectName(QStringLiteral("calendarPane"));

    const SettingsAnchor calendar = calendarPaneAnchor("Calendar");
    SettingsFormSection* feature = addFeatureSwitchSection(*form, SettingsTab::calendar, calendar,
                                                           calendarPaneText("Join meetings from Kestrova"),
                                                           featureSubtitle(settings.calendarSpan.value()), settings.calendarEnabled,
                                                           QStringLiteral("calendarEnabled"), [&environment](bool on) {
                                                               // Switching the calendar on asks first, in the main application.
                                                               settingsPerform(environment, SettingsAction::make(SettingsActionKind::setCalendarEnabled,
                                                                                                                 QJsonObject{{QStringLiteral("_0"), on}}));
                                                           });
    if (auto* row = feature->findChild<SettingsRow*>(); row && row->subtitleLabel())
        form->keep(settings.calendarSpan.observe(
            [label = row->subtitleLabel()](const MeetingSpan& span) { label->setText(featureSubtitle(span)); }));
    SettingsRow* showInLauncher = addSwitchRow(*form, *feature, calendar, calendarPaneText("Show in launcher"), QString(),
                                               settings.calendarShowInLauncher, QStringLiteral("calendarShowInLauncher"));
    // The calendar lists no meetings in the launcher while it is off: the switch waits for it.
    const auto followFeature = [showInLauncher](const bool& on) {
        if (auto* toggle = showInLauncher->findChild<SettingsSwitch*>(QStringLiteral("calendarShowInLauncher")))
            toggle->setEnabled(on);
        showInLauncher->setLabelOpacity(on ? 1.0 : 0.45);
    };
    followFeature(settings.calendarEnabled.value());
    form->keep(settings.calendarEnabled.observe(followFeature));

    SettingsFormSection* launcher = form->addSection(std::optional<SettingsAnchor>());
    const QLocale locale;
    std::vector<std::pair<QString, CalendarLauncherLimit>> limits;
    for (const CalendarLauncherLimit limit : allCases<CalendarLauncherLimit>()) {
        const auto count = rawValue(limit);
        limits.emplace_back(count == 0 ? calendarPaneText("All") : calendarPaneText("%1 next").arg(locale.toString(qlonglong(count))), limit);
    }
    addPickerRow(*form, *launcher, calendar, calendarPaneText("Upcoming meetings in launcher"), QString(), settings.calendarLauncherLimit,
                 std::move(limits), QStringLiteral("calendarLauncherLimit"));

    // Where the program's own calendars come from: the iCalendar files of one folder (the desktop's
    // calendars join them by themselves).
    const QString folder = QDir(environment.paths.applicationSupport()).filePath(QStringLiteral("calendars"));
    SettingsRow::Options files;
    files.title = calendarPaneText("Calendar files");
    files.subtitle = calendarPaneText("Put .ics files in %1").arg(settingsHomeShortPath(folder, environment.paths.home()));
    files.anchor = calendar;
    auto* show = new QPushButton(calendarPaneText("Show Folder"));
    show->setObjectName(QStringLiteral("calendarShowFolder"));
    QObject::connect(show, &QPushButton::clicked, show, [folder, show] {
        QDir().mkpath(folder);
        showFolderInFileManager(folder, show->window());
    });
    files.trailing = show;
    // Its own section: where the files go matters also while the feature or the launcher rows are off.
    form->addSection(std::optional<SettingsAnchor>())->addRow(new SettingsRow(*form, std::move(files)));

    const SettingsAnchor joining = calendarPaneAnchor("Joining");
    SettingsFormSection* join = form->addSection(joining);
    std::vector<std::pair<QString, JoinWindow>> windows;
    for (const JoinWindow window : allCases<JoinWindow>())
        windows.emplace_back(calendarPaneText("%1 minutes").arg(locale.toString(qlonglong(rawValue(window)))), window);
    addPickerRow(*form, *join, joining, calendarPaneText("Show the meeting card"), calendarPaneText("Before and after a meeting starts."),
                 settings.joinWindowMinutes, std::move(windows), QStringLiteral("joinWindowMinutes"));
    addSwitchRow(*form, *join, joining, calendarPaneText("Auto Join Meetings"), calendarPaneText("As they start."), settings.autoJoinMeetings,
                 QStringLiteral("autoJoinMeetings"));
    SettingsRow* namedOnly = addCheckRow(*form, *join, joining, calendarPaneText("Only join known meeting services"),
                                          settings.autoJoinNamedProvidersOnly, QStringLiteral("autoJoinNamedProvidersOnly"));
    SettingsRow* confirms = addCheckRow(*form, *join, joining, calendarPaneText("Confirm before joining"),
                                         settings.autoJoinConfirms, QStringLiteral("autoJoinConfirms"));
    addSwitchRow(*form, *join, joining, calendarPaneText("Camera Preview"), calendarPaneText("Before joining a meeting."),
                 settings.cameraPreview, QStringLiteral("cameraPreview"));
    SettingsRow::Options browserRow;
    browserRow.title = calendarPaneText("Open Meeting Links In");
    browserRow.subtitle = calendarPaneText("When no meeting app handles the link.");
    browserRow.anchor = joining;
    browserRow.trailing = new MeetingBrowserPicker(settings);
    join->addRow(new SettingsRow(*form, std::move(browserRow)));

    // The calendar's own item in the status area and which meeting it shows.
    const SettingsAnchor menuBar = calendarPaneAnchor("System Tray");
    SettingsFormSection* bar = form->addSection(menuBar);
    SettingsRow* trayRow = addPickerRow(*form, *bar, menuBar, calendarPaneText("Calendar in System Tray"), calendarPaneText("Separate from the Kestrova icon."),
                 settings.calendarMenuBarDisplay,
                 std::vector<std::pair<QString, CalendarMenuBarDisplay>>{{calendarPaneText("Disabled"), CalendarMenuBarDisplay::disabled},
                                                                         {calendarPaneText("Meeting Icon"), CalendarMenuBarDisplay::meetingIcon},
                                                                         {calendarPaneText("Meeting Title"), CalendarMenuBarDisplay::meetingTitle}},
                 QStringLiteral("calendarMenuBarDisplay"));
    {
        AppSettings* shown = &settings;
        const auto refresh = explainMissingSystemTray(
            environment, trayRow, [shown] { return shown->calendarMenuBarDisplay.value() != CalendarMenuBarDisplay::disabled; });
        form->keep(settings.calendarMenuBarDisplay.observe([refresh](const CalendarMenuBarDisplay&) { refresh(); }));
    }
    // Not tied to the menu-bar display: the launcher and My Schedule read the same span.
    std::vector<std::pair<QString, MeetingSpan>> spans{{calendarPaneText("Today"), MeetingSpan::today},
                                                       {calendarPaneText("Today and Tomorrow"), MeetingSpan::todayAndTomorrow},
                                                       {calendarPaneText("Next 7 Days"), MeetingSpan::nextSevenDays}};
    addPickerRow(*form, *bar, menuBar, calendarPaneText("Days to Show"), calendarPaneText("In the menu, My Schedule and launcher search."),
                 settings.calendarSpan, std::move(spans), QStringLiteral("calendarSpan"));
    std::vector<std::pair<QString, MenuBarEvents>> leads{{calendarPaneText("Today"), MenuBarEvents::today}};
    for (const MenuBarEvents lead : {MenuBarEvents::two, MenuBarEvents::five, MenuBarEvents::ten, MenuBarEvents::thirty})
        leads.emplace_back(calendarPaneText("%1 minutes before").arg(locale.toString(qlonglong(rawValue(lead)))), lead);
    std::vector<QWidget*> menuBarRows;
    menuBarRows.push_back(addPickerRow(*form, *bar, menuBar, calendarPaneText("Show Upcoming Events"),
                                       calendarPaneText("When the next event appears."), settings.menuBarEvents, std::move(leads),
                                       QStringLiteral("menuBarEvents")));
    menuBarRows.push_back(addCheckRow(*form, *bar, menuBar, calendarPaneText("Only show events with meetings"),
                                       settings.menuBarLinkedEventsOnly, QStringLiteral("menuBarLinkedEventsOnly")));
    menuBarRows.push_back(addCheckRow(*form, *bar, menuBar, calendarPaneText("Hide when there are no upcoming events"),
                                       settings.calendarMenuBarHidesWhenEmpty, QStringLiteral("calendarMenuBarHidesWhenEmpty")));
    std::vector<std::pair<QString, HideCurrentEvent>> hides{{calendarPaneText("Keep visible — show time left"), HideCurrentEvent::dontHide},
                                                            {calendarPaneText("Automatically"), HideCurrentEvent::automatically}};
    for (const HideCurrentEvent after : {HideCurrentEvent::afterFive, HideCurrentEvent::afterTen, HideCurrentEvent::afterThirty})
        hides.emplace_back(calendarPaneText("After %1 minutes").arg(locale.toString(qlonglong(rawValue(after)))), after);
    menuBarRows.push_back(addPickerRow(*form, *bar, menuBar, calendarPaneText("Hide Current Event"), calendarPaneText("Once it has started."),
                                       settings.hideCurrentEvent, std::move(hides), QStringLiteral("hideCurrentEvent")));

    SettingsFormSection* commands = addFeatureCommandsSection(*form, environment, SettingsTab::calendar, calendarPaneAnchor("Commands")).section;
    auto* picker = new CalendarPickerSection(*form, folder);

    // What waits for a switch is dimmed and refuses input; the settings under it keep their values.
    const auto part = [](QWidget* widget) { return QPointer<QWidget>(widget); };
    const auto dim = [&settings, launcher = part(launcher), featureParts = std::vector{part(join), part(bar), part(commands), part(picker->section())},
                      autoJoinParts = std::vector{part(namedOnly), part(confirms)},
                      menuBarParts = [&] {
                          std::vector<QPointer<QWidget>> parts;
                          for (QWidget* row : menuBarRows)
                              parts.push_back(row);
                          return parts;
                      }()] {
        const auto apply = [](const QPointer<QWidget>& widget, bool usable) {
            if (widget)
                setSettingsSectionUsable(widget, usable);
        };
        const bool on = settings.calendarEnabled.value();
        apply(launcher, on && settings.calendarShowInLauncher.value());
        for (const auto& widget : featureParts)
            apply(widget, on);
        for (const auto& widget : autoJoinParts)
            apply(widget, settings.autoJoinMeetings.value());
        for (const auto& widget : menuBarParts)
            apply(widget, settings.calendarMenuBarDisplay.value() != CalendarMenuBarDisplay::disabled);
    };
    dim();
    form->keep(settings.calendarEnabled.observe([dim](const bool&) { dim(); }));
    form->keep(settings.calendarShowInLauncher.observe([dim](const bool&) { dim(); }));
    form->keep(settings.autoJoinMeetings.observe([dim](const bool&) { dim(); }));
    form->keep(settings.calendarMenuBarDisplay.observe([dim](const CalendarMenuBarDisplay&) { dim(); }));
    form->addStretch();
    return form;
}

} // namespace kv
