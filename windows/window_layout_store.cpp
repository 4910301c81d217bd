/*
 * Cleans window layouts as the base store takes them in, and makes copies of saved ones. A copy
 * gets new identifiers and a free name, passes the usual validation, and is then saved with the
 * whole list through replaceAll.
 */
#include "windows/window_layout_store.h"

#include <QCoreApplication>

#include <set>

namespace kv {

WindowLayoutStore::WindowLayoutStore(UserDefaults& defaults, QString unreadableCopyPath)
    : NamedRecordStore(defaults, QString::fromLatin1(defaultsKey), std::move(unreadableCopyPath), &validatedWindowLayout,
                       [](const WindowLayout& layout) -> std::optional<WindowLayout> {
                           WindowLayout l = layout;
                           l.name = l.name.trimmed();
                           if (l.iconSymbol)
                               l.iconSymbol = l.iconSymbol->trimmed();
                           l.sanitize();
                           // Checked after sanitize, which can itself remove the last entry, for
                           // instance one with a blank application ID.
                           if (l.entries.empty())
                               return std::nullopt;
                           return l;
                       })
{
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
        // The frontmost mark refers to an entry by identifier, so it has to move to the new one.
        if (source->frontmostEntryID == old)
            copy.frontmostEntryID = entry.id;
    }
    std::set<QString> taken;
    for (const WindowLayout& l : layouts())
        taken.insert(l.name.toLower());
    const QString base = QCoreApplication::translate("WindowLayout", "%1 Copy").arg(source->name);
    QString name = base;
    // Names are compared in lower case: with "work copy" already saved, copying "Work" gives "Work
    // Copy 2".
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = base + u' ' + QString::number(n);
    copy.name = name;
    auto valid = validated(copy);
    if (!valid)
        return std::unexpected(valid.error());
    std::vector<WindowLayout> list = layouts();
    list.push_back(*valid);
    replaceAll(std::move(list));
    return std::optional(*valid);
}

} // namespace kv
