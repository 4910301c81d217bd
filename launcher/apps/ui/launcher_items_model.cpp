/*
 * Decides what the launcher settings lists contain, without touching widgets. The free functions
 * filter the catalogue and work out texts and sizes from their arguments alone. FallbacksPaneModel
 * keeps no list: order() merges what is available with the stored order at each call, and rows(),
 * move() and setEnabled() all start from it, so an index means a place in the order at the time of
 * the call.
 */
#include "launcher/apps/ui/launcher_items_model.h"

#include <QCoreApplication>

#include <set>

namespace kv {

namespace LauncherItemsModel {

std::vector<AppEntry> filteredEntries(const std::vector<AppEntry>& apps, AppEntry::Kind kind, const QString& query,
                                      const Search& search)
{
    std::vector<AppEntry> entries;
    for (const AppEntry& entry : apps)
        if (entry.kind == kind && !entry.settingsOwner)
            entries.push_back(entry);
    if (query.isEmpty())
        return entries;
    // Only the ids are kept, since the search's ranking is not wanted. Without a search function
    // the set stays empty, and so does the result of any query.
    std::set<QString> found;
    if (search)
        for (const AppEntry& entry : search(query, kSearchLimit))
            found.insert(entry.id);
    std::erase_if(entries, [&](const AppEntry& entry) { return !found.contains(entry.id); });
    return entries;
}

QString emptyText(const QString& query, const QString& emptyMessage)
{
    if (query.isEmpty())
        return emptyMessage;
    return QCoreApplication::translate("LauncherItemsSection", "No matches for “%1”.").arg(query);
}

// Three rows, for example, give 45 * 3 - 21 = 114.
int tableHeight(int count) { return kRowHeight * count - 21; }

QStringList entryIDs(const std::vector<AppEntry>& entries)
{
    QStringList ids;
    ids.reserve(qsizetype(entries.size()));
    for (const AppEntry& entry : entries)
        ids.append(entry.id);
    return ids;
}

} // namespace LauncherItemsModel

FallbacksPaneModel::FallbacksPaneModel(FallbackStore& store, const FallbackCoordinator& coordinator)
    : m_store(store), m_coordinator(coordinator)
{
}

std::vector<Fallback> FallbacksPaneModel::order() const
{
    return Fallback::ordered(m_coordinator.available(), m_store.orderedIDs());
}

std::vector<FallbacksPaneModel::Row> FallbacksPaneModel::rows() const
{
    const std::vector<Fallback> shown = order();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Row row;
        row.fallback = shown[i];
        row.entry = m_coordinator.entry(shown[i]);
        // The owner's name comes first, the label of the entry's kind otherwise; without an entry
        // the subtitle stays empty.
        if (row.entry)
            row.subtitle = row.entry->ownerName ? *row.entry->ownerName
                                                : QString::fromUtf8(kindDescriptor(row.entry->kind).label);
        row.enabled = !m_store.disabledIDs().contains(shown[i].key());
        // A single row can move neither way: 0 > 0 and 1 < 1 are both false.
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < shown.size();
        rows.push_back(std::move(row));
    }
    return rows;
}

void FallbacksPaneModel::move(int index, int step)
{
    const std::vector<Fallback> shown = order();
    const int target = index + step;
    if (index < 0 || index >= int(shown.size()) || target < 0 || target >= int(shown.size()))
        return;
    // The whole visible order goes along, so the store can place fallbacks it has no position for
    // yet.
    m_store.swap(shown[std::size_t(index)], shown[std::size_t(target)], shown);
}

void FallbacksPaneModel::setEnabled(int index, bool enabled)
{
    const std::vector<Fallback> shown = order();
    // An index outside the current order is ignored, as in move().
    if (index >= 0 && index < int(shown.size()))
        m_store.setEnabled(enabled, shown[std::size_t(index)]);
}

} // namespace kv
