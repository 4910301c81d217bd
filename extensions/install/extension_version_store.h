#pragma once
// Which store build of each store-installed extension is installed: extension name → the
// store listing's commit (or none when not known yet), in "extension-versions.json". Having an
// entry at all marks an extension as installed from the store. The file is written whole after
// every real change; a missing or undecodable file reads as empty. A failed write leaves the
// in-memory entries in force, is logged and answered with the system's reason, and the next
// change or call writes again. Main thread.

#include "extensions/install/extension_store.h"

#include <QString>

#include <expected>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kv::extensions {

class ExtensionVersionStore {
public:
    struct Entry {
        std::optional<QString> commitSHA;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Entries = std::map<QString, Entry>;

    explicit ExtensionVersionStore(QString fileURL);

    const QString& fileURL() const { return m_fileURL; }
    const Entries& entries() const { return m_entries; }
    // Each answers why the file could not be written, when it could not.
    using Saved = std::expected<void, QString>;
    Saved record(const QString& name, std::optional<QString> commitSHA);
    Saved remove(const QString& name);
    Saved update(const std::function<void(Entries&)>& body);
    // The listings whose store build moved on; entries without a commit adopt the listing's.
    std::vector<ExtensionListing> availableUpdates(const std::vector<ExtensionListing>& fresh);

private:
    Saved save();

    QString m_fileURL;
    Entries m_entries;
    bool m_unsaved = false;
};

} // namespace kv::extensions
