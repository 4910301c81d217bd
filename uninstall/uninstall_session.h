#pragma once
// One run of the uninstaller, one per process: which application is examined, the search and
// its plan, the checked files, and whether a removal is under way. The search and the folder
// sizes are worked out off the main thread; results are applied here, on the main thread, and
// only while the run that asked for them is still the current one.

#include "launcher/app_entry.h"
#include "platform/cancellation.h"
#include "platform/observable.h"
#include "uninstall/uninstall_scanner.h"

#include <QObject>

#include <memory>

namespace kv::uninstall {

struct UninstallSessionState {
    enum class Kind { ready, failed, idle, scanning };
    Kind kind = Kind::idle;
    UninstallPlan plan;   // ready
    QString message;      // failed
    friend bool operator==(const UninstallSessionState&, const UninstallSessionState&) = default;
};

class UninstallSession {
public:
    // What a search needs beside the application: the user's folders, this program's own
    // identity, the program search path and the package lookup. Read at each start.
    struct Environment {
        std::function<UninstallFolders()> folders = &UninstallFolders::fromEnvironment;
        std::optional<QString> ownBundleID;
        QString ownBundlePath;
        QStringList searchPath;
        std::function<std::optional<QString>(const QString&)> packageOf;
        // Runs the search and the measurements; the session's own threads when empty. Tests
        // run them inline.
        std::function<void(std::function<void()>)> offMain;
    };

    UninstallSession();
    explicit UninstallSession(Environment environment);
    ~UninstallSession();

    const UninstallSessionState& state() const { return m_state; }
    const std::optional<std::set<QString>>& selection() const { return m_selection; }
    bool isTrashing() const { return m_isTrashing; }
    void setTrashing(bool trashing);
    const std::optional<AppEntry>& app() const { return m_app; }

    void start(const AppEntry& entry, const QStringList& otherNames, const QStringList& otherBundleIDs,
               bool isTargetRunning);
    void reset();
    void toggle(const QString& path);
    bool canTrash() const;
    std::vector<UninstallCandidate> selectedCandidates() const;
    std::int64_t selectedBytes() const;

    // Told after every change of the state, the selection, the flag or the application.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_observers.add(std::move(callback)); }

private:
    void setState(UninstallSessionState state);
    void finishDiscovery(std::uint64_t run, std::expected<UninstallPlan, ScanFailure> outcome);
    void measure(std::uint64_t run);
    void post(std::function<void()> work, std::function<void()> back);

    Environment m_environment;
    UninstallSessionState m_state;
    std::optional<std::set<QString>> m_selection;
    bool m_isTrashing = false;
    std::optional<AppEntry> m_app;
    std::uint64_t m_run = 0;
    CancellationSource m_cancel;
    ObserverList<> m_observers;
    // Receives the answers of work done off the main thread; goes with the session.
    std::unique_ptr<QObject> m_answers = std::make_unique<QObject>();
};

} // namespace kv::uninstall
