// Uninstalling and updating the program.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Uninstaller ---
// "Uninstall Application" on an application row: the screen lists the application's files,
// Return moves the checked ones to the Trash after the question, and a packaged application is
// locked with the command that removes it.
class UninstallDesktopTest : public KestrovaCalculatorTest {
protected:
    QString trashed(const QString& name) const { return home.path() + QStringLiteral("/.local/share/Trash/files/") + name; }
    // The action menu of the selected row, its item found by typing, then Return.
    // Opens the row's action menu, filters it to `item` and runs the item, each step once the
    // palette shows the one before it.
    void runAction(const QProcess& kestrova, const QString& item)
    {
        const QImage before = paletteShot(kestrova);
        press({kXCtrlL, kXKeyK});
        EXPECT_TRUE(paletteChangesFrom(kestrova, before)) << "the action menu did not open";
        paletteSettles(kestrova);
        const QImage menu = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), item});
        EXPECT_TRUE(paletteChangesFrom(kestrova, menu)) << "the action menu was not filtered";
        paletteSettles(kestrova);
        press({kXReturn});
    }
    // Waits until the uninstall screen has taken the launcher's place and lists what its search
    // found. The list's ink alone would also be the launcher's rows, still up until the program
    // has taken the Return that opens the screen, and keys sent then would reach a screen that
    // is still searching and has no rows to act on. The screen shows an empty search field
    // where `launcher` (the palette before the action) shows the query.
    bool listsFiles(const QProcess& kestrova, const QImage& launcher)
    {
        const auto header = [](const QImage& palette) { return palette.copy(0, 0, palette.width(), 48); };
        return testing::waitUntil(
            [&] {
                const QImage now = paletteShot(kestrova);
                return !now.isNull() && changedPixels(header(now), header(launcher)) > 100 && paletteListInk(kestrova) > 150;
            },
            20s);
    }
};
TEST_F(UninstallDesktopTest, TheApplicationAndItsFilesGoToTheTrashAndAPackageIsLocked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xdotool and xclip are needed";
    const QString image = home.writeFile(QStringLiteral("Applications/Fixture.AppImage"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + image.toUtf8() + "\n");
    const QString config = home.writeFile(QStringLiteral(".config/org.example.Fixture/settings.ini"), "a=1\n");
    const QString cache = home.writeFile(QStringLiteral(".cache/Fixture/blob"), "cached\n");
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    const QString link = home.path() + QStringLiteral("/.local/bin/fixture");
    ASSERT_TRUE(QFile::link(image, link));
    // The system's own entries too, where a package owns XTerm's.
    const bool packaged = QFile::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop"))
        && !QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty();
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/usr/share:/usr/share")).toUtf8());

    QProcess kestrova;
    startKestrova(kestrova);
    typeQuery(kestrova, QStringLiteral("fixture"));
    const QImage fixtureRow = paletteShot(kestrova);
    runAction(kestrova, QStringLiteral("uninstall"));
    // The search for the application's files runs in the background; Return acts on its rows.
    EXPECT_TRUE(listsFiles(kestrova, fixtureRow)) << "the screen listed no files";
    ASSERT_TRUE(paletteSettles(kestrova)); // for the screenshot
    const QImage shot = screenshot();
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("uninstall-screen.png"))));
    press({kXReturn}); // the screen: the checked files
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Uninstall “Fixture”?"))) << visibleTitles(kestrova).join(u',').toStdString();
    press({kXReturn}); // the question: "Move to Trash"
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(trashed(QStringLiteral("Fixture.AppImage"))); }, 15s))
        << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(link) && !QFileInfo(link).isSymLink(); }, 15s));
    for (const QString& gone : {image, entry, config})
        EXPECT_FALSE(QFile::exists(gone)) << gone.toStdString();
    for (const char* name : {"org.example.Fixture.desktop", "org.example.Fixture", "fixture"})
        EXPECT_TRUE(QFileInfo(trashed(QString::fromLatin1(name))).exists() || QFileInfo(trashed(QString::fromLatin1(name))).isSymLink())
            << name;
    EXPECT_TRUE(QFile::exists(cache)) << "a file matched only by name was moved";

    // The palette, left up after the question, has the keyboard: what is typed reaches it.
    ASSERT_TRUE(paletteShown(kestrova)) << "the palette went away";
    typeQuery(kestrova, QStringLiteral("calc"));

    // The palette comes back without the application (the message HUD may still show).
    ASSERT_TRUE(hidePalette(kestrova)) << "the palette did not hide";
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s));
    typeQuery(kestrova, QStringLiteral("fixture"));
    screenshot().save(shotPath(QStringLiteral("uninstall-launcher-after.png")));
    if (packaged) {
        // XTerm's entry is locked behind its package, whose removal command can be copied.
        typeQuery(kestrova, QStringLiteral("xterm"));
        const QImage xtermRow = paletteShot(kestrova);
        runAction(kestrova, QStringLiteral("uninstall"));
        EXPECT_TRUE(listsFiles(kestrova, xtermRow)) << "the screen listed no files";
        ASSERT_TRUE(paletteSettles(kestrova));
        screenshot().save(shotPath(QStringLiteral("uninstall-packaged.png")));
        runAction(kestrova, QStringLiteral("copy removal"));
        EXPECT_TRUE(clipboardBecomes(QStringLiteral("sudo apt remove xterm"))) << clipboard().toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop")));
        // "Show Info in File Manager" asks the desktop's file manager for the file's properties.
        QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-uninstall"));
        FakeFileManager manager;
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        runAction(kestrova, QStringLiteral("show info"));
        EXPECT_TRUE(testing::waitUntil([&] { return !manager.properties.isEmpty(); }, 10s));
        EXPECT_EQ(manager.properties,
                  QStringList{QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/debian-xterm.desktop")).toString(QUrl::FullyEncoded)});
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-uninstall"));
    }
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
}

// --- Updates ---
// A per-user installation of 1.0.0 (scripts/install.sh) checks the loopback release list,
// downloads 1.0.1 signed with its key and, on "Relaunch", runs from lib/kestrova-1.0.1 with the
// old folder gone; a release signed with another key fails with nothing left beside it.
class UpdatesDesktopTest : public KestrovaCalculatorTest {
protected:
    static int run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
                   QByteArray* output = nullptr)
    {
        QProcess process;
        if (!environment.isEmpty())
            process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(120000);
        if (output)
            *output = process.readAllStandardOutput();
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // A helper that failed says why in the test's output.
        if (code != 0)
            std::fprintf(stderr, "%s ended with %d: %s\n", qPrintable(program), code, process.readAllStandardError().constData());
        return code;
    }
    QString newKey(const QString& name) const
    {
        const QString pem = home.path() + u'/' + name + QStringLiteral(".pem");
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                        QStringLiteral("-out"), pem});
        return pem;
    }
    static QString publicKeyOf(const QString& pem)
    {
        QByteArray der;
        run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), pem, QStringLiteral("-pubout"),
                                        QStringLiteral("-outform"), QStringLiteral("DER")}, {}, &der);
        return QString::fromLatin1(der.right(32).toBase64());
    }
    // A copy of the installed folder as `version`, packed, signed with `key` and served with
    // the release list.
    void publish(const QString& version, const QString& key)
    {
        const QString source = home.path() + QStringLiteral("/release-") + version;
        const QString tree = source + QStringLiteral("/kestrova-") + version;
        QDir().mkpath(source);
        ASSERT_EQ(run(QStringLiteral("cp"), {QStringLiteral("-a"), installedFolder, tree}), 0);
        QFile json(tree + QStringLiteral("/share/kestrova/app.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        QByteArray text = json.readAll();
        json.close();
        text.replace("\"version\":\"1.0.0\"", "\"version\":\"" + version.toUtf8() + "\"");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(text);
        json.close();
        const QString name = QStringLiteral("Kestrova-") + version + QStringLiteral("-Linux-") + machine() + QStringLiteral("-.tar.gz");
        const QString archive = home.path() + u'/' + name;
        ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), source,
                                              QStringLiteral("kestrova-") + version}), 0);
        ASSERT_EQ(run(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                                                  QStringLiteral("-inkey"), key, QStringLiteral("-in"), archive,
                                                  QStringLiteral("-out"), archive + QStringLiteral(".bin")}), 0);
        QFile bytes(archive), signature(archive + QStringLiteral(".bin"));
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        const QByteArray body = bytes.readAll();
        server.answers[u'/' + name] = {200, body};
        server.answers[u'/' + name + QStringLiteral(".sig")] = {200, signature.readAll().toBase64() + "\n"};
        const QByteArray base = server.base().toString().toUtf8();
        server.answers[QStringLiteral("/releases")] = {
            200, R"([{"tag_name":"v)" + version.toUtf8() + R"(","prerelease":false,"draft":false,"assets":[{"name":")"
                     + name.toUtf8() + R"(","size":)" + QByteArray::number(body.size()) + R"(,"browser_download_url":")" + base
                     + "/" + name.toUtf8() + R"("},{"name":")" + name.toUtf8() + R"(.sig","size":90,"browser_download_url":")"
                     + base + "/" + name.toUtf8() + R"(.sig"}]}])"};
    }
    static QString machine()
    {
        QByteArray out;
        run(QStringLiteral("uname"), {QStringLiteral("-m")}, {}, &out);
        return QString::fromLatin1(out).trimmed();
    }
    // The pill's pixels in the palette's footer: tinted towards `hue` (0 blue, 1 green, 2 red).
    std::optional<QRect> pill(const QProcess& kestrova, int hue)
    {
        // The palette's footer only: the message HUD below it, with its blue progress glyph, is
        // no pill, and a click aimed at it reaches the desktop, which puts the palette away.
        const QRect frame = shownPaletteFrame(kestrova);
        if (!frame.isValid())
            return std::nullopt;
        const QImage shot = screenshot();
        QRect found;
        for (int y = std::max(0, frame.bottom() - 50); y <= std::min(frame.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(0, frame.left()); x <= std::min(frame.right(), shot.width() - 1); ++x) {
                const QColor c(shot.pixel(x, y));
                const bool tinted = hue == 0   ? c.blue() - c.red() > 25 && c.blue() > c.green()
                                    : hue == 1 ? c.green() - c.red() > 25 && c.green() > c.blue()
                                               : c.red() - c.green() > 25 && c.red() > c.blue();
                if (tinted)
                    found = found.united(QRect(x, y, 1, 1));
            }
        if (found.width() < 60)
            return std::nullopt;
        return found;
    }
    // A window of the program besides the palette: the message HUD.
    bool hudShown(const QProcess& kestrova) const
    {
        const auto palette = paletteWindow(kestrova);
        const auto shown = windowsOf(kestrova);
        return std::any_of(shown.begin(), shown.end(), [&](quintptr window) { return window != palette; });
    }
    // The pill once it has stopped moving: it grows in and springs between titles, and a click
    // aimed at a frame of that would miss its button.
    std::optional<QRect> settledPill(const QProcess& kestrova, int hue)
    {
        const std::optional<QRect> first = pill(kestrova, hue);
        if (!first)
            return std::nullopt;
        testing::spinFor(100ms);
        const std::optional<QRect> second = pill(kestrova, hue);
        return second == first ? second : std::nullopt;
    }
    void clickActionOf(const QRect& pill)
    {
        // The action ends 44 before the pill's end (8, the close button's 32 and 4 after it).
        xdotool({QStringLiteral("mousemove"), QString::number(pill.right() - 60), QString::number(pill.center().y())});
        testing::spinFor(200ms);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Processes whose program is `path`.
    static std::vector<qint64> processesOf(const QString& path)
    {
        std::vector<qint64> found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget() == path)
                found.push_back(pid);
        }
        return found;
    }

    testing::LoopbackHttpServer server;
    QString prefix;
    QString installedFolder;
};
TEST_F(UpdatesDesktopTest, ASignedReleaseIsSwappedInAtRelaunchAndAnotherKeysIsRefused)
{
    for (const char* tool : {"openssl", "tar", "xdotool", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is needed";
    ASSERT_TRUE(server.listen());
    const QString key = newKey(QStringLiteral("release"));
    prefix = home.path() + QStringLiteral("/prefix");
    QProcessEnvironment install = QProcessEnvironment::systemEnvironment();
    install.insert(QStringLiteral("KESTROVA_BUILD_DIR"), QStringLiteral(KESTROVA_BUILD_DIR));
    install.insert(QStringLiteral("KESTROVA_INSTALL_VERSION"), QStringLiteral("1.0.0"));
    install.insert(QStringLiteral("KESTROVA_UPDATE_PUBLIC_KEY"), publicKeyOf(key));
    install.insert(QStringLiteral("KESTROVA_UPDATE_FEED"), server.base().toString() + QStringLiteral("/releases"));
    ASSERT_EQ(run(QStringLiteral(KESTROVA_SOURCE_DIR "/scripts/install.sh"), {prefix}, install), 0);
    installedFolder = prefix + QStringLiteral("/lib/kestrova-1.0.0");
    publish(QStringLiteral("1.0.1"), key);

    QProcess kestrova;
    kestrova.setProcessEnvironment(childEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(prefix + QStringLiteral("/bin/kestrova"));
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    typeQuery(kestrova, QStringLiteral("check for updates"));
    press({kXReturn});
    std::optional<QRect> offered;
    const bool shown = testing::waitUntil([&] { return (offered = settledPill(kestrova, 0)).has_value(); }, 20s);
    screenshot().save(shotPath(QStringLiteral("update-pill-available.png")));
    ASSERT_TRUE(shown) << m_output.toStdString();
    // The offered update takes the progress message down: it stays neither beside the pill nor
    // after it.
    EXPECT_TRUE(testing::waitUntil([&] { return !hudShown(kestrova); }, 10s)) << "the progress message stayed";
    EXPECT_TRUE(paletteShown(kestrova));
    clickActionOf(*offered); // "Update"
    std::optional<QRect> ready;
    const bool staged = testing::waitUntil([&] { return (ready = settledPill(kestrova, 1)).has_value(); }, 60s);
    screenshot().save(shotPath(QStringLiteral("update-pill-ready.png")));
    ASSERT_TRUE(staged) << m_output.toStdString();
    clickActionOf(*ready); // "Relaunch"
    ASSERT_TRUE(kestrova.waitForFinished(20000)) << "the program did not quit";
    EXPECT_EQ(kestrova.exitCode(), 0);
    const QString next = prefix + QStringLiteral("/lib/kestrova-1.0.1/bin/kestrova");
    std::vector<qint64> relaunched;
    EXPECT_TRUE(testing::waitUntil([&] { return !(relaunched = processesOf(next)).empty(); }, 20s)) << "no 1.0.1 process";
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/lib/kestrova")).symLinkTarget(), prefix + QStringLiteral("/lib/kestrova-1.0.1"));
    EXPECT_FALSE(QFile::exists(installedFolder)) << "the old folder stayed";

    // 1.0.2 signed by another key: "Update failed" and lib/ as it was.
    testing::spinFor(3s); // the relaunched program starts
    for (qint64 pid : relaunched)
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(testing::waitUntil([&] { return processesOf(next).empty(); }, 15s));
    installedFolder = prefix + QStringLiteral("/lib/kestrova-1.0.1");
    publish(QStringLiteral("1.0.2"), newKey(QStringLiteral("other")));
    const QStringList before = QDir(prefix + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QProcess second;
    m_output.clear();
    second.setProcessEnvironment(childEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(prefix + QStringLiteral("/bin/kestrova"));
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(second)) << m_output.toStdString();
    // The message of the update at the last quit may show; the palette comes with its shortcut.
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(second); }));
    typeQuery(second, QStringLiteral("check for updates"));
    press({kXReturn});
    const bool offeredAgain = testing::waitUntil([&] { return (offered = settledPill(second, 0)).has_value(); }, 20s);
    screenshot().save(shotPath(QStringLiteral("update-pill-offered-again.png")));
    ASSERT_TRUE(offeredAgain) << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !hudShown(second); }, 10s)) << "the progress message stayed";
    clickActionOf(*offered);
    EXPECT_TRUE(testing::waitUntil([&] { return pill(second, 2).has_value(); }, 60s)) << "no failure shown";
    screenshot().save(shotPath(QStringLiteral("update-pill-failed.png")));
    EXPECT_EQ(QDir(prefix + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    stop(second);
}

} // namespace
} // namespace kv::desktop_test
