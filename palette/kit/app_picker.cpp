/*
 * Filters catalogue entries down to pickable applications, and turns a stored identifier back into
 * a name and icon.
 */
#include "palette/kit/app_picker.h"

namespace kv::kit {

std::vector<AppEntry> appPickerResults(const AppCatalog& catalog, const QString& query, const QSet<QString>& excluded)
{
    // The 200 cap counts entries the loop below then drops, so a search may yield fewer.
    const std::vector<AppEntry> source = query.isEmpty() ? catalog.apps() : catalog.search(query, 200);
    std::vector<AppEntry> results;
    for (const AppEntry& entry : source)
        if (entry.isApplication && !entry.bundleID.isEmpty() && !excluded.contains(entry.bundleID))
            results.push_back(entry);
    return results;
}

AppInfo appPickerAppInfo(const QString& bundleID, const AppCatalog& catalog)
{
    // Catalogue entries win over the installed lookup; the first duplicate is used.
    for (const AppEntry& entry : catalog.apps())
        if (entry.bundleID == bundleID)
            return {entry.name, catalog.icon(entry)};
    if (auto installed = catalog.installedApplication(bundleID))
        return {installed->first, installed->second};
    // An identifier found nowhere serves as its own name.
    return {bundleID, catalog.genericApplicationIcon()};
}

} // namespace kv::kit
