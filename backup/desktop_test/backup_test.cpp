// Backup: an exported home restored, and an import from another launcher's export.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Backup ---
class KestrovaBackupTest : public KestrovaNotesTest {
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so its outcome
    // has to be checked before going on.
    void SetUp() override
    {
        KestrovaNotesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // xdotool types into the windows and xclip fills the clipboard; a machine lacking either
        // skips the tests instead of failing them.
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xdotool and xclip are needed";
    }
    QString supportPath(const QString& name) const { return home.paths().applicationSupport() + u'/' + name; }
    // Everything the program keeps goes; the launcher shortcut and the notes switch come back.
    void wipeHome()
    {
        // Data, settings and cache are all removed before the new defaults are written, since the
        // settings file would otherwise go with its folder. The caller stops the program first, so
        // no running process writes its old state back.
        QDir(home.paths().applicationSupport()).removeRecursively();
        QDir(home.path() + QStringLiteral("/.config/com.lornquist.kestrova")).removeRecursively();
        QDir(home.path() + QStringLiteral("/.cache/com.lornquist.kestrova")).removeRecursively();
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        // Written out at once, because the program started next reads these values from the file.
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(defaults.flush().has_value());
    }
    // The file panel titled `title` takes a typed path and Return.
    void answerFilePanel(QProcess& kestrova, const QString& title, const QString& path)
    {
        // The keys below go to whichever window has the focus, so the panel must be on screen
        // before anything is typed.
        ASSERT_TRUE(windowShows(kestrova, title)) << visibleTitles(kestrova).join(u',').toStdString() << m_output.toStdString();
        // A window can be visible slightly before it takes keys; the pause gives it time.
        testing::spinFor(500ms);
        // Selects whatever the name field already holds, so that the typed path replaces it
        // instead of being added to it.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        typeText(path);
        testing::spinFor(300ms);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    // Looks at every second pixel in both directions, about a quarter of the image. A solid red
    // area of 160 by 120 pixels counts as 80 × 60 = 4800.
    static int redPixels(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c(image.pixel(x, y));
                // The limits leave room for slight color changes from scaling while keeping out
                // orange and pink, whose green or blue is too high.
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++count;
            }
        return count;
    }
};
// The home is filled, exported, wiped and restored by a second run of the program. Because the
// wipe lies in between, contents found afterwards can be put down to the archive.
TEST_F(KestrovaBackupTest, AnExportedHomeComesBackInAWipedOneWithItsSettingsStoresAndClipboardImage)
{
    // The archive lies in the home but outside the three folders that wipeHome removes, so it
    // survives the wipe.
    const QString archive = home.path() + QStringLiteral("/Backups/home.kestrova");
    QDir().mkpath(QFileInfo(archive).path());
    {
        // The block ends the life of these writers before the program starts, so that the test and
        // the program do not hold the same files open for writing.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(settingKey(SettingID::animationsEnabled), DefaultsValue::boolean(false));
        // This command does more than test its own return: its presence makes the import ask for
        // confirmation later on.
        CustomCommand greet;
        greet.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        greet.name = QStringLiteral("Greet Backup");
        greet.command = QStringLiteral("echo restored");
        defaults.setValue(QStringLiteral("customCommands"), DefaultsValue::data(encodeCustomCommands({greet})));
        CustomWindowSize size;
        size.name = QStringLiteral("Backup Size");
        defaults.setValue(QStringLiteral("customWindowSizes"), DefaultsValue::data(CustomWindowSize::encodeList({size})));
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        // Every feature on: those that ask before they start are named by the restore instead.
        for (const char* feature : {"aiEnabled", "mcpEnabled", "calendarEnabled", "quicklinksEnabled", "customCommandsEnabled",
                                    "windowManagementEnabled", "navigationEnabled", "fileSearchEnabled"})
            defaults.setValue(QString::fromLatin1(feature), DefaultsValue::boolean(true));
        // The program must find these values when it starts, so they have to be in the file by
        // then.
        ASSERT_TRUE(defaults.flush().has_value());
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        Quicklink link;
        link.id = QUuid::createUuid();
        link.name = QStringLiteral("Backup Docs");
        link.link = QStringLiteral("https://example.com/docs?q={argument}");
        link.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store.persist(link));
    }
    // The file is written directly, with name and keyword in its header. The check after the
    // restore looks for the body text only, so it does not depend on the file name or the header's
    // layout.
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/sig.md"),
                   "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest wishes from the backup");
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Trip.md"), "Trip\n- passport");
    QImage red(160, 120, QImage::Format_RGB32);
    // Pure red is what redPixels counts, which lets the restored image be recognized on a
    // screenshot.
    red.fill(QColor(255, 0, 0));
    const QString png = home.path() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(png));

    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = supportPath(QStringLiteral("clipboard.sqlite3"));
    // The text has to be recorded before the image is copied: the clipboard holds one content at a
    // time, and the image would replace a text not yet seen.
    copyWithXclip(QStringLiteral("text kept by the backup"));
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(QStringLiteral("text kept by the backup")); }, 10s))
        << m_output.toStdString();
    {
        QProcess xclip;
        // xclip puts a copy of itself in the background to serve the image, so the wait covers
        // only the process started here and the image stays available.
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              QStringLiteral("image/png"), QStringLiteral("-i"), png});
        ASSERT_TRUE(xclip.waitForFinished(5000));
    }
    // One row for the text and at least one more for the image; exporting earlier could leave the
    // image out.
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).size() >= 2; }, 10s)) << "the image was not recorded";

    runFromPalette(kestrova, QStringLiteral("Export Backup"));
    answerFilePanel(kestrova, QStringLiteral("Export Backup"), archive);
    // The size of a missing file is 0, so this one test covers both that the archive exists and
    // that it has content.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo(archive).size() > 0; }, 20s)) << m_output.toStdString();
    // Content in the file does not yet mean that the program has finished, so the result gets time
    // to appear before the screenshot and the Return.
    testing::spinFor(1500ms);
    saveShot(screenshot(), QStringLiteral("backup-exported-desktop"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    stop(kestrova);
    // Takes the first folder left under backup-staging. With none left, the name falls back to
    // "none", a path that does not exist, and the check passes.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.cache/com.lornquist.kestrova/backup-staging/")
                                   + QDir(home.path() + QStringLiteral("/.cache/com.lornquist.kestrova/backup-staging"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                         .value(0, QStringLiteral("none"))))
        << "the export's staging folder stayed";

    wipeHome();
    // Without this check, a database that outlived the wipe could pass for a restored one below.
    ASSERT_FALSE(QFileInfo::exists(database));
    QProcess again;
    // Failure messages print this buffer, and from here on they should show the second run only.
    m_output.clear();
    startKestrova(again);
    runFromPalette(again, QStringLiteral("Import Backup"));
    answerFilePanel(again, QStringLiteral("Import Backup"), archive);
    // The backup holds a custom command: the confirmation comes first, Import is its default.
    ASSERT_TRUE(windowShows(again, QStringLiteral("Import executable commands?"))) << visibleTitles(again).join(u',').toStdString();
    testing::spinFor(500ms);
    saveShot(screenshot(), QStringLiteral("backup-confirm-desktop"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The import runs in the other process, so its results are polled for. The note and the
    // clipboard text are awaited before the direct checks below, which do not wait.
    EXPECT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Trip.md")) == "Trip\n- passport"; }, 15s))
        << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(QStringLiteral("text kept by the backup")); }, 10s));
    testing::spinFor(1000ms);
    saveShot(screenshot(), QStringLiteral("backup-imported-desktop"));
    // Answers the result message; a later check requires that it has left the screen.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    // Exactly two, not at least two: an entry restored twice would fail here, and the single file
    // in the images folder is checked the same way.
    EXPECT_EQ(clipboardRows(database).size(), 2) << "the text and the image";
    EXPECT_EQ(QDir(supportPath(QStringLiteral("images"))).entryList(QDir::Files).size(), 1);
    bool snippetBack = false;
    // All Markdown files are searched, because the restored name is not assumed to be the old one.
    // Once the text is found, the remaining files are not opened.
    for (const QString& name : QDir(supportPath(QStringLiteral("Snippets"))).entryList({QStringLiteral("*.md")}, QDir::Files)) {
        QFile file(supportPath(QStringLiteral("Snippets/")) + name);
        snippetBack = snippetBack || (file.open(QIODevice::ReadOnly) && file.readAll().contains("Best wishes from the backup"));
    }
    EXPECT_TRUE(snippetBack) << "the snippet was not restored";
    {
        // A new store reads what is on disk; it shares no memory with the running program.
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        store.reload();
        ASSERT_EQ(store.list().size(), 1u);
        EXPECT_EQ(store.list().front().name, QStringLiteral("Backup Docs"));
    }
    const auto animations = mainDefault(home.paths(), settingKey(SettingID::animationsEnabled));
    // The key must be present as well as false: a missing setting does not count as restored.
    EXPECT_TRUE(animations && animations->asBool() == false)
        << "the setting did not come back";
    const auto commands = mainDefault(home.paths(), QStringLiteral("customCommands"));
    ASSERT_TRUE(commands.has_value());
    // Both checks are fatal because the next line dereferences the value.
    ASSERT_TRUE(commands->asData());
    EXPECT_EQ(decodeCustomCommands(*commands->asData()).commands.size(), 1u);
    const auto sizes = mainDefault(home.paths(), QStringLiteral("customWindowSizes"));
    ASSERT_TRUE(sizes.has_value());
    EXPECT_TRUE(sizes->asData() && sizes->asData()->contains("Backup Size"));
    // The same features that were switched on before the export, except calendarEnabled, which is
    // checked separately below.
    for (const char* feature : {"aiEnabled", "mcpEnabled", "quicklinksEnabled", "customCommandsEnabled", "windowManagementEnabled",
                                "navigationEnabled", "fileSearchEnabled"}) {
        const auto on = mainDefault(home.paths(), QString::fromLatin1(feature));
        EXPECT_TRUE(on && on->asBool() == true) << feature << " did not come back on";
    }
    const auto calendar = mainDefault(home.paths(), QStringLiteral("calendarEnabled"));
    // Passes when the key is missing as well as when it is false; only a stored true fails.
    EXPECT_FALSE(calendar && calendar->asBool() == true) << "a feature that asks first was switched on unasked";

    // The clipboard history shows the restored image.
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(again); }, 10s)) << "the result stayed on screen";
    // The wait above matters here: a palette still on screen would satisfy the next check without
    // the shortcut having done anything.
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(again); })) << "the palette did not appear";
    typeQuery(again, QStringLiteral("Clipboard History"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // With one pixel in four looked at, 500 hits stand for about 2000 red pixels, so a preview
    // much smaller than the 160 by 120 original is still found.
    EXPECT_TRUE(testing::waitUntil([&] { return redPixels(screenshot()) > 500; }, 10s)) << "no restored image on screen";
    saveShot(screenshot(), QStringLiteral("backup-clipboard-image-desktop"));
    stop(again);
    {
        // Launcher learning, kept at quit: the export was run from the palette in the wiped home.
        QFile ranking(supportPath(QStringLiteral("launcher-ranking.json")));
        // If the file cannot be opened, the bytes stay empty and the check below fails with its
        // own message.
        const QByteArray kept = ranking.open(QIODevice::ReadOnly) ? ranking.readAll() : QByteArray();
        EXPECT_TRUE(kept.contains("command:export-settings")) << "the learning did not come back: " << kept.left(600).toStdString();
    }

    // Two sessions with file panels, an export and a restore: nothing the program wrote in the
    // home can be read by anyone else.
    QStringList open;
    // Hidden entries must be included, since the program's folders lie under .local, .config and
    // .cache.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(home.path()).relativeFilePath(path);
        // Left out are the image this test saved itself, the window manager's cache, and symbolic
        // links, whose reported permissions belong to their target.
        if (path == png || relative.startsWith(QLatin1String(".cache/openbox")) || it.fileInfo().isSymLink())
            continue;
        // Read or write access for the group or for others is enough to list a file; the execute
        // bits are not looked at.
        if (it.fileInfo().permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther))
            open << relative;
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(u',').toStdString();
    // Qt's own file dialog keeps its state in this file, so the panels used above must not have
    // created it.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.config/QtProject.conf")));
}
// The same export is tried twice, first with a wrong passphrase and then with the right one, in
// one settings window. The first attempt must leave both stores empty, so what is found later
// comes from the second.
TEST_F(KestrovaBackupTest, ARaycastExportInTheBackupPaneNeedsItsPassphraseThenBringsSnippetsAndQuicklinks)
{
    // The two literals join into one JSON document with a single snippet and a single quicklink,
    // each with a text the checks below can search for.
    const QByteArray json = R"({"snippets":{"snippets":[{"title":"Raycast Sig","text":"Sent from the other launcher","keyword":";rs"}]},)"
                            R"("quicklinks":{"quicklinks":[{"name":"Raycast Docs","link":"https://example.com/search?q={query}"}]}})";
    const QString exportPath = home.path() + QStringLiteral("/raycast.rayconfig");
    {
        QFile file(exportPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two 16-byte arguments are fixed values instead of random ones, so each run starts
        // from the same input.
        file.write(RaycastExportWriter::write(json, "correct horse", QByteArray(16, '\x11'), QByteArray(16, '\x22')));
    }
    QProcess kestrova;
    startKestrova(kestrova);
    // The settings window belongs to a process other than the one started here, so the file panel
    // it opens is looked up by title across the whole screen below.
    const std::optional<ApplicationWindow> window =
        openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("backup"));
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    testing::spinFor(500ms);
    // The search finds the export's row; Tab reaches its "Choose…" and Space opens the panel.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("rayconfig"), {"Return", "Tab", "space"}));
    QProcess settingsProcess; // only for the window titles of the other process
    // xdotool prints the ids of visible windows whose name matches, so any output means that the
    // panel is open. The function is used both ways: to wait for the panel to open and then to
    // close.
    const auto settingsTitles = [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("Choose a Raycast Export")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    ASSERT_TRUE(testing::waitUntil(settingsTitles, 10s)) << "the file panel did not open";
    testing::spinFor(500ms);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    typeText(exportPath);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The passphrase must not be typed while the panel still has the focus, hence the wait for it
    // to vanish and the pause after it.
    ASSERT_TRUE(testing::waitUntil([&] { return !settingsTitles(); }, 10s));
    testing::spinFor(800ms);

    // A wrong passphrase changes nothing.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    typeText(QStringLiteral("wrong horse"));
    // The pane's orange icons (Emoji skin tone, Snippets) are on screen already: the failure
    // line is the orange that comes on top of theirs. The line adds some six hundred pixels,
    // more than the icons have should the pane scroll them away to show it.
    const int orangeBefore = cautionPixels(screenshot());
    // The orange count was taken after typing and before this Return, so the growth measured next
    // belongs to the attempt started here.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The pane says so in its orange failure line; until then the attempt is still running,
    // and a Return in the passphrase field would start nothing.
    EXPECT_TRUE(testing::waitUntil([&] { return cautionPixels(screenshot()) > orangeBefore + 200; }, 15s)) << "no failure line";
    saveShot(screenshot(), QStringLiteral("backup-raycast-wrong-passphrase-desktop"));
    // Opens a new store on each call and reloads it from disk, so repeated calls see what the
    // program has written in the meantime.
    auto quicklinkNames = [&] {
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        store.reload();
        QStringList names;
        for (const Quicklink& q : store.list())
            names << q.name;
        return names;
    };
    // These two checks carry weight only after the failure line has been awaited; before that,
    // empty stores could just mean that the import was still running.
    EXPECT_TRUE(quicklinkNames().isEmpty());
    EXPECT_TRUE(QDir(supportPath(QStringLiteral("Snippets"))).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty());

    // The right one brings the snippet and the quicklink.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    // The field still held the wrong passphrase; with that selected first, this text replaces it.
    typeText(QStringLiteral("correct horse"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // Waits for the quicklink by name, since the import finishes in another process at a time the
    // test cannot know.
    EXPECT_TRUE(testing::waitUntil([&] { return quicklinkNames().contains(QStringLiteral("Raycast Docs")); }, 20s))
        << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            // The folder is listed and its files are read anew on every poll, so a snippet not
            // there yet, or only partly written, is simply found on a later pass. The search goes
            // by body text, as the file's name is not assumed.
            for (const QString& name : QDir(supportPath(QStringLiteral("Snippets"))).entryList({QStringLiteral("*.md")}, QDir::Files)) {
                QFile file(supportPath(QStringLiteral("Snippets/")) + name);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Sent from the other launcher"))
                    return true;
            }
            return false;
        },
        10s));
    testing::spinFor(500ms);
    saveShot(screenshot(), QStringLiteral("backup-raycast-imported-desktop"));
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
