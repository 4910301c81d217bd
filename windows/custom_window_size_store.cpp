#include "windows/custom_window_size_store.h"


#include <QCollator>

#include <set>

namespace kv {

CustomWindowSizeStore::CustomWindowSizeStore(UserDefaults& defaults, QString unreadableCopyPath)
    : m_stored(defaults, QString::fromLatin1(defaultsKey), std::move(unreadableCopyPath))
{
    const std::vector<CustomWindowSize> loaded = load();
    m_sizes = sanitized(loaded);
    if (m_sizes != loaded)
        write();
}

const CustomWindowSize* CustomWindowSizeStore::size(const QUuid& id) const
{
    for (const CustomWindowSize& s : m_sizes)
        if (s.id == id)
            return &s;
    return nullptr;
}

bool CustomWindowSizeStore::ordering(const CustomWindowSize& a, const CustomWindowSize& b)
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int byName = collator.compare(a.name, b.name);
    if (byName != 0)
        return byName < 0;
    return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
}

std::vector<CustomWindowSize> CustomWindowSizeStore::sanitized(const std::vector<CustomWindowSize>& sizes)
{
    std::set<QUuid> ids;
    std::set<QString> names;
    std::vector<CustomWindowSize> kept;
    for (const CustomWindowSize& size : sizes) {
        const CustomWindowSize s = size.sanitized();
        if (s.name.isEmpty() || s.name.contains(QChar(0)))
            continue;
        if (!ids.insert(s.id).second)
            continue;
        if (!names.insert(s.name.toCaseFolded()).second)
            continue;
        kept.push_back(s);
    }
    std::stable_sort(kept.begin(), kept.end(), ordering);
    return kept;
}

std::vector<CustomWindowSize> CustomWindowSizeStore::load()
{
    return m_stored.read<CustomWindowSize>(&CustomWindowSize::fromJson);
}

void CustomWindowSizeStore::write()
{
    std::vector<QJsonObject> objects;
    for (const CustomWindowSize& size : m_sizes)
        objects.push_back(size.toJson());
    m_stored.write(objects);
}

void CustomWindowSizeStore::setSizes(std::vector<CustomWindowSize> sizes)
{
    std::stable_sort(sizes.begin(), sizes.end(), ordering);
    if (sizes == m_sizes)
        return;
    m_sizes = std::move(sizes);
    m_observers.notify(m_sizes);
    write();
    if (onChange)
        onChange(m_sizes);
}

std::expected<void, CustomWindowSizeValidationError> CustomWindowSizeStore::update(const CustomWindowSize& size)
{
    std::vector<CustomWindowSize> list = m_sizes;
    const auto it = std::find_if(list.begin(), list.end(), [&](const CustomWindowSize& s) { return s.id == size.id; });
    if (it == list.end())
        return {};
    auto valid = validated(size);
    if (!valid)
        return std::unexpected(valid.error());
    *it = std::move(*valid);
    setSizes(std::move(list));
    return {};
}

std::expected<void, CustomWindowSizeValidationError> CustomWindowSizeStore::save(const CustomWindowSize& size)
{
    if (this->size(size.id))
        return update(size);
    auto valid = validated(size);
    if (!valid)
        return std::unexpected(valid.error());
    std::vector<CustomWindowSize> list = m_sizes;
    list.push_back(std::move(*valid));
    setSizes(std::move(list));
    return {};
}

std::optional<CustomWindowSize> CustomWindowSizeStore::remove(const QUuid& id)
{
    std::vector<CustomWindowSize> list = m_sizes;
    const auto it = std::find_if(list.begin(), list.end(), [&](const CustomWindowSize& s) { return s.id == id; });
    if (it == list.end())
        return std::nullopt;
    CustomWindowSize removed = *it;
    list.erase(it);
    setSizes(std::move(list));
    return removed;
}

void CustomWindowSizeStore::reload()
{
    std::vector<CustomWindowSize> fresh = sanitized(load());
    if (fresh == m_sizes)
        return;
    m_sizes = std::move(fresh);
    m_observers.notify(m_sizes);
    if (onChange)
        onChange(m_sizes);
}

} // namespace kv
