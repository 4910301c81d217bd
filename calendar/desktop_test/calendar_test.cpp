// The calendar: the next meeting, the camera preview, created events and the desktop's calendars.
#include "testing/desktop/desktop_fixture.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <sched.h>

namespace kv::desktop_test {
namespace {

// The window the user was in as the palette was called: a window of the test's own connection
// that takes the keyboard and counts the keys it is given.
class KeysBehindThePalette {
public:
    KeysBehindThePalette()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Unmanaged, so that no window manager moves the focus on its own.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~KeysBehindThePalette()
    {
        if (m_window)
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    KeysBehindThePalette(const KeysBehindThePalette&) = delete;
    KeysBehindThePalette& operator=(const KeysBehindThePalette&) = delete;

    bool takeKeyboard()
    {
        return m_window && testing::waitUntil([&] {
            xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
            return focus() == m_window;
        }, 10s);
    }
    xcb_window_t focus()
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t focused = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focused;
    }
    // The presses it was given so far (a round trip first: every event sent before is here).
    int pressesHeard()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++m_presses;
            std::free(event);
        }
        return m_presses;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    int m_presses = 0;
};

// Processes that keep two processors busy, and on those two this test, the programs it starts and
// the X server with its window manager (`others`), as on a loaded laptop; all let go at the end.
class TwoBusyProcessors {
public:
    TwoBusyProcessors(int spinners, const std::vector<pid_t>& others)
    {
        cpu_set_t mine;
        if (sched_getaffinity(0, sizeof mine, &mine) != 0)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        std::vector<pid_t> pinned{0};
        for (pid_t pid : others)
            if (pid > 0)
                pinned.push_back(pid);
        for (pid_t pid : pinned) {
            cpu_set_t before;
            if (sched_getaffinity(pid, sizeof before, &before) == 0 && sched_setaffinity(pid, sizeof two, &two) == 0)
                m_before.emplace_back(pid, before);
        }
        for (int i = 0; i < spinners; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~TwoBusyProcessors()
    {
        for (const auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(10000);
        }
        for (const auto& [pid, before] : m_before)
            sched_setaffinity(pid, sizeof before, &before);
    }
    TwoBusyProcessors(const TwoBusyProcessors&) = delete;
    TwoBusyProcessors& operator=(const TwoBusyProcessors&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_before;
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// --- Calendar ---
// A fixture calendar file with a meeting a few minutes ahead; a fixture "browser" (the default
// for https links through mimeapps.list) writes the address it is given to a marker.

// A Return or a letter typed the instant the palette appears reaches it, however the palette was
// called: by the toggle command a desktop's own shortcut runs, by starting the program again, by
// the program's own shortcut. The palette used to map a moment before it asked for the keyboard,
// and on busy processors a key the server delivered then went to the window the user was in. The
// suite runs the first two ways on two processors kept busy; scripts/early_palette_return.sh loops
// longer and names the way (EARLY_KEY_ROUNDS, EARLY_KEY_SHOW=toggle|again|shortcut, EARLY_KEY_SPINNERS).
TEST_F(KestrovaDesktopTest, KeysTypedTheMomentThePaletteAppearsReachItAndNotTheWindowBehind)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 600, QTimeZone::utc());
    const QDateTime end = start.addSecs(1800);
    const QString eventID = meetingEventID(QStringLiteral("fixture-standup"), start);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        // The lead card sits above the list of an empty query, which a compact palette does not show.
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        // A meeting link from another program asks before joining, unless always allowed.
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({deepLinkKey(QStringLiteral("meeting:") + eventID, DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\n"
                   "UID:fixture-standup\r\nDTSTAMP:" + stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(end) +
                       "\r\nSUMMARY:Fixture Standup\r\nLOCATION:https://acme.zoom.us/j/4242?pwd=fixture\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString marker = installFakeBrowser(home);
    const auto joined = [&] {
        QFile opened(marker);
        return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://acme.zoom.us/j/4242?pwd=fixture";
    };

    const int asked = qEnvironmentVariableIntValue("EARLY_KEY_ROUNDS");
    const int rounds = asked > 0 ? asked : 40;
    const QByteArray way = qgetenv("EARLY_KEY_SHOW");
    const int spinners = qEnvironmentVariableIsSet("EARLY_KEY_SPINNERS") ? qEnvironmentVariableIntValue("EARLY_KEY_SPINNERS") : 2;
    KeysBehindThePalette behind;
    TwoBusyProcessors busy(spinners, s_server->processes());
    QProcess kestrova;
    startKestrova(kestrova);
    // The empty launcher as it looks once settled, for the rounds that type a letter.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage emptyLauncher = paletteShot(kestrova);
    quintptr palette = paletteWindow(kestrova).value_or(0);
    press({kXEscape});
    ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 10s));

    const auto viewable = [&](quintptr window) {
        xcb_connection_t* c = m_driver->connection();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    };
    for (int round = 0; round < rounds; ++round) {
        const bool again = way == "again" || (way.isEmpty() && round % 5 == 4);
        const bool ownShortcut = way == "shortcut";
        const bool typesLetter = round % 2 == 1;
        const std::string said = "round " + std::to_string(round) + (ownShortcut ? " (own shortcut)" : again ? " (second start)" : " (toggle)")
                                 + (typesLetter ? ", a letter: " : ", Return: ");
        QFile::remove(marker);
        ASSERT_TRUE(behind.takeKeyboard()) << said << "the window behind did not get the keyboard";

        QProcess caller;
        caller.setProcessEnvironment(childEnvironment());
        caller.setProcessChannelMode(QProcess::MergedChannels);
        if (ownShortcut)
            press({kXCtrlL, kXAltL, kXKeyK});
        else
            caller.start(QStringLiteral(KESTROVA_BINARY), again ? QStringList{} : QStringList{QStringLiteral("toggle")});
        // Looked for without the event loop's pauses, and the key sent the moment it maps.
        QDeadlineTimer deadline(30s);
        for (int look = 1; !(palette && viewable(palette)); ++look) {
            if (look % 64 == 0)
                if (const auto shown = paletteWindow(kestrova)) {
                    palette = *shown;
                    break;
                }
            ASSERT_FALSE(deadline.hasExpired()) << said << "the palette did not show\n" << m_output.toStdString();
        }
        // What reached it so far (the own shortcut's Ctrl and Alt do) is not the palette's.
        const int heardBefore = behind.pressesHeard();
        const xcb_window_t focusAsSent = behind.focus();
        press({typesLetter ? kXLetters.at(u'w') : kXReturn});

        const bool reached = typesLetter ? paletteTakes(kestrova, emptyLauncher) && changedPixels(paletteShot(kestrova), emptyLauncher) > 100
                                         : testing::waitUntil(joined, 20s);
        const int heard = behind.pressesHeard() - heardBefore;
        EXPECT_TRUE(reached && heard == 0) << said << (reached ? "reached the palette" : "did not reach the palette") << "; the window behind heard "
                                           << heard << " key(s); the keyboard was at 0x" << std::hex << focusAsSent << " as it went, the palette is 0x"
                                           << palette << std::dec;
        if (!ownShortcut) {
            EXPECT_TRUE((caller.state() == QProcess::NotRunning || caller.waitForFinished(kSecondStart))
                        && caller.exitStatus() == QProcess::NormalExit && caller.exitCode() == 0) << said << caller.readAll().toStdString();
        }
        if (HasFailure())
            break;
        if (typesLetter) {
            press({kXBackspace});
            press({kXEscape});
        }
        // Joining the meeting put the palette away; a letter's round puts it away itself.
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 20s)) << said << "the palette stayed";
    }
    stop(kestrova);
}

TEST_F(KestrovaDesktopTest, TheNextMeetingCountsDownInTheLauncherAndReturnOpensItsLink)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const QDateTime end = start.addSecs(1800);
    const QString eventID = meetingEventID(QStringLiteral("fixture-standup"), start);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        // The lead card sits above the list of an empty query, which a compact palette does not show.
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        // A meeting link from another program asks before joining, unless always allowed.
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({deepLinkKey(QStringLiteral("meeting:") + eventID, DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\n"
                   "UID:fixture-standup\r\nDTSTAMP:" + stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(end) +
                       "\r\nSUMMARY:Fixture Standup\r\nLOCATION:https://acme.zoom.us/j/4242?pwd=fixture\r\n"
                       "DESCRIPTION:<p>Daily round &amp; blockers</p>\r\nORGANIZER;CN=Lea Brandt:mailto:lea@example.com\r\n"
                       "ATTENDEE;CN=Lea Brandt;PARTSTAT=ACCEPTED:mailto:lea@example.com\r\n"
                       "ATTENDEE;PARTSTAT=TENTATIVE:mailto:kim@example.com\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
    const QString marker = installFakeBrowser(home);

    QProcess kestrova;
    startKestrova(kestrova);
    // The calendar may still be on its first read when the palette has settled: the Return
    // waits for the meeting it brings rather than run the row below it.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova, 30s));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile opened(marker);
            return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://acme.zoom.us/j/4242?pwd=fixture";
        },
        20s))
        << "the meeting link did not open in the browser\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";

    // "My Schedule" lists the meeting under today's header.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("my schedule")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    const QImage schedule = screenshot();
    saveShot(schedule, QStringLiteral("calendar-my-schedule"));
    QFile::remove(marker);
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "Return in the schedule did not join";

    // Ctrl+I on the schedule's meeting shows its details; Return there joins as well.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("my schedule")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    constexpr std::uint8_t kXKeyI = 31;
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyI}); }));
    const QImage details = screenshot();
    saveShot(details, QStringLiteral("calendar-meeting-details"));
    EXPECT_NE(details, schedule) << "Ctrl+I left the schedule as it was";
    QFile::remove(marker);
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "Return in the meeting's details did not join";

    // Ctrl+I on the launcher's meeting card shows the same details.
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova, 30s));
    const QImage card = screenshot();
    saveShot(card, QStringLiteral("calendar-meeting-card"));
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyI}); }));
    const QImage cardDetails = screenshot();
    EXPECT_NE(cardDetails, card) << "Ctrl+I left the launcher as it was";
    saveShot(cardDetails, QStringLiteral("calendar-card-details"));
    ASSERT_TRUE(screenAfter([&] { press({kXEscape}); }));
    press({kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "Escape did not leave the details";

    // The meeting's own link, handed over by a second start, joins it too once always allowed.
    QFile::remove(marker);
    const QString link = QStringLiteral("kestrova://meeting/") + QString::fromLatin1(QUrl::toPercentEncoding(eventID, {}, "-._~"));
    ASSERT_TRUE(openLink(childEnvironment(), link));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "the meeting link did not join\n" << m_output.toStdString();
    stop(kestrova);
}
// A meeting whose link nothing on the computer opens: xdg-open tries the desktop's handler (a
// fixture that fails) and the browsers BROWSER names (none that works), then gives up; joining
// says so instead of hiding the palette as if the meeting had opened.
TEST_F(KestrovaDesktopTest, JoiningAMeetingWhoseLinkNothingOpensSaysSo)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nBEGIN:VEVENT\r\nUID:fixture-review\r\nDTSTAMP:" +
                       stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nSUMMARY:Fixture Review\r\nLOCATION:https://meet.jit.si/fixture-review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString broken = home.path() + QStringLiteral("/broken-browser");
    home.writeFile(QStringLiteral("broken-browser"), "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/broken-browser.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Broken Browser\nExec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                       .arg(broken)
                       .toUtf8());
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=broken-browser.desktop\n");

    QProcess kestrova;
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("BROWSER"), broken);
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), QStringList());
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova, 30s));
    press({kXReturn}); // the calendar's first read may still be on its way: the Return waits for it
    const QStringList dialog{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(kestrova.processId()), QStringLiteral("--name"),
                             QStringLiteral("^Couldn't open the meeting link$")};
    EXPECT_TRUE(testing::waitUntil([&] { return xdotool(dialog); }, 60s))
        << "joining said nothing\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
}
// With "Camera Preview" on, Return on the meeting first shows the preview (no camera under Xvfb,
// so it says so); Return there joins.
TEST_F(KestrovaDesktopTest, TheCameraPreviewAsksBeforeTheMeetingOpens)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("cameraPreview"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:fixture-review\r\nDTSTAMP:" + stamp(start) +
                       "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nSUMMARY:Fixture Review\r\nLOCATION:https://meet.example.org/review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString marker = installFakeBrowser(home);

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova, 30s));
    press({kXReturn}); // the calendar's first read may still be on its way: the Return waits for it
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            for (const quintptr window : windowsOf(kestrova)) {
                QProcess tool;
                tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
                tool.waitForFinished(3000);
                if (QString::fromUtf8(tool.readAllStandardOutput()).trimmed() == QLatin1String("Camera Preview"))
                    return true;
            }
            return false;
        },
        20s))
        << "no camera preview\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "the meeting opened before the answer";
    testing::spinFor(500ms); // a live preview never holds still: a moment for the picture
    saveShot(screenshot(), QStringLiteral("calendar-camera-preview"));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile opened(marker);
            return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://meet.example.org/review";
        },
        20s))
        << "Join in the preview did not open the meeting\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
}
// "Create Event": a title typed in the editor and Ctrl+Return write the event to "Kestrova.ics".
TEST_F(KestrovaDesktopTest, CreateEventWritesTheEventToTheProgramsCalendarFile)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString file = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/calendars/Kestrova.ics");
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("create event")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("fixture lunch")));
    saveShot(screenshot(), QStringLiteral("calendar-event-editor"));
    // Tab twice to Duration; Down opens the palette's menu of durations on "30 min", Down moves
    // to "45 min" and Return takes it.
    constexpr std::uint8_t kXTab = 23;
    press({kXTab});
    press({kXTab});
    ASSERT_TRUE(screenAfter([&] { press({kXDown}); }));
    saveShot(screenshot(), QStringLiteral("calendar-event-editor-duration-menu"));
    ASSERT_TRUE(screenAfter([&] { press({kXDown}); }));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    press({kXCtrlL, kXReturn});
    QByteArray written;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile saved(file);
            written = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
            return written.contains("SUMMARY:fixture lunch");
        },
        20s))
        << "the event was not written\n" << (m_output + kestrova.readAll()).toStdString();
    const auto instant = [&](const char* name) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\n%1[^:\\r\\n]*:(\\d{8}T\\d{6})").arg(QLatin1String(name)))
                                              .match(QString::fromUtf8(written));
        return QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    };
    EXPECT_EQ(instant("DTSTART").secsTo(instant("DTEND")), 45 * 60) << written.toStdString();
    stop(kestrova);
}
// The desktop's calendars (a private Evolution Data Server on the test's bus, with a local
// calendar holding a meeting three minutes ahead): the meeting's own link joins it through the
// fake browser, and "Create Event" writes to the desktop's calendar, not to a file.
TEST_F(KestrovaDesktopTest, TheDesktopsCalendarsJoinTheFiles)
{
    for (const char* service : {"/usr/libexec/evolution-source-registry", "/usr/libexec/evolution-calendar-factory",
                                "/usr/libexec/evolution-addressbook-factory"})
        ASSERT_TRUE(QFileInfo(QString::fromLatin1(service)).isExecutable()) << service << " (evolution-data-server) is missing";
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const QString eventID = meetingEventID(QStringLiteral("eds-standup"), start);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        // A meeting link from another program asks before joining, unless always allowed.
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({deepLinkKey(QStringLiteral("meeting:") + eventID, DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".config/evolution/sources/fixture-team.source"),
                   "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n");
    home.writeFile(QStringLiteral(".local/share/evolution/calendar/fixture-team/calendar.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nBEGIN:VEVENT\r\nUID:eds-standup\r\nDTSTAMP:" +
                       stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nSUMMARY:Desktop Standup\r\nLOCATION:https://acme.zoom.us/j/5151?pwd=desktop\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString marker = installFakeBrowser(home);

    // The home's data folders hold no settings schemas; EDS and its client libraries need them.
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    qputenv("GSETTINGS_BACKEND", "memory");
    std::vector<std::unique_ptr<QProcess>> services;
    const auto cleanUp = qScopeGuard([&] {
        for (auto& service : services)
            stop(*service);
        qunsetenv("GSETTINGS_SCHEMA_DIR");
        qunsetenv("GSETTINGS_BACKEND");
    });
    const auto owned = [&](const QString& name) {
        QProcess ask;
        ask.setProcessEnvironment(childEnvironment());
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        return ask.waitForFinished(5000) && ask.readAll().contains("boolean true");
    };
    // The sources service first: the factories ask for it, and the bus would start one of its
    // own, in its own environment, that knows nothing of this home.
    for (const auto& [service, name] : {std::pair{"/usr/libexec/evolution-source-registry", "Sources5"},
                                        std::pair{"/usr/libexec/evolution-calendar-factory", "Calendar8"},
                                        std::pair{"/usr/libexec/evolution-addressbook-factory", "AddressBook10"}}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(childEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromLatin1(service), {});
        ASSERT_TRUE(process->waitForStarted(5000)) << service;
        services.push_back(std::move(process));
        ASSERT_TRUE(testing::waitUntil([&] { return owned(QStringLiteral("org.gnome.evolution.dataserver.") + QLatin1String(name)); }, 30s))
            << name;
    }

    QProcess kestrova;
    startKestrova(kestrova);
    const QString link = QStringLiteral("kestrova://meeting/") + QString::fromLatin1(QUrl::toPercentEncoding(eventID, {}, "-._~"));
    // The first reload runs as the program starts; until it has read the desktop's calendar the
    // link finds no meeting, so it is handed over again until it joins.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            openLink(childEnvironment(), link);
            return testing::waitUntil(
                [&] {
                    QFile opened(marker);
                    return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://acme.zoom.us/j/5151?pwd=desktop";
                },
                3s);
        },
        60s))
        << "the desktop calendar's meeting did not join\n" << (m_output + kestrova.readAll()).toStdString();

    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("create event")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("desktop lunch")));
    press({kXCtrlL, kXReturn});
    const QString personal = home.path() + QStringLiteral("/.local/share/evolution/calendar/system/calendar.ics");
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile written(personal);
            return written.open(QIODevice::ReadOnly) && written.readAll().contains("SUMMARY:desktop lunch");
        },
        30s))
        << "the event did not reach the desktop's calendar\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/calendars/Kestrova.ics")));
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, OpenCameraWithoutADeviceSaysSo)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("open camera")));
    press({kXReturn});
    // The palette goes and the camera panel comes, titled "Camera".
    QString title;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            for (const quintptr window : windowsOf(kestrova)) {
                QProcess tool;
                tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
                tool.waitForFinished(3000);
                title = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
                if (title == QLatin1String("Camera"))
                    return true;
            }
            return false;
        },
        20s))
        << "no camera panel\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("camera-no-device"));
    press({kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "Escape did not close the panel";
    stop(kestrova);
}
// The camera panel survives the palette hiding under it (the window manager hands focus back to
// the window the user came from, here an xterm), and closes once another window takes the keyboard.
TEST_F(KestrovaDesktopTest, TheCameraPanelClosesWhenAnotherWindowTakesTheKeyboard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    const auto startXterm = [&](QProcess& xterm, const char* geometry) {
        xterm.setProcessEnvironment(childEnvironment());
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QString::fromLatin1(geometry)});
        return xterm.waitForStarted(5000);
    };
    const auto activePid = [&]() -> std::int64_t {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        return active ? active->pid : 0;
    };
    QProcess before;
    ASSERT_TRUE(startXterm(before, "40x6+40+40"));
    ASSERT_TRUE(testing::waitUntil([&] { return activePid() == before.processId(); }, 20s)) << "the xterm did not come to the front";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("open camera")));
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return activePid() == kestrova.processId(); }, 20s))
        << "the camera panel did not take the keyboard\n" << m_output.toStdString();
    // Long past the focus settling that follows the palette's hide: the panel is still there.
    testing::spinFor(1500ms);
    ASSERT_FALSE(windowsOf(kestrova).empty()) << "the panel closed without the user going anywhere\n" << m_output.toStdString();

    QProcess other;
    ASSERT_TRUE(startXterm(other, "40x6+400+300"));
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); }, 20s))
        << "the panel stayed after another window took the keyboard\n" << m_output.toStdString();
    for (QProcess* xterm : {&other, &before}) {
        xterm->terminate();
        xterm->waitForFinished(5000);
    }
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
