/*
 * Keeps the aliases in memory as one map and mirrors it to user defaults as a dictionary of
 * strings. Each change puts a whole new map in place and then moves the revision on, which is what
 * observers watch. Changes made through the setters are then written back, while reload() only
 * takes in what is stored.
 */
#include "launcher/alias_store.h"

#include "platform/user_defaults.h"

namespace kv {
namespace {
const QString kAliasesKey = QString::fromLatin1(AliasStore::kDefaultsKey);

AliasStore::Aliases cleaned(const AliasStore::Aliases& aliases)
{
    AliasStore::Aliases out;
    for (const auto& [id, text] : aliases) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            out.emplace(id, trimmed);
    }
    return out;
}
} // namespace

// read() uses m_defaults, so that member must stay declared before m_aliases.
AliasStore::AliasStore(UserDefaults& defaults) : m_defaults(defaults), m_aliases(read()) {}

AliasStore::Aliases AliasStore::read() const
{
    const auto stored = m_defaults.value(kAliasesKey);
    if (!stored)
        return {};
    const auto* dictionary = stored->asDictionary();
    if (!dictionary)
        return {};
    Aliases aliases;
    for (const auto& [id, value] : *dictionary) {
        const QString* text = value.asString();
        // One value that is not a string discards the whole dictionary, not just its own entry.
        if (!text)
            return {};
        aliases.emplace(id, *text);
    }
    // Aliases written with surrounding spaces by earlier versions read back trimmed.
    return cleaned(aliases);
}

void AliasStore::write()
{
    DefaultsValue::Dictionary dictionary;
    for (const auto& [id, text] : m_aliases.value())
        dictionary.emplace(id, DefaultsValue::string(text));
    m_defaults.setValue(kAliasesKey, DefaultsValue::dictionary(std::move(dictionary)));
}

std::optional<QString> AliasStore::alias(const QString& entryID) const
{
    const auto it = m_aliases->find(entryID);
    if (it == m_aliases->end())
        return std::nullopt;
    return it->second;
}

void AliasStore::setAlias(const QString& text, const QString& entryID)
{
    const QString trimmed = text.trimmed();
    const std::optional<QString> wanted = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // Blank text for an entry without an alias is nullopt on both sides, so nothing is bumped or
    // written.
    if (wanted == alias(entryID))
        return;
    Aliases next = m_aliases.value();
    if (wanted)
        next[entryID] = *wanted;
    else
        next.erase(entryID);
    m_aliases.set(std::move(next));
    // The map is set first, so an observer of the revision reads the new aliases and write() saves
    // them.
    bump();
    write();
}

void AliasStore::removeAliases(const std::set<QString>& entryIDs)
{
    Aliases next = m_aliases.value();
    std::erase_if(next, [&](const auto& item) { return entryIDs.count(item.first) > 0; });
    // Erasing can only shrink the map, so an equal size means nothing was removed.
    if (next.size() == m_aliases->size())
        return;
    m_aliases.set(std::move(next));
    bump();
    write();
}

void AliasStore::replaceAll(const Aliases& aliases)
{
    m_aliases.set(cleaned(aliases));
    bump();
    write();
}

void AliasStore::reload()
{
    Aliases stored = read();
    if (stored == m_aliases.value())
        return;
    m_aliases.set(std::move(stored));
    bump();
}

} // namespace kv
