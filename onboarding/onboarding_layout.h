#pragma once
// What the onboarding window shows and where, decided without a window: its size and place on
// the screen, the footer's buttons for each page and state, the compact layout, the slide
// between pages and the wait before the window closes itself once the shortcut is confirmed.

#include "onboarding/onboarding_model.h"
#include "palette/interface_size.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kv::onboarding {

// The content size for the interface size, limited to the visible frame less 72 points.
QSizeF contentSize(InterfaceSize size, std::optional<QSizeF> visible);
// The window's top-left corner (y pointing down): centred horizontally, its top 18 % of the
// visible height below the visible top, never reaching below the visible bottom.
QPointF windowOrigin(const QRectF& visibleFrame, const QSizeF& window);

// Pages shorter than this use the compact layout on the accessibility and import steps.
inline constexpr double kCompactBelow = 340;
bool isCompact(OnboardingModel::Step step, double pageAreaHeight);
double verticalPadding(bool compact);
inline constexpr double kHorizontalPadding = 36;
inline constexpr double kCornerRadius = 26;

enum class PrimaryAction { next, grantAccess, runImport, finish };
enum class ReturnTarget { none, primary, skip };

struct FooterInput {
    OnboardingModel::Step step = OnboardingModel::Step::welcome;
    bool accessibilityTrusted = false;
    bool importing = false;
    std::optional<OnboardingModel::ImportStatus::Kind> status;
    bool isRaycastExport = false;
    bool canImport = false;
    bool canImportAtAll = false;
    bool confirmed = false;
};

struct OnboardingFooter {
    bool showsBack = false;
    bool showsSkip = false;
    bool skipIsPrimary = false;
    bool showsProgress = false;
    bool hasPrimary = false;
    QString primaryTitle;
    PrimaryAction primaryAction = PrimaryAction::next;
    bool primaryEnabled = true;
    // The whole footer: off while importing and once the shortcut is confirmed.
    bool enabled = true;
    // What Return presses.
    ReturnTarget returnTarget = ReturnTarget::none;

    static OnboardingFooter make(const FooterInput& input);
};

// The slide of a page: horizontal offset and opacity for a phase of -1 (about to appear), 0 (at
// rest) or +1 (gone).
inline constexpr double kPageSlide = 48;
double pageOffset(double phase, bool movesForward);
double pageOpacity(double phase);

// Seconds between the confirmation of the shortcut and the window closing.
double finishDelay(bool animationsEnabled, bool reduceMotion);

} // namespace kv::onboarding
