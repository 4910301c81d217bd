/*
 * Adds the rows of a feature's commands to a settings form, either in a new section or in one the
 * caller has, and refills them whenever the visibility or alias store reports a change.
 */
#include "settings_window/panes/feature_commands_section.h"

#include "launcher/alias_store.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/command_info.h"
#include "launcher/visibility_store.h"


namespace kv {

FeatureCommandsWidgets addFeatureCommandsSection(SettingsForm& form, SettingsEnvironment& environment, SettingsTab owner,
                                                 const SettingsAnchor& anchor, const std::set<CommandID>& excluding)
{
    std::vector<AppEntry> entries;
    for (AppEntry& entry : AppEntry::featureCommandEntries(owner)) {
        // An entry whose id is not a known command is kept, since `excluding` can name known
        // commands only.
        const auto command = commandFromRawValue(entry.id);
        if (!command || !excluding.contains(*command))
            entries.push_back(std::move(entry));
    }
    FeatureCommandsWidgets widgets;
    widgets.section = form.addSection(anchor);
    widgets.rows = addFeatureCommandRows(form, environment, *widgets.section, std::move(entries));
    return widgets;
}

LauncherItemsTable* addFeatureCommandRows(SettingsForm& form, SettingsEnvironment& environment, SettingsFormSection& section,
                                          std::vector<AppEntry> entries)
{
    auto* rows = new LauncherItemsTable(LauncherItemStores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons});
    section.addRow(rows);
    // The closure owns the entries, and each observer gets a copy of it. The set of commands is
    // therefore fixed when the rows are built; a refresh hands the same entries over again so that
    // the table reads the stores anew.
    auto refresh = [rows, entries = std::move(entries)] { rows->setEntries(entries, true); };
    refresh();
    form.keep(environment.visibility.observeRevision([refresh](const std::int64_t&) { refresh(); }));
    form.keep(environment.aliases.observeRevision([refresh](const std::int64_t&) { refresh(); }));
    return rows;
}

} // namespace kv
