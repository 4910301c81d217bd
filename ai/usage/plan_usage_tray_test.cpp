/*
 * Checks the painted section, the popup and the tray item against a clock and scheduler that move
 * only by hand. The section tests pass values straight in and read back texts, pixels and
 * accessible rows. The tray tests use a real monitor and coordinator with faked provider sources:
 * a test sets a status or reading, starts or notifies the coordinator, runs the scheduler, then
 * looks at the tooltip, menu or popup. Without that last run of the scheduler no reading arrives.
 */
#include "ai/usage/plan_usage_section.h"
#include "ai/usage/plan_usage_tray.h"
#include "platform/memory/memory_status_item.h"

#include "testing/accessibility_events.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Provider = PlanUsage::Provider;
using namespace std::chrono_literals;

// A fixed present, so ages and times to reset come out the same on every run.
WallTime base()
{
    return WallTime {} + 1756807200s;
}

// The duration is five hours whatever the title, so the windows titled "Weekly" here differ in id,
// title and reset time but not in length. Without resetsIn the window has no reset time.
PlanUsage::Window fiveHour(double percent, std::optional<std::chrono::seconds> resetsIn, const char* id = "five_hour",
                           const char* title = "5-hour")
{
    PlanUsage::Window window {QString::fromLatin1(id), QString::fromLatin1(title), percent, 18000.0, std::nullopt};
    if (resetsIn)
        window.resetsAt = base() + *resetsIn;
    return window;
}

TEST(PlanUsageSectionTexts, StatusResetPaceAndRunOut)
{
    PlanUsageEntry entry;
    EXPECT_FALSE(PlanUsageSection::headerStatus(entry, base()));
    entry.usage = PlanUsage {};
    // Age is mentioned from exactly 15 minutes on: one second less shows nothing.
    entry.updatedAt = base() - (15min - 1s);
    EXPECT_FALSE(PlanUsageSection::headerStatus(entry, base()));
    entry.updatedAt = base() - 15min;
    EXPECT_EQ(PlanUsageSection::headerStatus(entry, base()), QStringLiteral("Updated 15m ago"));
    // The entry is still 15 minutes old, so this shows that a failure takes precedence over the
    // age.
    entry.failed = true;
    EXPECT_EQ(PlanUsageSection::headerStatus(entry, base()), QStringLiteral("Couldn't refresh"));

    // Without a reset time there is neither a reset text nor a place for the pace mark.
    EXPECT_FALSE(PlanUsageSection::resetText(fiveHour(10, std::nullopt), base()));
    EXPECT_FALSE(PlanUsageSection::pace(fiveHour(10, std::nullopt), base()));
    EXPECT_EQ(PlanUsageSection::resetText(fiveHour(10, -1s), base()), QStringLiteral("Reset due"));
    // The comparison stops after the dot, leaving the wording of the rest open.
    EXPECT_TRUE(PlanUsageSection::resetText(fiveHour(10, 2h + 15min), base())->startsWith(QStringLiteral("2h 15m \u00b7 ")));
    // Pace is the share of the window that has passed: with all 5 hours left it is 0, with 1 hour
    // left it is 4 / 5 = 0.8.
    EXPECT_EQ(PlanUsageSection::pace(fiveHour(10, 5h), base()), 0.0);
    EXPECT_NEAR(*PlanUsageSection::pace(fiveHour(10, 1h), base()), 0.8, 1e-9);

    // 60% in 150 minutes leaves 40%, which takes another 100 minutes, less than the 150 to the
    // reset. At 40% the remaining 60% would take 225 minutes, so the reset comes first and there
    // is no warning.
    EXPECT_EQ(PlanUsageSection::runOutText(fiveHour(60, 2h + 30min), base()), QStringLiteral("At this pace, runs out in 1h 40m"));
    EXPECT_FALSE(PlanUsageSection::runOutText(fiveHour(40, 2h + 30min), base()));

    // The system green, orange and red of each appearance.
    for (const kit::Appearance look : {kit::Appearance::light, kit::Appearance::dark}) {
        EXPECT_EQ(PlanUsageSection::levelColor(79.9, look), kit::DesignTokens::systemGreen().resolve(look));
        EXPECT_EQ(PlanUsageSection::levelColor(80, look), kit::DesignTokens::systemOrange().resolve(look));
        EXPECT_EQ(PlanUsageSection::levelColor(95, look), kit::DesignTokens::systemRed().resolve(look));
    }
    // A literal colour as well, since the loop above compares tokens only with tokens and would
    // not notice a changed one.
    EXPECT_EQ(PlanUsageSection::levelColor(95, kit::Appearance::dark), QColor(0xFF, 0x45, 0x3A));

    PlanUsageSection empty(Provider::claude, PlanUsageEntry {}, base());
    // The width holds even when there is no usage to draw.
    EXPECT_EQ(empty.width(), PlanUsageSection::fixedWidth);

    // Painted: the meter of a critical window in the red of the section's appearance.
    for (const bool dark : {false, true}) {
        PlanUsageEntry critical;
        critical.usage = PlanUsage {};
        critical.usage->windows = {fiveHour(97, 2h)};
        PlanUsageSection section(Provider::claude, critical, base());
        QPalette look = section.palette();
        // The section learns its appearance from the palette alone: a dark window colour must lead
        // to the dark variant of the red.
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        look.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        section.setPalette(look);
        // A format without alpha lets pixels be compared with an opaque colour exactly.
        const QImage image = section.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor want = kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
        int exact = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                exact += QColor(image.pixel(x, y)) == want;
        // Smoothed edges blend into the background and don't match, so the count asks for a filled
        // area of the pure colour, not for a precise size.
        EXPECT_GT(exact, 50) << (dark ? "dark" : "light");
    }
}

// The section is painted, so a screen reader meets its header and each window as one element
// with every text the row shows, in the order drawn.
TEST(PlanUsageSectionTexts, AssistiveTechnologyReadsTheHeaderAndEachWindowWhole)
{
    testing::AccessibilityEventLog log;
    PlanUsageEntry entry;
    entry.usage = PlanUsage {};
    entry.usage->plan = QStringLiteral("Max");
    // The first window has everything a row can show. The second has no reset time, so its
    // description should shrink to the used share.
    entry.usage->windows = {fiveHour(60, 2h + 30min), fiveHour(10, std::nullopt, "seven_day", "Weekly")};
    entry.updatedAt = base() - 2h;
    PlanUsageSection section(Provider::claude, entry, base());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&section);
    ASSERT_TRUE(iface);
    // One header and two windows.
    ASSERT_EQ(iface->childCount(), 3);
    const auto name = [&](int i) { return iface->child(i)->text(QAccessible::Name); };
    const auto detail = [&](int i) { return iface->child(i)->text(QAccessible::Description); };
    EXPECT_EQ(name(0), QStringLiteral("Claude"));
    // The reading is two hours old, past the 15 minutes, so the age follows the plan.
    EXPECT_EQ(detail(0), QStringLiteral("Max, Updated 2h ago"));
    EXPECT_EQ(name(1), QStringLiteral("5-hour"));
    EXPECT_TRUE(detail(1).startsWith(QStringLiteral("2h 30m \u00b7 "))) << detail(1).toStdString();
    // Start and end are compared separately, because the reset text in between goes on after the
    // dot with wording this test leaves open.
    EXPECT_TRUE(detail(1).endsWith(QStringLiteral(", 60% used, At this pace, runs out in 1h 40m"))) << detail(1).toStdString();
    EXPECT_EQ(name(2), QStringLiteral("Weekly"));
    EXPECT_EQ(detail(2), QStringLiteral("10% used"));
    // A rectangle's bottom is its last row of pixels, so this allows elements to touch but not to
    // overlap.
    EXPECT_LT(iface->child(0)->rect().bottom(), iface->child(1)->rect().top());
    EXPECT_LT(iface->child(1)->rect().bottom(), iface->child(2)->rect().top());

    // With no usage yet, one message row stands in for the windows, which makes two elements with
    // the header. The failed flag decides which message it is.
    for (const bool failed : {false, true}) {
        PlanUsageEntry waiting;
        waiting.failed = failed;
        PlanUsageSection empty(Provider::chatGPT, waiting, base());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&empty);
        ASSERT_EQ(list->childCount(), 2);
        EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("ChatGPT"));
        EXPECT_EQ(list->child(1)->text(QAccessible::Name),
                  failed ? QStringLiteral("Couldn't read usage") : QStringLiteral("Checking usage…"));
    }
}

// Stands in for the Codex client. It counts as trackable exactly when a reading is set, and it
// answers within the call, so no waiting is needed.
class FakeChatGPT final : public ChatGPTUsageSource {
public:
    bool isTrackable() const override { return reading.has_value(); }
    bool isStarting() const override { return false; }
    // Dereferences the reading, so it must not be called while the source is untrackable.
    void readUsage(CancellationToken, std::function<void(PlanUsageReading)> done) override { done(*reading); }
    void consumeResetCredit(const PlanUsage::ResetCredit&,
                            std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done) override
    {
        done(PlanUsage::ResetOutcome::reset);
    }
    // Both callbacks are dropped, so the fake can't announce a change. After setting a reading, a
    // test has to call providersChanged() on the coordinator itself.
    void setOnUsage(std::function<void(const PlanUsage&, Duration)>) override {}
    void setOnChange(std::function<void()>) override {}
    std::optional<PlanUsageReading> reading;
};

// Wires a real monitor and coordinator to the fakes. A tray made in a test body is destroyed
// before these members, as it needs the coordinator to outlive it.
class PlanUsageTrayTest : public ::testing::Test {
protected:
    PlanUsageTrayTest()
    {
        PlanUsageMonitor::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.scheduler = &scheduler;
        // Elapsed time comes from the same manual clock as the date, so the two can't drift apart.
        dependencies.continuousNow = [this] { return clock.elapsed(); };
        dependencies.observeSleep = nullptr;
        monitor = std::make_unique<PlanUsageMonitor>(dependencies);
        PlanUsageCoordinator::Host host;
        host.aiEnabled = [] { return true; };
        host.usageMenuBarEnabled = [] { return true; };
        host.usageAlertsEnabled = [] { return false; };
        // The status and the reading are fetched from the fixture at each call, so a test can
        // change them after the coordinator exists.
        host.claudeStatus = [this] { return claude; };
        host.readClaudeUsage = [this](CancellationToken, std::function<void(PlanUsageReading)> done) {
            done(claudeReading);
        };
        host.showAISettings = [this](const QString& section) { sections.push_back(section); };
        host.chatGPT = &chatGPT;
        // A tray the coordinator makes through this is separate from the one a test creates and
        // inspects.
        host.makeMenuBar = [](PlanUsageCoordinator& coordinator) { return std::make_unique<PlanUsageTray>(coordinator); };
        coordinator = std::make_unique<PlanUsageCoordinator>(*monitor, host);
    }

    // Gives Claude a ready phase, an executable and one model. The tests that expect a Claude
    // reading call it before start().
    void readyClaude()
    {
        claude.phase = InstalledAIStatus::Phase::ready();
        claude.executable = QStringLiteral("/usr/bin/claude");
        claude.models = {InstalledAIModel {}};
    }
    QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            // A section header is a separator with a title.
            texts << (action->isSeparator() ? QStringLiteral("-") + action->text() : action->text());
        return texts;
    }

    // Declaration order matters: the monitor holds pointers to the clock and scheduler, and the
    // coordinator refers to the monitor, so each must be destroyed before what it uses.
    testing::ManualClock clock {base()};
    testing::ManualScheduler scheduler {clock};
    FakeChatGPT chatGPT;
    std::unique_ptr<PlanUsageMonitor> monitor;
    std::unique_ptr<PlanUsageCoordinator> coordinator;
    InstalledAIStatus claude;
    // Reads fail unless a test provides a reading.
    PlanUsageReading claudeReading = PlanUsageReading::failed();
    std::vector<QString> sections;
};

TEST_F(PlanUsageTrayTest, PlaceholderMenuPinsAndTooltip)
{
    // Created before start(), so it has to pick up the later reading through its signals.
    PlanUsageTray alone(*coordinator);
    EXPECT_EQ(alone.statusItem()->toolTip(), QStringLiteral("AI Usage"));
    EXPECT_EQ(PlanUsagePopup::placeholder(*coordinator), std::make_pair(QStringLiteral("Turn On Claude or Codex…"), true));
    // No notification is needed here, as placeholder() asks for the status at the time of the
    // call.
    claude.phase = InstalledAIStatus::Phase::checking();
    EXPECT_EQ(PlanUsagePopup::placeholder(*coordinator).first, QStringLiteral("Checking usage…"));
    readyClaude();
    EXPECT_EQ(PlanUsagePopup::placeholder(*coordinator), std::make_pair(QStringLiteral("No plan limits to show"), false));
    // With no reading there is no reset item and no pin chooser, and no stray separator either.
    EXPECT_EQ(menuTexts(alone.menu()), (QStringList {QStringLiteral("Refresh"), QStringLiteral("AI Settings…")}));

    claudeReading = PlanUsageReading::of(PlanUsage {QStringLiteral("Max"), {fiveHour(42, 2h), fiveHour(90, 50h, "seven_day", "Weekly")}, std::nullopt});
    coordinator->start();
    scheduler.runDue();
    // With no pin set, the most used window is shown: 90% over 42%.
    EXPECT_EQ(alone.statusItem()->toolTip(), QStringLiteral("Claude Weekly: 90% used"));
    // The menu isn't open, so update() left it alone. This call does what opening it would do.
    alone.rebuildMenu();
    EXPECT_EQ(menuTexts(alone.menu()),
              (QStringList {QStringLiteral("Show in System Tray"), QStringLiteral("Refresh"), QStringLiteral("AI Settings…")}));
    // The reading has no reset credit, so the pin chooser comes first.
    QMenu* pins = alone.menu()->actions().first()->menu();
    ASSERT_TRUE(pins);
    EXPECT_EQ(menuTexts(pins), (QStringList {QStringLiteral("Most Used"), QStringLiteral("-Claude"), QStringLiteral("5-hour"),
                                             QStringLiteral("Weekly")}));
    EXPECT_TRUE(pins->actions()[0]->isChecked());
    // Index 2 is the 5-hour window, after "Most Used" and the section header. Triggering it sets
    // the pin, and the resulting signal updates the tooltip without a new reading.
    pins->actions()[2]->trigger();
    EXPECT_EQ(coordinator->pin(), PlanUsagePin::window(Provider::claude, QStringLiteral("five_hour")));
    EXPECT_EQ(alone.statusItem()->toolTip(), QStringLiteral("Claude 5-hour: 42% used")) << "the pin wins over the most used";
    EXPECT_TRUE(alone.menu()->toolTipsVisible()) << "the reset item's count is its tooltip";
}

// A click on the item opens the usage popup beside it; the desktop opening the menu does not.
TEST_F(PlanUsageTrayTest, AClickOnTheItemOpensThePopup)
{
    auto item = std::make_unique<MemoryStatusItem>(StatusItemIdentity {});
    // The tray takes ownership of the item, so a reference is kept to drive it. It is valid as
    // long as the tray lives.
    MemoryStatusItem& shown = *item;
    PlanUsageTray tray(*coordinator, std::move(item));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.menu(), tray.menu());
    EXPECT_EQ(shown.toolTip(), QStringLiteral("AI Usage"));
    shown.activate(StatusItem::Activation::context);
    // The popup is created on first use, so a null pointer proves that it was never opened.
    EXPECT_FALSE(tray.popup());
    shown.activate(StatusItem::Activation::trigger);
    ASSERT_TRUE(tray.popup());
    EXPECT_TRUE(tray.popup()->isVisible());
}

// A window title from the provider reads as it is in the pin menu: its "&" marks no key.
TEST_F(PlanUsageTrayTest, AnAmpersandInAWindowTitleReadsAsItIs)
{
    PlanUsageTray tray(*coordinator);
    readyClaude();
    claudeReading = PlanUsageReading::of(
        PlanUsage {QStringLiteral("Max"), {fiveHour(42, 2h), fiveHour(90, 50h, "seven_day_rd", "R&D Weekly")}, std::nullopt});
    coordinator->start();
    scheduler.runDue();
    tray.rebuildMenu();
    QMenu* pins = tray.menu()->actions().first()->menu();
    ASSERT_TRUE(pins);
    QAction* row = pins->actions().last();
    // The icon text is the action's text with key markers removed. Had the title gone in
    // unescaped, the "&" would be lost and this would read "RD Weekly".
    EXPECT_EQ(row->iconText(), QStringLiteral("R&D Weekly")) << row->text().toStdString();
    row->trigger();
    // The pin is made from the window's id, so escaping the title for the menu has no effect on
    // it.
    EXPECT_EQ(coordinator->pin(), PlanUsagePin::window(Provider::claude, QStringLiteral("seven_day_rd")));
}

// An open popup that says "Checking usage…" says what holds once the check is over, though no
// reading arrived.
TEST_F(PlanUsageTrayTest, AnOpenPopupFollowsTheAgentsChecks)
{
    PlanUsageTray tray(*coordinator);
    // Set before the popup opens. The coordinator isn't started, so no entry exists and the
    // placeholder is what shows.
    claude.phase = InstalledAIStatus::Phase::checking();
    tray.showPopup();
    ASSERT_TRUE(tray.popup());
    const auto shown = [&] {
        QStringList texts;
        // Finds just the current button, because a rebuild deletes the old one at once. A deferred
        // delete would leave both texts in the list.
        for (QPushButton* button : tray.popup()->findChildren<QPushButton*>())
            texts << button->text();
        return texts;
    };
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Checking usage…")});
    claude.phase = InstalledAIStatus::Phase::notInstalled();
    // The popup is visible, so this notification alone must rebuild it; no entry has changed.
    coordinator->providersChanged();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Turn On Claude or Codex…")});
    tray.popup()->hide();
}

TEST_F(PlanUsageTrayTest, PopupScreenshots)
{
    readyClaude();
    PlanUsageTray tray(*coordinator);
    claudeReading = PlanUsageReading::of(
        PlanUsage {QStringLiteral("Max"), {fiveHour(60, 2h + 30min), fiveHour(84, 50h, "seven_day", "Weekly")}, std::nullopt});
    coordinator->start();
    scheduler.runDue();
    // ChatGPT comes through the Codex client's narrow interface, faked here.
    chatGPT.reading = PlanUsageReading::of(
        PlanUsage {QStringLiteral("Plus"), {fiveHour(97, 1h, "codex/primary"), fiveHour(12, 100h, "codex/secondary", "Weekly")},
                   PlanUsage::ResetCredit {QStringLiteral("c"), 2}});
    // Makes the coordinator look at the providers again, now that ChatGPT has a reading; the
    // scheduler then runs the read.
    coordinator->providersChanged();
    scheduler.runDue();
    // Both providers must be in before the menu and popup are examined, or the later failures
    // would be hard to read.
    ASSERT_EQ(monitor->entries().size(), 2u);

    tray.rebuildMenu();
    // A reset credit puts its item ahead of the pin chooser, and the 2 in the credit shows up in
    // the tooltip.
    ASSERT_EQ(tray.menu()->actions().first()->text(), QStringLiteral("Reset ChatGPT Limits…"));
    EXPECT_EQ(tray.menu()->actions().first()->toolTip(), QStringLiteral("2 free resets available"));

    const QString folder = testing::screenshotFolder(QStringLiteral("plan_usage_popup"));
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xf4, 0xf4, 0xf5));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : QColor(0x1d, 0x1d, 0x1f));
        // A fresh popup for each look, built directly from the coordinator and never shown. It
        // therefore has to fill its own background and be sized by hand before it is grabbed.
        PlanUsagePopup popup(*coordinator);
        popup.setPalette(palette);
        popup.setAutoFillBackground(true);
        popup.adjustSize();
        EXPECT_EQ(popup.findChildren<PlanUsageSection*>().size(), 2u);
        const QImage shot = popup.grab().toImage();
        // Loose bounds that catch a collapsed or blank picture. The image isn't compared with a
        // stored one, but saved for viewing.
        EXPECT_GT(shot.height(), 150);
        EXPECT_GT(testing::distinctColours(shot), 20);
        EXPECT_TRUE(shot.save(folder + (dark ? "/popup_dark.png" : "/popup_light.png")));
    }

    // The tray's own popup must hold the same two sections as those built directly above.
    tray.showPopup();
    ASSERT_TRUE(tray.popup());
    EXPECT_EQ(tray.popup()->findChildren<PlanUsageSection*>().size(), 2u);
    tray.popup()->hide();
}

} // namespace
} // namespace kv
