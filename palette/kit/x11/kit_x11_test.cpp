// The kit's dialog and HUD on a real X server with a window manager: where the keyboard goes,
// what real keys and clicks choose, which windows take the pointer, and that they stay on every
// workspace. Run at a scale factor of 1 and of 2; the screenshots go to the build folder for a
// reviewer.
#include "palette/kit/hud_presenter.h"
#include "testing/event_loop.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/message_hud.h"
#include "palette/kit/panel_transition.h"
#include "palette/kit/ui/dialog_panel.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/clock.h"
#include "platform/desktop_session.h"
#include "platform/floating_window_state.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/scheduler.h"
#include "testing/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gmock/gmock.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace kv::kit {
namespace {

using kv::testing::waitUntil;

// A second client of the same server: the user's keyboard and mouse (through XTest), and what
// the server says about the kit's windows.
class XUser {
public:
    XUser() : m_c(xcb_connect(nullptr, nullptr)), m_symbols(xcb_key_symbols_alloc(m_c)) {}
    ~XUser()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }
    bool ok() const { return !xcb_connection_has_error(m_c) && m_symbols; }

    void tap(xcb_keysym_t symbol)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, symbol);
        ASSERT_TRUE(codes && codes[0]) << "no key for symbol " << symbol;
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // `at` in Qt's logical coordinates of a window on the first screen.
    void move(QPoint at, double ratio)
    {
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x() * ratio),
                            std::int16_t(at.y() * ratio), 0);
        xcb_flush(m_c);
    }
    void click(QPoint at, double ratio)
    {
        move(at, ratio);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // The type of a text property of the window and its bytes.
    std::pair<xcb_atom_t, QByteArray> textProperty(xcb_window_t window, xcb_atom_t property)
    {
        auto* reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (!reply)
            return {XCB_ATOM_NONE, {}};
        std::pair<xcb_atom_t, QByteArray> result{reply->type, QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                                                         xcb_get_property_value_length(reply))};
        std::free(reply);
        return result;
    }
    xcb_atom_t atom(const char* name) { return xcbAtom(m_c, name); }
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property)
    {
        auto* reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<std::uint32_t> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            result = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return result;
    }
    bool viewable(xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }
    // The window's input shape: where it takes the pointer, in its own device pixels.
    std::vector<QRect> inputShape(xcb_window_t window)
    {
        std::vector<QRect> rects;
        auto* reply = xcb_shape_get_rectangles_reply(m_c, xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT), nullptr);
        if (!reply)
            return rects;
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
        std::free(reply);
        return rects;
    }

private:
    xcb_connection_t* m_c;
    xcb_key_symbols_t* m_symbols;
};

constexpr xcb_keysym_t keyReturn = 0xff0d, keyEscape = 0xff1b, keyPadEnter = 0xff8d, keyTab = 0xff09, keySpace = 0x20,
                       keyA = 0x61;

// Another window of the application that had the keyboard before.
struct Owner : QWidget {
    QLineEdit* edit = new QLineEdit(this);
    Owner()
    {
        setWindowTitle(QStringLiteral("Owner"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        setGeometry(40, 40, 300, 160);
    }
    bool activate()
    {
        show();
        activateWindow();
        return waitUntil([this] { return isActiveWindow() && edit->hasFocus(); });
    }
};

class KitX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(user.ok());
        ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    }
    QString shot(const QString& name) const
    {
        return testing::screenshotFolder(QStringLiteral("palette-kit-x11")) + QStringLiteral("/%1-x%2.png").arg(name).arg(ratio);
    }

    XUser user;
    double ratio = 1;
    QtScheduler scheduler;
    KitEnvironment environment;
};

TEST_F(KitX11Test, TheDialogHasTheKeyboardAndRealKeysAndClicksChoose)
{
    Owner owner;
    ASSERT_TRUE(owner.activate());
    std::vector<bool> presenting;
    DialogController dialogs(environment, scheduler, [&](bool shown) { presenting.push_back(shown); }, primaryScreenFrame);
    DialogRequest request;
    request.title = QStringLiteral("Delete “Notes”?");
    request.message = QStringLiteral("This cannot be undone.");
    request.symbol = QStringLiteral("trash");
    request.tone = DialogTone::danger;
    request.actions = {{QStringLiteral("Delete"), DialogAction::Role::destructive},
                       {QStringLiteral("Cancel"), DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;

    struct Case {
        const char* name;
        std::function<void(DialogPanel*)> act;
        int chosen;
    };
    const std::vector<Case> cases = {
        {"Return", [&](DialogPanel*) { user.tap(keyReturn); }, 0},
        {"keypad Enter", [&](DialogPanel*) { user.tap(keyPadEnter); }, 0},
        {"Escape", [&](DialogPanel*) { user.tap(keyEscape); }, 1},
        // Keyboard only: Tab moves to the other button and Space presses it.
        {"Tab then Space", [&](DialogPanel*) { user.tap(keyTab); user.tap(keySpace); }, 1},
        // Into the owner's field, left of the dialog, which covers the owner's middle at a factor of 2.
        {"a click into another window", [&](DialogPanel*) { user.click(owner.mapToGlobal(owner.edit->geometry().topLeft() + QPoint(12, 6)), ratio); }, 1},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenting.clear();
        std::optional<int> chosen;
        dialogs.present(request, [&](int index) { chosen = index; });
        DialogPanel* panel = dialogs.panel();
        ASSERT_TRUE(panel);
        const auto id = xcb_window_t(panel->winId());
        ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); })) << "the dialog did not take the keyboard";
        auto* view = panel->findChild<DialogView*>();
        ASSERT_TRUE(view);
        ASSERT_EQ(view->buttons().size(), 2);
        // The first focus on a button lands on the default one (shown second, after Cancel).
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->buttons()[1]; }));
        if (first) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_TRUE(screen.contains(panel->frameGeometry()));
            EXPECT_EQ(panel->pos(), dialogOrigin(screen, panel->size()));
            EXPECT_TRUE(panel->grab().save(shot(QStringLiteral("dialog"))));
            // The key-cap hint over the default button shows without taking the keyboard.
            QAbstractButton* byDefault = view->buttons()[1];
            user.move(byDefault->mapToGlobal(byDefault->rect().center()), ratio);
            TooltipBubble* hint = tooltipBubbleOf(byDefault);
            ASSERT_TRUE(hint);
            EXPECT_TRUE(waitUntil([&] { return hint->isVisible(); }));
            EXPECT_TRUE(dialogs.isPresenting());
            EXPECT_TRUE(panel->isActiveWindow());
            first = false;
        }
        c.act(panel);
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, c.chosen);
        EXPECT_EQ(presenting, (std::vector<bool>{true, false}));
        EXPECT_TRUE(waitUntil([&] { return !user.viewable(id); }));
        EXPECT_FALSE(dialogs.isPresenting());
    }
}

struct HUDFixture : KitX11Test {
    PanelTransition transition{scheduler, SystemClock::instance()};
    HUDPresenter hud{HUDAnchor::edgeInset(messageHUDEdgeInset), messageHUDDwell, primaryScreenFrame, scheduler, transition};
    MessageHUDController messages{hud, environment};
};

TEST_F(HUDFixture, AMessageLeavesTheKeyboardWhereItWasAndGoesAwayByItself)
{
    Owner owner;
    ASSERT_TRUE(owner.activate());
    messages.show(QStringLiteral("Deeplink copied"), DialogTone::success);
    HUDPanel* panel = hud.panel();
    const auto id = xcb_window_t(panel->winId());
    ASSERT_TRUE(waitUntil([&] { return user.viewable(id); }));
    user.tap(keyA);
    EXPECT_TRUE(waitUntil([&] { return owner.edit->text() == QStringLiteral("a"); })) << "the typing went elsewhere";
    EXPECT_TRUE(owner.isActiveWindow());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(panel->frameGeometry()));
    EXPECT_EQ(screen.bottom() + 1 - (panel->geometry().bottom() + 1), int(messageHUDEdgeInset));
    EXPECT_TRUE(panel->grab().save(shot(QStringLiteral("message-hud"))));
    // 2.4 s of dwell and the fade: a generous deadline, for a loaded machine.
    EXPECT_TRUE(waitUntil([&] { return !user.viewable(id); }, std::chrono::seconds(15))) << "the message stayed";
}

// Questions and messages stay above other windows on every workspace: the window manager hears
// it once the window is its own, also when the request came as the toolkit was still mapping
// it, and again at each later show (the manager forgets the state of a window taken down).
TEST_F(HUDFixture, AQuestionAndAMessageStayOnEveryWorkspace)
{
    auto session = X11Session::open();
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    const std::unique_ptr<FloatingWindowState> floating = FloatingWindowState::x11(**session);
    setFloatingWindowState(floating.get());
    struct Forget {
        ~Forget() { setFloatingWindowState(nullptr); }
    } forget;
    // The desktop 0xFFFFFFFF is every desktop (openbox keeps no sticky state beside it).
    const xcb_atom_t desktop = user.atom("_NET_WM_DESKTOP");
    // The program's loop hands the session what a round trip read off its socket as it goes to
    // sleep; these waits spin without sleeping, so they hand it over themselves: a window's map,
    // read with a reply, would otherwise wait there for the next bytes on the socket.
    const auto onEveryWorkspace = [&](xcb_window_t window) {
        (**session).dispatchQueued();
        return user.cardinal(window, desktop) == 0xFFFFFFFFu;
    };
    DialogController dialogs(environment, scheduler, [](bool) {}, primaryScreenFrame);
    DialogRequest request;
    request.title = QStringLiteral("Delete “Notes”?");
    request.actions = {{QStringLiteral("Delete"), DialogAction::Role::destructive},
                       {QStringLiteral("Cancel"), DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    for (int show = 0; show < 2; ++show) {
        SCOPED_TRACE(show);
        std::optional<int> chosen;
        dialogs.present(request, [&](int index) { chosen = index; });
        DialogPanel* question = dialogs.panel();
        ASSERT_TRUE(question);
        const auto questionID = xcb_window_t(question->winId());
        ASSERT_TRUE(waitUntil([&] { return user.viewable(questionID); }));
        EXPECT_TRUE(waitUntil([&] { return onEveryWorkspace(questionID); }, std::chrono::seconds(15))) << "the question stays on its workspace";

        messages.show(QStringLiteral("Deeplink copied"), DialogTone::success);
        const auto messageID = xcb_window_t(hud.panel()->winId());
        ASSERT_TRUE(waitUntil([&] { return user.viewable(messageID); }));
        EXPECT_TRUE(waitUntil([&] { return onEveryWorkspace(messageID); }, std::chrono::seconds(15))) << "the message stays on its workspace";

        user.tap(keyEscape);
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        hud.dismissNow();
        ASSERT_TRUE(waitUntil([&] { return !user.viewable(questionID) && !user.viewable(messageID); }, std::chrono::seconds(15)));
    }
}

// The pill's window is titled with its message, which window lists and screen readers read. The
// title reaches the X server encoded once also under a locale of another character set: a text
// beyond Latin-1 never goes as STRING (Latin-1 by definition), where readers decode its UTF-8
// bytes a second time.
TEST_F(HUDFixture, TheMessageIsTheWindowsTitleEncodedOnceUnderAnyLocale)
{
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C"));
    useUtf8CharacterType();
    const QString message = QStringLiteral("settings.json: “general.showInMenuBar” has a value Kestrova can't use");
    messages.show(message, DialogTone::danger);
    HUDPanel* panel = hud.panel();
    EXPECT_EQ(panel->windowTitle(), message);
    const auto [type, bytes] = user.textProperty(xcb_window_t(panel->winId()), XCB_ATOM_WM_NAME);
    EXPECT_NE(type, xcb_atom_t(XCB_ATOM_NONE));
    EXPECT_NE(type, xcb_atom_t(XCB_ATOM_STRING)) << bytes.toStdString();
    std::setlocale(LC_CTYPE, before.c_str());
}

// The outcome of a quick check takes its progress pill down before the window manager has put
// it on screen; it leaves the screen all the same, with or without its fade.
TEST_F(HUDFixture, APillTakenDownBeforeItShowsLeavesTheScreen)
{
    struct MotionBack {
        ~MotionBack() { Motion::setAnimationsEnabled(true); }
    } motionBack;
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "with motion" : "without motion");
        Motion::setAnimationsEnabled(motion);
        messages.showProgress(QStringLiteral("Checking for updates…"));
        HUDPanel* panel = hud.panel();
        const auto id = xcb_window_t(panel->winId());
        hud.dismissNow();
        // The manager maps windows in turn: once a window shown after the pill is on screen, it
        // has dealt with the pill too.
        QWidget later;
        later.setWindowTitle(QStringLiteral("Later"));
        later.setGeometry(40, 40, 200, 100);
        later.show();
        ASSERT_TRUE(waitUntil([&] { return user.viewable(xcb_window_t(later.winId())); }));
        EXPECT_TRUE(waitUntil([&] { return !user.viewable(id); }, std::chrono::seconds(15))) << "the pill stayed on screen";
        EXPECT_FALSE(panel->isVisible());
    }
}

TEST_F(HUDFixture, OnlyACancellablePillTakesThePointer)
{
    Owner owner;
    ASSERT_TRUE(owner.activate());
    int cancels = 0;
    messages.showProgress(QStringLiteral("Checking for updates…"), [&] { ++cancels; });
    HUDPanel* panel = hud.panel();
    const auto id = xcb_window_t(panel->winId());
    ASSERT_TRUE(waitUntil([&] { return user.viewable(id); }));
    const auto coversThePill = [&] {
        const QRect pill(QPoint(0, 0), panel->size() * ratio);
        const auto shape = user.inputShape(id);
        return std::any_of(shape.begin(), shape.end(), [&](const QRect& r) { return r.contains(pill); });
    };
    EXPECT_TRUE(waitUntil(coversThePill));
    user.click(panel->geometry().center(), ratio);
    EXPECT_TRUE(waitUntil([&] { return cancels == 1; })) << "the click did not reach the pill";
    EXPECT_TRUE(owner.isActiveWindow()) << "clicking the pill took the keyboard";
    EXPECT_TRUE(user.viewable(id)); // the caller decides what follows a cancel

    // A wider pill in its place takes the pointer over its whole width.
    messages.showProgress(QStringLiteral("Checking for updates of every installed extension…"), [&] { ++cancels; });
    EXPECT_TRUE(waitUntil(coversThePill));

    // The result message after it lets the pointer through to what lies below.
    messages.show(QStringLiteral("Up to date"), DialogTone::success);
    EXPECT_TRUE(waitUntil([&] { return user.inputShape(id).empty(); })) << "the message still catches clicks";
    EXPECT_TRUE(user.viewable(id));

    // And a longer cancellable pill over that message takes the pointer over all of it.
    messages.showProgress(QStringLiteral("Checking again for updates of every installed extension…"), [&] { ++cancels; });
    EXPECT_TRUE(waitUntil(coversThePill));
}

} // namespace
} // namespace kv::kit
