#pragma once
// The kit's named visual constants: colours that follow light and dark, gradients, font
// tokens and motion curves. Every screen draws from these so the program keeps one look.
// Colours resolve at draw time against an Appearance, so switching appearance rebuilds nothing.

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QLinearGradient>

#include <array>
#include <cstdint>
#include <variant>

namespace kv::kit {

enum class Appearance { light, dark };

// A colour holding its dark and its light value; resolve() picks one when it is drawn.
struct DynamicColor {
    QColor dark;
    QColor light;
    QColor resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
    DynamicColor withAlpha(double alpha) const;
    bool operator==(const DynamicColor&) const = default;
};

QColor hexColor(std::uint32_t rgb, double alpha = 1.0);
// White at darkAlpha in the dark appearance, black at lightAlpha in the light one.
DynamicColor dynamicOverlayColor(double darkAlpha, double lightAlpha);
DynamicColor dynamicHexColor(std::uint32_t darkHex, std::uint32_t lightHex);
DynamicColor staticColor(const QColor& color);
// Mix of `a` towards `b` by `fraction` in a perceptual space (Oklab).
QColor mixPerceptual(const QColor& a, const QColor& b, double fraction);

// Top-to-bottom gradient as stops; callers place it in their own rectangle.
struct VerticalGradient {
    QGradientStops stops;
    QLinearGradient in(const QRectF& rect) const;
    bool operator==(const VerticalGradient&) const = default;
};
VerticalGradient verticalHexGradient(std::uint32_t topHex, std::uint32_t bottomHex);

// A top-to-bottom gradient with its own stops in each appearance.
struct DynamicGradient {
    VerticalGradient dark;
    VerticalGradient light;
    const VerticalGradient& resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

enum class TextStyle { body, callout, subheadline, headline, title, caption, caption2 };

// A font token: a text style with an optional weight and design, or a fixed point size.
struct FontToken {
    TextStyle style = TextStyle::body;
    int weight = -1; // QFont::Weight, -1 keeps the style's own weight
    bool monospaced = false;
    double fixedPointSize = 0; // > 0: a fixed-size system font without text style
    bool operator==(const FontToken&) const = default;
};

// Unit timing curves and springs. value(t) maps elapsed fraction to progress.
struct TimingCurve {
    double x1, y1, x2, y2;
    double duration; // seconds
    double value(double t) const;
};
struct Spring {
    double response;        // seconds
    double dampingFraction; // 1 = critically damped
    // Progress at `seconds` after the start; overshoots for damping below 1.
    double value(double seconds) const;
    // Time after which the spring stays within 0.1 % of its target.
    double settlingDuration() const;

private:
    double searchSettlingDuration() const;
};
TimingCurve easeOut(double duration);
TimingCurve easeIn(double duration);

enum class IconTint { gray, graphite, blue, cyan, mint, green, yellow, orange, red, pink, purple, indigo, brown };

enum class PresetAccent { red, orange, yellow, green, blue, purple, pink, graphite };
struct ExplicitColor { double red, green, blue, opacity; };
struct SystemAccent {};
using CustomTileColor = std::variant<PresetAccent, ExplicitColor, SystemAccent>;

namespace DesignTokens {

// Platform colours the tokens refer to (values of the desktop's standard palette).
const DynamicColor& systemRed();
const DynamicColor& systemGreen();
const DynamicColor& systemOrange();
const DynamicColor& systemBlue();
const DynamicColor& systemYellow();
const DynamicColor& accentColor();
const DynamicColor& windowBackground();
const DynamicColor& primaryLabel();
const DynamicColor& secondaryLabel();

const DynamicColor& textPrimary();
const DynamicColor& textSecondary();
const DynamicColor& textTertiary();
const DynamicColor& menuIcon();
const DynamicColor& noteText();

const DynamicColor& rowSelectedFill();
const DynamicColor& rowHoverFill();
const DynamicColor& menuRowSelectedFill();
const DynamicColor& separator();
const DynamicColor& chipFill();
const DynamicColor& controlStroke();
const DynamicColor& fieldFill();
const DynamicColor& cardStroke();
const DynamicColor& iconPlaceholderFill();
const DynamicColor& buttonFill();
const DynamicColor& buttonFillPressed();
const DynamicColor& panelTint();
const DynamicColor& scrim();
const DynamicColor& softShadow();

const DynamicColor& statusDanger();
const DynamicColor& statusSuccess();
const DynamicColor& statusCaution();
const DynamicColor& statusInfo();
const DynamicColor& prominentFill();

const DynamicColor& brandViolet();
const DynamicColor& brandLavender();
const DynamicColor& brandInk();
const DynamicColor& brandAtmosphereBase();
const DynamicColor& brandVioletInk();
const DynamicColor& brandVioletSoftFill();
const DynamicColor& brandVioletFaintFill();

enum class SyntaxKind { keyword, string, number, comment, type, function, constant, attribute, property, inserted, deleted };
const DynamicColor& syntaxColor(SyntaxKind kind);

const DynamicColor& findMatchHighlight();
const DynamicColor& findCurrentMatchHighlight();
const DynamicColor& findCurrentMatchText();

const DynamicColor& dropGuideStroke();
const DynamicColor& dropGuideAccent();
const DynamicColor& compactBarGlassTint();
const DynamicColor& compactBarForeground();
const DynamicColor& terminalBackground();
const DynamicColor& emojiCellFill();
const DynamicColor& emojiCellRing();
const DynamicColor& emojiCellStrongRing();
const DynamicColor& emojiCellInnerRing();
const DynamicColor& chatSendButtonFill();
const DynamicColor& chatSendButtonGlyph();
const DynamicColor& chatAccent();
const DynamicColor& roomPreviewShadow();
const DynamicColor& roomPreviewCardFill();
const DynamicColor& roomSelectionAccent();
const DynamicColor& roomPreviewDeepShadow();
const DynamicColor& roomPreviewDot();
const DynamicColor& layoutPreviewTileFill();
const DynamicColor& layoutPreviewTileFillSelected();
const DynamicColor& layoutPreviewShade();
const DynamicColor& settingsMatchHighlight();
const DynamicColor& checkerboardLight();
const DynamicColor& checkerboardDark();

// Onboarding.
const DynamicColor& onboardingCardFill();
const DynamicColor& onboardingStroke();
const DynamicColor& onboardingKeyFace();
const DynamicColor& onboardingKeyFacePressed();
const DynamicColor& onboardingKeyGlow();
const DynamicColor& onboardingKeyTopEdge();
const DynamicColor& onboardingKeySide();
const DynamicColor& onboardingKeyShadow();
const DynamicColor& onboardingKeyContactShadow();
const DynamicColor& onboardingKeyLabelPressed();
const DynamicColor& onboardingKeyLabel();
const DynamicColor& onboardingCapFill();
const DynamicColor& onboardingCapStroke();
const DynamicColor& onboardingButtonFill();
const DynamicColor& onboardingButtonFillHover();
const DynamicColor& onboardingButtonFillPressed();

// Fonts.
inline constexpr FontToken bodyFont{TextStyle::body};
inline constexpr FontToken calloutFont{TextStyle::callout};
inline constexpr FontToken calloutMediumFont{TextStyle::callout, QFont::Medium};
inline constexpr FontToken subheadlineMediumFont{TextStyle::subheadline, QFont::Medium};
inline constexpr FontToken headlineFont{TextStyle::headline};
inline constexpr FontToken titleFont{TextStyle::title};
inline constexpr FontToken captionFont{TextStyle::caption};
inline constexpr FontToken caption2Font{TextStyle::caption2};
inline constexpr FontToken captionSemiboldFont{TextStyle::caption, QFont::DemiBold};
inline constexpr FontToken monospacedCalloutFont{TextStyle::callout, -1, true};
inline constexpr FontToken menuFont{TextStyle::body};
inline constexpr int menuTitleWeight = QFont::Medium;
inline constexpr FontToken fieldChromeFont{TextStyle::callout};
inline constexpr FontToken hudFont{TextStyle::body};
inline constexpr FontToken notesHeadlineFont{TextStyle::headline};
inline constexpr FontToken chatCalloutFont{TextStyle::callout};
inline constexpr FontToken chatToolbarIconFont{TextStyle::body, QFont::Medium, false, 13};
inline constexpr FontToken chatToolbarBoldFont{TextStyle::body, QFont::Bold, false, 13};
inline constexpr FontToken chatToolbarSmallBoldFont{TextStyle::body, QFont::Bold, false, 10};
inline constexpr FontToken searchFieldFont{TextStyle::body, QFont::Normal, false, 20};
inline constexpr FontToken headerIconFont{TextStyle::body, QFont::Medium, false, 18};
inline constexpr FontToken keyCapLargeFont{TextStyle::body};

// Motion.
const TimingCurve& chevronTurn();
const TimingCurve& roomPreviewCurve();
struct DelayedSpring { Spring spring; double delay; };
const Spring& compactBarRevealSpring();
inline constexpr double compactBarRevealDelay = 0.12;
const Spring& compactBarItemSpring();
double compactBarItemDelay(int index);
const TimingCurve& chordRevealFade();
const Spring& onboardingStepSpring();
const TimingCurve& keyPressDown();
const Spring& keyPressRelease();
const TimingCurve& introRiseCurve();
const TimingCurve& introSettleCurve();

// Gradients and masks: (opacity, location) pairs of the horizontal edge fade.
const QGradientStops& edgeFadeMask();

const DynamicGradient& onboardingKeySheen();
const DynamicGradient& onboardingKeyFaceGradient();

const VerticalGradient& iconTileGloss();
const VerticalGradient& iconTileWhiteGlyph();
const VerticalGradient& iconTileDarkTile();
const VerticalGradient& iconTileMonoDarkTile();
const VerticalGradient& iconTileMonoDarkGlyph();
const VerticalGradient& iconTileMonoLightTile();
const VerticalGradient& iconTileMonoLightGlyph();
VerticalGradient iconTileTintGradient(IconTint tint, bool dark);
VerticalGradient iconTileCustomGradient(const CustomTileColor& color, bool dark);

// How a tile pairs its fill and its glyph.
struct TileFill { VerticalGradient fill; VerticalGradient glyph; };
TileFill iconTileTinted(IconTint tint, bool dark);
TileFill iconTileMonochrome(bool dark);
TileFill iconTileCustom(const CustomTileColor& color, bool dark);

} // namespace DesignTokens

} // namespace kv::kit
