#include "extensions/install/extension_version_store.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExtensionVersions, "com.kestrova.extension-versions")

namespace kv::extensions {

namespace {
// Far above a name and a commit for every extension there is.
constexpr qint64 kMostExtensionVersionBytes = 16 * 1024 * 1024;
} // namespace

ExtensionVersionStore::ExtensionVersionStore(QString fileURL) : m_fileURL(std::move(fileURL))
{
    // Opened before it is judged: a FIFO or a device in its place never holds the start, and
    // reads as empty, as an unreadable file does.
    const std::optional<QByteArray> bytes = readRegularFile(m_fileURL, kMostExtensionVersionBytes);
    if (!bytes)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return;
    Entries entries;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return;
        const QJsonValue commit = it.value().toObject().value("commitSHA");
        if (!commit.isUndefined() && !commit.isNull() && !commit.isString())
            return;
        entries[it.key()] = Entry{commit.isString() ? std::optional(commit.toString()) : std::nullopt};
    }
    m_entries = std::move(entries);
}

ExtensionVersionStore::Saved ExtensionVersionStore::record(const QString& name, std::optional<QString> commitSHA)
{
    return update([&](Entries& entries) { entries[name] = Entry{std::move(commitSHA)}; });
}

ExtensionVersionStore::Saved ExtensionVersionStore::remove(const QString& name)
{
    return update([&](Entries& entries) { entries.erase(name); });
}

ExtensionVersionStore::Saved ExtensionVersionStore::update(const std::function<void(Entries&)>& body)
{
    Entries changed = m_entries;
    body(changed);
    // After a failed write the file is behind the entries: any later call tries again.
    if (changed == m_entries && !m_unsaved)
        return {};
    m_entries = std::move(changed);
    return save();
}

std::vector<ExtensionListing> ExtensionVersionStore::availableUpdates(const std::vector<ExtensionListing>& fresh)
{
    std::vector<ExtensionListing> result;
    update([&](Entries& entries) {
        for (const auto& listing : fresh) {
            const auto it = entries.find(listing.name);
            if (it == entries.end() || !listing.commitSHA)
                continue;
            if (!it->second.commitSHA)
                it->second.commitSHA = listing.commitSHA;
            else if (*it->second.commitSHA != *listing.commitSHA)
                result.push_back(listing);
        }
    });
    return result;
}

ExtensionVersionStore::Saved ExtensionVersionStore::save()
{
    (void)ensurePrivateDirectory(QFileInfo(m_fileURL).absolutePath());
    QJsonObject object;
    for (const auto& [name, entry] : m_entries) {
        QJsonObject value;
        if (entry.commitSHA)
            value.insert("commitSHA", *entry.commitSHA);
        object.insert(name, value);
    }
    WholeSaveFile file(m_fileURL);
    const bool written = file.open(QIODevice::WriteOnly) && [&] {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        // A new file takes the process's default rights; the list of what the user installed is theirs.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file.commit();
    }();
    m_unsaved = !written;
    if (written)
        return {};
    // Until a write succeeds, the next start takes the extensions installed or removed since
    // for ones not from the store, and offers no updates for them.
    qCWarning(lcExtensionVersions).noquote() << "Couldn't save" << m_fileURL << "(which extensions came from the store):"
                                             << file.errorString();
    return std::unexpected(file.errorString());
}

} // namespace kv::extensions
