#pragma once
// Updates from the user's side: the check the user asks for and its message, the automatic
// announcements, downloading and staging a release (its progress as the stage), the staged copy
// kept until quit, the failure's details with a retry, and the relaunch. The stage is what the
// update pill shows. Downloads go through Qt Network on the main thread; verifying and unpacking
// run off it. Main thread.

#include "core/installed_app.h"
#include "platform/cancellation.h"
#include "platform/observable.h"
#include "updates/update_check_store.h"
#include "updates/update_installer.h"
#include "platform/network/http_client.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <variant>


namespace kv::updates {

struct UpdatePhase {
    enum class Kind { downloading, extracting, verifying };
    Kind kind = Kind::downloading;
    std::int64_t received = 0;
    std::int64_t expected = 0;
    friend bool operator==(const UpdatePhase&, const UpdatePhase&) = default;
    // "Downloading…", "Expanding…", "Verifying…".
    QString title() const;
};

struct UpdateStage {
    enum class Kind { available, installing, failed, idle, checking, readyToRelaunch };
    Kind kind = Kind::idle;
    std::optional<AvailableRelease> release; // available, installing
    UpdatePhase phase;                       // installing
    UpdateFailure failure;                   // failed
    friend bool operator==(const UpdateStage&, const UpdateStage&) = default;
};

// Downloads of update files: HTTPS, or plain HTTP on the loopback address only.
bool isAllowedUpdateURL(const QUrl& url);

// The store's fetch of the release list at `address` (read at each check): a GET of at most
// 20 s, no cache, nothing kept beyond kMaxFeedBytes; the body only for status 200.
UpdateCheckStore::Fetch releaseListFetch(std::function<QUrl()> address);

class UpdateCoordinator : public QObject {
    Q_OBJECT
public:
    struct Services {
        UpdateCheckStore* store = nullptr;
        // The per-user installation this process runs from; none for a build tree or a
        // packaged program.
        std::optional<InstalledApp> installed;
        // The running program was installed by the system's package manager.
        bool packageManaged = false;
        // The address the store's checks fetch the release list from (read at each check).
        std::function<QUrl()> feedAddress;
        // That address is the preference "updateFeedURL", not the installation's own.
        std::function<bool()> feedAddressChosen;
        std::function<bool()> automaticChecks;
        std::function<void(const QString& text, int tone)> showMessage; // tone: 0 neutral, 1 success, 2 danger
        std::function<void(const QString& text)> showProgress;
        std::function<void()> hideMessage;
        // Brings the palette up on the launcher (where the pill shows) unless it shows already.
        std::function<void()> revealPill;
        // The failure's dialog: "OK" and "Try Again"; answers whether to try again.
        std::function<void(const QString& message, std::function<void(bool retry)> answer)> presentFailure;
        // Quits the program so that it starts again after the swap.
        std::function<void()> relaunch;
        // Whether the executable on disk is still the one this process started from.
        std::function<bool()> executableUnchanged;
        // How long a download may go without a byte before it counts as broken off.
        std::chrono::milliseconds transferTimeout{60'000};
    };

    UpdateCoordinator(Services services, QObject* parent = nullptr);
    ~UpdateCoordinator() override;

    const UpdateStage& stage() const { return m_stage.value(); }
    [[nodiscard]] Subscription observeStage(std::function<void(const UpdateStage&)> observer)
    {
        return m_stage.observe(std::move(observer));
    }
    const std::optional<StagedUpdate>& staged() const { return m_staged; }

    void applySettings();
    void updateAvailable(const AvailableRelease& release);
    void checkForUpdates();
    void install();
    void dismiss();
    void showFailureDetails();
    void relaunch();
    // At quit: swaps a staged copy in; failures are logged and the old version stays.
    std::expected<void, UpdateFailure> installStagedUpdate();
    std::optional<AppVersion> availableVersion() const;

    // The sentence for a build that does not update itself; none when it does.
    std::optional<QString> selfUpdateUnavailableMessage() const;

private:
    void check();
    void setStage(UpdateStage stage) { m_stage.set(std::move(stage)); }
    void finishInstall(std::uint64_t run, std::expected<StagedUpdate, UpdateFailure> outcome, bool cancelled);
    void download(std::uint64_t run, const AvailableRelease& release);
    void fetchSignature(std::uint64_t run, const AvailableRelease& release, QString archive);
    // A GET of an update file, kept as the reply a cancel aborts.
    HttpReply* get(const QUrl& url);
    // Made at the first download: most runs never check, and a manager costs resident pages.
    HttpClient& network();
    // Whether a reply belongs to a run that is over: another began, or this one was cancelled.
    bool runEnded(std::uint64_t run);

    Services m_services;
    Observable<UpdateStage> m_stage;
    std::optional<StagedUpdate> m_staged;
    HttpClient* m_network = nullptr;
    QPointer<HttpReply> m_reply;
    CancellationSource m_cancel;
    std::uint64_t m_run = 0;
};

} // namespace kv::updates
