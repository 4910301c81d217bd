#include "hotkeys/secure_input_monitor.h"

#include "testing/event_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kv {
namespace {

// A source whose state the test sets, and that sends notices when told (from any thread).
class FakeSource final : public SecureInputSource {
public:
    std::atomic<bool> enabled = false;
    bool tells = true;
    int asked = 0;
    std::function<void()> notify;

    bool isSecureInputEnabled() override
    {
        ++asked;
        return enabled;
    }
    Subscription observeChanges(std::function<void()> callback) override
    {
        if (!tells)
            return {};
        notify = std::move(callback);
        return Subscription([this] { notify = nullptr; });
    }
};

struct MonitorFixture : ::testing::Test {
    FakeSource source;
    std::vector<bool> changes;
    SecureInputMonitor monitor{&source};
    void SetUp() override
    {
        monitor.onChange = [this](bool on) { changes.push_back(on); };
    }
    // Runs the re-checks the notices queued.
    void settle() { QCoreApplication::processEvents(); }
};

TEST_F(MonitorFixture, StartReportsOnlyAStateThatIsOn)
{
    monitor.start();
    EXPECT_TRUE(changes.empty());
    source.enabled = true;
    SecureInputMonitor second(&source);
    second.onChange = [this](bool on) { changes.push_back(on); };
    second.start();
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(second.isActive());
}

TEST_F(MonitorFixture, NoticesFromAnotherThreadReportEachRealChangeOnce)
{
    monitor.start();
    ASSERT_TRUE(source.notify);
    source.enabled = true;
    // Two notices for one change, from a thread of the source's own.
    std::thread([&] {
        source.notify();
        source.notify();
    }).join();
    EXPECT_TRUE(testing::waitUntil([&] { return !changes.empty(); }));
    settle();
    EXPECT_EQ(changes, std::vector<bool>{true});

    // A notice whose state did not change calls nothing; the change back is told.
    source.notify();
    settle();
    EXPECT_EQ(changes, std::vector<bool>{true});
    source.enabled = false;
    source.notify();
    settle();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(MonitorFixture, ASourceThatCannotTellIsReadOnlyAtStart)
{
    source.tells = false;
    monitor.start();
    EXPECT_FALSE(monitor.isListening());
    source.enabled = true;
    settle();
    EXPECT_TRUE(changes.empty());
    monitor.start();
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(MonitorFixture, AQueuedRecheckDiesWithTheMonitor)
{
    auto doomed = std::make_unique<SecureInputMonitor>(&source);
    int calls = 0;
    doomed->onChange = [&](bool) { ++calls; };
    doomed->start();
    source.enabled = true;
    source.notify(); // queued, not run yet
    doomed.reset();
    EXPECT_FALSE(source.notify); // the subscription ended with it
    settle();
    EXPECT_EQ(calls, 0);
}

TEST(SecureInputMonitorTest, WithoutASourceItIsNeverActive)
{
    SecureInputMonitor monitor;
    bool called = false;
    monitor.onChange = [&](bool) { called = true; };
    monitor.start();
    EXPECT_FALSE(monitor.isActive());
    EXPECT_FALSE(called);
}

} // namespace
} // namespace kv
