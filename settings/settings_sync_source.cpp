#include "settings/settings_sync_source.h"

#include "settings/app_settings.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <utility>

namespace kv {

Q_LOGGING_CATEGORY(lcCloudSync, "com.kestrova.CloudSync")

SettingsSyncSource::SettingsSyncSource(const std::vector<SettingsFileBinding>& bindings,
                                       std::function<SettingsFileIssues()> commit, AppSettings& settings,
                                       std::function<Subscription(std::function<void()>)> observeBindings,
                                       std::function<std::optional<WallTime>(SettingsFileKey)> fileEditedAt,
                                       std::function<void()> takeInFileEdit)
    : m_commit(std::move(commit)), m_settings(settings), m_observe(std::move(observeBindings)), m_fileEditedAt(std::move(fileEditedAt)),
      m_takeInFileEdit(std::move(takeInFileEdit))
{
    const QStringList& excluded = excludedKeys();
    for (const SettingsFileBinding& binding : bindings) {
        const QString text = keyText(binding.key);
        if (!excluded.contains(text))
            m_bindings.emplace(text, binding);
    }
}

const QStringList& SettingsSyncSource::excludedKeys()
{
    static const QStringList keys{
        QStringLiteral("general.language"),        QStringLiteral("applications.enabled"),
        QStringLiteral("applications.searchScopes"), QStringLiteral("systemSettings.enabled"),
        QStringLiteral("systemActions.enabled"),   QStringLiteral("commands.builtInEnabled"),
        QStringLiteral("commands.enabled"),        QStringLiteral("quicklinks.enabled"),
        QStringLiteral("appleShortcuts.enabled"),  QStringLiteral("ai.enabled"),
        QStringLiteral("dictation.model"),         QStringLiteral("dictation.microphone"),
        QStringLiteral("fileSearch.enabled"),      QStringLiteral("fileSearch.scopes"),
        QStringLiteral("notes.enabled"),           QStringLiteral("notes.folder"),
        QStringLiteral("snippets.folder"),         QStringLiteral("navigation.enabled"),
        QStringLiteral("windowManagement.enabled"), QStringLiteral("clipboard.enabled"),
    };
    return keys;
}

QStringList SettingsSyncSource::syncedKeys()
{
    QStringList keys;
    for (int i = 0; i < kSettingsFileKeyCount; ++i)
        if (const QString text = keyText(static_cast<SettingsFileKey>(i)); !excludedKeys().contains(text))
            keys.append(text);
    keys.append(QLatin1String(kLaunchAtLoginItem));
    return keys;
}

Subscription SettingsSyncSource::observeChanges(std::function<void()> callback)
{
    // Every synchronised value is an application setting or a value of a bound store, so the
    // binding set's change notification covers them all, launchAtLogin included.
    return m_observe(std::move(callback));
}

std::optional<QByteArray> SettingsSyncSource::payload(const QString& key)
{
    if (key == QLatin1String(kLaunchAtLoginItem))
        return m_settings.launchAtLogin.value() ? QByteArray("true") : QByteArray("false");
    const auto it = m_bindings.find(key);
    if (it == m_bindings.end())
        return std::nullopt;
    return renderDocument({{it->second.key, it->second.read()}});
}

std::optional<WallTime> SettingsSyncSource::writtenAt(const QString& key) const
{
    const auto it = m_bindings.find(key);
    if (it == m_bindings.end() || !m_fileEditedAt)
        return std::nullopt;
    return m_fileEditedAt(it->second.key);
}

std::map<QString, QString> SettingsSyncSource::versions()
{
    // A settings.json saved before this reading but not yet read back (the monitor waits for
    // the file to settle, longer on a busy computer) is read now: found only by a later
    // reading, its file time falls before this one, and the edit was dated by when it was read
    // back, going over a later edit on another computer. Not in the reading right after an
    // apply, which tells the versions arrivals were applied as: an edit read in then would be
    // taken for the arrival and never sent. The next reading takes it in.
    if (m_takeInFileEdit && !std::exchange(m_readingAfterApply, false))
        m_takeInFileEdit();
    std::map<QString, QString> result;
    auto add = [&](const QString& key) {
        if (const auto bytes = payload(key))
            result.emplace(key, QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()));
    };
    for (const auto& [key, binding] : m_bindings)
        add(key);
    add(QLatin1String(kLaunchAtLoginItem));
    return result;
}

std::set<QString> SettingsSyncSource::apply(const SyncChanges& changes)
{
    m_readingAfterApply = !changes.upserts.empty();
    SettingsFileIssues issues;
    for (const auto& [key, bytes] : changes.upserts) {
        if (key == QLatin1String(kLaunchAtLoginItem)) {
            const QByteArray text = bytes.trimmed();
            if (text != "true" && text != "false")
                continue;
            const bool on = text == "true";
            if (on != m_settings.launchAtLogin.value())
                m_settings.launchAtLogin.set(on);
            continue;
        }
        const auto it = m_bindings.find(key);
        if (it == m_bindings.end())
            continue;
        const auto parsed = parseDocument(bytes);
        if (!parsed)
            continue;
        const auto value = parsed->values.find(it->second.key);
        if (value == parsed->values.end())
            continue;
        SettingsFileIssues written = it->second.write(value->second);
        issues.insert(issues.end(), written.begin(), written.end());
    }
    SettingsFileIssues committed = m_commit();
    issues.insert(issues.end(), committed.begin(), committed.end());
    m_lastSummary = SettingsFileIssue::summary(issues);
    if (m_lastSummary)
        qCInfo(lcCloudSync).noquote() << "Synced settings kept this computer's value:" << *m_lastSummary;
    return {};
}

} // namespace kv
