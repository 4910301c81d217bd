/*
 * Collects reports of damaged store files and does the file work that keeps their bytes. A damaged
 * file is either copied or moved to a numbered name beside it, and that kept path identifies its
 * entry in the shared report; a restore can read the kept bytes back and write them over the
 * store's file. One mutex guards the report's entries, told flag and listener, while the file
 * functions work outside it and return failures as sentences.
 */
#include "platform/store_damage.h"

#include "platform/fd_io.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace kv {

namespace {

// Stands in for QObject::tr, which free functions do not have. The context name is part of the
// lookup key, so changing it loses the existing translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("StoreDamage", text);
}

// Only a regular file is read: a pipe in a store's place would hold the start in open() until
// a writer came, and a device would never end. Such a name is set aside whole instead.
std::optional<QByteArray> digestOf(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file through to its end and fails on a read error. An empty file still gets a
    // digest, so an empty result means unreadable, not empty.
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

bool copyPrivately(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

StoreDamageReport& StoreDamageReport::shared()
{
    // The language makes this first construction happen once even when several threads call
    // together.
    static StoreDamageReport report;
    return report;
}

void StoreDamageReport::add(StoreDamage damage)
{
    std::function<void()> onAdded;
    {
        const std::scoped_lock guard(m_mutex);
        std::erase_if(m_entries, [&](const StoreDamage& e) { return e.keptPath == damage.keptPath; });
        m_entries.push_back(std::move(damage));
        // Copied under the lock but called after it is released: the mutex is not recursive, so a
        // listener that called entries() from inside the lock would deadlock. An entry that
        // replaces an earlier one calls the listener as well.
        onAdded = m_onAdded;
    }
    if (onAdded)
        onAdded();
}

std::vector<StoreDamage> StoreDamageReport::entries() const
{
    const std::scoped_lock guard(m_mutex);
    return m_entries;
}

bool StoreDamageReport::isEmpty() const
{
    const std::scoped_lock guard(m_mutex);
    return m_entries.empty();
}

void StoreDamageReport::remove(const QString& keptPath)
{
    const std::scoped_lock guard(m_mutex);
    std::erase_if(m_entries, [&](const StoreDamage& e) { return e.keptPath == keptPath; });
}

bool StoreDamageReport::isTold() const
{
    const std::scoped_lock guard(m_mutex);
    return m_told;
}

// Stays set when further entries are added or removed; only clear() resets it.
void StoreDamageReport::markTold()
{
    const std::scoped_lock guard(m_mutex);
    m_told = true;
}

// Entries added before this call are not announced, so a new listener has to look at entries()
// itself.
void StoreDamageReport::setOnAdded(std::function<void()> onAdded)
{
    const std::scoped_lock guard(m_mutex);
    m_onAdded = std::move(onAdded);
}

void StoreDamageReport::clear()
{
    const std::scoped_lock guard(m_mutex);
    m_entries.clear();
    m_told = false;
    m_onAdded = {};
}

// With path "a.db" and marker ".bad" the names tried are "a.db.bad-1" to "a.db.bad-999". If -1
// holds other bytes and -2 the same ones, -2 is returned and nothing is written; if both differ,
// the copy becomes -3.
std::expected<QString, QString> keepDamagedCopy(const QString& path, const QString& marker,
                                                const std::vector<QString>& companionSuffixes)
{
    const auto digest = digestOf(path);
    if (!digest)
        return std::unexpected(tr("The damaged file could not be read to keep a copy of it."));
    for (int n = 1; n < 1000; ++n) {
        const QString kept = path + marker + u'-' + QString::number(n);
        if (QFileInfo::exists(kept)) {
            // A kept name that cannot be read gives no digest, which never equals the one found
            // above, so it counts as taken.
            if (digestOf(kept) == digest)
                return kept; // kept already, by an earlier start or the other process
            continue;
        }
        if (!copyPrivately(path, kept)) {
            QFile::remove(kept);
            return std::unexpected(tr("A copy of the damaged file could not be kept."));
        }
        for (const QString& suffix : companionSuffixes) {
            if (QFileInfo::exists(path + suffix) && !copyPrivately(path + suffix, kept + suffix)) {
                QFile::remove(kept);
                for (const QString& s : companionSuffixes)
                    QFile::remove(kept + s);
                return std::unexpected(tr("A copy of the damaged file could not be kept."));
            }
        }
        // Only a copy that holds every byte counts as kept.
        if (digestOf(kept) != digest) {
            QFile::remove(kept);
            return std::unexpected(tr("A copy of the damaged file could not be kept."));
        }
        return kept;
    }
    return std::unexpected(tr("Too many damaged copies are kept beside the file already."));
}

std::expected<QString, QString> setAsideDamagedFile(const QString& path, const QString& marker,
                                                    const std::vector<QString>& companionSuffixes)
{
    for (int n = 1; n < 1000; ++n) {
        const QString kept = path + marker + u'-' + QString::number(n);
        // A number is free only when the main name and every companion name are, because
        // QFile::rename does not overwrite. A leftover "a.db.bad-1-wal" without its main file
        // therefore makes this go on to -2. Contents are not compared here, since the file has to
        // leave its place in any case.
        bool taken = QFileInfo::exists(kept);
        for (const QString& suffix : companionSuffixes)
            taken = taken || QFileInfo::exists(kept + suffix);
        if (taken)
            continue;
        // Companions first: a main file moved without its journal would lose what the journal holds.
        for (const QString& suffix : companionSuffixes) {
            if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, kept + suffix))
                return std::unexpected(tr("The damaged file could not be moved aside."));
        }
        if (!QFile::rename(path, kept))
            return std::unexpected(tr("The damaged file could not be moved aside."));
        return kept;
    }
    return std::unexpected(tr("Too many damaged copies are kept beside the file already."));
}

std::expected<QByteArray, QString> readKeptCopy(const QString& keptPath, qint64 maxSize)
{
    QFile file;
    if (!openRegularFile(file, keptPath))
        return std::unexpected(tr("The kept file could not be opened."));
    if (file.size() > maxSize)
        return std::unexpected(tr("The kept file is still too large to read."));
    // Asks for one byte over the limit to notice a file that grew after the size check: with a
    // limit of 100, a file now 150 bytes long yields 101 and is refused, while one of exactly 100
    // passes.
    const QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize)
        return std::unexpected(tr("The kept file is still too large to read."));
    return bytes;
}

std::expected<void, QString> replaceFileWith(const QString& path, const QByteArray& bytes)
{
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    // Comes before the write, so that access is narrowed to the owner before the contents go in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

QString damagedDatabaseReason()
{
    return tr("The file is not a database Kestrova can read (it may have been cut short or damaged).");
}

} // namespace kv
