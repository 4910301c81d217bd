#pragma once
// What the tray item and the usage popup show of a window: the ring gauge with the provider's
// mark, the used share as a percentage, how long until something happens and when a window
// resets. Pure functions of their arguments; main thread.

#include "ai/usage/plan_usage.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <QTimeZone>

#include <optional>

class QPainter;

namespace kv {

// Everything the drawing needs, captured by value when the gauge is made: a new gauge is made
// whenever the shown window or its share changes.
struct PlanUsageGauge {
    // The image is this many points square.
    static constexpr int side = 18;

    double fraction = 0;
    PlanUsage::Level level = PlanUsage::Level::normal;
    // The brand artwork's name; empty (or missing artwork) draws the sparkles symbol.
    QString brandAsset;

    // A template gauge takes the colour it is drawn in everywhere; at high and critical the arc
    // keeps its orange or red.
    bool isTemplate() const { return level == PlanUsage::Level::normal; }
    QColor arcColor(const QColor& labelColor) const;

    static PlanUsageGauge forTarget(const std::optional<PlanUsagePin::Target>& target);
    // "AIBrandClaude" or "AIBrandOpenAI".
    static QString brandAssetName(PlanUsage::Provider provider);

    // Draws into `bounds` (18 × 18 points, scaled to any size) with the panel's text colour.
    void draw(QPainter& painter, const QRectF& bounds, const QColor& labelColor) const;
    QImage image(int pixels, const QColor& labelColor, qreal devicePixelRatio = 1) const;
    // For the tray: the tray's colour is unknown, so the gauge sits on the kit's dark tile.
    QIcon trayIcon() const;
};

namespace PlanUsageTexts {

// 42.4 → "42%" in the locale's notation.
QString percentText(double percent, const QLocale& locale = QLocale());
// At most two of days, hours and minutes, never below one minute: "2d 5h", "3h 12m", "1m".
QString remainingText(double seconds, const QLocale& locale = QLocale());
// Today: the time; within a week (or earlier): weekday and time; otherwise day and month.
QString resetText(WallTime moment, WallTime now, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                  const QLocale& locale = QLocale());

} // namespace PlanUsageTexts

} // namespace kv
