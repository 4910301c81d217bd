/*
 * Checks how a usage percentage becomes a gauge picture and how usage figures are worded. The
 * gauge tests turn a pinned target into a gauge with forTarget, then look at its colours or at
 * single pixels of the rendered image. The screenshot test also saves its pictures to a folder, on
 * a light and a dark background. The text tests pass in the locale and, for moments, the zone and
 * the current time, so results do not hang on the machine's settings.
 */
#include "ai/usage/plan_usage_gauge.h"

#include "testing/screenshots.h"

#include <QPainter>

#include <cstdlib>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Provider = PlanUsage::Provider;

// The window is 18000 s long, which is five hours, and its last field stays empty, so tests differ
// only in provider and percentage.
PlanUsagePin::Target target(Provider provider, double percent)
{
    return {provider, {QStringLiteral("five_hour"), QStringLiteral("5-hour"), percent, 18000.0, std::nullopt}};
}

WallTime utc(qint64 seconds)
{
    return WallTime {} + std::chrono::seconds(seconds);
}

// x and y are in an 18-unit grid, so a check does not depend on the image size: at 72 pixels a
// unit is 4 pixels, and (9, 1) reads pixel (36, 4). Fractions are cut off, and a coordinate must
// stay below 18 to lie inside the image.
QRgb pixelAt(const QImage& image, double x, double y)
{
    return image.pixel(static_cast<int>(x * image.width() / 18), static_cast<int>(y * image.height() / 18));
}

TEST(PlanUsageGauge, LevelsAndTemplates)
{
    // Having no target is a valid state: the gauge is empty, has no brand asset and stays a
    // template.
    const PlanUsageGauge none = PlanUsageGauge::forTarget(std::nullopt);
    EXPECT_EQ(none.fraction, 0);
    EXPECT_TRUE(none.isTemplate());
    EXPECT_TRUE(none.brandAsset.isEmpty());

    // The coloured level begins at exactly 80: 79.9 is still a template, 80 is not.
    EXPECT_TRUE(PlanUsageGauge::forTarget(target(Provider::claude, 79.9)).isTemplate());
    const PlanUsageGauge high = PlanUsageGauge::forTarget(target(Provider::claude, 80));
    EXPECT_FALSE(high.isTemplate());
    EXPECT_EQ(high.arcColor(Qt::black), QColor(255, 149, 0));
    EXPECT_EQ(PlanUsageGauge::forTarget(target(Provider::chatGPT, 95)).arcColor(Qt::black), QColor(255, 59, 48));
    // On a dark panel (a light label) the arc takes the dark appearance's orange and red.
    EXPECT_EQ(high.arcColor(Qt::white), QColor(0xFF, 0x9F, 0x0A));
    EXPECT_EQ(PlanUsageGauge::forTarget(target(Provider::chatGPT, 95)).arcColor(Qt::white), QColor(0xFF, 0x45, 0x3A));
    EXPECT_EQ(PlanUsageGauge::forTarget(target(Provider::chatGPT, 95)).brandAsset, QStringLiteral("AIBrandOpenAI"));
    EXPECT_EQ(PlanUsageGauge::forTarget(target(Provider::claude, 5)).brandAsset, QStringLiteral("AIBrandClaude"));
}

TEST(PlanUsageGauge, DrawsTrackArcAndMark)
{
    const int pixels = 72;
    const QImage empty = PlanUsageGauge::forTarget(target(Provider::claude, 0)).image(pixels, Qt::black);
    const QImage full = PlanUsageGauge::forTarget(target(Provider::claude, 100)).image(pixels, Qt::black);
    const QImage high = PlanUsageGauge::forTarget(target(Provider::claude, 80)).image(pixels, Qt::black);
    // The ring passes through (9, 1): 30 % black on the track alone, full black when closed.
    EXPECT_LT(qAlpha(pixelAt(empty, 9, 1)), 120);
    // 30 % of 255 is about 77, so the bounds 30 and 120 allow for soft edges yet prove that the
    // track is drawn.
    EXPECT_GT(qAlpha(pixelAt(empty, 9, 1)), 30);
    EXPECT_GT(qAlpha(pixelAt(full, 9, 1)), 200);
    EXPECT_GT(qAlpha(pixelAt(full, 1, 9)), 200) << "a full ring is closed";
    // At 80 % the arc has passed the bottom and the left side but stops before the top left.
    EXPECT_GT(qRed(pixelAt(high, 1, 9)), 200);
    // This is the ring's point at 315 degrees: 9 - 8 * cos 45° = 3.34. Only the faint track may
    // show here.
    EXPECT_LT(qAlpha(pixelAt(high, 3.34, 3.34)), 130);
    // A mark is drawn in the middle: Claude's own, and the sparkles for ChatGPT, whose brand has
    // no artwork.
    const QImage chatGPT = PlanUsageGauge::forTarget(target(Provider::chatGPT, 0)).image(pixels, Qt::black);
    // The scan covers grid units 6 to 12, pixels 24 to 47 each way, which keeps it clear of the
    // ring.
    int markPixels = 0, sparklePixels = 0, differing = 0;
    for (int y = pixels * 6 / 18; y < pixels * 12 / 18; ++y)
        for (int x = pixels * 6 / 18; x < pixels * 12 / 18; ++x) {
            markPixels += qAlpha(empty.pixel(x, y)) > 0;
            sparklePixels += qAlpha(chatGPT.pixel(x, y)) > 0;
            // An alpha gap above 64 leaves out slight edge differences, so the count rises only
            // where the shapes really differ.
            differing += std::abs(qAlpha(empty.pixel(x, y)) - qAlpha(chatGPT.pixel(x, y))) > 64;
        }
    EXPECT_GT(markPixels, 20);
    EXPECT_GT(sparklePixels, 20);
    EXPECT_GT(differing, 20) << "Claude's gauge shows its brand mark, not the sparkles";
    EXPECT_FALSE(PlanUsageGauge::forTarget(std::nullopt).trayIcon().isNull());
}

TEST(PlanUsageGauge, Screenshots)
{
    const QString folder = testing::screenshotFolder(QStringLiteral("plan_usage_gauge"));
    for (const bool dark : {false, true}) {
        const QColor background = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xec, 0xec, 0xec);
        const QColor label = dark ? Qt::white : Qt::black;
        // One 96-pixel cell per gauge: a 72-pixel image with a margin of 12 on each side.
        QImage strip(3 * 96, 96, QImage::Format_ARGB32_Premultiplied);
        strip.fill(background);
        QPainter painter(&strip);
        const double percents[] = {0, 80, 100};
        for (int i = 0; i < 3; ++i) {
            const PlanUsageGauge gauge = PlanUsageGauge::forTarget(target(Provider::claude, percents[i]));
            const QImage image = gauge.image(72, label);
            painter.drawImage(i * 96 + 12, 12, image);
            QImage alone(96, 96, QImage::Format_ARGB32_Premultiplied);
            alone.fill(background);
            QPainter one(&alone);
            one.drawImage(12, 12, image);
            // Painting must end before the image is saved; the strip's painter is ended for the
            // same reason after the loop.
            one.end();
            const QString name = QStringLiteral("/gauge_%1_%2.png").arg(percents[i]).arg(dark ? "dark" : "light");
            EXPECT_TRUE(alone.save(folder + name));
            EXPECT_GT(testing::distinctColours(alone, 1), 3);
        }
        painter.end();
        EXPECT_TRUE(strip.save(folder + (dark ? "/gauges_dark.png" : "/gauges_light.png")));
    }
}

TEST(PlanUsageTexts, PercentsAndDurations)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(PlanUsageTexts::percentText(0, english), QStringLiteral("0%"));
    EXPECT_EQ(PlanUsageTexts::percentText(100, english), QStringLiteral("100%"));
    // Rounding goes to the nearest whole number, so 100% can show slightly before the limit is
    // reached.
    EXPECT_EQ(PlanUsageTexts::percentText(99.6, english), QStringLiteral("100%"));
    EXPECT_EQ(PlanUsageTexts::percentText(42.4, english), QStringLiteral("42%"));
    // Each locale's own notation, not the English one with its digits swapped.
    EXPECT_EQ(PlanUsageTexts::percentText(42.4, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("42\u00a0%"));
    EXPECT_EQ(PlanUsageTexts::percentText(42.4, QLocale(QLocale::Turkish, QLocale::Turkey)), QStringLiteral("%42"));

    // At most two units are shown and the rest is cut off: 90061 s is 1 d 1 h 1 min 1 s and gives
    // "1d 1h". Units that are zero are left out, so two days and 300 s give "2d 5m". Anything
    // under a minute, even a negative time, reads "1m".
    const std::pair<double, const char*> durations[] = {
        {0, "1m"},        {30, "1m"},      {59.9, "1m"},    {-100, "1m"},      {3600, "1h"},
        {90061, "1d 1h"}, {2700, "45m"},   {11520, "3h 12m"}, {192600, "2d 5h"}, {172800 + 300, "2d 5m"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(PlanUsageTexts::remainingText(seconds, english), QString::fromLatin1(text)) << seconds;
}

TEST(PlanUsageTexts, Moments)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utcZone(QByteArrayLiteral("UTC"));
    // Tuesday 2025-09-02 10:00 UTC.
    const WallTime now = utc(1756807200);
    const auto text = [&](qint64 offset) { return PlanUsageTexts::resetText(now + std::chrono::seconds(offset), now, utcZone, english); };
    // Qt's English time pattern puts a narrow or plain space before PM, by version.
    const QString today = text(5 * 3600 + 45 * 60);
    // 10:00 plus 5 h 45 min is 15:45 on the same day, so only the time is shown.
    EXPECT_TRUE(today.startsWith(QStringLiteral("3:45")) && today.endsWith(QStringLiteral("PM"))) << today.toStdString();
    EXPECT_LE(today.size(), 8);
    // Three days ahead is Friday, near enough for a weekday; ten days ahead needs the date.
    EXPECT_TRUE(text(3 * 86400).startsWith(QStringLiteral("Fri "))) << text(3 * 86400).toStdString();
    EXPECT_EQ(text(10 * 86400), QStringLiteral("Sep 12"));
    // Each locale puts day and month in its own order and form.
    const auto in = [&](const QLocale& locale) { return PlanUsageTexts::resetText(now + std::chrono::days(10), now, utcZone, locale); };
    EXPECT_EQ(in(QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("9月12日"));
    EXPECT_TRUE(in(QLocale(QLocale::German, QLocale::Germany)).startsWith(QStringLiteral("12. ")))
        << in(QLocale(QLocale::German, QLocale::Germany)).toStdString();
    EXPECT_TRUE(text(-86400).startsWith(QStringLiteral("Mon "))) << "yesterday";
    // A moment later today in another zone is still today there.
    EXPECT_EQ(PlanUsageTexts::resetText(now + std::chrono::hours(1), now, QTimeZone("Asia/Tokyo"), QLocale(QLocale::German)),
              QStringLiteral("20:00"));
}

} // namespace
} // namespace kv
