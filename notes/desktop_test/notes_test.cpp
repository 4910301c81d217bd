// Notes: formatting, creating, searching, renaming and what survives a kill or an outside edit.
#include "testing/bytes_read.h"
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// The formatting bar (expanded with Ctrl+Alt+T) sits at the bottom right of the panel: the
// heading button, then five inline buttons, two block and three list buttons, then its toggle.
TEST_F(KestrovaNotesTest, FormattingBarAndHeadingMenuChangeTheFile)
{
    QProcess kestrova;
    startWithNewNote(kestrova);
    if (HasFatalFailure())
        return;
    typeText(QStringLiteral("milk"));
    ASSERT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "milk"; }, 15s));
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("milk")));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}); })) << "the formatting bar did not show";
    const QRect panel = windowGeometry(kestrova, QStringLiteral("milk"));
    ASSERT_FALSE(panel.isEmpty());
    const int row = panel.y() + panel.height() - 10 - 4 - 14;
    const int left = panel.x() + panel.width() - 16 - 4 - 390;

    clickAt(left + 44 + 6 + 14, row); // Bold, on the word at the caret
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "**milk**"; }, 15s))
        << noteBytes(QStringLiteral("Untitled.md")).toStdString();

    const std::size_t before = windowsOf(kestrova).size();
    clickAt(left + 22, row); // the heading button opens its menu above it
    ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() > before; })) << "the heading menu did not appear";
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("notes-heading-menu-desktop"));
    const int menuTop = row - 14 - 4 - (6 + 4 * 36 + 3 + 6);
    clickAt(left + 60, menuTop + 6 + 37 + 18); // "Heading 2"
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "## **milk**"; }, 15s))
        << noteBytes(QStringLiteral("Untitled.md")).toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() == before; })) << "the menu stayed open";

    // Typing goes on in the editor, and a new line continues a list as a task.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    typeText(QStringLiteral("[] eggs"));
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "## **milk**\n- [ ] eggs"; }, 15s))
        << noteBytes(QStringLiteral("Untitled.md")).toStdString();
    // Shifted digits reach the editor by their key: Ctrl+Shift+8 makes the task a bullet item.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+8")});
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "## **milk**\n- eggs"; }, 15s))
        << noteBytes(QStringLiteral("Untitled.md")).toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("notes-formatting-desktop"));
}
TEST_F(KestrovaNotesTest, CreateTypeSearchRenameLinkAndQuitKeepTheNote)
{
    QProcess kestrova;
    startWithNewNote(kestrova);
    if (HasFatalFailure())
        return;
    typeText(QStringLiteral("Groceries"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    typeText(QStringLiteral("- milk"));
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Untitled.md")) == "Groceries\n- milk"; }, 15s))
        << noteBytes(QStringLiteral("Untitled.md")).toStdString();
    EXPECT_TRUE(windowShows(kestrova, QStringLiteral("Groceries")));
    saveShot(screenshot(), QStringLiteral("notes-panel-desktop"));
    const QRect notesWindow = windowGeometry(kestrova, QStringLiteral("Groceries"));

    // Search Notes finds the note by a word of its text and Return opens it.
    runFromPalette(kestrova, QStringLiteral("Search Notes"));
    ASSERT_TRUE(screenSettles());
    typeText(QStringLiteral("milk"));
    testing::spinFor(800ms); // the search's pause and its pass over the folder
    saveShot(screenshot(), QStringLiteral("notes-switcher-desktop"));
    // The switcher is a window of its own over the notes window: 300 wide, centred, its top 108
    // below the notes window's, as high as its header and its one row.
    ASSERT_FALSE(notesWindow.isEmpty());
    EXPECT_EQ(windowGeometry(kestrova, QStringLiteral("Search Notes")),
              QRect(notesWindow.x() + notesWindow.width() / 2 - 150, notesWindow.y() + 108, 300, 34 + 36 + 16));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Groceries")));

    // Renamed in the switcher: the file moves.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+p")}); })) << "the switcher did not open";
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("F2")}); })) << "F2 did not start the rename";
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("Shopping"));
    saveShot(screenshot(), QStringLiteral("notes-rename-desktop"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(noteFile(QStringLiteral("Shopping.md"))); }, 15s));
    EXPECT_FALSE(QFile::exists(noteFile(QStringLiteral("Untitled.md"))));
    EXPECT_EQ(noteBytes(QStringLiteral("Shopping.md")), QByteArray("Groceries\n- milk"));

    // Hidden with Escape, brought forward again by a link from a second start.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(testing::waitUntil([&] { return !visibleTitles(kestrova).contains(QStringLiteral("Shopping")); }, 15s));
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Shopping.md")));
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Shopping"))) << m_output.toStdString();

    // Quitting right after a keystroke leaves it on disk.
    ASSERT_TRUE(screenSettles());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    typeText(QStringLiteral("x"));
    ::kill(static_cast<pid_t>(kestrova.processId()), SIGTERM);
    ASSERT_TRUE(kestrova.waitForFinished(10000));
    EXPECT_EQ(noteBytes(QStringLiteral("Shopping.md")), QByteArray("Groceries\n- milkx"));
}
// Create Note several times over from another program's text window that the user was typing
// in, from the palette and from its own shortcut, with the notes window hidden or left open
// behind it: the notes window takes the keyboard each time, so that what is typed right after it
// shows lands in the new note and nowhere else. From the palette the word is typed straight after
// Return, before the window is there, as a user who knows the command types.
TEST_F(KestrovaNotesTest, CreateNoteTakesTheKeyboardEveryTime)
{
    {
        // Create Note's shortcut: Ctrl+Alt+N (the stored N key with the Command and Option bits).
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:create-note")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({45, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    const QString marker = home.path() + QStringLiteral("/target-text");
    QProcess target;
    target.setProcessEnvironment(childEnvironment());
    target.start(QStringLiteral(SNIPPET_TARGET_BINARY), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    const auto targetText = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto typeIntoTarget = [&] {
        ASSERT_TRUE(activateWindowOfProcess(target));
        const QByteArray before = targetText();
        type(QStringLiteral("z"));
        ASSERT_TRUE(testing::waitUntil([&] { return targetText() == before + "z"; }, 10s));
    };
    const QStringList words{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie"), QStringLiteral("delta"),
                            QStringLiteral("echo"), QStringLiteral("foxtrot")};
    for (int i = 0; i < words.size(); ++i) {
        const QString title = i == 0 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(i + 1);
        typeIntoTarget();
        if (HasFatalFailure())
            return;
        // Two tries from the palette, two from the shortcut, and so on.
        const bool fromPalette = (i / 2) % 2 == 0;
        if (fromPalette) {
            runFromPalette(kestrova, QStringLiteral("Create Note"));
            typeText(words[i]);
        } else {
            press({kXCtrlL, kXAltL, kXLetters.at('n')});
        }
        // Typed before it showed, the word may already name the window.
        ASSERT_TRUE(testing::waitUntil([&] {
            const QStringList titles = visibleTitles(kestrova);
            return titles.contains(title) || titles.contains(words[i]);
        }, 60s)) << title.toStdString() << m_output.toStdString();
        if (!fromPalette)
            typeText(words[i]);
        EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(title + QStringLiteral(".md")) == words[i].toUtf8(); }, 15s))
            << "try " << i + 1 << ": the note holds \"" << noteBytes(title + QStringLiteral(".md")).toStdString() << '"';
        // Every other time the window stays open behind the text window.
        if (i % 2 == 0) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            ASSERT_TRUE(testing::waitUntil([&] { return !visibleTitles(kestrova).contains(words[i]); }, 15s));
        }
    }
    EXPECT_EQ(targetText(), QByteArray(words.size(), 'z'));
    target.kill();
    target.waitForFinished(5000);
}
// Another program's text window has the keyboard; the shortcut of a command that opens a window of
// the program is pressed, and a letter comes in the same instant: it goes to the window the
// shortcut opens (a new note, Clipboard History's search), never to the one the user was in.
TEST_F(KestrovaNotesTest, AKeyTypedWithAShortcutGoesToTheWindowTheShortcutOpens)
{
    struct Shortcut {
        const char* command;
        char key; // with Ctrl+Alt
        int storedKey;
    };
    const std::vector<Shortcut> shortcuts{{"command:create-note", 'n', 45}, {"command:clipboard-history", 'v', 9}};
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        for (const Shortcut& shortcut : shortcuts)
            defaults.setValue(HotKeyAction::command(QString::fromLatin1(shortcut.command)).identifier(),
                              DefaultsValue::string(QString::fromUtf8(
                                  HotKeyBinding::combo({shortcut.storedKey, modflags::kCarbonCommand | modflags::kCarbonOption})
                                      .toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    const QString marker = home.path() + QStringLiteral("/target-text");
    QProcess target;
    target.setProcessEnvironment(childEnvironment());
    target.start(QStringLiteral(SNIPPET_TARGET_BINARY), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    const auto targetText = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // A letter typed into the text window arrives after whatever reached it before.
    const auto typeIntoTarget = [&] {
        ASSERT_TRUE(activateWindowOfProcess(target));
        const QByteArray before = targetText();
        type(QStringLiteral("z"));
        ASSERT_TRUE(testing::waitUntil([&] { return targetText().size() > before.size() && targetText().endsWith("z"); }, 10s));
    };
    for (int round = 0; round < 2; ++round)
        for (const Shortcut& shortcut : shortcuts) {
            SCOPED_TRACE(shortcut.command);
            typeIntoTarget();
            if (HasFatalFailure())
                return;
            const QStringList before = visibleTitles(kestrova);
            press({kXCtrlL, kXAltL, kXLetters.at(QChar(shortcut.key))});
            press({kXLetters.at('q')});
            ASSERT_TRUE(testing::waitUntil([&] { return visibleTitles(kestrova) != before || hasKeyboard(kestrova); }, 30s))
                << "no window came" << m_output.toStdString();
            if (std::string_view(shortcut.command) == "command:create-note") {
                const QString title = round == 0 ? QStringLiteral("Untitled") : QStringLiteral("Untitled 2");
                EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(title + QStringLiteral(".md")) == "q"; }, 15s))
                    << "the note holds \"" << noteBytes(title + QStringLiteral(".md")).toStdString() << '"';
            }
        }
    typeIntoTarget();
    EXPECT_EQ(targetText(), QByteArray(5, 'z')) << "a letter typed with a shortcut reached the window behind";
    target.kill();
    target.waitForFinished(5000);
}
// With the settings window open in front, Create Note from the palette or its shortcut and the
// word typed at once, a key every 80-150 ms: the new note holds the whole word, each time.
TEST_F(KestrovaNotesTest, CreateNoteOverTheSettingsWindowKeepsWhatIsTypedAtOnce)
{
    {
        // Create Note's shortcut: Ctrl+Alt+N.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:create-note")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({45, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(settings) << m_output.toStdString();
    const QStringList words{QStringLiteral("alphabet"), QStringLiteral("bravoure"), QStringLiteral("charlies"),
                            QStringLiteral("deltoids"), QStringLiteral("echoing"), QStringLiteral("foxtrots")};
    for (int i = 0; i < words.size(); ++i) {
        const QString title = i == 0 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(i + 1);
        ASSERT_TRUE(testing::waitUntil([&] {
            return desktop_test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(settings->id)});
        }));
        // From the palette, then from the shortcut, in turn. After the shortcut the first key
        // comes in the same instant, before the notes window is even made.
        qsizetype typed = 0;
        if (i % 2 == 0) {
            runFromPalette(kestrova, QStringLiteral("Create Note"));
            testing::spinFor(std::chrono::milliseconds(100)); // the user's first key after the command
        } else {
            press({kXCtrlL, kXAltL, kXLetters.at('n')});
            press({kXLetters.at(words[i].at(typed++))});
            testing::spinFor(std::chrono::milliseconds(40));
        }
        for (; typed < words[i].size(); ++typed) {
            const QChar c = words[i].at(typed);
            xdotool({QStringLiteral("type"), QStringLiteral("--"), QString(c)});
            testing::spinFor(std::chrono::milliseconds(80 + 20 * (c.unicode() % 4)));
        }
        EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(title + QStringLiteral(".md")) == words[i].toUtf8(); }, 15s))
            << "try " << i + 1 << ": the note holds \"" << noteBytes(title + QStringLiteral(".md")).toStdString() << '"';
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(testing::waitUntil([&] { return !visibleTitles(kestrova).contains(words[i]); }, 15s));
    }
}
// The program killed at a random moment while the user types into a note, over and over: after
// each restart the note opens and holds everything typed more than 1.5 s before the kill, and
// nothing that was not typed. KESTROVA_NOTES_KILL_ROUNDS sets the number of rounds.
TEST_F(KestrovaNotesTest, KilledWhileTypingKeepsWhatWasTypedBeforeTheLastTwoAndAHalfSeconds)
{
    const int asked = qEnvironmentVariableIntValue("KESTROVA_NOTES_KILL_ROUNDS");
    const int rounds = asked > 0 ? asked : 30;
    // A note is written at most a second after its first unsaved key; the rest of the margin is
    // for a loaded machine, where the program reads the keys some time after they were sent.
    constexpr auto kMargin = 2500ms;
    QDir().mkpath(QFileInfo(noteFile(QStringLiteral("Attack.md"))).path());
    {
        QFile note(noteFile(QStringLiteral("Attack.md")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("start ");
    }
    QByteArray kept = "start ";
    QRandomGenerator random(20261228);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz ");
    int lost = 0, wrong = 0, notOpened = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess kestrova;
        const qsizetype outputFrom = m_output.size();
        startKestrova(kestrova);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Attack.md")));
        if (!windowShows(kestrova, QStringLiteral("Attack")) || !testing::waitUntil([&] { return hasKeyboard(kestrova); }, 15s)) {
            ++notOpened;
            kestrova.kill();
            kestrova.waitForFinished(10000);
            continue;
        }
        using Clock = std::chrono::steady_clock;
        const auto focused = Clock::now();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
        const auto movedToTheEnd = Clock::now();
        testing::spinFor(100ms);
        const auto killAt = Clock::now() + std::chrono::milliseconds(2500 + random.bounded(1400));
        std::vector<std::pair<Clock::time_point, qsizetype>> sent;
        QByteArray typed;
        while (Clock::now() < killAt) {
            const QChar c = letters.at(random.bounded(letters.size()));
            press({kXLetters.at(c)});
            typed += char(c.unicode());
            sent.emplace_back(Clock::now(), typed.size());
            testing::spinFor(25ms);
        }
        ::kill(static_cast<pid_t>(kestrova.processId()), SIGKILL);
        const auto killed = Clock::now();
        ASSERT_TRUE(kestrova.waitForFinished(10000));
        m_output += kestrova.readAll();
        const QByteArray said = m_output.mid(outputFrom);
        qsizetype due = 0;
        for (const auto& [at, length] : sent)
            if (at + kMargin <= killed)
                due = length;
        const QByteArray after = noteBytes(QStringLiteral("Attack.md"));
        const QByteArray whole = kept + typed;
        if (!whole.startsWith(after) || after.size() < kept.size()) {
            ++wrong;
            const auto sinceFocus = std::chrono::duration_cast<std::chrono::milliseconds>(movedToTheEnd - focused).count();
            ADD_FAILURE() << "round " << round + 1 << ": the note holds \"" << after.toStdString() << "\", typed \"" << whole.toStdString()
                          << "\"; Ctrl+End took " << sinceFocus << " ms to send once the window had the keyboard; the program said:\n"
                          << said.toStdString();
        } else if (after.size() < kept.size() + due) {
            lost += int(kept.size() + due - after.size());
        }
        kept = after;
    }
    std::printf("notes killed while typing: %d rounds, %d characters lost, %d rounds with text never typed, %d rounds the note did "
                "not open\n",
                rounds, lost, wrong, notOpened);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notOpened, 0);
}

// Lines another program appends to the open note stay, and what the user types after them is
// added; lines appended while the user has unsaved typing stay in the file and the user's text
// is kept beside it.
TEST_F(KestrovaNotesTest, LinesAppendedOutsideSurviveTheNextKeystrokes)
{
    QDir().mkpath(QFileInfo(noteFile(QStringLiteral("Shared.md"))).path());
    {
        QFile note(noteFile(QStringLiteral("Shared.md")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("one\n");
    }
    const auto append = [&](const QByteArray& bytes) {
        QFile note(noteFile(QStringLiteral("Shared.md")));
        ASSERT_TRUE(note.open(QIODevice::Append));
        note.write(bytes);
    };
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Shared.md")));
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Shared")));
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(kestrova); }, 15s));

    // Whatever moment the outside lines arrive at, nothing of them or of the typing is lost: the
    // note follows its file, or, when the keys were not yet written, keeps both texts.
    const QString copy = QStringLiteral("Shared (This Computer).md");
    const auto bothKept = [&](const QByteArray& outside, const QByteArray& typed, const QByteArray& merged) {
        return testing::waitUntil(
            [&] {
                const QByteArray shared = noteBytes(QStringLiteral("Shared.md"));
                return shared == merged || (shared.contains(outside) && noteBytes(copy).contains(typed));
            },
            15s);
    };
    append("two\n");
    ASSERT_TRUE(screenSettles());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    typeText(QStringLiteral("three"));
    EXPECT_TRUE(bothKept("two", "three", "one\ntwo\nthree")) << noteBytes(QStringLiteral("Shared.md")).toStdString();

    // Unsaved typing and an outside append at once.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("four")});
    append("\nfrom elsewhere\n");
    EXPECT_TRUE(bothKept("from elsewhere", "four", "one\ntwo\nthreefour\nfrom elsewhere\n"))
        << noteBytes(QStringLiteral("Shared.md")).toStdString() << " / " << noteBytes(copy).toStdString();
}

// A note file far past any note (a 100 MB log put in the folder) is not laid out in the notes
// window, which held the program for many seconds and its memory many times over: opening it
// says why, and the other notes open at once after.
TEST_F(KestrovaNotesTest, AHugeNoteFileSaysWhyItDoesNotOpenAndTheOthersStillDo)
{
    QDir().mkpath(QFileInfo(noteFile(QStringLiteral("Good.md"))).path());
    {
        QFile good(noteFile(QStringLiteral("Good.md")));
        ASSERT_TRUE(good.open(QIODevice::WriteOnly));
        good.write("good\n");
        QFile huge(noteFile(QStringLiteral("Server Log.md")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("# Server log\n");
        ASSERT_TRUE(huge.resize(qint64(100) << 20)); // sparse: nothing of it written
    }
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Server%20Log.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return visibleTitles(kestrova).contains(QStringLiteral("Couldn't Open Note")); }, 60s))
        << "no word of the note that can't open: " << visibleTitles(kestrova).join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("notes-huge-note-desktop"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(testing::waitUntil([&] { return !visibleTitles(kestrova).contains(QStringLiteral("Couldn't Open Note")); }, 30s));
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Good.md")));
    EXPECT_TRUE(windowShows(kestrova, QStringLiteral("Good")));
    EXPECT_EQ(kestrova.state(), QProcess::Running);
    // Nor is it read whole behind the window's back (sync reads every note from the start).
    const qint64 read = testing::bytesReadBy(kestrova.processId());
    EXPECT_GE(read, 0);
    EXPECT_LT(read, qint64(50) << 20) << "the 100 MB note was read";
}

} // namespace
} // namespace kv::desktop_test
