/*
 * Drives the menu-bar manager through a whole extension manager on a temporary folder, and the
 * tray on its own with render trees built by hand. In the manager tests a request becomes the
 * active run, a render of that run reaches a fake controller and the command's stored record, and
 * the session goes away once nothing holds the run. The tray tests play the manager's part: they
 * call apply, render, endSession and showError in the order a run would and collect what comes
 * back through the callbacks. Runs, popups and releases finish on the event loop, so those checks
 * wait, while a check with no wait before it demands that the call took effect at once. The last
 * test draws the extension dialogs to image files.
 */
#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_manager.h"
#include "extensions/management/extension_test_fakes.h"
#include "extensions/management/menubar/extension_menu_bar_manager.h"
#include "extensions/management/menubar/extension_menu_bar_tray.h"

#include "extensions/runtime/extension_storage.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/dialog_panel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace kv::extensions {
namespace {

using testing::waitUntil;



// Stands in for the tray and keeps what the manager tells it. It never calls its callbacks itself:
// a test fires onOpen, onClose and onAction by hand, and sets the open flag first because the
// manager can ask for it through isOpen.
class FakeController final : public ExtensionMenuBarController {
public:
    void apply(const ExtensionMenuBarSnapshot& snapshot) override { snapshots.push_back(snapshot); }
    void render(const RenderNode& root, const QString& session) override
    {
        // A copy of the tree, so a test can look into it after the manager's own tree is gone. The
        // next render replaces it, and pointers found inside it are then stale.
        lastRoot = root;
        lastSession = session;
        ++renders;
    }
    void showError(const QString& message) override { errors << message; }
    void endSession() override { ++ended; }
    bool isOpen() const override { return open; }
    std::vector<ExtensionMenuBarSnapshot> snapshots;
    std::optional<RenderNode> lastRoot;
    QString lastSession;
    QStringList errors;
    int renders = 0;
    int ended = 0;
    bool open = false;
};

// Each test gets a fresh folder with one extension of two menu-bar commands, and a manager that
// has already been started and enabled. The member order matters on the way out: members are
// destroyed from the last to the first, so the coordinator goes before the manager it refers to,
// and both go before the clipboard, secrets, scheduler and palette they were given.
class ExtensionMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = dir.path() + QStringLiteral("/extensions/fixture");
        QDir().mkpath(folder);
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"name":"fixture","title":"Fixture","commands":[
            {"name":"counter","title":"Counter","mode":"menu-bar"},
            {"name":"other","title":"Other","mode":"menu-bar"}]})");
        // Closing writes out what the file object still buffers, so the manager started below
        // reads a whole manifest.
        manifest.close();
        // The directory macro is a string literal joined to the file name at compile time. Both
        // commands get the same script under their own names, so they behave alike and differ only
        // in their entry IDs.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/menubar.js"), folder + QStringLiteral("/counter.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/menubar.js"), folder + QStringLiteral("/other.js")));
        ExtensionManagerEnvironment environment{dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}};
        // The raw pointer is noted before ownership passes to the manager. A controller made again
        // for the same entry overwrites the old pointer; once the manager drops a controller, its
        // entry here points to nothing valid until then.
        environment.makeMenuBarController = [this](const QString& entryID, const QString&, const QString&) {
            auto controller = std::make_unique<FakeController>();
            controllers[entryID] = controller.get();
            return controller;
        };
        manager = std::make_unique<ExtensionManager>(std::move(environment));
        coordinator = std::make_unique<ExtensionCoordinator>(*manager, palette);
        // The coordinator needs the manager to be built and the manager needs the coordinator to
        // start, so starting is a step of its own after both exist.
        manager->start(nullptr, coordinator.get());
        bool enabled = false;
        // Enabling reports back through a callback that writes to a local variable, so SetUp waits
        // here for the answer before it goes on. The menu-bar manager is looked up only after
        // that.
        manager->setEnabled(true, [&] { enabled = true; });
        ASSERT_TRUE(waitUntil([&] { return enabled; }));
        ASSERT_NE(manager->menuBars(), nullptr);
    }

    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    RecordingPalette palette;
    // Borrowed pointers by entry ID, such as "extension:fixture/counter"; the manager owns the
    // controllers. A lookup with [] adds a null entry for an unknown ID, so tests check contains
    // first or know that the controller was made.
    std::map<QString, FakeController*> controllers;
    std::unique_ptr<ExtensionManager> manager;
    std::unique_ptr<ExtensionCoordinator> coordinator;
};

// Searches depth first and tests a node before its children, so the first item with the title in
// menu order wins, even inside a section or submenu. The result points into the tree that was
// passed in and lives no longer than it; null means no such item.
const RenderNode* findItem(const RenderNode& node, const QString& title)
{
    if (node.type == u"MenuBarExtra.Item" && node.string(QStringLiteral("title")) == title)
        return &node;
    for (const auto& child : node.children)
        if (const auto* found = findItem(child, title))
            return found;
    return nullptr;
}

TEST_F(ExtensionMenuBarTest, AnEnabledCommandRendersItsStatusItemRunsClicksAndIsReleased)
{
    const QString entryID = QStringLiteral("extension:fixture/counter");
    // A command that is not installed is not switched on.
    manager->setMenuBarEnabled(true, QStringLiteral("fixture"), QStringLiteral("gone"));
    EXPECT_FALSE(manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("gone")).menuBarEnabled);
    EXPECT_TRUE(manager->menuBars()->requests().empty());
    manager->setMenuBarEnabled(true, QStringLiteral("fixture"), QStringLiteral("counter"));
    // The controller is made during the run, so the wait asks for the map entry before it looks
    // inside. The long limit leaves room for a real runtime to start and run the script.
    ASSERT_TRUE(waitUntil([&] { return controllers.contains(entryID) && controllers[entryID]->renders > 0; }, std::chrono::seconds(30)));
    // Valid until the command is turned off at the end of the test, when the manager destroys the
    // controller.
    FakeController& controller = *controllers[entryID];
    ASSERT_FALSE(controller.snapshots.empty());
    EXPECT_EQ(controller.snapshots.back().title, QStringLiteral("3"));
    EXPECT_TRUE(controller.snapshots.back().hasMenu);
    // The record is a copy taken now. It shows that the finished render was stored as well as
    // shown, so the status item can be drawn later without running the script.
    const auto record = manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("counter"));
    EXPECT_TRUE(record.menuBarEnabled);
    EXPECT_TRUE(record.lastRun);
    ASSERT_TRUE(record.menuBarSnapshot);
    EXPECT_EQ(record.menuBarSnapshot->title, QStringLiteral("3"));
    // Idle with its menu closed: the run's runtime goes.
    ASSERT_TRUE(waitUntil([&] { return !manager->menuBars()->activeSession(); }, std::chrono::seconds(10)));
    EXPECT_EQ(controller.ended, 1);

    // Opening the menu runs the command again; a click runs the item's handler in that run.
    controller.open = true;
    // The open flag is set before this call because an open menu is one of the things that keep a
    // run. With the flag still false, the run could be released before the click below.
    controller.onOpen();
    ASSERT_TRUE(waitUntil([&] { return controller.renders >= 2; }, std::chrono::seconds(30)));
    // Points into the controller's copy of the last tree, so the handler has to be read before
    // another render arrives.
    const RenderNode* reset = findItem(*controller.lastRoot, QStringLiteral("Reset"));
    ASSERT_NE(reset, nullptr);
    // A handler name means something only to the run that rendered it, so it is sent together with
    // the session of that same render.
    controller.onAction(controller.lastSession, *reset->handler(QStringLiteral("onAction")), QStringLiteral("left-click"));
    // The click is answered by the script in its own time. The stored count is the visible sign
    // that the handler ran.
    ASSERT_TRUE(waitUntil([&] { return manager->storage().value(QStringLiteral("count"), QStringLiteral("fixture")).has_value(); },
                          std::chrono::seconds(10)));
    // The comparison covers the type as well as the value: a stored "0" or false would be another
    // alternative of the variant and would not match 0.0.
    EXPECT_EQ(manager->storage().value(QStringLiteral("count"), QStringLiteral("fixture"))->value, (std::variant<QString, double, bool>(0.0)));
    // Open, the run waits for the user; closed, it is released.
    testing::spinFor(std::chrono::milliseconds(300));
    // The pause before this line turns the event loop, so a release that ignored the open menu
    // would have had time to happen.
    EXPECT_TRUE(manager->menuBars()->activeSession());
    // Closed, its release is on the way; a render that says it is loading again keeps it.
    const QString session = *manager->menuBars()->activeSession();
    controller.open = false;
    // As with opening, the flag changes first, so the manager finds the menu closed when it works
    // out whether the run is idle.
    controller.onClose();
    RenderNode loading;
    loading.id = 1;
    loading.type = QStringLiteral("MenuBarExtra");
    loading.props[QStringLiteral("isLoading")] = RenderValue::boolean(true);
    // A render tree holds screens and the manager looks at what is inside one, so the MenuBarExtra
    // goes in as a child of a Screen.
    RenderNode screen;
    screen.type = QStringLiteral("Screen");
    screen.children.push_back(loading);
    // Calls the delegate method directly with the live session's ID, as if the script had rendered
    // again. No turn of the event loop comes between closing the menu and this call, so the
    // pending release cannot win the race.
    manager->menuBars()->didRender(manager->runtime(), session, RenderTree{{screen}});
    // Longer than the earlier pause, so a release that was already on its way when the loading
    // render came in would show up as a missing session.
    testing::spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(manager->menuBars()->activeSession(), session);
    // Done loading, it is released.
    loading.props[QStringLiteral("isLoading")] = RenderValue::boolean(false);
    // The screen holds a copy of the node, so changing the loading flag above does not reach it;
    // the child has to be put in again.
    screen.children = {loading};
    manager->menuBars()->didRender(manager->runtime(), session, RenderTree{{screen}});
    EXPECT_TRUE(waitUntil([&] { return !manager->menuBars()->activeSession(); }, std::chrono::seconds(10)));

    // Turned off: the status item goes and the record forgets its snapshot.
    manager->setMenuBarEnabled(false, QStringLiteral("fixture"), QStringLiteral("counter"));
    // The controller is destroyed as part of turning the command off, so the reference taken
    // earlier must not be used from here on.
    EXPECT_EQ(manager->menuBars()->controller(entryID), nullptr);
    EXPECT_FALSE(manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("counter")).menuBarSnapshot);
}

TEST_F(ExtensionMenuBarTest, TheQueueKeepsOneScheduledRequestAndUserRequestsSupersedeIt)
{
    auto& bars = *manager->menuBars();
    // Switches the commands on in the store alone, not through setMenuBarEnabled, so the test
    // decides which requests are queued and in what order.
    manager->commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("counter"));
    manager->commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("other"));
    const ExtensionCommandRef counter{QStringLiteral("fixture"), QStringLiteral("counter")};
    const ExtensionCommandRef other{QStringLiteral("fixture"), QStringLiteral("other")};
    bars.enqueue({counter, ExtensionLaunchType::Background, {}, {}, true}); // starts at once
    // Holds without a wait, so starting is part of enqueue when nothing else runs. This run then
    // keeps the one active place, and the requests that follow have to stay in the queue where
    // they can be counted.
    ASSERT_TRUE(bars.activeSession());
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    // Two scheduled requests for the same command leave one. The started run is not counted, since
    // it has left the queue.
    ASSERT_EQ(bars.requests().size(), 1u);
    // A user's request takes the place of the waiting scheduled one: the size stays 1 and the
    // entry left is no longer marked scheduled.
    bars.enqueue({other, ExtensionLaunchType::UserInitiated, {}, {}, false});
    ASSERT_EQ(bars.requests().size(), 1u);
    EXPECT_FALSE(bars.requests().front().scheduled);
    // The other way round nothing is added: a scheduled run would do no more than the user's
    // request already waiting.
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    EXPECT_EQ(bars.requests().size(), 1u);
    // Both run, one after the other.
    EXPECT_TRUE(waitUntil([&] { return bars.requests().empty() && !bars.activeSession(); }, std::chrono::seconds(30)));
    // This command ran only from the queue, so its stored snapshot proves that the second request
    // was started after the first run ended.
    EXPECT_TRUE(manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("other")).menuBarSnapshot);
}

// A run that renders something other than a MenuBarExtra fails: recorded on the command and
// shown on its status item, told to the user only when the user started it. A render of
// nothing takes the status item away with its stored snapshot.
TEST_F(ExtensionMenuBarTest, ABadRootFailsTheRunAndANullRenderRemovesTheStatusItem)
{
    auto& bars = *manager->menuBars();
    const ExtensionCommandRef counter{QStringLiteral("fixture"), QStringLiteral("counter")};
    const QString entryID = counter.entryID();
    manager->commandMetadata().enableMenuBar(counter.extensionName, counter.commandName);
    // Hands the active run a render of the given root type, or a screen with no children when the
    // type is empty. It needs a run that has been started and not yet released, so each call
    // follows an enqueue or another render with no wait in between. A failed assertion in here
    // leaves only the lambda, not the test.
    auto render = [&](const QString& type) {
        RenderNode screen;
        screen.type = QStringLiteral("Screen");
        if (!type.isEmpty()) {
            RenderNode root;
            root.id = 1;
            root.type = type;
            root.props[QStringLiteral("title")] = RenderValue::string(QStringLiteral("7"));
            screen.children.push_back(root);
        }
        ASSERT_TRUE(bars.activeSession());
        bars.didRender(manager->runtime(), *bars.activeSession(), RenderTree{{screen}});
    };
    // Counts only messages with the bad-root text, so anything else the palette was told does not
    // disturb the numbers.
    auto errorsShown = [&] {
        return std::ranges::count_if(palette.messages, [](const auto& m) { return m.first == ExtensionMenuBarManager::badRootMessage(); });
    };

    bars.enqueue({counter, ExtensionLaunchType::Background, {}, {}, true});
    render(QStringLiteral("MenuBarExtra"));
    ASSERT_NE(bars.controller(entryID), nullptr);
    // The first good render makes the controller and the stored snapshot that the failures below
    // are measured against. The pointer is good until the render of nothing removes the
    // controller.
    auto* controller = controllers[entryID];
    ASSERT_TRUE(waitUntil([&] { return !bars.activeSession(); }, std::chrono::seconds(10)));

    bars.enqueue({counter, ExtensionLaunchType::Background, {}, {}, true});
    render(QStringLiteral("List"));
    // No wait here: a failure stops the run within the didRender call, while the good render above
    // leaves its run to the idle release.
    EXPECT_FALSE(bars.activeSession());
    auto record = manager->commandMetadata().metadata(counter.extensionName, counter.commandName);
    EXPECT_EQ(record.lastError, ExtensionMenuBarManager::badRootMessage());
    EXPECT_EQ(record.consecutiveFailures, 1);
    // The failed run rendered no usable root, so the snapshot still comes from the run before it.
    ASSERT_TRUE(record.menuBarSnapshot); // the last complete status item stays
    EXPECT_EQ(controller->errors.back(), ExtensionMenuBarManager::badRootMessage());
    EXPECT_EQ(errorsShown(), 0) << "a background run's failure is not told to the user";

    // The same failure, but started by the user: the count of failures goes from 1 to 2, and this
    // time exactly one message reaches the palette.
    bars.enqueue({counter, ExtensionLaunchType::UserInitiated, {}, {}, false});
    render(QStringLiteral("List"));
    EXPECT_EQ(errorsShown(), 1);
    EXPECT_EQ(manager->commandMetadata().metadata(counter.extensionName, counter.commandName).consecutiveFailures, 2);

    // A complete render clears the failures; a render of nothing removes the status item.
    bars.enqueue({counter, ExtensionLaunchType::Background, {}, {}, true});
    render(QStringLiteral("MenuBarExtra"));
    // Goes from 2 to 0 as soon as the complete render arrives; the run does not have to end first.
    EXPECT_EQ(manager->commandMetadata().metadata(counter.extensionName, counter.commandName).consecutiveFailures, 0);
    // No new request is needed, since the run of the render just before is still active.
    render(QString());
    EXPECT_EQ(bars.controller(entryID), nullptr);
    EXPECT_FALSE(manager->commandMetadata().metadata(counter.extensionName, counter.commandName).menuBarSnapshot);
    // The run is released even though its status item is already gone.
    EXPECT_TRUE(waitUntil([&] { return !bars.activeSession(); }, std::chrono::seconds(10)));
}

// What the status item keeps between runs, and what reads back from it.
TEST(ExtensionMenuBarSnapshotTest, TakesTheStatusItemAndReadsItsIconBack)
{
    RenderNode root;
    root.type = QStringLiteral("MenuBarExtra");
    // The title is given as a number, and the snapshot must turn it into the text "42".
    root.props[QStringLiteral("title")] = RenderValue::number(42);
    // Quotes and a backslash are the characters JSON has to escape. A string merely wrapped in
    // quotes would not read back, so the round trip fails if the escaping is left out.
    root.props[QStringLiteral("icon")] = RenderValue::string(QStringLiteral("say \"hi\"\\"));
    ExtensionMenuBarSnapshot snapshot = menuBarSnapshot(root);
    EXPECT_EQ(snapshot.title, QStringLiteral("42"));
    EXPECT_FALSE(snapshot.tooltip);
    EXPECT_FALSE(snapshot.hasMenu);
    // Without the C++ escapes the stored text is "say \"hi\"\\", outer quotes included: a lone
    // string is kept as JSON too, not as bare text.
    EXPECT_EQ(snapshot.iconJSON, QStringLiteral("\"say \\\"hi\\\"\\\\\""));
    EXPECT_EQ(menuBarSnapshotIcon(snapshot), RenderValue::string(QStringLiteral("say \"hi\"\\")));

    // Any child gives a menu; a date inside the icon reads back as a date.
    RenderNode separator;
    separator.type = QStringLiteral("MenuBarExtra.Separator");
    root.children.push_back(separator);
    const RenderValue dated = RenderValue::object({{QStringLiteral("source"), RenderValue::string(QStringLiteral("a.png"))},
                                                   {QStringLiteral("at"), RenderValue::date(1700000000)}});
    root.props[QStringLiteral("icon")] = dated;
    snapshot = menuBarSnapshot(root);
    EXPECT_TRUE(snapshot.hasMenu);
    const auto icon = menuBarSnapshotIcon(snapshot);
    ASSERT_TRUE(icon);
    const RenderValue* at = icon->entry(QStringLiteral("at"));
    ASSERT_NE(at, nullptr);
    // Checks the kind before the number, because a date written out as a plain JSON number would
    // read back with the right value and the wrong kind.
    EXPECT_EQ(at->kind(), RenderValue::Kind::Date);
    EXPECT_DOUBLE_EQ(at->numberPayload(), 1700000000);

    // A stored icon that is not JSON gives none; the rest still shows.
    snapshot.iconJSON = QStringLiteral("{not json");
    EXPECT_FALSE(menuBarSnapshotIcon(snapshot));
    // A bad icon costs only the icon; the other fields do not depend on it.
    EXPECT_EQ(snapshot.title, QStringLiteral("42"));
}

TEST(ExtensionMenuBarImageTest, TitledAndIconedTrayImages)
{
    // The fields are title, tooltip, icon as JSON text and whether there is a menu. One snapshot
    // has only a title and the other only an icon, so each image shows one of the two parts alone.
    ExtensionMenuBarSnapshot titled{QStringLiteral("42 °C"), std::nullopt, std::nullopt, true};
    ExtensionMenuBarSnapshot iconed{std::nullopt, std::nullopt, QStringLiteral("\"star-16\""), true};
    // 36 pixels at a ratio of 2 is 18 units on each side, the size the tray asks for its own icon.
    // Taken as 36 units it would be taller than the 22-pixel image checked below.
    QImage star(36, 36, QImage::Format_ARGB32_Premultiplied);
    star.setDevicePixelRatio(2);
    star.fill(Qt::red);
    const QString folder = testing::screenshotFolder(QStringLiteral("extensions"));
    for (const bool dark : {false, true}) {
        const QImage withTitle = menuBarImage(titled, {}, dark);
        const QImage withIcon = menuBarImage(iconed, star, dark);
        EXPECT_GT(withTitle.width(), withIcon.width()); // the title is drawn into the image
        EXPECT_EQ(withIcon.height(), 22);
        // Adds 1 for each pixel that is not fully transparent. Size checks alone would pass for an
        // empty image; this one needs real drawing.
        int inked = 0;
        for (int y = 0; y < withIcon.height(); ++y)
            for (int x = 0; x < withIcon.width(); ++x)
                inked += qAlpha(withIcon.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << "the icon drew nothing";
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Enlarged four times because the images are tiny to look at. The saved files are for the
        // eye, and the checks above work on the unscaled ones.
        withTitle.scaled(withTitle.size() * 4).save(folder + QStringLiteral("/extension-tray-titled-") + look + QStringLiteral(".png"));
        withIcon.scaled(withIcon.size() * 4).save(folder + QStringLiteral("/extension-tray-iconed-") + look + QStringLiteral(".png"));
    }
}


// The tray's menu from renders: icons through the program's image maker, clicks of an ended run
// queued to the one same item of the next render, and what a failed run leaves.
TEST(ExtensionMenuBarTrayTest, MenusIconsQueuedClicksAndFailures)
{
    std::vector<std::pair<QString, int>> asked; // icon text, side
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/counter"), QStringLiteral("Counter"), [] { return false; },
                              [&](const RenderValue& icon, bool, int side) {
                                  // Notes what was asked for, with an empty text for an icon that
                                  // is not a plain string, and answers with an image of twice the
                                  // side in pixels.
                                  asked.emplace_back(icon.stringValue().value_or(QString()), side);
                                  QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
                                  image.fill(Qt::red);
                                  return image;
                              });
    std::vector<std::pair<QString, QString>> actions; // session, handler
    int opens = 0;
    int unavailable = 0;
    tray.onAction = [&](const QString& session, const QString& handler, const QString&) { actions.emplace_back(session, handler); };
    tray.onOpen = [&] { ++opens; };
    tray.onActionUnavailable = [&] { ++unavailable; };

    tray.apply({QStringLiteral("3"), std::nullopt, QStringLiteral("\"star-16\""), true});
    // Exactly one request so far, at side 18 for the status item. Menu items ask for side 14
    // further down, which tells the two uses apart.
    EXPECT_EQ(asked, (std::vector<std::pair<QString, int>>{{QStringLiteral("star-16"), 18}}));

    // Without a handler the property is left out altogether, which is what makes an entry disabled
    // in the menu.
    auto item = [](int id, const char* title, std::optional<const char*> handler, const char* type = "MenuBarExtra.Item") {
        RenderNode node;
        node.id = id;
        node.type = QString::fromLatin1(type);
        node.props[QStringLiteral("title")] = RenderValue::string(QString::fromLatin1(title));
        if (handler)
            node.props[QStringLiteral("onAction")] = RenderValue::handler(QString::fromLatin1(*handler));
        return node;
    };
    auto root = [](std::vector<RenderNode> children, bool loading = false) {
        RenderNode node;
        node.type = QStringLiteral("MenuBarExtra");
        node.props[QStringLiteral("isLoading")] = RenderValue::boolean(loading);
        node.children = std::move(children);
        return node;
    };
    RenderNode reset = item(2, "Reset", "h-reset");
    reset.props[QStringLiteral("icon")] = RenderValue::string(QStringLiteral("trash-16"));
    // A submenu without children is an item of its own; one with children opens them.
    RenderNode more = item(4, "More", std::nullopt, "MenuBarExtra.Submenu");
    more.children = {item(5, "Inside", "h-inside")};
    tray.render(root({item(1, "Count", std::nullopt), reset, item(3, "Plain", "h-plain", "MenuBarExtra.Submenu"), more}), QStringLiteral("S1"));
    EXPECT_EQ(asked.back(), (std::pair{QStringLiteral("trash-16"), 14}));
    const auto entries = tray.menu().actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_FALSE(entries[0]->isEnabled()); // no handler
    EXPECT_FALSE(entries[1]->icon().isNull());
    EXPECT_TRUE(entries[2]->isEnabled());
    EXPECT_EQ(entries[2]->menu(), nullptr);
    ASSERT_NE(entries[3]->menu(), nullptr);
    // The run S1 is still going, so the click is delivered at once with its session and handler.
    tray.click(entries[2]);
    EXPECT_EQ(actions.back(), (std::pair{QStringLiteral("S1"), QStringLiteral("h-plain")}));

    // The run ends; a click waits for the next run and goes to its same item.
    tray.endSession();
    tray.click(entries[1]);
    // A click with no live run asks for one through onOpen instead of calling onAction, whose
    // count stays at 1 from the click before.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(actions.size(), 1u);
    // A loading render leaves the menu that is there and delivers nothing.
    tray.render(root({item(9, "Loading", std::nullopt)}, true), QStringLiteral("S2"));
    EXPECT_EQ(tray.menu().actions().size(), 4);
    EXPECT_EQ(actions.size(), 1u);
    // Reset now has id 8 instead of 2, another handler and no icon, and the waiting click still
    // finds it. It is delivered with the new session and the new handler, since the old ones
    // belong to a run that has ended.
    tray.render(root({item(7, "Count", std::nullopt), item(8, "Reset", "h-reset-2")}), QStringLiteral("S2"));
    EXPECT_EQ(actions.back(), (std::pair{QStringLiteral("S2"), QStringLiteral("h-reset-2")}));
    EXPECT_EQ(unavailable, 0);

    // A queued click whose item is gone from the next render is reported once.
    tray.endSession();
    // Entry 1 is Reset in the two-item menu of S2. The next menu has only Count, so there is
    // nothing to deliver the click to.
    tray.click(tray.menu().actions()[1]);
    tray.render(root({item(7, "Count", std::nullopt)}), QStringLiteral("S3"));
    EXPECT_EQ(unavailable, 1);

    // A failure drops waiting clicks and keeps a menu the user can use; only an empty tray shows
    // "Could not refresh", with the message as its tooltip.
    tray.render(root({item(8, "Reset", "h-reset")}), QStringLiteral("S4"));
    tray.endSession();
    tray.click(tray.menu().actions()[0]);
    tray.showError(QStringLiteral("boom"));
    tray.render(root({item(8, "Reset", "h-reset")}), QStringLiteral("S5"));
    // Still the two earlier deliveries, h-plain and h-reset-2. The same Reset item is back in S5,
    // so only the error in between can have dropped the click.
    EXPECT_EQ(actions.size(), 2u);
    // Empties the menu first, because the error entry appears only when there is nothing else to
    // show.
    tray.render(root({}), QStringLiteral("S6"));
    tray.showError(QStringLiteral("boom"));
    ASSERT_EQ(tray.menu().actions().size(), 1);
    EXPECT_EQ(tray.menu().actions()[0]->text(), QStringLiteral("Could not refresh"));
    EXPECT_EQ(tray.menu().actions()[0]->toolTip(), QStringLiteral("boom"));
    EXPECT_FALSE(tray.menu().actions()[0]->isEnabled());
}

// A render keeps the items it still shows: the same objects, moved where the render puts them,
// untouched when nothing about them changed, so an open menu neither flickers nor loses its place.
TEST(ExtensionMenuBarTrayTest, ARenderKeepsTheItemsItStillShows)
{
    // 28 pixels is twice the menu icon side of 14. Each call below returns a deep copy, a new
    // image object with equal pixels, so the tray cannot lean on image identity to see that an
    // icon is unchanged.
    QImage red(28, 28, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/list"), QStringLiteral("List"), [] { return false; },
                              [&](const RenderValue&, bool, int) { return red.copy(); });
    std::vector<std::pair<QString, QString>> actions; // session, handler
    tray.onAction = [&](const QString& session, const QString& handler, const QString&) { actions.emplace_back(session, handler); };

    // Counts the events Qt sends a menu when actions are added, removed or changed. The filter
    // returns false, so the menu still handles them. It sits on the top menu only; events of a
    // submenu are not counted.
    struct MenuEvents : QObject {
        int added = 0, removed = 0, changed = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            added += event->type() == QEvent::ActionAdded;
            removed += event->type() == QEvent::ActionRemoved;
            changed += event->type() == QEvent::ActionChanged;
            return false;
        }
    } events;
    tray.menu().installEventFilter(&events);

    auto node = [](int id, const char* type, const char* title = nullptr, const char* handler = nullptr) {
        RenderNode n;
        n.id = id;
        n.type = QStringLiteral("MenuBarExtra.") + QString::fromLatin1(type);
        if (title)
            n.props[QStringLiteral("title")] = RenderValue::string(QString::fromLatin1(title));
        if (handler)
            n.props[QStringLiteral("onAction")] = RenderValue::handler(QString::fromLatin1(handler));
        return n;
    };
    // The first form is Count, a Tools section, a separator and Quit; the reordered one is Quit,
    // Tools and New. Quit and the section keep their ids in both, Count and the separator go, New
    // comes. The title passed in is that of the first item in the section.
    auto menuOf = [&](const char* firstTitle, bool reordered) {
        RenderNode count = node(1, "Item", "Count", "h1");
        count.props[QStringLiteral("icon")] = RenderValue::string(QStringLiteral("star-16"));
        RenderNode tools = node(2, "Section", "Tools");
        RenderNode more = node(4, "Submenu", "More");
        more.children = {node(5, "Item", "Inside", "h5")};
        tools.children = {node(3, "Item", firstTitle, "h3"), more};
        RenderNode root;
        root.type = QStringLiteral("MenuBarExtra");
        if (reordered)
            root.children = {node(7, "Item", "Quit", "h7"), tools, node(8, "Item", "New", "h8")};
        else
            root.children = {count, tools, node(6, "Separator"), node(7, "Item", "Quit", "h7")};
        return root;
    };
    // Lists the menu as the user reads it. A separator that carries text appears by its text, and
    // only a bare one becomes a dash.
    const auto texts = [&] {
        QStringList list;
        for (QAction* action : tray.menu().actions())
            list << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("—") : action->text());
        return list;
    };

    tray.render(menuOf("A", false), QStringLiteral("S1"));
    // Seven entries from four children: the section adds a separator and a header before its own
    // two, and the later dash is the separator node. The indexes used below follow from this: 0
    // Count, 3 A, 4 More, 6 Quit.
    EXPECT_EQ(texts(), (QStringList{"Count", "—", "Tools", "A", "More", "—", "Quit"}));
    const QList<QAction*> first = tray.menu().actions();
    QMenu* submenu = first[4]->menu();
    ASSERT_NE(submenu, nullptr);
    // Guarded pointers become null when the object is deleted, so they can be asked later whether
    // an action survived. A raw pointer could not be asked without touching freed memory.
    QPointer<QAction> inside = submenu->actions().value(0);
    QPointer<QAction> count = first[0];

    // The same menu from the next run: nothing in the menu changes, and clicks reach that run.
    events.added = events.removed = events.changed = 0;
    tray.render(menuOf("A", false), QStringLiteral("S2"));
    // Compares pointers in order, so equal texts on newly made actions would fail here.
    EXPECT_EQ(tray.menu().actions(), first);
    EXPECT_EQ(first[4]->menu(), submenu);
    EXPECT_EQ(submenu->actions().value(0), inside.data());
    // The counters are cleared just before the render, so even an action set again to equal values
    // would be caught if it announced a change.
    EXPECT_EQ(events.added + events.removed + events.changed, 0) << events.added << " " << events.removed << " " << events.changed;
    // The actions are the same objects as in S1, but the session they deliver to must be the new
    // one.
    tray.click(first[6]);
    tray.click(inside);
    EXPECT_EQ(actions, (std::vector<std::pair<QString, QString>>{{QStringLiteral("S2"), QStringLiteral("h7")},
                                                                   {QStringLiteral("S2"), QStringLiteral("h5")}}));

    // Items move, change their text, come and go; the ones still shown are the same objects.
    tray.render(menuOf("B", true), QStringLiteral("S3"));
    EXPECT_EQ(texts(), (QStringList{"Quit", "—", "Tools", "B", "More", "New"}));
    const QList<QAction*> second = tray.menu().actions();
    // Quit moves from place 6 to 0 while the section's separator, first item and submenu stay at
    // 1, 3 and 4. The first item keeps its object although its text went from A to B.
    EXPECT_EQ(second[0], first[6]);
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[3], first[3]);
    EXPECT_EQ(second[4], first[4]);
    EXPECT_EQ(second[4]->menu(), submenu);
    // Actions let go with deleteLater are destroyed only when their posted events are handled.
    // Sending those events here makes the deletion happen before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(count.isNull()) << "an item the render no longer shows is gone";
    EXPECT_FALSE(inside.isNull());
    // The kept object now stands for B, and its click carries the session and handler of the
    // latest render.
    tray.click(second[3]);
    EXPECT_EQ(actions.back(), (std::pair{QStringLiteral("S3"), QStringLiteral("h3")}));
}

// An extension's texts read as they are in its menu, "&" and all (an item with its subtitle, a
// section's header, a submenu), and a click on an item of an ended run still finds it in the next.
TEST(ExtensionMenuBarTrayTest, AnAmpersandInAnExtensionsTextReadsAsItIs)
{
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/amp"), QStringLiteral("Amp"), [] { return false; },
                              [](const RenderValue&, bool, int) { return QImage(); });
    QStringList delivered;
    tray.onAction = [&](const QString& session, const QString& handler, const QString&) { delivered << session + u':' + handler; };
    auto node = [](int id, const char* type, const char* title, const char* handler = nullptr) {
        RenderNode n;
        n.id = id;
        n.type = QStringLiteral("MenuBarExtra.") + QString::fromLatin1(type);
        n.props[QStringLiteral("title")] = RenderValue::string(QString::fromLatin1(title));
        if (handler)
            n.props[QStringLiteral("onAction")] = RenderValue::handler(QString::fromLatin1(handler));
        return n;
    };
    RenderNode rd = node(1, "Item", "R&D", "h1");
    // Puts an ampersand into the second text of the row as well, since title and subtitle are
    // joined into one action text.
    rd.props[QStringLiteral("subtitle")] = RenderValue::string(QStringLiteral("Q&A"));
    RenderNode section = node(2, "Section", "Tools & Co");
    RenderNode more = node(3, "Submenu", "More & more");
    more.children = {node(4, "Item", "Inner", "h4")};
    section.children = {more};
    RenderNode root;
    root.type = QStringLiteral("MenuBarExtra");
    root.children = {rd, section};

    tray.render(root, QStringLiteral("S1"));
    const QList<QAction*> rows = tray.menu().actions();
    // The item, the section's separator, its header and the submenu.
    ASSERT_EQ(rows.size(), 4);
    // Qt derives the icon text from the action's text by taking out mnemonic marks, so it shows
    // what the user reads. An unescaped "R&D" would come out as "RD", while "R&&D" gives "R&D".
    // Two spaces part the title from the subtitle.
    EXPECT_EQ(rows[0]->iconText(), QStringLiteral("R&D  Q&A"));
    EXPECT_EQ(rows[2]->iconText(), QStringLiteral("Tools & Co"));
    EXPECT_EQ(rows[3]->iconText(), QStringLiteral("More & more"));

    tray.endSession();
    tray.click(rows[0]);
    tray.render(root, QStringLiteral("S2"));
    // One delivery, to the new run: the waiting click was matched although the menu holds escaped
    // text and the render does not.
    EXPECT_EQ(delivered, QStringList{QStringLiteral("S2:h1")});
}

// Where the program draws the menu itself, the button that chose an item is the click's kind.
TEST(ExtensionMenuBarTrayTest, TheButtonThatChoseAnItemIsTheKindOfClick)
{
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/buttons"), QStringLiteral("Buttons"), [] { return false; },
                              [](const RenderValue&, bool, int) { return QImage(); });
    QStringList kinds;
    tray.onAction = [&](const QString&, const QString&, const QString& type) { kinds << type; };
    RenderNode item;
    item.id = 1;
    item.type = QStringLiteral("MenuBarExtra.Item");
    item.props[QStringLiteral("title")] = RenderValue::string(QStringLiteral("Refresh"));
    item.props[QStringLiteral("onAction")] = RenderValue::handler(QStringLiteral("h1"));
    RenderNode root;
    root.type = QStringLiteral("MenuBarExtra");
    root.children = {item};
    tray.render(root, QStringLiteral("S1"));

    QMenu& menu = tray.menu();
    QAction* refresh = menu.actions().value(0);
    ASSERT_NE(refresh, nullptr);
    // The right button comes first, so a tray that calls every click a left click fails on the
    // first round.
    const struct {
        Qt::MouseButton button;
        const char* kind;
    } clicks[] = {{Qt::RightButton, "right-click"}, {Qt::LeftButton, "left-click"}};
    for (const auto& c : clicks) {
        menu.popup(QPoint(0, 0));
        // popup returns at once, unlike exec, so the test waits until the menu is on screen. The
        // position of the entry is read only after that.
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
        const QPointF at = menu.actionGeometry(refresh).center();
        const QPointF global = menu.mapToGlobal(at);
        // A menu chooses an entry from a press and a release over it. The press lists its button
        // as held and the release lists none, as a real mouse would report.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, c.button, c.button, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, c.button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&menu, &press);
        QCoreApplication::sendEvent(&menu, &release);
        ASSERT_TRUE(waitUntil([&] { return !kinds.isEmpty(); })) << c.kind;
        // Taking the kind out leaves the list empty, so the wait of the next round cannot be
        // satisfied by this click.
        EXPECT_EQ(kinds.takeFirst(), QString::fromLatin1(c.kind));
        menu.hide();
    }
    // Chosen without a mouse (the keyboard, or a desktop that draws the menu), it is a left click.
    refresh->trigger();
    EXPECT_EQ(kinds, QStringList{QStringLiteral("left-click")});
}

// An open menu does not narrow under the pointer as its content changes; closed, it may.
TEST(ExtensionMenuBarTrayTest, AnOpenMenuDoesNotNarrowUntilItCloses)
{
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/width"), QStringLiteral("Width"), [] { return false; },
                              [](const RenderValue&, bool, int) { return QImage(); });
    // The item keeps its id and handler from call to call; only the title, and with it the width
    // the menu needs, changes.
    const auto menuWith = [](const char* title) {
        RenderNode item;
        item.id = 1;
        item.type = QStringLiteral("MenuBarExtra.Item");
        item.props[QStringLiteral("title")] = RenderValue::string(QString::fromLatin1(title));
        item.props[QStringLiteral("onAction")] = RenderValue::handler(QStringLiteral("h1"));
        RenderNode root;
        root.type = QStringLiteral("MenuBarExtra");
        root.children = {item};
        return root;
    };
    QMenu& menu = tray.menu();
    tray.render(menuWith("A title long enough to make the menu wide"), QStringLiteral("S1"));
    menu.popup(QPoint(0, 0));
    // Waits for both sides: the window being visible and the tray having noticed that its menu is
    // open. The width is held only while the tray takes the menu for open.
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible() && tray.isOpen(); }));
    const int wide = menu.width();
    // The same session renders again under the open menu, with a title that alone would need much
    // less room.
    tray.render(menuWith("Short"), QStringLiteral("S1"));
    EXPECT_GE(menu.minimumWidth(), wide);
    EXPECT_GE(menu.width(), wide);
    menu.hide();
    ASSERT_TRUE(waitUntil([&] { return !tray.isOpen(); }));
    // 0 is Qt's default minimum, so the hold on the width is gone entirely once the menu closes.
    EXPECT_EQ(menu.minimumWidth(), 0);
    tray.render(menuWith("Tiny"), QStringLiteral("S2"));
    // The size hint tells what the content needs now. The menu stays closed here, so its actual
    // width could still be the one from its last showing.
    EXPECT_LT(menu.sizeHint().width(), wide);
}

// A command whose menu has no children shows only its item, with no menu to open (rather than a
// menu that says "Loading…" for ever); children bring the menu back.
TEST(ExtensionMenuBarTrayTest, AMenuWithoutChildrenIsNoMenuToOpen)
{
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/clock"), QStringLiteral("Clock"), [] { return false; },
                              [](const RenderValue&, bool, int) { return QImage(); });
    EXPECT_TRUE(tray.offersMenu()) << "before any snapshot the item opens its (loading) menu";
    RenderNode root;
    root.type = QStringLiteral("MenuBarExtra");
    root.props[QStringLiteral("title")] = RenderValue::string(QStringLiteral("12:30"));
    // The snapshot says that there is no menu, and the render that follows has no children either,
    // so the two agree as they would in a real run.
    tray.apply({QStringLiteral("12:30"), std::nullopt, std::nullopt, false});
    tray.render(root, QStringLiteral("S1"));
    EXPECT_FALSE(tray.offersMenu());
    // No placeholder entry is left behind for a menu that cannot be opened.
    EXPECT_TRUE(tray.menu().actions().isEmpty());

    RenderNode item;
    item.id = 1;
    item.type = QStringLiteral("MenuBarExtra.Item");
    item.props[QStringLiteral("title")] = RenderValue::string(QStringLiteral("Open Clock"));
    root.children = {item};
    tray.apply({QStringLiteral("12:31"), std::nullopt, std::nullopt, true});
    tray.render(root, QStringLiteral("S2"));
    EXPECT_TRUE(tray.offersMenu());
    ASSERT_EQ(tray.menu().actions().size(), 1);
    EXPECT_EQ(tray.menu().actions()[0]->text(), QStringLiteral("Open Clock"));
}

// An item's shortcut shows beside it, in the program's Linux keys, and works only while the
// menu is open; the "macOS" form replaces the plain one.
TEST(ExtensionMenuBarTrayTest, ItemShortcutsShowInLinuxKeys)
{
    ExtensionMenuBarTray tray(QStringLiteral("extension:fixture/keys"), QStringLiteral("Keys"), [] { return false; },
                              [](const RenderValue&, bool, int) { return QImage(); });
    // An empty JSON text leaves the shortcut property out, so item 5 has none at all, while item 4
    // has one with an empty key.
    auto item = [](int id, const QString& shortcutJson) {
        RenderNode node;
        node.id = id;
        node.type = QStringLiteral("MenuBarExtra.Item");
        node.props[QStringLiteral("title")] = RenderValue::string(QStringLiteral("Item %1").arg(id));
        node.props[QStringLiteral("onAction")] = RenderValue::handler(QStringLiteral("h%1").arg(id));
        if (!shortcutJson.isEmpty())
            node.props[QStringLiteral("shortcut")] = RenderValue::fromJson(QJsonDocument::fromJson(shortcutJson.toUtf8()).object());
        return node;
    };
    RenderNode root;
    root.type = QStringLiteral("MenuBarExtra");
    root.children = {item(1, R"({"key":"K","modifiers":["cmd","shift"]})"), item(2, R"({"key":"arrowUp","modifiers":["ctrl","opt"]})"),
                     item(3, R"({"key":"a","modifiers":["cmd"],"macOS":{"key":"deleteForward","modifiers":["alt"]}})"),
                     item(4, R"({"key":"","modifiers":["cmd"]})"), item(5, QString())};
    tray.render(root, QStringLiteral("S1"));
    const auto entries = tray.menu().actions();
    ASSERT_EQ(entries.size(), 5);
    // "cmd" becomes Ctrl here, as Linux users expect.
    EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    // With Ctrl taken by "cmd", the extension's own "ctrl" goes to Meta, so the two stay distinct.
    // "opt" is Alt.
    EXPECT_EQ(entries[1]->shortcut(), QKeySequence(Qt::META | Qt::ALT | Qt::Key_Up));
    // The plain form is cmd+a. Neither its key nor its modifier is left: the "macOS" form replaces
    // it whole and is then mapped to Linux keys like the others. "alt" means the same as "opt".
    EXPECT_EQ(entries[2]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Delete));
    // Modifiers without a key make no shortcut.
    EXPECT_TRUE(entries[3]->shortcut().isEmpty());
    EXPECT_TRUE(entries[4]->shortcut().isEmpty());
    // Limits the shortcut to the widget that holds the action, so the same keys do nothing from
    // another window of the program.
    EXPECT_EQ(entries[0]->shortcutContext(), Qt::WidgetShortcut);
    // Qt can leave shortcuts out of context menus depending on the platform, so each action has to
    // say that its own is to be shown.
    EXPECT_TRUE(entries[0]->isShortcutVisibleInContextMenu());
}

TEST(ExtensionDialogScreenshots, TheFiveDialogs)
{
    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    ExtensionManager manager({dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}});
    RecordingPalette palette;
    ExtensionCoordinator coordinator(manager, palette);
    InstalledExtension extension;
    extension.manifest.name = QStringLiteral("weather");
    extension.manifest.title = QStringLiteral("Weather");
    ExtensionPreferenceDeclaration key{{QStringLiteral("apiKey")}, QStringLiteral("API Key"), std::nullopt};
    // The answers do not matter here; the palette only records the requests, and they are drawn
    // below.
    auto ignore = [](bool) {};
    // The order of these five calls must match the list of names below, because each dialog is
    // saved under the name at its own index.
    coordinator.confirmEnable(ignore);
    coordinator.confirmUninstall(extension, ignore);
    coordinator.confirmCleanUp(12, 48'000'000, ignore);
    coordinator.confirm({QStringLiteral("Delete the forecast?"), QStringLiteral("Saved places stay."), QStringLiteral("Delete"),
                         QStringLiteral("Keep"), true},
                        ignore);
    coordinator.promptForPreferences(extension, {key}, ignore);
    // Stops the test on any other count, so the loop cannot read past the five names.
    ASSERT_EQ(palette.dialogs.size(), 5u);
    const char* names[] = {"enable", "uninstall", "clean-up", "confirm-alert", "preferences"};
    const QString folder = testing::screenshotFolder(QStringLiteral("extensions"));
    // Nothing moves this clock, so work the dialog view schedules for later does not run and the
    // picture does not depend on timing.
    testing::ManualClock clock;
    testing::ManualScheduler kitScheduler(clock);
    for (std::size_t i = 0; i < palette.dialogs.size(); ++i) {
        const kit::DialogRequest& request = palette.dialogs[i];
        // All five share one layout: two buttons, the confirming one first and the default, the
        // cancelling one second. A dialog with the order swapped fails here before it is drawn.
        EXPECT_EQ(request.actions.size(), 2u);
        EXPECT_EQ(request.defaultIndex, 0);
        EXPECT_EQ(request.cancelIndex, 1);
        EXPECT_EQ(request.actions[1].role, kit::DialogAction::Role::cancel);
        for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            // A new environment for each picture, declared before the backdrop so that it outlives
            // the widgets built with it.
            kit::KitEnvironment env;
            env.setAppearance(appearance);
            QWidget backdrop;
            backdrop.setAutoFillBackground(true);
            QPalette colours = backdrop.palette();
            // A plain dark or light ground behind the panel, so its edges and rounded corners can
            // be seen in the image.
            colours.setColor(QPalette::Window, appearance == kit::Appearance::dark ? QColor(28, 28, 32) : QColor(246, 246, 248));
            backdrop.setPalette(colours);
            auto* layout = new QVBoxLayout(&backdrop);
            layout->setContentsMargins(24, 24, 24, 24);
            // Width and corner radius are both worked out from this one scale, so they stay in
            // proportion.
            const double scale = env.metrics().scale;
            auto* view = new kit::DialogView(request, kit::dialogWidth(request.accessory, scale), [](int) {}, env, kitScheduler);
            auto* panel = new kit::DialogPanel(view, kit::dialogCornerRadius(scale), env);
            // The backdrop takes ownership here. The plain widget flag makes the panel a child
            // inside the backdrop; as a window of its own it would not be in the grabbed picture.
            panel->setParent(&backdrop, Qt::Widget);
            layout->addWidget(panel);
            // Fits the backdrop to the panel plus 24 on each side before it is shown and grabbed,
            // so the image has no spare space.
            backdrop.adjustSize();
            backdrop.show();
            const QImage image = backdrop.grab().toImage();
            EXPECT_GT(image.width(), 200);
            // Gives names such as extension-dialog-clean-up-dark.png, ten files in all for five
            // dialogs in two appearances.
            const QString file = folder + QStringLiteral("/extension-dialog-%1-%2.png")
                                              .arg(QLatin1StringView(names[i]), appearance == kit::Appearance::dark ? "dark" : "light");
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

} // namespace
} // namespace kv::extensions
