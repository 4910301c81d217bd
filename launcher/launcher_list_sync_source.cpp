/*
 * Turns the favourites and the fallback lists into JSON payloads for sync, and received payloads
 * back into store changes. Outgoing favourites are made portable with the current entry keys and
 * incoming ones converted to local form with them. A version is the hash of the payload, so equal
 * lists must always give equal bytes. Received data is checked before a store is touched: a
 * payload of the wrong shape leaves its list as it was.
 */
#include "launcher/launcher_list_sync_source.h"

#include "launcher/fallbacks.h"
#include "launcher/favorites_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <memory>

Q_LOGGING_CATEGORY(lcLauncherSync, "com.kestrova.launcher.sync")

namespace kv {
namespace {

const QString kFavorites = QStringLiteral("favorites");
const QString kFallbacks = QStringLiteral("fallbacks");
const QString kShellFallback = QStringLiteral("command:run-shell-command");

// All or nothing: ["a", 5] gives nothing, not ["a"]. An empty array gives an empty list, which
// callers must tell apart from nothing.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

} // namespace

LauncherListSyncSource::LauncherListSyncSource(FavoritesStore& favorites, FallbackStore& fallbacks,
                                               std::function<SyncEntryKey()> entryKeys)
    : m_favorites(favorites), m_fallbacks(fallbacks), m_entryKeys(std::move(entryKeys))
{
}

Subscription LauncherListSyncSource::observeChanges(std::function<void()> callback)
{
    // The returned subscription's function shares ownership of this vector, so the three observers
    // live and end together.
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    subscriptions->push_back(m_favorites.observeKeys([callback](const QStringList&) { callback(); }));
    subscriptions->push_back(m_fallbacks.observeOrder([callback](const QStringList&) { callback(); }));
    subscriptions->push_back(m_fallbacks.observeDisabled([callback](const std::set<QString>&) { callback(); }));
    return Subscription([subscriptions] { subscriptions->clear(); });
}

std::optional<QByteArray> LauncherListSyncSource::payload(const QString& key)
{
    if (key == kFavorites) {
        // Asked for on each call, so a changed folder takes effect at the next payload. Without a
        // callback, default keys are used.
        const SyncEntryKey keys = m_entryKeys ? m_entryKeys() : SyncEntryKey{};
        QJsonArray array;
        for (const QString& favourite : m_favorites.keys())
            array.append(keys.portable(favourite));
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }
    if (key == kFallbacks) {
        const auto& disabled = m_fallbacks.disabledIDs(); // a std::set: already in ascending order
        // QJsonObject keeps its keys sorted, so the order in which fallbacks were switched off
        // does not alter the bytes or their hash.
        QJsonObject object{{QStringLiteral("disabled"), QJsonArray::fromStringList(QStringList(disabled.begin(), disabled.end()))},
                           {QStringLiteral("order"), QJsonArray::fromStringList(m_fallbacks.orderedIDs())}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    return std::nullopt;
}

std::map<QString, QString> LauncherListSyncSource::versions()
{
    std::map<QString, QString> result;
    for (const QString& key : {kFavorites, kFallbacks}) {
        // The hash covers the portable form, so two computers with different home folders agree on
        // the version of the same favourites.
        if (const auto bytes = payload(key))
            result.emplace(key, QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()));
    }
    return result;
}

std::set<QString> LauncherListSyncSource::apply(const SyncChanges& changes)
{
    // Only upserts are acted on; a change that carries nothing but removals alters neither store.
    if (changes.upserts.empty())
        return {};
    if (const auto it = changes.upserts.find(kFavorites); it != changes.upserts.end()) {
        const QJsonDocument document = QJsonDocument::fromJson(it->second);
        // Text that is not JSON parses to a null document and is ignored here, whereas a valid
        // empty array goes on and clears the favourites.
        if (const auto received = document.isArray() ? stringArray(document.array()) : std::nullopt) {
            const SyncEntryKey keys = m_entryKeys ? m_entryKeys() : SyncEntryKey{};
            QStringList local;
            int rejected = 0;
            for (const QString& key : *received) {
                // A key with no local form is dropped by itself; the others keep their order.
                if (const auto converted = keys.local(key))
                    local.append(*converted);
                else
                    ++rejected;
            }
            if (rejected > 0)
                qCWarning(lcLauncherSync) << "skipped" << rejected << "received favourites that point outside their folder";
            // Setting the keys does not persist them, so the save has to follow.
            m_favorites.setKeys(std::move(local));
            m_favorites.save();
        }
    }
    if (const auto it = changes.upserts.find(kFallbacks); it != changes.upserts.end()) {
        const QJsonDocument document = QJsonDocument::fromJson(it->second);
        const QJsonObject object = document.object();
        const auto disabled = stringArray(object.value(QStringLiteral("disabled")));
        const auto order = stringArray(object.value(QStringLiteral("order")));
        // Both lists are required: {"order":[]} alone changes nothing. A document that is not an
        // object yields an empty one above, so neither list is found.
        if (document.isObject() && disabled && order) {
            std::set<QString> disabledSet(disabled->begin(), disabled->end());
            // A remote change may switch the shell-command fallback off, never on.
            if (m_fallbacks.disabledIDs().count(kShellFallback))
                disabledSet.insert(kShellFallback);
            // If the shell command is off here and "disabled" arrives empty, the set passed on
            // still holds the shell command; the received order is applied as it came.
            m_fallbacks.apply(*order, disabledSet);
        }
    }
    return {};
}

} // namespace kv
