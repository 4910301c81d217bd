// The palette on a real X server: where it opens, where the keyboard goes, and that hiding it
// gives focus back to the window that had it.
#include "palette/ui/palette_assembly.h"
#include "testing/event_loop.h"
#include "palette/ui/palette_panel.h"
#include "palette/ui/quick_look_window.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/floating_window_state.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <vector>

namespace kv {
namespace {

using kv::testing::waitUntil;

// The managed window whose class is `windowClass`, from the window manager's client list.
std::optional<quintptr> managedWindowOfClass(xcb_connection_t* c, xcb_window_t root, const QByteArray& windowClass)
{
    auto atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
    if (!atomReply)
        return std::nullopt;
    const xcb_atom_t clientList = atomReply->atom;
    std::free(atomReply);
    auto list = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list)
        return std::nullopt;
    std::optional<quintptr> found;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / 4;
    for (int i = 0; i < count && !found; ++i) {
        auto cls = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        if (cls && QByteArray(static_cast<const char*>(xcb_get_property_value(cls)), xcb_get_property_value_length(cls))
                       .split('\0')
                       .value(1) == windowClass)
            found = windows[i];
        std::free(cls);
    }
    std::free(list);
    return found;
}

class PaletteX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "no X server";
        auto session = X11Session::open();
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        m_session = std::move(*session);
        m_windows = WindowSystem::x11(*m_session);
        m_floating = FloatingWindowState::x11(*m_session);
        settings.compactMode.set(false);
        settings.openOnCursorScreen.set(true);
        palette = std::make_unique<PaletteAssembly>(PaletteAssembly::Services{
            state, settings, *m_windows, scheduler, SystemClock::instance(), environment, m_floating.get()});
    }
    void TearDown() override
    {
        palette.reset();
    }

    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    PaletteState state{scheduler};
    kit::KitEnvironment environment;
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<WindowSystem> m_windows;
    std::unique_ptr<FloatingWindowState> m_floating;
    std::unique_ptr<PaletteAssembly> palette;
};

TEST_F(PaletteX11Test, OpensUnderThePointerWithTheCaretAndGivesFocusBack)
{
    // Another program with a window of its own takes the focus.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
    std::optional<quintptr> otherWindow;
    ASSERT_TRUE(waitUntil([&] {
        otherWindow = managedWindowOfClass(m_session->connection(), m_session->root(), "Xmessage");
        return otherWindow.has_value();
    })) << "xmessage did not show a window";
    m_windows->activateWindow(*otherWindow);
    std::optional<DesktopWindow> previous;
    ASSERT_TRUE(waitUntil([&] {
        previous = m_windows->activeWindow();
        return previous && previous->applicationName == QStringLiteral("Xmessage");
    })) << "xmessage did not take the focus";
    xcb_warp_pointer(m_session->connection(), XCB_NONE, m_session->root(), 0, 0, 0, 0, 700, 400);
    m_session->flush();

    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == panel->searchField(); }));
    // Home on the 1280 × 800 screen: centred, 18 % of the height below the top. The window
    // manager may map the window before it takes the position, so the answer can come later.
    const QRect home(265, 144, 750, 475);
    EXPECT_TRUE(waitUntil([&] { return panel->geometry() == home; }))
        << "at " << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->geometry().width() << "×"
        << panel->geometry().height();
    const auto screens = m_windows->screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_FALSE(screens.front().displayKey.isEmpty());
    EXPECT_EQ(state.pasteTarget()->name, QStringLiteral("Xmessage"));

    // How the root view looks on a real display; written to the build folder for a reviewer.
    const QString shot = qEnvironmentVariable("KESTROVA_BINARY_DIR", QCoreApplication::applicationDirPath()) +
                         QStringLiteral("/palette_root_view_x11.png");
    EXPECT_TRUE(panel->grab().toImage().save(shot));

    QTest::keyClicks(panel->searchField(), QStringLiteral("abc"));
    EXPECT_EQ(state.query(), QStringLiteral("abc"));

    palette->window.hide(true);
    EXPECT_TRUE(waitUntil([&] {
        const auto active = m_windows->activeWindow();
        return active && active->id == previous->id;
    }));
    EXPECT_FALSE(panel->isVisible());
    other.kill();
    other.waitForFinished(2000);
}

// The unmanaged panel says it has no frame (once its first frame is painted), so that the
// toolkit reads the frame from it rather than walking the window tree at a later show's
// restacking; the frame it then reports is none, at that show too.
TEST_F(PaletteX11Test, TheUnmanagedPanelSaysItHasNoFrame)
{
    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    xcb_connection_t* c = m_session->connection();
    auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_FRAME_EXTENTS"), nullptr);
    ASSERT_TRUE(atom && atom->atom != XCB_ATOM_NONE);
    const xcb_atom_t frameExtents = atom->atom;
    std::free(atom);
    std::vector<std::uint32_t> declared;
    EXPECT_TRUE(waitUntil([&] {
        auto extents = xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(panel->winId()), frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (extents && xcb_get_property_value_length(extents) == 16) {
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
            declared.assign(values, values + 4);
        }
        std::free(extents);
        return !declared.empty();
    })) << "the panel never said what frame it has";
    EXPECT_EQ(declared, std::vector<std::uint32_t>(4, 0));
    EXPECT_EQ(panel->frameGeometry(), panel->geometry());
    palette->window.hide(false);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    palette->coordinator.open(PaletteMode::launcher, true);
    ASSERT_TRUE(waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    EXPECT_EQ(panel->frameGeometry(), panel->geometry());
    palette->window.hide(false);
}

// The window manager hears late, on a busy machine, that the panel's earlier showing went away:
// it puts the keyboard on no window (openbox then on a window of its own) just after the panel
// shown again took it, so the toolkit never counted the panel active. The panel takes the
// keyboard back, where it stayed shown without it and everything typed went nowhere.
TEST_F(PaletteX11Test, AKeyboardTheWindowManagerTookBackLateReturnsToThePanel)
{
    using namespace std::chrono_literals;
    // While `takenBack` counts down, each request of the panel's for the keyboard is followed at
    // once by the window manager's late one.
    class LateWindowManager final : public FloatingWindowState {
    public:
        LateWindowManager(FloatingWindowState& real, X11Session& session) : m_real(real), m_session(session) {}
        void keepAboveOnAllWorkspaces(quintptr id) override { m_real.keepAboveOnAllWorkspaces(id); }
        void takeKeyboardFocus(quintptr id) override
        {
            m_real.takeKeyboardFocus(id);
            if (takenBack > 0) {
                --takenBack;
                xcb_set_input_focus(m_session.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                                    XCB_CURRENT_TIME);
                m_session.flush();
            }
        }
        void declareFrameless(quintptr id) override { m_real.declareFrameless(id); }
        void stackBelow(quintptr id, quintptr other) override { m_real.stackBelow(id, other); }
        bool hasCompositor() const override { return m_real.hasCompositor(); }
        bool hasKeyboardFocus(quintptr id) const override { return m_real.hasKeyboardFocus(id); }
        quintptr keyboardFocusWindow() const override { return m_real.keyboardFocusWindow(); }
        bool keyboardIsUnclaimed() const override { return m_real.keyboardIsUnclaimed(); }
        int takenBack = 0;

    private:
        FloatingWindowState& m_real;
        X11Session& m_session;
    } late(*m_floating, *m_session);
    palette = std::make_unique<PaletteAssembly>(PaletteAssembly::Services{
        state, settings, *m_windows, scheduler, SystemClock::instance(), environment, &late});
    const auto beforeTheFakeManagerGoes = qScopeGuard([&] { palette.reset(); });

    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    palette->window.hide(false);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    late.takenBack = 2;
    palette->coordinator.open(PaletteMode::launcher, true);
    EXPECT_TRUE(waitUntil([&] { return m_floating->hasKeyboardFocus(quintptr(panel->winId())); }, 20s))
        << "the keyboard stayed on " << m_floating->keyboardFocusWindow() << ", the panel shown " << panel->isVisible();
    EXPECT_TRUE(panel->isVisible());
    palette->window.hide(false);
}

// Having had the keyboard, the panel loses it to no program's window, the window manager's late
// reaction on a busy machine: it takes it back and stays shown, where it closed and left what the
// user typed next to nobody; a program's window taking the keyboard still closes it. Mutter under
// X11 puts the keyboard on an off-screen window of its own, which counts as no program's too, and
// GNOME Shell's own stage, where the user may have the keyboard, as taken.
TEST_F(PaletteX11Test, AKeyboardTheWindowManagerTakesAfterThePanelHadItReturnsToThePanel)
{
    using namespace std::chrono_literals;
    auto programSession = X11Session::open();
    ASSERT_TRUE(programSession);
    xcb_connection_t* c = m_session->connection();
    const xcb_window_t root = m_session->root();
    const auto makeWindow = [root](xcb_connection_t* on, int x, int y, bool map) {
        const xcb_window_t window = xcb_generate_id(on);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(on, XCB_COPY_FROM_PARENT, window, root, std::int16_t(x), std::int16_t(y), x < 0 ? 1 : 300, x < 0 ? 1 : 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (map)
            xcb_map_window(on, window);
        return window;
    };
    const xcb_window_t program = makeWindow((*programSession)->connection(), 400, 300, true);
    (*programSession)->sync();
    const auto focusOn = [&](X11Session& by, xcb_window_t window) {
        xcb_set_input_focus(by.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        by.sync();
    };
    {
        // A connection of the test's stands in for Mutter: the root's check property names a
        // window of its own for a moment.
        auto managerSession = X11Session::open();
        ASSERT_TRUE(managerSession);
        const xcb_atom_t checkAtom = xcbAtom(c, "_NET_SUPPORTING_WM_CHECK");
        auto before = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, root, checkAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        ASSERT_TRUE(before && xcb_get_property_value_length(before.get()) == 4);
        const xcb_window_t openboxCheck = *static_cast<const xcb_window_t*>(xcb_get_property_value(before.get()));
        const auto restoreCheck = qScopeGuard([&] {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, checkAtom, XCB_ATOM_WINDOW, 32, 1, &openboxCheck);
            m_session->sync();
        });
        xcb_connection_t* manager = (*managerSession)->connection();
        const xcb_window_t check = makeWindow(manager, -100, -100, false);
        const xcb_window_t noFocus = makeWindow(manager, -100, -100, true);
        const xcb_window_t stage = makeWindow(manager, 0, 0, true);
        xcb_change_property(manager, XCB_PROP_MODE_REPLACE, root, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
        (*managerSession)->sync();
        const struct {
            const char* what;
            xcb_window_t window;
            bool unclaimed;
        } cases[] = {{"the manager's off-screen window", noFocus, true},
                     {"the manager's own window on screen", stage, false},
                     {"a program's window", program, false}};
        for (const auto& focus : cases) {
            SCOPED_TRACE(focus.what);
            focusOn(**managerSession, focus.window);
            EXPECT_EQ(m_floating->keyboardIsUnclaimed(), focus.unclaimed);
        }
    }

    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    const auto panelHasKeyboard = [&] { return m_floating->hasKeyboardFocus(quintptr(panel->winId())) && panel->isActiveWindow(); };
    ASSERT_TRUE(waitUntil(panelHasKeyboard, 20s));
    // On no window (openbox then puts it on a window of its own).
    focusOn(**programSession, XCB_INPUT_FOCUS_POINTER_ROOT);
    EXPECT_TRUE(waitUntil(panelHasKeyboard, 20s)) << "the keyboard stayed on " << m_floating->keyboardFocusWindow();
    EXPECT_TRUE(panel->isVisible()) << "the palette closed for a keyboard no program took";
    focusOn(**programSession, program);
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 20s)) << "a program's window took the keyboard and the palette stayed";
}

// The unmanaged panel is on top of the screen's windows at every show: at its first, where it
// is the newest window, and at a later one, over a window that opened while it was away.
TEST_F(PaletteX11Test, EachShowPutsThePanelOnTop)
{
    xcb_connection_t* c = m_session->connection();
    const auto topmost = [&] {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_session->root()), nullptr);
        if (!tree)
            return xcb_window_t(XCB_NONE);
        const xcb_window_t* children = xcb_query_tree_children(tree);
        xcb_window_t top = XCB_NONE;
        // The highest mapped one: the toolkit's own hidden windows may stand above.
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && top == XCB_NONE; --i) {
            auto attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                top = children[i];
            std::free(attributes);
        }
        std::free(tree);
        return top;
    };
    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    EXPECT_TRUE(waitUntil([&] { return topmost() == xcb_window_t(panel->winId()); })) << "the first show left the panel under a window";
    palette->window.hide(false);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));

    // A window that opens while the palette is away (another unmanaged one, as a menu or a
    // notification of another program) stands above the panel's hidden window.
    const xcb_window_t other = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, m_session->root(), 200, 100, 900, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, other);
    m_session->flush();
    ASSERT_TRUE(waitUntil([&] { return topmost() == other; }));
    palette->coordinator.open(PaletteMode::launcher, true);
    EXPECT_TRUE(waitUntil([&] { return topmost() == xcb_window_t(panel->winId()); })) << "a later show left the panel under the other window";
    palette->window.hide(false);
    xcb_destroy_window(c, other);
    m_session->flush();
}

TEST_F(PaletteX11Test, ScreensAndThePointerComeInLogicalPixels)
{
    // A factor of 2 on the 1280 × 800 screen: its corner stays, its size halves, and a point
    // on it moves halfway towards the corner.
    auto scaled = WindowSystem::x11(*m_session, [](QPoint) { return 2.0; });
    const auto device = m_windows->screens();
    const auto logical = scaled->screens();
    ASSERT_EQ(device.size(), logical.size());
    ASSERT_FALSE(logical.empty());
    EXPECT_EQ(logical.front().geometry,
              QRect(device.front().geometry.topLeft(), device.front().geometry.size() / 2));
    EXPECT_EQ(logical.front().displayKey, device.front().displayKey);
    xcb_warp_pointer(m_session->connection(), XCB_NONE, m_session->root(), 0, 0, 0, 0, 700, 400);
    m_session->flush();
    ASSERT_TRUE(waitUntil([&] { return m_windows->pointerPosition() == QPoint(700, 400); }));
    EXPECT_EQ(scaled->pointerPosition(), QPoint(350, 200));
    // A factor that makes no sense counts as none.
    auto broken = WindowSystem::x11(*m_session, [](QPoint) { return 0.0; });
    EXPECT_EQ(broken->screens().front().geometry, device.front().geometry);
}

TEST_F(PaletteX11Test, AMenuOpensAndClosesInsideThePanel)
{
    class Rows final : public PaletteScreen {
    public:
        std::int64_t rowCount() const override { return 2; }
        QString primaryActionTitle() const override { return QStringLiteral("Open"); }
        void activate(std::int64_t) override {}
        std::optional<PopoverMenuContent> actionMenuModel(std::int64_t) const override
        {
            PopoverMenuContent menu;
            menu.items.push_back(PopoverMenuItem{.title = QStringLiteral("Copy Path")});
            return menu;
        }
        QWidget* content(QWidget*, std::int64_t, const ScrollIntent&) override { return nullptr; }
    };
    palette->screens.registerScreen(PaletteMode::launcher, [] { return std::make_unique<Rows>(); });
    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return panel->menuOverlay()->isVisible(); }));
    EXPECT_EQ(panel->menuOverlay()->window(), panel);
    EXPECT_TRUE(panel->isActiveWindow()); // the palette kept the keyboard
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !panel->menuOverlay()->isVisible(); }));
    EXPECT_TRUE(panel->isVisible());

    // Another program taking the keyboard while the menu is open takes the palette away with
    // its menu, as it does without one.
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return panel->menuOverlay()->isVisible(); }));
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
    std::optional<quintptr> otherWindow;
    ASSERT_TRUE(waitUntil([&] {
        otherWindow = managedWindowOfClass(m_session->connection(), m_session->root(), "Xmessage");
        return otherWindow.has_value();
    })) << "xmessage did not show a window";
    m_windows->activateWindow(*otherWindow);
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); })) << "the palette stayed up behind the other program";
    EXPECT_FALSE(palette->root.openMenu());
    EXPECT_FALSE(state.menuOpen());
    other.kill();
    other.waitForFinished(2000);
}

// Where a window stands among the root window's children, bottom first: its own place, or its
// window manager frame's.
int stackingIndex(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return -1;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root)
            break;
        window = parent;
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int index = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (children[i] == window)
            index = i;
    std::free(tree);
    return index;
}

TEST_F(PaletteX11Test, ThePreviewTakesTheKeyboardAndGivesItBack)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    file.close();

    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    palette->quickLook.toggle(QUrl::fromLocalFile(file.fileName()), QString());
    auto* preview = static_cast<QuickLookWindow*>(palette->quickLook.panel());
    ASSERT_TRUE(waitUntil([&] { return preview->isActiveWindow(); }));
    // The palette stays up while its preview has the keyboard, under it (however late the
    // toolkit names the window that took the keyboard).
    const auto under = [&] {
        return stackingIndex(m_session->connection(), m_session->root(), xcb_window_t(preview->winId()))
            > stackingIndex(m_session->connection(), m_session->root(), xcb_window_t(panel->winId()));
    };
    EXPECT_TRUE(waitUntil(under)) << "the palette stayed above its preview";
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(preview, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    palette->window.hide(false);
}

// Left up under a window of another client's that took the keyboard (here while the palette lent
// it for a paste), the panel says so from the X server's word: its shortcut then brings it back.
TEST_F(PaletteX11Test, ThePanelKnowsAWindowOfAnotherClientsTookTheKeyboard)
{
    palette->coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    QTest::keyClicks(panel->searchField(), QStringLiteral("abc"));
    EXPECT_FALSE(panel->lostKeyboard());
    ASSERT_TRUE(palette->window.lendFocus());

    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 600, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(other, window);
    xcb_flush(other);
    EXPECT_TRUE(waitUntil([&] {
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        auto reply = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
        const bool focused = reply && reply->focus == window;
        std::free(reply);
        return focused;
    })) << "the test's window never took the keyboard";
    EXPECT_TRUE(waitUntil([&] { return !panel->isActiveWindow(); }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->lostKeyboard());
    xcb_destroy_window(other, window);
    xcb_disconnect(other);
    palette->window.hide(false);
}

} // namespace
} // namespace kv
