#include "ai/quick_actions/custom_quick_action_store.h"

#include "platform/file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <set>

namespace kv {

namespace {

QString trimmedText(const QString& text)
{
    // QString::trimmed removes Unicode white space, line breaks included, at both ends.
    return text.trimmed();
}

CustomQuickAction trimmedAction(CustomQuickAction action)
{
    action.name = trimmedText(action.name);
    action.instructions = trimmedText(action.instructions);
    if (action.iconSymbol) {
        action.iconSymbol = trimmedText(*action.iconSymbol);
        if (action.iconSymbol->isEmpty())
            action.iconSymbol.reset();
    }
    return action;
}

QString upperUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

CustomQuickActionStore::CustomQuickActionStore(const QString& folder)
    : m_path(QDir(folder).filePath(QStringLiteral("quick-actions.json")))
{
}

void CustomQuickActionStore::sortIntoStoreOrder(std::vector<CustomQuickAction>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const CustomQuickAction& a, const CustomQuickAction& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return upperUuid(a.id) < upperUuid(b.id);
    });
}

std::expected<CustomQuickAction, CustomQuickActionError> CustomQuickActionStore::validated(CustomQuickAction action)
{
    action = trimmedAction(std::move(action));
    if (action.name.isEmpty())
        return std::unexpected(CustomQuickActionError::emptyName);
    if (action.name.contains(QChar(0)))
        return std::unexpected(CustomQuickActionError::invalidCharacter);
    if (action.instructions.isEmpty())
        return std::unexpected(CustomQuickActionError::emptyInstructions);
    return action;
}

std::vector<CustomQuickAction> CustomQuickActionStore::sanitized(std::vector<CustomQuickAction> list)
{
    std::vector<CustomQuickAction> kept;
    std::set<QUuid> seen;
    for (CustomQuickAction& element : list) {
        auto clean = validated(std::move(element));
        if (!clean || !seen.insert(clean->id).second)
            continue;
        kept.push_back(std::move(*clean));
    }
    sortIntoStoreOrder(kept);
    return kept;
}

QByteArray CustomQuickActionStore::encode(const std::vector<CustomQuickAction>& list)
{
    QJsonArray array;
    for (const CustomQuickAction& action : list) {
        // QJsonObject keeps its members sorted by key.
        QJsonObject object{{QStringLiteral("createdAt"), action.createdAt},
                           {QStringLiteral("id"), upperUuid(action.id)},
                           {QStringLiteral("instructions"), action.instructions},
                           {QStringLiteral("name"), action.name},
                           {QStringLiteral("previewsResult"), action.previewsResult}};
        if (action.iconSymbol)
            object.insert(QStringLiteral("iconSymbol"), *action.iconSymbol);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<CustomQuickAction>> CustomQuickActionStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<CustomQuickAction> list;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue created = object.value(QStringLiteral("createdAt"));
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue instructions = object.value(QStringLiteral("instructions"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue previews = object.value(QStringLiteral("previewsResult"));
        const QJsonValue icon = object.value(QStringLiteral("iconSymbol"));
        if (!created.isDouble() || !id.isString() || !instructions.isString() || !name.isString() || !previews.isBool())
            return std::nullopt;
        if (!icon.isUndefined() && !icon.isNull() && !icon.isString())
            return std::nullopt;
        const QString idText = id.toString();
        const QUuid uuid = QUuid::fromString(idText);
        if (idText.size() != 36 || uuid.isNull())
            return std::nullopt;
        CustomQuickAction action;
        action.id = uuid;
        action.name = name.toString();
        if (icon.isString())
            action.iconSymbol = icon.toString();
        action.instructions = instructions.toString();
        action.previewsResult = previews.toBool();
        action.createdAt = created.toDouble();
        list.push_back(std::move(action));
    }
    return list;
}

CustomQuickActionStore::Read CustomQuickActionStore::readFile(std::vector<CustomQuickAction>& into) const
{
    QFile file(m_path);
    if (!file.exists())
        return Read::missing;
    if (!file.open(QIODevice::ReadOnly))
        return Read::failed;
    auto decoded = decode(file.readAll());
    if (!decoded)
        return Read::failed;
    into = sanitized(std::move(*decoded));
    return Read::read;
}

void CustomQuickActionStore::publish(std::vector<CustomQuickAction> list)
{
    if (list == m_actions)
        return;
    m_actions = std::move(list);
    Q_EMIT actionsChanged();
}

void CustomQuickActionStore::readIntoStore(bool notify)
{
    std::vector<CustomQuickAction> list;
    switch (readFile(list)) {
    case Read::missing: break;
    case Read::read: publish(std::move(list)); break;
    case Read::failed: m_available = false; break;
    }
    if (notify && onChange)
        onChange(m_actions);
}

void CustomQuickActionStore::load()
{
    readIntoStore(false);
}

void CustomQuickActionStore::reload()
{
    readIntoStore(true);
}

std::optional<CustomQuickAction> CustomQuickActionStore::action(const QUuid& id) const
{
    for (const CustomQuickAction& action : m_actions)
        if (action.id == id)
            return action;
    return std::nullopt;
}

std::expected<void, CustomQuickActionError> CustomQuickActionStore::save(std::vector<CustomQuickAction> list)
{
    if (!m_available)
        return std::unexpected(CustomQuickActionError::storageUnavailable);
    sortIntoStoreOrder(list);
    if (list == m_actions)
        return {};

    // This store's change: the actions it adds or changes, and the ones it leaves out.
    std::map<QUuid, const CustomQuickAction*> wanted;
    for (const CustomQuickAction& action : list)
        wanted.emplace(action.id, &action);
    std::set<QUuid> removed;
    for (const CustomQuickAction& action : m_actions)
        if (!wanted.contains(action.id))
            removed.insert(action.id);
    std::vector<const CustomQuickAction*> changed;
    for (const CustomQuickAction& action : list) {
        const auto before = this->action(action.id);
        if (!before || *before != action)
            changed.push_back(&action);
    }

    // Made with the first save rather than as the program starts.
    QDir().mkpath(QFileInfo(m_path).path());
    const FileLock lock(m_path + QStringLiteral(".lock"));
    std::vector<CustomQuickAction> current;
    if (readFile(current) == Read::failed) {
        m_available = false;
        return std::unexpected(CustomQuickActionError::storageUnavailable);
    }
    std::erase_if(current, [&](const CustomQuickAction& action) { return removed.contains(action.id); });
    for (const CustomQuickAction* action : changed) {
        auto it = std::find_if(current.begin(), current.end(), [&](const CustomQuickAction& a) { return a.id == action->id; });
        if (it != current.end())
            *it = *action;
        else
            current.push_back(*action);
    }
    sortIntoStoreOrder(current);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(current)) < 0 || !file.commit())
        return std::unexpected(CustomQuickActionError::storageUnavailable);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    publish(std::move(current));
    if (onChange)
        onChange(m_actions);
    return {};
}

std::expected<CustomQuickAction, CustomQuickActionError> CustomQuickActionStore::add(CustomQuickAction action)
{
    auto clean = validated(std::move(action));
    if (!clean)
        return clean;
    std::vector<CustomQuickAction> list = m_actions;
    list.push_back(*clean);
    if (auto saved = save(std::move(list)); !saved)
        return std::unexpected(saved.error());
    return clean;
}

std::expected<void, CustomQuickActionError> CustomQuickActionStore::update(const CustomQuickAction& action)
{
    auto it = std::find_if(m_actions.begin(), m_actions.end(), [&](const CustomQuickAction& a) { return a.id == action.id; });
    if (it == m_actions.end())
        return {};
    auto clean = validated(action);
    if (!clean)
        return std::unexpected(clean.error());
    std::vector<CustomQuickAction> list = m_actions;
    list[std::size_t(it - m_actions.begin())] = *clean;
    return save(std::move(list));
}

std::expected<std::optional<CustomQuickAction>, CustomQuickActionError> CustomQuickActionStore::remove(const QUuid& id)
{
    auto found = action(id);
    if (!found)
        return std::optional<CustomQuickAction>();
    std::vector<CustomQuickAction> list = m_actions;
    std::erase_if(list, [&](const CustomQuickAction& a) { return a.id == id; });
    if (auto saved = save(std::move(list)); !saved)
        return std::unexpected(saved.error());
    return found;
}

std::optional<std::vector<CustomQuickAction>> CustomQuickActionStore::syncSnapshot() const
{
    if (!m_available)
        return std::nullopt;
    return m_actions;
}

bool CustomQuickActionStore::applyRemote(const CustomQuickAction& action)
{
    std::expected<void, CustomQuickActionError> result;
    if (!this->action(action.id)) {
        auto added = add(action);
        if (!added)
            result = std::unexpected(added.error());
    } else {
        result = update(action);
    }
    return result || result.error() != CustomQuickActionError::storageUnavailable;
}

bool CustomQuickActionStore::removeRemote(const QUuid& id)
{
    auto removed = remove(id);
    return removed && removed->has_value();
}

} // namespace kv
