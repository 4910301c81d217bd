#pragma once
// The onboarding's motion in closed form: each frame of the intro over the screen, the reveal
// of the window around the product mark, and the drift of the welcome page's feature rows are
// computed from the time alone, so a dropped frame never lengthens anything.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <utility>
#include <vector>

namespace kv::onboarding {

// ---- Intro
inline constexpr double kIntroDuration = 3.16;

struct IntroFrame {
    double t = 0;            // seconds used for the picture
    double p = 0, g = 0, s = 0, m = 0, l = 0;
    double scale = 1;        // of the silhouette and the mark about their centre
    double iconSize = 96;    // points
    double dimOpacity = 0;
    bool drawsGlow = false;
    double glowOpacity = 0;
    bool glowMasked = false; // cut to the tray icon's silhouette
    bool drawsMark = false;
    double markOpacity = 0;
    QPointF markCenter;      // panel coordinates, y down
};

// `elapsed` seconds since the intro started on a panel of `size`; `landing` is the centre of
// the window's mark in the panel's coordinates.
IntroFrame introFrame(double elapsed, const QSizeF& size, const QPointF& landing, bool fadesBackdrop, bool showsMark);
// The dim layer's share left `sinceHandOff` seconds after the window took over: whole for 0.6 s,
// then eased in and out to nothing over the next 0.6 s.
double backdropFadeRemaining(double sinceHandOff);
// A landing point in global y-up coordinates, made local to a screen frame given in the same
// coordinates: (x − minX, maxY − y).
QPointF panelPoint(const QPointF& globalYUp, double screenMinX, double screenMaxY);

// ---- Reveal
inline constexpr double kRevealDuration = 1.2;
inline constexpr double kRevealEdge = 480;
inline constexpr double kHideIntroMarkAfter = 0.64;

struct RevealMask {
    double radius = 0;
    // (location, opacity) of the fourteen stops, from the anchor outwards.
    std::vector<std::pair<double, double>> stops;
};
// The mask around `anchor` in a content area of `size` (both y down) at `elapsed` seconds into
// the reveal: every location grows from 0 to its place along the reveal's curve.
RevealMask revealMask(const QPointF& anchor, const QSizeF& size, double elapsed);

// ---- Feature carousel
const std::vector<QString>& carouselSymbols();
inline constexpr double kCarouselPitch = 45;
inline constexpr double kCarouselSpeed = 13;
// The horizontal offset of a row's strip (0 or 1) at `elapsed` seconds; still rows rest at 0
// and half a pitch to the left.
double carouselOffset(int row, double elapsed, bool animates);
// Milliseconds between the carousel's frames at a device pixel ratio: the time the faster row
// takes to move one device pixel. Drawing more often shows nothing new.
int carouselFrameInterval(double devicePixelRatio);

} // namespace kv::onboarding
