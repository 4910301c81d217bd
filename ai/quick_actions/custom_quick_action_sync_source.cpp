/*
 * Turns one quick action into sync payload bytes and back, and wires a store's functions into the
 * generic record source that the sync code drives. Outgoing records come from the store's
 * snapshot, arrivals and deletions end in its remote calls, and its change signal is passed on to
 * whoever observes. The functions hold the store by reference, so the store must outlive the
 * source.
 */
#include "ai/quick_actions/custom_quick_action_sync_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {

QByteArray customQuickActionSyncPayload(const CustomQuickAction& action)
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    QJsonObject object{{QStringLiteral("createdAt"), syncPayloadDate(action.createdAt)},
                       {QStringLiteral("id"), action.id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("instructions"), action.instructions},
                       {QStringLiteral("name"), action.name},
                       {QStringLiteral("previewsResult"), action.previewsResult}};
    // An action without a symbol leaves the key out instead of writing null, so its payload has
    // five keys and not six.
    if (action.iconSymbol)
        object.insert(QStringLiteral("iconSymbol"), *action.iconSymbol);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CustomQuickAction> customQuickActionFromSyncPayload(const QByteArray& bytes)
{
    const auto object = syncPayloadObject(bytes);
    if (!object)
        return std::nullopt;
    // The file's own reading checks every field and the UUID's form.
    const auto list = CustomQuickActionStore::decode(QJsonDocument(QJsonArray{*object}).toJson(QJsonDocument::Compact));
    // One object went in as a list of one, so anything but exactly one action back means that the
    // payload is refused.
    if (!list || list->size() != 1)
        return std::nullopt;
    return list->front();
}

std::unique_ptr<CustomQuickActionSyncSource> makeCustomQuickActionSyncSource(CustomQuickActionStore& store)
{
    CustomQuickActionSyncSource::Functions f;
    f.records = [&store] { return store.syncSnapshot(); };
    // Each arrival counts as applied once its write is on disk.
    f.saveLater = [&store](const CustomQuickAction& action, std::function<void(bool)> done) {
        store.applyRemote(action, std::move(done));
    };
    f.removeLater = [&store](const QUuid& id, std::function<void(bool)> done) { store.removeRemote(id, std::move(done)); };
    f.isDuplicate = [](const CustomQuickAction& a, const CustomQuickAction& b) { return a.hasSameContent(b); };
    f.encode = customQuickActionSyncPayload;
    f.name = [](CustomQuickAction& action) -> QString& { return action.name; };
    f.decode = customQuickActionFromSyncPayload;
    f.observe = [&store](std::function<void()> callback) {
        // The store is sender and context at once, so the callback belongs to the store's thread
        // and the connection ends when the store is destroyed.
        const auto connection = QObject::connect(&store, &CustomQuickActionStore::actionsChanged, &store, [callback] { callback(); });
        return Subscription([connection] { QObject::disconnect(connection); });
    };
    return std::make_unique<CustomQuickActionSyncSource>(SyncSourceID::quickActions, std::move(f));
}

} // namespace kv
