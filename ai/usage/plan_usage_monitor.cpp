/*
 * Runs the reads of each provider's plan usage and keeps the table of entries that views show. A
 * refresh goes through read, which registers the read and schedules the reader; the answer comes
 * back through finishRead, which drops it, applies it or reads again. Usages pushed from outside
 * enter through accept and meet the same store step. Every change to the table passes through
 * setEntries, which signals only real differences. Callbacks hold a weak reference to m_alive, so
 * one that fires after destruction does nothing.
 */
#include "ai/usage/plan_usage_monitor.h"

#include <algorithm>

namespace kv {

PlanUsageMonitor::PlanUsageMonitor(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    m_poll.setScheduler(*m_dependencies.scheduler);
}

PlanUsageMonitor::~PlanUsageMonitor()
{
    *m_alive = false;
    for (auto& [provider, read] : m_reads)
        cancelRead(read);
}

void PlanUsageMonitor::setProviders(std::function<std::vector<Provider>()> providers)
{
    m_providers = std::move(providers);
}

void PlanUsageMonitor::setReader(Reader reader)
{
    m_reader = std::move(reader);
}

void PlanUsageMonitor::setOnChange(OnChange onChange)
{
    m_onChange = std::move(onChange);
}

// A second call returns early and keeps the present sleep observer. Without an observeSleep
// function the monitor still runs, but never counts as asleep.
void PlanUsageMonitor::start()
{
    if (m_running)
        return;
    m_running = true;
    if (!m_dependencies.observeSleep)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_sleepObserver = m_dependencies.observeSleep(
        [this, alive] {
            if (alive.lock() && *alive.lock())
                willSleep();
        },
        [this, alive] {
            if (alive.lock() && *alive.lock())
                didWake();
        });
}

// Reads are cancelled before their records are cleared, because cancelRead needs the token source
// and task id held there. The table is emptied last, so a slot that reacts to the signal finds the
// monitor already stopped.
void PlanUsageMonitor::stop()
{
    m_running = false;
    m_asleep = false;
    m_poll.cancel();
    for (auto& [provider, read] : m_reads)
        cancelRead(read);
    m_reads.clear();
    m_lastRead.clear();
    m_latestResult.clear();
    m_sleepObserver.reset();
    setEntries({});
}

void PlanUsageMonitor::refresh(bool force)
{
    if (!m_running || m_asleep)
        return;
    const std::vector<Provider> tracked = trackedProviders();
    std::vector<Provider> gone;
    // m_lastRead is the list of known providers, since both read and accept write to it. Those to
    // drop are collected first because forget erases from this same map.
    for (const auto& [provider, instant] : m_lastRead)
        if (std::find(tracked.begin(), tracked.end(), provider) == tracked.end())
            gone.push_back(provider);
    for (Provider provider : gone)
        forget(provider);
    for (Provider provider : tracked)
        read(provider, force);
    // The poll is armed again even when nothing is tracked or every read was skipped, so a
    // provider that joins later is picked up.
    schedulePoll();
}

void PlanUsageMonitor::refreshProvider(Provider provider, bool force)
{
    if (!m_running || m_asleep || !isTracked(provider))
        return;
    read(provider, force);
}

void PlanUsageMonitor::accept(const PlanUsage& usage, Provider provider, Duration startedAt)
{
    // Sleep is not checked here: a push needs no read of its own, so it is stored even while
    // asleep.
    if (!m_running || !isTracked(provider) || !isCurrent(provider, startedAt))
        return;
    // Spacing counts from the push's arrival, while ordering in store uses the instant it began.
    m_lastRead[provider] = m_dependencies.continuousNow();
    store(usage, provider, startedAt);
}

std::vector<PlanUsage::Provider> PlanUsageMonitor::trackedProviders() const
{
    return m_providers ? m_providers() : std::vector<Provider> {};
}

bool PlanUsageMonitor::isTracked(Provider provider) const
{
    const std::vector<Provider> tracked = trackedProviders();
    return std::find(tracked.begin(), tracked.end(), provider) != tracked.end();
}

void PlanUsageMonitor::read(Provider provider, bool force)
{
    if (auto inFlight = m_reads.find(provider); inFlight != m_reads.end()) {
        // The running read is not cancelled. finishRead sees the flag, drops that reading and
        // starts one new read, however many forced requests came in.
        if (force)
            inFlight->second.refreshAgain = true;
        return;
    }
    const Duration now = m_dependencies.continuousNow();
    // A gap of exactly 30 s is enough: 29 s returns here, 30 s reads.
    if (!force)
        if (auto last = m_lastRead.find(provider); last != m_lastRead.end() && now - last->second < minimumReadSpacing)
            return;
    // Set at the start and not at the answer, so a failed read also holds back the next unforced
    // one.
    m_lastRead[provider] = now;

    // Changes are made on a copy because setEntries compares it with the current table; an edit in
    // place would look equal and send no signal. On a first read this creates an entry without
    // usage.
    std::map<Provider, PlanUsageEntry> entries = m_entries;
    entries[provider].isRefreshing = true;
    setEntries(std::move(entries));

    Read& record = m_reads[provider];
    record = Read {};
    const CancellationToken token = record.cancel.token();
    std::weak_ptr<bool> alive = m_alive;
    // The reader starts on the next turn of the loop, like any other task, so a reader that
    // answers at once still finds its read registered.
    record.task = m_dependencies.scheduler->schedule(Duration::zero(), [this, alive, token, provider, now] {
        if (token.isCancelled())
            return;
        // Shared by all copies of the callback, so a second answer is ignored whichever copy makes
        // it.
        auto answered = std::make_shared<bool>(false);
        auto done = [this, alive, token, provider, now, answered](PlanUsageReading reading) {
            const auto live = alive.lock();
            if (*answered || !live || !*live || token.isCancelled())
                return;
            *answered = true;
            finishRead(provider, reading, now);
        };
        if (m_reader)
            m_reader(provider, token, std::move(done));
        else
            done(PlanUsageReading::failed());
    });
}

void PlanUsageMonitor::finishRead(Provider provider, const PlanUsageReading& reading, Duration startedAt)
{
    auto inFlight = m_reads.find(provider);
    if (inFlight == m_reads.end())
        return;
    // The flag is copied before the record goes. The record must be gone before read runs, which
    // would otherwise take this read as still in flight, and before store, which derives
    // isRefreshing from it.
    const bool refreshAgain = inFlight->second.refreshAgain;
    m_reads.erase(inFlight);

    if (!isTracked(provider)) {
        forget(provider);
        return;
    }
    const auto stopRefreshing = [this, provider] {
        if (!m_entries.contains(provider))
            return;
        std::map<Provider, PlanUsageEntry> entries = m_entries;
        entries[provider].isRefreshing = false;
        setEntries(std::move(entries));
    };
    // While asleep no new read starts, even if one was asked for; didWake forces one for each
    // tracked provider.
    if (refreshAgain || m_asleep) {
        if (m_asleep)
            stopRefreshing();
        else
            read(provider, true);
        return;
    }
    if (!isCurrent(provider, startedAt)) {
        stopRefreshing();
        return;
    }
    switch (reading.kind) {
    case PlanUsageReading::Kind::usage:
        store(*reading.usage, provider, startedAt);
        break;
    case PlanUsageReading::Kind::unavailable: {
        // Recorded like a usage, so an older result arriving later cannot bring the entry back.
        m_latestResult[provider] = startedAt;
        std::map<Provider, PlanUsageEntry> entries = m_entries;
        entries.erase(provider);
        setEntries(std::move(entries));
        break;
    }
    case PlanUsageReading::Kind::failed:
        // A failure keeps the last usage and leaves m_latestResult alone, as it says nothing newer
        // about the plan.
        if (m_entries.contains(provider)) {
            std::map<Provider, PlanUsageEntry> entries = m_entries;
            entries[provider].isRefreshing = false;
            entries[provider].failed = true;
            setEntries(std::move(entries));
        }
        break;
    }
}

bool PlanUsageMonitor::isCurrent(Provider provider, Duration startedAt) const
{
    auto latest = m_latestResult.find(provider);
    // Equal instants count as current. With a push begun at 5 s applied, a read begun at 0 s is
    // refused.
    return latest == m_latestResult.end() || startedAt >= latest->second;
}

void PlanUsageMonitor::store(const PlanUsage& usage, Provider provider, Duration startedAt)
{
    m_latestResult[provider] = startedAt;
    std::optional<PlanUsage> previous;
    if (auto entry = m_entries.find(provider); entry != m_entries.end())
        previous = entry->second.usage;
    std::map<Provider, PlanUsageEntry> entries = m_entries;
    // A push can arrive during a read, in which case the entry stays marked as refreshing.
    entries[provider] = PlanUsageEntry {usage, m_dependencies.clock->now(), m_reads.contains(provider), false};
    setEntries(std::move(entries));
    if (m_onChange)
        m_onChange(provider, previous, usage);
}

void PlanUsageMonitor::forget(Provider provider)
{
    if (auto inFlight = m_reads.find(provider); inFlight != m_reads.end()) {
        cancelRead(inFlight->second);
        m_reads.erase(inFlight);
    }
    // With both instants erased, a provider that is tracked again is read at once, without force.
    m_lastRead.erase(provider);
    m_latestResult.erase(provider);
    std::map<Provider, PlanUsageEntry> entries = m_entries;
    entries.erase(provider);
    setEntries(std::move(entries));
}

void PlanUsageMonitor::schedulePoll()
{
    std::weak_ptr<bool> alive = m_alive;
    m_poll.arm(pollInterval, [this, alive] {
        const auto live = alive.lock();
        if (live && *live)
            refresh(true);
    });
}

void PlanUsageMonitor::cancelRead(Read& read)
{
    // The token reaches a reader that has already started; cancelling the task stops one that has
    // not. Callers remove the record themselves.
    read.cancel.cancel();
    m_dependencies.scheduler->cancel(read.task);
}

void PlanUsageMonitor::setEntries(std::map<Provider, PlanUsageEntry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void PlanUsageMonitor::willSleep()
{
    // Reads in flight go on, but finishRead drops what they bring while this flag is set.
    m_asleep = true;
    m_poll.cancel();
}

void PlanUsageMonitor::didWake()
{
    if (!m_asleep)
        return;
    m_asleep = false;
    refresh(true);
}

} // namespace kv
