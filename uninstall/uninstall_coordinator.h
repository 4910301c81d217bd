#pragma once
// The removal sequence and the uninstaller's place in the palette and the launcher.
// `UninstallOperation` asks, quits the application, moves the checked files to the Trash and
// says what happened, reaching the user and the system only through its functions.
// `UninstallCoordinator` starts a run from a launcher entry, runs the removal, makes the
// launcher forget an application whose own files went to the Trash, and carries out the
// per-file actions. Main thread.

#include "launcher/app_entry.h"
#include "uninstall/uninstall_session.h"

#include <functional>

namespace kv::uninstall {

struct UninstallOperation {
    // Answers whether the user chose to go ahead.
    std::function<void(const QString& title, const QString& message, std::function<void(bool)> answer)> confirm;
    // Asks the application to quit (never forcibly); answers whether nothing of it runs.
    std::function<void(const QString& bundleID, const QString& bundlePath, std::function<void(bool)> done)> quit;
    // Moves what it can to the Trash off the main thread and answers on it.
    std::function<void(std::vector<UninstallCandidate> candidates, std::function<void(UninstallReport)> done)> moveToTrash;
    // A notice with one button; `dismissed` once it is gone.
    std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)> showNotice;
    // A short message that goes away by itself.
    std::function<void(const QString& text)> showMessage;

    // `onFinished` runs after every completed move (also when nothing moved) and calls its
    // second argument when it is done; the user hears the outcome after that.
    using Finished = std::function<void(const UninstallReport& report, std::function<void()> done)>;
    void run(const AppEntry& entry, std::vector<UninstallCandidate> candidates, bool appIsRunning,
             UninstallSession& session, Finished onFinished) const;

    static QString confirmationTitle(const QString& name);
    static QString confirmationMessage(const QString& name, std::size_t count, std::int64_t bytes, bool appIsRunning);
    // The notice of a report with failures (title, message); none when nothing failed.
    static std::optional<std::pair<QString, QString>> failureNotice(const UninstallReport& report);
    static QString successMessage(const UninstallReport& report);
};

class UninstallCoordinator {
public:
    struct Services {
        UninstallSession* session = nullptr;
        UninstallOperation operation;
        // The indexed applications, in index order.
        std::function<std::vector<AppEntry>()> applications;
        std::function<bool(const AppEntry&)> isRunning;
        // Shows the uninstall screen (pushed over the current one).
        std::function<void()> showScreen;
        // Leaves it: back to the previous screen, else the launcher.
        std::function<void()> leaveScreen;
        // Forgets what the launcher keeps about an application: its shortcut, favourite, hidden
        // mark, learned use and aliases, under the entry's key; then rescans the applications
        // and calls `scanned` once the launcher no longer lists it.
        std::function<void(const AppEntry& entry, std::function<void()> scanned)> forgetApplication;
        // Whether the clipboard took it; a refusal is said by the copy itself.
        std::function<bool(const QString& text)> copyText;
        std::function<void(const QString& text)> showMessage;
        // Why Return changed nothing, in the look of a refusal.
        std::function<void(const QString& text)> showFailure;
        // Hides the palette without handing focus back, then shows the file selected.
        std::function<void(const QString& path)> showInFileManager;
        // Hides the palette the same way, then opens the file's properties window.
        std::function<void(const QString& path)> showInfo;
    };

    explicit UninstallCoordinator(Services services);

    void open(const AppEntry& entry);
    void trashSelected();
    void copyPath(const UninstallCandidate& candidate);
    void copyRemovalCommand(const UninstallCandidate& candidate);
    void showInFileManager(const UninstallCandidate& candidate);
    void showInfo(const UninstallCandidate& candidate);
    void finish(const UninstallReport& report, const AppEntry& entry, std::function<void()> done);
    void explainNothingTicked();

private:
    Services m_services;
};

} // namespace kv::uninstall
