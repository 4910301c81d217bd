/*
 * Takes an uninstall from the chosen application to the message that ends it. open() starts the
 * session's scan and shows the screen; trashSelected() checks the session and hands the ticked
 * files to UninstallOperation::run, which asks, quits the application, moves the files and reports
 * back to finish(). Each step continues in a callback, so the session and the coordinator must
 * outlive a run. The coordinator skips the service callbacks that are unset, but the session
 * pointer is used unchecked and must be set.
 */
#include "uninstall/uninstall_coordinator.h"

#include <QCoreApplication>

#include <algorithm>

namespace kv::uninstall {

namespace {

QString operationText(const char* english) { return QCoreApplication::translate("Uninstall", english); }

// A candidate whose size isn't known yet adds nothing, so the total is a lower bound: 3000,
// unknown and 500 give 3500.
std::int64_t knownBytes(const std::vector<UninstallCandidate>& candidates)
{
    std::int64_t sum = 0;
    for (const UninstallCandidate& candidate : candidates)
        if (candidate.size)
            sum += candidate.size->bytes;
    return sum;
}

} // namespace

QString UninstallOperation::confirmationTitle(const QString& name)
{
    return operationText("Uninstall “%1”?").arg(name);
}

QString UninstallOperation::confirmationMessage(const QString& name, std::size_t count, std::int64_t bytes,
                                                bool appIsRunning)
{
    QString message = count == 1 ? operationText("1 item (%1) will be moved to the Trash, where you can put it back.").arg(formatByteCount(bytes))
                                 : operationText("%1 items (%2) will be moved to the Trash, where you can put them back.")
                                       .arg(qint64(count))
                                       .arg(formatByteCount(bytes));
    if (appIsRunning)
        message += u' ' + operationText("%1 will quit first.").arg(name);
    return message;
}

// Names at most five failures and counts the rest: seven give five lines and "and 2 more.",
// exactly five give no extra line. The title depends on whether anything was moved at all. Without
// failures there is no notice, which is how run() knows to report success.
std::optional<std::pair<QString, QString>> UninstallOperation::failureNotice(const UninstallReport& report)
{
    if (report.failed.empty())
        return std::nullopt;
    const QString title = report.trashed.empty() ? operationText("Nothing Was Moved") : operationText("Some Items Weren’t Moved");
    QStringList lines;
    for (std::size_t i = 0; i < report.failed.size() && i < 5; ++i)
        lines.push_back(report.failed[i].name + QStringLiteral(" — ") + report.failed[i].reason);
    if (report.failed.size() > 5)
        lines.push_back(operationText("and %1 more.").arg(qint64(report.failed.size() - 5)));
    return std::pair{title, lines.join(u'\n')};
}

QString UninstallOperation::successMessage(const UninstallReport& report)
{
    if (report.trashed.size() == 1)
        return operationText("Moved 1 item to the Trash · %1").arg(formatByteCount(report.trashedBytes()));
    return operationText("Moved %1 items to the Trash · %2")
        .arg(qint64(report.trashed.size()))
        .arg(formatByteCount(report.trashedBytes()));
}

void UninstallOperation::run(const AppEntry& entry, std::vector<UninstallCandidate> candidates, bool appIsRunning,
                             UninstallSession& session, Finished onFinished) const
{
    const QString title = confirmationTitle(entry.name);
    // Must be built before the candidates are moved into the callback below, which leaves this
    // vector without them.
    const QString message = confirmationMessage(entry.name, candidates.size(), knownBytes(candidates), appIsRunning);
    // The callbacks hold a copy of the operation, so they don't depend on this object; the session
    // is held by pointer and has to stay alive until the last of them has run.
    UninstallOperation self = *this;
    UninstallSession* s = &session;
    // Mutable because the candidates are moved onward from one callback to the next, so the answer
    // can be delivered only once.
    confirm(title, message, [self, s, entry, candidates = std::move(candidates), onFinished](bool go) mutable {
        // On a refusal the session hasn't been touched yet, and onFinished isn't called.
        if (!go)
            return;
        // Set before the application is asked to quit, not just before the move: trashSelected()
        // returns early while it is set, so a second Return during the wait starts nothing.
        s->setTrashing(true);
        auto move = [self, s, candidates = std::move(candidates), onFinished]() mutable {
            self.moveToTrash(std::move(candidates), [self, s, onFinished](UninstallReport report) {
                s->setTrashing(false);
                // Packed up rather than called so that onFinished can choose the moment; finish()
                // leaves the screen first. When some files moved and others failed, only the
                // failure notice is shown.
                auto tell = [self, report] {
                    if (const auto notice = failureNotice(report))
                        self.showNotice(notice->first, notice->second, [] {});
                    else if (!report.trashed.empty())
                        self.showMessage(successMessage(report));
                };
                if (onFinished)
                    onFinished(report, tell);
                else
                    tell();
            });
        };
        // Without a bundle ID there is nothing to pass to quit, so the move starts at once.
        if (!entry.bundleID) {
            move();
            return;
        }
        self.quit(*entry.bundleID, entry.url.toLocalFile(), [self, s, name = entry.name, move = std::move(move)](bool quit) mutable {
            if (quit) {
                move();
                return;
            }
            // Nothing was moved and onFinished won't run, so the flag is cleared here; otherwise
            // trashSelected() would go on refusing.
            s->setTrashing(false);
            self.showNotice(operationText("Nothing Was Moved"),
                            operationText("%1 didn’t quit. Quit it, then try again.").arg(name), [] {});
        });
    });
}

UninstallCoordinator::UninstallCoordinator(Services services) : m_services(std::move(services)) {}

void UninstallCoordinator::open(const AppEntry& entry)
{
    if (entry.kind != AppEntry::Kind::application)
        return;
    QStringList otherNames, otherBundleIDs;
    if (m_services.applications)
        for (const AppEntry& other : m_services.applications()) {
            if (other.kind != AppEntry::Kind::application || other.id == entry.id)
                continue;
            // Each other application adds a name but only some add an ID, so the lists can differ
            // in length and don't pair up by index: three applications, one without an ID, give
            // three names and two IDs.
            otherNames.push_back(other.name);
            if (other.bundleID)
                otherBundleIDs.push_back(*other.bundleID);
        }
    const bool running = m_services.isRunning && m_services.isRunning(entry);
    // Started before the screen is shown, so the screen opens on this application and not on the
    // session's previous one.
    m_services.session->start(entry, otherNames, otherBundleIDs, running);
    if (m_services.showScreen)
        m_services.showScreen();
}

void UninstallCoordinator::trashSelected()
{
    UninstallSession& session = *m_services.session;
    if (!session.app() || session.state().kind != UninstallSessionState::Kind::ready || session.isTrashing())
        return;
    auto selected = session.selectedCandidates();
    if (selected.empty()) {
        explainNothingTicked();
        return;
    }
    // A copy, since the callbacks use it later, when the session may have moved on.
    const AppEntry entry = *session.app();
    // Either answer is enough: an application launched after the scan is caught by the second
    // check, so the confirmation still says that it will quit first.
    const bool running = session.state().plan.isTargetRunning || (m_services.isRunning && m_services.isRunning(entry));
    m_services.operation.run(entry, std::move(selected), running, session,
                             [this, entry](const UninstallReport& report, std::function<void()> done) {
                                 finish(report, entry, std::move(done));
                             });
}

// Return with nothing ticked would otherwise change nothing on a screen whose rows may all be
// locked (an application the package manager installed): the user is told what to do instead.
void UninstallCoordinator::explainNothingTicked()
{
    if (!m_services.showFailure)
        return;
    const std::vector<UninstallCandidate>& candidates = m_services.session->state().plan.candidates;
    const bool anyRemovable = std::ranges::any_of(candidates, [](const UninstallCandidate& c) {
        return c.protection == UninstallProtection::removable;
    });
    if (anyRemovable) {
        m_services.showFailure(operationText("Nothing is ticked. Tick the files to move to the Trash with Ctrl+Return."));
        return;
    }
    // All files are locked, so the first one that has a reason speaks for the application.
    for (const UninstallCandidate& c : candidates)
        if (const auto reason = c.reason()) {
            // Reading app() without a check relies on trashSelected(), which has already made sure
            // that there is one.
            m_services.showFailure(operationText("%1 can’t be moved to the Trash. %2").arg(m_services.session->app()->name, *reason));
            return;
        }
}

void UninstallCoordinator::finish(const UninstallReport& report, const AppEntry& entry, std::function<void()> done)
{
    // Leaves first and tells afterwards, so the message appears over the place the user returns
    // to. When forgetApplication is given this step it has to call it, or the screen stays open
    // and the outcome is never told.
    auto leave = [this, done = std::move(done)] {
        if (m_services.leaveScreen)
            m_services.leaveScreen();
        if (done)
            done();
    };
    // The screen is left once the rescan is in: the launcher it returns to must not offer the
    // application that just went to the Trash.
    if (report.removedBundle() && m_services.forgetApplication)
        m_services.forgetApplication(entry, std::move(leave));
    else
        leave();
}

void UninstallCoordinator::copyPath(const UninstallCandidate& candidate)
{
    // A copy that reports failure returns here, before the message that would claim success.
    if (m_services.copyText && !m_services.copyText(candidate.path))
        return;
    if (m_services.showMessage)
        m_services.showMessage(operationText("Copied path"));
}

void UninstallCoordinator::copyRemovalCommand(const UninstallCandidate& candidate)
{
    // The command is optional and read below, so a candidate without one has to stop here.
    if (!candidate.removalCommand)
        return;
    if (m_services.copyText && !m_services.copyText(*candidate.removalCommand))
        return;
    if (m_services.showMessage)
        m_services.showMessage(operationText("Copied removal command"));
}

void UninstallCoordinator::showInFileManager(const UninstallCandidate& candidate)
{
    if (m_services.showInFileManager)
        m_services.showInFileManager(candidate.path);
}

void UninstallCoordinator::showInfo(const UninstallCandidate& candidate)
{
    if (m_services.showInfo)
        m_services.showInfo(candidate.path);
}

} // namespace kv::uninstall
