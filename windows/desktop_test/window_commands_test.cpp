// Window management commands on the window in front: halves, sizes, layouts, gaps, docks and
// a second head.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// ---- Window commands ------------------------------------------------------------------------

// A frame for a failure's message; a window whose frame could not be read says so.
std::string shown(const std::optional<QRect>& frame)
{
    if (!frame)
        return "no frame";
    return std::to_string(frame->x()) + "," + std::to_string(frame->y()) + " " + std::to_string(frame->width()) + "x"
           + std::to_string(frame->height());
}

// X keycodes of the letters the window-command test types (US layout).
const std::map<QChar, std::uint8_t> kXWindowCommandKeys{{'l', 46}, {'e', 26}, {'f', 41}, {'t', 28}, {' ', 65},
                                                         {'h', 43}, {'a', 38}, {'r', 27}, {'s', 39}, {'o', 32}};
TEST_F(WindowCommandsDesktopTest, PaletteLeftHalfAndRestoreArrangeTheWindowInFront)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    const quintptr window = m_window;

    QProcess kestrova;
    startKestrova(kestrova);
    auto runFromPalette = [&](const QString& text) {
        // Focus came back to the xterm when the palette last hid: it is active and has the keyboard.
        ASSERT_TRUE(testing::waitUntil([&] {
            xcb_connection_t* c = m_driver->connection();
            xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool focused = focus && focus->focus == window;
            std::free(focus);
            return focused && isActive(window);
        })) << "the xterm is not in front";
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage empty = paletteShot(kestrova);
        for (QChar c : text) {
            press({kXWindowCommandKeys.at(c)});
            testing::spinFor(30ms);
        }
        ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows for " << text.toStdString();
        press({kXReturn});
        ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    };

    runFromPalette(QStringLiteral("left half"));
    // The screen has no docks, so the visible frame is the whole 1280 x 800 screen.
    std::optional<QRect> landed;
    EXPECT_TRUE(xtermTakes(QRect(0, 0, 640, 800), landed))
        << "left half: " << shown(landed);

    runFromPalette(QStringLiteral("restore"));
    EXPECT_TRUE(xtermIsBack(landed)) << "restore: " << shown(landed);

    // Shown again at once after a command, the palette still leaves when another window takes
    // the keyboard.
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    EXPECT_TRUE(xdotool({QStringLiteral("windowactivate"), QString::number(window)}));
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); }))
        << "the palette stayed after the xterm took the keyboard";

    stop(kestrova);
}
// "Left Half" run from the palette while the program's own chat window was in front arranges
// that window: the window the palette remembers as the one before it, though no other
// application was active.
TEST_F(WindowCommandsDesktopTest, PaletteLeftHalfArrangesTheChatWindowInFront)
{
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("aiEnabled"), DefaultsValue::boolean(true)}});
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(openLink(kestrova.processEnvironment(), QStringLiteral("kestrova://command/ai-chat-window")));
    quintptr chat = 0;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindowsOf(kestrova))
            if (!titleOf(window).isEmpty() && titleOf(window) != QStringLiteral("Kestrova"))
                chat = window;
        return chat != 0;
    }, 15s)) << "no chat window\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(chat)}); }));
    ASSERT_TRUE(testing::waitUntil([&] { return isActive(chat); })) << "the chat window is not in front";
    const quintptr frame = frameWindowOf(chat);
    const std::optional<QRect> before = xwininfoFrame(frame);
    ASSERT_TRUE(before.has_value());

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage empty = paletteShot(kestrova);
    for (QChar c : QStringLiteral("left half")) {
        press({kXWindowCommandKeys.at(c)});
        testing::spinFor(30ms);
    }
    ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows";
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); })) << "the palette stayed";
    // The 1280 x 800 screen's left edge, top to bottom (the window may not shrink to 640 wide).
    std::optional<QRect> landed;
    EXPECT_TRUE(testing::waitUntil([&] {
        landed = xwininfoFrame(frame);
        return landed && std::abs(landed->x()) <= 2 && std::abs(landed->y()) <= 2 && std::abs(landed->height() - 800) <= 2;
    }, 10s)) << "before " << shown(before)
             << ", after " << shown(landed);
    EXPECT_TRUE(testing::waitUntil([&] { return isActive(chat); })) << "the chat window did not get the keyboard back";
    stop(kestrova);
}
// "Left Half" on the Settings window, whose smallest width is more than half the 1280-pixel
// screen: the window goes to the left edge as wide as it can be, and the program says why it is
// not half the screen, each time it is asked.
TEST_F(WindowCommandsDesktopTest, LeftHalfOnAWindowWiderThanHalfTheScreenSaysWhy)
{
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    QProcess kestrova;
    startKestrova(kestrova);
    const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("general"));
    ASSERT_TRUE(settings) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(settings->id)}); }));
    ASSERT_TRUE(testing::waitUntil([&] { return isActive(settings->id); })) << "the settings window is not in front";
    const quintptr frame = frameWindowOf(settings->id);
    const QByteArray why = "“Left Half” is narrower than this window can be: it needs at least ";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again, where it already is");
        const qsizetype saidBefore = m_output.count(why);
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage empty = paletteShot(kestrova);
        for (QChar c : QStringLiteral("left half")) {
            press({kXWindowCommandKeys.at(c)});
            testing::spinFor(30ms);
        }
        ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows";
        press({kXReturn});
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); })) << "the palette stayed";
        std::optional<QRect> landed;
        EXPECT_TRUE(testing::waitUntil([&] {
            landed = xwininfoFrame(frame);
            return landed && std::abs(landed->x()) <= 2 && landed->width() > 642;
        }, 10s)) << shown(landed);
        EXPECT_TRUE(testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return m_output.count(why) > saidBefore;
        }, 10s)) << m_output.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] { return isActive(settings->id); })) << "the settings window did not get the keyboard back";
    }
    stop(kestrova);
}
// Shortcuts of window commands come from settings.json and act on the window in front; a link
// from another start runs a command the same way once the user agrees.
TEST_F(WindowCommandsDesktopTest, AShortcutFromSettingsJsonArrangesTheWindowInFront)
{
    // The link below was allowed for good earlier.
    const QString restoreLink = deepLinkKey(QStringLiteral("window-command:restore"), DeepLinkInput());
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("allowedDeepLinks"), DefaultsValue::stringArray({restoreLink})}});
    // Ctrl+Shift+Left and Ctrl+Shift+Right (openbox keeps Ctrl+Alt+arrows for its desktops).
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"windowManagement": {"shortcuts": {"left-half": "cmd+shift+left", "right-half": "cmd+shift+right"}}})");
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    constexpr std::uint8_t kXShiftL = 50, kXLeft = 113, kXRight = 114;
    std::optional<QRect> landed;
    // The file is read once the applications are known, just before the program says it is ready.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, kXLeft});
        return xtermTakes(QRect(0, 0, 640, 800), landed);
    }, 30s)) << "the shortcut from settings.json did not halve the xterm: " << shown(landed) << "\n" << m_output.toStdString();
    EXPECT_TRUE(isActive(m_window)) << "the xterm lost the keyboard";
    press({kXCtrlL, kXShiftL, kXRight});
    EXPECT_TRUE(xtermTakes(QRect(640, 0, 640, 800), landed))
        << "right half: " << shown(landed);

    // A link from another start restores the window in front to where it first was.
    ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://window-command/restore")));
    EXPECT_TRUE(xtermIsBack(landed)) << "restore: " << shown(landed);
    stop(kestrova);
}
// Full screen and desktops: a shortcut puts the xterm in full screen, a half taken from there
// waits until it has left full screen, and "Switch to Next Space" moves to the next desktop.
TEST_F(WindowCommandsDesktopTest, FullScreenThenAHalfAndTheNextDesktopByShortcut)
{
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"windowManagement": {"shortcuts": {"left-half": "cmd+shift+left", "toggle-fullscreen": "cmd+shift+up",
                       "next-space": "cmd+shift+right"}}})");
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    xcb_connection_t* c = m_driver->connection();
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const auto cardinals = [c](xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 64), nullptr);
        if (reply) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE"), fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
    const auto isFullScreen = [&] {
        const auto states = cardinals(xcb_window_t(m_window), state, XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), fullScreen) != states.end();
    };
    constexpr std::uint8_t kXShiftL = 50, kXLeft = 113, kXRight = 114, kXUp = 111;
    // The file is read once the applications are known, just before the program says it is ready.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, kXUp});
        return testing::waitUntil(isFullScreen, 2s);
    }, 30s)) << "the shortcut did not put the xterm in full screen\n" << m_output.toStdString();

    press({kXCtrlL, kXShiftL, kXLeft});
    std::optional<QRect> landed;
    EXPECT_TRUE(xtermTakes(QRect(0, 0, 640, 800), landed))
        << "left half from full screen: " << shown(landed);
    EXPECT_FALSE(isFullScreen());

    const xcb_atom_t currentDesktop = atom("_NET_CURRENT_DESKTOP");
    ASSERT_EQ(cardinals(m_driver->root(), currentDesktop, XCB_ATOM_CARDINAL), std::vector<std::uint32_t>{0});
    press({kXCtrlL, kXShiftL, kXRight});
    EXPECT_TRUE(testing::waitUntil([&] { return cardinals(m_driver->root(), currentDesktop, XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{1}; }))
        << "the next desktop did not come";
    stop(kestrova);
}
// A custom size stored in the preferences is a launcher entry with its own link: the link, run
// from another start, sizes the window in front.
TEST_F(WindowCommandsDesktopTest, ACustomSizeSizesTheWindowInFrontThroughItsLink)
{
    CustomWindowSize size;
    size.name = QStringLiteral("Quarter Corner");
    size.width = {50, CustomWindowSize::Dimension::Unit::percent};
    size.height = {50, CustomWindowSize::Dimension::Unit::percent};
    size.anchor = WindowLayoutAnchor::topLeft;
    size.offset = {10, 20};
    const QString entryID = AppEntry::customWindowSizeEntry(size.id, size.name).id;
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("customWindowSizes"), DefaultsValue::data(CustomWindowSize::encodeList({size}))},
                      {QStringLiteral("allowedDeepLinks"), DefaultsValue::stringArray({deepLinkKey(entryID, DeepLinkInput())})}});
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    std::optional<QRect> landed;
    ASSERT_TRUE(testing::waitUntil([&] {
        QProcess link;
        link.setProcessEnvironment(childEnvironment());
        link.start(QStringLiteral(KESTROVA_BINARY), {AppEntry::customWindowSizeEntry(size.id, size.name).url.toString()});
        link.waitForFinished(kSecondStart);
        return xtermTakes(QRect(10, 20, 640, 400), landed);
    }, 40s)) << "the custom size: " << shown(landed)
             << "\n" << m_output.toStdString();
    stop(kestrova);
}
// A saved layout's link puts the terminal on the right half of the screen it names and brings
// it to the front.
TEST_F(WindowCommandsDesktopTest, ALayoutsLinkPutsTheTerminalOnTheRightHalf)
{
    const auto frames = WindowFrames::x11(*m_driver);
    const auto displays = frames->displays();
    ASSERT_FALSE(displays.empty());
    ASSERT_TRUE(displays.front().uuid) << "the X server's screen has no identity";
    const WindowFrames::Screen screen = frames->placementScreens().front();
    WindowLayout layout;
    layout.name = QStringLiteral("Terminal Right");
    WindowLayoutEntry terminal;
    terminal.bundleID = QStringLiteral("org.example.Terminal");
    terminal.display = {displays.front().uuid->toString(QUuid::WithoutBraces).toLower(), displays.front().name};
    terminal.widthFraction = 0.5;
    terminal.anchor = WindowLayoutAnchor::right;
    layout.entries = {terminal};
    layout.frontmostEntryID = terminal.id;
    const AppEntry row = AppEntry::windowLayoutEntry(layout.id, layout.name, std::nullopt);
    QJsonArray stored{layout.toJson()};
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowLayouts"), DefaultsValue::data(QJsonDocument(stored).toJson(QJsonDocument::Compact))},
                      {QStringLiteral("allowedDeepLinks"), DefaultsValue::stringArray({deepLinkKey(row.id, DeepLinkInput())})}});
    writeTerminalEntry();
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    const QRect visible = screen.visibleFrame;
    const QRect right(visible.x() + visible.width() / 2, visible.y(), visible.width() / 2, visible.height());
    std::optional<QRect> landed;
    ASSERT_TRUE(testing::waitUntil([&] {
        QProcess link;
        link.setProcessEnvironment(childEnvironment());
        link.start(QStringLiteral(KESTROVA_BINARY), {row.url.toString()});
        link.waitForFinished(kSecondStart);
        return xtermTakes(right, landed);
    }, 40s)) << "the layout: " << (landed ? landed->x() : -1) << "," << (landed ? landed->y() : -1) << "\n"
             << (m_output + kestrova.readAll()).toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return isActive(m_window); }, 10s));
    stop(kestrova);
}
// --- Window layout editor ---
// "Create Layout from Current Windows" opens the layout editor in the settings window filled
// with the xterm; Ctrl+Return saves it, and the new layout's launcher row puts the xterm back
// where it was captured after it moved.
TEST_F(WindowCommandsDesktopTest, ACapturedLayoutIsSavedFromTheEditorAndItsRowPutsTheTerminalBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type into the palette and the settings window";
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    writeTerminalEntry();
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    const auto typeInPalette = [&](const QString& text) {
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage empty = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), text});
        ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows for " << text.toStdString();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    };
    typeInPalette(QStringLiteral("Create Layout from Current Windows"));
    std::optional<ApplicationWindow> settingsWindow;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& w : m_windows->clientWindows())
            if (w.pid != 0 && w.pid != kestrova.processId() && w.className != QStringLiteral("XTerm"))
                settingsWindow = w;
        return settingsWindow.has_value();
    }, 20s)) << "the settings window did not appear\n" << m_output.toStdString();
    const QString id = QString::number(settingsWindow->id);
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}); }));
    ASSERT_TRUE(screenSettles()); // the editor panel opens over the window
    saveShot(screenshot(), QStringLiteral("window-layout-editor-capture"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("windowLayouts"));
        const QByteArray* bytes = value ? value->asData() : nullptr;
        return bytes && bytes->contains("Captured Layout") && bytes->contains("org.example.Terminal");
    }, 15s)) << "the captured layout did not reach the main application\n" << m_output.toStdString();

    // The xterm moves away; the new row brings it back.
    EXPECT_TRUE(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(m_window), QStringLiteral("600"),
                         QStringLiteral("400")}));
    EXPECT_TRUE(xdotool({QStringLiteral("windowactivate"), QString::number(m_window)}));
    std::optional<QRect> landed;
    ASSERT_TRUE(testing::waitUntil([&] {
        landed = xwininfoFrame(m_frameWindow);
        return landed && std::abs(landed->x() - m_first->x()) > 100;
    })) << "the xterm did not move";
    typeInPalette(QStringLiteral("Captured Layout"));
    EXPECT_TRUE(xtermIsBack(landed)) << "the layout row: " << shown(landed) << "\n" << m_output.toStdString();
    stop(kestrova);
}

// The Window Management pane writes the settings the window commands read: a gap set there
// spaces the half a shortcut gives the window in front.
TEST_F(WindowCommandsDesktopTest, TheGapSetInTheWindowManagementPaneSpacesTheHalf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"windowManagement": {"shortcuts": {"left-half": "cmd+shift+left"}}})");
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    // The search shows the row, Tab reaches its field and two steps up make 4 points.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("gap between windows"), {"Return", "Tab", "Up", "Up"}));
    saveShot(screenshot(), QStringLiteral("settings-window-window-management"));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("windowManagementGap"));
        return value && value->asInteger() == 4;
    }, 10s)) << "the gap did not reach the main application\n" << m_output.toStdString();

    EXPECT_TRUE(xdotool({QStringLiteral("windowactivate"), QString::number(m_window)}));
    ASSERT_TRUE(testing::waitUntil([&] { return isActive(m_window); })) << "the xterm did not come back to the front";
    constexpr std::uint8_t kXShiftL = 50, kXLeft = 113;
    std::optional<QRect> landed;
    EXPECT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, kXLeft});
        return testing::waitUntil([&] {
            landed = xwininfoFrame(m_frameWindow);
            return landed && std::abs(landed->x() - 4) <= 2 && std::abs(landed->y() - 4) <= 2 && landed->width() < 640 - 4;
        }, 2s);
    }, 20s)) << "left half with a gap: " << shown(landed);
    stop(kestrova);
}
// A panel of another program: a dock window across the top of the screen reserving `height`
// pixels through _NET_WM_STRUT_PARTIAL, on a connection of its own, there while the object is.
class FixtureDock {
public:
    explicit FixtureDock(int height) : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels, std::uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dockType);
        const std::uint32_t strut[12] = {0, 0, std::uint32_t(height), 0, 0, 0, 0, 0, 0, std::uint32_t(screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(m_c, window);
        xcb_flush(m_c);
    }
    ~FixtureDock() { xcb_disconnect(m_c); }
    FixtureDock(const FixtureDock&) = delete;
    FixtureDock& operator=(const FixtureDock&) = delete;

private:
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_connection_t* m_c;
};
// A dock reserves 30 pixels at the top: a maximised xterm, halved by shortcut, takes the left
// half of what is left below the dock; "Restore" gives it back the frame it had maximised.
TEST_F(WindowCommandsDesktopTest, BelowADockAMaximisedTerminalIsHalvedAndRestored)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        GTEST_SKIP() << "wmctrl is needed to maximise the xterm";
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"windowManagement": {"shortcuts": {"left-half": "cmd+shift+left", "restore": "cmd+shift+down"}}})");
    FixtureDock dock(30);
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess maximise;
    maximise.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(m_window), QStringLiteral("-b"),
                                              QStringLiteral("add,maximized_vert,maximized_horz")});
    ASSERT_TRUE(maximise.waitForFinished(10000));
    // Maximised within the visible frame: the window manager keeps the dock's strip free too.
    std::optional<QRect> maximised;
    ASSERT_TRUE(testing::waitUntil([&] {
        maximised = xwininfoFrame(m_frameWindow);
        return maximised && maximised->y() == 30 && maximised->width() == 1280 && maximised->bottom() >= 790;
    }, 10s)) << "the xterm was not maximised below the dock";

    QProcess kestrova;
    startKestrova(kestrova);
    constexpr std::uint8_t kXShiftL = 50, kXLeft = 113, kXDown = 116;
    std::optional<QRect> landed;
    // The file is read once the applications are known, just before the program says it is ready.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, kXLeft});
        return xtermTakes(QRect(0, 30, 640, 770), landed);
    }, 30s)) << "left half below the dock: " << shown(landed) << "\n" << m_output.toStdString();
    press({kXCtrlL, kXShiftL, kXDown});
    EXPECT_TRUE(xtermTakes(*maximised, landed))
        << "restore: " << shown(landed) << "\n"
        << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
}
// A layout row from the palette puts two open xterms on the two halves and starts the
// application of its third entry from its desktop entry in the user's data folder, placing its
// window once it appears.
TEST_F(WindowCommandsDesktopTest, ALayoutRowPlacesTwoTerminalsAndStartsAnApplication)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type into the palette";
    const auto frames = WindowFrames::x11(*m_driver);
    const auto displays = frames->displays();
    ASSERT_FALSE(displays.empty());
    ASSERT_TRUE(displays.front().uuid) << "the X server's screen has no identity";
    const WindowLayoutDisplay display{displays.front().uuid->toString(QUuid::WithoutBraces).toLower(), displays.front().name};
    const auto entry = [&](const QString& bundleID, double width, double height, WindowLayoutAnchor anchor) {
        WindowLayoutEntry e;
        e.bundleID = bundleID;
        e.display = display;
        e.widthFraction = width;
        e.heightFraction = height;
        e.anchor = anchor;
        return e;
    };
    WindowLayout layout;
    layout.name = QStringLiteral("Desk Trio");
    layout.entries = {entry(QStringLiteral("org.example.Terminal"), 0.5, 1, WindowLayoutAnchor::left),
                      entry(QStringLiteral("org.example.Terminal"), 0.5, 1, WindowLayoutAnchor::right),
                      entry(QStringLiteral("org.example.Fixture"), 0.5, 0.5, WindowLayoutAnchor::center)};
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowLayouts"),
                       DefaultsValue::data(QJsonDocument(QJsonArray{layout.toJson()}).toJson(QJsonDocument::Compact))}});
    writeTerminalEntry();
    // The fixture application: an xterm of a class of its own, so only its desktop entry names it.
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Layout Fixture\n"
                   "Exec=xterm -class KestrovaFixture -T layout-fixture -geometry 30x8+900+600\nStartupWMClass=KestrovaFixture\n");
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess second;
    second.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("second-xterm"), QStringLiteral("-geometry"),
                                           QStringLiteral("40x10+700+300")});
    ASSERT_TRUE(second.waitForStarted(5000));
    quintptr secondWindow = 0;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& w : m_windows->clientWindows())
            if (w.className == QStringLiteral("XTerm") && w.id != m_window)
                secondWindow = w.id;
        return secondWindow != 0 && frameWindowOf(secondWindow) != secondWindow;
    }, 20s)) << "the second xterm was not managed";
    const quintptr secondFrame = frameWindowOf(secondWindow);

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage empty = paletteShot(kestrova);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), layout.name});
    ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows for the layout";
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    // Each xterm takes one half; which one takes which is the layout's choice (the nearer).
    const QRect left(0, 0, 640, 800), right(640, 0, 640, 800);
    std::optional<QRect> first, other;
    // The first xterm moves from where it started; the half it goes to tells which is which.
    EXPECT_TRUE(testing::waitUntil([&] {
        first = xwininfoFrame(m_frameWindow);
        return first && first->y() < 60 && (first->x() < 60 || first->x() > 600);
    }, 20s)) << "the first xterm was not placed\n" << (m_output + kestrova.readAll()).toStdString();
    const bool firstLeft = first && first->x() < 320;
    EXPECT_TRUE(xtermTakes(firstLeft ? left : right, first))
        << "first xterm: " << shown(first) << "\n"
        << (m_output + kestrova.readAll()).toStdString();
    EXPECT_TRUE(xtermTakes(secondFrame, firstLeft ? right : left, other))
        << "second xterm: " << shown(other);

    // The fixture started from its desktop entry and sits in the middle.
    quintptr fixture = 0;
    EXPECT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& w : m_windows->clientWindows())
            if (w.className == QStringLiteral("KestrovaFixture"))
                fixture = w.id;
        return fixture != 0;
    }, 20s)) << "the fixture application did not start\n" << (m_output + kestrova.readAll()).toStdString();
    if (fixture) {
        std::optional<QRect> placed;
        EXPECT_TRUE(xtermTakes(frameWindowOf(fixture), QRect(320, 200, 640, 400), placed))
            << "the fixture: " << shown(placed);
        xdotool({QStringLiteral("windowkill"), QString::number(fixture)});
    }
    second.kill();
    second.waitForFinished(5000);
    stop(kestrova);
}
// Two heads joined by Xinerama (Xephyr inside the suite's Xvfb, as Xvfb's own RandR cannot show
// a second monitor): "Move to Next Display" puts the xterm on the second head.
class WindowCommandsOnTwoHeadsDesktopTest : public WindowCommandsDesktopTest {
protected:
    static void SetUpTestSuite()
    {
        testing::XServer::Options options;
        options.nestedScreens = {QStringLiteral("1920x1080"), QStringLiteral("1280x1024")};
        startSuite(options);
    }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xephyr")).isEmpty())
            GTEST_SKIP() << "Xephyr is not installed (package xserver-xephyr): no second head to move a window to";
        ASSERT_TRUE(s_server->isRunning()) << s_server->error().toStdString();
        WindowCommandsDesktopTest::SetUp();
    }
};
TEST_F(WindowCommandsOnTwoHeadsDesktopTest, NextDisplayPutsTheWindowOnTheSecondHead)
{
    const QRect secondHead(1920, 0, 1280, 1024);
    {
        const auto screens = WindowFrames::x11(*m_driver)->placementScreens();
        ASSERT_EQ(screens.size(), 2u) << "the window engine does not see the two heads";
        EXPECT_EQ(screens.back().frame, secondHead);
    }
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"windowManagement": {"shortcuts": {"next-display": "cmd+shift+right"}}})");
    startXtermInFront();
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova);
    // Moved in proportion: where it sat on the first head and how much of it it took.
    const double sx = 1280.0 / 1920.0, sy = 1024.0 / 1080.0;
    const QRect expected(1920 + int(std::lround(m_first->x() * sx)), int(std::lround(m_first->y() * sy)),
                         int(std::lround(m_first->width() * sx)), int(std::lround(m_first->height() * sy)));
    constexpr std::uint8_t kXShiftL = 50, kXRight = 114;
    std::optional<QRect> landed;
    // Pressed again only while the window has not reached the second head at all (the shortcut
    // may not be bound yet); a second press there would move it on.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, kXRight});
        return testing::waitUntil([&] {
            landed = xwininfoFrame(m_frameWindow);
            return landed && landed->left() >= secondHead.left() - 2;
        }, 3s);
    }, 30s)) << "next display did not move the xterm\n" << m_output.toStdString();
    EXPECT_TRUE(xtermTakes(expected, landed)) << "next display: " << shown(landed) << ", expected about " << expected.x() << ","
                                              << expected.y() << " " << expected.width() << "x" << expected.height();
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
