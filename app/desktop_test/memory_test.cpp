// An hour of use, compressed: the palette gives back what it held.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// ---- Memory over an hour of ordinary use, compressed: a thousand palette shows with queries,
// copies, the clipboard history, the emoji grid and the settings window opened and closed.
// It prints the resident figures at the start, at the highest and at the end. ----

// The process's resident memory in kB, from /proc; 0 once it is gone.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
// Resident kB by mapping: a file's path, "[heap]", "[stack]", or "anonymous" for the rest
// (thread heaps and stacks, images, the X shared-memory buffers).
std::map<QString, qint64> residentByMapping(qint64 pid)
{
    std::map<QString, qint64> found;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return found;
    QString current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Rss:")) {
            found[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [name]".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':'))
            current = fields.size() >= 6 ? QString::fromUtf8(fields[5]) : QStringLiteral("anonymous");
    }
    return found;
}
// The mappings that grew most from `before` to `after`, largest first, as "name +N kB".
std::string largestGrowth(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after, int count)
{
    std::vector<std::pair<qint64, QString>> growth;
    for (const auto& [name, kb] : after) {
        const auto earlier = before.find(name);
        growth.emplace_back(kb - (earlier == before.end() ? 0 : earlier->second), name);
    }
    std::sort(growth.begin(), growth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (int i = 0; i < count && i < int(growth.size()); ++i)
        out += "  " + growth[std::size_t(i)].second.toStdString() + " +" + std::to_string(growth[std::size_t(i)].first) + " kB (now " +
               std::to_string(after.at(growth[std::size_t(i)].second)) + " kB)\n";
    return out;
}
TEST_F(KestrovaCommandsDesktopTest, AnHourOfUseCompressedGivesBackWhatThePaletteHeld)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    for (int i = 0; i < 40; ++i)
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Hour%1.desktop").arg(i),
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Hourly Tool %1\nIcon=utilities-terminal\nExec=/bin/true\n")
                           .arg(i)
                           .toUtf8());
    QProcess kestrova;
    startKestrova(kestrova);
    const qint64 pid = kestrova.processId();
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova));
    // The program's other unmanaged windows (its notices) are narrower than the palette: the
    // widest one shown is the palette.
    const auto widestShown = [&]() -> quintptr {
        quintptr widest = 0;
        int width = 0;
        std::vector<quintptr> managed;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == kestrova.processId())
                managed.push_back(window.id);
        for (quintptr window : windowsOf(kestrova))
            if (std::find(managed.begin(), managed.end(), window) == managed.end() && frameOf(window).width() > width) {
                width = frameOf(window).width();
                widest = window;
            }
        return widest;
    };
    // The resident palette is one window mapped and unmapped: asking for its state alone keeps
    // a thousand rounds from spending their time listing the screen's windows. A notice taken
    // for it would go away and leave the rounds waiting for a palette that is there, or be
    // taken for a palette that is not and have the shortcut pressed once too often.
    quintptr paletteId = widestShown();
    ASSERT_NE(paletteId, quintptr(0));
    ASSERT_TRUE(hidePalette(kestrova));
    const qint64 atStart = residentKilobytes(pid);
    const auto mappingsAtStart = residentByMapping(pid);

    const auto shown = [&] {
        xcb_connection_t* c = m_driver->connection();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(paletteId)), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool gone = !attributes;
        std::free(attributes);
        if (gone) {
            // A palette made anew: the widest window again, once it shows.
            paletteId = widestShown();
            return paletteId != 0;
        }
        return viewable;
    };
    // The shortcut puts the palette away as it brought it.
    const auto putAway = [&] {
        for (int attempt = 0; attempt < 3 && shown(); ++attempt) {
            press({kXCtrlL, kXAltL, kXKeyK});
            if (testing::waitUntil([&] { return !shown(); }, 10s))
                return true;
        }
        return !shown();
    };
    QString lastStep;
    const auto showAndHide = [&](const std::function<void()>& whileShown) {
        press({kXCtrlL, kXAltL, kXKeyK});
        if (!testing::waitUntil(shown, 20s)) {
            lastStep = QStringLiteral("the shortcut did not show the palette within 20 s");
            return false;
        }
        if (whileShown)
            whileShown();
        if (!putAway()) {
            lastStep = QStringLiteral("the shortcut pressed three times did not put the palette away");
            return false;
        }
        return true;
    };
    const auto opened = [&](const QString& link) {
        if (!openLink(childEnvironment(), link) || !testing::waitUntil(shown, 20s))
            return false;
        testing::spinFor(300ms); // its rows and images
        for (int i = 0; i < 20; ++i)
            press({kXDown});
        testing::spinFor(200ms);
        return putAway();
    };
    qint64 highest = atStart;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        std::function<void()> whileShown;
        if (round % 10 == 0)
            whileShown = [&, round] {
                type(round % 20 == 0 ? QStringLiteral("ho") : QStringLiteral("se"));
                testing::spinFor(100ms);
            };
        // What the program logged after it was ready is still unread: with it the failure tells
        // what became of the keys.
        ASSERT_TRUE(showAndHide(whileShown)) << "the palette did not come and go: " << lastStep.toStdString() << "\n"
                                             << (m_output += kestrova.readAll()).toStdString();
        if (round % 20 == 5)
            copyWithXclip(QStringLiteral("copied text %1 ").arg(round).repeated(40));
        if (round % 100 == 50) {
            ASSERT_TRUE(opened(QStringLiteral("kestrova://command/clipboard-history")));
            ASSERT_TRUE(opened(QStringLiteral("kestrova://command/search-emoji")));
        }
        if (round % 250 == 100) {
            const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), pid);
            ASSERT_TRUE(settings) << "no settings window";
            testing::spinFor(500ms);
            // Closed as its title bar's button closes it.
            QProcess close;
            close.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(settings->id)});
            ASSERT_TRUE(close.waitForFinished(10000));
            EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settings->pid), 0) != 0; }, 20s)) << "the settings process stayed";
        }
        highest = std::max(highest, residentKilobytes(pid));
        if (round % 100 == 99)
            std::printf("after %d shows: %.1f MB\n", round + 1, residentKilobytes(pid) / 1024.0), std::fflush(stdout);
    }
    // Bounds, not timings: what the program gives back once the palette is put away (its heaps
    // from a second after, its caches after three) may take a while on a loaded machine. At rest
    // after the hour it holds about 25 MB, less than with the first palette shown; 40 MB is what
    // a user may expect of it after an hour, and kept images, caches or threads' heaps that
    // outgrew their bounds would go over it.
    constexpr qint64 kGrowthBound = 22 * 1024, kResidentBound = 40 * 1024;
    qint64 atEnd = residentKilobytes(pid);
    testing::waitUntil(
        [&] {
            atEnd = residentKilobytes(pid);
            return atEnd == 0 || (atEnd < kResidentBound && atEnd < atStart + kGrowthBound);
        },
        60s);
    // A program that went away holds nothing, and that is no pass.
    ASSERT_EQ(kestrova.state(), QProcess::Running) << "the program ended after the hour\n"
                                                   << (m_output + kestrova.readAll()).toStdString();
    std::printf("resident memory: %.1f MB at start, %.1f MB at the highest, %.1f MB after 1000 shows\n", atStart / 1024.0,
                highest / 1024.0, atEnd / 1024.0);
    std::printf("grown most:\n%s", largestGrowth(mappingsAtStart, residentByMapping(pid), 10).c_str());
    EXPECT_LT(atEnd, kResidentBound) << "start " << atStart << " kB, highest " << highest << " kB";
    EXPECT_LT(atEnd, atStart + kGrowthBound) << "start " << atStart << " kB, highest " << highest << " kB";
    stop(kestrova);
}

// ---- The Notes and AI Chat windows and Clipboard History, each opened and closed twenty-four times:
// what a closed window held goes back. The resident memory at rest after the second twelve
// rounds is held against the rest after the first, so that what only a first use builds (fonts,
// the chat's store, the editor's highlighter) is not taken for growth. ----

// The lowest resident figure over `span`: the program's heaps go back some time after a window
// closes, sooner or later on a loaded machine.
qint64 residentAtRest(qint64 pid, std::chrono::milliseconds span)
{
    qint64 lowest = residentKilobytes(pid);
    QElapsedTimer resting;
    resting.start();
    while (resting.elapsed() < span.count()) {
        testing::spinFor(500ms);
        const qint64 now = residentKilobytes(pid);
        if (now > 0)
            lowest = std::min(lowest, now);
    }
    return lowest;
}
TEST_F(KestrovaCommandsDesktopTest, NotesChatAndTheClipboardHistoryOpenedAgainAndAgainGiveBackWhatTheyHeld)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        GTEST_SKIP() << "wmctrl is not installed";
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    seedLocalAIConnection("2F8FAD5B-D9CB-469F-A165-70867728950A", provider.url(QStringLiteral("/v1")));
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Groceries.md"),
                   QStringLiteral("# Groceries\n\n- milk\n- **bread**\n- [link](https://example.com)\n").repeated(20).toUtf8());
    QProcess kestrova;
    startKestrova(kestrova);
    const qint64 pid = kestrova.processId();
    const auto outputSoFar = [&] { return (m_output += kestrova.readAll()).toStdString(); };
    // A window the link brings, then closed from its title bar as the user closes it.
    const auto openAndClose = [&](const QString& link) -> ::testing::AssertionResult {
        if (!openLink(childEnvironment(), link))
            return ::testing::AssertionFailure() << link.toStdString() << " was not handed over";
        if (!testing::waitUntil([&] { return !managedWindowsOf(kestrova).empty(); }, 20s))
            return ::testing::AssertionFailure() << link.toStdString() << " showed no window";
        for (quintptr window : managedWindowsOf(kestrova))
            QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
        if (!testing::waitUntil([&] { return managedWindowsOf(kestrova).empty(); }, 20s))
            return ::testing::AssertionFailure() << "the window of " << link.toStdString() << " did not close";
        return ::testing::AssertionSuccess();
    };
    const auto rounds = [&](int count) {
        for (int round = 0; round < count && !HasFailure(); ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(openAndClose(QStringLiteral("kestrova://command/show-notes"))) << outputSoFar();
            ASSERT_TRUE(openAndClose(QStringLiteral("kestrova://command/ai-chat-window"))) << outputSoFar();
            ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://command/clipboard-history")));
            ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 20s)) << "no clipboard history";
            ASSERT_TRUE(hidePalette(kestrova));
        }
    };
    const qint64 atStart = residentAtRest(pid, 5s);
    rounds(12);
    if (HasFailure())
        return stop(kestrova);
    const qint64 afterHalf = residentAtRest(pid, 10s);
    rounds(12);
    if (HasFailure())
        return stop(kestrova);
    const qint64 afterAll = residentAtRest(pid, 10s);
    ASSERT_EQ(kestrova.state(), QProcess::Running) << outputSoFar();
    std::printf("resident memory at rest: %.1f MB at start, %.1f MB after 12 rounds, %.1f MB after 24\n", atStart / 1024.0,
                afterHalf / 1024.0, afterAll / 1024.0);
    // A closed window kept whole (its editor or its chat view, their layouts and images) holds
    // some hundreds of kB: twelve rounds of both would pass the bound.
    EXPECT_LT(afterAll, afterHalf + 8 * 1024) << "start " << atStart << " kB";
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
