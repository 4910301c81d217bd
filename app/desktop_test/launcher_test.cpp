// The palette itself: row icons, the compact bar, placement, file search, emoji, the dictionary
// and favourites.
#include "testing/desktop/desktop_fixture.h"

#include "core/zlib.h"

#include <cstdio>

namespace kv::desktop_test {
namespace {

QString paletteShotPath(const QString& name)
{
    const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    const QString folder = binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}
// Pixels of the fixture icon's colour (pure magenta, which nothing else in the palette uses).
int magentaPixels(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c.red() > 200 && c.green() < 60 && c.blue() > 200)
                ++count;
        }
    return count;
}
// A fixture application with a theme icon, an alias and a shortcut of its own.
void writeQuokkaWithIcon(const testing::TemporaryHome& home, const QString& marker)
{
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Quokka Notes\nIcon=quokka-fixture\nExec=/usr/bin/touch "
                       + marker.toUtf8() + "\n");
    home.writeFile(QStringLiteral(".local/share/icons/hicolor/index.theme"),
                   "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(QColor(255, 0, 255));
    const QString iconPath = home.path() + QStringLiteral("/.local/share/icons/hicolor/48x48/apps/quokka-fixture.png");
    QDir().mkpath(QFileInfo(iconPath).absolutePath());
    ASSERT_TRUE(icon.save(iconPath));
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                              scheduler);
    defaults.setValue(QStringLiteral("launcherAliases"),
                      DefaultsValue::dictionary({{QStringLiteral("org.example.Quokka"), DefaultsValue::string(QStringLiteral("qk"))}}));
    // Ctrl+Alt+Q (the stored Q key with the Command and Option bits).
    defaults.setValue(HotKeyAction::app(QStringLiteral("org.example.Quokka")).identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({12, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    defaults.setValue(QStringLiteral("boundAppBundleIDs"), DefaultsValue::stringArray({QStringLiteral("org.example.Quokka")}));
    ASSERT_TRUE(defaults.flush().has_value());
}
TEST_F(KestrovaDesktopTest, PaletteShowsRowIconsAndTheCompactBar)
{
    const QString marker = home.path() + QStringLiteral("/quokka-started");
    writeQuokkaWithIcon(home, marker);
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    const quintptr palette = windowsOf(kestrova).front();

    // A first start is compact: the bar alone, nothing of the list or the footer.
    ASSERT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() <= kCompactPaletteHeight; }))
        << "not compact: " << frameOf(palette).height();
    ASSERT_TRUE(paletteSettles(kestrova)) << "the buttons did not come to rest";
    QImage shot = screenshot();
    EXPECT_TRUE(shot.copy(frameOf(palette)).save(paletteShotPath(QStringLiteral("palette-compact.png"))));

    // Typing expands it; the fixture's row shows its theme icon, not the placeholder.
    type(QStringLiteral("quok"));
    ASSERT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight; }));
    EXPECT_TRUE(testing::waitUntil([&] { return magentaPixels(screenshot(), frameOf(palette)) > 300; }, 10s))
        << "the row shows no icon";
    shot = screenshot();
    EXPECT_TRUE(shot.copy(frameOf(palette)).save(paletteShotPath(QStringLiteral("palette-typed.png"))));

    // Clearing the query goes back to the bar; Down expands the empty query's list.
    for (int i = 0; i < 4; ++i) {
        press({kXBackspace});
        testing::spinFor(30ms);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() <= kCompactPaletteHeight; }));
    press({kXDown});
    EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight; }));
    ASSERT_TRUE(paletteSettles(kestrova));
    shot = screenshot();
    EXPECT_TRUE(shot.copy(frameOf(palette)).save(paletteShotPath(QStringLiteral("palette-empty.png"))));
    stop(kestrova);
}
// The circle button's menu in the palette's footer: "Changelog" opens the release notes in the
// desktop's browser.
TEST_F(KestrovaDesktopTest, TheAppMenusChangelogOpensTheReleaseNotesInTheBrowser)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString marker = installFakeBrowser(home);
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova));
    const QRect frame = shownPaletteFrame(kestrova);
    ASSERT_TRUE(frame.isValid());
    // The menu button: 36 wide, 8 in from the footer's leading edge, in the 52-high footer.
    const QImage before = paletteShot(kestrova);
    xdotool({QStringLiteral("mousemove"), QString::number(frame.left() + 8 + 18), QString::number(frame.bottom() - 26),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(paletteTakes(kestrova, before)) << "the app menu did not open";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("changelog")));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker) == QStringLiteral("https://kestrova.app/changelog"); }, 20s))
        << "the browser was not asked for the release notes: " << readMarker(marker).toStdString() << "\n"
        << m_output.toStdString();
    stop(kestrova);
}

TEST_F(KestrovaDesktopTest, CtrlEscapeReturnsToRootSearch)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    const quintptr palette = windowsOf(kestrova).front();
    type(QStringLiteral("quok"));
    ASSERT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight; }));
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyK}); })) << "no actions menu"; // the row's actions
    // With the menu open the chord is the menu's Escape: only the menu closes, the query and
    // the expanded list stay.
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXEscape}); })) << "the actions menu stayed";
    EXPECT_GT(frameOf(palette).height(), kCompactPaletteHeight) << "the chord left the menu's screen";
    // Then the launcher's root search (the compact bar of an empty query) is back, with the
    // palette still shown.
    press({kXCtrlL, kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() <= kCompactPaletteHeight; }))
        << "not back at the root search: " << frameOf(palette).height();
    EXPECT_FALSE(windowsOf(kestrova).empty());

    // From a screen pushed over the launcher: Calculator History with its own empty search.
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("calculator history")));
    const auto searchArea = [&] {
        const QRect frame = frameOf(palette);
        return screenshot().copy(QRect(frame.topLeft(), QSize(frame.width(), kCompactPaletteHeight - 24)));
    };
    const QImage typed = searchArea();
    press({kXReturn});
    // The pushed screen: the typed query gone from the search field, the panel still expanded
    // (the launcher's empty query would be the compact bar).
    // The blinking caret alone changes a few dozen pixels.
    ASSERT_TRUE(testing::waitUntil([&] { return changedPixels(searchArea(), typed) > 400; })) << "Return did not leave the typed query";
    ASSERT_TRUE(paletteSettles(kestrova));
    ASSERT_GT(frameOf(palette).height(), kCompactPaletteHeight) << "Calculator History did not open";
    press({kXCtrlL, kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() <= kCompactPaletteHeight; }))
        << "not back at the root search from the pushed screen: " << frameOf(palette).height();
    EXPECT_FALSE(windowsOf(kestrova).empty());
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, ScaledPaletteIsPlacedOnScreen)
{
    QProcess kestrova;
    QProcessEnvironment environment = childEnvironment();
    // 1.5: the compact palette (758 points) still fits the suite's 1280-pixel screen.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    const quintptr palette = windowsOf(kestrova).front();
    ASSERT_TRUE(paletteSettles(kestrova));
    const QRect frame = frameOf(palette);
    const QImage shot = screenshot();
    EXPECT_TRUE(shot.rect().contains(frame)) << "off screen: " << frame.x() << "," << frame.y() << " " << frame.width()
                                             << "x" << frame.height();
    // Centred across the screen, as without the factor.
    EXPECT_LE(std::abs(frame.center().x() - shot.width() / 2), 40) << frame.center().x();
    stop(kestrova);
}
// File search ------------------------------------------------------------------------------
// The index of a fixture tree is built by Treescan and kept current by the watcher; a file row
// opens through the desktop's default application (a fixture entry, default for text/plain in
// the home's mimeapps.list, writes its argument to a marker); "Search Files" finds a file and
// Super+X moves it to the trash.

const std::map<QChar, std::uint8_t> kXFileKeys{{'q', 24}, {'e', 26}, {'r', 27}, {'t', 28}, {'y', 29}, {'u', 30},
                                                {'i', 31}, {'o', 32}, {'a', 38}, {'s', 39}, {'f', 41}, {'h', 43},
                                                {'l', 46}, {'c', 54}, {'n', 57}, {' ', 65}};
constexpr std::uint8_t kXSuperL = 133, kXKeyX = 53;
// File search on, with rows in the launcher.
bool enableFileSearch(const testing::TemporaryHome& home)
{
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(QStringLiteral("fileSearchEnabled"), DefaultsValue::boolean(true));
    defaults.setValue(QStringLiteral("fileSearchShowInLauncher"), DefaultsValue::boolean(true));
    return defaults.flush().has_value();
}
// The home's default application for text/plain: a fixture entry that writes its argument to
// the marker file whose path it returns.
QString installMarkerOpener(testing::TemporaryHome& home)
{
    const QString marker = home.path() + QStringLiteral("/opened");
    const QString opener = home.writeFile(QStringLiteral("bin/opener"),
                                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Opener.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Marker Opener\nNoDisplay=true\nMimeType=text/plain;\nExec=" +
                       opener.toUtf8() + " %f\n");
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\ntext/plain=org.example.Opener.desktop\n");
    return marker;
}
TEST_F(KestrovaDesktopTest, FileRowsOpenAndSearchFilesTrashes)
{
    const QString marker = installMarkerOpener(home);
    const QString report = home.writeFile(QStringLiteral("Documents/quarterly-report.txt"), "Q3 numbers\n");
    const QString notes = home.writeFile(QStringLiteral("Documents/field-notes.txt"), "moss\n");
    ASSERT_TRUE(enableFileSearch(home));
    auto typeKeys = [&](const QString& text) {
        for (QChar c : text) {
            press({kXFileKeys.at(c)});
            testing::spinFor(30ms);
        }
    };
    auto markerText = [&] { return readMarker(marker); };

    QProcess kestrova;
    startKestrova(kestrova);
    const QString index = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/FileIndex/index.bin");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(index); }, 30s)) << "no index was built\n" << m_output.toStdString();

    // A launcher row for the typed query opens the file with its default application.
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    typeKeys(QStringLiteral("quarterly"));
    testing::spinFor(1500ms); // the search, the rows and the repaint
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return markerText() == report; }, 15s)) << markerText().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";

    // "Search Files", a query, and Super+X moves the file to the trash.
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); }));
    typeKeys(QStringLiteral("search files"));
    testing::spinFor(800ms);
    press({kXReturn});
    testing::spinFor(800ms);
    typeKeys(QStringLiteral("notes"));
    testing::spinFor(1500ms);
    press({kXSuperL, kXKeyX});
    const QString trashed = home.path() + QStringLiteral("/.local/share/Trash/files/field-notes.txt");
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(trashed); }, 10s)) << m_output.toStdString();
    EXPECT_FALSE(QFile::exists(notes));

    // A file made on disk is found within two seconds: Return on the only result opens it.
    const QString late = home.writeFile(QStringLiteral("Documents/notes-late.txt"), "late\n");
    testing::spinFor(2s);
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return markerText() == late; }, 15s)) << markerText().toStdString();
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
}
// File search starts switched off; turning it on in its settings pane reaches the main
// application, which builds the index, and the launcher's rows then offer the file.
TEST_F(KestrovaDesktopTest, FileSearchTurnedOnInItsPaneBringsFileRows)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    const QString marker = installMarkerOpener(home);
    const QString report = home.writeFile(QStringLiteral("Documents/quarterly-report.txt"), "Q3 numbers\n");
    QProcess kestrova;
    startKestrova(kestrova);
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());

    // The search finds the feature's switch: Space turns file search on, and the next switch,
    // "Show in launcher", puts its rows in the launcher.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("enable file search"), {"Return", "Tab", "space", "Tab", "space"}));
    const auto isOn = [&](const char* key) {
        const auto value = mainDefault(home.paths(), QString::fromLatin1(key));
        return value && value->asBool() == true;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return isOn("fileSearchEnabled") && isOn("fileSearchShowInLauncher"); }, 10s))
        << "the pane's switches did not reach the main application\n" << m_output.toStdString();
    const QString index = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/FileIndex/index.bin");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(index); }, 30s)) << "no index was built\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles()); // the next status snapshot reaches the pane
    saveShot(screenshot(), QStringLiteral("settings-window-file-search-on"));

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    for (QChar c : QStringLiteral("quarterly")) {
        press({kXFileKeys.at(c)});
        testing::spinFor(30ms);
    }
    testing::spinFor(1500ms);
    press({kXReturn});
    const auto markerText = [&] { return readMarker(marker); };
    EXPECT_TRUE(testing::waitUntil([&] { return markerText() == report; }, 15s)) << markerText().toStdString();
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, CtrlReturnOnAFileRowShowsItInTheFileManager)
{
    QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-files"));
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const QString report = home.writeFile(QStringLiteral("Documents/quarterly-report.txt"), "Q3 numbers\n");
    ASSERT_TRUE(enableFileSearch(home));
    QProcess kestrova;
    startKestrova(kestrova);
    const QString index = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/FileIndex/index.bin");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(index); }, 30s)) << m_output.toStdString();
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    for (QChar c : QStringLiteral("quarterly")) {
        press({kXFileKeys.at(c)});
        testing::spinFor(30ms);
    }
    testing::spinFor(1500ms);
    press({kXCtrlL, kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return !manager.shown.isEmpty(); }, 10s)) << m_output.toStdString();
    EXPECT_EQ(manager.shown, QStringList {QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-files"));
}

// --- Emoji and symbols ---
TEST_F(KestrovaDesktopTest, SearchEmojiPastesTheChosenEmojiIntoTheWindowItCameFrom)
{
    const QString marker = home.path() + QStringLiteral("/pasted-emoji.txt");
    QProcess target;
    ASSERT_TRUE(startPasteTarget(target, marker)) << "the paste target did not come forward";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("search emoji")));
    ASSERT_TRUE(pressInPalette(kestrova, {kXReturn})) << "Search Emoji did not open";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("grin")));
    saveShot(screenshot(), QStringLiteral("emoji-search-grin"));
    press({kXReturn});
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile pasted(marker);
            return pasted.open(QIODevice::ReadOnly) && QString::fromUtf8(pasted.readAll()) == grinning;
        },
        10s))
        << "the emoji was not pasted into the window\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    // The pick is counted in the use file.
    QFile uses(home.paths().applicationSupport() + QStringLiteral("/emoji-frequency.json"));
    ASSERT_TRUE(uses.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(uses.readAll()).contains(grinning));

    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, DefineWordShowsTheEntryOfALocalDictionaryServer)
{
    const QString dictd = QStringLiteral("/usr/sbin/dictd");
    const QString dictfmt = QStandardPaths::findExecutable(QStringLiteral("dictfmt"));
    if (!QFileInfo::exists(dictd) || dictfmt.isEmpty())
        GTEST_SKIP() << "dictd and dictfmt are not installed";
    // The server gives up root for an unprivileged user, which must be able to read the files.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kestrova-dictd-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup);
    QProcess format;
    format.setWorkingDirectory(folder.path());
    format.start(dictfmt, {QStringLiteral("-c5"), QStringLiteral("--utf8"), QStringLiteral("-s"), QStringLiteral("Kestrova fixture"),
                           QStringLiteral("fixture")});
    ASSERT_TRUE(format.waitForStarted(5000));
    format.write("_____\n\nquokkaberry\nA small fixture fruit that only exists in tests.\n");
    format.closeWriteChannel();
    ASSERT_TRUE(format.waitForFinished(10000));
    QFile config(folder.filePath(QStringLiteral("dictd.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("database fixture {\n data \"" + folder.filePath(QStringLiteral("fixture.dict")).toUtf8() + "\"\n index \"" +
                 folder.filePath(QStringLiteral("fixture.index")).toUtf8() + "\"\n}\n");
    config.close();
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(dictd, {QStringLiteral("-c"), config.fileName(), QStringLiteral("-p"), QString::number(port),
                         QStringLiteral("--listen-to"), QStringLiteral("127.0.0.1"), QStringLiteral("-d"), QStringLiteral("nodetach")});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        10s))
        << server.readAll().toStdString();

    qputenv("KESTROVA_DICTD_PORT", QByteArray::number(port));
    QProcess kestrova;
    startKestrova(kestrova);
    qunsetenv("KESTROVA_DICTD_PORT");
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("define word")));
    ASSERT_TRUE(pressInPalette(kestrova, {kXReturn})) << "Define Word did not open";
    type(QStringLiteral("quokkaberry"));
    testing::spinFor(1500ms);
    saveShot(screenshot(), QStringLiteral("dictionary-entry"));
    // Return copies the definition the entry shows.
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip().contains(QStringLiteral("A small fixture fruit")); }, 10s))
        << "the definition was not shown and copied: " << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString() << kestrova.readAll().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    // Not one of the program's own copies: the clipboard history keeps it.
    const QString copied = readClipboardWithXclip();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), copied) == 1; }, 15s))
        << "the copied definition is not in the clipboard history";

    stop(kestrova);
    server.terminate();
    server.waitForFinished(3000);
}
// --- Features that are off on a fresh install ---

// File search is off on a fresh install, yet typing "search files" finds its command: Return asks
// to switch the feature on, and once the user agrees the file search screen shows (its screenshot
// shows it finding the file).
TEST_F(KestrovaDesktopTest, SearchFilesOnAFreshInstallOffersToTurnFileSearchOn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to answer the question";
    home.writeFile(QStringLiteral("Documents/quarterly-report.txt"), "Q3 numbers\n");
    QProcess kestrova;
    startKestrova(kestrova);
    if (!paletteShown(kestrova))
        press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); })) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage empty = paletteShot(kestrova);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("search files")});
    ASSERT_TRUE(paletteTakes(kestrova, empty));
    saveShot(screenshot(), QStringLiteral("search-files-while-off"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    const QString question = QStringLiteral("^Turn on File Search\\?$");
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--name"), question}); }, 15s))
        << "no question asked to switch file search on\n" << (m_output + kestrova.readAll()).toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("turn-on-file-search"));
    const auto isOn = [&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("fileSearchEnabled"));
        return value && value->asBool() == true;
    };
    EXPECT_FALSE(isOn()) << "nothing is switched on before the answer";
    // Return takes the dialog's default button; the dialog is focused first, as a user would see it.
    // The key goes on its own: chained after the search, xdotool sends it to the dialog it found,
    // and once the press has closed the dialog the release goes to a window without the keyboard
    // as a sent event, which leaves Return held on the X server for the suite's next test.
    ASSERT_TRUE(testing::waitUntil([&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--name"), question, QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    })) << "the question could not be brought to the front";
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil(isOn, 15s)) << "file search was not switched on\n" << (m_output + kestrova.readAll()).toStdString();
    // The palette comes back on the file search screen: with an empty query the compact launcher
    // would be a bar, the file search screen is a full palette.
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) << "the file search screen did not show";
    const quintptr palette = *paletteWindow(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight; }, 10s))
        << "the palette shows the compact launcher, not the file search screen";
    const QString index = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/FileIndex/index.bin");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(index); }, 30s)) << "no index was built\n" << m_output.toStdString();
    testing::spinFor(500ms);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("quarterly")});
    testing::spinFor(1500ms);
    saveShot(screenshot(), QStringLiteral("file-search-after-turning-on"));
    stop(kestrova);
}
// Ctrl+Shift+F on a row keeps it as a favourite; the compact palette shows no favourites, so the
// message HUD says what the keystroke did.
TEST_F(KestrovaCommandsDesktopTest, CtrlShiftFSaysTheRowWasAddedToTheFavourites)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed for the chord";
    QProcess kestrova;
    startKestrova(kestrova);
    if (!paletteShown(kestrova))
        press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); })) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage empty = paletteShot(kestrova);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("about kes")});
    ASSERT_TRUE(paletteTakes(kestrova, empty));
    ASSERT_TRUE(managedWindowsOf(kestrova).empty());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+f")});
    const auto favourites = [&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("favoriteApps"));
        return value ? value->asStringArray().value_or(QStringList()) : QStringList();
    };
    EXPECT_TRUE(testing::waitUntil([&] { return favourites().contains(QStringLiteral("command:about")); }, 10s))
        << favourites().join(u',').toStdString();
    // The message HUD is the process's one managed window here.
    EXPECT_TRUE(testing::waitUntil([&] { return !managedWindowsOf(kestrova).empty(); }, 10s))
        << "no HUD said the row was kept\n" << (m_output + kestrova.readAll()).toStdString();
    saveShot(screenshot(), QStringLiteral("favourite-added-hud"));
    stop(kestrova);
}
// ---- The desktop's icon theme and scale factors: a theme named through XSETTINGS and what it
// inherits draw in the rows, and every window fits a 1920 × 1080 screen at scale 1, 1.5 and 2. ----

// The pixels that differ between two images of one size.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += testing::largestDifference(a.copy(x, y, 1, 1), b.copy(x, y, 1, 1)) > 40;
    return count;
}
// The most memory the process has held so far, in kilobytes (0 when it cannot be read).
qint64 peakMemoryKilobytesOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// An application whose icon is a small SVGZ that inflates to a quarter of a gigabyte: its row
// shows without it, the log says why, and the program never took the inflated text in (it
// grew by some three times that before).
TEST_F(KestrovaDesktopTest, AnIconFileThatInflatesToGigabytesIsRefusedAndSaysSo)
{
    const QString bomb = home.path() + QStringLiteral("/zyxbomb.svgz");
    {
        const QByteArray text = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><!--") +
                                QByteArray(qsizetype(256) << 20, 'a') + QByteArray("--></svg>");
        QFile file(bomb);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(*Zlib::gzip(text)), 0);
    }
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Zyxbomb.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Zyxbomb Viewer\nIcon=" + bomb.toUtf8() + "\nExec=/bin/true\n");
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear\n" << m_output.toStdString();
    const qint64 before = peakMemoryKilobytesOf(kestrova.processId());
    type(QStringLiteral("zyxbomb"));
    EXPECT_TRUE(testing::waitUntil([&] { return shownPaletteFrame(kestrova).height() > kCompactPaletteHeight; }));
    EXPECT_TRUE(waitForOutput(kestrova, "zyxbomb.svgz is not shown", 30s)) << m_output.toStdString();
    const qint64 grown = peakMemoryKilobytesOf(kestrova.processId()) - before;
    EXPECT_LT(grown, 128 * 1024) << "showing the row grew the program by " << (grown >> 10) << " MB";
    std::printf("icon that inflates to 256 MB: the program grew by %lld MB\n", static_cast<long long>(grown >> 10));
    stop(kestrova);
}

TEST_F(KestrovaDesktopTest, RowIconsComeFromTheThemeTheSettingsDaemonNamesAndWhatItInherits)
{
    // "Kvfixture" has one icon of its own (magenta) and inherits Adwaita, which has the
    // terminal's; an application naming neither theme's icon shows the placeholder.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    // The test home's data folder stands for /usr/share: Adwaita is linked into it as installed.
    QDir().mkpath(home.path() + QStringLiteral("/usr/share/icons"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/icons/Adwaita"), home.path() + QStringLiteral("/usr/share/icons/Adwaita")));
    home.writeFile(QStringLiteral(".local/share/icons/Kvfixture/index.theme"),
                   "[Icon Theme]\nName=Kvfixture\nInherits=Adwaita\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    QImage own(48, 48, QImage::Format_ARGB32);
    own.fill(QColor(255, 0, 255));
    const QString ownPath = home.path() + QStringLiteral("/.local/share/icons/Kvfixture/48x48/apps/kv-daemon-fixture.png");
    QDir().mkpath(QFileInfo(ownPath).absolutePath());
    ASSERT_TRUE(own.save(ownPath));
    const auto app = [&](const char* id, const char* name, const char* icon) {
        home.writeFile(QStringLiteral(".local/share/applications/%1.desktop").arg(QLatin1String(id)),
                       QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nIcon=" + icon + "\nExec=/bin/true\n");
    };
    app("org.example.Zyxterm", "Zyxterm Console", "utilities-terminal");
    app("org.example.Zyxnone", "Zyxnone Tool", "kv-no-such-icon");
    app("org.example.Zyxdaemon", "Zyxdaemon Notes", "kv-daemon-fixture");
    testing::XSettingsManager daemon(s_server->display());
    ASSERT_TRUE(daemon.isConnected());
    daemon.set("Net/IconThemeName", "Kvfixture");

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear\n" << (m_output + kestrova.readAll()).toStdString();
    // The first row's icon, left of its title.
    const auto iconArea = [&] {
        const QRect frame = shownPaletteFrame(kestrova);
        return frame.isValid() ? screenshot().copy(QRect(frame.x() + 8, frame.y() + 60, 52, 48)) : QImage();
    };
    const auto query = [&](const QString& text) {
        for (int i = 0; i < 12; ++i)
            press({kXBackspace});
        ASSERT_TRUE(paletteSettles(kestrova));
        type(text);
        EXPECT_TRUE(testing::waitUntil([&] { return shownPaletteFrame(kestrova).height() > kCompactPaletteHeight; }));
    };
    query(QStringLiteral("zyxnone"));
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage placeholder = iconArea();
    query(QStringLiteral("zyxterm"));
    EXPECT_TRUE(testing::waitUntil([&] { return differingPixels(iconArea(), placeholder) > 200; }, 20s))
        << "the Adwaita icon drew as the placeholder";
    EXPECT_TRUE(paletteShot(kestrova).save(paletteShotPath(QStringLiteral("palette-adwaita-icon.png"))));
    query(QStringLiteral("zyxdaemon"));
    EXPECT_TRUE(testing::waitUntil([&] { return magentaPixels(screenshot(), shownPaletteFrame(kestrova)) > 300; }, 20s))
        << "the theme the settings daemon names is not the rows'";
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
