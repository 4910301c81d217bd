#include "onboarding/onboarding_layout.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kv::onboarding {

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("kv::onboarding", text);
}
} // namespace

QSizeF contentSize(InterfaceSize size, std::optional<QSizeF> visible)
{
    const double scale = size == InterfaceSize::large ? 1.1 : size == InterfaceSize::larger ? 1.2 : 1.0;
    // Halves round away from zero: 475 × 1.1 is 523.
    double width = std::round(750 * scale);
    double height = std::round(475 * scale);
    if (visible) {
        width = std::min(width, visible->width() - 72);
        height = std::min(height, visible->height() - 72);
    }
    return {width, height};
}

QPointF windowOrigin(const QRectF& visibleFrame, const QSizeF& window)
{
    const double x = visibleFrame.center().x() - window.width() / 2;
    const double top = std::min(visibleFrame.top() + 0.18 * visibleFrame.height(), visibleFrame.bottom() - window.height());
    return {x, top};
}

bool isCompact(OnboardingModel::Step step, double pageAreaHeight)
{
    using Step = OnboardingModel::Step;
    return (step == Step::accessibility || step == Step::importData) && pageAreaHeight < kCompactBelow;
}

double verticalPadding(bool compact)
{
    return compact ? 12 : 28;
}

OnboardingFooter OnboardingFooter::make(const FooterInput& in)
{
    using Step = OnboardingModel::Step;
    using Kind = OnboardingModel::ImportStatus::Kind;
    OnboardingFooter f;
    f.showsBack = in.step != Step::welcome;
    f.enabled = !in.importing && !in.confirmed;
    f.showsProgress = in.importing;
    switch (in.step) {
    case Step::welcome:
        f.hasPrimary = true;
        f.primaryTitle = tr("Next");
        f.primaryAction = PrimaryAction::next;
        break;
    case Step::accessibility:
        // This desktop has no page where access is granted: while keys cannot be posted the
        // step offers only Skip.
        f.showsSkip = !in.accessibilityTrusted;
        f.hasPrimary = in.accessibilityTrusted;
        f.primaryTitle = tr("Next");
        f.primaryAction = PrimaryAction::next;
        break;
    case Step::importData:
        f.showsSkip = !in.status || *in.status == Kind::failure;
        f.hasPrimary = in.isRaycastExport && in.canImportAtAll;
        if (in.importing) {
            f.primaryTitle = tr("Importing…");
            f.primaryAction = PrimaryAction::runImport;
            f.primaryEnabled = false;
        } else if (in.status && *in.status == Kind::success) {
            f.primaryTitle = tr("Next");
            f.primaryAction = PrimaryAction::next;
        } else {
            f.primaryTitle = tr("Import");
            f.primaryAction = PrimaryAction::runImport;
            f.primaryEnabled = in.canImport;
        }
        break;
    case Step::ready:
        f.hasPrimary = true;
        f.primaryTitle = tr("Get Started");
        f.primaryAction = PrimaryAction::finish;
        break;
    }
    f.skipIsPrimary = f.showsSkip && !f.hasPrimary;
    if (f.enabled)
        f.returnTarget = f.hasPrimary ? (f.primaryEnabled ? ReturnTarget::primary : ReturnTarget::none)
                                      : (f.showsSkip ? ReturnTarget::skip : ReturnTarget::none);
    return f;
}

double pageOffset(double phase, bool movesForward)
{
    return -phase * (movesForward ? kPageSlide : -kPageSlide);
}

double pageOpacity(double phase)
{
    return phase == 0 ? 1 : 0;
}

double finishDelay(bool animationsEnabled, bool reduceMotion)
{
    return animationsEnabled && !reduceMotion ? 0.44 : 0;
}

} // namespace kv::onboarding
