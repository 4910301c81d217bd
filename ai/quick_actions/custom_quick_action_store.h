#pragma once
// The user's own quick actions in "quick-actions.json": read whole, written whole and
// atomically with sorted keys. Both processes hold a store over the same file; every write
// takes `flock` on "quick-actions.json.lock", reads the file again and applies this store's own
// change to what it finds, so a change made by the other process in the meantime is never
// dropped. A file that exists but cannot be read makes the store unavailable for the life of
// the process, and it is never overwritten. Main thread for everything but the file: reads
// and writes run in order on one writer thread of the store's own, and the list in memory
// follows each change at once; what a write brings back (the other process's changes, or the
// file as it was when the write failed) comes back to the list with the changes still on their
// way replayed on top.

#include "ai/quick_actions/quick_action.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QThreadPool;

namespace kv {

class CustomQuickActionStore : public QObject {
    Q_OBJECT
public:
    // `folder`: where the file lives (application support).
    explicit CustomQuickActionStore(const QString& folder);
    // Waits a bounded time for the reads and writes still under way; at a quit, the quit's.
    ~CustomQuickActionStore() override;
    static constexpr std::chrono::milliseconds kQuitWaitBound{2000};

    const std::vector<CustomQuickAction>& actions() const { return m_actions; }
    bool isAvailable() const { return m_available; }
    const QString& filePath() const { return m_path; }
    // Called after every successful save and after every reload.
    std::function<void(const std::vector<CustomQuickAction>&)> onChange;

    // The read at launch: as reload, and calls onChange only when the list it brings differs
    // from the one in memory (it answers after the program has started).
    void load();
    // Reads the file on the writer thread; the list and onChange follow when it answers.
    void reload();
    // Calls `done` on this thread once every read and write asked for so far has answered (at
    // once when none is under way): the other process told of a change then finds it in the
    // file, and a quit does not end before the last save is on disk.
    void whenWritten(std::function<void()> done);
    // Calls `done` on this thread once the read at launch has answered (at once when it has).
    void whenLoaded(std::function<void()> done);
    bool isLoaded() const { return m_loaded; }
    // Whether the read at launch was asked for and has not answered yet.
    bool isLoading() const { return m_loadAsked && !m_loaded; }
    // Tests: waits on this thread until every read and write asked for so far has answered.
    void waitForWrites();
    std::optional<CustomQuickAction> action(const QUuid& id) const;

    static std::expected<CustomQuickAction, CustomQuickActionError> validated(CustomQuickAction action);
    // Hears, on this thread, whether a change the call accepted is on disk: once its write has
    // answered, or, when the list already held it, once the writes still on their way have (at
    // once when none is). A change refused at once (the call's own error) is not told again.
    using Done = std::function<void(std::expected<void, CustomQuickActionError>)>;
    // Makes `list` the stored list: what it adds, changes and leaves out compared with this
    // store's list is applied to the file as it is when the write runs. Fails at once only when
    // the store is unavailable; a write that fails later puts the list back as the file has it
    // and tells `done`.
    std::expected<void, CustomQuickActionError> save(std::vector<CustomQuickAction> list, Done done = {});
    // Validates and appends.
    std::expected<CustomQuickAction, CustomQuickActionError> add(CustomQuickAction action, Done done = {});
    std::expected<void, CustomQuickActionError> update(const CustomQuickAction& action, Done done = {});
    std::expected<std::optional<CustomQuickAction>, CustomQuickActionError> remove(const QUuid& id, Done done = {});
    static std::vector<CustomQuickAction> sanitized(std::vector<CustomQuickAction> list);
    static void sortIntoStoreOrder(std::vector<CustomQuickAction>& list);

    // Sync hooks.
    std::optional<std::vector<CustomQuickAction>> syncSnapshot() const;
    // `done` hears whether the arrival is stored, or refused for good (an invalid action); false
    // only when it is worth trying again.
    void applyRemote(const CustomQuickAction& action, std::function<void(bool)> done);
    // `done` hears whether the action was here and its removal is on disk.
    void removeRemote(const QUuid& id, std::function<void(bool)> done);

    static QByteArray encode(const std::vector<CustomQuickAction>& list);
    static std::optional<std::vector<CustomQuickAction>> decode(const QByteArray& bytes);

Q_SIGNALS:
    void actionsChanged();

private:
    enum class Read { missing, read, failed };
    static Read readFile(const QString& path, std::vector<CustomQuickAction>& into);
    // One save's change, replayed onto the file's list when it is written.
    struct Change {
        std::vector<CustomQuickAction> changed;
        std::set<QUuid> removed;
    };
    static void apply(std::vector<CustomQuickAction>& list, const Change& change);
    // What the writer thread found: for a write, whether it landed and the file's list after it;
    // for a read, the file's list.
    struct Answer {
        std::uint64_t job = 0;
        Read read = Read::missing;
        bool written = false;
        std::vector<CustomQuickAction> list;
    };
    static Answer write(const QString& path, std::uint64_t job, const Change& change);
    void startRead(bool isLoad);
    void startJob(std::function<Answer()> work, std::function<void(Answer)> answered);
    void readAnswered(const Answer& answer, bool isLoad);
    void writeAnswered(const Answer& answer);
    // For a change that needs no write of its own: `done` hears how the writes still on their
    // way went, as the list it matches is only on disk once they are.
    void answerAfterInFlight(Done done);
    void jobAnswered();
    // The file's list as last known, with the changes still on their way after `job` on top.
    std::vector<CustomQuickAction> replayed(std::vector<CustomQuickAction> base, std::uint64_t job) const;
    bool publish(std::vector<CustomQuickAction> list);

    QString m_path;
    std::vector<CustomQuickAction> m_actions;
    bool m_available = true;
    // The list as the file held it at the last answer, before the changes still on their way.
    std::vector<CustomQuickAction> m_confirmed;
    // Saves handed to the writer and not answered yet, oldest first.
    std::vector<std::pair<std::uint64_t, Change>> m_inFlight;
    // Those waiting to hear how a save's write went, by its job.
    std::map<std::uint64_t, Done> m_saveWaiters;
    // Those waiting on the writes up to `lastJob` (see answerAfterInFlight).
    struct Follower {
        std::uint64_t lastJob = 0;
        bool failed = false;
        Done done;
    };
    std::vector<Follower> m_followers;
    std::uint64_t m_nextJob = 0;
    int m_pendingJobs = 0;
    std::vector<std::function<void()>> m_writtenWaiters;
    bool m_loaded = false;
    bool m_loadAsked = false;
    std::vector<std::function<void()>> m_loadWaiters;
    // One thread, so reads and writes keep the order they were asked in. Left to end on its own
    // should a write hang past the quit's bound (a network home): its jobs own what they touch.
    std::unique_ptr<QThreadPool> m_writer;
    // Where the writer's jobs post their answers: a main-thread object of the store's, taken
    // away under the mutex as the store goes, so a job that outlives the store posts to nothing.
    struct AnswerBox {
        std::mutex mutex;
        std::unique_ptr<QObject> receiver;
    };
    std::shared_ptr<AnswerBox> m_answers;
};

} // namespace kv
