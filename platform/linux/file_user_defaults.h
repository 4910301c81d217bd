#pragma once
// A user-defaults domain kept in one JSON file with explicit type tags, so that a Boolean, an
// integer, a double, a date and data read back as what was stored:
//   {"format": 1, "values": {"key": {"bool": true}, "n": {"int": "42"}, ...}}
// Tags: "bool", "int" (decimal text, exact to 64 bits), "real" (shortest decimal text, or
// "nan", "inf", "-inf"), "string", "data" (base64), "date" (seconds since 2001-01-01 as
// "real" text), "array" (list of tagged values), "dict" (object of tagged values).
//
// The file lives in $XDG_CONFIG_HOME/com.lornquist.kestrova/<domain>.json (preferences, not
// data), is private (0600 in a 0700 folder) and is written whole and atomically, a short
// while after a burst of changes and on flush() (at quit, and before the settings process
// starts). A read-only domain (the settings process) never writes the file.

#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/user_defaults.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// A value of a damaged file that could not be read: where it was (its key, with the item of a
// list or the member of a dictionary; empty for text that names no key) and what the file held
// there, as written.
struct UnreadDefaultsValue {
    QString key;
    QString held;
    friend bool operator==(const UnreadDefaultsValue&, const UnreadDefaultsValue&) = default;
};

class FileUserDefaults final : public MapUserDefaults {
public:
    enum class Access { readWrite, readOnly };
    static constexpr std::chrono::milliseconds kSaveDelay{500};
    static constexpr std::chrono::milliseconds kHeldSaveDelay{2000};
    // Far beyond any real preferences file; a larger one is not read into memory, and is kept
    // like a file that does not decode.
    static constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

    FileUserDefaults(QString filePath, Scheduler& scheduler, Access access = Access::readWrite);
    // Flushes a pending write.
    ~FileUserDefaults() override;

    static QString pathForDomain(const Paths& paths, const QString& domain);

    std::expected<void, QString> flush() override;

    // Called when a timed save fails (the first failure of a run of them), with the reason;
    // the values stay in memory and the save is tried again a while later.
    std::function<void(const QString& reason)> onSaveFailed;

    // Re-reads the file, replacing what is in memory (observers hear of each changed key).
    void reload();

    const QString& filePath() const { return m_path; }
    // Why the file could not be read at the last load, if it could not. Such a file is kept
    // beside the domain as "<name>.unreadable-<n>" before anything new is written; the entries
    // of it that still read on their own are in use meanwhile.
    const std::optional<QString>& loadError() const { return m_loadError; }
    // Where the bytes of a file that could not be read are kept (a copy made at start, shown to
    // the user through the store damage report). Until the user has been told, the timed save
    // does not write the file itself; flush() does.
    const std::optional<QString>& keptPath() const { return m_keptPath; }
    // Puts the kept copy back in use once it reads whole again (the user mended it).
    std::expected<void, QString> restoreFrom(const QString& keptPath);
    // Elements of the file that could not be decoded at the last load (skipped). The entries
    // that hold them are written back as they were read for as long as the program leaves
    // their keys alone, so a value this version does not understand survives its saves.
    int skippedEntries() const { return m_skipped; }
    // What a file that did not read whole held that could not be read at all, in file order.
    const std::vector<UnreadDefaultsValue>& unreadValues() const { return m_unread; }
    bool hasPendingWrite() const { return m_dirty; }

    // The file format, exposed for tests and tools.
    static QByteArray encode(const std::map<QString, DefaultsValue>& values);
    // Decodes what it can; `skipped` counts the elements left out.
    static std::expected<std::map<QString, DefaultsValue>, QString> decode(const QByteArray& bytes, int& skipped);

private:
    // An entry of the file that did not decode whole: its text, and what was read of it.
    struct KeptEntry {
        QJsonValue raw;
        std::optional<DefaultsValue> decoded;
    };

    void changed() override;
    void armSave(std::chrono::milliseconds delay);
    void timedSave();
    std::expected<void, QString> writeFile();
    void load();
    QByteArray encodeKeeping() const;
    void keepAndReportBadFile();
    bool holdsWrites() const;

    QString m_path;
    Access m_access;
    ScheduledTask m_saveTask;
    bool m_dirty = false;
    bool m_keepBadFile = false;
    std::optional<QString> m_loadError;
    int m_skipped = 0;
    std::vector<UnreadDefaultsValue> m_unread;
    std::map<QString, KeptEntry> m_kept;
    std::optional<QString> m_keptPath;
    bool m_holdUntilTold = true;
    bool m_saveFailing = false;
    // The file did not read whole, but some of its entries did and are in use.
    bool m_salvaged = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
