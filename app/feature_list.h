#pragma once
// The features of the running program, in the order they are built, started and asked.

#include "app/kernel/feature_module.h"

#include <memory>
#include <vector>

namespace kv {

class AppCore;
struct CoreServices;

std::vector<std::unique_ptr<FeatureModule>> makeFeatureModules(AppCore& core, CoreServices& services);

} // namespace kv
