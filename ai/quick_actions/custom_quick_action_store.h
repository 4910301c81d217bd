#pragma once
// The user's own quick actions in "quick-actions.json": read whole, written whole and
// atomically with sorted keys. Both processes hold a store over the same file; every write
// takes `flock` on "quick-actions.json.lock", reads the file again and applies this store's own
// change to what it finds, so a change made by the other process in the meantime is never
// dropped. A file that exists but cannot be read makes the store unavailable for the life of
// the process, and it is never overwritten. Main thread.

#include "ai/quick_actions/quick_action.h"

#include <QObject>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

class CustomQuickActionStore : public QObject {
    Q_OBJECT
public:
    // `folder`: where the file lives (application support).
    explicit CustomQuickActionStore(const QString& folder);

    const std::vector<CustomQuickAction>& actions() const { return m_actions; }
    bool isAvailable() const { return m_available; }
    const QString& filePath() const { return m_path; }
    // Called after every successful save and after every reload.
    std::function<void(const std::vector<CustomQuickAction>&)> onChange;

    // The read at launch: as reload, without calling onChange.
    void load();
    void reload();
    std::optional<CustomQuickAction> action(const QUuid& id) const;

    static std::expected<CustomQuickAction, CustomQuickActionError> validated(CustomQuickAction action);
    // Makes `list` the stored list: what it adds, changes and leaves out compared with this
    // store's list is applied to the file as it is now.
    std::expected<void, CustomQuickActionError> save(std::vector<CustomQuickAction> list);
    // Validates and appends.
    std::expected<CustomQuickAction, CustomQuickActionError> add(CustomQuickAction action);
    std::expected<void, CustomQuickActionError> update(const CustomQuickAction& action);
    std::expected<std::optional<CustomQuickAction>, CustomQuickActionError> remove(const QUuid& id);
    static std::vector<CustomQuickAction> sanitized(std::vector<CustomQuickAction> list);
    static void sortIntoStoreOrder(std::vector<CustomQuickAction>& list);

    // Sync hooks.
    std::optional<std::vector<CustomQuickAction>> syncSnapshot() const;
    bool applyRemote(const CustomQuickAction& action);
    bool removeRemote(const QUuid& id);

    static QByteArray encode(const std::vector<CustomQuickAction>& list);
    static std::optional<std::vector<CustomQuickAction>> decode(const QByteArray& bytes);

Q_SIGNALS:
    void actionsChanged();

private:
    enum class Read { missing, read, failed };
    Read readFile(std::vector<CustomQuickAction>& into) const;
    void publish(std::vector<CustomQuickAction> list);
    void readIntoStore(bool notify);

    QString m_path;
    std::vector<CustomQuickAction> m_actions;
    bool m_available = true;
};

} // namespace kv
