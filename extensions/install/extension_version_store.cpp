#include "extensions/install/extension_version_store.h"

#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::extensions {

ExtensionVersionStore::ExtensionVersionStore(QString fileURL) : m_fileURL(std::move(fileURL))
{
    QFile file(m_fileURL);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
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

void ExtensionVersionStore::record(const QString& name, std::optional<QString> commitSHA)
{
    update([&](Entries& entries) { entries[name] = Entry{std::move(commitSHA)}; });
}

void ExtensionVersionStore::remove(const QString& name)
{
    update([&](Entries& entries) { entries.erase(name); });
}

void ExtensionVersionStore::update(const std::function<void(Entries&)>& body)
{
    Entries changed = m_entries;
    body(changed);
    if (changed == m_entries)
        return;
    m_entries = std::move(changed);
    save();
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

void ExtensionVersionStore::save() const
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
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // A new file takes the process's default rights; the list of what the user installed is theirs.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.commit();
}

} // namespace kv::extensions
