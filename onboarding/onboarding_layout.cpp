/*
 * Computes the window's size and position, the footer's state, the last page's rectangles and the
 * values that drive the page slide. Each function works from its arguments and constants alone and
 * keeps no state, so equal input gives equal output. The window's height less the footer is the
 * page area, and that height decides how large the last page's keys can be.
 */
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
        // The limit applies after scaling: the larger size asks for 900 × 570, which an 800 × 600
        // visible frame cuts to 728 × 528.
        width = std::min(width, visible->width() - 72);
        height = std::min(height, visible->height() - 72);
    }
    return {width, height};
}

QPointF windowOrigin(const QRectF& visibleFrame, const QSizeF& window)
{
    const double x = visibleFrame.center().x() - window.width() / 2;
    // In a 900-high frame starting at 0, a 475-high window sits at 162; one 828 high is pulled up
    // to 72 so that its bottom edge stays inside.
    const double top = std::min(visibleFrame.top() + 0.18 * visibleFrame.height(), visibleFrame.bottom() - window.height());
    return {x, top};
}

bool isCompact(OnboardingModel::Step step, double pageAreaHeight)
{
    using Step = OnboardingModel::Step;
    // The bound is exclusive, so a height of exactly 340 keeps the normal layout. The other two
    // steps are never compact, which is why readyPageGeometry always takes the normal padding.
    return (step == Step::accessibility || step == Step::importData) && pageAreaHeight < kCompactBelow;
}

double verticalPadding(bool compact)
{
    return compact ? 12 : 28;
}

// Fills in what each step offers first, then derives skipIsPrimary and returnTarget from the
// result, so those two must stay after the switch.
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
        // Skip stays available before any import and after a failed one, so the user can always
        // move past the step without a successful import.
        f.showsSkip = !in.status || *in.status == Kind::failure;
        f.hasPrimary = in.isRaycastExport && in.canImportAtAll;
        // A running import is tested before the status, so a result left from an earlier attempt
        // does not change the button while importing.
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
    // A disabled primary button leaves Return with no target even when Skip is showing; Skip takes
    // Return only when there is no primary button. A disabled footer keeps the default, none.
    if (f.enabled)
        f.returnTarget = f.hasPrimary ? (f.primaryEnabled ? ReturnTarget::primary : ReturnTarget::none)
                                      : (f.showsSkip ? ReturnTarget::skip : ReturnTarget::none);
    return f;
}

QRectF closeButtonRect()
{
    return {16, 16, 14, 14};
}

// Picks the largest key unit that fits both ways, then stacks the parts downwards with y as the
// running top edge. An empty rowWidthAt skips the width test.
ReadyPageGeometry readyPageGeometry(const QSizeF& size, const std::function<double(double unit)>& rowWidthAt)
{
    constexpr double titleHeight = 44, subtitleHeight = 26, headerGap = 12, gap = 28, switchHeight = 24;
    const double pageHeight = size.height() - kFooterHeight;
    const double available = pageHeight - 2 * verticalPadding(false);
    const double width = size.width() - 2 * kHorizontalPadding;
    double unit = 92;
    // These repeat the values of kKeyUnits. At 750 × 475 the available height is 350: unit 92
    // needs 374, while 66.24 needs 348.24 and fits if the row is narrow enough. If none passes,
    // the last candidate stays.
    for (double candidate : {92.0, 66.24, 47.84}) {
        unit = candidate;
        const double total = titleHeight + headerGap + subtitleHeight + gap + unit + 4 + gap + kNoticeCardHeight + gap + switchHeight;
        if ((!rowWidthAt || rowWidthAt(candidate) <= width) && total <= available)
            break;
    }
    const double total = titleHeight + headerGap + subtitleHeight + gap + unit + 4 + gap + kNoticeCardHeight + gap + switchHeight;
    // Centres the stack but never starts it above the padding, so a stack that is too tall
    // overflows downwards.
    double y = std::max(verticalPadding(false), (pageHeight - total) / 2);
    ReadyPageGeometry g;
    g.keyUnit = unit;
    g.title = QRectF(kHorizontalPadding, y, width, titleHeight);
    y += titleHeight + headerGap;
    g.subtitle = QRectF(kHorizontalPadding, y, width, subtitleHeight);
    y += subtitleHeight + gap;
    g.keys = QRectF(kHorizontalPadding, y, width, unit + 4);
    y += unit + 4 + gap;
    const double cardWidth = std::min(kNoticeCardWidth, width);
    g.noticeCard = QRectF((size.width() - cardWidth) / 2, y, cardWidth, kNoticeCardHeight);
    g.noticeButton = QRectF(g.noticeCard.right() - 16 - kNoticeButtonWidth, g.noticeCard.center().y() - 14,
                            kNoticeButtonWidth, 28);
    y += kNoticeCardHeight + gap;
    g.launchAtLogin = QRectF(kHorizontalPadding, y, width, switchHeight);
    return g;
}

double pageOffset(double phase, bool movesForward)
{
    // Moving forward, a page enters from +48 and leaves towards -48; moving back mirrors both.
    return -phase * (movesForward ? kPageSlide : -kPageSlide);
}

double pageOpacity(double phase)
{
    // The comparison is exact: a phase of 0.5 gives 0, not a half-faded page.
    return phase == 0 ? 1 : 0;
}

std::array<PageDot, 4> pageDots(int from, int to, double amount)
{
    const double t = std::clamp(amount, 0.0, 1.0);
    std::array<PageDot, 4> dots;
    for (int i = 0; i < 4; ++i) {
        // The two shares add up, so from equal to to gives that dot full emphasis. A quarter of
        // the way from 0 to 1, the dots are 16.5 and 9.5 wide, and the total width of the four
        // stays constant.
        const double emphasis = (i == to ? t : 0.0) + (i == from ? 1 - t : 0.0);
        dots[std::size_t(i)] = {6 + 14 * emphasis, emphasis};
    }
    return dots;
}

double finishDelay(bool animationsEnabled, bool reduceMotion)
{
    return animationsEnabled && !reduceMotion ? 0.44 : 0;
}

} // namespace kv::onboarding
