/*
 * Builds the settings form for system actions: a switch for the whole kind above a searchable list
 * of the actions. The switch and the visibility store follow each other: a toggle writes to the
 * store, and a new store revision sets the switch and refreshes the list. The callbacks hold the
 * visibility store by reference, so it must outlive the form.
 */
#include "settings/window/panes/settings_panes.h"

#include "app/common/localized_text.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/visibility_store.h"
#include "system/system_action.h"

namespace kv {

// The system actions' switch and their rows, each with its alias, shortcut and visibility.
SettingsForm* makeSystemActionsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::systemActions, environment.scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::systemActions, "System Actions");
    const auto kind = AppEntry::Kind::systemAction;
    VisibilityStore& visibility = environment.visibility;

    SettingsFormSection* first = form->addSection(std::optional<SettingsAnchor>());
    auto* enable = new SettingsSwitch;
    SettingsRow::Options options;
    options.title = QObject::tr("Enable System Actions");
    options.subtitle = QObject::tr("Disables the feature and its associated shortcuts.");
    options.anchor = anchor;
    options.trailing = enable;
    first->addRow(new SettingsRow(*form, options));
    enable->setChecked(!visibility.isKindDisabled(kind));
    // Writes only when the store disagrees. Switched on while the kind is disabled, both sides are
    // true and the kind is unhidden; switched on while it is already enabled, nothing is written.
    QObject::connect(enable, &QAbstractButton::toggled, enable, [&visibility, kind](bool on) {
        if (on == visibility.isKindDisabled(kind))
            visibility.setKindHidden(kind, !on);
    });

    LauncherItemStores stores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons};
    // Matches the name or the first alternate title, ignoring case, and stops collecting at the
    // limit. An action without alternate titles yields an empty string there, which no typed text
    // matches.
    auto search = [](const QString& query, qsizetype limit) {
        std::vector<AppEntry> found;
        for (AppEntry& entry : systemActionEntries())
            if (qsizetype(found.size()) < limit
                && (entry.name.contains(query, Qt::CaseInsensitive)
                    || entry.alternateTitles.value(0).contains(query, Qt::CaseInsensitive)))
                found.push_back(std::move(entry));
        return found;
    };
    auto* items = new LauncherItemsSection([] { return systemActionEntries(); }, search, stores, kind, anchor.title,
                                           QObject::tr("Search system actions\u2026"),
                                           localized("system-actions-empty", QObject::tr("Nothing here yet.")));
    SettingsFormSection* second = form->addSection(std::optional<SettingsAnchor>());
    second->addRow(items);
    form->registerTarget(SettingsTarget::section(anchor), items, items->filterField());
    form->keep(visibility.observeRevision([enable, &visibility, kind, items](const std::int64_t&) {
        // Without the blocker, setChecked would emit toggled and run the handler above in answer
        // to a change that came from the store.
        const QSignalBlocker quiet(enable);
        enable->setChecked(!visibility.isKindDisabled(kind));
        items->refresh();
    }));
    form->addStretch();
    return form;
}

} // namespace kv
