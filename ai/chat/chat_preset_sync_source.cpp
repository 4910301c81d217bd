#include "ai/chat/chat_preset_sync_source.h"

#include <QJsonDocument>

namespace kv {

QByteArray chatPresetSyncPayload(const ChatPreset& preset)
{
    QJsonObject object = preset.toJson();
    const QDateTime created = QDateTime::fromSecsSinceEpoch(preset.createdAt.toSecsSinceEpoch(), Qt::UTC);
    object.insert(QStringLiteral("createdAt"), created.toString(Qt::ISODate));
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ChatPreset> chatPresetFromSyncPayload(const QByteArray& bytes)
{
    const auto object = syncPayloadObject(bytes);
    if (!object)
        return std::nullopt;
    return ChatPreset::fromJson(*object);
}

std::unique_ptr<ChatPresetSyncSource> makeChatPresetSyncSource(ChatPresetStore& store, std::function<bool()> aiEnabled,
                                                               std::function<Subscription(std::function<void()>)> observeAIEnabled)
{
    ChatPresetSyncSource::Functions f;
    f.records = [&store, aiEnabled]() -> std::optional<std::vector<ChatPreset>> {
        if (!aiEnabled() || !store.isAvailable())
            return std::nullopt;
        return store.presets();
    };
    f.save = [&store](const ChatPreset& preset) {
        // A preset the store refuses (an empty name...) is dropped for good; only a file that
        // cannot be written is worth trying again.
        if (store.preset(preset.id)) {
            const auto updated = store.update(preset);
            return updated || updated.error() != ChatPresetError::storageUnavailable;
        }
        const auto added = store.add(preset);
        return added || added.error() != ChatPresetError::storageUnavailable;
    };
    f.remove = [&store](const QUuid& id) { return store.remove(id).has_value(); };
    // Two computers may store one text in different Unicode forms (typed, pasted, synced).
    f.isDuplicate = [](const ChatPreset& a, const ChatPreset& b) {
        const auto same = [](const QString& x, const QString& y) {
            return x == y || x.normalized(QString::NormalizationForm_C) == y.normalized(QString::NormalizationForm_C);
        };
        return same(a.name, b.name) && same(a.instructions, b.instructions);
    };
    f.encode = chatPresetSyncPayload;
    f.name = [](ChatPreset& preset) -> QString& { return preset.name; };
    f.decode = chatPresetFromSyncPayload;
    // Switching AI on offers the presets again: a change to tell at once, not at the next pass.
    f.observe = [&store, observeAIEnabled](std::function<void()> callback) {
        const auto connection = QObject::connect(&store, &ChatPresetStore::presetsChanged, &store, [callback] { callback(); });
        auto switched = std::make_shared<Subscription>(observeAIEnabled ? observeAIEnabled(callback) : Subscription());
        return Subscription([connection, switched] {
            QObject::disconnect(connection);
            switched->reset();
        });
    };
    return std::make_unique<ChatPresetSyncSource>(SyncSourceID::chatPresets, std::move(f));
}

} // namespace kv
