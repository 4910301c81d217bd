/*
 * Keeps the user's quick actions in memory on the main thread and in a JSON file that other
 * processes may write too. A save shows its result in the list at once and sends just the
 * difference to a one-thread writer, which merges it into the file under a lock. Jobs carry rising
 * numbers; when one answers, the list is rebuilt from what the file held, with the saves still in
 * flight applied on top, so a failed write undoes itself. Answers return through a receiver object
 * that goes with the store. A file that cannot be read is left alone and turns saving off.
 */
#include "ai/quick_actions/custom_quick_action_store.h"

#include "platform/async.h"
#include "platform/file_lock.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <set>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcQuickActionStore, "kestrova.quickactions.store")

QString trimmedText(const QString& text)
{
    // QString::trimmed removes Unicode white space, line breaks included, at both ends.
    return text.trimmed();
}

// A symbol of nothing but white space becomes no symbol, so that "none" has one form when lists
// are compared and when the file is written.
CustomQuickAction trimmedAction(CustomQuickAction action)
{
    action.name = trimmedText(action.name);
    action.instructions = trimmedText(action.instructions);
    if (action.iconSymbol) {
        action.iconSymbol = trimmedText(*action.iconSymbol);
        if (action.iconSymbol->isEmpty())
            action.iconSymbol.reset();
    }
    return action;
}

// The form the file uses, 36 characters without braces; decode refuses other lengths.
QString upperUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

CustomQuickActionStore::CustomQuickActionStore(const QString& folder)
    : m_path(QDir(folder).filePath(QStringLiteral("quick-actions.json"))), m_writer(std::make_unique<QThreadPool>()),
      m_answers(std::make_shared<AnswerBox>())
{
    // One thread makes the jobs run one at a time in the order of their numbers. The replay of
    // later saves rests on that order.
    m_writer->setMaxThreadCount(1);
    m_answers->receiver = std::make_unique<QObject>();
}

CustomQuickActionStore::~CustomQuickActionStore()
{
    // A save made just before the quit lands first. At a quit the wait takes what is left of the
    // quit's one bound, which its other waits share; a disk that does not answer within it does
    // not hold the quit. The writer is then left to end with the process, counted among the
    // quit's own threads: the quit's last wait knows a write is still under way, and the process
    // does not run its exit handlers under it.
    const QDeadlineTimer deadline = quitWaitDeadline(kQuitWaitBound);
    // A remaining time below zero counts as no wait, and the upper bound keeps the value within
    // the int that waitForDone takes.
    if (!m_writer->waitForDone(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)))) {
        qCWarning(lcQuickActionStore) << "the quick actions file was still being written at quit";
        async_detail::ownThreadStarting();
        // Released and not destroyed, because the destructor of a QThreadPool waits for its
        // threads, which would hold the quit after all.
        QThreadPool* writer = m_writer.release();
        // Runs behind the jobs already queued on the single thread, so the count goes down after
        // the last write has ended.
        writer->start([] { async_detail::ownThreadEnded(); });
    }
    // A job that ends from here on finds nobody to answer (the application object may be going
    // by then); answers already posted go with the receiver.
    std::unique_ptr<QObject> receiver;
    {
        // Takes the same mutex under which a job posts its answer: a job has either posted before
        // the receiver goes, or finds none. The receiver itself is destroyed after the lock is
        // released.
        const std::lock_guard lock(m_answers->mutex);
        receiver = std::move(m_answers->receiver);
    }
}

// Oldest first. Equal times are settled by the text of the id, so the same set of actions gives
// the same order in each process, and lists can be compared with ==.
void CustomQuickActionStore::sortIntoStoreOrder(std::vector<CustomQuickAction>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const CustomQuickAction& a, const CustomQuickAction& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return upperUuid(a.id) < upperUuid(b.id);
    });
}

// Trims first, so a name of mere spaces counts as empty. The caller gets the trimmed action back
// and must store that one, not its own copy.
std::expected<CustomQuickAction, CustomQuickActionError> CustomQuickActionStore::validated(CustomQuickAction action)
{
    action = trimmedAction(std::move(action));
    if (action.name.isEmpty())
        return std::unexpected(CustomQuickActionError::emptyName);
    if (action.name.contains(QChar(0)))
        return std::unexpected(CustomQuickActionError::invalidCharacter);
    if (action.instructions.isEmpty())
        return std::unexpected(CustomQuickActionError::emptyInstructions);
    return action;
}

// Drops single entries that parse but break the rules, where decode refuses a whole file for a
// malformed one. Of two entries with the same id the first in the file stays, since the ids are
// checked before sorting.
std::vector<CustomQuickAction> CustomQuickActionStore::sanitized(std::vector<CustomQuickAction> list)
{
    std::vector<CustomQuickAction> kept;
    std::set<QUuid> seen;
    for (CustomQuickAction& element : list) {
        // An entry that fails the check does not reserve its id: a later valid entry with the same
        // id is still kept.
        auto clean = validated(std::move(element));
        if (!clean || !seen.insert(clean->id).second)
            continue;
        kept.push_back(std::move(*clean));
    }
    sortIntoStoreOrder(kept);
    return kept;
}

QByteArray CustomQuickActionStore::encode(const std::vector<CustomQuickAction>& list)
{
    QJsonArray array;
    for (const CustomQuickAction& action : list) {
        // QJsonObject keeps its members sorted by key.
        QJsonObject object{{QStringLiteral("createdAt"), action.createdAt},
                           {QStringLiteral("id"), upperUuid(action.id)},
                           {QStringLiteral("instructions"), action.instructions},
                           {QStringLiteral("name"), action.name},
                           {QStringLiteral("previewsResult"), action.previewsResult}};
        // Left out when unset; decode also takes null as no symbol.
        if (action.iconSymbol)
            object.insert(QStringLiteral("iconSymbol"), *action.iconSymbol);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// All or nothing: one entry with a missing field or a wrong type makes the whole file unreadable.
// Skipping it instead would let the next save write the file back without it.
std::optional<std::vector<CustomQuickAction>> CustomQuickActionStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<CustomQuickAction> list;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue created = object.value(QStringLiteral("createdAt"));
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue instructions = object.value(QStringLiteral("instructions"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue previews = object.value(QStringLiteral("previewsResult"));
        const QJsonValue icon = object.value(QStringLiteral("iconSymbol"));
        if (!created.isDouble() || !id.isString() || !instructions.isString() || !name.isString() || !previews.isBool())
            return std::nullopt;
        if (!icon.isUndefined() && !icon.isNull() && !icon.isString())
            return std::nullopt;
        const QString idText = id.toString();
        const QUuid uuid = QUuid::fromString(idText);
        // The length excludes the form in braces, which has 38 characters. A null id means text
        // that is no UUID, or the all-zero one.
        if (idText.size() != 36 || uuid.isNull())
            return std::nullopt;
        CustomQuickAction action;
        action.id = uuid;
        action.name = name.toString();
        if (icon.isString())
            action.iconSymbol = icon.toString();
        action.instructions = instructions.toString();
        action.previewsResult = previews.toBool();
        action.createdAt = created.toDouble();
        list.push_back(std::move(action));
    }
    return list;
}

// Tells a file that is not there, which a first save may create, from one that is there but cannot
// be understood, which must not be overwritten. The list passed in changes on success alone.
CustomQuickActionStore::Read CustomQuickActionStore::readFile(const QString& path, std::vector<CustomQuickAction>& into)
{
    QFile file(path);
    if (!file.exists())
        return Read::missing;
    if (!file.open(QIODevice::ReadOnly))
        return Read::failed;
    auto decoded = decode(file.readAll());
    if (!decoded)
        return Read::failed;
    into = sanitized(std::move(*decoded));
    return Read::read;
}

// Answers whether the list really changed. Telling onChange is left to the callers, which have
// different rules for it.
bool CustomQuickActionStore::publish(std::vector<CustomQuickAction> list)
{
    if (list == m_actions)
        return false;
    m_actions = std::move(list);
    Q_EMIT actionsChanged();
    return true;
}

// Merges by id, so actions the change does not mention stay as they are. If the file holds A, B
// and another process's X, a change that removes B and adds C gives A, X and C, then sorted by
// time.
void CustomQuickActionStore::apply(std::vector<CustomQuickAction>& list, const Change& change)
{
    std::erase_if(list, [&](const CustomQuickAction& action) { return change.removed.contains(action.id); });
    for (const CustomQuickAction& action : change.changed) {
        auto it = std::find_if(list.begin(), list.end(), [&](const CustomQuickAction& a) { return a.id == action.id; });
        if (it != list.end())
            *it = action;
        else
            list.push_back(action);
    }
    sortIntoStoreOrder(list);
}

// Puts the saves newer than the given job on top of a list from the file. Older ones are already
// in that list or have failed. The saves lie in number order, so the latest change to an action
// wins.
std::vector<CustomQuickAction> CustomQuickActionStore::replayed(std::vector<CustomQuickAction> base, std::uint64_t job) const
{
    for (const auto& [number, change] : m_inFlight)
        if (number > job)
            apply(base, change);
    return base;
}

void CustomQuickActionStore::startJob(std::function<Answer()> work, std::function<void(Answer)> answered)
{
    // Counts reads as well as writes. It goes down on the main thread when the answer is
    // delivered, not when the writer is done.
    ++m_pendingJobs;
    // Checked twice on the main thread: before the answer, and again after it, because the
    // callback may destroy the store.
    QPointer<CustomQuickActionStore> guard(this);
    // The answer goes to the store's receiver, posted while the box holds it: the store may go
    // on the main thread while the writer still runs, and takes the receiver with it.
    (void)futureOnPool(*m_writer, [box = m_answers, guard, work = std::move(work), answered = std::move(answered)]() mutable {
        Answer answer = work();
        // Held until the answer is posted, so the receiver cannot go away in between.
        const std::lock_guard lock(box->mutex);
        if (!box->receiver)
            return;
        QMetaObject::invokeMethod(box->receiver.get(), [guard, answered = std::move(answered), answer = std::move(answer)]() mutable {
            if (!guard)
                return;
            answered(std::move(answer));
            if (guard)
                guard->jobAnswered();
        }, Qt::QueuedConnection);
    });
}

// Called after the answer has been handled. A save started from that answer has already raised the
// count, so those waiting for the writes wait for it too.
void CustomQuickActionStore::jobAnswered()
{
    if (--m_pendingJobs > 0)
        return;
    // The waiters are moved out first: one that asks again while it runs joins a fresh list.
    for (auto& done : std::exchange(m_writtenWaiters, {}))
        done();
}

void CustomQuickActionStore::startRead(bool isLoad)
{
    const std::uint64_t job = ++m_nextJob;
    startJob([path = m_path, job] {
                 Answer answer{job};
                 answer.read = readFile(path, answer.list);
                 return answer;
             },
             [this, isLoad](Answer answer) { readAnswered(answer, isLoad); });
}

// A missing file leaves the list as it is. A failed read does too, but turns saving off.
void CustomQuickActionStore::readAnswered(const Answer& answer, bool isLoad)
{
    bool changed = false;
    switch (answer.read) {
    case Read::missing: break;
    case Read::read:
        // What the file is known to hold, the base to return to when a later write fails.
        m_confirmed = answer.list;
        // Saves asked for after this read are not in what it found.
        changed = publish(replayed(answer.list, answer.job));
        break;
    case Read::failed: m_available = false; break;
    }
    // The read at launch answers after the program has started: those who follow the list
    // hear of it when it brought something.
    if ((changed || !isLoad) && onChange)
        onChange(m_actions);
    // Also reached when the file is missing or unreadable, so nobody waits for a load that brought
    // nothing.
    if (isLoad && !m_loaded) {
        m_loaded = true;
        for (auto& done : std::exchange(m_loadWaiters, {}))
            done();
    }
}

void CustomQuickActionStore::load()
{
    m_loadAsked = true;
    startRead(true);
}

void CustomQuickActionStore::reload()
{
    startRead(false);
}

// Runs at once when the list is loaded, otherwise with the answer to the first load; it does not
// start one itself.
void CustomQuickActionStore::whenLoaded(std::function<void()> done)
{
    if (m_loaded) {
        done();
        return;
    }
    m_loadWaiters.push_back(std::move(done));
}

void CustomQuickActionStore::whenWritten(std::function<void()> done)
{
    if (m_pendingJobs == 0) {
        done();
        return;
    }
    m_writtenWaiters.push_back(std::move(done));
}

// Blocks the main thread. Waiting for the pool is not enough, because the answers are still queued
// for this thread. They are delivered here by hand, for the receiver alone, so other events do not
// run. It repeats because an answer may start another save.
void CustomQuickActionStore::waitForWrites()
{
    while (m_pendingJobs > 0) {
        m_writer->waitForDone();
        QCoreApplication::sendPostedEvents(m_answers->receiver.get());
    }
}

std::optional<CustomQuickAction> CustomQuickActionStore::action(const QUuid& id) const
{
    for (const CustomQuickAction& action : m_actions)
        if (action.id == id)
            return action;
    return std::nullopt;
}

// An error returned here means that done is never called; otherwise done tells later whether the
// change reached the file. The new list is visible as soon as this returns.
std::expected<void, CustomQuickActionError> CustomQuickActionStore::save(std::vector<CustomQuickAction> list, Done done)
{
    if (!m_available)
        return std::unexpected(CustomQuickActionError::storageUnavailable);
    sortIntoStoreOrder(list);
    // Nothing to write, but the list may owe its state to writes that have not landed, so the
    // answer waits for them.
    if (list == m_actions) {
        answerAfterInFlight(std::move(done));
        return {};
    }

    // This store's change: the actions it adds or changes, and the ones it leaves out.
    std::map<QUuid, const CustomQuickAction*> wanted;
    for (const CustomQuickAction& action : list)
        wanted.emplace(action.id, &action);
    std::set<QUuid> removed;
    for (const CustomQuickAction& action : m_actions)
        if (!wanted.contains(action.id))
            removed.insert(action.id);
    std::vector<const CustomQuickAction*> changed;
    for (const CustomQuickAction& action : list) {
        // Only actions that differ are sent. An action another process has edited and this save
        // did not touch keeps that edit.
        const auto before = this->action(action.id);
        if (!before || *before != action)
            changed.push_back(&action);
    }

    Change change;
    for (const CustomQuickAction* action : changed)
        change.changed.push_back(*action);
    change.removed = std::move(removed);
    const std::uint64_t job = ++m_nextJob;
    // One copy stays here for the replay, the other goes to the writer thread, so the two share no
    // data.
    m_inFlight.emplace_back(job, change);
    if (done)
        m_saveWaiters.emplace(job, std::move(done));
    startJob([path = m_path, job, change = std::move(change)] { return write(path, job, change); },
             [this](Answer answer) { writeAnswered(answer); });
    // Published after the job is started. That is no race: the answer comes through the event
    // loop, so it cannot be handled before this function has returned.
    publish(std::move(list));
    if (onChange)
        onChange(m_actions);
    return {};
}

// Runs on the writer thread and touches nothing of the store, just its arguments. The answer tells
// three ends apart: written, file unreadable, and file not written.
CustomQuickActionStore::Answer CustomQuickActionStore::write(const QString& path, std::uint64_t job, const Change& change)
{
    Answer answer{job};
    // Made with the first save rather than as the program starts.
    QDir().mkpath(QFileInfo(path).path());
    // Held from the read to the commit. Without it, two processes could read the same state and
    // the later commit would lose the earlier one's change.
    const FileLock lock(path + QStringLiteral(".lock"));
    std::vector<CustomQuickAction> current;
    answer.read = readFile(path, current);
    if (answer.read == Read::failed)
        return answer;
    // The change goes onto what the file holds now, not onto this store's list, which may be
    // behind.
    apply(current, change);
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(current)) < 0 || !file.commit())
        return answer;
    // Leaves the file to its owner alone.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    answer.written = true;
    answer.list = std::move(current);
    return answer;
}

void CustomQuickActionStore::writeAnswered(const Answer& answer)
{
    // Taken out before the replay, whether it landed or not.
    std::erase_if(m_inFlight, [&](const auto& pending) { return pending.first == answer.job; });
    if (answer.written) {
        // The file now holds the other process's changes too.
        m_confirmed = answer.list;
    } else if (answer.read == Read::failed) {
        qCWarning(lcQuickActionStore) << "the quick actions file could not be read; it is left as it is";
        m_available = false;
    } else {
        qCWarning(lcQuickActionStore) << "the quick actions file could not be written";
    }
    // A write that failed leaves the list as the file has it, with the later saves on top.
    if (publish(replayed(m_confirmed, answer.job)) && onChange)
        onChange(m_actions);
    // Told after the list is put back, so that whoever asked finds it as the file has it.
    const auto result = [&answer]() -> std::expected<void, CustomQuickActionError> {
        if (answer.written)
            return {};
        return std::unexpected(CustomQuickActionError::storageUnavailable);
    };
    // A follower depends on each write that was on its way when it asked. With writes 4 and 5 in
    // flight, a failure of 4 marks it, and it hears of the failure once 5 has answered, even if 5
    // lands.
    for (Follower& follower : m_followers)
        if (answer.job <= follower.lastJob && !answer.written)
            follower.failed = true;
    const auto last = std::stable_partition(m_followers.begin(), m_followers.end(),
                                            [&](const Follower& follower) { return follower.lastJob > answer.job; });
    // Moved out of the member before any callback runs, because a callback may save again and add
    // followers.
    std::vector<Follower> answered(std::make_move_iterator(last), std::make_move_iterator(m_followers.end()));
    m_followers.erase(last, m_followers.end());
    // The one who asked for this save hears first, then those who waited behind it. The entry is
    // taken out of the map before the call.
    if (auto waiter = m_saveWaiters.extract(answer.job))
        waiter.mapped()(result());
    for (Follower& follower : answered) {
        if (follower.failed)
            follower.done(std::unexpected(CustomQuickActionError::storageUnavailable));
        else
            follower.done({});
    }
}

// For requests that change nothing. An empty callback is dropped; the others are tied to the
// newest write in flight.
void CustomQuickActionStore::answerAfterInFlight(Done done)
{
    if (!done)
        return;
    // The list already holds what was asked for, but only as far as the writes still on their
    // way land: a failed one puts it back, and this change with it.
    if (m_inFlight.empty()) {
        done({});
        return;
    }
    m_followers.push_back({m_inFlight.back().first, false, std::move(done)});
}

// What comes back is the action as stored, trimmed; it says the action is in the list, while done
// says whether it is in the file.
std::expected<CustomQuickAction, CustomQuickActionError> CustomQuickActionStore::add(CustomQuickAction action, Done done)
{
    auto clean = validated(std::move(action));
    if (!clean)
        return clean;
    std::vector<CustomQuickAction> list = m_actions;
    list.push_back(*clean);
    if (auto saved = save(std::move(list), std::move(done)); !saved)
        return std::unexpected(saved.error());
    return clean;
}

std::expected<void, CustomQuickActionError> CustomQuickActionStore::update(const CustomQuickAction& action, Done done)
{
    // An id that is not in the list is no error: there is nothing to change, and the action is not
    // even checked. Its absence may come from a removal still being written, so the answer waits
    // for that.
    auto it = std::find_if(m_actions.begin(), m_actions.end(), [&](const CustomQuickAction& a) { return a.id == action.id; });
    if (it == m_actions.end()) {
        answerAfterInFlight(std::move(done));
        return {};
    }
    auto clean = validated(action);
    if (!clean)
        return std::unexpected(clean.error());
    std::vector<CustomQuickAction> list = m_actions;
    list[std::size_t(it - m_actions.begin())] = *clean;
    return save(std::move(list), std::move(done));
}

// Returns the action as it was before, or an empty optional inside a success when there was none.
std::expected<std::optional<CustomQuickAction>, CustomQuickActionError> CustomQuickActionStore::remove(const QUuid& id, Done done)
{
    auto found = action(id);
    if (!found) {
        answerAfterInFlight(std::move(done));
        return std::optional<CustomQuickAction>();
    }
    std::vector<CustomQuickAction> list = m_actions;
    std::erase_if(list, [&](const CustomQuickAction& a) { return a.id == id; });
    if (auto saved = save(std::move(list), std::move(done)); !saved)
        return std::unexpected(saved.error());
    return found;
}

// No value means that the contents are unknown, which differs from an empty list: a reader must
// not take it for everything having been deleted.
std::optional<std::vector<CustomQuickAction>> CustomQuickActionStore::syncSnapshot() const
{
    if (!m_available)
        return std::nullopt;
    return m_actions;
}

// Answers true when the action is settled, written or refused for good, and false when it should
// come again. An empty name gives true, a failed write false.
void CustomQuickActionStore::applyRemote(const CustomQuickAction& action, std::function<void(bool)> done)
{
    // An action this store refuses (an empty name...) is dropped for good: only a write that
    // could not be made is worth trying again.
    auto written = [done](std::expected<void, CustomQuickActionError> result) {
        done(result || result.error() != CustomQuickActionError::storageUnavailable);
    };
    std::expected<void, CustomQuickActionError> refused;
    if (!this->action(action.id)) {
        if (auto added = add(action, written); !added)
            refused = std::unexpected(added.error());
    } else {
        refused = update(action, written);
    }
    // Add and update drop the callback when they return an error, so it is called here; on success
    // it is left to the write. Either way the answer comes once.
    if (!refused)
        written(refused);
}

void CustomQuickActionStore::removeRemote(const QUuid& id, std::function<void(bool)> done)
{
    // Whether the action was here is noted before the removal takes it from the list. The answer
    // is true when it was here and the write without it landed, false in the other cases.
    auto removed = remove(id, [done, wasHere = action(id).has_value()](std::expected<void, CustomQuickActionError> result) {
        done(result && wasHere);
    });
    if (!removed)
        done(false);
}

} // namespace kv
