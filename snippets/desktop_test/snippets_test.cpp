// Snippets: keyword expansion in the focused window, the snippets screens and the pane.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Snippets: typed keywords expand in another program's text window ---

class SnippetExpansionDesktopTest : public KestrovaDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xdotool and xclip are needed";
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    void writeSnippet(const QString& file, const QByteArray& text)
    {
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/") + file, text);
    }
    // Starts the text window and gives it the keyboard; `accessible`: it shows itself on the
    // accessibility bus.
    void startTarget(QProcess& target, bool accessible = false)
    {
        QProcessEnvironment environment = childEnvironment();
        if (accessible)
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        target.setProcessEnvironment(environment);
        target.start(QStringLiteral(SNIPPET_TARGET_BINARY), {m_marker});
        ASSERT_TRUE(target.waitForStarted(5000));
        ASSERT_TRUE(activateWindowOfProcess(target));
    }
    QString marker() const
    {
        QFile file(m_marker);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(childEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
    }
    // Types the keyword until it expands into `expected` (the program may still be loading the
    // library the first time); what did not expand is taken back before the next try.
    void expandKeyword(const QString& keyword, const QString& expected)
    {
        const QString before = marker();
        for (int attempt = 0; attempt < 5; ++attempt) {
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keyword});
            if (testing::waitUntil([&] { return marker() == expected; }, 4s))
                return;
            if (marker() == before + keyword) {
                for (int i = 0; i < keyword.size(); ++i)
                    xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")});
                continue;
            }
            // The expansion is under way (the keyword taken back, the text going in): a loaded
            // machine takes longer, and typing the keyword again would expand it twice.
            if (testing::waitUntil([&] { return marker() == expected; }))
                return;
            break;
        }
        FAIL() << "typed " << keyword.toStdString() << ", the window shows: " << marker().toStdString() << "\n"
               << m_output.toStdString();
    }
    QString clipboard()
    {
        QProcess xclip;
        xclip.setProcessEnvironment(childEnvironment());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.waitForFinished(5000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }
    void setClipboard(const QString& text)
    {
        QProcess xclip;
        xclip.setProcessEnvironment(childEnvironment());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000)); // xclip stays behind in the background to serve it
    }

    QString m_marker = home.path() + QStringLiteral("/target-text");
};
TEST_F(SnippetExpansionDesktopTest, ATypedKeywordExpandsInTheFocusedWindow)
{
    writeSnippet(QStringLiteral("sig.md"), "---\nname: \"Signature\"\nkeyword: \";sig\"\nenabled: true\nshow_confirmation: false\n---\nBest regards, Ann");
    const QString letter = QStringLiteral("Dear team,\nthe quarterly figures are in the shared folder; please read them before Monday.\n"
                                          "Questions go to the usual list.\nThanks!");
    writeSnippet(QStringLiteral("letter.md"), "---\nname: \"Letter\"\nkeyword: \";letter\"\n---\n" + letter.toUtf8());
    // The user's clipboard from before the program started: clipboard history never records it,
    // so an entry for it would be the put-back contents recorded as a copy.
    const QString users = QStringLiteral("the user's own clipboard ✓ \t end");
    setClipboard(users);
    ASSERT_TRUE(testing::waitUntil([&] { return clipboard() == users; })) << "xclip did not take the clipboard";
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess target;
    startTarget(target);

    // Short and on one line: typed in place of the keyword.
    expandKeyword(QStringLiteral(";sig"), QStringLiteral("Best regards, Ann"));

    // Long and on several lines: pasted through the clipboard, which holds the user's contents
    // again afterwards, byte for byte.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    expandKeyword(QStringLiteral(";letter"), QStringLiteral("Best regards, Ann\n") + letter);
    EXPECT_TRUE(testing::waitUntil([&] { return clipboard() == users; }, 5s)) << clipboard().toStdString();
    // Neither the borrowed clipboard nor what was put back is in clipboard history; a copy made
    // afterwards is.
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    const QString later = QStringLiteral("copied after the snippet");
    setClipboard(later);
    EXPECT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(later); }, 10s)) << m_output.toStdString();
    EXPECT_EQ(clipboardRows(database), QStringList{later});

    stop(target);
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
}
// Many people let go of Ctrl and Alt before the K of the palette's Ctrl+Alt+K. The program read
// those releases only through the shortcut's grab, counted the two as held for good, and took
// every key typed afterwards for a shortcut: no keyword expanded anywhere after the palette.
TEST_F(SnippetExpansionDesktopTest, AKeywordExpandsAfterThePalettesShortcutWithItsModifiersLetGoFirst)
{
    writeSnippet(QStringLiteral("sig.md"), "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards, Ann");
    QProcess kestrova;
    startKestrova(kestrova);
    for (const auto& [code, press] : std::vector<std::pair<std::uint8_t, bool>>{
             {kXCtrlL, true}, {kXAltL, true}, {kXKeyK, true}, {kXCtrlL, false}, {kXAltL, false}, {kXKeyK, false}})
        m_driver->postKey(code, press);
    m_driver->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s)) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] {
        m_driver->postKey(kXEscape, true);
        m_driver->postKey(kXEscape, false);
        m_driver->flush();
        return testing::waitUntil([&] { return !paletteShown(kestrova); }, 2s);
    }, 30s)) << "Escape did not put the palette away";
    QProcess target;
    startTarget(target);
    expandKeyword(QStringLiteral(";sig"), QStringLiteral("Best regards, Ann"));
    stop(target);
    stop(kestrova);
}
// --- Snippets at typing speed: a keyword inside a sentence, typed straight on ---

// What a window took of a sentence: the lines ended with Return so far.
struct TypingTarget {
    const char* name;
    // Starts the program (its window gets the keyboard afterwards); `file` is where it may write.
    std::function<void(QProcess& program, const QString& file)> start;
    std::function<QStringList(QProcess& program, const QString& file)> lines;
    // It ends with its first line (a dialog), so each try starts it again.
    bool oneLine = false;
};

QStringList completeLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // what follows the last Return
    return lines;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class KeywordAtTypingSpeedDesktopTest : public SnippetExpansionDesktopTest {
protected:
    void SetUp() override
    {
        SnippetExpansionDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* program : {"xterm", "xfce4-terminal", "zenity"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is needed";
        if (!startAccessibilityBus())
            GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
        writeSnippet(QStringLiteral("sig.md"), "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards");
    }
    static std::vector<TypingTarget> targets()
    {
        const auto terminal = [](QStringList command) {
            return [command](QProcess& program, const QString& file) {
                program.start(command.first(), command.mid(1) + QStringList{QStringLiteral("cat > '") + file + u'\''});
            };
        };
        const auto fileLines = [](QProcess&, const QString& file) { return completeLines(readText(file)); };
        return {
            {"xterm", terminal({QStringLiteral("xterm"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c")}), fileLines},
            {"xfce4-terminal",
             terminal({QStringLiteral("xfce4-terminal"), QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"),
                       QStringLiteral("-c")}),
             fileLines},
            {"a Qt field",
             [](QProcess& program, const QString& file) { program.start(QStringLiteral(SNIPPET_TARGET_BINARY), {file}); },
             fileLines},
            // A GTK entry: the dialog prints what it holds when Return closes it.
            {"a GTK field",
             [](QProcess& program, const QString& file) {
                 program.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec zenity --entry --title=Typed > '") + file + u'\''});
             },
             fileLines, true},
        };
    }
    // What `kestrova` printed so far, from its start.
    std::string programLog(QProcess& kestrova)
    {
        m_output += kestrova.readAll();
        return m_output.toStdString();
    }

    // Types the sentence at 80 ms a key (xdotool's --delay 160 types one every 80 ms), with
    // Return straight after, into each program's window:
    // each must take it with both keywords expanded and every other key in its place (the
    // Shift of the ")" typed straight after the first keyword, while its text goes in, must not
    // stay counted for the second). A try before the program has the library leaves the
    // sentence as typed and is made again.
    void typeIntoEveryTarget(QProcess& kestrova)
    {
        const QString typed = QStringLiteral("note (;sig) and ;sig more");
        const QString expanded = QStringLiteral("note (Best regards) and Best regards more");
        for (const TypingTarget& target : targets()) {
            SCOPED_TRACE(target.name);
            const QString file = home.path() + QStringLiteral("/typed-") + QString::fromLatin1(target.name).replace(u' ', u'-');
            std::unique_ptr<QProcess> program;
            const auto startProgram = [&] {
                if (program) {
                    program->kill();
                    program->waitForFinished(5000);
                }
                program = std::make_unique<QProcess>();
                program->setProcessEnvironment(childEnvironment());
                target.start(*program, file);
                ASSERT_TRUE(program->waitForStarted(5000));
                ASSERT_TRUE(activateWindowOfProcess(*program)) << "its window did not get the keyboard";
                ASSERT_TRUE(screenSettles());
            };
            startProgram();
            if (HasFatalFailure())
                return;
            QString last;
            for (int attempt = 0; attempt < 6; ++attempt) {
                if (attempt > 0 && target.oneLine) {
                    startProgram();
                    if (HasFatalFailure())
                        return;
                }
                const int before = target.oneLine ? 0 : int(target.lines(*program, file).size());
                // xdotool types a newline as a key Qt fields do not take for one: Return is a
                // key of its own, pressed as soon as the sentence is out.
                xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("160"), typed});
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                QStringList lines;
                ASSERT_TRUE(testing::waitUntil([&] { return (lines = target.lines(*program, file)).size() > before; }, 15s))
                    << "no line arrived; the window holds: " << readText(file).toStdString() << "\n" << programLog(kestrova);
                last = lines.last();
                if (last == expanded)
                    break;
                ASSERT_EQ(last.toStdString(), typed.toStdString()) << "the sentence lost or misplaced keys\n" << programLog(kestrova);
            }
            EXPECT_EQ(last.toStdString(), expanded.toStdString()) << "the keyword never expanded\n" << programLog(kestrova);
            program->kill();
            program->waitForFinished(5000);
        }
    }
};
TEST_F(KeywordAtTypingSpeedDesktopTest, AKeywordInsideASentenceExpandsWithEveryKeyInItsPlace)
{
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    typeIntoEveryTarget(kestrova);
    stop(kestrova);
}
TEST_F(KeywordAtTypingSpeedDesktopTest, WithCapsLockAsTheHyperKeyToo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xkbcomp")).isEmpty())
        GTEST_SKIP() << "xkbcomp is needed";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("hyperKeyPhysicalKey"), DefaultsValue::string(QStringLiteral("capsLock")));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto hyperInstalled = [] {
        QProcess xkbcomp;
        xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-")});
        return xkbcomp.waitForFinished(10000) && xkbcomp.readAllStandardOutput().contains("SetMods(modifiers=Shift+Control+Mod1+Mod4");
    };
    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testing::waitUntil(hyperInstalled, 10s)) << "Caps Lock did not become the hyper key";
    typeIntoEveryTarget(kestrova);
    stop(kestrova);
    // The quit's own lines (a step that ran past the deadline, a forced end) say why.
    EXPECT_FALSE(hyperInstalled()) << "the keymap was not given back at quit (exit status " << kestrova.exitCode()
                                   << (kestrova.exitStatus() == QProcess::CrashExit ? ", killed" : "") << ")\n"
                                   << programLog(kestrova);
}

// --- Snippets UI: the snippets screen, the editor, the argument dialog and the pane ---

class SnippetsUIDesktopTest : public SnippetExpansionDesktopTest {
protected:
    // Gives the text window the keyboard again.
    void focusTarget(const QProcess& target)
    {
        ASSERT_TRUE(activateWindowOfProcess(target));
    }
    // The palette opened over the text window, on the launcher with `text` typed.
    void openQuery(QProcess& kestrova, const QProcess& target, const QString& text)
    {
        // The first start shows the palette before the window exists; it goes away first.
        ASSERT_TRUE(hidePalette(kestrova)) << "the palette did not hide";
        focusTarget(target);
        press({kXCtrlL, kXAltL, kXKeyK});
        ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); })) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("--delay"), QStringLiteral("5"),
                 QStringLiteral("BackSpace")});
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage cleared = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        ASSERT_TRUE(paletteTakes(kestrova, cleared)) << "the palette did not take " << text.toStdString();
    }
    QString snippetsFolder() const { return home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/Snippets"); }
    // The file of the snippet whose front matter names it, empty when there is none.
    QByteArray snippetFileNamed(const QString& name) const
    {
        for (const QFileInfo& info : QDir(snippetsFolder()).entryInfoList({QStringLiteral("*.md")}, QDir::Files)) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (bytes.contains("\nname: \"" + name.toUtf8() + "\"\n"))
                    return bytes;
            }
        }
        return {};
    }
};
TEST_F(SnippetsUIDesktopTest, SearchCreateExpandWithArgumentsAndThePane)
{
    writeSnippet(QStringLiteral("address.md"), "---\nname: \"Address\"\nkeyword: \";addr\"\n---\n1 Main Street, Springfield");
    writeSnippet(QStringLiteral("thanks.md"), "---\nname: \"Thanks\"\n---\nThank you very much!");
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess target;
    startTarget(target);

    // "Search Snippets", the snippet's name, Return: the window shows the expanded text.
    openQuery(kestrova, target, QStringLiteral("Search Snippets"));
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); })) << "Search Snippets did not open";
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Address")}); }));
    saveShot(screenshot(), QStringLiteral("snippets-screen"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(testing::waitUntil([&] { return marker() == QStringLiteral("1 Main Street, Springfield"); }, 15s))
        << "the window shows: " << marker().toStdString() << "\n" << (m_output + kestrova.readAll()).toStdString();

    // "Create Snippet": template, Tab to the name and the keyword, Ctrl+Return writes the file.
    openQuery(kestrova, target, QStringLiteral("Create Snippet"));
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); })) << "the snippet editor did not open";
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Hello {argument name=\"Who\"}!")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Greeting")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral(";hi")});
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("snippet-editor"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(testing::waitUntil([&] { return !snippetFileNamed(QStringLiteral("Greeting")).isEmpty(); }, 10s))
        << "the editor did not save\n" << (m_output + kestrova.readAll()).toStdString();
    // Saved, the editor went back to the launcher; the palette is put away.
    ASSERT_TRUE(hidePalette(kestrova)) << "the palette did not hide";
    EXPECT_EQ(snippetFileNamed(QStringLiteral("Greeting")).toStdString(),
              "---\nname: \"Greeting\"\nkeyword: \";hi\"\nenabled: true\nshow_confirmation: false\n---\nHello {argument name=\"Who\"}!");

    // The new keyword typed in the window asks for the argument; "Expand" types the text.
    // The saved file reaches the keyword listener with the library's next reading; on a loaded
    // machine that can come after the keyword was typed, which then stays plain text. So the
    // keyword is taken back and typed again until the dialog asks.
    focusTarget(target);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const auto asking = [] { return desktop_test::xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Greeting$")}); };
    bool asked = false;
    for (int attempt = 0; attempt < 4 && !asked; ++attempt) {
        if (attempt > 0)
            xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("BackSpace")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral(";hi")});
        asked = testing::waitUntil(asking, 15s);
    }
    ASSERT_TRUE(asked) << "no argument dialog; the window shows: " << marker().toStdString() << "\n"
                       << (m_output + kestrova.readAll()).toStdString();
    ASSERT_TRUE(screenSettles());
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Sam")});
    saveShot(screenshot(), QStringLiteral("snippet-arguments"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return marker() == QStringLiteral("1 Main Street, Springfield\nHello Sam!"); }, 15s))
        << "the window shows: " << marker().toStdString() << "\n" << (m_output + kestrova.readAll()).toStdString();

    // The Snippets tab through its link: the settings process lists the three snippets.
    const auto window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("snippets"));
    ASSERT_TRUE(window) << "the settings window did not appear\n" << (m_output + kestrova.readAll()).toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("snippets-pane"));

    stop(target);
    stop(kestrova);
}

// With the desktop's accessibility switched on, as for a screen reader, the snippets list keeps
// following a search typed key by key as it narrows and widens, and the program goes on running.
TEST_F(SnippetsUIDesktopTest, WithAccessibilityOnTheListFollowsANarrowingSearch)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    ASSERT_TRUE(dbusSend({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                          QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")})
                    .contains(QStringLiteral("method return")));
    writeSnippet(QStringLiteral("address.md"), "---\nname: \"Address\"\nkeyword: \";addr\"\n---\n1 Main Street, Springfield");
    writeSnippet(QStringLiteral("agenda.md"), "---\nname: \"Agenda\"\n---\nMonday: planning");
    writeSnippet(QStringLiteral("thanks.md"), "---\nname: \"Thanks\"\n---\nThank you very much!");
    writeSnippet(QStringLiteral("banana.md"), "---\nname: \"Banana bread\"\n---\nFlour, bananas, sugar");
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess target;
    startTarget(target);

    openQuery(kestrova, target, QStringLiteral("Search Snippets"));
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); })) << "Search Snippets did not open";
    // Each search takes the place of the last one key by key, so the list widens and narrows
    // (one Backspace more on the empty field would go back to the launcher).
    QString typed;
    for (const QString& query : {QStringLiteral("agenda"), QStringLiteral("thanks"), QStringLiteral("addr"), QStringLiteral("banana")}) {
        ASSERT_TRUE(paletteAfter(kestrova, [&] {
            if (!typed.isEmpty())
                xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(typed.size()), QStringLiteral("--delay"),
                         QStringLiteral("40"), QStringLiteral("BackSpace")});
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), query});
        })) << "the palette did not take " << query.toStdString() << (kestrova.state() == QProcess::Running ? "" : ": the program stopped")
            << "\n" << (m_output + kestrova.readAll()).toStdString();
        typed = query;
    }
    EXPECT_EQ(kestrova.state(), QProcess::Running);

    stop(target);
    stop(kestrova);
}

TEST_F(SnippetExpansionDesktopTest, WithTheAccessibilityBusTheFieldIsEditedWithoutKeys)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    writeSnippet(QStringLiteral("sig.md"), "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards, {cursor}Ann");
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess target;
    startTarget(target, true);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Hi ")});
    expandKeyword(QStringLiteral(";sig"), QStringLiteral("Hi Best regards, Ann"));
    QFile backSpaces(m_marker + QStringLiteral(".backspaces"));
    ASSERT_TRUE(backSpaces.open(QIODevice::ReadOnly));
    EXPECT_EQ(backSpaces.readAll(), QByteArray("0")) << "the keyword was deleted by keys, not through the accessibility bus";
    // The caret sits where the template put it.
    ASSERT_TRUE(testing::waitUntil([&] {
        QFile caret(m_marker + QStringLiteral(".caret"));
        return caret.open(QIODevice::ReadOnly) && caret.readAll() == QByteArray::number(17);
    })) << "the caret was not placed before the name";
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("dear ")});
    EXPECT_TRUE(testing::waitUntil([&] { return marker() == QStringLiteral("Hi Best regards, dear Ann"); })) << marker().toStdString();
    stop(target);
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
