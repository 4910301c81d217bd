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
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace kv::extensions {
namespace {

using testing::waitUntil;



class FakeController final : public ExtensionMenuBarController {
public:
    void apply(const ExtensionMenuBarSnapshot& snapshot) override { snapshots.push_back(snapshot); }
    void render(const RenderNode& root, const QString& session) override
    {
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
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/menubar.js"), folder + QStringLiteral("/counter.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/menubar.js"), folder + QStringLiteral("/other.js")));
        ExtensionManagerEnvironment environment{dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}};
        environment.makeMenuBarController = [this](const QString& entryID, const QString&) {
            auto controller = std::make_unique<FakeController>();
            controllers[entryID] = controller.get();
            return controller;
        };
        manager = std::make_unique<ExtensionManager>(std::move(environment));
        coordinator = std::make_unique<ExtensionCoordinator>(*manager, palette);
        manager->start(nullptr, coordinator.get());
        bool enabled = false;
        manager->setEnabled(true, [&] { enabled = true; });
        ASSERT_TRUE(waitUntil([&] { return enabled; }));
        ASSERT_NE(manager->menuBars(), nullptr);
    }

    QTemporaryDir dir;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    RecordingPalette palette;
    std::map<QString, FakeController*> controllers;
    std::unique_ptr<ExtensionManager> manager;
    std::unique_ptr<ExtensionCoordinator> coordinator;
};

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
    manager->setMenuBarEnabled(true, QStringLiteral("fixture"), QStringLiteral("counter"));
    ASSERT_TRUE(waitUntil([&] { return controllers.contains(entryID) && controllers[entryID]->renders > 0; }, std::chrono::seconds(30)));
    FakeController& controller = *controllers[entryID];
    ASSERT_FALSE(controller.snapshots.empty());
    EXPECT_EQ(controller.snapshots.back().title, QStringLiteral("3"));
    EXPECT_TRUE(controller.snapshots.back().hasMenu);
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
    controller.onOpen();
    ASSERT_TRUE(waitUntil([&] { return controller.renders >= 2; }, std::chrono::seconds(30)));
    const RenderNode* reset = findItem(*controller.lastRoot, QStringLiteral("Reset"));
    ASSERT_NE(reset, nullptr);
    controller.onAction(controller.lastSession, *reset->handler(QStringLiteral("onAction")), QStringLiteral("left-click"));
    ASSERT_TRUE(waitUntil([&] { return manager->storage().value(QStringLiteral("count"), QStringLiteral("fixture")).has_value(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(manager->storage().value(QStringLiteral("count"), QStringLiteral("fixture"))->value, (std::variant<QString, double, bool>(0.0)));
    // Open, the run waits for the user; closed, it is released.
    testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(manager->menuBars()->activeSession());
    controller.open = false;
    controller.onClose();
    EXPECT_TRUE(waitUntil([&] { return !manager->menuBars()->activeSession(); }, std::chrono::seconds(10)));

    // Turned off: the status item goes and the record forgets its snapshot.
    manager->setMenuBarEnabled(false, QStringLiteral("fixture"), QStringLiteral("counter"));
    EXPECT_EQ(manager->menuBars()->controller(entryID), nullptr);
    EXPECT_FALSE(manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("counter")).menuBarSnapshot);
}

TEST_F(ExtensionMenuBarTest, TheQueueKeepsOneScheduledRequestAndUserRequestsSupersedeIt)
{
    auto& bars = *manager->menuBars();
    manager->commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("counter"));
    manager->commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("other"));
    const ExtensionCommandRef counter{QStringLiteral("fixture"), QStringLiteral("counter")};
    const ExtensionCommandRef other{QStringLiteral("fixture"), QStringLiteral("other")};
    bars.enqueue({counter, ExtensionLaunchType::Background, {}, {}, true}); // starts at once
    ASSERT_TRUE(bars.activeSession());
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    ASSERT_EQ(bars.requests().size(), 1u);
    bars.enqueue({other, ExtensionLaunchType::UserInitiated, {}, {}, false});
    ASSERT_EQ(bars.requests().size(), 1u);
    EXPECT_FALSE(bars.requests().front().scheduled);
    bars.enqueue({other, ExtensionLaunchType::Background, {}, {}, true});
    EXPECT_EQ(bars.requests().size(), 1u);
    // Both run, one after the other.
    EXPECT_TRUE(waitUntil([&] { return bars.requests().empty() && !bars.activeSession(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(manager->commandMetadata().metadata(QStringLiteral("fixture"), QStringLiteral("other")).menuBarSnapshot);
}

TEST(ExtensionMenuBarImageTest, TitledAndIconedTrayImages)
{
    ExtensionMenuBarSnapshot titled{QStringLiteral("42 °C"), std::nullopt, std::nullopt, true};
    ExtensionMenuBarSnapshot iconed{std::nullopt, std::nullopt, QStringLiteral("\"star\""), true};
    const QString folder = testing::screenshotFolder(QStringLiteral("extensions"));
    for (const bool dark : {false, true}) {
        const QImage withTitle = menuBarImage(titled, {}, dark);
        const QImage withIcon = menuBarImage(iconed, {}, dark);
        EXPECT_GT(withTitle.width(), withIcon.width()); // the title is drawn into the image
        EXPECT_EQ(withIcon.height(), 22);
        int inked = 0;
        for (int y = 0; y < withIcon.height(); ++y)
            for (int x = 0; x < withIcon.width(); ++x)
                inked += qAlpha(withIcon.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << "the icon drew nothing";
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        withTitle.scaled(withTitle.size() * 4).save(folder + QStringLiteral("/extension-tray-titled-") + look + QStringLiteral(".png"));
        withIcon.scaled(withIcon.size() * 4).save(folder + QStringLiteral("/extension-tray-iconed-") + look + QStringLiteral(".png"));
    }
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
    auto ignore = [](bool) {};
    coordinator.confirmEnable(ignore);
    coordinator.confirmUninstall(extension, ignore);
    coordinator.confirmCleanUp(12, 48'000'000, ignore);
    coordinator.confirm({QStringLiteral("Delete the forecast?"), QStringLiteral("Saved places stay."), QStringLiteral("Delete"),
                         QStringLiteral("Keep"), true},
                        ignore);
    coordinator.promptForPreferences(extension, {key}, ignore);
    ASSERT_EQ(palette.dialogs.size(), 5u);
    const char* names[] = {"enable", "uninstall", "clean-up", "confirm-alert", "preferences"};
    const QString folder = testing::screenshotFolder(QStringLiteral("extensions"));
    testing::ManualClock clock;
    testing::ManualScheduler kitScheduler(clock);
    for (std::size_t i = 0; i < palette.dialogs.size(); ++i) {
        const kit::DialogRequest& request = palette.dialogs[i];
        EXPECT_EQ(request.actions.size(), 2u);
        EXPECT_EQ(request.defaultIndex, 0);
        EXPECT_EQ(request.cancelIndex, 1);
        EXPECT_EQ(request.actions[1].role, kit::DialogAction::Role::cancel);
        for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            kit::KitEnvironment env;
            env.setAppearance(appearance);
            QWidget backdrop;
            backdrop.setAutoFillBackground(true);
            QPalette colours = backdrop.palette();
            colours.setColor(QPalette::Window, appearance == kit::Appearance::dark ? QColor(28, 28, 32) : QColor(246, 246, 248));
            backdrop.setPalette(colours);
            auto* layout = new QVBoxLayout(&backdrop);
            layout->setContentsMargins(24, 24, 24, 24);
            const double scale = env.metrics().scale;
            auto* view = new kit::DialogView(request, kit::dialogWidth(request.accessory, scale), [](int) {}, env, kitScheduler);
            auto* panel = new kit::DialogPanel(view, kit::dialogCornerRadius(scale), env);
            panel->setParent(&backdrop, Qt::Widget);
            layout->addWidget(panel);
            backdrop.adjustSize();
            backdrop.show();
            const QImage image = backdrop.grab().toImage();
            EXPECT_GT(image.width(), 200);
            const QString file = folder + QStringLiteral("/extension-dialog-%1-%2.png")
                                              .arg(QLatin1StringView(names[i]), appearance == kit::Appearance::dark ? "dark" : "light");
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

} // namespace
} // namespace kv::extensions
