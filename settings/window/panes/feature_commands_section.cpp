/*
 * Builds the section that lists one tab's commands in a table. The entries are filtered once, and
 * the same list is set on the table again whenever the visibility or alias store reports a new
 * revision.
 */
#include "settings/window/panes/feature_commands_section.h"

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
        const auto command = commandFromRawValue(entry.id);
        // An entry whose id names no command can't be matched against the excluded ones, so it
        // stays in.
        if (!command || !excluding.contains(*command))
            entries.push_back(std::move(entry));
    }
    FeatureCommandsWidgets widgets;
    widgets.section = form.addSection(anchor);
    widgets.rows = new LauncherItemsTable(
        LauncherItemStores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons});
    widgets.section->addRow(widgets.rows);
    // Copies the entries, because the subscriptions below go on using them after this function
    // returns.
    auto refresh = [table = widgets.rows, entries] { table->setEntries(entries, true); };
    refresh();
    form.keep(environment.visibility.observeRevision([refresh](const std::int64_t&) { refresh(); }));
    form.keep(environment.aliases.observeRevision([refresh](const std::int64_t&) { refresh(); }));
    return widgets;
}

} // namespace kv
