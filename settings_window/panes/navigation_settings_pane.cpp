// The Navigation tab: the switch behind the window switcher and menu search, their commands,
// and the applications whose menus are never searched. Every control writes its setting; the
// defaults mirror carries it to the main application, whose coordinators follow it.
//
// There is no Apple menu on this desktop (an X11 application's menu bar is all its own), so the
// option to search one has no row here: it would change nothing.

#include "settings_window/panes/settings_panes.h"

#include "settings/app_settings.h"
#include "settings/kit/ui/disabled_applications.h"
#include "settings_window/panes/feature_commands_section.h"

#include <QCoreApplication>

#include <memory>

namespace kv {

namespace {

QString navigationPaneText(const char* english) { return QCoreApplication::translate("NavigationSettings", english); }

SettingsAnchor navigationAnchor(const char* section) { return SettingsAnchor::of(SettingsTab::navigation, section); }

// Keeps the excluded-applications catalogue alive as long as the list that reads it.
class NavigationCatalogHolder : public QObject {
public:
    NavigationCatalogHolder(AppIndex& index, std::function<QPixmap(const AppEntry&, int)> icons) : catalog(index, std::move(icons)) {}
    AppIndexCatalog catalog;
};

} // namespace

SettingsForm* makeNavigationSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::navigation, environment.scheduler);
    form->setObjectName(QStringLiteral("navigationPane"));

    addFeatureSwitchSection(*form, SettingsTab::navigation, navigationAnchor("Navigation"), navigationPaneText("Enable navigation"),
                            navigationPaneText("Switch windows and search menu bar items."), settings.navigationEnabled,
                            QStringLiteral("navigationEnabled"));

    std::vector<QWidget*> dependent;
    dependent.push_back(addFeatureCommandsSection(*form, environment, SettingsTab::navigation, navigationAnchor("Commands"),
                                                  {CommandID::searchMenuItems})
                            .section);

    const SettingsAnchor menuSearch = navigationAnchor("Search Menu Bar Items");
    SettingsFormSection* menuSection = form->addSection(menuSearch);
    menuSection->setObjectName(QStringLiteral("menuSearchSection"));
    if (const auto entry = AppEntry::cachedCommandEntry(CommandID::searchMenuItems))
        addFeatureCommandRows(*form, environment, *menuSection, {*entry});
    SettingsRow::Options excludedRow;
    excludedRow.title = navigationPaneText("Excluded Applications");
    excludedRow.subtitle = navigationPaneText("Their menus are never searched.");
    excludedRow.anchor = menuSearch;
    menuSection->addRow(new SettingsRow(*form, std::move(excludedRow)));
    auto holder = std::make_unique<NavigationCatalogHolder>(environment.appIndex, environment.icons);
    auto* list = new DisabledApplicationsList(DisabledApplicationsBinding::of(settings.menuSearchDisabledApps), holder->catalog);
    list->setObjectName(QStringLiteral("menuSearchExcludedApplications"));
    // The list's popup goes before its children, so the catalogue outlives every reader.
    holder.release()->setParent(list);
    menuSection->addRow(list);
    dependent.push_back(menuSection);

    const auto follow = [dependent, &settings] {
        for (QWidget* section : dependent)
            setSettingsSectionUsable(section, settings.navigationEnabled.value());
    };
    follow();
    form->keep(settings.navigationEnabled.observe([follow](const bool&) { follow(); }));
    form->addStretch();
    return form;
}

} // namespace kv
