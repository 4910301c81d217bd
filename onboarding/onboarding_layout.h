#pragma once
// What the onboarding window shows and where, decided without a window: its size and place on
// the screen, the footer's buttons for each page and state, the compact layout, the slide
// between pages and the wait before the window closes itself once the shortcut is confirmed.

#include "onboarding/onboarding_model.h"
#include "settings/values/interface_size.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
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

enum class PrimaryAction { next, runImport, finish };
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

// The page dots `amount` (0 to 1) of the way from step `from` to step `to`: the current step's
// dot has emphasis 1 and the others 0, and with the slide the emphasis passes from the old dot
// to the new one, so each dot's width (6 to 20), fill and glow move with the pages.
struct PageDot {
    double width = 6;
    double emphasis = 0;
};
std::array<PageDot, 4> pageDots(int from, int to, double amount);

// The footer's height (divider, 20-point padding around 28-point buttons) and the window's own
// close button, top left.
inline constexpr double kFooterHeight = 69;
QRectF closeButtonRect();

// Where the last page puts its parts in a window of `size` (window coordinates, y down): the
// header's two lines, the key row's band and unit, the notice card with its button (a fixed
// width, so tests can click it without knowing the fonts) and the launch-at-login row. The
// stack is centred in the page area; the keys step down a size when it would not fit.
struct ReadyPageGeometry {
    QRectF title;
    QRectF subtitle;
    QRectF keys;
    double keyUnit = 92;
    QRectF noticeCard;
    QRectF noticeButton;
    QRectF launchAtLogin;
};
inline constexpr double kNoticeCardWidth = 480;
inline constexpr double kNoticeCardHeight = 88;
inline constexpr double kNoticeButtonWidth = 180;
// `rowWidthAt`: the key row's ideal width for a unit.
ReadyPageGeometry readyPageGeometry(const QSizeF& size, const std::function<double(double unit)>& rowWidthAt);

// Seconds between the confirmation of the shortcut and the window closing.
double finishDelay(bool animationsEnabled, bool reduceMotion);

} // namespace kv::onboarding
