#include "app/features/onboarding.h"

namespace kv {

OnboardingFeature::OnboardingFeature(CoreServices& services, ActivationPolicy& activation,
                                     OnboardingCoordinator::RaycastImporter importer)
    : m_services(services)
    , m_activation(activation)
    , m_importer(std::move(importer))
{
}

OnboardingFeature::~OnboardingFeature() = default;

OnboardingCoordinator& OnboardingFeature::coordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_unique<OnboardingCoordinator>(m_services, m_activation, m_importer);
    return *m_coordinator;
}

QWidget* OnboardingFeature::shownWindow() const
{
    return m_coordinator ? m_coordinator->shownWindow() : nullptr;
}

bool OnboardingFeature::bringForward()
{
    if (!m_coordinator)
        return false;
    // While the intro plays the window is still to be revealed by it; showing it now would cut
    // the intro short, and opening the palette over it would hide it.
    if (m_coordinator->isIntroPlaying())
        return true;
    if (m_coordinator->isWindowOpen()) {
        m_coordinator->bringToFront();
        return true;
    }
    return false;
}

} // namespace kv
