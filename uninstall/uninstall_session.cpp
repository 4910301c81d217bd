/*
 * Drives one uninstall run at a time: start clears the old run and has the plan worked out through
 * post, then finishDiscovery publishes it with its ticked rows and has the folders measured. A run
 * has a number and a cancellation token; reset replaces both, so late answers of an older run are
 * dropped. The work itself uses copies and shared results, and the answers alone write to the
 * members. The selection has a value just while the state is ready.
 */
#include "uninstall/uninstall_session.h"

#include "core/signposts.h"
#include "platform/async.h"

#include <QDir>

namespace kv::uninstall {

UninstallSession::UninstallSession() : UninstallSession(Environment{}) {}

UninstallSession::UninstallSession(Environment environment) : m_environment(std::move(environment)) {}

UninstallSession::~UninstallSession() { m_cancel.cancel(); }

// With offMain set, the work must be finished when that call returns, since the answer runs
// straight after it; start then returns with the search done.
void UninstallSession::post(std::function<void()> work, std::function<void()> back)
{
    if (m_environment.offMain) {
        m_environment.offMain(std::move(work));
        back();
        return;
    }
    runOffMain(m_answers.get(), std::move(work), std::move(back), m_cancel.token());
}

void UninstallSession::setState(UninstallSessionState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    m_observers.notify();
}

void UninstallSession::setTrashing(bool trashing)
{
    if (trashing == m_isTrashing)
        return;
    m_isTrashing = trashing;
    m_observers.notify();
}

void UninstallSession::start(const AppEntry& entry, const QStringList& otherNames, const QStringList& otherBundleIDs,
                             bool isTargetRunning)
{
    // Observers may be told twice: of the idle state by reset, then of scanning.
    reset();
    m_app = entry;
    m_state = {UninstallSessionState::Kind::scanning, {}, {}};
    m_observers.notify();
    const std::uint64_t run = ++m_run;

    DiscoveryInput input;
    input.folders = m_environment.folders ? m_environment.folders() : UninstallFolders::fromEnvironment();
    input.otherNames = otherNames;
    input.otherBundleIDs = otherBundleIDs;
    input.isTargetRunning = isTargetRunning;
    input.ownBundleID = m_environment.ownBundleID;
    input.ownBundlePath = m_environment.ownBundlePath;
    input.packageOf = m_environment.packageOf;
    const CancellationToken token = m_cancel.token();
    // Starts as cancelled, which finishDiscovery ignores, so an answer without a result changes
    // nothing. The shared pointer keeps it alive for both the work and the answer.
    auto outcome = std::make_shared<std::expected<UninstallPlan, ScanFailure>>(std::unexpected(ScanFailure::cancelled));
    post(
        [input = std::move(input), entry, searchPath = m_environment.searchPath, token, outcome]() mutable {
            const SignpostInterval interval = beginSignpostInterval("UninstallScanner.discover");
            // Reading the entry's file and looking its program up in the search path touch the
            // disk, so the target is made here too.
            input.target = targetFromDesktopEntry(entry.url.toLocalFile(), entry.bundleID, entry.name, input.folders.home,
                                                  searchPath);
            *outcome = discover(input, token);
            endSignpostInterval("UninstallScanner.discover", interval);
        },
        [this, run, outcome] { finishDiscovery(run, std::move(*outcome)); });
}

void UninstallSession::finishDiscovery(std::uint64_t run, std::expected<UninstallPlan, ScanFailure> outcome)
{
    if (run != m_run || m_state.kind != UninstallSessionState::Kind::scanning)
        return;
    if (!outcome) {
        if (outcome.error() == ScanFailure::cancelled)
            return;
        setState({UninstallSessionState::Kind::failed, {}, scanFailureMessage(outcome.error())});
        return;
    }
    std::set<QString> checked;
    for (const UninstallCandidate& candidate : outcome->candidates)
        if (candidate.checkedByDefault())
            checked.insert(candidate.path);
    // Set directly and not through setState, so that the plan and its selection become visible in
    // one notification. The ticks were collected above, before the plan is moved.
    m_state = {UninstallSessionState::Kind::ready, std::move(*outcome), {}};
    m_selection = std::move(checked);
    m_observers.notify();
    measure(run);
}

void UninstallSession::measure(std::uint64_t run)
{
    // Rows with a size are skipped, which leaves the folders. Each folder is its own piece of
    // work, so sizes arrive one by one, with a notification for each.
    for (const UninstallCandidate& candidate : m_state.plan.candidates) {
        if (candidate.size)
            continue;
        const CancellationToken token = m_cancel.token();
        auto size = std::make_shared<std::optional<MeasuredSize>>();
        post(
            [path = candidate.path, token, size] {
                const SignpostInterval interval = beginSignpostInterval("UninstallScanner.measure");
                *size = measureFolder(path, kMeasureItemLimit, token);
                endSignpostInterval("UninstallScanner.measure", interval);
            },
            [this, run, path = candidate.path, size] {
                // An empty size means that the walk was cancelled; the row then stays unmeasured.
                if (run != m_run || !*size || m_state.kind != UninstallSessionState::Kind::ready)
                    return;
                m_state.plan.setSize(path, **size);
                m_observers.notify();
            });
    }
}

void UninstallSession::reset()
{
    // Work still running for the old run finishes unseen.
    m_cancel.cancel();
    // The old source has been cancelled, so the next run gets a new one. The new number stops
    // answers already on their way.
    m_cancel = CancellationSource();
    ++m_run;
    const bool changed = m_state.kind != UninstallSessionState::Kind::idle || m_selection || m_app;
    m_state = {};
    m_selection.reset();
    m_app.reset();
    if (changed)
        m_observers.notify();
}

void UninstallSession::toggle(const QString& path)
{
    if (m_state.kind != UninstallSessionState::Kind::ready || !m_selection)
        return;
    // Taking a tick away needs no check. Setting one looks the path up in the plan, so an unknown
    // or locked path leaves the selection as it was, though observers are still told.
    if (m_selection->contains(path)) {
        m_selection->erase(path);
    } else {
        const auto& candidates = m_state.plan.candidates;
        const bool removable = std::any_of(candidates.begin(), candidates.end(), [&](const UninstallCandidate& c) {
            return c.path == path && c.protection == UninstallProtection::removable;
        });
        if (removable)
            m_selection->insert(path);
    }
    m_observers.notify();
}

// A selection exists only in the ready state, so the state needs no check of its own here.
bool UninstallSession::canTrash() const { return m_selection && !m_selection->empty() && !m_isTrashing; }

std::vector<UninstallCandidate> UninstallSession::selectedCandidates() const
{
    if (m_state.kind != UninstallSessionState::Kind::ready || !m_selection)
        return {};
    return m_state.plan.selectedCandidates(*m_selection);
}

std::int64_t UninstallSession::selectedBytes() const
{
    if (m_state.kind != UninstallSessionState::Kind::ready || !m_selection)
        return 0;
    return m_state.plan.selectedBytes(*m_selection);
}

} // namespace kv::uninstall
