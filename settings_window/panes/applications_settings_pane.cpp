/*
 * Builds the Applications tab: a switch for the whole kind, the folders to search, and a
 * filterable list of the indexed applications. The controls write to the settings or the
 * visibility store, and observers kept by the form carry the change back to the widgets, so a
 * change made elsewhere takes the same path. The folder rows are recreated from the stored value
 * on every change, while the switch and the item list stay and are refreshed. The callbacks hold
 * references into the environment, which must therefore outlive the form.
 */
#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "launcher/app_index.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/visibility_store.h"
#include "settings/app_settings.h"
#include "settings_window/panes/search_scopes.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using T = SettingsTab;

// Puts one body widget in the section and refills it from the stored scopes. The buttons only
// store a new list; the observer at the end then redraws the rows.
void buildSearchScopes(SettingsForm& form, SettingsEnvironment& environment)
{
    AppSettings& settings = environment.settings;
    const QString home = environment.paths.home();
    SettingsFormSection* section = form.addSection(SettingsAnchor::of(T::applications, "Search Scopes"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    section->addRow(body);
    auto rebuild = [&environment, &settings, body, layout, home] {
        // takeAt returns null once the layout is empty, which ends the loop. A layout item does
        // not own its widget, so both are deleted.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QStringList scopes = settings.searchScopes.value();
        auto* always = new QLabel(tr("Applications in the desktop's application folders (~/.local/share/applications and "
                                     "those of the system) are always found. Add other folders that hold .desktop files."),
                                  body);
        always->setObjectName(QStringLiteral("searchScopesCaption"));
        always->setWordWrap(true);
        always->setContentsMargins(12, 8, 12, 4);
        always->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.95);"));
        layout->addWidget(always);
        const QSet<QString> missing =
            SearchScopes::missing(scopes, home, [](const QString& path) { return QFileInfo::exists(path); });
        // The handler captures its entry by value because it runs after this list is gone. It
        // removes the entry from the value stored at that moment, not from the list drawn here.
        for (const QString& entry : scopes)
            layout->addWidget(makeSettingsScopeRow(entry, SearchScopes::pathOf(entry, home), missing.contains(entry), [&settings, entry] {
                settings.searchScopes.set(SearchScopes::remove(settings.searchScopes.value(), entry));
            }));
        auto* buttons = new QWidget(body);
        auto* line = new QHBoxLayout(buttons);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(10);
        auto* add = new QPushButton(tr("Add\u2026"), buttons);
        add->setToolTip(tr("Add a folder or application to search."));
        add->setObjectName(QStringLiteral("searchScopesAdd"));
        QObject::connect(add, &QPushButton::clicked, add, [&environment, &settings, home, add] {
            // Several folders at once; applications are found in them by their .desktop files.
            const QStringList chosen =
                settingsChooseFolders(environment, tr("Choose folders or applications to include in the launcher."), add);
            if (chosen.isEmpty())
                return;
            // The chosen paths are merged into the current value. If that leaves the list as it
            // was, nothing is written and no rebuild follows.
            const QStringList stored = SearchScopes::add(settings.searchScopes.value(), chosen, home);
            if (stored != settings.searchScopes.value())
                settings.searchScopes.set(stored);
        });
        line->addWidget(add);
        // Offered only while the list differs from the defaults, so it disappears with the rebuild
        // that its own click causes.
        if (scopes != SearchScopes::defaults()) {
            auto* restore = new QPushButton(tr("Restore Defaults"), buttons);
            restore->setObjectName(QStringLiteral("searchScopesRestore"));
            QObject::connect(restore, &QPushButton::clicked, restore,
                             [&settings] { settings.searchScopes.set(SearchScopes::defaults()); });
            line->addWidget(restore);
        }
        line->addStretch(1);
        layout->addWidget(buttons);
    };
    rebuild();
    // Queued, because the change often comes from a button inside the body: rebuilding at once
    // would delete that button while its click is still being handled. With the body as context, a
    // pending rebuild is dropped if the body is destroyed first.
    form.keep(settings.searchScopes.observe(
        [body, rebuild](const QStringList&) { QMetaObject::invokeMethod(body, rebuild, Qt::QueuedConnection); }));
}

} // namespace

SettingsForm* makeApplicationsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, T::applications, environment.scheduler);
    const SettingsAnchor applications = SettingsAnchor::of(T::applications, "Applications");

    // The kind's switch.
    SettingsFormSection* first = form->addSection(std::optional<SettingsAnchor>());
    auto* enable = new SettingsSwitch;
    SettingsRow::Options options;
    options.title = tr("Enable Applications");
    options.subtitle = tr("Disables the feature and its associated shortcuts.");
    options.anchor = applications;
    options.trailing = enable;
    first->addRow(new SettingsRow(*form, options));
    VisibilityStore& visibility = environment.visibility;
    const auto kind = AppEntry::Kind::application;
    // Set before the connection below, so showing the stored state does not write it back.
    enable->setChecked(!visibility.isKindDisabled(kind));
    // The switch says enabled and the store says disabled, so equal values mean they disagree.
    // Turned on while the kind is disabled, true == true, and the kind is unhidden; if they
    // already agree, nothing is written.
    QObject::connect(enable, &QAbstractButton::toggled, enable, [&visibility, kind](bool on) {
        if (on == visibility.isKindDisabled(kind))
            visibility.setKindHidden(kind, !on);
    });

    buildSearchScopes(*form, environment);

    // The indexed applications, each with its alias, shortcut and visibility.
    AppIndex& index = environment.appIndex;
    LauncherItemStores stores{environment.visibility, environment.aliases, environment.hotKeys, environment.icons};
    auto* items = new LauncherItemsSection(
        [&index] { return index.apps(); },
        [&index](const QString& query, qsizetype limit) { return index.search(query, limit); }, stores, kind,
        QString(), tr("Search applications\u2026"), localized("applications-empty", tr("Nothing here yet.")));
    // Under the section header, which a search for the section lights.
    SettingsFormSection* third = form->addSection(applications);
    third->addRow(items);
    form->setTargetControl(SettingsTarget::section(applications), items->filterField());
    form->keep(visibility.observeRevision([enable, &visibility, kind, items](const std::int64_t&) {
        // Without the blocker, setChecked would emit toggled and run the handler above in the
        // middle of a store notification.
        const QSignalBlocker quiet(enable);
        enable->setChecked(!visibility.isKindDisabled(kind));
        items->refresh();
    }));
    // The hook is optional: without it the list is refreshed only by visibility changes.
    if (environment.observeApps)
        form->keep(environment.observeApps([items] { items->refresh(); }));
    form->addStretch();
    return form;
}

} // namespace kv
