/*
 * Keeps each extension's local storage, caches, preferences, form and dropdown values in one JSON
 * file per extension, and its passwords and sign-in tokens in the keyring. File data is loaded on
 * first use, changed in memory, marked dirty and written together a moment later by the flush.
 * Keyring work runs off the main thread in a queue of turns, one at a time, because each edit
 * reads a whole dictionary and writes it back. A turn returns its answer as a function that runs
 * afterwards and updates the members. Some methods ask the keyring directly instead and block
 * their caller.
 */
#include "extensions/runtime/extension_storage.h"

#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <chrono>

Q_LOGGING_CATEGORY(lcStorage, "com.kestrova.extensions.storage")

namespace kv::extensions {

namespace {

constexpr auto kFlushDelay = std::chrono::milliseconds(250);
// Far above what an extension keeps in its local storage; a file past it is not read into memory.
constexpr qint64 kMostStorageFileBytes = 64 * 1024 * 1024;
// What the quit gives its background work: keyring changes still queued as it goes share it.
constexpr auto kKeyringChangesAtQuitBound = std::chrono::seconds(2);

// One key of an extension's keyring dictionary set (or taken out, for no value) and the
// dictionary written back: what the keyring holds then, or why it could not be read or written.
std::expected<TextMap, QString> editedKeyringDictionary(KeychainSecretStore& keyring, const QString& extension, const QString& key,
                                                        const std::optional<QString>& value)
{
    // Stands until the return, so it covers the read as well as the write that depends on it.
    const SecretStoreWriteIntent writing;
    auto current = keyring.readDictionary(extension);
    // A failed read must end here. Going on with an empty dictionary would write back this one key
    // and wipe all the others of the extension.
    if (!current)
        return std::unexpected(current.error().keyring.message);
    if (value)
        (*current)[key] = *value;
    else
        current->erase(key);
    if (auto written = keyring.writeDictionary(*current, extension); !written)
        return std::unexpected(written.error().keyring.message);
    return std::move(*current);
}

// Wraps the value in an object named after its kind, so text "hi" becomes {"string":{"_0":"hi"}}.
// Decoding accepts exactly this shape, and files already on disk have it, so the two must change
// together. The last line relies on text, number and bool being the only kinds.
QJsonObject encodeValue(const StoredValue& value)
{
    if (const auto* text = std::get_if<QString>(&value.value))
        return {{QStringLiteral("string"), QJsonObject{{QStringLiteral("_0"), *text}}}};
    if (const auto* number = std::get_if<double>(&value.value))
        return {{QStringLiteral("number"), QJsonObject{{QStringLiteral("_0"), *number}}}};
    return {{QStringLiteral("bool"), QJsonObject{{QStringLiteral("_0"), std::get<bool>(value.value)}}}};
}

// Strict on purpose of the format: exactly one kind, and a value whose JSON type agrees with it.
// {"number":{"_0":"3"}} is refused, because the 3 is text.
std::optional<StoredValue> decodeValue(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    if (!json.isObject() || object.size() != 1)
        return std::nullopt;
    const QString kind = object.begin().key();
    // When the inner value is no object, toObject() gives an empty one and the lookup an undefined
    // value, which none of the checks below accepts.
    const QJsonValue inner = object.begin().value().toObject().value(QLatin1String("_0"));
    if (kind == QLatin1String("string") && inner.isString())
        return StoredValue{inner.toString()};
    if (kind == QLatin1String("number") && inner.isDouble())
        return StoredValue{inner.toDouble()};
    if (kind == QLatin1String("bool") && inner.isBool())
        return StoredValue{inner.toBool()};
    return std::nullopt;
}

QJsonObject encodeTexts(const TextMap& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object.insert(key, value);
    return object;
}

// A missing or null field counts as an empty map, so files written without it still load; a wrong
// type is an error. On false `out` may be partly filled, so the caller has to throw it away.
bool decodeTexts(const QJsonValue& json, TextMap& out)
{
    if (json.isNull() || json.isUndefined())
        return true;
    if (!json.isObject())
        return false;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        out[it.key()] = it.value().toString();
    }
    return true;
}

bool decodeValues(const QJsonValue& json, std::map<QString, StoredValue>& out)
{
    if (json.isNull() || json.isUndefined())
        return true;
    if (!json.isObject())
        return false;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that cannot be read refuses the whole map, so a damaged file is never taken as
        // a complete one with some keys gone.
        auto value = decodeValue(it.value());
        if (!value)
            return false;
        out[it.key()] = *value;
    }
    return true;
}

bool decodeNested(const QJsonValue& json, std::map<QString, TextMap>& out)
{
    if (json.isNull() || json.isUndefined())
        return true;
    if (!json.isObject())
        return false;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Filled separately for each key and moved in only once it has decoded whole.
        TextMap inner;
        if (!decodeTexts(it.value(), inner))
            return false;
        out[it.key()] = std::move(inner);
    }
    return true;
}

// All or nothing: "{}" gives a valid empty store, while one bad field gives no store at all, and
// mutableStore() then keeps a copy of the file.
std::optional<ExtensionStorage::Store> decodeStore(const QByteArray& bytes)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ExtensionStorage::Store store;
    if (!decodeValues(object.value(QLatin1String("localStorage")), store.localStorage)
        || !decodeNested(object.value(QLatin1String("caches")), store.caches)
        || !decodeValues(object.value(QLatin1String("preferences")), store.preferences)
        || !decodeTexts(object.value(QLatin1String("accessoryValues")), store.accessoryValues)
        || !decodeNested(object.value(QLatin1String("formValues")), store.formValues)
        || !decodeTexts(object.value(QLatin1String("oauthTokens")), store.oauthTokens))
        return std::nullopt;
    return store;
}

QByteArray encodeStore(const ExtensionStorage::Store& store)
{
    auto values = [](const std::map<QString, StoredValue>& map) {
        QJsonObject object;
        for (const auto& [key, value] : map)
            object.insert(key, encodeValue(value));
        return object;
    };
    auto nested = [](const std::map<QString, TextMap>& map) {
        QJsonObject object;
        for (const auto& [key, value] : map)
            object.insert(key, encodeTexts(value));
        return object;
    };
    QJsonObject object{
        {QStringLiteral("localStorage"), values(store.localStorage)},
        {QStringLiteral("caches"), nested(store.caches)},
        {QStringLiteral("preferences"), values(store.preferences)},
        {QStringLiteral("accessoryValues"), encodeTexts(store.accessoryValues)},
        {QStringLiteral("formValues"), nested(store.formValues)},
    };
    // Tokens belong in the keyring and are written here only while some still wait to be moved
    // there. Leaving the field out reads back as an empty map.
    if (!store.oauthTokens.empty())
        object.insert(QStringLiteral("oauthTokens"), encodeTexts(store.oauthTokens));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An application is reduced to its path, so its kind is lost in the file. It comes back from
// fromStored() as plain text, and preferenceValues() makes it an application again from the
// schema.
StoredValue toStored(const ExtensionPreferenceValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return {*text};
    if (const auto* flag = std::get_if<bool>(&value))
        return {*flag};
    if (const auto* number = std::get_if<double>(&value))
        return {*number};
    return {std::get<ExtensionApplicationValue>(value).path};
}

ExtensionPreferenceValue fromStored(const StoredValue& value)
{
    if (const auto* text = std::get_if<QString>(&value.value))
        return *text;
    if (const auto* number = std::get_if<double>(&value.value))
        return *number;
    return std::get<bool>(value.value);
}

// The keyring dictionary holds only texts, so a flag is saved as "true" or "false" and is read
// back as text, not as a flag.
QString preferenceText(const ExtensionPreferenceValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* number = std::get_if<double>(&value))
        return numberText(*number);
    return std::get<ExtensionApplicationValue>(value).path;
}

} // namespace

// Both keyring views share one secret store and differ only in the service name. No data file is
// read yet. A folder that cannot be made is no error here, as write() tries again.
ExtensionStorage::ExtensionStorage(QString directory, SecretStore& secrets, Scheduler& scheduler)
    : m_directory(std::move(directory))
    , m_tokens(secrets, tokenService())
    , m_passwords(secrets, passwordService())
    , m_flushTask(scheduler)
    , m_keyringContext(std::make_unique<QObject>())
{
    (void)ensurePrivateDirectory(m_directory);
}

// Settles the keyring turns only. The body writes no data file, so changes still waiting for the
// timer need a flush() before this.
ExtensionStorage::~ExtensionStorage()
{
    // Reads still queued here never start: their answers would find no storage. A change still
    // queued (a password the user edited, a token) gets its turn once the one under way has
    // ended: at the quit a read under way is given up and a write keeps its time-out, all within
    // the quit's bound; a change that did not get its turn in time is named in the journal.
    std::vector<QueuedKeyringTurn> changes;
    // Turns with a `change` alter the keyring and must not get lost; the others are reads and are
    // dropped.
    for (auto& queued : m_keyringTurns)
        if (queued.change)
            changes.push_back(std::move(queued));
    m_keyringTurns.clear();
    // At the quit the whole list shares two seconds with the other background work. At any other
    // time the wait has no end, since nothing presses.
    const QDeadlineTimer deadline = quitWaitsShareTheirSpan() ? quitWaitDeadline(kKeyringChangesAtQuitBound)
                                                              : QDeadlineTimer(QDeadlineTimer::Forever);
    // A keyring that a shared pointer owns lives on in the turns, which end on their own. One
    // that is borrowed may go the moment the storage has gone: the turn handed to the pool that
    // has not begun is withdrawn, the one under way is waited for (each of its calls bounded by
    // the keyring's own time-out), and the queued changes are made here.
    if (m_passwords.keepsStoreAlive()) {
        // The turn already handed to the pool is not withdrawn in this case. The thread waits for
        // it to end first, which keeps the changes in the order they were asked for; it holds the
        // turn's state by shared pointer, so nothing it uses goes with the storage.
        if (!changes.empty())
            startOwnThread([changes = std::move(changes), turn = m_turnOnPool, deadline]() mutable {
                keepQueuedKeyringChanges(std::move(changes), *turn, deadline);
            });
        return;
    }
    {
        // The pool looks at this flag under the same mutex before it begins. So either it sees the
        // flag and does no work, or it has already marked itself running and is waited for below.
        const std::scoped_lock guard(m_turnOnPool->mutex);
        m_turnOnPool->withdrawn = true;
    }
    keepQueuedKeyringChanges(std::move(changes), *m_turnOnPool, deadline);
}

// `what` names the key and the extension but never the value, so no password or token reaches the
// journal.
void ExtensionStorage::journalUnkeptKeyringChange(const KeyringChange& change, const QString& why)
{
    qCWarning(lcStorage).noquote() << "Not saved in the keyring:" << change.what << "-" << why
                                   << "- enter it again where Kestrova asks for it.";
}

// Waits for the turn on the pool, then makes the changes one after another on the calling thread,
// in the order they were queued. That order matters: of two edits to one key, the later must be
// written last.
void ExtensionStorage::keepQueuedKeyringChanges(std::vector<QueuedKeyringTurn> changes, KeyringTurnOnPool& turn, QDeadlineTimer deadline)
{
    {
        std::unique_lock lock(turn.mutex);
        // A turn that is pending but not yet running still counts as ahead, unless it was
        // withdrawn and so will never work. Testing `running` alone would let the changes overtake
        // a turn the pool had not picked up yet.
        const auto ahead = [&turn] { return !turn.running && (turn.withdrawn || !turn.pending); };
        if (deadline.isForever())
            turn.ended.wait(lock, ahead);
        else
            turn.ended.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)), ahead);
    }
    for (auto& queued : changes) {
        // Asked before each change, not during one: a write begun at 1.9 of the 2 seconds runs to
        // its end, and the changes after it are only named in the journal.
        if (deadline.hasExpired()) {
            journalUnkeptKeyringChange(*queued.change, QStringLiteral("Kestrova quit before the keyring's turn came"));
            continue;
        }
        // Its answer would find no storage.
        (void)queued.work();
        // The work leaves its error here as it runs; the answer that would have reported it is
        // never called.
        if (*queued.change->refusal)
            journalUnkeptKeyringChange(*queued.change, **queued.change->refusal);
    }
}

// Tokens and passwords are both filed under the extension's name, so separate services keep the
// two dictionaries from overwriting each other. With another name the secrets already saved would
// no longer be found.
QString ExtensionStorage::tokenService()
{
    return QString::fromLatin1(kBundleIdentifier) + QStringLiteral(".extension-oauth-tokens");
}

QString ExtensionStorage::passwordService()
{
    return QString::fromLatin1(kBundleIdentifier) + QStringLiteral(".extension-password-preferences");
}

// "@team/tools" becomes "team-tools.json". Files may still bear such names, so the result has to
// stay as it is.
QString ExtensionStorage::legacyFileName(const QString& extension)
{
    QString name = extension;
    name.replace(u'/', u'-');
    name.remove(u'@');
    return name + QStringLiteral(".json");
}

QString ExtensionStorage::fileName(const QString& extension)
{
    // Names without "@" or "/" keep the earlier form. Others escape "%", "/" and control
    // characters, so "@team/tools" and "team-tools" no longer share a file.
    if (!extension.contains(u'@') && !extension.contains(u'/') && !extension.contains(u'%')) {
        // Control characters and the names "." and ".." also take the escaped form below, although
        // they hold none of the three marks.
        bool plain = std::none_of(extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 0x20; });
        if (plain && extension != QLatin1String(".") && extension != QLatin1String(".."))
            return legacyFileName(extension);
    }
    QString name;
    // The percent sign is escaped too, so a name that already contains something like an escape
    // cannot end up with the file of another extension.
    for (QChar c : extension) {
        if (c == u'%' || c == u'/' || c.unicode() < 0x20)
            name += QStringLiteral("%%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += c;
    }
    // For a name that gets this far a leading dot is replaced as well: ".." gives "%2E..json".
    if (name.startsWith(u'.'))
        name.replace(0, 1, QStringLiteral("%2E"));
    return name + QStringLiteral(".json");
}

const ExtensionStorage::Store& ExtensionStorage::store(const QString& extension)
{
    return mutableStore(extension);
}

// Loads the extension's file at the first call and answers from memory from then on, so edits made
// to the file by others are not seen. Whoever alters the result must call changed(), or the change
// is never written.
ExtensionStorage::Store& ExtensionStorage::mutableStore(const QString& extension)
{
    if (auto it = m_stores.find(extension); it != m_stores.end())
        return it->second;
    const QDir dir(m_directory);
    QString path = dir.filePath(fileName(extension));
    // The earlier name is tried only while no file has the new one. Writing uses the new name, so
    // after the first write the old file is no longer read.
    if (!QFile::exists(path) && fileName(extension) != legacyFileName(extension))
        path = dir.filePath(legacyFileName(extension));
    Store store;
    const QFileInfo found(path);
    // A link whose target is gone does not "exist" but still occupies the name, so it is asked for
    // separately and moved aside like anything else that cannot be read.
    if (found.exists() || found.isSymLink()) {
        // Opened before it is judged: a FIFO or a device linked in its place never holds the
        // main thread, and a file that grows while it is read costs no more than the bound.
        const std::optional<QByteArray> read = readRegularFile(path, kMostStorageFileBytes);
        if (!read) {
            // Put aside rather than copied (a FIFO or a huge file has nothing to copy at once):
            // the next write would otherwise replace what is there with an empty store.
            const QString keep = path + QStringLiteral(".unreadable");
            // QFile::rename() does not replace an existing file, so the one kept last time goes
            // first. Only the latest unreadable file is kept.
            QFile::remove(keep);
            QFile::rename(path, keep);
            qCWarning(lcStorage) << "an extension storage file is no readable file (or is too big); moved it aside";
            // The empty store is remembered, so the extension starts afresh and the failure is not
            // repeated at each access.
            return m_stores.emplace(extension, std::move(store)).first->second;
        }
        const QByteArray& bytes = *read;
        if (auto decoded = decodeStore(bytes)) {
            store = std::move(*decoded);
        } else {
            // Keep what could not be read: the next write would otherwise replace it with an
            // empty store.
            const QString keep = path + QStringLiteral(".unreadable");
            // QFile::copy() refuses an existing target as well, hence the removal. The original
            // stays in place until the next write replaces it.
            QFile::remove(keep);
            QFile::copy(path, keep);
            qCWarning(lcStorage) << "an extension storage file could not be read; kept a copy beside it";
        }
    }
    // Also reached without any file: a new extension gets an empty store, which reaches the disk
    // only once something changes.
    return m_stores.emplace(extension, std::move(store)).first->second;
}

// Marks the extension for the next flush, which writes nothing that is not marked. Called after
// the store was altered.
void ExtensionStorage::changed(const QString& extension)
{
    m_dirty.insert(extension);
    scheduleFlush();
}

// The journal line stays general; the keyring's message and the extension's name go only to the
// handler, if one is set.
void ExtensionStorage::reportFailure(const QString& extension, const QString& message)
{
    qCWarning(lcStorage) << "a keychain operation for an extension failed";
    if (m_failureHandler)
        m_failureHandler(extension, message);
}

std::optional<StoredValue> ExtensionStorage::value(const QString& key, const QString& extension)
{
    const auto& items = store(extension).localStorage;
    auto it = items.find(key);
    return it == items.end() ? std::nullopt : std::optional<StoredValue>(it->second);
}

void ExtensionStorage::setValue(const StoredValue& value, const QString& key, const QString& extension)
{
    mutableStore(extension).localStorage[key] = value;
    changed(extension);
}

void ExtensionStorage::removeValue(const QString& key, const QString& extension)
{
    mutableStore(extension).localStorage.erase(key);
    changed(extension);
}

void ExtensionStorage::removeAllValues(const QString& extension)
{
    mutableStore(extension).localStorage.clear();
    changed(extension);
}

std::map<QString, StoredValue> ExtensionStorage::allValues(const QString& extension)
{
    return store(extension).localStorage;
}

std::map<QString, TextMap> ExtensionStorage::caches(const QString& extension)
{
    return store(extension).caches;
}

void ExtensionStorage::setCacheValue(const std::optional<QString>& value, const std::optional<QString>& key,
                                     const QString& ns, const QString& extension)
{
    // Without a key the whole namespace is emptied, a key with a value sets it, and a key without
    // one removes it. The namespace itself is created by the lookup and stays, even when empty.
    auto& entries = mutableStore(extension).caches[ns];
    if (!key)
        entries.clear();
    else if (value)
        entries[*key] = *value;
    else
        entries.erase(*key);
    changed(extension);
}

void ExtensionStorage::clearCache(const QString& ns, const QString& extension)
{
    mutableStore(extension).caches[ns].clear();
    changed(extension);
}

void ExtensionStorage::storeFormValues(const TextMap& values, const QString& key, const QString& extension)
{
    // Merges instead of replacing: with a=1 and b=2 stored, saving b=3 leaves a=1 and b=3.
    auto& form = mutableStore(extension).formValues[key];
    for (const auto& [field, value] : values)
        form[field] = value;
    changed(extension);
}

TextMap ExtensionStorage::formValues(const QString& key, const QString& extension)
{
    const auto& forms = store(extension).formValues;
    auto it = forms.find(key);
    return it == forms.end() ? TextMap() : it->second;
}

std::optional<QString> ExtensionStorage::accessoryValue(const QString& key, const QString& extension)
{
    const auto& values = store(extension).accessoryValues;
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
}

void ExtensionStorage::setAccessoryValue(const QString& value, const QString& key, const QString& extension)
{
    mutableStore(extension).accessoryValues[key] = value;
    changed(extension);
}

// Held values answer at once, even those of a refused read, which are an empty map. With none held
// this blocks on the keyring; a failure here gives an empty map and is not remembered, so the next
// call asks again.
TextMap ExtensionStorage::secretPreferences(const QString& extension)
{
    if (const auto held = m_heldSecrets.find(extension); held != m_heldSecrets.end())
        return held->second.values;
    // A caller that did not read them ahead (a tool of its own, off the main thread) asks here.
    auto values = m_passwords.readDictionary(extension);
    if (!values)
        return TextMap();
    m_heldSecrets[extension] = {*values, true};
    return *values;
}

// Turns run strictly one after another. If two edits overlapped, both could read the same
// dictionary, and the one written last would lose the other's key. Work with a `change` is still
// carried out when the storage goes; without one it may be dropped.
void ExtensionStorage::inKeyringTurn(KeyringTurn work, std::optional<KeyringChange> change)
{
    m_keyringTurns.push_back({std::move(work), std::move(change)});
    if (!m_keyringTurnRunning)
        startNextKeyringTurn();
}

void ExtensionStorage::startNextKeyringTurn()
{
    if (m_keyringTurns.empty()) {
        m_keyringTurnRunning = false;
        return;
    }
    // Stays set until the answer has run, so an answer that queues more work only appends it
    // instead of starting a second turn beside this one.
    m_keyringTurnRunning = true;
    QueuedKeyringTurn next = std::move(m_keyringTurns.front());
    m_keyringTurns.pop_front();
    {
        // Set before the work is handed over, so that a storage ending just now knows of a turn
        // that has not begun.
        const std::scoped_lock guard(m_turnOnPool->mutex);
        m_turnOnPool->pending = true;
    }
    const auto onPool = [work = std::move(next.work), change = std::move(next.change), turn = m_turnOnPool]() -> std::function<void()> {
        // Clears both marks on every way out, the withdrawn one and an exception included;
        // otherwise the storage's end could wait for good. The waiter is woken after the mutex is
        // free.
        const auto ended = qScopeGuard([&turn] {
            {
                const std::scoped_lock guard(turn->mutex);
                turn->running = false;
                turn->pending = false;
            }
            turn->ended.notify_all();
        });
        {
            const std::scoped_lock guard(turn->mutex);
            if (turn->withdrawn) {
                if (change)
                    journalUnkeptKeyringChange(*change, QStringLiteral("its keyring went before the keyring's turn came"));
                // The answer is called without a check, so there must be one, even if it does
                // nothing.
                return [] {};
            }
            turn->running = true;
        }
        return work();
    };
    runOffMain(m_keyringContext.get(), onPool, [this](std::function<void()> answer) {
        // The answer updates the storage before the next turn starts, so that turn's own answer
        // always finds the results of this one.
        answer();
        startNextKeyringTurn();
    });
}

bool ExtensionStorage::readSecretPreferences(const QString& extension, std::function<void()> ready, bool askAgainAfterRefusal)
{
    // A refusal stands only while the keyring is not being asked again: a read under way (the
    // one this launch began, its unlock prompt up) gives the launch its answer.
    const auto reading = m_secretReadsWaiting.find(extension);
    // True while a read of this extension is queued or running; a further caller joins it, so two
    // launches cost one keyring read.
    const bool asked = reading != m_secretReadsWaiting.end() && !reading->second.empty();
    if (const auto held = m_heldSecrets.find(extension);
        held != m_heldSecrets.end() && (held->second.fresh || (!askAgainAfterRefusal && held->second.refusal && !asked))) {
        if (ready)
            ready();
        // True means the values were at hand and `ready` has already run. False means it will run
        // later, whether or not the keyring gives the values.
        return true;
    }
    auto& waiting = m_secretReadsWaiting[extension];
    waiting.push_back(std::move(ready));
    if (asked)
        return false;
    // The keyring view is copied for the pool, and the storage's members are touched only in the
    // answer. The removal count is taken now: if it was 3 and the extension is removed meanwhile,
    // the answer finds 4 and keeps nothing.
    inKeyringTurn([this, passwords = m_passwords, extension, removals = m_removals[extension]]() -> std::function<void()> {
        auto values = passwords.readDictionary(extension);
        return [this, extension, removals, values = std::move(values)] {
            // A keyring that refuses leaves the launch without the values; the next launch asks
            // again (it may be unlocked by then). What was read before the extension was removed
            // is gone with it.
            if (removals == m_removals[extension])
                m_heldSecrets[extension] = {values ? *values : TextMap(), values.has_value(),
                                            values ? std::nullopt : std::optional<QString>(values.error().keyring.message)};
            // Taken out and the entry erased before any reader runs, since a reader may ask again.
            // It then starts a read of its own instead of joining a list that is already being
            // worked through.
            auto readers = std::move(m_secretReadsWaiting[extension]);
            m_secretReadsWaiting.erase(extension);
            for (auto& next : readers)
                if (next)
                    next();
        };
    });
    return false;
}

// A plain value is set and answered before the return. A secret one waits for its turn, and `done`
// runs when the keyring has accepted or refused it.
void ExtensionStorage::setPreferenceInTurn(const std::optional<ExtensionPreferenceValue>& value, const QString& key,
                                           const QString& extension, bool secret, StoredReply done)
{
    if (!secret) {
        auto stored = setPreference(value, key, extension, false);
        if (done)
            done(stored);
        return;
    }
    const std::optional<QString> text = value ? std::optional<QString>(preferenceText(*value)) : std::nullopt;
    // A launch meanwhile runs with the new value.
    if (const auto held = m_heldSecrets.find(extension); held != m_heldSecrets.end()) {
        // Only values already held are edited. Starting an entry with this single key would make
        // it look like the whole dictionary.
        if (text)
            held->second.values[key] = *text;
        else
            held->second.values.erase(key);
    }
    KeyringChange change{QStringLiteral("the password \u201c%1\u201d of the extension \u201c%2\u201d").arg(key, extension)};
    // Taken before `change` is moved into the queue below. Both share the same place, so an error
    // the work stores there can be journaled even when the answer never runs.
    const auto refusal = change.refusal;
    inKeyringTurn([this, passwords = m_passwords, extension, key, text, removals = m_removals[extension], refusal,
                   done = std::move(done)]() mutable -> std::function<void()> {
        std::expected<TextMap, QString> outcome = editedKeyringDictionary(passwords, extension, key, text);
        if (!outcome)
            *refusal = outcome.error();
        return [this, extension, key, removals, outcome = std::move(outcome), done = std::move(done)] {
            if (!outcome) {
                reportFailure(extension, outcome.error());
                // What the keyring holds is read again before the next launch.
                m_heldSecrets.erase(extension);
                if (done)
                    done(std::unexpected(outcome.error()));
                return;
            }
            // Written before the extension was removed, and taken out of the keyring with it.
            if (removals != m_removals[extension]) {
                if (done)
                    done({});
                return;
            }
            m_heldSecrets[extension] = {*outcome, true};
            // An older copy of the password in the data file goes only now that the keyring has
            // it, and the file is rewritten only if there was one.
            if (mutableStore(extension).preferences.erase(key))
                changed(extension);
            if (done)
                done({});
        };
    }, std::move(change));
}

// Unlike readSecretPreferences() this keeps nothing and passes the error on, so the caller can
// tell a keyring that refused from one without passwords.
void ExtensionStorage::readPasswordPreferencesInTurn(const QString& extension,
                                                     std::function<void(std::expected<TextMap, QString>)> done)
{
    inKeyringTurn([passwords = m_passwords, extension, done = std::move(done)]() mutable -> std::function<void()> {
        auto read = passwords.readDictionary(extension);
        std::expected<TextMap, QString> values = read ? std::expected<TextMap, QString>(*read)
                                                      : std::unexpected(read.error().keyring.message);
        return [values = std::move(values), done = std::move(done)] {
            if (done)
                done(values);
        };
    });
}

// The keyring is asked first. If it refuses or lacks the key, a token still waiting in the data
// file is the answer.
void ExtensionStorage::oauthTokenInTurn(const QString& key, const QString& extension, std::function<void(std::optional<QString>)> done)
{
    inKeyringTurn([this, tokens = m_tokens, extension, key, done = std::move(done)]() mutable -> std::function<void()> {
        auto read = tokens.readDictionary(extension);
        return [this, extension, key, read = std::move(read), done = std::move(done)] {
            if (read) {
                if (auto it = read->find(key); it != read->end())
                    return done(it->second);
            }
            const auto& old = store(extension).oauthTokens;
            auto it = old.find(key);
            done(it == old.end() ? std::nullopt : std::optional<QString>(it->second));
        };
    });
}

void ExtensionStorage::setOAuthTokenInTurn(const std::optional<QString>& value, const QString& key, const QString& extension,
                                           StoredReply done)
{
    // Tokens are not held in memory, so unlike a password edit there is nothing to update ahead;
    // reads queued later see the new token because their turn comes after this one.
    KeyringChange change{QStringLiteral("the sign-in token \u201c%1\u201d of the extension \u201c%2\u201d").arg(key, extension)};
    const auto refusal = change.refusal;
    inKeyringTurn([this, tokens = m_tokens, extension, key, value, refusal,
                   done = std::move(done)]() mutable -> std::function<void()> {
        std::expected<TextMap, QString> outcome = editedKeyringDictionary(tokens, extension, key, value);
        if (!outcome)
            *refusal = outcome.error();
        return [this, extension, key, outcome = std::move(outcome), done = std::move(done)] {
            if (!outcome) {
                reportFailure(extension, outcome.error());
                if (done)
                    done(std::unexpected(outcome.error()));
                return;
            }
            // The copy in the data file has to go even when the token was taken out: the lookup
            // falls back to that file and would bring the old token back.
            if (mutableStore(extension).oauthTokens.erase(key))
                changed(extension);
            if (done)
                done({});
        };
    }, std::move(change));
}

// Works on the given store alone, beside the queue and the held values. A refusal and an extension
// without passwords both give an empty map.
TextMap ExtensionStorage::readPasswordPreferences(SecretStore& secrets, const QString& extension)
{
    auto values = KeychainSecretStore(secrets, passwordService()).readDictionary(extension);
    return values ? *values : TextMap();
}

std::expected<void, QString> ExtensionStorage::writePasswordPreference(SecretStore& secrets, const QString& extension, const QString& key,
                                                                       const std::optional<QString>& value)
{
    // Writes at once and touches no storage's held values, so a storage that has already read them
    // keeps its own until it reads again.
    KeychainSecretStore keyring(secrets, passwordService());
    if (auto written = editedKeyringDictionary(keyring, extension, key, value); !written)
        return std::unexpected(written.error());
    return {};
}

// The blocking form, which answers with the result. For a secret the keyring comes first: if it
// refuses, neither the held values nor the data file change.
std::expected<void, QString> ExtensionStorage::setPreference(const std::optional<ExtensionPreferenceValue>& value,
                                                             const QString& key, const QString& extension, bool secret)
{
    Store& s = mutableStore(extension);
    if (secret) {
        auto current = editedKeyringDictionary(m_passwords, extension, key,
                                               value ? std::optional<QString>(preferenceText(*value)) : std::nullopt);
        if (!current) {
            reportFailure(extension, current.error());
            return std::unexpected(current.error());
        }
        // The dictionary just written is also what a new read would give, so it is kept whole and
        // counts as fresh.
        m_heldSecrets[extension] = {*current, true};
        s.preferences.erase(key);
    } else if (value) {
        s.preferences[key] = toStored(*value);
    } else {
        s.preferences.erase(key);
    }
    changed(extension);
    return {};
}

// The keyring wins over the data file. The file is asked too, because a password saved there
// earlier stays until its next change moves it to the keyring.
std::optional<ExtensionPreferenceValue> ExtensionStorage::preferenceValue(const QString& key, const QString& extension)
{
    const TextMap secrets = secretPreferences(extension);
    if (auto it = secrets.find(key); it != secrets.end())
        return ExtensionPreferenceValue(it->second);
    return plainPreferenceValue(key, extension);
}

std::optional<ExtensionPreferenceValue> ExtensionStorage::declaredPreferenceValue(const ExtensionPreferenceSchema& schema,
                                                                                 const QString& extension)
{
    // Only a password goes to the keyring; any other kind lives in the data file.
    if (schema.kind == ExtensionPreferenceSchema::Kind::Password)
        return preferenceValue(schema.name, extension);
    return plainPreferenceValue(schema.name, extension);
}

std::optional<ExtensionPreferenceValue> ExtensionStorage::plainPreferenceValue(const QString& key, const QString& extension)
{
    const auto& prefs = store(extension).preferences;
    auto it = prefs.find(key);
    return it == prefs.end() ? std::nullopt : std::optional<ExtensionPreferenceValue>(fromStored(it->second));
}

std::map<QString, StoredValue> ExtensionStorage::storedPreferences(const QString& extension)
{
    return store(extension).preferences;
}

std::map<QString, ExtensionPreferenceValue> ExtensionStorage::preferenceValues(const std::vector<ExtensionPreferenceSchema>& schemas,
                                                                               const QString& extension)
{
    std::map<QString, ExtensionPreferenceValue> result;
    for (const auto& schema : schemas) {
        std::optional<ExtensionPreferenceValue> value = declaredPreferenceValue(schema, extension);
        // The stored value comes first, then the default, then an empty one: false for a checkbox,
        // empty text for any other kind. So each schema has a value at this point.
        if (!value)
            value = schema.defaultValue;
        if (!value) {
            if (schema.kind == ExtensionPreferenceSchema::Kind::Checkbox)
                value = ExtensionPreferenceValue(false);
            else
                value = ExtensionPreferenceValue(QString());
        }
        if (schema.kind == ExtensionPreferenceSchema::Kind::AppPicker) {
            const QString text = preferenceText(*value);
            // No application chosen means no entry at all rather than an empty path. The erase
            // matters if an earlier schema of the same name had put one in.
            if (text.isEmpty()) {
                result.erase(schema.name);
                continue;
            }
            value = ExtensionApplicationValue{text};
        }
        result[schema.name] = *value;
    }
    return result;
}

std::vector<ExtensionPreferenceSchema> ExtensionStorage::missingRequiredPreferences(const std::vector<ExtensionPreferenceSchema>& schemas,
                                                                                    const QString& extension)
{
    std::vector<ExtensionPreferenceSchema> missing;
    for (const auto& schema : schemas) {
        if (!schema.required)
            continue;
        bool present = false;
        // A stored value settles it, even an empty one: text "" counts as missing although the
        // schema has a default, which is asked only when nothing is stored.
        if (auto value = declaredPreferenceValue(schema, extension)) {
            const auto* text = std::get_if<QString>(&*value);
            // Only text can be empty; a stored false or 0 is an answer.
            present = !text || !text->isEmpty();
        } else if (schema.defaultValue) {
            const auto* text = std::get_if<QString>(&*schema.defaultValue);
            present = !text || !text->isEmpty();
        } else {
            // A checkbox never touched counts as false, so it is not asked for.
            present = schema.kind == ExtensionPreferenceSchema::Kind::Checkbox;
        }
        if (!present)
            missing.push_back(schema);
    }
    return missing;
}

// Blocks on the keyring, outside the queue, with the same order as oauthTokenInTurn(): keyring
// first, then the tokens not yet moved.
std::optional<QString> ExtensionStorage::oauthToken(const QString& key, const QString& extension)
{
    auto tokens = m_tokens.readDictionary(extension);
    if (tokens) {
        if (auto it = tokens->find(key); it != tokens->end())
            return it->second;
    }
    const auto& old = store(extension).oauthTokens;
    auto it = old.find(key);
    return it == old.end() ? std::nullopt : std::optional<QString>(it->second);
}

std::expected<void, QString> ExtensionStorage::setOAuthToken(const std::optional<QString>& value, const QString& key,
                                                             const QString& extension)
{
    if (auto tokens = editedKeyringDictionary(m_tokens, extension, key, value); !tokens) {
        reportFailure(extension, tokens.error());
        return std::unexpected(tokens.error());
    }
    Store& s = mutableStore(extension);
    // Reached only after the keyring has taken the change, so a refusal leaves the old token in
    // the file.
    if (s.oauthTokens.erase(key))
        changed(extension);
    return {};
}

void ExtensionStorage::removeExtension(const QString& extension)
{
    m_stores.erase(extension);
    // Without this a flush already waiting could still find the extension marked and write its
    // file again.
    m_dirty.erase(extension);
    m_heldSecrets.erase(extension);
    // Turns begun before this compare the count in their answers and then keep no passwords in
    // memory for an extension that has gone.
    ++m_removals[extension];
    QFile::remove(QDir(m_directory).filePath(fileName(extension)));
    KeyringChange change{QStringLiteral("the removal of the extension \u201c%1\u201d's passwords and sign-in tokens").arg(extension)};
    const auto refusal = change.refusal;
    inKeyringTurn([tokens = m_tokens, passwords = m_passwords, extension, refusal]() mutable -> std::function<void()> {
        // Both removals are tried whatever the first one gives. If both fail, the message about
        // the tokens is the one kept.
        const auto tokensRemoved = tokens.remove(extension);
        const auto passwordsRemoved = passwords.remove(extension);
        if (!tokensRemoved)
            *refusal = tokensRemoved.error().keyring.message;
        else if (!passwordsRemoved)
            *refusal = passwordsRemoved.error().keyring.message;
        return [] {};
    }, std::move(change));
}

void ExtensionStorage::moveOldTokensToKeyring(const QString& extension, const TextMap& old)
{
    // Tokens read from an older file move into the keyring; while it refuses they stay in the
    // file so none is lost, and the next write tries again.
    if (!m_tokensMoving.insert(extension).second)
        return;
    // Not a change the storage's end waits for: the data file keeps the tokens until they moved.
    inKeyringTurn([this, tokens = m_tokens, extension, old]() mutable -> std::function<void()> {
        const SecretStoreWriteIntent writing;
        std::optional<QString> failure;
        if (auto current = tokens.readDictionary(extension)) {
            // emplace() leaves an existing key alone, so a token already in the keyring, saved
            // after the file's copy, is not overwritten by the older one.
            for (const auto& [key, value] : old)
                current->emplace(key, value);
            if (auto written = tokens.writeDictionary(*current, extension); !written)
                failure = written.error().keyring.message;
        } else {
            failure = current.error().keyring.message;
        }
        return [this, extension, old, failure] {
            // Cleared after a failure as well, or the next write could not try again.
            m_tokensMoving.erase(extension);
            if (failure)
                return reportFailure(extension, *failure);
            Store& store = mutableStore(extension);
            bool moved = false;
            // Only a token that still has the value just moved is erased; one changed while the
            // turn waited is left alone.
            for (const auto& [key, value] : old)
                if (auto it = store.oauthTokens.find(key); it != store.oauthTokens.end() && it->second == value) {
                    store.oauthTokens.erase(it);
                    moved = true;
                }
            // Marks the extension for another write, this time without the moved tokens. With none
            // left, that write starts no further move and the round ends.
            if (moved)
                changed(extension);
        };
    });
}

void ExtensionStorage::scheduleFlush()
{
    // An armed timer is not pushed back: changes at 0 and 200 ms are both written at 250 ms, so a
    // steady stream of changes cannot delay the write for ever.
    if (m_flushTask.isArmed())
        return;
    m_flushTask.arm(kFlushDelay, [this] { flush(); });
}

// May be called at any time, not just by the timer, which is cancelled so that it does not fire
// again for the same changes. The marks are taken out before writing, so an extension marked
// meanwhile waits for the next flush.
void ExtensionStorage::flush()
{
    m_flushTask.cancel();
    const auto dirty = std::exchange(m_dirty, {});
    for (const auto& extension : dirty) {
        auto it = m_stores.find(extension);
        if (it != m_stores.end())
            write(extension, it->second);
    }
}

void ExtensionStorage::write(const QString& extension, Store& store)
{
    // The move is only queued here, so the file written below still has the tokens. They leave it
    // in a later write, once the keyring holds them.
    if (!store.oauthTokens.empty())
        moveOldTokensToKeyring(extension, store.oauthTokens);
    // The folder may have gone since the start (a cleanup of the data folder while the program
    // runs); without it every later write would fail and the changes would go at quit.
    if (!QFileInfo::exists(m_directory))
        (void)ensurePrivateDirectory(m_directory);
    WholeSaveFile file(QDir(m_directory).filePath(fileName(extension)));
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStorage) << "could not write an extension storage file";
        return;
    }
    // Narrowed to the owner before any content is written, as the values may be private.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encodeStore(store));
    // After a failure the store is still whole in memory, and the next change writes all of it
    // again.
    if (!file.commit())
        qCWarning(lcStorage) << "could not write an extension storage file";
}

} // namespace kv::extensions
