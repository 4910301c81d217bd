#pragma once
// The application settings as sync items: one item per settings-file key (except the ones
// that belong to one computer: its language, whole-feature switches, search scopes, folders,
// microphone and speech model), plus "general.launchAtLogin". A payload is the settings file
// holding only that key, rendered as the file is; the version is the lower-case hex SHA-256
// of the payload. Arrived values go through the same bindings and validation as the file.

#include "sync/sync_source.h"

#include "settings/settings_file_bindings.h"

#include <QStringList>

namespace kv {

class AppSettings;

inline constexpr char kLaunchAtLoginItem[] = "general.launchAtLogin";

class SettingsSyncSource final : public SyncSource {
public:
    // `fileEditedAt`, when given, tells when the edit of the settings file that gave a setting
    // its value was saved (`SettingsFileRepository::editedAt`); `takeInFileEdit` reads in an
    // edit of the file saved but not yet read back (`SettingsFileRepository::takeInUnreadEdit`).
    SettingsSyncSource(const std::vector<SettingsFileBinding>& bindings, std::function<SettingsFileIssues()> commit,
                       AppSettings& settings, std::function<Subscription(std::function<void()>)> observeBindings,
                       std::function<std::optional<WallTime>(SettingsFileKey)> fileEditedAt = {},
                       std::function<void()> takeInFileEdit = {});

    // The 20 settings-file keys that never leave this computer.
    static const QStringList& excludedKeys();
    // The keys the items are named by, in the settings file's order, then "general.launchAtLogin".
    static QStringList syncedKeys();

    SyncSourceID id() const override { return SyncSourceID::settings; }
    Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    std::set<QString> apply(const SyncChanges& changes) override;
    // For a value an edit of the settings file gave, when that file was saved.
    std::optional<WallTime> writtenAt(const QString& key) const override;

    // The issue summary of the last apply, as it was logged (tests).
    const std::optional<QString>& lastLoggedSummary() const { return m_lastSummary; }

private:
    std::map<QString, SettingsFileBinding> m_bindings;
    std::function<SettingsFileIssues()> m_commit;
    AppSettings& m_settings;
    std::function<Subscription(std::function<void()>)> m_observe;
    std::function<std::optional<WallTime>(SettingsFileKey)> m_fileEditedAt;
    std::function<void()> m_takeInFileEdit;
    bool m_readingAfterApply = false;
    std::optional<QString> m_lastSummary;
};

} // namespace kv
