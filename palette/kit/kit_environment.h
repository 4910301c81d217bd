#pragma once
// What every kit view reads from its surroundings: the appearance, the interface metrics and the
// process-wide motion switch. The application core feeds them from the user's settings; views
// repaint and re-lay out when they change.

#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"

#include <QObject>

namespace kv::kit {

class KitEnvironment : public QObject {
    Q_OBJECT
public:
    explicit KitEnvironment(QObject* parent = nullptr) : QObject(parent) {}

    Appearance appearance() const { return m_appearance; }
    InterfaceMetrics metrics() const { return m_metrics; }
    InterfaceSize interfaceSize() const { return m_size; }
    bool isDark() const { return m_appearance == Appearance::dark; }
    QColor color(const DynamicColor& token) const { return token.resolve(m_appearance); }
    QFont font(const FontToken& token) const { return m_metrics.font(token); }
    double scaled(double base) const { return m_metrics.scaled(base); }

    // Setters emit only when the value really changed.
    void setAppearance(Appearance appearance);
    void setInterfaceSize(InterfaceSize size);

    // The one environment of a process, which its role hands to every view it makes (scale 1,
    // light until told).
    static KitEnvironment& shared();

Q_SIGNALS:
    void changed();

private:
    Appearance m_appearance = Appearance::light;
    InterfaceSize m_size = InterfaceSize::standard;
    InterfaceMetrics m_metrics{};
};

// The process-wide motion switch mirroring the user's animations setting. While it is off,
// fades run with duration 0 and views drop their own animations.
namespace Motion {
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);
// A duration in seconds as it should run now (0 while motion is off).
double effectiveDuration(double seconds);
} // namespace Motion

} // namespace kv::kit
