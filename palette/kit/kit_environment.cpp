/*
 * Guards the shared appearance and size state so that listeners are signalled only on a real
 * change, and holds a separate motion flag that sends no signal.
 */
#include "palette/kit/kit_environment.h"

namespace kv::kit {

void KitEnvironment::setAppearance(Appearance appearance)
{
    if (appearance == m_appearance)
        return;
    m_appearance = appearance;
    Q_EMIT changed();
}

void KitEnvironment::setInterfaceSize(InterfaceSize size)
{
    if (size == m_size)
        return;
    m_size = size;
    // The metrics derive from the size, so both are updated before the signal and no listener
    // reads a mismatched pair.
    m_metrics = InterfaceMetrics::forSize(size);
    Q_EMIT changed();
}

KitEnvironment& KitEnvironment::shared()
{
    static KitEnvironment* environment = new KitEnvironment;
    return *environment;
}

namespace Motion {
namespace {
bool g_enabled = true;
}
bool animationsEnabled() { return g_enabled; }
void setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
double effectiveDuration(double seconds) { return g_enabled ? seconds : 0.0; }
} // namespace Motion

} // namespace kv::kit
