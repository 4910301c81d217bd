/*
 * Turns store-installed extensions into sync items and applies items that arrive from elsewhere.
 * Outgoing, versions() and payload() both build a Payload from the manifest and the stored
 * preferences, and the fingerprint is the hash of its encoded bytes. Incoming, apply() decodes
 * those same bytes, starts installs and removals through the install service and writes
 * preferences that differ into the manager's storage. Removals run as a chain through their
 * callbacks, while m_installing and m_lastAttempt keep repeated calls of apply() from starting the
 * same install again.
 */
#include "extensions/install/extension_sync_source.h"

#include "extensions/runtime/extension_storage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

Q_LOGGING_CATEGORY(lcExtensionSync, "com.kestrova.CloudSync")

namespace kv::extensions {

namespace {

// Decides what may travel, in both directions: makePayload sends only these, and apply looks only
// at these, so an incoming value for any other kind of preference is ignored. A name declared by
// the extension and again by a command appears twice; both stand for the same stored value.
std::vector<ExtensionPreferenceSchema> syncablePreferences(const ExtensionManifest& manifest)
{
    std::vector<ExtensionPreferenceSchema> list;
    const auto add = [&](const std::vector<ExtensionPreferenceDeclaration>& declarations) {
        for (const auto& declaration : declarations) {
            using K = ExtensionPreferenceSchema::Kind;
            const K kind = declaration.schema.kind;
            if (kind == K::Textfield || kind == K::Checkbox || kind == K::Dropdown)
                list.push_back(declaration.schema);
        }
    };
    add(manifest.preferences);
    for (const auto& command : manifest.commands)
        add(command.preferences);
    return list;
}

// Wraps a value in an object whose only key names its type: true becomes {"bool":{"_0":true}} and
// 2 becomes {"number":{"_0":2}}. These names are part of the hashed bytes, so changing one changes
// the fingerprint of every item with such a value.
QJsonObject encodePreference(const StoredValue& value)
{
    return std::visit(
        [](const auto& v) -> QJsonObject {
            using V = std::decay_t<decltype(v)>;
            const char* name = std::is_same_v<V, QString> ? "string" : std::is_same_v<V, bool> ? "bool" : "number";
            return {{QLatin1StringView(name), QJsonObject{{"_0", QJsonValue(v)}}}};
        },
        value.value);
}

std::optional<StoredValue> decodePreference(const QJsonValue& value)
{
    // The size check has to come before begin() is read, since an empty object has no first entry.
    // Tag and content must agree: {"number":{"_0":"3"}} gives nothing, as its content is a string.
    const QJsonObject object = value.toObject();
    if (!value.isObject() || object.size() != 1)
        return std::nullopt;
    const QString name = object.begin().key();
    const QJsonValue inner = object.begin().value().toObject().value("_0");
    if (name == u"string" && inner.isString())
        return StoredValue{inner.toString()};
    if (name == u"bool" && inner.isBool())
        return StoredValue{inner.toBool()};
    if (name == u"number" && inner.isDouble())
        return StoredValue{inner.toDouble()};
    return std::nullopt;
}

// Absent equals only absent, so a missing value and an empty string count as different and lead to
// a write.
bool sameValue(const std::optional<StoredValue>& a, const std::optional<StoredValue>& b)
{
    if (!a || !b)
        return !a && !b;
    if (const double* x = std::get_if<double>(&a->value))
        if (const double* y = std::get_if<double>(&b->value))
            return *x == *y; // a NaN never equals
    return *a == *b;
}

ExtensionPreferenceValue toPreferenceValue(const StoredValue& value)
{
    return std::visit([](const auto& v) { return ExtensionPreferenceValue(v); }, value.value);
}

} // namespace

std::optional<QByteArray> ExtensionSyncSource::Payload::encoded() const
{
    QJsonObject values;
    for (const auto& [name, value] : preferences) {
        // JSON has no NaN or infinity and Qt would write null, which decodePreference refuses. The
        // receiver would then drop the whole item.
        if (const double* number = std::get_if<double>(&value.value); number && !std::isfinite(*number))
            return std::nullopt;
        values.insert(name, encodePreference(value));
    }
    // QJsonObject keeps its keys sorted, so equal content gives equal bytes everywhere.
    return QJsonDocument(QJsonObject{{"handle", handle}, {"preferences", values}}).toJson(QJsonDocument::Compact);
}

std::optional<ExtensionSyncSource::Payload> ExtensionSyncSource::Payload::decode(const QByteArray& bytes)
{
    // Bytes that fail to parse give a null document, whose object() is simply empty, so reading it
    // before the check is harmless.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value("handle").isString() || !object.value("preferences").isObject())
        return std::nullopt;
    Payload payload;
    payload.handle = object.value("handle").toString();
    const QJsonObject values = object.value("preferences").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // One unreadable value refuses the whole payload. Left out instead, it would look to
        // apply() like a preference that was cleared.
        auto value = decodePreference(it.value());
        if (!value)
            return std::nullopt;
        payload.preferences.emplace(it.key(), std::move(*value));
    }
    return payload;
}

// All three are kept as references, so they must outlive this object.
ExtensionSyncSource::ExtensionSyncSource(ExtensionManager& manager, ExtensionInstallService& installs, const Clock& clock, QObject* parent)
    : QObject(parent), m_manager(manager), m_installs(installs), m_clock(clock)
{
}

Subscription ExtensionSyncSource::observeChanges(std::function<void()> callback)
{
    // The list is dropped: the callback only says that something changed, and versions() gives the
    // new state.
    return m_manager.observeInstalled([callback = std::move(callback)](const auto&) { callback(); });
}

bool ExtensionSyncSource::isReady() const
{
    return m_manager.isEnabled() && m_installs.hasScanned();
}

QString ExtensionSyncSource::fingerprint(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ExtensionSyncSource::Payload ExtensionSyncSource::makePayload(const InstalledExtension& extension) const
{
    Payload payload;
    // This handle is what another computer passes to installFromStore together with the name.
    payload.handle = extension.manifest.owner.value_or(extension.manifest.author);
    const auto stored = m_manager.storage().storedPreferences(extension.manifest.name);
    for (const auto& schema : syncablePreferences(extension.manifest)) {
        // A preference with no stored value is left out of the item, and apply() on the other side
        // reads that as a reason to clear its own.
        const auto it = stored.find(schema.name);
        if (it == stored.end())
            continue;
        // A value that cannot travel stays out; the extension itself still does.
        if (const double* number = std::get_if<double>(&it->second.value); number && !std::isfinite(*number))
            continue;
        payload.preferences.emplace(schema.name, it->second);
    }
    return payload;
}

std::map<QString, QString> ExtensionSyncSource::versions()
{
    std::map<QString, QString> result;
    if (!isReady())
        return result;
    for (const auto& extension : m_installs.storeInstalledExtensions()) {
        if (result.contains(extension.manifest.name))
            continue; // two folders with one name: the first makes the item
        if (const auto bytes = makePayload(extension).encoded())
            result.emplace(extension.manifest.name, fingerprint(*bytes));
    }
    return result;
}

std::optional<QByteArray> ExtensionSyncSource::payload(const QString& key)
{
    // Takes the first match, as versions() does, so that bytes and fingerprint describe the same
    // folder when two share a name. Unlike versions(), it does not check isReady().
    for (const auto& extension : m_installs.storeInstalledExtensions())
        if (extension.manifest.name == key)
            return makePayload(extension).encoded();
    return std::nullopt;
}

std::set<QString> ExtensionSyncSource::apply(const SyncChanges& changes)
{
    std::set<QString> pending;
    // Every key goes back as pending, deletions included, so nothing is lost while the installed
    // list is not yet known.
    if (!isReady()) {
        for (const auto& [key, bytes] : changes.upserts)
            pending.insert(key);
        pending.insert(changes.deletions.begin(), changes.deletions.end());
        return pending;
    }
    uninstallInTurn(std::vector<QString>(changes.deletions.begin(), changes.deletions.end()));
    for (const auto& [key, bytes] : changes.upserts) {
        // An item that cannot be decoded is skipped without being reported pending: the same bytes
        // would fail again.
        const auto incoming = Payload::decode(bytes);
        if (!incoming)
            continue;
        const InstalledExtension* extension = m_manager.installedExtension(key);
        // The preferences cannot be stored before the extension exists. The key therefore stays
        // pending even when scheduleInstall decides not to start anything.
        if (!extension) {
            scheduleInstall(key, incoming->handle);
            pending.insert(key);
            continue;
        }
        // Name, stored values and schema list are all copies, so the writes below do not depend on
        // the pointer staying valid.
        const QString name = extension->manifest.name;
        const auto stored = m_manager.storage().storedPreferences(name);
        for (const auto& schema : syncablePreferences(extension->manifest)) {
            const auto in = incoming->preferences.find(schema.name);
            const auto here = stored.find(schema.name);
            // Absence is carried as an empty optional, so a value stored here but missing from the
            // item is cleared, not kept.
            const std::optional<StoredValue> a = in == incoming->preferences.end() ? std::nullopt : std::optional(in->second);
            const std::optional<StoredValue> b = here == stored.end() ? std::nullopt : std::optional(here->second);
            if (sameValue(a, b))
                continue;
            (void)m_manager.storage().setPreference(a ? std::optional(toPreferenceValue(*a)) : std::nullopt, schema.name, name, false);
        }
    }
    return pending;
}

// Takes the first key off and passes the rest on. With a, b and c, where b is not installed, a's
// callback continues with b and c, b is passed over at once, and c is removed next.
void ExtensionSyncSource::uninstallInTurn(std::vector<QString> keys)
{
    // One after the other: each is looked up afresh once the one before has gone.
    if (keys.empty())
        return;
    const QString key = keys.front();
    keys.erase(keys.begin());
    for (const auto& extension : m_installs.storeInstalledExtensions()) {
        if (extension.manifest.name != key)
            continue;
        // The removal may finish after this object is gone. The pointer is then null and the chain
        // ends there.
        QPointer<ExtensionSyncSource> self(this);
        m_installs.uninstall(extension, [self, key, keys](std::expected<void, QString> removed) {
            if (!removed)
                qCWarning(lcExtensionSync) << "Removing synced extension" << key << "failed:" << removed.error();
            if (self)
                self->uninstallInTurn(keys);
        });
        // The callback owns the remaining keys from here on; going on to the call below would
        // start the next removal alongside this one.
        return;
    }
    uninstallInTurn(std::move(keys));
}

void ExtensionSyncSource::scheduleInstall(const QString& name, const QString& handle)
{
    // An install still running blocks a second one however long it takes, even beyond the retry
    // time.
    if (m_installing.contains(name))
        return;
    const MonotonicTime now = m_clock.monotonicNow();
    // Failed attempts count too. After one at minute 0, a call at minute 30 or at exactly minute
    // 60 does nothing, and the first call after that tries again. The times live in memory only,
    // so a new object starts without them.
    if (const auto it = m_lastAttempt.find(name); it != m_lastAttempt.end() && now - it->second <= kRetryAfter)
        return;
    // Both marks are set before the call, so a callback that runs straight away finds its name
    // there to erase.
    m_installing.insert(name);
    m_lastAttempt[name] = now;
    QPointer<ExtensionSyncSource> self(this);
    m_installs.installFromStore(handle, name, [self, name](StoreResult<InstalledExtension> result) {
        if (!result)
            qCCritical(lcExtensionSync) << "Installing synced extension" << name << "failed:" << result.error().message();
        if (self)
            self->m_installing.erase(name);
    });
}

} // namespace kv::extensions
