// The clipboard history: pasting back, images in the preview, xterm and the pane.
#include "testing/desktop/desktop_fixture.h"

#include "clipboard/clipboard_store.h"
#include "platform/clock.h"

namespace kv::desktop_test {
namespace {

// The clipboard history's shortcut: Ctrl+Alt+V (stored with the Command and Option bits).
void bindClipboardHistoryShortcut(const testing::TemporaryHome& home)
{
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(HotKeyAction::command(QStringLiteral("command:clipboard-history")).identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({9, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    ASSERT_TRUE(defaults.flush().has_value());
}
TEST_F(KestrovaDesktopTest, ClipboardHistoryPastesACopyIntoTheWindowItCameFrom)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    bindClipboardHistoryShortcut(home);
    if (HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");

    // The window to paste into has the keyboard.
    const QString marker = home.path() + QStringLiteral("/pasted.txt");
    QProcess target;
    ASSERT_TRUE(startPasteTarget(target, marker)) << "the paste target did not come forward";
    auto targetActive = [&] { return hasKeyboard(target); };

    const QString text = QStringLiteral("kestrova copy %1").arg(QRandomGenerator::global()->generate());
    copyWithXclip(text);
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(text); }, 10s))
        << "the copy was not recorded\n" << m_output.toStdString();

    constexpr std::uint8_t kXKeyV = 55;
    press({kXCtrlL, kXAltL, kXKeyV});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the clipboard history did not appear";
    ASSERT_TRUE(screenSettles());
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile pasted(marker);
            return pasted.open(QIODevice::ReadOnly) && QString::fromUtf8(pasted.readAll()) == text;
        },
        10s))
        << "the entry was not pasted into the window\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    EXPECT_EQ(readClipboardWithXclip(), text);
    EXPECT_EQ(clipboardRows(database).count(text), 1) << "pasting recorded the entry again";

    // A copy marked by a password manager is not recorded; the next plain copy is.
    std::unique_ptr<Pasteboard> ownClipboard = Pasteboard::x11(*m_driver);
    ASSERT_TRUE(ownClipboard->write({{QStringLiteral("text/plain;charset=utf-8"), "hunter2-secret"},
                                     {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}));
    testing::spinFor(1500ms); // three polls, serving the copy meanwhile
    const QString after = QStringLiteral("after the secret %1").arg(QRandomGenerator::global()->generate());
    copyWithXclip(after);
    EXPECT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(after); }, 10s));
    EXPECT_FALSE(clipboardRows(database).contains(QStringLiteral("hunter2-secret")));

    // Alt+Return pastes the newest entry and keeps the history open, with the keyboard back.
    ASSERT_TRUE(testing::waitUntil(targetActive, 10s));
    press({kXCtrlL, kXAltL, kXKeyV});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the clipboard history did not appear";
    ASSERT_TRUE(screenSettles());
    press({kXAltL, kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile pasted(marker);
            return pasted.open(QIODevice::ReadOnly) && QString::fromUtf8(pasted.readAll()) == text + after;
        },
        10s))
        << "the entry was not pasted with the history kept open\n" << m_output.toStdString();
    // The history took the keyboard back: what is typed now searches it, the window gets nothing.
    testing::spinFor(2500ms);
    type(QStringLiteral("zq"));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("clipboard-paste-keep-open"));
    EXPECT_FALSE(windowsOf(kestrova).empty()) << "the history closed";
    QFile afterTyping(marker);
    EXPECT_TRUE(afterTyping.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(afterTyping.readAll()), text + after) << "the keys went to the window pasted into";

    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
// "Clipboard History" run from the launcher with the filter and Return typed at once, before its
// screen has drawn: the filter goes to the history's search and Return pastes the entry it finds,
// never the newest one and never a launcher row for the letters.
TEST_F(KestrovaDesktopTest, ClipboardHistoryRunFromTheLauncherTakesTheFilterTypedAtOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    const QString marker = home.path() + QStringLiteral("/pasted.txt");
    QProcess target;
    ASSERT_TRUE(startPasteTarget(target, marker)) << "the paste target did not come forward";
    const QString wanted = QStringLiteral("zebra %1").arg(QRandomGenerator::global()->generate());
    const QString newest = QStringLiteral("newest %1").arg(QRandomGenerator::global()->generate());
    for (const QString& text : {wanted, newest}) {
        copyWithXclip(text);
        ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(text); }, 10s))
            << "the copy was not recorded\n" << m_output.toStdString();
    }
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(target); }, 10s));

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(paletteAfter(kestrova, [] {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("clipboard history")});
    }));
    press({kXReturn});
    for (const QChar c : QStringLiteral("zebra"))
        press({kXLetters.at(c)});
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker) == wanted; }, 15s))
        << "pasted: " << readMarker(marker).toStdString() << "\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
// The preview of a copied image: Ctrl+Y in the history shows the stored picture in the preview
// window above the palette, and Ctrl+Y again closes it.
TEST_F(KestrovaDesktopTest, ClipboardHistoryShowsACopiedImageInQuickLook)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    bindClipboardHistoryShortcut(home);
    if (HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");

    const QString picture = home.path() + QStringLiteral("/picture.png");
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    ASSERT_TRUE(image.save(picture, "PNG"));
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("image/png"), QStringLiteral("-i"), picture});
    ASSERT_TRUE(xclip.waitForFinished(5000));
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).size() == 1; }, 10s))
        << "the image was not recorded\n" << m_output.toStdString();

    constexpr std::uint8_t kXKeyV = 55, kXKeyY = 29;
    press({kXCtrlL, kXAltL, kXKeyV});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the clipboard history did not appear";
    ASSERT_TRUE(screenSettles());
    const std::size_t shown = windowsOf(kestrova).size();
    press({kXCtrlL, kXKeyY});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() > shown; }, 10s))
        << "the preview window did not appear\n" << (m_output + kestrova.readAll()).toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("clipboard-quick-look"));
    press({kXCtrlL, kXKeyY});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() < shown + 1; }, 10s))
        << "Ctrl+Y did not close the preview";
    stop(kestrova);
}
// A copy made in an installed application names it under "Source" in the preview, with the
// icon its desktop entry gives, once the launcher's icon cache has read it off the main thread.
TEST_F(KestrovaDesktopTest, ClipboardHistoryShowsTheSourceApplicationWithItsIcon)
{
    bindClipboardHistoryShortcut(home);
    if (HasFatalFailure())
        return;
    const QString iconPath = home.path() + QStringLiteral("/tint-source.png");
    QImage icon(96, 96, QImage::Format_RGB32);
    icon.fill(QColor(255, 0, 255));
    ASSERT_TRUE(icon.save(iconPath, "PNG"));
    home.writeFile(QStringLiteral(".local/share/applications/tint-source.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Tint Source\nExec=true\nIcon=%1\n").arg(iconPath).toUtf8());
    {
        ClipboardStore store(home.paths().applicationSupport(), SystemClock::instance(), true);
        store.addText(QStringLiteral("copied in the tint source"), QStringLiteral("tint-source"));
        ASSERT_EQ(store.items().size(), 1u);
    }
    QProcess kestrova;
    startKestrova(kestrova);
    // The icon's pixels inside the palette, right of the list.
    const auto iconShown = [&] {
        const QImage palette = paletteShot(kestrova);
        int count = 0;
        for (int y = 0; y < palette.height(); ++y)
            for (int x = palette.width() / 3; x < palette.width(); ++x)
                if (palette.pixelColor(x, y) == QColor(255, 0, 255))
                    ++count;
        return count >= 15 * 15;
    };
    constexpr std::uint8_t kXKeyV = 55;
    // The applications are found after the first frame: the history opens again until the
    // preview names the source (a loaded machine may take a while).
    const bool shown = testing::waitUntil(
        [&] {
            if (!paletteShown(kestrova)) {
                press({kXCtrlL, kXAltL, kXKeyV});
                testing::waitUntil([&] { return paletteShown(kestrova); }, 10s);
            }
            if (testing::waitUntil(iconShown, 5s))
                return true;
            press({kXEscape});
            testing::waitUntil([&] { return !paletteShown(kestrova); }, 10s);
            return false;
        },
        60s);
    saveShot(screenshot(), QStringLiteral("clipboard-source-icon"));
    EXPECT_TRUE(shown) << "the preview showed no icon of the source application\n" << m_output.toStdString();
    stop(kestrova);
}

// ---- Pasting into a terminal --------------------------------------------------------------

// A shell in an xterm reads one line into a file; Ctrl+V would reach it as "take the next key
// literally", so the paste must come with xterm's own keys and hold the exact text.
TEST_F(KestrovaDesktopTest, ClipboardHistoryPastesIntoAShellInXtermAndTheNextKeyCounts)
{
    for (const char* tool : {"xterm", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QString marker = home.path() + QStringLiteral("/line-read.txt");
    QProcess xterm;
    xterm.setProcessEnvironment(childEnvironment());
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("60x8+40+40"), QStringLiteral("-e"),
                                          QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("IFS= read -r line; printf %s \"$line\" > \"$0\""), marker});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    quintptr xtermWindow = 0;
    const auto xtermActive = [&] {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        if (active && active->applicationName == QStringLiteral("XTerm"))
            xtermWindow = active->id;
        return active && active->applicationName == QStringLiteral("XTerm");
    };
    ASSERT_TRUE(testing::waitUntil(xtermActive, 20s)) << "the xterm did not come to the front";

    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    const QString text = QStringLiteral("echo 'kestrova' | tr a-z A-Z %1").arg(QRandomGenerator::global()->generate());
    copyWithXclip(text);
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(text); }, 10s))
        << "the copy was not recorded\n" << m_output.toStdString();

    // What the xterm shows before the paste, to tell when the pasted line is echoed.
    const QRect area = frameOf(xtermWindow);
    ASSERT_FALSE(area.isEmpty());
    const auto xtermPixels = [&] { return screenshot().copy(area); };
    const QImage before = xtermPixels();

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("clipboard history")));
    ASSERT_TRUE(pressInPalette(kestrova, {kXReturn})) << "the clipboard history did not open";
    saveShot(screenshot(), QStringLiteral("clipboard-history-over-xterm"));
    press({kXReturn});
    // The pasted line, echoed: more than the cursor turning hollow and back as the focus moves.
    ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty() && xtermActive() && changedPixels(xtermPixels(), before) > 300; }, 15s))
        << "nothing reached the xterm\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("clipboard-pasted-into-xterm"));

    // The next key is the user's own: it ends up after the pasted text, not eaten by the shell.
    type(QStringLiteral("z"));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile read(marker);
            return read.open(QIODevice::ReadOnly) && QString::fromUtf8(read.readAll()) == text + u'z';
        },
        10s))
        << "the shell read something else: " << [&] {
               QFile read(marker);
               return read.open(QIODevice::ReadOnly) ? read.readAll().toStdString() : std::string("(no line)");
           }() << "\n" << m_output.toStdString();
    // The clipboard still holds the entry for a paste of the user's own.
    EXPECT_EQ(readClipboardWithXclip(), text);

    xterm.terminate();
    xterm.waitForFinished(3000);
    stop(kestrova);
}

TEST_F(KestrovaDesktopTest, TheClipboardPaneTurnsCaptureOffAndClearsTheHistory)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xclip and xdotool are needed";
    QProcess kestrova;
    startKestrova(kestrova);
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    const QString before = QStringLiteral("recorded %1").arg(QRandomGenerator::global()->generate());
    copyWithXclip(before);
    ASSERT_TRUE(testing::waitUntil([&] { return clipboardRows(database).contains(before); }, 10s))
        << "capture was not running\n" << m_output.toStdString();

    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("enable clipboard history"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto value = mainDefault(home.paths(), QStringLiteral("clipboardEnabled"));
            return value && value->asBool() == false;
        },
        10s))
        << "the pane's switch did not reach the main application\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("settings-window-clipboard-off"));

    // Off: a copy is not recorded (six polls of the clipboard go by).
    const QString ignored = QStringLiteral("not recorded %1").arg(QRandomGenerator::global()->generate());
    copyWithXclip(ignored);
    testing::spinFor(3s);
    EXPECT_FALSE(clipboardRows(database).contains(ignored));
    EXPECT_TRUE(clipboardRows(database).contains(before));

    // "Clear…", then "Clear History" in the confirmation (Cancel is its default button).
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("clear history"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("settings-window-clipboard-clear"));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}); })) << "the focus did not move to Clear History";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    EXPECT_TRUE(testing::waitUntil([&] { return !clipboardRows(database).contains(before); }, 10s))
        << "the history was not cleared\n" << m_output.toStdString();
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
