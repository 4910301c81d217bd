/*
 * Builds the settings panes for two kinds of launcher entry with one shared routine: a switch for
 * the kind as a whole, then a searchable list of its entries. Each public function describes its
 * kind by texts and a function that supplies the entries, and the routine turns that into a form.
 * Switch and list both work on the visibility store: a toggle writes to it, and its revision
 * observer brings the switch and the rows back in line.
 */
#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/app_index.h"
#include "launcher/visibility_store.h"
#include "system/system_action.h"

namespace kv {

namespace {

// A kind of launcher entry as a whole: its switch, then its rows, each with its alias, shortcut
// and visibility, dimmed while the kind is off.
struct LauncherKindPane {
    SettingsTab tab;
    AppEntry::Kind kind;
    // These are source texts; all but the title are translated when the pane is built. The title
    // goes into the anchor as it stands.
    const char* title;
    const char* switchTitle;
    const char* searchPrompt;
    const char* emptyKey;
    const char* emptyText;
    // Called again whenever the list or a search wants entries, so it should return the current
    // ones each time.
    std::function<std::vector<AppEntry>(SettingsEnvironment&)> entries;
};

SettingsForm* makeLauncherKindPane(SettingsPaneContext& context, const LauncherKindPane& pane)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, pane.tab, environment.scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(pane.tab, pane.title);
    const auto kind = pane.kind;
    VisibilityStore& visibility = environment.visibility;

    SettingsFormSection* first = form->addSection(std::optional<SettingsAnchor>());
    auto* enable = new SettingsSwitch;
    SettingsRow::Options options;
    options.title = QObject::tr(pane.switchTitle);
    options.subtitle = QObject::tr("Disables the feature and its associated shortcuts.");
    options.anchor = anchor;
    options.trailing = enable;
    first->addRow(new SettingsRow(*form, options));
    // Set before toggled is connected, so that showing the stored state does not count as a change
    // by the user.
    enable->setChecked(!visibility.isKindDisabled(kind));
    // The comparison is true when switch and store disagree: on while the kind is disabled, or off
    // while it is enabled. Turned on with the kind disabled, true == true, so setKindHidden(kind,
    // false) is called; if they agree already, nothing is written.
    QObject::connect(enable, &QAbstractButton::toggled, enable, [&visibility, kind](bool on) {
        if (on == visibility.isKindDisabled(kind))
            visibility.setKindHidden(kind, !on);
    });

    LauncherItemStores stores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons};
    // Copies the entries function, because the description is a temporary of the caller and is
    // gone once the form is returned. The environment is held by reference and has to outlive the
    // form.
    auto all = [&environment, entries = pane.entries] { return entries(environment); };
    // Keeps the first matches up to limit, in the order supplied. value(0) gives an empty string
    // when there is no alternate title. Moving entries out is fine because all() returns a fresh
    // vector.
    auto search = [all](const QString& query, qsizetype limit) {
        std::vector<AppEntry> found;
        for (AppEntry& entry : all())
            if (qsizetype(found.size()) < limit
                && (entry.name.contains(query, Qt::CaseInsensitive)
                    || entry.alternateTitles.value(0).contains(query, Qt::CaseInsensitive)))
                found.push_back(std::move(entry));
        return found;
    };
    auto* items = new LauncherItemsSection(all, search, stores, kind, QString(), QObject::tr(pane.searchPrompt),
                                           localized(pane.emptyKey, QObject::tr(pane.emptyText)));
    // Under the section header, which a search for the section lights.
    SettingsFormSection* second = form->addSection(anchor);
    second->addRow(items);
    form->setTargetControl(SettingsTarget::section(anchor), items->filterField());
    form->keep(visibility.observeRevision([enable, &visibility, kind, items](const std::int64_t&) {
        // Without the blocker, setChecked would emit toggled and run the handler above for a
        // change that came from the store.
        const QSignalBlocker quiet(enable);
        enable->setChecked(!visibility.isKindDisabled(kind));
        items->refresh();
    }));
    form->addStretch();
    return form;
}

} // namespace

SettingsForm* makeSystemActionsSettingsPane(SettingsPaneContext& context)
{
    // The texts are handed on through the pane's description: marked so that the catalogue has them.
    return makeLauncherKindPane(context, {SettingsTab::systemActions, AppEntry::Kind::systemAction, "System Actions",
                                          QT_TRANSLATE_NOOP("QObject", "Enable System Actions"),
                                          QT_TRANSLATE_NOOP("QObject", "Search system actions\u2026"), "system-actions-empty",
                                          QT_TRANSLATE_NOOP("QObject", "Nothing here yet."),
                                          [](SettingsEnvironment&) { return systemActionEntries(); }});
}

// The panes of the desktop's own settings that the launcher offers (desktop entries in the
// Settings category).
SettingsForm* makeSystemSettingsSettingsPane(SettingsPaneContext& context)
{
    return makeLauncherKindPane(context, {SettingsTab::systemSettings, AppEntry::Kind::systemSettings, "Desktop Settings",
                                          QT_TRANSLATE_NOOP("QObject", "Enable Desktop Settings"),
                                          QT_TRANSLATE_NOOP("QObject", "Search desktop settings\u2026"), "system-settings-empty",
                                          QT_TRANSLATE_NOOP("QObject", "No settings panels found. The desktop's own settings programs (desktop entries "
                                                                       "in the Settings category) are listed here once installed."),
                                          [](SettingsEnvironment& environment) {
                                              // Copies the matching entries out of the index, so a
                                              // search can move from them without touching it.
                                              std::vector<AppEntry> panes;
                                              for (const AppEntry& entry : environment.appIndex.apps())
                                                  if (entry.kind == AppEntry::Kind::systemSettings)
                                                      panes.push_back(entry);
                                              return panes;
                                          }});
}

} // namespace kv
