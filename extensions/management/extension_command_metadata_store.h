#pragma once
// What the program knows of each extension command beyond its manifest: its own subtitle, the
// background-refresh switch and outcome, and the menu-bar switch with what the item last
// showed. Kept in "extension-commands.json"; a change writes the whole table a quarter of a
// second after the first unwritten change (or at once on flush); a failed write is logged and
// tried again at the next change or flush. The file is decoded record by
// record: a record that cannot be read is skipped, kept as it was and written back. Main thread.

#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kv::extensions {

struct ExtensionMenuBarSnapshot {
    std::optional<QString> title;
    std::optional<QString> tooltip;
    std::optional<QString> iconJSON;
    bool hasMenu = false;
    friend bool operator==(const ExtensionMenuBarSnapshot&, const ExtensionMenuBarSnapshot&) = default;
};

struct ExtensionCommandMetadata {
    std::optional<QString> subtitle;
    bool backgroundEnabled = false;
    std::optional<WallTime> lastRun;
    std::optional<QString> lastError;
    std::int64_t consecutiveFailures = 0;
    bool menuBarEnabled = false;
    std::optional<ExtensionMenuBarSnapshot> menuBarSnapshot;
    friend bool operator==(const ExtensionCommandMetadata&, const ExtensionCommandMetadata&) = default;

    QJsonObject json() const;
    static std::optional<ExtensionCommandMetadata> fromJson(const QJsonValue& value);
};

class ExtensionCommandMetadataStore {
public:
    using Table = std::map<QString, std::map<QString, ExtensionCommandMetadata>>;

    ExtensionCommandMetadataStore(QString filePath, Scheduler& scheduler);
    ~ExtensionCommandMetadataStore();

    const Table& records() const { return m_records.value(); }
    [[nodiscard]] Subscription observe(std::function<void(const Table&)> observer) { return m_records.observe(std::move(observer)); }
    // How many records of the file could not be read (they are kept in the file).
    int skippedCount() const { return m_skipped; }

    ExtensionCommandMetadata metadata(const QString& extension, const QString& command) const;
    void setBackgroundEnabled(bool enabled, const QString& extension, const QString& command);
    void clearFailures(const QString& extension, const QString& command);
    void enableMenuBar(const QString& extension, const QString& command);
    void disableMenuBar(const QString& extension, const QString& command);
    void setSubtitle(const std::optional<QString>& subtitle, const QString& extension, const QString& command);
    void setMenuBarSnapshot(const std::optional<ExtensionMenuBarSnapshot>& snapshot, const QString& extension,
                            const QString& command);
    void update(const QString& extension, const QString& command, const std::function<void(ExtensionCommandMetadata&)>& change);
    void removeExtension(const QString& extension);
    std::vector<std::pair<QString, QString>> menuBarCommands() const;
    // Writes what is unwritten now; answers why it could not, and then stays unwritten.
    std::expected<void, QString> flush();

private:
    void scheduleWrite();

    QString m_filePath;
    ScheduledTask m_flushTask;
    bool m_dirty = false;
    int m_skipped = 0;
    // Records that could not be read, by extension and command, written back unchanged.
    std::map<QString, QJsonObject> m_unread;
    Observable<Table> m_records;
};

} // namespace kv::extensions
