// Quicklinks: created, opened with their argument, imported and edited.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// ----- Quicklinks -----

// A fixture "browser" in the temporary home: it records its argument vector and fetches the
// address it is given; mimeapps.list makes it the default for http links.
class KestrovaQuicklinksTest : public KestrovaDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        // A skip in the base's SetUp() returns only from that function, so it has to be asked for
        // here before anything else is set up.
        if (IsSkipped())
            return;
        // Listening comes before all else here, since the tests build their links from
        // server.base().
        ASSERT_TRUE(server.listen());
        // The fetcher is a link to the fixture, which records under the name it was started by.
        // (xdg-mime takes a quoted program for a missing one: the path has no spaces to quote.)
        const QString fetcher = home.path() + QStringLiteral("/link-fetcher");
        ASSERT_TRUE(QFile::link(QStringLiteral(QUICKLINKS_FIXTURE_APP), fetcher));
        // The fixture's record lands beside the link, at the link's path plus ".json";
        // recordedArguments() waits for it there.
        marker = fetcher + QStringLiteral(".json");
        // arg() fills %1 with the link's path and leaves %u alone, the desktop entry field that a
        // launcher replaces with the address. The file's name without ".desktop" is the ID that
        // quicklinks name in openWithBundleID.
        home.writeFile(QStringLiteral(".local/share/applications/quicklink-fetcher.desktop"),
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Link Fetcher\nExec=%1 %u\n").arg(fetcher).toUtf8());
        home.writeFile(QStringLiteral(".config/mimeapps.list"),
                       "[Default Applications]\nx-scheme-handler/http=quicklink-fetcher.desktop\n");
        // Declared before the defaults that are given it, so that it is destroyed after them.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("quicklinksEnabled"), DefaultsValue::boolean(true));
        // With this on, the tests expect "--new-window" ahead of the address in the recorded
        // arguments.
        defaults.setValue(QStringLiteral("quicklinkOpensNewWindow"), DefaultsValue::boolean(true));
        // The program reads these settings from the file in its own process, so a flush that
        // failed ends the set-up here instead of showing up later as a wrong argument list.
        ASSERT_TRUE(defaults.flush().has_value());
    }

    // Brings the palette up if need be, empties its field and types the text. It returns once the
    // palette has taken the text, so the caller may press Return or Tab next.
    void openQuery(QProcess& kestrova, const QString& text)
    {
        // The shortcut is pressed only while the palette is hidden; one still up from the step
        // before is used again.
        if (!paletteShown(kestrova))
            press({kXCtrlL, kXAltL, kXKeyK});
        ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); })) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        // Clears up to 30 characters left from an earlier query. The longest one typed here,
        // "Create Quicklink", has 16; a longer text would need more presses.
        xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("--delay"),
                 QStringLiteral("5"), QStringLiteral("BackSpace")});
        ASSERT_TRUE(paletteSettles(kestrova));
        // Taken once the clearing has settled and before the typing starts, so that paletteTakes()
        // has the empty field to compare with.
        const QImage cleared = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        ASSERT_TRUE(paletteTakes(kestrova, cleared)) << "the palette did not take " << text.toStdString();
    }

    // What the fetcher was started with, without the program's own name. An empty list means that
    // no record came within 20 seconds or that it could not be read, which fails the callers'
    // comparison.
    QStringList recordedArguments()
    {
        QFile file(marker);
        if (!testing::waitUntil([&] { return file.exists(); }, 20s) || !file.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const auto& value : QJsonDocument::fromJson(file.readAll()).array())
            list << value.toString();
        file.close();
        // Removed so that the next call waits for the next launch: without this, the check for
        // "Second" would read the record "Probe" left.
        file.remove();
        return list;
    }

    // Links from outside that run without the question first.
    void allowLinks(const QStringList& texts)
    {
        QStringList allowed;
        for (const QString& text : texts) {
            // kestrova://command/create-quicklink?… is the entry "command:create-quicklink".
            const QUrl url(text, QUrl::StrictMode);
            ASSERT_TRUE(url.isValid() && url.scheme() == u"kestrova") << text.toStdString();
            // The query is passed on still percent-encoded, so an & inside a value is %26 and
            // cannot be taken for the start of another item.
            const auto items = decodeQueryItems(url.query(QUrl::FullyEncoded));
            ASSERT_TRUE(items) << text.toStdString();
            const auto input = DeepLinkInput::fromQueryItems(*items);
            ASSERT_TRUE(input) << text.toStdString();
            // For these links the host is "command" and the path "/create-quicklink", whose slash
            // mid(1) drops. The input goes into the key as well, so each link is entered with its
            // own context.
            allowed << deepLinkKey(url.host() + u':' + url.path().mid(1), *input);
        }
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        // This replaces the whole list, so a test passes all its links in one call, before it
        // starts the program.
        defaults.setValue(QStringLiteral("allowedDeepLinks"), DefaultsValue::stringArray(allowed));
        ASSERT_TRUE(defaults.flush().has_value());
    }

    // Opens a store of its own at each call and reads the library afresh, because the program
    // writes it from another process. Of two quicklinks with one name, the later in the list is
    // kept.
    std::map<QString, Quicklink> storedByName()
    {
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        store.reload();
        std::map<QString, Quicklink> byName;
        for (const Quicklink& q : store.list())
            byName[q.name] = q;
        return byName;
    }

    // Libraries the program set aside as damaged.
    QStringList setAsideLibraries() const
    {
        // The first * also matches SQLite's side files, such as "quicklinks.sqlite3-wal", when the
        // suffix is put on those.
        return QDir(home.paths().applicationSupport()).entryList({QStringLiteral("quicklinks.sqlite3*.corrupt*")}, QDir::Files);
    }

    // SIGKILL cannot be caught, so the program gets no chance to flush or close its library. The
    // wait reaps it, so that the next start does not overlap with it.
    static void killNow(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    testing::LoopbackHttpServer server;
    QString marker;
};
// The library is seeded before the program starts; saving in the editor, opening with an argument,
// opening without one and failing on a missing file then follow in a single run.
TEST_F(KestrovaQuicklinksTest, ACreatedQuicklinkOpensWithItsArgumentAndFailuresAreShown)
{
    const QString base = server.base().toString();
    {
        // Seeded in the program's own database: one that opens with the fixture, one whose file is gone.
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        ASSERT_TRUE(store.available());
        Quicklink second;
        second.id = QUuid::createUuid();
        second.name = QStringLiteral("Second");
        second.link = base + QStringLiteral("/second");
        // The name of the desktop entry written in SetUp(), without its extension.
        second.openWithBundleID = QStringLiteral("quicklink-fetcher");
        second.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store.persist(second));
        // A copy of the first, so it takes a new id to be a quicklink of its own. Its file is
        // never created, and without a program named the link is left to the default handling.
        Quicklink gone = second;
        gone.id = QUuid::createUuid();
        gone.name = QStringLiteral("Gone");
        gone.link = home.path() + QStringLiteral("/gone.txt");
        gone.openWithBundleID.reset();
        ASSERT_TRUE(store.persist(gone));
    }
    QProcess kestrova;
    startKestrova(kestrova);

    openQuery(kestrova, QStringLiteral("Create Quicklink"));
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); })) << "the editor did not open";
    // The keyboard starts in the link field and Tab goes on to the name, so the link is typed
    // first.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), base + QStringLiteral("/q?x={argument}")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Probe")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    saveShot(screenshot(), QStringLiteral("quicklink-editor-saved"));
    // Empty until "Probe" is in the library, which is what the wait below polls for. Each call
    // reads through a new store, since the saving happens in the program's process.
    const auto stored = [&] {
        QuicklinkStore store({home.paths().applicationSupport(), home.path(), {}});
        store.reload();
        for (const Quicklink& q : store.list())
            if (q.name == QStringLiteral("Probe"))
                return q.link;
        return QString();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return !stored().isEmpty(); }, 10s)) << "the editor did not save\n" << m_output.toStdString();
    // The placeholder is stored as typed; it is filled in only when the quicklink is opened.
    EXPECT_EQ(stored(), base + QStringLiteral("/q?x={argument}"));

    openQuery(kestrova, QStringLiteral("Probe"));
    // Tab moves from the query to the argument of the selected quicklink. The text holds a space
    // and an & on purpose: they must arrive as %20 and %26, giving "x=a%20b%26c", because a bare &
    // would end the value after "a b".
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("a b&c")});
    saveShot(screenshot(), QStringLiteral("quicklink-inline-argument"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return server.count(QStringLiteral("/q?x=a%20b%26c")) > 0; }, 20s))
        << "the link was not opened with its argument\n" << m_output.toStdString();
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("--new-window"), base + QStringLiteral("/q?x=a%20b%26c")}));

    openQuery(kestrova, QStringLiteral("Second"));
    // This link has no placeholder, so Return opens it without asking for an argument.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("--new-window"), base + QStringLiteral("/second")}));
    EXPECT_TRUE(testing::waitUntil([&] { return server.count(QStringLiteral("/second")) > 0; }, 20s));

    openQuery(kestrova, QStringLiteral("Gone"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // xdotool's search fails while no window title matches, so polling it waits for the dialog to
    // appear.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Open Gone")}); }, 10s))
        << "no dialog said why the quicklink did not open";
    saveShot(screenshot(), QStringLiteral("quicklink-missing-file"));
    stop(kestrova);
}
// "create-quicklink" links from outside (allowed beforehand, so no question comes first): a list
// of records is offered for import and stored once the user agrees; one record opens the editor
// filled in, whose Save the user gives with Ctrl+Return.
TEST_F(KestrovaQuicklinksTest, CreateQuicklinkLinksImportRecordsAndFillTheEditor)
{
    // The JSON is percent-encoded whole, its opening [{" becoming %5B%7B%22, so that none of its
    // characters is read as part of the link. The outer array makes this an import; the single
    // object in the next link fills the editor.
    const QString importLink = QStringLiteral("kestrova://command/create-quicklink?context=")
                               + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral(
                                   "[{\"name\":\"Alpha\",\"link\":\"https://a.example\"},"
                                   "{\"name\":\"Beta\",\"link\":\"https://b.example/{argument}\"}]")));
    const QString editorLink = QStringLiteral("kestrova://command/create-quicklink?context=")
                               + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral(
                                   "{\"name\":\"Gamma\",\"link\":\"https://g.example\",\"openWith\":\"quicklink-fetcher\"}")));
    // A fatal assertion inside allowLinks() leaves only that helper; this wrapper makes it end the
    // test too.
    ASSERT_NO_FATAL_FAILURE(allowLinks({importLink, editorLink}));
    const auto storedNames = [&] { return storedByName(); };
    QProcess kestrova;
    startKestrova(kestrova);
    // ASSERT_TRUE returns without a value, so it needs a function that returns void, as this
    // lambda does.
    const auto hand = [&](const QString& text) {
        ASSERT_TRUE(openLink(childEnvironment(), text));
    };

    hand(importLink);
    // The 2 in the title is the number of records in the link's array.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Add 2 quicklinks from a link")}); },
        15s))
        << "the import was not offered\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("quicklink-import-from-link"));
    // Return goes to whatever holds the keyboard, so the question has to be fully up before it is
    // pressed.
    ASSERT_TRUE(screenSettles());
    // The question's default answer is its action: Return agrees.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // Waits for the second record of the two, then looks the first one up.
    EXPECT_TRUE(testing::waitUntil([&] { return storedNames().count(QStringLiteral("Beta")) > 0; }, 10s))
        << "the offered quicklinks were not stored\n" << m_output.toStdString();
    // On a map without the name, [] gives an empty Quicklink, so a missing record shows as a
    // failed comparison.
    EXPECT_EQ(storedNames()[QStringLiteral("Alpha")].link, QStringLiteral("https://a.example"));

    hand(editorLink);
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 10s)) << "the editor did not open";
    ASSERT_TRUE(paletteSettles(kestrova));
    saveShot(screenshot(), QStringLiteral("quicklink-editor-from-link"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(testing::waitUntil([&] { return storedNames().count(QStringLiteral("Gamma")) > 0; }, 10s))
        << "the filled-in editor did not save\n" << m_output.toStdString();
    const Quicklink gamma = storedNames()[QStringLiteral("Gamma")];
    EXPECT_EQ(gamma.link, QStringLiteral("https://g.example"));
    EXPECT_EQ(gamma.openWithBundleID, QStringLiteral("quicklink-fetcher")); // its desktop entry is installed
    stop(kestrova);
}

// A first start makes the library itself once its first frame is up, off the main thread. Killed
// while it does, the next start opens what it finds (or makes it) without calling it damaged; a
// quicklink saved then is there after another kill, and the start after that opens it.
TEST_F(KestrovaQuicklinksTest, AFirstStartMakesTheLibraryAndWhatIsSavedOutlivesAKill)
{
    const QString library = home.paths().applicationSupport() + QStringLiteral("/quicklinks.sqlite3");
    // The test rests on the program making this file, so nothing before the first start opens a
    // QuicklinkStore.
    ASSERT_FALSE(QFile::exists(library));
    const QString address = server.base().toString() + QStringLiteral("/delta");
    // The address goes in before the encoding: afterwards arg() would take escapes such as %22 for
    // place markers of its own.
    const QString editorLink = QStringLiteral("kestrova://command/create-quicklink?context=")
                               + QString::fromLatin1(QUrl::toPercentEncoding(
                                   QStringLiteral("{\"name\":\"Delta\",\"link\":\"%1\",\"openWith\":\"quicklink-fetcher\"}").arg(address)));
    ASSERT_NO_FATAL_FAILURE(allowLinks({editorLink}));

    QProcess first;
    startKestrova(first);
    // SQLite's file can exist before its tables do, so the kill that follows may land part way
    // through the making.
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(library); }, 20s)) << "the program did not make its library\n"
                                                                              << m_output.toStdString();
    killNow(first);

    QProcess second;
    startKestrova(second);
    ASSERT_TRUE(openLink(childEnvironment(), editorLink));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(second); }, 10s)) << "the editor did not open";
    ASSERT_TRUE(paletteSettles(second));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    // Another connection sees the record only once it is committed, so the kill below comes after
    // the save and must not undo it.
    ASSERT_TRUE(testing::waitUntil([&] { return storedByName().count(QStringLiteral("Delta")) > 0; }, 10s))
        << "the filled-in editor did not save\n" << m_output.toStdString();
    // Looked at after a save has gone through, when the second start is sure to have opened the
    // library.
    EXPECT_TRUE(setAsideLibraries().isEmpty()) << "a library made by a killed start was set aside as damaged";
    killNow(second);

    QProcess third;
    startKestrova(third);
    // This process was never handed the link, so it can know "Delta" only from the library.
    openQuery(third, QStringLiteral("Delta"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("--new-window"), address}));
    EXPECT_TRUE(setAsideLibraries().isEmpty());
    stop(third);
}

} // namespace
} // namespace kv::desktop_test
