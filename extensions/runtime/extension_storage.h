#pragma once
// What an installed extension keeps between runs: local storage items, caches, preference
// values, remembered dropdown and form values, and its sign-in tokens. Everything but the tokens
// and password preference values lives in one JSON file per extension under "extension-data";
// those two live in the keychain. Main thread only. Changes are in memory at once and written a
// quarter of a second after the first unwritten change, or at once on flush().

#include "extensions/runtime/boot_config.h"
#include "core/keychain_secret_store.h"
#include "platform/scheduler.h"

#include <QDeadlineTimer>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

class QObject;

namespace kv::extensions {

struct StoredValue {
    std::variant<QString, double, bool> value;
    friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

using TextMap = std::map<QString, QString>;

struct ExtensionPreferenceSchema {
    enum class Kind { Textfield, Password, Checkbox, Dropdown, AppPicker, File, Directory };
    QString name;
    Kind kind = Kind::Textfield;
    bool required = false;
    std::optional<ExtensionPreferenceValue> defaultValue;
};

class ExtensionStorage {
public:
    struct Store {
        std::map<QString, StoredValue> localStorage;
        std::map<QString, TextMap> caches;
        std::map<QString, StoredValue> preferences;
        TextMap accessoryValues;
        std::map<QString, TextMap> formValues;
        TextMap oauthTokens;
    };

    // `directory` is the "extension-data" folder.
    ExtensionStorage(QString directory, SecretStore& secrets, Scheduler& scheduler);
    ~ExtensionStorage();

    // Reports keychain failures that would otherwise lose a secret without a word.
    void setFailureHandler(std::function<void(const QString& extension, const QString& message)> handler)
    {
        m_failureHandler = std::move(handler);
    }

    const QString& directory() const { return m_directory; }
    // The file name of new stores: unambiguous for every extension name.
    static QString fileName(const QString& extension);
    // The file name earlier versions used ("/" to "-", "@" dropped); still read when the
    // extension has no file under its new name.
    static QString legacyFileName(const QString& extension);

    const Store& store(const QString& extension);

    std::optional<StoredValue> value(const QString& key, const QString& extension);
    void setValue(const StoredValue& value, const QString& key, const QString& extension);
    void removeValue(const QString& key, const QString& extension);
    void removeAllValues(const QString& extension);
    std::map<QString, StoredValue> allValues(const QString& extension);

    std::map<QString, TextMap> caches(const QString& extension);
    void setCacheValue(const std::optional<QString>& value, const std::optional<QString>& key, const QString& ns,
                       const QString& extension);
    void clearCache(const QString& ns, const QString& extension);

    void storeFormValues(const TextMap& values, const QString& key, const QString& extension);
    TextMap formValues(const QString& key, const QString& extension);

    std::optional<QString> accessoryValue(const QString& key, const QString& extension);
    void setAccessoryValue(const QString& value, const QString& key, const QString& extension);

    std::expected<void, QString> setPreference(const std::optional<ExtensionPreferenceValue>& value, const QString& key,
                                               const QString& extension, bool secret);
    std::optional<ExtensionPreferenceValue> preferenceValue(const QString& key, const QString& extension);
    // The value the data file holds, without asking the keyring.
    std::optional<ExtensionPreferenceValue> plainPreferenceValue(const QString& key, const QString& extension);
    std::map<QString, StoredValue> storedPreferences(const QString& extension);
    // An extension's password preference values as the keyring holds them (none when it cannot
    // be read). A round trip to the secret service: for any thread but the main one.
    static TextMap readPasswordPreferences(SecretStore& secrets, const QString& extension);
    // One password preference value set (none takes it out) in the keyring, without the data
    // file: the keyring's sentence when it could not. A round trip to the secret service.
    static std::expected<void, QString> writePasswordPreference(SecretStore& secrets, const QString& extension, const QString& key,
                                                                const std::optional<QString>& value);
    std::map<QString, ExtensionPreferenceValue> preferenceValues(const std::vector<ExtensionPreferenceSchema>& schemas,
                                                                 const QString& extension);
    std::vector<ExtensionPreferenceSchema> missingRequiredPreferences(const std::vector<ExtensionPreferenceSchema>& schemas,
                                                                      const QString& extension);

    std::optional<QString> oauthToken(const QString& key, const QString& extension);
    std::expected<void, QString> setOAuthToken(const std::optional<QString>& value, const QString& key, const QString& extension);

    // The keyring may take seconds to answer (it waits for its password, its service is slow),
    // so the main thread asks it through these: each call waits off the main thread for the
    // ones asked before it, and its answer comes on the main thread.
    //
    // Makes the extension's password preference values held, so that preferenceValue(),
    // preferenceValues() and missingRequiredPreferences() answer without asking the keyring;
    // `ready` runs once they are. Whether it ran at once (they were held already).
    // A read the keyring refused (its unlock prompt cancelled, access denied) is asked again
    // only by a caller that begins a launch (`askAgainAfterRefusal`): the steps after it in the
    // same launch take the refusal as their answer, so the user meets one prompt per launch.
    bool readSecretPreferences(const QString& extension, std::function<void()> ready, bool askAgainAfterRefusal = true);
    // The keyring's sentence for why the last read of the extension's password values gave
    // none, or nothing when it gave them (or was not asked).
    std::optional<QString> secretPreferencesRefusal(const QString& extension) const
    {
        const auto held = m_heldSecrets.find(extension);
        return held != m_heldSecrets.end() ? held->second.refusal : std::nullopt;
    }
    bool holdsSecretPreferences(const QString& extension) const
    {
        const auto held = m_heldSecrets.find(extension);
        return held != m_heldSecrets.end() && held->second.fresh;
    }
    using StoredReply = std::function<void(std::expected<void, QString>)>;
    // setPreference(), with a password value written off the main thread.
    void setPreferenceInTurn(const std::optional<ExtensionPreferenceValue>& value, const QString& key, const QString& extension,
                             bool secret, StoredReply done);
    // The extension's password preference values as the keyring holds them now (not the held
    // ones), or the keyring's sentence for why it gave none.
    void readPasswordPreferencesInTurn(const QString& extension, std::function<void(std::expected<TextMap, QString>)> done);
    void oauthTokenInTurn(const QString& key, const QString& extension, std::function<void(std::optional<QString>)> done);
    void setOAuthTokenInTurn(const std::optional<QString>& value, const QString& key, const QString& extension, StoredReply done);

    // The extension's keyring items go in turn with the other keyring calls.
    void removeExtension(const QString& extension);
    void scheduleFlush();
    void flush();

    static QString tokenService();
    static QString passwordService();

private:
    Store& mutableStore(const QString& extension);
    void changed(const QString& extension);
    TextMap secretPreferences(const QString& extension);
    std::optional<ExtensionPreferenceValue> declaredPreferenceValue(const ExtensionPreferenceSchema& schema, const QString& extension);
    void reportFailure(const QString& extension, const QString& message);
    void write(const QString& extension, Store& store);
    // `work` runs off the main thread after the keyring calls queued before it have answered;
    // what it returns then runs on the main thread.
    using KeyringTurn = std::function<std::function<void()>()>;
    // A change the keyring is to keep, named for the journal (never with its secret), with the
    // keyring's sentence its work leaves when the change could not be kept.
    struct KeyringChange {
        QString what;
        std::shared_ptr<std::optional<QString>> refusal = std::make_shared<std::optional<QString>>();
    };
    // `change` for a turn that writes: one still queued as the storage goes gets its turn.
    void inKeyringTurn(KeyringTurn work, std::optional<KeyringChange> change = std::nullopt);
    void startNextKeyringTurn();
    void moveOldTokensToKeyring(const QString& extension, const TextMap& old);

    QString m_directory;
    KeychainSecretStore m_tokens;
    KeychainSecretStore m_passwords;
    ScheduledTask m_flushTask;
    std::map<QString, Store> m_stores;
    std::set<QString> m_dirty;
    std::function<void(const QString&, const QString&)> m_failureHandler;
    // Password preference values as last read or written; `fresh` is false after a read that
    // failed (they count as none until the next read asks again).
    struct HeldSecrets {
        TextMap values;
        bool fresh = false;
        std::optional<QString> refusal; // the keyring's sentence, after a read it refused
    };
    std::map<QString, HeldSecrets> m_heldSecrets;
    // How many times each extension was removed: an answer of a keyring call asked before a
    // removal holds nothing of it.
    std::map<QString, std::uint64_t> m_removals;
    std::map<QString, std::vector<std::function<void()>>> m_secretReadsWaiting;
    struct QueuedKeyringTurn {
        KeyringTurn work;
        std::optional<KeyringChange> change;
    };
    std::deque<QueuedKeyringTurn> m_keyringTurns;
    bool m_keyringTurnRunning = false;
    std::set<QString> m_tokensMoving;
    // The turn handed to the pool: whether its keyring work has begun and not yet ended, and
    // whether the storage withdrew it before it began. Shared with the job, which may outlast
    // the storage.
    struct KeyringTurnOnPool {
        std::mutex mutex;
        std::condition_variable ended;
        bool pending = false; // handed to the pool and not yet ended (or seen withdrawn)
        bool running = false;
        bool withdrawn = false;
    };
    std::shared_ptr<KeyringTurnOnPool> m_turnOnPool = std::make_shared<KeyringTurnOnPool>();
    // The queued changes made once the turn ahead has ended, until `deadline`; what is not kept
    // goes to the journal.
    static void keepQueuedKeyringChanges(std::vector<QueuedKeyringTurn> changes, KeyringTurnOnPool& turn, QDeadlineTimer deadline);
    static void journalUnkeptKeyringChange(const KeyringChange& change, const QString& why);
    // Last, so it goes first: no answer of a turn arrives into a storage being torn down.
    std::unique_ptr<QObject> m_keyringContext;
};

} // namespace kv::extensions
