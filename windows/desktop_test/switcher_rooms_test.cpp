// The window switcher, rooms and menu search.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Window switcher and rooms: three titled xterms on openbox ---
class WindowSwitcherAndRoomsDesktopTest : public WindowCommandsDesktopTest {
protected:
    void TearDown() override
    {
        for (auto& xterm : m_xterms) {
            xterm->kill();
            xterm->waitForFinished(5000);
        }
        WindowCommandsDesktopTest::TearDown();
    }

    // Starts an xterm with a title and answers its window once the window manager has framed
    // it and put it in front.
    std::optional<quintptr> startTitledXterm(const QString& title, const QString& geometry)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return std::nullopt;
        auto xterm = std::make_unique<QProcess>();
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-T"), title, QStringLiteral("-geometry"), geometry});
        m_xterms.push_back(std::move(xterm));
        std::optional<quintptr> found;
        testing::waitUntil([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
            search.waitForFinished(5000);
            const QString out = QString::fromLatin1(search.readAllStandardOutput()).trimmed();
            if (out.isEmpty())
                return false;
            const quintptr id = out.split(u'\n').front().toULongLong();
            if (!isActive(id))
                return false;
            found = id;
            return true;
        }, 20s);
        return found;
    }

    // The window manager's frame around a client, as the user sees it.
    std::optional<QRect> outerFrame(quintptr client) const
    {
        xcb_connection_t* c = m_driver->connection();
        quintptr frame = client;
        while (true) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(frame)), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == XCB_WINDOW_NONE || parent == m_driver->root())
                break;
            frame = parent;
        }
        return xwininfoFrame(frame);
    }

    bool isMinimized(quintptr window) const
    {
        const auto frames = WindowFrames::x11(*m_driver);
        const auto described = frames->describe({window});
        return !described.empty() && described[0] && described[0]->minimized;
    }

    // "Search Menu Items", "save as", Return in front of a program whose menu bar the accessibility
    // bus shows: its Save As… runs and writes the marker.
    void searchMenuAndSaveAs(const QString& program, const QStringList& arguments, const QByteArray& written, const QString& shot,
                             const QString& query = QStringLiteral("save as"), const std::function<void()>& afterwards = {})
    {
        writePreferences({{QStringLiteral("navigationEnabled"), DefaultsValue::boolean(true)}});
        const QString marker = arguments.last();
        QProcess fixture;
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        fixture.setProcessEnvironment(environment);
        fixture.start(program, arguments);
        ASSERT_TRUE(fixture.waitForStarted(5000));
        ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(fixture); }, 15s)) << "the fixture did not come to the front";

        QProcess kestrova;
        startKestrova(kestrova);
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("search menu")));
        press({kXReturn});
        testing::spinFor(1500ms); // the menu is read
        ASSERT_TRUE(typeIntoPalette(kestrova, query));
        screenshot().save(testing::screenshotFolder(QStringLiteral("app-desktop")) + u'/' + shot + QStringLiteral(".png"));
        press({kXReturn});
        EXPECT_TRUE(testing::waitUntil([&] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) && file.readAll() == written;
        }, 10s)) << "the menu item did not run\n" << (m_output + kestrova.readAll()).toStdString();
        if (afterwards)
            afterwards();
        stop(kestrova);
        fixture.kill();
        fixture.waitForFinished(3000);
    }

    std::vector<std::unique_ptr<QProcess>> m_xterms;
};
// The switch-windows shortcut opens the switcher; pressed twice more while its modifiers stay
// held it steps to the third window of the list (front to back); releasing them switches to it.
// The first step's key is let go only after the selection has moved, as a user holding it a
// moment does: its release then reached the switcher's window rather than the shortcut, and
// the next press was taken for the key repeating.
TEST_F(WindowSwitcherAndRoomsDesktopTest, AHeldSwitchWindowsChordSwitchesToTheThirdWindow)
{
    writePreferences({{QStringLiteral("navigationEnabled"), DefaultsValue::boolean(true)}});
    // Ctrl+Shift+J (openbox keeps Alt+Tab for itself).
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"navigation": {"commands": {"switch-windows": {"shortcut": "cmd+shift+j"}}}})");
    const auto one = startTitledXterm(QStringLiteral("switch-one"), QStringLiteral("60x20+40+40"));
    const auto two = startTitledXterm(QStringLiteral("switch-two"), QStringLiteral("60x20+120+80"));
    const auto three = startTitledXterm(QStringLiteral("switch-three"), QStringLiteral("60x20+200+120"));
    if (!one || !two || !three)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";
    QProcess kestrova;
    startKestrova(kestrova);
    constexpr std::uint8_t kXShiftL = 50;
    // The file is read once the applications are known, just before the program says it is ready.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXShiftL, KestrovaCommandsDesktopTest::kXKeyJ});
        return testing::waitUntil([&] { return paletteShown(kestrova); }, 1s);
    }, 20s)) << "the switch-windows shortcut did not open the switcher\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    screenshot().save(testing::screenshotFolder(QStringLiteral("app-desktop")) + QStringLiteral("/switcher-desktop.png"));
    m_driver->postKey(kXCtrlL, true);
    m_driver->postKey(kXShiftL, true);
    for (int run = 0; run < 2; ++run) {
        const bool heldThrough = run == 0;
        const QImage before = paletteShot(kestrova);
        m_driver->postKey(KestrovaCommandsDesktopTest::kXKeyJ, true);
        if (!heldThrough)
            m_driver->postKey(KestrovaCommandsDesktopTest::kXKeyJ, false);
        m_driver->flush();
        const bool moved = paletteTakes(kestrova, before);
        if (heldThrough) {
            m_driver->postKey(KestrovaCommandsDesktopTest::kXKeyJ, false);
            m_driver->flush();
        }
        ASSERT_TRUE(moved) << "step " << run + 1 << ": the selection did not move\n"
                           << (m_output + kestrova.readAll()).toStdString();
    }
    // Opened, then two steps: the third row, the first xterm started.
    EXPECT_FALSE(isActive(*one));
    m_driver->postKey(kXShiftL, false);
    m_driver->postKey(kXCtrlL, false);
    m_driver->flush();
    EXPECT_TRUE(testing::waitUntil([&] { return isActive(*one); }, 10s))
        << "the released chord did not switch to the third window\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 5s));
    stop(kestrova);
}
// With a screen reader on the accessibility bus, the switcher's rows are there to read: each
// window named by its title and valued by its application, one selected, and Down moves it.
TEST_F(WindowSwitcherAndRoomsDesktopTest, TheSwitcherRowsAreReadOverTheAccessibilityBus)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    // What a screen reader does when it starts: programs then publish their trees.
    QProcess enable;
    enable.setProcessEnvironment(childEnvironment());
    enable.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                               QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                                               QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")});
    ASSERT_TRUE(enable.waitForFinished(10000) && enable.exitCode() == 0) << enable.readAllStandardError().toStdString();
    writePreferences({{QStringLiteral("navigationEnabled"), DefaultsValue::boolean(true)}});
    const auto one = startTitledXterm(QStringLiteral("spoken-one"), QStringLiteral("60x20+40+40"));
    const auto two = startTitledXterm(QStringLiteral("spoken-two"), QStringLiteral("60x20+120+80"));
    if (!one || !two)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess link;
    link.setProcessEnvironment(childEnvironment());
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://command/switch-windows")});
    ASSERT_TRUE(link.waitForFinished(kSecondStart));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 20s)) << m_output.toStdString();

    qputenv("DBUS_SESSION_BUS_ADDRESS", s_busAddress.toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    const auto rows = [&] { return testing::listItemsOf(kestrova.processId()); };
    const auto named = [](const std::vector<testing::ListItem>& items, const QString& name) {
        return std::find_if(items.begin(), items.end(), [&](const testing::ListItem& i) { return i.name == name; });
    };
    const auto selectedName = [](const std::vector<testing::ListItem>& items) {
        QStringList selected;
        for (const auto& i : items)
            if (i.selected)
                selected << i.name;
        return selected.join(u',');
    };
    std::vector<testing::ListItem> items;
    ASSERT_TRUE(testing::waitUntil([&] {
        items = rows();
        return named(items, QStringLiteral("spoken-one")) != items.end() && named(items, QStringLiteral("spoken-two")) != items.end();
    }, 30s)) << "rows read: " << ::testing::PrintToString(items);
    for (const QString& name : {QStringLiteral("spoken-one"), QStringLiteral("spoken-two")})
        EXPECT_EQ(named(items, name)->description.toLower(), QStringLiteral("xterm")) << name.toStdString();
    const QString first = selectedName(items);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(first.contains(u',')) << first.toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    EXPECT_TRUE(testing::waitUntil([&] {
        items = rows();
        const QString now = selectedName(items);
        return !now.isEmpty() && now != first && !now.contains(u',');
    }, 20s)) << "selected before: " << first.toStdString() << "; rows now: " << ::testing::PrintToString(items);
    stop(kestrova);
}
// A room in the store, entered from "Switch Room": its two xterms take their cells, the third
// xterm is parked, and quitting the program puts it back on its old frame.
TEST_F(WindowSwitcherAndRoomsDesktopTest, SwitchRoomPlacesTheRoomParksTheRestAndQuitPutsItBack)
{
    Room room;
    room.name = QStringLiteral("Pair");
    room.layout = RoomLayoutKind::custom;
    for (const auto& [title, cell] : {std::pair{"room-a", RoomGrid::Cell{0, 6, 0, 12}}, std::pair{"room-b", RoomGrid::Cell{6, 6, 0, 12}}}) {
        RoomWindow w;
        w.bundleID = QStringLiteral("org.example.Terminal");
        w.appName = QStringLiteral("Terminal");
        w.title = QString::fromLatin1(title);
        w.cell = cell;
        room.windows.push_back(w);
    }
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowRooms"),
                       DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact))}});
    writeTerminalEntry();
    const auto a = startTitledXterm(QStringLiteral("room-a"), QStringLiteral("60x20+40+40"));
    const auto b = startTitledXterm(QStringLiteral("room-b"), QStringLiteral("60x20+120+80"));
    const auto c = startTitledXterm(QStringLiteral("room-c"), QStringLiteral("60x20+200+120"));
    if (!a || !b || !c)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";
    const auto before = outerFrame(*c);
    ASSERT_TRUE(before);

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    press({kXReturn});
    const auto previewShown = [&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Room Preview$")});
    };
    // The selected room is previewed on the desktop where its windows will go.
    EXPECT_TRUE(testing::waitUntil(previewShown, 10s)) << "no preview of the selected room";
    ASSERT_TRUE(screenSettles()); // the Rooms screen and its one row
    screenshot().save(testing::screenshotFolder(QStringLiteral("app-desktop")) + QStringLiteral("/rooms-desktop.png"));
    press({kXReturn});

    const auto frames = WindowFrames::x11(*m_driver);
    const QRectF visible(frames->placementScreens().front().visibleFrame);
    const auto cells = RoomGrid::frames({room.windows[0].cell.value(), room.windows[1].cell.value()}, {}, visible, 0);
    ASSERT_TRUE(cells);
    // Within 4 pixels, less at most one character cell (6 x 13) where the xterm rounds its size.
    const auto sits = [](const std::optional<QRect>& f, const QRectF& t) {
        return f && std::abs(f->x() - t.x()) <= 4 && std::abs(f->y() - t.y()) <= 4 && f->width() <= t.width() + 4
               && f->width() >= t.width() - 6 - 4 && f->height() <= t.height() + 4 && f->height() >= t.height() - 13 - 4;
    };
    std::optional<QRect> left, right;
    EXPECT_TRUE(testing::waitUntil([&] {
        left = outerFrame(*a);
        right = outerFrame(*b);
        return sits(left, (*cells)[0]) && sits(right, (*cells)[1]);
    }, 15s)) << "left " << (left ? left->x() : -1) << "," << (left ? left->y() : -1) << " " << (left ? left->width() : -1) << "x"
             << (left ? left->height() : -1) << "\n" << (m_output + kestrova.readAll()).toStdString();
    // openbox keeps a tenth of a window on screen, so the third xterm is iconified.
    EXPECT_TRUE(testing::waitUntil([&] { return isMinimized(*c); }, 10s)) << "the third xterm was not parked";
    EXPECT_TRUE(testing::waitUntil([&] { return !previewShown(); }, 10s)) << "the preview stayed after the room was entered";
    // Entered from its own preview, the room is seen where it lands: no badge names it.
    EXPECT_FALSE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Pair$")}))
        << "a badge named the room its preview had shown";
    QFile ledger(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/room-parking.json"));
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ledger.readAll().contains(QByteArray::number(qulonglong(*c))));
    ledger.close();

    stop(kestrova);
    std::optional<QRect> back;
    EXPECT_TRUE(testing::waitUntil([&] {
        back = outerFrame(*c);
        return !isMinimized(*c) && back && std::abs(back->x() - before->x()) <= 4 && std::abs(back->y() - before->y()) <= 4;
    }, 10s)) << "the parked xterm did not come back: " << (back ? back->x() : -1) << "," << (back ? back->y() : -1);
}
// A room whose second application is not running starts it through its desktop entry and
// places its window when it comes; a third application starts but never shows a window, so the
// room is entered without it after the wait.
TEST_F(WindowSwitcherAndRoomsDesktopTest, SwitchRoomStartsTheRoomsApplicationsAndEntersWithoutOneThatNeverShows)
{
    Room room;
    room.name = QStringLiteral("Trio");
    room.layout = RoomLayoutKind::columns;
    for (const auto& [bundle, app, title] : {std::tuple{"org.example.Terminal", "Terminal", "room-a"},
                                              std::tuple{"org.example.Late", "Late", "room-late"},
                                              std::tuple{"org.example.Ghost", "Ghost", "ghost"}}) {
        RoomWindow w;
        w.bundleID = QString::fromLatin1(bundle);
        w.appName = QString::fromLatin1(app);
        w.title = QString::fromLatin1(title);
        room.windows.push_back(w);
    }
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowRooms"),
                       DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact))}});
    writeTerminalEntry();
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Late.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Late\nExec=xterm -class LateTerm -T room-late -geometry 60x20+400+300\n"
                   "StartupWMClass=LateTerm\n");
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Ghost.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Ghost\nExec=true\nStartupWMClass=Ghost\n");
    const auto a = startTitledXterm(QStringLiteral("room-a"), QStringLiteral("60x20+40+40"));
    if (!a)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterm did not come up";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); })); // the Rooms screen and its one row
    press({kXReturn});

    const auto xdotoolOutput = [](const QStringList& arguments) {
        QProcess run;
        run.start(QStringLiteral("xdotool"), arguments);
        run.waitForFinished(5000);
        return QString::fromLatin1(run.readAllStandardOutput()).trimmed();
    };
    std::optional<quintptr> late;
    ASSERT_TRUE(testing::waitUntil([&] {
        const QString found = xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^room-late$")});
        if (!found.isEmpty())
            late = found.split(u'\n').front().toULongLong();
        return late.has_value();
    }, 20s)) << "the room did not start its missing application\n" << (m_output + kestrova.readAll()).toStdString();
    // Two columns once the ghost has had its ten seconds: the terminal on the left, the late one beside it.
    const auto frames = WindowFrames::x11(*m_driver);
    const QRect visible = frames->placementScreens().front().visibleFrame;
    std::optional<QRect> left, right;
    EXPECT_TRUE(testing::waitUntil([&] {
        left = outerFrame(*a);
        right = outerFrame(*late);
        return left && right && std::abs(left->x() - visible.x()) <= 4 && right->x() > left->x() + left->width() - 4
               && std::abs(right->y() - left->y()) <= 4 && right->x() + right->width() <= visible.right() + 5;
    }, 30s)) << "left " << (left ? left->x() : -1) << "," << (left ? left->y() : -1) << " right " << (right ? right->x() : -1) << ","
             << (right ? right->y() : -1) << "\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
    // The started xterm runs on its own: it goes with the test.
    if (const qint64 pid = xdotoolOutput({QStringLiteral("getwindowpid"), QString::number(*late)}).toLongLong(); pid > 0)
        ::kill(pid_t(pid), SIGTERM);
}
// A new room made in the window picker: "Switch Room", a name, Return opens the picker on the
// open windows; Return picks the front xterm, Down and Return the next; Ctrl+Return saves the
// room of those two and enters it, which parks the third xterm.
TEST_F(WindowSwitcherAndRoomsDesktopTest, TheWindowPickerMakesARoomOfThePickedWindows)
{
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)}});
    writeTerminalEntry();
    const auto a = startTitledXterm(QStringLiteral("pick-a"), QStringLiteral("60x20+40+40"));
    const auto b = startTitledXterm(QStringLiteral("pick-b"), QStringLiteral("60x20+120+80"));
    const auto c = startTitledXterm(QStringLiteral("pick-c"), QStringLiteral("60x20+200+120"));
    if (!a || !b || !c)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); })); // the Rooms screen
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("trio")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); })); // "Create Room “trio”": the picker, windows front first
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    ASSERT_TRUE(screenAfter([&] { press({kXDown}); }));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    screenshot().save(testing::screenshotFolder(QStringLiteral("app-desktop")) + QStringLiteral("/room-picker-desktop.png"));
    press({kXCtrlL, kXReturn});

    // The room is entered: the xterm left out is parked (iconified on openbox), the picked ones stay.
    EXPECT_TRUE(testing::waitUntil([&] { return isMinimized(*a); }, 15s))
        << "the xterm left out was not parked\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_FALSE(isMinimized(*b));
    EXPECT_FALSE(isMinimized(*c));
    stop(kestrova);

    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    const auto stored = defaults.value(QStringLiteral("windowRooms"));
    ASSERT_TRUE(stored && stored->asData());
    const QJsonArray rooms = QJsonDocument::fromJson(*stored->asData()).array();
    ASSERT_EQ(rooms.size(), 1);
    const auto room = Room::fromJson(rooms[0].toObject());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, QStringLiteral("trio"));
    ASSERT_EQ(room->windows.size(), 2u);
    EXPECT_EQ(room->windows[0].title, QStringLiteral("pick-c"));
    EXPECT_EQ(room->windows[1].title, QStringLiteral("pick-b"));
}
// "Choose Windows…" on a stored room: the picker opens with the room's open windows picked in
// the room's order and its application without a window as an application pick; saving keeps
// them and entering parks the xterm that is not in the room.
TEST_F(WindowSwitcherAndRoomsDesktopTest, ChooseWindowsOpensThePickerWithTheRoomsWindowsPicked)
{
    Room room;
    room.name = QStringLiteral("Duo");
    for (const char* title : {"duo-b", "duo-a"})
        room.windows.push_back(RoomWindow{QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), QString::fromLatin1(title),
                                          {}, QRectF(0, 0, 1, 1), {}});
    room.windows.push_back(RoomWindow{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), {}, {}, QRectF(0, 0, 1, 1), {}});
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowRooms"),
                       DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact))}});
    writeTerminalEntry();
    const auto a = startTitledXterm(QStringLiteral("duo-a"), QStringLiteral("60x20+40+40"));
    const auto b = startTitledXterm(QStringLiteral("duo-b"), QStringLiteral("60x20+120+80"));
    const auto c = startTitledXterm(QStringLiteral("duo-c"), QStringLiteral("60x20+200+120"));
    if (!a || !b || !c)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); })); // the Rooms screen and its one row
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyK}); }));
    ASSERT_TRUE(screenAfter([&] { type(QStringLiteral("choose")); }));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    screenshot().save(testing::screenshotFolder(QStringLiteral("app-desktop")) + QStringLiteral("/room-picker-edit-desktop.png"));
    press({kXCtrlL, kXReturn});

    EXPECT_TRUE(testing::waitUntil([&] { return isMinimized(*c); }, 15s))
        << "the xterm outside the room was not parked\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);

    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    const auto stored = defaults.value(QStringLiteral("windowRooms"));
    ASSERT_TRUE(stored && stored->asData());
    const QJsonArray rooms = QJsonDocument::fromJson(*stored->asData()).array();
    ASSERT_EQ(rooms.size(), 1);
    const auto saved = Room::fromJson(rooms[0].toObject());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, room.id);
    ASSERT_EQ(saved->windows.size(), 3u);
    EXPECT_EQ(saved->windows[0].title, QStringLiteral("duo-b"));
    EXPECT_EQ(saved->windows[0].windowID, std::optional<std::uint32_t>(std::uint32_t(*b)));
    EXPECT_EQ(saved->windows[1].title, QStringLiteral("duo-a"));
    EXPECT_EQ(saved->windows[2].bundleID, QStringLiteral("org.example.Editor"));
}
// Menu search over the accessibility bus: a Qt program with a menu bar in front, "Search Menu
// Bar Items", "save as", Return: the program's "Save As…" runs.
TEST_F(WindowSwitcherAndRoomsDesktopTest, SearchMenuItemsPressesSaveAsInTheQtProgramInFront)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    searchMenuAndSaveAs(QStringLiteral(MENU_FIXTURE_APP), {home.path() + QStringLiteral("/menu-marker")}, "save-as",
                        QStringLiteral("menu-search-desktop"));
}
TEST_F(WindowSwitcherAndRoomsDesktopTest, SearchMenuItemsPressesSaveAsInTheGtkProgramInFront)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
    searchMenuAndSaveAs(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KESTROVA_SOURCE_DIR "/windows/menusearch/testdata/gtk_menu_fixture.py"),
                         home.path() + QStringLiteral("/menu-marker")},
                        "gtk-save-as", QStringLiteral("menu-search-gtk-desktop"));
}
// A GTK program's "About" runs its modal dialog inside the press: the dialog shows, the program
// keeps running while it is up.
TEST_F(WindowSwitcherAndRoomsDesktopTest, SearchMenuItemsOpensTheGtkProgramsAboutDialogWithoutHangingIt)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
    const QString marker = home.path() + QStringLiteral("/menu-marker");
    const auto beats = [&] {
        QFile file(marker + QStringLiteral(".alive"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
    };
    searchMenuAndSaveAs(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KESTROVA_SOURCE_DIR "/windows/menusearch/testdata/gtk_menu_fixture.py"), marker}, "gtk-about",
                        QStringLiteral("menu-search-gtk-about-desktop"), QStringLiteral("about"), [&] {
                            const int now = beats();
                            EXPECT_TRUE(testing::waitUntil([&] { return beats() >= now + 5; }, 20s))
                                << "the program stopped running with its dialog up";
                        });
}

// --- Rooms remembered as the layout they stand in, menus searched word by word ---

// A room entered in columns and then remembered from its row's actions is stored as Columns for
// that display, its windows in slot order, rather than as the grid cells they happen to cover.
TEST_F(WindowSwitcherAndRoomsDesktopTest, RememberArrangementStoresTheColumnsTheWindowsStandIn)
{
    Room room;
    room.name = QStringLiteral("Pair");
    room.layout = RoomLayoutKind::columns;
    for (const char* title : {"cols-b", "cols-a"})
        room.windows.push_back(RoomWindow{QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), QString::fromLatin1(title),
                                          {}, QRectF(0, 0, 1, 1), {}});
    writePreferences({{QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("windowRooms"),
                       DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact))}});
    writeTerminalEntry();
    const auto a = startTitledXterm(QStringLiteral("cols-a"), QStringLiteral("60x20+40+40"));
    const auto b = startTitledXterm(QStringLiteral("cols-b"), QStringLiteral("60x20+120+80"));
    if (!a || !b)
        GTEST_SKIP() << "xterm or xdotool is missing, or the xterms did not come up";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); })); // the Rooms screen and its one row
    press({kXReturn});
    const auto frames = WindowFrames::x11(*m_driver);
    const QRectF visible(frames->placementScreens().front().visibleFrame);
    // The first room window on the left half, the second on the right.
    std::optional<QRect> left, right;
    ASSERT_TRUE(testing::waitUntil([&] {
        left = outerFrame(*b);
        right = outerFrame(*a);
        return left && right && left->center().x() < visible.center().x() && right->center().x() > visible.center().x()
               && left->height() > visible.height() / 2 && right->height() > visible.height() / 2;
    }, 15s)) << "the room was not laid out in columns\n" << (m_output + kestrova.readAll()).toStdString();
    ASSERT_TRUE(screenSettles());

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear again";
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("switch room")));
    ASSERT_TRUE(screenAfter([&] { press({kXReturn}); }));
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXKeyK}); }));
    ASSERT_TRUE(screenAfter([&] { type(QStringLiteral("remember")); }));
    press({kXReturn});

    QtScheduler scheduler;
    const QString path = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    const auto remembered = [&]() -> std::optional<Room> {
        FileUserDefaults defaults(path, scheduler);
        const auto stored = defaults.value(QStringLiteral("windowRooms"));
        if (!stored || !stored->asData())
            return std::nullopt;
        const QJsonArray rooms = QJsonDocument::fromJson(*stored->asData()).array();
        auto saved = rooms.size() == 1 ? Room::fromJson(rooms[0].toObject()) : std::nullopt;
        if (!saved || saved->layoutsByDisplay.empty())
            return std::nullopt;
        return saved;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return remembered().has_value(); }, 15s))
        << "the arrangement was not remembered\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
    const auto saved = remembered();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->layoutsByDisplay.size(), 1u);
    EXPECT_EQ(saved->layoutsByDisplay.begin()->second, RoomLayoutKind::columns);
    ASSERT_EQ(saved->windows.size(), 2u);
    EXPECT_EQ(saved->windows[0].title, QStringLiteral("cols-b"));
    EXPECT_EQ(saved->windows[1].title, QStringLiteral("cols-a"));
    EXPECT_FALSE(saved->windows[0].cell);
}
// Words typed in another order than the menu's: "pdf export" runs File › Export › PDF.
TEST_F(WindowSwitcherAndRoomsDesktopTest, SearchMenuItemsFindsAnItemByItsWordsInAnyOrder)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    searchMenuAndSaveAs(QStringLiteral(MENU_FIXTURE_APP), {home.path() + QStringLiteral("/menu-marker")}, "pdf",
                        QStringLiteral("menu-search-words-desktop"), QStringLiteral("pdf export"));
}

} // namespace
} // namespace kv::desktop_test
