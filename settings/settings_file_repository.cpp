#include "settings/settings_file_repository.h"

#include "platform/fd_io.h"
#include "settings/settings_file_bindings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsFile, "com.kestrova.settings.file")

namespace {

// Far beyond any real settings file; a larger one is not read into memory.
constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

// Only a regular file: a named pipe or a device put in its place (or behind a link) would
// hold the main thread in open() or read() for as long as nobody writes, or for ever.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path) || file.size() > kMaxFileSize)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Follows a chain of links to the file that is finally written (the links stay).
QString resolvedPath(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 32; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

} // namespace

QString settingsFileURL(const Paths& paths, const std::optional<QString>& bundleIdentifier)
{
    const QString main = QString::fromLatin1(kBundleIdentifier);
    const QString id = bundleIdentifier.value_or(main);
    QString folder;
    if (id == main)
        folder = QStringLiteral("kestrova");
    else if (id.startsWith(main + QLatin1Char('.')))
        folder = QStringLiteral("kestrova-") + id.mid(main.size() + 1);
    else
        folder = id;
    return paths.configHome() + QLatin1Char('/') + folder + QStringLiteral("/settings.json");
}

// ---- monitor

SettingsFileMonitor::SettingsFileMonitor(QString fileURL, Scheduler& scheduler)
    : m_fileURL(std::move(fileURL)), m_scheduler(scheduler), m_settleTask(scheduler), m_retryTask(scheduler)
{
}

SettingsFileMonitor::~SettingsFileMonitor() { *m_alive = false; }

void SettingsFileMonitor::start()
{
    const QString folder = QFileInfo(m_fileURL).absolutePath();
    std::weak_ptr<bool> alive = m_alive;
    auto onEvent = [this, alive](unsigned) {
        // Events are handled in a task of their own, after the source's callback returns.
        m_scheduler.schedule(std::chrono::milliseconds(0), [this, alive] {
            if (alive.lock())
                handleEvent();
        });
    };
    auto onFolderEvent = [this, alive](unsigned events) {
        // A folder moved away or deleted is no longer the one at the path, even when another
        // folder stands there by the time the event is handled (a sync tool or a dotfiles
        // manager swapping it): its watch would never hear of the file written into the new one.
        const bool folderEnded = (events & (FileWatch::remove | FileWatch::rename | FileWatch::revoke)) != 0;
        m_scheduler.schedule(std::chrono::milliseconds(0), [this, alive, folderEnded] {
            if (!alive.lock())
                return;
            if (folderEnded)
                m_folderSource.reset();
            handleEvent();
        });
    };
    if (!m_folderSource)
        m_folderSource = FileWatch::open(folder, FileWatch::write | FileWatch::remove | FileWatch::rename | FileWatch::revoke, onFolderEvent);
    m_fileSource.reset();
    m_fileSource = FileWatch::open(m_fileURL, FileWatch::write | FileWatch::extend | FileWatch::remove | FileWatch::rename | FileWatch::revoke, onEvent);
    if (!isWatchingFully())
        scheduleRetry();
}

bool SettingsFileMonitor::isWatchingFully() const
{
    return m_folderSource && (m_fileSource || !QFileInfo(m_fileURL).isSymLink());
}

void SettingsFileMonitor::handleEvent()
{
    if (!QFileInfo(QFileInfo(m_fileURL).absolutePath()).isDir())
        m_folderSource.reset();
    start();
    scheduleSettle();
}

void SettingsFileMonitor::scheduleSettle()
{
    m_settleTask.arm(kSettleDelay, [this] {
        if (onChange)
            onChange();
    });
}

void SettingsFileMonitor::scheduleRetry()
{
    if (m_retryTask.isArmed())
        return;
    m_retryTask.arm(kRetryDelay, [this] {
        m_retryTask.cancel();
        start();
        if (isWatchingFully())
            scheduleSettle();
    });
}

// ---- repository

SettingsFileRepository::SettingsFileRepository(QString fileURL, SettingsBindingSet& bindings, Scheduler& scheduler)
    : m_fileURL(fileURL), m_bindings(bindings), m_scheduler(scheduler), m_monitor(fileURL, scheduler), m_saveTask(scheduler),
      m_unparsedReportTask(scheduler)
{
    std::weak_ptr<bool> alive = m_alive;
    m_observation = m_bindings.observeChanges([this, alive] {
        if (!m_armed)
            return;
        m_armed = false; // one-shot, like an observation scope
        m_scheduler.schedule(std::chrono::milliseconds(0), [this, alive] {
            if (alive.lock())
                scheduleSave();
        });
    });
}

SettingsFileRepository::~SettingsFileRepository() { *m_alive = false; }

void SettingsFileRepository::report(const SettingsFileIssues& issues)
{
    if (!issues.empty() && onIssues)
        onIssues(issues);
}

void SettingsFileRepository::start(bool importing)
{
    const bool load = importing && QFileInfo::exists(m_fileURL);
    if (load) {
        SettingsFileIssues issues;
        m_lastSeen = readWhole(m_fileURL);
        if (!m_lastSeen) {
            issues.push_back(SettingsFileIssue::unreadable());
            m_holdUnparsedFile = true;
        } else if (auto parsed = parseDocument(*m_lastSeen); !parsed) {
            issues.push_back(parsed.error());
            m_holdUnparsedFile = true;
        } else {
            m_lastParsed = parsed->values;
            m_unknown = parsed->unknown;
            issues = std::move(parsed->issues);
            const SettingsFileIssues applied = apply(parsed->values);
            issues.insert(issues.end(), applied.begin(), applied.end());
        }
        m_baseline = armObservation();
        report(issues);
    } else {
        save();
    }
    std::weak_ptr<bool> alive = m_alive;
    m_monitor.onChange = [this, alive] {
        if (!alive.lock())
            return;
        reloadFromDisk();
        if (onMonitorEventHandled)
            onMonitorEventHandled();
    };
    m_monitor.start();
}

QByteArray SettingsFileRepository::render() const
{
    SettingsFileValues values;
    for (const SettingsFileBinding& binding : m_bindings.bindings())
        values.emplace(binding.key, binding.read());
    return renderDocument(values, m_unknown);
}

QByteArray SettingsFileRepository::armObservation()
{
    m_armed = true;
    return render();
}

SettingsFileIssues SettingsFileRepository::apply(const SettingsFileValues& values)
{
    SettingsFileIssues issues;
    for (const SettingsFileBinding& binding : m_bindings.bindings()) {
        const auto it = values.find(binding.key);
        if (it == values.end())
            continue;
        SettingsFileIssues written = binding.write(it->second);
        issues.insert(issues.end(), written.begin(), written.end());
    }
    SettingsFileIssues committed = m_bindings.commit();
    issues.insert(issues.end(), committed.begin(), committed.end());
    return issues;
}

void SettingsFileRepository::scheduleSave()
{
    if (m_saveTask.isArmed())
        return;
    m_saveTask.arm(kSaveDelay, [this] { save(); });
}

void SettingsFileRepository::save()
{
    m_saveTask.cancel();
    // An edit on disk that the monitor has not handed over yet is newer than the live state:
    // read it in first, so the rendering below carries it instead of writing over it.
    const bool heldBefore = m_holdUnparsedFile;
    if (hasUnreadEdit())
        reloadFromDisk();
    const QByteArray rendering = armObservation();
    // An edit just read that does not parse (it may still be half written) stays as it is.
    if (m_holdUnparsedFile && !heldBefore)
        return;
    // Nothing changed since the file was last read or written: a save that the applying of
    // the file itself set off, which must not count as a change that rewrites the file.
    if (m_baseline && *m_baseline == rendering)
        return;
    if (m_holdUnparsedFile) {
        // An editor that saves in place empties the file and then fills it, and on a busy
        // machine the file is read in between: moved aside then, the rest of its write would
        // land in the copy and the edit would never apply. Only a text that stays as it is
        // while the save waits is taken for broken.
        if (!m_unparsedWaitedFor) {
            m_unparsedWaitedFor = true;
            m_saveTask.arm(kUnparsedWait, [this] { save(); });
            return;
        }
        if (QFileInfo::exists(m_fileURL) && !keepUnparsedFileAside())
            return; // no safe copy: the user's text stays where it is
        m_holdUnparsedFile = false;
    }
    switch (replaceFile(rendering, true)) {
    case FileReplacement::written:
        return;
    case FileReplacement::failed:
        report({SettingsFileIssue::unwritable()});
        return;
    case FileReplacement::editArrived:
        // The rendering lacks the edit that landed while it was written: read the edit in
        // (which keeps the live changes it left alone and saves them beside it).
        reloadFromDisk();
        return;
    }
}

bool SettingsFileRepository::hasUnreadEdit() const
{
    // Before the first read or write there is nothing to compare with: a first save replaces
    // the file on purpose.
    if (!m_lastSeen || !QFileInfo::exists(m_fileURL))
        return false;
    const auto onDisk = readWhole(m_fileURL);
    return !onDisk || *onDisk != *m_lastSeen;
}

bool SettingsFileRepository::keepUnparsedFileAside()
{
    // Moving keeps the user's bytes exactly, whatever their size; a link keeps pointing at
    // the place the new file is written to.
    const QString target = resolvedPath(m_fileURL);
    for (int n = 1; n < 1000; ++n) {
        const QString kept = target + QStringLiteral(".unreadable-%1").arg(n);
        if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
            continue;
        if (!QFile::rename(target, kept)) {
            qCWarning(lcSettingsFile) << "settings file not kept aside:" << kept;
            report({SettingsFileIssue::unwritable()});
            return false;
        }
        qCInfo(lcSettingsFile) << "unreadable settings file kept as" << kept;
        if (onKeptCopy)
            onKeptCopy(kept);
        return true;
    }
    return false;
}

bool SettingsFileRepository::write(const QByteArray& bytes) { return replaceFile(bytes, false) == FileReplacement::written; }

SettingsFileRepository::FileReplacement SettingsFileRepository::replaceFile(const QByteArray& bytes, bool keepingUnreadEdits)
{
    const QString target = resolvedPath(m_fileURL);
    const QFileInfo info(target);
    if (!ensurePrivateDirectory(info.absolutePath()))
        return FileReplacement::failed;
    // A file made read-only (chmod a-w, to keep it as it is) is not replaced behind its owner's
    // back: a rename would do so though the file itself cannot be written. The owner's write bit
    // counts as well as access, which the superuser is always granted.
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))) {
        qCWarning(lcSettingsFile) << "settings file not saved: it is read-only";
        return FileReplacement::failed;
    }
    // Written beside the file and flushed to disk first, so the last look for an unread edit
    // comes right before the rename: an edit landing during the (possibly long, on a busy
    // disk) write is read in rather than replaced.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return FileReplacement::failed;
    if (info.exists())
        file.setPermissions(info.permissions()); // a new file stays private (the temporary's 0600)
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        qCWarning(lcSettingsFile) << "settings file not saved:" << file.errorString();
        return FileReplacement::failed;
    }
    if (beforeReplace)
        beforeReplace();
    if (keepingUnreadEdits && hasUnreadEdit())
        return FileReplacement::editArrived;
    if (afterLastLook)
        afterLastLook();
    const QByteArray temporaryName = QFile::encodeName(file.fileName());
    const QByteArray targetName = QFile::encodeName(target);
    // An edit can still land between that look and the rename (an editor writing the old file
    // in place, or renaming its own over it): a plain rename would unlink it unread. Exchanged
    // instead, the file that stood there comes out beside; one that is not what was last seen
    // goes back in place and is read in, and this rendering is dropped.
    const bool exchanged = keepingUnreadEdits && m_lastSeen && QFileInfo::exists(target)
                           && ::renameat2(AT_FDCWD, temporaryName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) == 0;
    if (exchanged) {
        const std::optional<QByteArray> displaced = readWhole(file.fileName());
        if (displaced != m_lastSeen) {
            if (::renameat2(AT_FDCWD, temporaryName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) == 0)
                return FileReplacement::editArrived; // the temporary, this rendering, is removed with `file`
            qCWarning(lcSettingsFile) << "settings file edit made during a save kept as" << file.fileName() << ::strerror(errno);
            file.setAutoRemove(false);
            return FileReplacement::failed;
        }
        // The old file, now at the temporary's name, is removed with `file`.
    } else {
        if (::rename(temporaryName.constData(), targetName.constData()) != 0) {
            qCWarning(lcSettingsFile) << "settings file not saved:" << ::strerror(errno);
            return FileReplacement::failed;
        }
        file.setAutoRemove(false);
    }
    m_lastSeen = bytes;
    m_baseline = bytes;
    if (auto written = parseDocument(bytes)) {
        m_lastParsed = std::move(written->values);
        m_unknown = std::move(written->unknown);
    }
    return FileReplacement::written;
}

std::optional<WallTime> SettingsFileRepository::editedAt(SettingsFileKey key) const
{
    const auto edit = m_fileEdits.find(key);
    if (edit == m_fileEdits.end())
        return std::nullopt;
    for (const SettingsFileBinding& binding : m_bindings.bindings())
        if (binding.key == key)
            return binding.read() == edit->second.second ? std::optional<WallTime>(edit->second.first) : std::nullopt;
    return std::nullopt;
}

void SettingsFileRepository::takeInUnreadEdit()
{
    // Only a readable edit: a file that stays unreadable was told of once, and the monitor
    // still tells of its next change.
    if (!m_lastSeen)
        return;
    if (const auto onDisk = readWhole(m_fileURL); onDisk && *onDisk != *m_lastSeen)
        reloadFromDisk();
}

void SettingsFileRepository::reloadFromDisk()
{
    const auto bytes = readWhole(m_fileURL);
    // Looked at after the bytes: an edit saved in between dates these values late, never early.
    const QDateTime modified = QFileInfo(m_fileURL).lastModified();
    if (!bytes) {
        // Deleted: nothing is shown, and the next save writes the file again.
        if (!QFileInfo::exists(m_fileURL)) {
            m_holdUnparsedFile = false;
            m_unparsedWaitedFor = false;
            m_unparsedReportTask.cancel();
            return;
        }
        // There but too large or unreadable: said so like a file that does not parse, so an
        // edit is never dropped without a word; the next save keeps it aside.
        m_holdUnparsedFile = true;
        m_lastSeen.reset();
        report({SettingsFileIssue::unreadable()});
        return;
    }
    if (m_lastSeen && *bytes == *m_lastSeen)
        return;
    m_unparsedWaitedFor = false;
    // Live changes not yet saved (made in the window while the file was being edited) are
    // newer than the values the edit left as they were: only what the edit changed applies.
    const bool liveChangesPending = !m_baseline || render() != *m_baseline;
    std::optional<SettingsFileValues> untouched;
    if (liveChangesPending)
        untouched = m_lastParsed;
    m_lastSeen = bytes;
    SettingsFileIssues issues;
    m_unparsedReportTask.cancel();
    if (auto parsed = parseDocument(*bytes); !parsed) {
        m_holdUnparsedFile = true;
        // An editor's ordinary save passes through texts that do not parse (emptied, then
        // filled): the problem is told only once the text has stayed as it is, as long as a
        // save waits before taking it for broken.
        m_unparsedReportTask.arm(kUnparsedWait, [this, unparsed = *bytes, issue = parsed.error()] {
            if (m_holdUnparsedFile && m_lastSeen == unparsed)
                report({issue});
        });
    } else {
        m_holdUnparsedFile = false;
        m_lastParsed = parsed->values;
        m_unknown = parsed->unknown;
        if (untouched) {
            for (auto it = parsed->values.begin(); it != parsed->values.end();) {
                const auto before = untouched->find(it->first);
                it = before != untouched->end() && before->second == it->second ? parsed->values.erase(it) : std::next(it);
            }
        }
        issues = std::move(parsed->issues);
        SettingsFileValues before;
        for (const SettingsFileBinding& binding : m_bindings.bindings())
            if (parsed->values.contains(binding.key))
                before.emplace(binding.key, binding.read());
        const SettingsFileIssues applied = apply(parsed->values);
        issues.insert(issues.end(), applied.begin(), applied.end());
        // The user made these changes when the file was saved, which on a busy computer can be
        // well before this read: sync dates them so, rather than by when they were noticed,
        // so that an edit made later on another computer, noticed sooner there, still wins.
        if (modified.isValid())
            for (const SettingsFileBinding& binding : m_bindings.bindings())
                if (const auto was = before.find(binding.key); was != before.end())
                    if (SettingsFileJSON now = binding.read(); !(now == was->second))
                        m_fileEdits[binding.key] = {WallTime(std::chrono::milliseconds(modified.toMSecsSinceEpoch())), std::move(now)};
    }
    // With live changes pending the file lacks them: a save must write them beside the edit
    // (unless the edit does not parse, which waits for the next change).
    if (liveChangesPending) {
        m_baseline.reset();
        if (!m_holdUnparsedFile)
            scheduleSave();
    } else {
        m_baseline = render();
    }
    report(issues);
}

} // namespace kv
