/*
 * Turns the JSON file into a table of records by extension and command, and back. The constructor
 * reads the file once; after that the setters go through update(), which edits a copy of one
 * record, replaces the observed table if something differs and has scheduleWrite() arm a delayed
 * write. flush() writes the table together with the records that could not be read, and the
 * destructor calls it too. m_dirty carries the unwritten state from scheduleWrite() to flush() and
 * stays set when a write fails.
 */
#include "extensions/management/extension_command_metadata_store.h"
#include "platform/fd_io.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCommandMetadataStore, "com.kestrova.extensions.command-metadata")

namespace kv::extensions {

namespace {

// Far above what a table of every command's switches takes.
constexpr qint64 kMostCommandMetadataBytes = 32 * 1024 * 1024;

// Null counts as absent; any other type than the expected one makes the record unreadable.
template <typename T>
bool read(const QJsonObject& object, const char* key, T& out, bool (QJsonValue::*is)() const, T (*get)(const QJsonValue&))
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    // The caller's value is left as it was, so a record without "backgroundEnabled" keeps the
    // field's default, false, and still reads as good.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!(value.*is)())
        return false;
    out = get(value);
    return true;
}

QString asText(const QJsonValue& v) { return v.toString(); }
bool asBool(const QJsonValue& v) { return v.toBool(); }
double asDouble(const QJsonValue& v) { return v.toDouble(); }

// An absent key and an empty string both leave the text empty after read(), so presence is looked
// up separately: a subtitle of "" becomes a set optional holding "", while null or no key leaves
// it unset.
bool readText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    QString text;
    bool present = object.contains(QLatin1StringView(key)) && !object.value(QLatin1StringView(key)).isNull();
    if (!read<QString>(object, key, text, &QJsonValue::isString, asText))
        return false;
    if (present)
        out = text;
    return true;
}

} // namespace

// Unset optionals are left out rather than written as null, and fromJson() reads a missing key
// back as unset, so a record survives the round trip.
QJsonObject ExtensionCommandMetadata::json() const
{
    // The cast picks QJsonValue's qint64 constructor: where std::int64_t is long rather than long
    // long, the bare field would match several constructors equally well.
    QJsonObject object{{"backgroundEnabled", backgroundEnabled},
                       {"consecutiveFailures", static_cast<qint64>(consecutiveFailures)},
                       {"menuBarEnabled", menuBarEnabled}};
    if (subtitle)
        object.insert("subtitle", *subtitle);
    if (lastRun)
        object.insert("lastRun", toReferenceSeconds(*lastRun));
    if (lastError)
        object.insert("lastError", *lastError);
    if (menuBarSnapshot) {
        QJsonObject snapshot{{"hasMenu", menuBarSnapshot->hasMenu}};
        if (menuBarSnapshot->title)
            snapshot.insert("title", *menuBarSnapshot->title);
        if (menuBarSnapshot->tooltip)
            snapshot.insert("tooltip", *menuBarSnapshot->tooltip);
        if (menuBarSnapshot->iconJSON)
            snapshot.insert("iconJSON", *menuBarSnapshot->iconJSON);
        object.insert("menuBarSnapshot", snapshot);
    }
    return object;
}

// All or nothing: one field of the wrong type refuses the whole record, which the store then keeps
// in its raw form. A key not named here is ignored, and json() does not write it again.
std::optional<ExtensionCommandMetadata> ExtensionCommandMetadata::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ExtensionCommandMetadata record;
    double lastRun = 0, failures = 0;
    const bool hasRun = object.contains(QLatin1StringView("lastRun")) && !object.value(QLatin1StringView("lastRun")).isNull();
    if (!readText(object, "subtitle", record.subtitle) || !readText(object, "lastError", record.lastError)
        || !read<bool>(object, "backgroundEnabled", record.backgroundEnabled, &QJsonValue::isBool, asBool)
        || !read<bool>(object, "menuBarEnabled", record.menuBarEnabled, &QJsonValue::isBool, asBool)
        || !read<double>(object, "lastRun", lastRun, &QJsonValue::isDouble, asDouble)
        || !read<double>(object, "consecutiveFailures", failures, &QJsonValue::isDouble, asDouble))
        return std::nullopt;
    // The local starts at 0, which would pass for a real time, so the flag decides whether there
    // was a run at all.
    if (hasRun)
        record.lastRun = fromReferenceSeconds(lastRun);
    // The order counts: converting a double outside the integer's range is undefined, so the range
    // is tested before the cast. Up to 1e15 a double holds every whole number exactly. 3 passes,
    // 2.5 is cut to 2 and refused as different, -1 is refused by range, and a missing count is 0
    // and passes.
    if (failures < 0 || failures > 1e15 || failures != static_cast<double>(static_cast<std::int64_t>(failures)))
        return std::nullopt;
    record.consecutiveFailures = static_cast<std::int64_t>(failures);
    const QJsonValue snapshotValue = object.value(QLatin1StringView("menuBarSnapshot"));
    if (!snapshotValue.isUndefined() && !snapshotValue.isNull()) {
        if (!snapshotValue.isObject())
            return std::nullopt;
        const QJsonObject snapshotObject = snapshotValue.toObject();
        // The one key a snapshot must have: missing or null here refuses the record, unlike the
        // record's own switches, which fall back to their defaults.
        if (!snapshotObject.value(QLatin1StringView("hasMenu")).isBool())
            return std::nullopt;
        ExtensionMenuBarSnapshot snapshot;
        snapshot.hasMenu = snapshotObject.value(QLatin1StringView("hasMenu")).toBool();
        if (!readText(snapshotObject, "title", snapshot.title) || !readText(snapshotObject, "tooltip", snapshot.tooltip)
            || !readText(snapshotObject, "iconJSON", snapshot.iconJSON))
            return std::nullopt;
        record.menuBarSnapshot = snapshot;
    }
    return record;
}

ExtensionCommandMetadataStore::ExtensionCommandMetadataStore(QString filePath, Scheduler& scheduler)
    : m_filePath(std::move(filePath))
    , m_flushTask(scheduler)
{
    // Made once here, as flush() makes no directory of its own.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // A missing file is the ordinary first start. exists() follows links and answers false for a
    // dangling one, so isSymLink() is asked as well and such a link goes on to the read below.
    const QFileInfo found(m_filePath);
    if (!found.exists() && !found.isSymLink())
        return;
    // Opened before it is judged: a FIFO or a device in its place never holds the start.
    const std::optional<QByteArray> bytes = readRegularFile(m_filePath, kMostCommandMetadataBytes);
    if (!bytes) {
        // Put aside, not copied (a FIFO has nothing to copy), rather than replaced at the first write.
        QFile::remove(m_filePath + QStringLiteral(".unreadable"));
        // QFile::rename does not overwrite, which is why an earlier file of that name is removed
        // first.
        QFile::rename(m_filePath, m_filePath + QStringLiteral(".unreadable"));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) {
        // Kept beside the new file rather than lost at the first write.
        if (!bytes->isEmpty())
            QFile::copy(m_filePath, m_filePath + QStringLiteral(".unreadable"));
        return;
    }
    Table table;
    const QJsonObject root = document.object();
    for (auto extension = root.begin(); extension != root.end(); ++extension) {
        if (!extension.value().isObject()) {
            ++m_skipped;
            continue;
        }
        const QJsonObject commands = extension.value().toObject();
        for (auto command = commands.begin(); command != commands.end(); ++command) {
            if (auto record = ExtensionCommandMetadata::fromJson(command.value())) {
                table[extension.key()][command.key()] = std::move(*record);
            } else {
                ++m_skipped;
                // Filed under the same two names as a readable record, so that flush() can merge
                // it back into its extension's object.
                m_unread[extension.key()].insert(command.key(), command.value());
            }
        }
    }
    m_records.set(std::move(table));
}

ExtensionCommandMetadataStore::~ExtensionCommandMetadataStore()
{
    // Catches a change still inside the write delay. The result can be dropped, as flush() has
    // already logged a failure.
    flush();
}

// A command without a record answers with the defaults, both switches off, and asking does not
// create one.
ExtensionCommandMetadata ExtensionCommandMetadataStore::metadata(const QString& extension, const QString& command) const
{
    const auto& table = m_records.value();
    if (const auto e = table.find(extension); e != table.end())
        if (const auto c = e->second.find(command); c != e->second.end())
            return c->second;
    return {};
}

// The change works on a copy, so the outcome can be compared with what is stored and a call that
// alters nothing neither replaces the table nor writes. With no stored record there is nothing to
// compare: clearFailures() on an unknown command stores a record of defaults and schedules a
// write.
void ExtensionCommandMetadataStore::update(const QString& extension, const QString& command,
                                           const std::function<void(ExtensionCommandMetadata&)>& change)
{
    const auto& table = m_records.value();
    std::optional<ExtensionCommandMetadata> stored;
    if (const auto e = table.find(extension); e != table.end())
        if (const auto c = e->second.find(command); c != e->second.end())
            stored = c->second;
    ExtensionCommandMetadata changed = stored.value_or(ExtensionCommandMetadata{});
    change(changed);
    if (stored && *stored == changed)
        return;
    // The whole table is copied and handed to set(), as the observable's value is not edited in
    // place.
    Table next = table;
    next[extension][command] = std::move(changed);
    m_records.set(std::move(next));
    scheduleWrite();
}

void ExtensionCommandMetadataStore::setBackgroundEnabled(bool enabled, const QString& extension, const QString& command)
{
    update(extension, command, [&](ExtensionCommandMetadata& r) { r.backgroundEnabled = enabled; });
}

void ExtensionCommandMetadataStore::clearFailures(const QString& extension, const QString& command)
{
    update(extension, command, [](ExtensionCommandMetadata& r) {
        r.lastError.reset();
        r.consecutiveFailures = 0;
    });
}

void ExtensionCommandMetadataStore::enableMenuBar(const QString& extension, const QString& command)
{
    update(extension, command, [](ExtensionCommandMetadata& r) { r.menuBarEnabled = true; });
}

// The snapshot goes with the switch in the same update(), so the table is never set with the item
// off and its last title still there.
void ExtensionCommandMetadataStore::disableMenuBar(const QString& extension, const QString& command)
{
    update(extension, command, [](ExtensionCommandMetadata& r) {
        r.menuBarEnabled = false;
        r.menuBarSnapshot.reset();
    });
}

void ExtensionCommandMetadataStore::setSubtitle(const std::optional<QString>& subtitle, const QString& extension, const QString& command)
{
    update(extension, command, [&](ExtensionCommandMetadata& r) { r.subtitle = subtitle; });
}

void ExtensionCommandMetadataStore::setMenuBarSnapshot(const std::optional<ExtensionMenuBarSnapshot>& snapshot,
                                                       const QString& extension, const QString& command)
{
    update(extension, command, [&](ExtensionCommandMetadata& r) { r.menuBarSnapshot = snapshot; });
}

void ExtensionCommandMetadataStore::removeExtension(const QString& extension)
{
    Table next = m_records.value();
    const bool had = next.erase(extension) > 0;
    // Unread records must go as well, or flush() would write the removed extension back into the
    // file.
    const bool hadUnread = m_unread.erase(extension) > 0;
    m_records.set(std::move(next));
    if (had || hadUnread)
        scheduleWrite();
}

// Sorted by extension, then by command, as the maps are, so the order is the same from call to
// call.
std::vector<std::pair<QString, QString>> ExtensionCommandMetadataStore::menuBarCommands() const
{
    std::vector<std::pair<QString, QString>> list;
    for (const auto& [extension, commands] : m_records.value())
        for (const auto& [command, record] : commands)
            if (record.menuBarEnabled)
                list.emplace_back(extension, command);
    return list;
}

void ExtensionCommandMetadataStore::scheduleWrite()
{
    m_dirty = true;
    // An armed task is left alone, not put off again: changes at 0, 100 and 200 ms share one write
    // at 250 ms, and a steady stream of changes cannot hold the write back.
    if (m_flushTask.isArmed())
        return;
    m_flushTask.arm(std::chrono::milliseconds(250), [this] { flush(); });
}

std::expected<void, QString> ExtensionCommandMetadataStore::flush()
{
    // A direct call takes over from the pending one. In the destructor this also keeps the task
    // from running with a dangling this.
    m_flushTask.cancel();
    if (!m_dirty)
        return {};
    QJsonObject root;
    // Unread records go in first and readable ones are merged over them. For an extension with one
    // of each, the object below starts with the unread command and gains the other; starting it
    // empty would lose the first. Where a command is in both, because it was updated since the
    // read, the table's record wins.
    for (const auto& [extension, unread] : m_unread)
        root.insert(extension, unread);
    for (const auto& [extension, commands] : m_records.value()) {
        QJsonObject object = root.value(extension).toObject();
        for (const auto& [command, record] : commands)
            object.insert(command, record.json());
        root.insert(extension, object);
    }
    WholeSaveFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        if (file.commit()) {
            m_dirty = false;
            return {};
        }
    }
    // Still unwritten: the next change, or the flush at quit, tries again, instead of the
    // switches turned since going at the next start.
    qCWarning(lcCommandMetadataStore).noquote() << "Couldn't save" << m_filePath
                                                << "(extension commands' background refresh and menu bar switches):"
                                                << file.errorString();
    return std::unexpected(file.errorString());
}

} // namespace kv::extensions
