#pragma once
// Carries the user's store extensions between computers: one item per store-installed
// extension (its author handle and the stored values of its plain preferences), fingerprinted
// by the SHA-256 of the item's sorted-key JSON. What arrives is applied: a missing extension is
// installed from the store (at most one attempt per name an hour), one deleted elsewhere is
// uninstalled, changed preference values are stored. Nothing is answered or applied before the
// manager's first scan is in, so an empty early list never reads as every extension deleted.
// Main thread.

#include "extensions/install/extension_install_service.h"
#include "platform/clock.h"
#include "sync/sync_source.h"

#include <QObject>

#include <map>
#include <set>

namespace kv::extensions {

class ExtensionSyncSource final : public QObject, public SyncSource {
    Q_OBJECT
public:
    struct Payload {
        using Preference = StoredValue;
        QString handle;
        std::map<QString, Preference> preferences;
        // Sorted keys, no white space; none when a number is not finite.
        std::optional<QByteArray> encoded() const;
        static std::optional<Payload> decode(const QByteArray& bytes);
    };

    ExtensionSyncSource(ExtensionManager& manager, ExtensionInstallService& installs, const Clock& clock, QObject* parent = nullptr);

    SyncSourceID id() const override { return SyncSourceID::extensions; }
    Subscription observeChanges(std::function<void()> callback) override;
    // Nothing (empty) while extensions are off or not yet scanned: check isReady().
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    // Answers the keys that could not be applied yet.
    std::set<QString> apply(const SyncChanges& changes) override;
    bool isReady() const override;

    Payload makePayload(const InstalledExtension& extension) const;
    static QString fingerprint(const QByteArray& bytes);
    static constexpr Duration kRetryAfter = std::chrono::hours(1);

private:
    void scheduleInstall(const QString& name, const QString& handle);
    void uninstallInTurn(std::vector<QString> keys);

    ExtensionManager& m_manager;
    ExtensionInstallService& m_installs;
    const Clock& m_clock;
    std::set<QString> m_installing;
    std::map<QString, MonotonicTime> m_lastAttempt;
};

} // namespace kv::extensions
