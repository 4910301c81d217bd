/*
 * Presents aliases and hot keys, which live in two separate stores, as single sync items and
 * writes incoming items back to both. Going out, candidateEntryIDs gathers ids from the stores,
 * shortcut joins the two halves, and versions and payload use the same encoded bytes, one as a
 * hash and one as content. Coming in, apply decodes those bytes and sets alias and hot key
 * separately. SyncEntryKey translates between local entry ids and portable keys at the boundary,
 * so the stores see local ids.
 */
#include "launcher/entry_shortcut_sync_source.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <memory>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcEntryShortcuts, "com.kestrova.CloudSync")

constexpr std::array kOwnEntryPrefixes{"quicklink:", "quick-action:", "snippet:", "apple-shortcut:", "extension:"};

// Filters the alias side by id prefix, while isOwnActionKind filters the hot key side by action
// kind. The two must name the same five kinds, or an entry would sync when it has an alias but not
// when it has just a hot key, or the reverse.
bool isOwnEntry(const QString& entryID)
{
    for (const char* prefix : kOwnEntryPrefixes)
        if (entryID.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

bool isOwnActionKind(HotKeyAction::Kind kind)
{
    using K = HotKeyAction::Kind;
    return kind == K::quicklink || kind == K::quickAction || kind == K::appleShortcut || kind == K::snippet || kind == K::extensionCommand;
}

} // namespace

// An absent half is left out instead of written as null: alias "gh" without a hot key gives
// {"alias":"gh"}. The bytes must be the same for the same content, because versions() hashes them.
QByteArray EntryShortcutSyncSource::Shortcut::encoded() const
{
    QJsonObject object;
    if (alias)
        object.insert(QStringLiteral("alias"), *alias);
    if (binding)
        object.insert(QStringLiteral("binding"), binding->toJson());
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A missing or null field means "not set", but a field of the wrong type rejects the whole item:
// {"alias":5} gives nullopt, while {} gives a Shortcut with neither half.
std::optional<EntryShortcutSyncSource::Shortcut> EntryShortcutSyncSource::Shortcut::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Shortcut result;
    const QJsonValue alias = object.value(QStringLiteral("alias"));
    if (alias.isString())
        result.alias = alias.toString();
    else if (!alias.isUndefined() && !alias.isNull())
        return std::nullopt;
    const QJsonValue binding = object.value(QStringLiteral("binding"));
    if (binding.isObject()) {
        auto read = HotKeyBinding::fromJson(binding.toObject());
        if (!read)
            return std::nullopt;
        result.binding = *read;
    } else if (!binding.isUndefined() && !binding.isNull()) {
        return std::nullopt;
    }
    return result;
}

// The stores are held by reference and must outlive the source. rows and entryKeys are called
// unchecked, so they must not be empty; observeRows may be.
EntryShortcutSyncSource::EntryShortcutSyncSource(AliasStore& aliases, HotKeyManager& hotKeys, std::function<std::set<QString>()> rows,
                                                 std::function<SyncEntryKey()> entryKeys,
                                                 std::function<Subscription(std::function<void()>)> observeRows)
    : m_aliases(aliases), m_hotKeys(hotKeys), m_rows(std::move(rows)), m_entryKeys(std::move(entryKeys)), m_observeRows(std::move(observeRows))
{
}

std::unique_ptr<EntryShortcutSyncSource> EntryShortcutSyncSource::overCatalogue(AliasStore& aliases, HotKeyManager& hotKeys,
                                                                                AppIndex& catalogue,
                                                                                std::function<SyncEntryKey()> entryKeys,
                                                                                std::function<std::set<QString>()> storedRows,
                                                                                std::function<Subscription(std::function<void()>)> observeStored)
{
    // One list serves both lambdas below, so the rows that count as present and the changes that
    // are reported stay in step. Being static, it needs no capture and outlives this call.
    static constexpr std::array kOwnLists{AppIndex::List::quicklinks, AppIndex::List::appleShortcuts, AppIndex::List::customQuickActions,
                                          AppIndex::List::extensions, AppIndex::List::snippets};
    // The catalogue is captured by reference and read at each call, so it must outlive the source.
    // The set merges an id that is both stored and listed.
    auto rows = [&catalogue, storedRows = std::move(storedRows)] {
        std::set<QString> ids = storedRows ? storedRows() : std::set<QString>();
        for (const AppIndex::List list : kOwnLists)
            for (const AppEntry& entry : catalogue.entries(list))
                ids.insert(entry.id);
        return ids;
    };
    auto observeRows = [&catalogue, observeStored = std::move(observeStored)](std::function<void()> changed) {
        // Shared pointers let copies of the closing lambda refer to the same two subscriptions.
        auto stored = std::make_shared<Subscription>(observeStored ? observeStored(changed) : Subscription());
        auto listed = std::make_shared<Subscription>(catalogue.observeEntries([changed](const AppIndex::List& list) {
            if (std::ranges::find(kOwnLists, list) != kOwnLists.end())
                changed();
        }));
        return Subscription([stored, listed] {
            stored->reset();
            listed->reset();
        });
    };
    return std::make_unique<EntryShortcutSyncSource>(aliases, hotKeys, std::move(rows), std::move(entryKeys), std::move(observeRows));
}

// Joins three watchers under one handle. Notifications are not merged, so a change to both alias
// and hot key can reach the callback more than once.
Subscription EntryShortcutSyncSource::observeChanges(std::function<void()> callback)
{
    // A new entry may release a waiting shortcut, so the catalogue is watched too.
    auto aliases = std::make_shared<Subscription>(m_aliases.observeRevision([callback](const std::int64_t&) { callback(); }));
    auto hotKeys = std::make_shared<Subscription>(m_hotKeys.observe(callback));
    auto rows = std::make_shared<Subscription>(m_observeRows ? m_observeRows(callback) : Subscription());
    return Subscription([aliases, hotKeys, rows] {
        aliases->reset();
        hotKeys->reset();
        rows->reset();
    });
}

std::optional<HotKeyAction> EntryShortcutSyncSource::action(const QString& entryID) const
{
    // Extension commands take the full entry id, prefix included, as their action.
    if (entryID.startsWith(QLatin1String("extension:")))
        return HotKeyAction::extensionCommand(entryID);
    return HotKeyAction::fromEntryID(entryID);
}

// Does not ask whether the entry is present, so an alias or hot key left in a store is still
// reported.
std::set<QString> EntryShortcutSyncSource::candidateEntryIDs() const
{
    std::set<QString> result;
    for (const auto& [entryID, alias] : m_aliases.aliases())
        if (isOwnEntry(entryID))
            result.insert(entryID);
    for (const auto& [action, binding] : m_hotKeys.bindings()) {
        if (!isOwnActionKind(action.kind()))
            continue;
        if (const auto entryID = action.entryID())
            result.insert(*entryID);
    }
    return result;
}

std::optional<EntryShortcutSyncSource::Shortcut> EntryShortcutSyncSource::shortcut(const QString& entryID) const
{
    Shortcut result;
    result.alias = m_aliases.alias(entryID);
    if (const auto hotKeyAction = action(entryID))
        result.binding = m_hotKeys.binding(*hotKeyAction);
    // With neither half set there is no item, so the key drops out of versions().
    if (!result.alias && !result.binding)
        return std::nullopt;
    return result;
}

std::map<QString, QString> EntryShortcutSyncSource::versions()
{
    const SyncEntryKey keys = m_entryKeys();
    std::map<QString, QString> result;
    for (const QString& entryID : candidateEntryIDs())
        if (const auto found = shortcut(entryID))
            result.emplace(keys.portable(entryID),
                           QString::fromLatin1(QCryptographicHash::hash(found->encoded(), QCryptographicHash::Sha256).toHex()));
    return result;
}

std::optional<QByteArray> EntryShortcutSyncSource::payload(const QString& key)
{
    const auto entryID = m_entryKeys().local(key);
    if (!entryID)
        return std::nullopt;
    const auto found = shortcut(*entryID);
    return found ? std::optional<QByteArray>(found->encoded()) : std::nullopt;
}

std::set<QString> EntryShortcutSyncSource::apply(const SyncChanges& changes)
{
    const SyncEntryKey keys = m_entryKeys();
    const std::set<QString> present = m_rows();
    std::set<QString> waiting;
    // An upsert is the full state, not a patch. The answer lists just the keys whose entry is
    // absent; an untranslatable key, unreadable bytes or a clash are skipped without being listed.
    for (const auto& [key, bytes] : changes.upserts) {
        const auto entryID = keys.local(key);
        if (!entryID)
            continue;
        if (!present.contains(*entryID)) {
            waiting.insert(key);
            continue;
        }
        const auto incoming = Shortcut::decode(bytes);
        if (!incoming)
            continue;
        // Set before the hot key is looked at, so a clash below still leaves the new alias in
        // place. A missing alias becomes empty text, as for a deletion.
        m_aliases.setAlias(incoming->alias.value_or(QString()), *entryID);
        const auto hotKeyAction = action(*entryID);
        if (!hotKeyAction)
            continue;
        const auto current = m_hotKeys.binding(*hotKeyAction);
        if (incoming->binding) {
            if (current == incoming->binding)
                continue;
            if (const auto clash = m_hotKeys.conflictDescription(*incoming->binding, *hotKeyAction, true)) {
                qCInfo(lcEntryShortcuts, "A synced shortcut clashes with %s", qPrintable(*clash));
                continue;
            }
            m_hotKeys.setBinding(incoming->binding, *hotKeyAction);
        } else if (current) {
            // The item carries no hot key, so {"alias":"gh"} also removes the one bound here.
            m_hotKeys.setBinding(std::nullopt, *hotKeyAction);
        }
    }
    // Deletions skip the presence check and do not wait. They run after the upserts, so a key in
    // both ends up cleared.
    for (const QString& key : changes.deletions) {
        const auto entryID = keys.local(key);
        if (!entryID)
            continue;
        m_aliases.setAlias(QString(), *entryID);
        if (const auto hotKeyAction = action(*entryID); hotKeyAction && m_hotKeys.binding(*hotKeyAction))
            m_hotKeys.setBinding(std::nullopt, *hotKeyAction);
    }
    return waiting;
}

} // namespace kv
