// The one list of feature modules: a feature joins the program with one line here, at the place
// its construction, its start steps and its answers take among the others. The core still holds
// the stores the features share (backup and sync read them too) and hands each module its own.

#include "app/feature_list.h"

#include "app/app_core.h"
#include "app/features/quicklinks.h"
#include "app/features/uninstall.h"

namespace kv {

std::vector<std::unique_ptr<FeatureModule>> makeFeatureModules(AppCore& core, CoreServices& services)
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    modules.push_back(std::make_unique<QuicklinksFeature>(services, core.quicklinkStore));
    modules.push_back(std::make_unique<UninstallFeature>(services, core.uninstallSession));
    return modules;
}

} // namespace kv
