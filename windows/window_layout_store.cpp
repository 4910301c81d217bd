#include "windows/window_layout_store.h"

#include <QCollator>
#include <QCoreApplication>

#include <set>

namespace kv {

WindowLayoutStore::WindowLayoutStore(UserDefaults& defaults, QString unreadableCopyPath)
    : m_stored(defaults, QString::fromLatin1(defaultsKey), std::move(unreadableCopyPath))
{
    const std::vector<WindowLayout> loaded = load();
    m_layouts = sanitized(loaded);
    if (m_layouts != loaded)
        write();
}

std::vector<WindowLayout> WindowLayoutStore::load() { return m_stored.read<WindowLayout>(&WindowLayout::fromJson); }

void WindowLayoutStore::write()
{
    std::vector<QJsonObject> objects;
    for (const WindowLayout& layout : m_layouts)
        objects.push_back(layout.toJson());
    m_stored.write(objects);
}

const WindowLayout* WindowLayoutStore::layout(const QUuid& id) const
{
    for (const WindowLayout& l : m_layouts)
        if (l.id == id)
            return &l;
    return nullptr;
}

bool WindowLayoutStore::ordering(const WindowLayout& a, const WindowLayout& b)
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

std::vector<WindowLayout> WindowLayoutStore::sanitized(const std::vector<WindowLayout>& layouts)
{
    std::set<QUuid> ids;
    std::set<QString> names;
    std::vector<WindowLayout> kept;
    for (const WindowLayout& layout : layouts) {
        WindowLayout l = layout;
        l.name = l.name.trimmed();
        if (l.iconSymbol)
            l.iconSymbol = l.iconSymbol->trimmed();
        l.sanitize();
        if (l.name.isEmpty() || l.name.contains(QChar(0)) || l.entries.empty())
            continue;
        if (!ids.insert(l.id).second)
            continue;
        if (!names.insert(l.name.toCaseFolded()).second)
            continue;
        kept.push_back(std::move(l));
    }
    std::stable_sort(kept.begin(), kept.end(), ordering);
    return kept;
}

void WindowLayoutStore::replaceAll(std::vector<WindowLayout> layouts)
{
    std::stable_sort(layouts.begin(), layouts.end(), ordering);
    if (layouts == m_layouts)
        return;
    m_layouts = std::move(layouts);
    m_observers.notify(m_layouts);
    write();
    if (onChange)
        onChange(m_layouts);
}

std::expected<void, WindowLayoutValidationError> WindowLayoutStore::add(const WindowLayout& layout)
{
    auto valid = validated(layout);
    if (!valid)
        return std::unexpected(valid.error());
    std::vector<WindowLayout> list = m_layouts;
    list.push_back(std::move(*valid));
    replaceAll(std::move(list));
    return {};
}

std::expected<void, WindowLayoutValidationError> WindowLayoutStore::update(const WindowLayout& layout)
{
    std::vector<WindowLayout> list = m_layouts;
    const auto it = std::find_if(list.begin(), list.end(), [&](const WindowLayout& l) { return l.id == layout.id; });
    if (it == list.end())
        return {};
    auto valid = validated(layout);
    if (!valid)
        return std::unexpected(valid.error());
    *it = std::move(*valid);
    replaceAll(std::move(list));
    return {};
}

std::optional<WindowLayout> WindowLayoutStore::remove(const QUuid& id)
{
    std::vector<WindowLayout> list = m_layouts;
    const auto it = std::find_if(list.begin(), list.end(), [&](const WindowLayout& l) { return l.id == id; });
    if (it == list.end())
        return std::nullopt;
    WindowLayout removed = *it;
    list.erase(it);
    replaceAll(std::move(list));
    return removed;
}

std::expected<std::optional<WindowLayout>, WindowLayoutValidationError> WindowLayoutStore::duplicate(const QUuid& id)
{
    const WindowLayout* source = layout(id);
    if (!source)
        return std::optional<WindowLayout>();
    WindowLayout copy = *source;
    copy.id = QUuid::createUuid();
    copy.frontmostEntryID.reset();
    for (WindowLayoutEntry& entry : copy.entries) {
        const QUuid old = entry.id;
        entry.id = QUuid::createUuid();
        if (source->frontmostEntryID == old)
            copy.frontmostEntryID = entry.id;
    }
    std::set<QString> taken;
    for (const WindowLayout& l : m_layouts)
        taken.insert(l.name.toLower());
    const QString base = QCoreApplication::translate("WindowLayout", "%1 Copy").arg(source->name);
    QString name = base;
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = base + u' ' + QString::number(n);
    copy.name = name;
    auto valid = validated(copy);
    if (!valid)
        return std::unexpected(valid.error());
    std::vector<WindowLayout> list = m_layouts;
    list.push_back(*valid);
    replaceAll(std::move(list));
    return std::optional(*valid);
}

void WindowLayoutStore::reload()
{
    std::vector<WindowLayout> fresh = sanitized(load());
    if (fresh == m_layouts)
        return;
    m_layouts = std::move(fresh);
    m_observers.notify(m_layouts);
    if (onChange)
        onChange(m_layouts);
}

} // namespace kv
