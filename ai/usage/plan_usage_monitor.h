#pragma once
// Keeps the latest plan-usage reading of each tracked provider and decides when each is read
// again: on request, every 180 seconds while the computer is awake, never twice at once per
// provider and, unless forced, not within 30 seconds of the last read. It knows neither how a
// reading is made nor which providers matter: the coordinator supplies both.
//
// Ordering is settled by data: one read per provider, forced requests during a read coalesced
// into one read after it, and results older than the last applied one never applied over it.
//
// Threads: main thread. The clock and scheduler must outlive the monitor.

#include "ai/usage/plan_usage.h"
#include "platform/boottime_wait.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// The system's will-sleep and did-wake notices while the object lives.
class SleepNotices {
public:
    virtual ~SleepNotices() = default;
    // On Linux: logind's PrepareForSleep on the system bus (true before sleep, false after wake);
    // without a system bus nothing is ever reported.
    static std::unique_ptr<SleepNotices> logind(std::function<void()> willSleep, std::function<void()> didWake);
};

class PlanUsageMonitor : public QObject {
    Q_OBJECT
public:
    using Provider = PlanUsage::Provider;
    // Makes one reading; `done` is called at most once, on the main thread. A cancelled read's
    // `done` may still be called and is then ignored.
    using Reader = std::function<void(Provider, CancellationToken, std::function<void(PlanUsageReading)> done)>;
    using OnChange = std::function<void(Provider, const std::optional<PlanUsage>& previous, const PlanUsage& current)>;
    using SleepObserver =
        std::function<std::unique_ptr<SleepNotices>(std::function<void()> willSleep, std::function<void()> didWake)>;

    static constexpr Duration pollInterval = std::chrono::seconds(180);
    static constexpr Duration minimumReadSpacing = std::chrono::seconds(30);

    struct Dependencies {
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        std::function<Duration()> continuousNow = continuousClockNow;
        SleepObserver observeSleep = SleepNotices::logind;
    };

    explicit PlanUsageMonitor(Dependencies dependencies, QObject* parent = nullptr);
    ~PlanUsageMonitor() override;

    const std::map<Provider, PlanUsageEntry>& entries() const { return m_entries; }
    bool isRunning() const { return m_running; }
    bool isAsleep() const { return m_asleep; }
    // The wall clock that dates the readings; the views measure ages against it too.
    const Clock& clock() const { return *m_dependencies.clock; }

    // The providers to track, asked anew each time; their order is the order of reads.
    void setProviders(std::function<std::vector<Provider>()> providers);
    // Until set, every read fails at once.
    void setReader(Reader reader);
    void setOnChange(OnChange onChange);

    // Reads nothing by itself; the first reads come from the next refresh.
    void start();
    // Stops reads, the poll and the sleep observation, and forgets everything.
    void stop();
    // Reads every tracked provider and restarts the 180-second poll.
    void refresh(bool force);
    // Reads one provider if it is tracked; the poll is left as it is.
    void refreshProvider(Provider provider, bool force);
    // A usage read elsewhere (ChatGPT's pushes), begun at the continuous instant `startedAt`.
    void accept(const PlanUsage& usage, Provider provider, Duration startedAt);

Q_SIGNALS:
    void entriesChanged();

private:
    struct Read {
        CancellationSource cancel;
        Scheduler::TaskId task = 0;
        bool refreshAgain = false;
    };

    std::vector<Provider> trackedProviders() const;
    bool isTracked(Provider provider) const;
    void read(Provider provider, bool force);
    void finishRead(Provider provider, const PlanUsageReading& reading, Duration startedAt);
    bool isCurrent(Provider provider, Duration startedAt) const;
    void store(const PlanUsage& usage, Provider provider, Duration startedAt);
    void forget(Provider provider);
    void schedulePoll();
    void cancelRead(Read& read);
    void setEntries(std::map<Provider, PlanUsageEntry> entries);
    void willSleep();
    void didWake();

    Dependencies m_dependencies;
    std::map<Provider, PlanUsageEntry> m_entries;
    std::function<std::vector<Provider>()> m_providers;
    Reader m_reader;
    OnChange m_onChange;
    bool m_running = false;
    bool m_asleep = false;
    std::map<Provider, Read> m_reads;
    std::map<Provider, Duration> m_lastRead;
    std::map<Provider, Duration> m_latestResult;
    ScheduledTask m_poll;
    std::unique_ptr<SleepNotices> m_sleepObserver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
