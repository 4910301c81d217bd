// The Calendar pane offscreen over in-memory settings: the feature switch and its subtitle that
// follows the days to show, the pickers and switches that write their settings, and where the
// calendar files go; screenshots in the build folder ("screenshots/settings-window").

#include "settings_window/settings_window_fixture.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include "calendar/calendar_visibility.h"
#include "palette/kit/design_tokens.h"
#include "settings/link/ui/application_appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

TEST(CalendarSettingsPane, TheSwitchPickersAndFolderRow)
{
    testing::SettingsWindowRig rig;
    std::vector<SettingsAction> asked;
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { asked.push_back(action); };
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    auto* enabled = form->findChild<SettingsSwitch*>(QStringLiteral("calendarEnabled"));
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(enabled->isChecked());
    // The switch asks the main application, which confirms with the user; until the answer
    // comes back through the mirror the switch shows the setting.
    enabled->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind(), SettingsActionKind::setCalendarEnabled);
    EXPECT_TRUE(asked[0].boolean(QStringLiteral("_0")));
    EXPECT_FALSE(rig.settings.calendarEnabled.value());
    EXPECT_FALSE(enabled->isChecked());
    // "Show in launcher" waits for the calendar, as every feature's does.
    auto* showInLauncher = form->findChild<SettingsSwitch*>(QStringLiteral("calendarShowInLauncher"));
    ASSERT_TRUE(showInLauncher);
    EXPECT_TRUE(showInLauncher->isChecked());
    EXPECT_FALSE(showInLauncher->isEnabled()) << "the calendar is off";
    rig.settings.calendarEnabled.set(true);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(showInLauncher->isEnabled());

    auto* span = form->findChild<QComboBox*>(QStringLiteral("calendarSpan"));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->currentText(), QStringLiteral("Today and Tomorrow"));
    span->setCurrentIndex(2);
    Q_EMIT span->activated(2);
    EXPECT_EQ(rig.settings.calendarSpan.value(), MeetingSpan::nextSevenDays);
    bool subtitleFollows = false;
    for (QLabel* label : form->findChildren<QLabel*>())
        subtitleFollows |= label->text() == QStringLiteral("Reads the next 7 days' events for join links. Nothing leaves this computer.");
    EXPECT_TRUE(subtitleFollows);

    auto* limit = form->findChild<QComboBox*>(QStringLiteral("calendarLauncherLimit"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->itemText(0), QStringLiteral("1 next"));
    EXPECT_EQ(limit->itemText(3), QStringLiteral("All"));
    auto* window = form->findChild<QComboBox*>(QStringLiteral("joinWindowMinutes"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->currentText(), QStringLiteral("5 minutes"));
    bool folderShown = false;
    for (QLabel* label : form->findChildren<QLabel*>())
        folderShown |= label->text().contains(QStringLiteral("com.lornquist.kestrova/calendars"));
    EXPECT_TRUE(folderShown);

    // The menu-bar item's display and which meeting it shows.
    auto* display = form->findChild<QComboBox*>(QStringLiteral("calendarMenuBarDisplay"));
    ASSERT_TRUE(display);
    EXPECT_EQ(display->currentText(), QStringLiteral("Disabled"));
    display->setCurrentIndex(2);
    Q_EMIT display->activated(2);
    EXPECT_EQ(rig.settings.calendarMenuBarDisplay.value(), CalendarMenuBarDisplay::meetingTitle);
    auto* lead = form->findChild<QComboBox*>(QStringLiteral("menuBarEvents"));
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->itemText(3), QStringLiteral("10 minutes before"));
    auto* hide = form->findChild<QComboBox*>(QStringLiteral("hideCurrentEvent"));
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->itemText(2), QStringLiteral("After 5 minutes"));

    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/calendar-pane.png"));
}

// The four yes-or-no refinements are check boxes before their words, not switches: each is
// named by its words, and a press on the words ticks it like a press on the box.
TEST(CalendarSettingsPane, RefinementsAreCheckBoxesTickedFromTheirWords)
{
    testing::SettingsWindowRig rig;
    rig.settings.calendarEnabled.set(true);
    rig.settings.autoJoinMeetings.set(true);
    rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::meetingIcon);
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const struct {
        const char* object;
        QString title;
        std::function<bool()> stored;
    } rows[] = {
        {"autoJoinNamedProvidersOnly", "Only join known meeting services", [&] { return rig.settings.autoJoinNamedProvidersOnly.value(); }},
        {"autoJoinConfirms", "Confirm before joining", [&] { return rig.settings.autoJoinConfirms.value(); }},
        {"menuBarLinkedEventsOnly", "Only show events with meetings", [&] { return rig.settings.menuBarLinkedEventsOnly.value(); }},
        {"calendarMenuBarHidesWhenEmpty", "Hide when there are no upcoming events",
         [&] { return rig.settings.calendarMenuBarHidesWhenEmpty.value(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        auto* box = form->findChild<QCheckBox*>(QString::fromLatin1(row.object));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->accessibleName(), row.title);
        EXPECT_EQ(box->isChecked(), row.stored());
        QWidget* widget = box;
        while (widget && !qobject_cast<SettingsRow*>(widget))
            widget = widget->parentWidget();
        auto* settingsRow = qobject_cast<SettingsRow*>(widget);
        ASSERT_TRUE(settingsRow);
        EXPECT_EQ(settingsRow->titleLabel()->text(), row.title);
        EXPECT_LT(box->mapTo(settingsRow, QPoint(0, 0)).x(), settingsRow->titleLabel()->mapTo(settingsRow, QPoint(0, 0)).x())
            << "the box stands before its words";
        const bool before = row.stored();
        QTest::mouseClick(settingsRow->titleLabel(), Qt::LeftButton);
        EXPECT_EQ(row.stored(), !before) << "a press on the words ticks the box";
        EXPECT_EQ(box->isChecked(), !before);
        box->click();
        EXPECT_EQ(row.stored(), before);
    }
}

// What waits for a switch is dimmed (0.45 and no input) and comes back with it: the four menu-bar
// rows under "Days to Show" follow the menu-bar display, the auto-join checkboxes follow auto-join,
// the launcher picker follows both feature switches, and the sections follow the feature.
TEST(CalendarSettingsPane, PartsWaitingForASwitchAreDimmed)
{
    testing::SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const auto rowOf = [&](const char* name) -> QWidget* {
        QWidget* widget = form->findChild<QWidget*>(QString::fromLatin1(name));
        while (widget && !qobject_cast<SettingsRow*>(widget))
            widget = widget->parentWidget();
        return widget;
    };
    const char* const menuBarRows[] = {"menuBarEvents", "menuBarLinkedEventsOnly", "calendarMenuBarHidesWhenEmpty", "hideCurrentEvent"};
    for (const char* name : menuBarRows)
        ASSERT_TRUE(rowOf(name)) << name;
    QWidget* bar = testing::sectionOf(rowOf("calendarMenuBarDisplay"));
    QWidget* launcher = testing::sectionOf(rowOf("calendarLauncherLimit"));

    // A fresh installation: the feature off dims its sections; the display "Disabled" dims the four rows.
    EXPECT_TRUE(testing::dimmed(bar));
    EXPECT_TRUE(testing::dimmed(launcher));
    for (const char* name : menuBarRows)
        EXPECT_TRUE(testing::dimmed(rowOf(name))) << name;
    EXPECT_FALSE(testing::dimmed(rowOf("calendarSpan")));
    EXPECT_EQ(testing::sectionOf(rowOf("calendarSpan")), bar) << "Days to Show sits in the menu-bar section";

    rig.settings.calendarEnabled.set(true);
    EXPECT_FALSE(testing::dimmed(bar));
    EXPECT_FALSE(testing::dimmed(launcher));
    for (const char* name : menuBarRows)
        EXPECT_TRUE(testing::dimmed(rowOf(name))) << name;
    rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::meetingIcon);
    for (const char* name : menuBarRows)
        EXPECT_FALSE(testing::dimmed(rowOf(name))) << name;
    rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::disabled);
    for (const char* name : menuBarRows)
        EXPECT_TRUE(testing::dimmed(rowOf(name))) << name;
    EXPECT_FALSE(testing::dimmed(rowOf("calendarSpan")));

    EXPECT_FALSE(rig.settings.autoJoinMeetings.value());
    EXPECT_TRUE(testing::dimmed(rowOf("autoJoinConfirms")));
    EXPECT_TRUE(testing::dimmed(rowOf("autoJoinNamedProvidersOnly")));
    rig.settings.autoJoinMeetings.set(true);
    EXPECT_FALSE(testing::dimmed(rowOf("autoJoinConfirms")));
    EXPECT_TRUE(rig.settings.autoJoinConfirms.value()) << "dimming keeps the stored value";

    rig.settings.calendarShowInLauncher.set(false);
    EXPECT_TRUE(testing::dimmed(launcher));
    EXPECT_FALSE(testing::dimmed(testing::sectionOf(form->findChild<QWidget*>(QStringLiteral("calendarShowFolder")))))
        << "where the files go stays usable";
    rig.settings.calendarEnabled.set(false);
    EXPECT_TRUE(testing::dimmed(bar));
}

// Where no file manager can be started (no xdg-open on the path), or xdg-open finds none set for
// folders (its status 3, the desktop without a file manager), Show Folder still makes the folder
// and says so with its path rather than doing nothing.
TEST(CalendarSettingsPane, ShowFolderWithoutAFileManagerSaysWhereTheFolderIs)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile opener(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        QByteArray path;
        const char* said;
    } cases[] = {
        {QByteArray("/nonexistent"), "xdg-open, which opens links on this desktop, is not installed."},
        {QFile::encodeName(tools.path()), "No file manager is set to open folders."},
    };
    for (const auto& c : cases) {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", c.path);
        testing::SettingsWindowRig rig;
        rig.open();
        rig.nav().navigate(SettingsTab::calendar);
        rig.settle();
        auto* show = rig.form()->findChild<QPushButton*>(QStringLiteral("calendarShowFolder"));
        ASSERT_TRUE(show);
        // The row names the folder as the other panes do, under "~".
        const QString shortFolder = QStringLiteral("~") + QDir(rig.environment.paths.applicationSupport())
                                                               .filePath(QStringLiteral("calendars"))
                                                               .mid(QDir::cleanPath(rig.environment.paths.home()).size());
        bool named = false;
        for (QLabel* label : rig.form()->findChildren<QLabel*>())
            named |= label->text() == QStringLiteral("Put .ics files in ") + shortFolder;
        EXPECT_TRUE(named) << shortFolder.toStdString();
        show->click();
        qputenv("PATH", path);
        const QString folder = QDir(rig.environment.paths.applicationSupport()).filePath(QStringLiteral("calendars"));
        EXPECT_TRUE(QDir(folder).exists());
        QMessageBox* box = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("folderNotShown") && w->isVisible())
                    box = qobject_cast<QMessageBox*>(w);
            return box != nullptr;
        }, std::chrono::seconds(10))) << c.said;
        EXPECT_TRUE(box->text().contains(QDir::toNativeSeparators(folder))) << box->text().toStdString();
        EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(c.said))) << box->text().toStdString();
        box->close();
    }
}

// The last section lists the calendar files with a checkbox each; unchecking one writes it to the
// hidden list the program reads. The browser row offers the default and the https handlers.
TEST(CalendarSettingsPane, CalendarPickerAndMeetingBrowser)
{
    testing::SettingsWindowRig rig;
    const QString folder = QDir(rig.home.paths().applicationSupport()).filePath(QStringLiteral("calendars"));
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const QByteArray& title) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nEND:VCALENDAR\r\n");
    };
    write(QStringLiteral("work.ics"), "Work");
    write(QStringLiteral("family.ics"), "Family");
    rig.home.writeFile(QStringLiteral(".local/share/applications/fake-browser.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=true %u\nMimeType=x-scheme-handler/https;\n");
    rig.settings.calendarEnabled.set(true);
    rig.settings.meetingBrowserBundleID.set(QStringLiteral("removed-browser"));
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);

    QCheckBox* work = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (work = form->findChild<QCheckBox*>(QStringLiteral("calendar:work.ics"))) != nullptr; }));
    EXPECT_TRUE(work->isChecked());
    EXPECT_EQ(work->accessibleName(), QStringLiteral("Include Work in meetings"));
    work->setChecked(false);
    EXPECT_TRUE(testing::waitUntil([&] { return readHiddenCalendars(folder) == std::vector<QString>{QStringLiteral("work.ics")}; }));

    auto* filter = form->findChild<SettingsFilterField*>(QStringLiteral("calendarFilter"));
    ASSERT_TRUE(filter);
    filter->field()->setText(QStringLiteral("FAM"));
    rig.settle();
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("calendar:work.ics")));
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("calendar:family.ics")));
    filter->field()->setText(QStringLiteral("zz"));
    rig.settle();
    auto* empty = form->findChild<QLabel*>(QStringLiteral("calendarPickerEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("No matches for “zz”."));
    filter->field()->setText(QString());
    rig.settle();
    work = form->findChild<QCheckBox*>(QStringLiteral("calendar:work.ics"));
    ASSERT_TRUE(work);
    EXPECT_FALSE(work->isChecked());
    work->setChecked(true);
    EXPECT_TRUE(testing::waitUntil([&] { return readHiddenCalendars(folder).empty(); }));

    // A choice that cannot be saved springs back and says why.
    QFile::remove(hiddenCalendarsPath(folder));
    ASSERT_TRUE(QDir().mkpath(hiddenCalendarsPath(folder)));
    auto* problem = form->findChild<QLabel*>(QStringLiteral("calendarPickerProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isHidden());
    work->setChecked(false);
    EXPECT_TRUE(testing::waitUntil([&] { return work->isChecked(); }));
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(problem->text(), QStringLiteral("The choice of calendars could not be saved."));
    // In the system red of the appearance shown, again after a light/dark switch.
    {
        const auto red = [](bool dark) {
            return kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
        };
        const QPalette start = QApplication::palette();
        const bool startsDark = start.color(QPalette::Window).lightness() < 128;
        EXPECT_EQ(problem->palette().color(QPalette::WindowText), red(startsDark));
        QApplication::setPalette(ApplicationAppearance::paletteFor(!startsDark, start));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        rig.settle();
        EXPECT_EQ(problem->palette().color(QPalette::WindowText), red(!startsDark));
        QApplication::setPalette(start);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        rig.settle();
    }
    ASSERT_TRUE(QDir().rmdir(hiddenCalendarsPath(folder)));
    work->setChecked(false);
    EXPECT_TRUE(testing::waitUntil([&] { return problem->isHidden(); }));
    work->setChecked(true);
    EXPECT_TRUE(testing::waitUntil([&] { return readHiddenCalendars(folder).empty(); }));

    // A browser no longer installed shows as the default, and the setting stays until a pick.
    auto* browser = form->findChild<QComboBox*>(QStringLiteral("meetingBrowser"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(testing::waitUntil([&] { return browser->findText(QStringLiteral("Fake Browser")) > 1; }));
    EXPECT_EQ(browser->currentText(), QStringLiteral("Default Browser"));
    EXPECT_EQ(rig.settings.meetingBrowserBundleID.value(), QStringLiteral("removed-browser"));
    const int fake = browser->findText(QStringLiteral("Fake Browser"));
    ASSERT_GT(fake, 1);
    browser->setCurrentIndex(fake);
    Q_EMIT browser->activated(fake);
    EXPECT_EQ(rig.settings.meetingBrowserBundleID.value(), QStringLiteral("fake-browser"));
    browser->setCurrentIndex(0);
    Q_EMIT browser->activated(0);
    EXPECT_EQ(rig.settings.meetingBrowserBundleID.value(), std::nullopt);
    // A choice stored elsewhere (the settings file) shows at once.
    rig.settings.meetingBrowserBundleID.set(QStringLiteral("fake-browser"));
    EXPECT_EQ(browser->currentText(), QStringLiteral("Fake Browser"));
    rig.settings.meetingBrowserBundleID.set(std::nullopt);
    EXPECT_EQ(browser->currentText(), QStringLiteral("Default Browser"));

    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    rig.settle();
    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) +
                                QStringLiteral("/calendar-pane-calendars.png"));
}

// A checkbox's choice is written without holding the window: a hidden-set file that cannot be read
// until another process writes to it leaves the click to return at once, and a quick run of clicks
// ends in the file as the boxes show it.
TEST(CalendarSettingsPane, ACalendarChoiceIsWrittenWithoutHoldingTheWindow)
{
    testing::SettingsWindowRig rig;
    const QString folder = QDir(rig.home.paths().applicationSupport()).filePath(QStringLiteral("calendars"));
    QDir().mkpath(folder);
    for (const char* name : {"work", "family"}) {
        QFile file(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".ics"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:") + name + "\r\nEND:VCALENDAR\r\n");
    }
    rig.settings.calendarEnabled.set(true);
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const auto box = [&](const char* id) { return form->findChild<QCheckBox*>(QString::fromLatin1(id)); };
    ASSERT_TRUE(testing::waitUntil([&] { return box("calendar:work.ics") && box("calendar:family.ics"); }));

    // A pipe stands for the slow file: opening it waits for a writer, which the helper below
    // provides only once the click has returned (or after a generous deadline).
    const QByteArray path = QFile::encodeName(hiddenCalendarsPath(folder));
    ASSERT_EQ(mkfifo(path.constData(), 0600), 0);
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK); // keeps the pipe's inode reachable
    ASSERT_GE(reader, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false, finished = false, releasedByTest = false;
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        releasedByTest = changed.wait_for(lock, std::chrono::seconds(20), [&] { return returned; });
        // Let every opener through with nothing to read, until the test is done.
        const QByteArray pipe = "/proc/self/fd/" + QByteArray::number(reader);
        while (!changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) {
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    box("calendar:work.ics")->setChecked(false);
    box("calendar:family.ics")->setChecked(false);
    box("calendar:work.ics")->setChecked(true);
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    const bool written = testing::waitUntil([&] {
        return QFileInfo(hiddenCalendarsPath(folder)).isFile() && readHiddenCalendars(folder) == std::vector<QString>{QStringLiteral("family.ics")};
    });
    rig.settle();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    writer.join();
    ::close(reader);
    EXPECT_TRUE(releasedByTest) << "the click returned only once the file could be read";
    EXPECT_TRUE(written);
    EXPECT_TRUE(box("calendar:work.ics")->isChecked());
    EXPECT_FALSE(box("calendar:family.ics")->isChecked());
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("calendarPickerProblem"))->isHidden());
}

// While the pane is open the calendar list follows the folder: a file added shows its calendar, a
// hidden set written by another process moves the boxes, a file removed takes its row away. The
// browser row reads the desktop's handlers again each time it shows.
TEST(CalendarSettingsPane, TheListsFollowChangesWhileThePaneIsOpen)
{
    testing::SettingsWindowRig rig;
    const QString folder = QDir(rig.home.paths().applicationSupport()).filePath(QStringLiteral("calendars"));
    const auto write = [&](const QString& name, const QByteArray& title) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nEND:VCALENDAR\r\n");
    };
    rig.settings.calendarEnabled.set(true);
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const auto box = [&](const char* id) { return form->findChild<QCheckBox*>(QString::fromLatin1(id)); };
    ASSERT_TRUE(testing::waitUntil([&] { return form->findChild<QLabel*>(QStringLiteral("calendarPickerEmpty")) != nullptr; }));

    // The folder does not exist yet when the pane opens: its creation is seen too.
    ASSERT_TRUE(QDir().mkpath(folder));
    write(QStringLiteral("work.ics"), "Work");
    ASSERT_TRUE(testing::waitUntil([&] { return box("calendar:work.ics") != nullptr; }));
    write(QStringLiteral("family.ics"), "Family");
    ASSERT_TRUE(testing::waitUntil([&] { return box("calendar:family.ics") != nullptr; }));
    QCheckBox* work = box("calendar:work.ics");
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isChecked());

    ASSERT_TRUE(setCalendarVisible(folder, QStringLiteral("work.ics"), false));
    ASSERT_TRUE(testing::waitUntil([&] { return !work->isChecked(); })) << "the same row follows the hidden set";
    EXPECT_EQ(box("calendar:work.ics"), work);
    EXPECT_TRUE(box("calendar:family.ics")->isChecked());

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/family.ics")));
    ASSERT_TRUE(testing::waitUntil([&] { return box("calendar:family.ics") == nullptr; }));
    EXPECT_TRUE(box("calendar:work.ics"));

    auto* browser = form->findChild<QComboBox*>(QStringLiteral("meetingBrowser"));
    ASSERT_TRUE(browser);
    rig.home.writeFile(QStringLiteral(".local/share/applications/late-browser.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Late Browser\nExec=true %u\nMimeType=x-scheme-handler/https;\n");
    rig.settle();
    EXPECT_EQ(browser->findText(QStringLiteral("Late Browser")), -1) << "read when the row shows, not on every change";
    form->window()->hide();
    form->window()->show();
    ASSERT_TRUE(testing::waitUntil([&] { return browser->findText(QStringLiteral("Late Browser")) > 1; }));
}

TEST(CalendarSettingsPane, ScreenshotsLightAndDark)
{
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        testing::SettingsWindowRig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.calendarEnabled.set(true);
        rig.settings.calendarMenuBarDisplay.set(CalendarMenuBarDisplay::meetingTitle);
        rig.open();
        rig.nav().navigate(SettingsTab::calendar);
        rig.form()->window()->resize(900, 760);
        rig.settle();
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        EXPECT_TRUE(rig.form()->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/calendar-pane") + suffix));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
