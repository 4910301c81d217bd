#include "app/kernel/app_window.h"
#include "app/features/window_management_commands.h"
#include "app/features/support_reminder_store.h"
#include "app/features/support_window.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "testing/manual_clock.h"
#include "testing/event_loop.h"
#include "testing/scoped_environment.h"
#include "testing/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>

#include <gtest/gtest.h>

namespace kv {
namespace {

AppWindowSettings windowSettings(ActivationPolicy* policy, bool closesOnEscape)
{
    AppWindowSettings settings;
    settings.title = QStringLiteral("Window");
    settings.contentSize = QSize(300, 200);
    settings.minimumSize = QSize(300, 200);
    settings.activation = policy;
    settings.closesOnEscape = closesOnEscape;
    return settings;
}

// sway and i3 size a tiled window to its tile whatever minimum it asks for; a minimum kept there
// lays the window out wider than the tile, its trailing controls cut off at the tile's edge.
TEST(AppWindowController, AWindowAsksForItsMinimumSizeOnlyWhereTheDesktopDoesNotTileWindows)
{
    const struct {
        const char* desktop;
        const char* swaySocket;
        bool tiles;
    } cases[] = {
        {"GNOME", nullptr, false},
        {"KDE", nullptr, false},
        {"sway", nullptr, true},
        {"i3", nullptr, true},
        {nullptr, "/run/user/1000/sway-ipc.sock", true},
    };
    const testing::ScopedEnvironment noI3("I3SOCK", nullptr);
    // No minimum is asked for without the toolkit's warning of a negative size at every window.
    static QStringList minimumWarnings;
    minimumWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("setMinimumSize")))
            minimumWarnings << message;
    });
    const auto restoreHandler = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop ? c.desktop : c.swaySocket);
        const testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        const testing::ScopedEnvironment sway("SWAYSOCK", c.swaySocket);
        AppWindowSettings settings = windowSettings(nullptr, true);
        settings.isResizable = true; // a window of fixed size floats on a tiling desktop
        AppWindowController controller(settings);
        ASSERT_TRUE(controller.show([] { return new QLabel(QStringLiteral("content")); }));
        // Where it tiles, only what the content itself needs (a label's line) bounds the window.
        const QSize minimum = controller.window()->minimumSize();
        if (c.tiles)
            EXPECT_TRUE(minimum.width() < 300 && minimum.height() < 200) << minimum.width() << "x" << minimum.height();
        else
            EXPECT_EQ(minimum, QSize(300, 200));
        EXPECT_TRUE(minimumWarnings.isEmpty()) << minimumWarnings.join(u'\n').toStdString();
        minimumWarnings.clear();
        controller.window()->close();
        QCoreApplication::processEvents();
    }
}

TEST(AppWindowController, TheTaskBarEntryLastsWhileAnOrdinaryWindowIsOpen)
{
    ActivationPolicy policy;
    std::vector<bool> changes;
    policy.onChange = [&](bool regular) { changes.push_back(regular); };
    AppWindowController first(windowSettings(&policy, true));
    AppWindowController second(windowSettings(&policy, false));
    int built = 0;
    auto content = [&] {
        ++built;
        return new QLabel(QStringLiteral("content"));
    };

    EXPECT_TRUE(first.show(content));
    EXPECT_FALSE(first.show(content)); // brought forward, not made again
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(second.show(content));
    EXPECT_TRUE(policy.isRegular());
    ASSERT_NE(first.window(), nullptr);
    EXPECT_EQ(first.window()->windowTitle(), "Window");

    // Escape closes only the window that asks for it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(second.window(), &escape);
    EXPECT_NE(second.window(), nullptr);
    QApplication::sendEvent(first.window(), &escape);
    EXPECT_EQ(first.window(), nullptr);
    EXPECT_TRUE(policy.isRegular());

    // Ctrl+W closes every one of them, from whichever of its controls has the keyboard.
    auto* field = new QLineEdit(second.window());
    field->setFocus();
    QKeyEvent closeKey(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(field, &closeKey);
    EXPECT_EQ(second.window(), nullptr);
    EXPECT_FALSE(policy.isRegular());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // Shown again: a new window.
    EXPECT_TRUE(first.show(content));
    EXPECT_EQ(built, 3);
    policy.closeWindows();
    EXPECT_EQ(first.window(), nullptr);

    // A window whose keys may be recorded as a shortcut keeps Ctrl+W for them.
    AppWindowSettings recording = windowSettings(&policy, false);
    recording.closesOnCloseShortcut = false;
    AppWindowController third(recording);
    EXPECT_TRUE(third.show(content));
    QApplication::sendEvent(third.window(), &closeKey);
    EXPECT_NE(third.window(), nullptr);
    third.close();
}

// Brought forward from the task bar's icon, a window comes back as it was before it was
// minimised: a maximised one stays maximised.
// A resized window comes back at its size, also after a quit that never closed it.
TEST(AppWindowController, AResizedWindowKeepsItsSizeAcrossAQuitWithItOpen)
{
    MemoryUserDefaults defaults;
    AppWindowSettings settings = windowSettings(nullptr, false);
    settings.isResizable = true;
    settings.autosaveName = QStringLiteral("TestWindow");
    settings.defaults = &defaults;
    const auto content = [] { return new QLabel(QStringLiteral("content")); };
    {
        AppWindowController controller(settings);
        ASSERT_TRUE(controller.show(content, {}, false));
        controller.window()->resize(420, 330);
        EXPECT_TRUE(testing::waitUntil([&] { return defaults.value(QStringLiteral("NSWindow Frame TestWindow")).has_value(); }, std::chrono::seconds(10)))
            << "a resize alone keeps the frame";
        controller.window()->resize(450, 340);
    } // the program quits with the window open
    AppWindowController again(settings);
    ASSERT_TRUE(again.show(content, {}, false));
    EXPECT_EQ(again.window()->size(), QSize(450, 340));
    again.close();
}

TEST(AppWindowController, AMinimisedWindowComesBackInItsFormerState)
{
    ActivationPolicy policy;
    AppWindowSettings settings = windowSettings(&policy, false);
    settings.isResizable = true;
    AppWindowController controller(settings);
    const auto content = [] { return new QLabel(QStringLiteral("content")); };
    ASSERT_TRUE(controller.show(content));
    QWidget* window = controller.window();
    for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowStates(Qt::WindowNoState)}) {
        window->setWindowState(before | Qt::WindowMinimized);
        EXPECT_FALSE(controller.show(content));
        EXPECT_EQ(window->windowState(), before);
    }
    controller.close();
}

TEST(SupportCoordinator, EveryShowingIsAnAskAndTheSwitchWritesTheSetting)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings(defaults, std::nullopt, login);
    SupportReminderStore store(settings, home.path(), clock, scheduler);
    ActivationPolicy policy;
    QList<QUrl> opened;
    SupportCoordinator support(store, settings, clock, policy, kit::KitEnvironment::shared(),
                               [&](const QUrl& url) { opened << url; });

    support.show();
    ASSERT_NE(support.window().window(), nullptr);
    EXPECT_EQ(support.window().window()->windowTitle(), "Support Kestrova");
    EXPECT_EQ(store.state().lastAskedAt, clock.now());
    EXPECT_TRUE(policy.isRegular());

    auto* remind = support.window().window()->findChild<QCheckBox*>();
    ASSERT_NE(remind, nullptr);
    remind->setChecked(!settings.supportRemindersEnabled.value());
    EXPECT_EQ(settings.supportRemindersEnabled.value(), remind->isChecked());

    auto* button = support.window().window()->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(opened, QList<QUrl>{SupportCoordinator::supportPageURL()});
    EXPECT_EQ(support.window().window(), nullptr);
    EXPECT_FALSE(policy.isRegular());
}

// The window is as tall as its column, 460 wide; the support button is the accent capsule and
// the texts under the title are in the secondary colour.
TEST(SupportCoordinator, TheWindowFitsItsContentAndTheButtonIsTheAccentCapsule)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings(defaults, std::nullopt, login);
    SupportReminderStore store(settings, home.path(), clock, scheduler);
    ActivationPolicy policy;
    kit::KitEnvironment& env = kit::KitEnvironment::shared();
    SupportCoordinator support(store, settings, clock, policy, env, [](const QUrl&) {});
    support.show();
    QWidget* window = support.window().window();
    ASSERT_NE(window, nullptr);
    auto* button = window->findChild<QPushButton*>();
    auto* remind = window->findChild<QCheckBox*>();
    ASSERT_TRUE(button && remind);
    EXPECT_TRUE(testing::waitUntil([&] { return window->isVisible() && remind->geometry().bottom() > 0; }));
    EXPECT_EQ(window->width(), 460);
    // The checkbox is the column's last item: 28 points of inset below it, nothing more.
    EXPECT_TRUE(testing::waitUntil([&] {
        const int bottom = remind->mapTo(window, QPoint(0, remind->height())).y();
        return window->height() - bottom == 28;
    })) << "window " << window->height() << ", checkbox bottom "
        << remind->mapTo(window, QPoint(0, remind->height())).y();

    // Every line of the wrapped message fits.
    QLabel* message = nullptr;
    for (auto* label : window->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("If it earns")))
            message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    const QImage capsule = button->grab().toImage();
    const QColor accent = env.color(kit::DesignTokens::accentColor());
    const QColor middleLeft = capsule.pixelColor(capsule.width() / 12 + 2, capsule.height() / 2);
    EXPECT_LE(std::abs(middleLeft.red() - accent.red()) + std::abs(middleLeft.green() - accent.green())
                  + std::abs(middleLeft.blue() - accent.blue()),
              12)
        << middleLeft.name().toStdString() << " is not the accent " << accent.name().toStdString();
    EXPECT_EQ(button->height(), 36);
    EXPECT_EQ(remind->palette().color(QPalette::WindowText), env.color(kit::dynamicOverlayColor(0.6, 0.6)));

    // Content that grows: the window grows downwards and keeps its top edge.
    const QPoint top = window->pos();
    const int before = window->height();
    support.fitContentHeight(before + 40);
    EXPECT_EQ(window->height(), before + 40);
    EXPECT_EQ(window->pos(), top);
    support.window().close();
}

// A tool panel of one of the program's windows is moved with the window it belongs to.
TEST(AppWindowCommandsTarget, APanelIsArrangedThroughItsOwner)
{
    QWindow owner;
    owner.resize(400, 300);
    owner.show();
    QWindow panel;
    panel.setFlags(Qt::Tool);
    panel.setTransientParent(&owner);
    panel.resize(200, 100);
    panel.show();
    QWindow dialog;
    dialog.setFlags(Qt::Dialog);
    dialog.setTransientParent(&owner);
    dialog.show();
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(owner.winId()), owner.winId());
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(panel.winId()), owner.winId());
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(dialog.winId()), dialog.winId());
    // With its owner hidden a panel is nothing to arrange.
    owner.hide();
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(panel.winId()), std::nullopt);
    // Not one of the toolkit's: taken as it is.
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(quintptr(0x7fff0001)), quintptr(0x7fff0001));
}

// Under Wayland the compositor's id names none of the toolkit's windows: the window Qt gave the
// keyboard says which one it is, and a panel goes to its owner under the compositor's id for it.
TEST(AppWindowCommandsTarget, UnderTheCompositorsIdsAPanelIsArrangedThroughItsOwnersId)
{
    QWindow owner;
    owner.resize(400, 300);
    owner.show();
    QWindow panel;
    panel.setFlags(Qt::Tool);
    panel.setTransientParent(&owner);
    panel.show();
    QWindow loose;
    loose.setFlags(Qt::Tool);
    loose.show();
    const quintptr con = 0x7fff0042; // the compositor's id of the window in front
    const auto ownersId = [&](const QWindow& w) { return &w == &owner ? std::optional<quintptr>(0x7fff0007) : std::nullopt; };
    const auto unknown = [](const QWindow&) { return std::optional<quintptr>(); };
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(con, &owner, ownersId), con);
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(con, &panel, ownersId), quintptr(0x7fff0007));
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(con, &panel, unknown), std::nullopt) << "the panel itself was taken";
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(con, &loose, ownersId), std::nullopt);
    EXPECT_EQ(AppWindowCommands::movableOwnWindow(con, nullptr, ownersId), con);
}

} // namespace
} // namespace kv
