// The hyper key in the running program; see hyper_key.h.

#include "app/features/hyper_key.h"

#include "app/app_core.h"
#include "keyboard/hyper_key_manager.h"

namespace kv {

HyperKeyFeature::HyperKeyFeature(CoreServices& services) : m_services(services) {}

HyperKeyFeature::~HyperKeyFeature() = default;

std::vector<FeatureStep> HyperKeyFeature::startSteps()
{
    return {{"hyperKey", [this] {
                 const AppCoreEnvironment& environment = m_services.environment;
                 m_hyperKey = std::make_unique<HyperKeyManager>(m_services.settings, m_services.defaults, environment.hyperKeymap,
                                                                [] { return HyperKeyManager::systemBootID(); });
                 m_hyperKey->onProblem = [this](const QString& sentence) { m_services.showFailure(sentence); };
                 if (environment.sessionState)
                     m_hyperKey->followSession(*environment.sessionState);
                 m_hyperKey->setInstanceLock(m_services.paths.runtimeDir() + QStringLiteral("/com.kestrova.hyper-key.lock"));
                 m_hyperKey->start();
             }}};
}

std::vector<FeatureStep> HyperKeyFeature::shutdownSteps()
{
    // The keyboard is given back while the X connection is still open.
    return {{"stopHyperKey", [this] {
                 if (m_hyperKey)
                     m_hyperKey->stop(true);
             }}};
}

} // namespace kv
