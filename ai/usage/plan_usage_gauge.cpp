/*
 * Turns a usage window into a ring picture and into short texts in the user's language. forTarget
 * reduces the window to a fraction, a level and a brand name, and draw paints from these alone;
 * image and trayIcon both go through draw, so every size shows the same picture. Percentages and
 * reset moments are formatted by ICU, with Qt's locale formats as the fallback when ICU reports a
 * failure.
 */
#include "ai/usage/plan_usage_gauge.h"

#include "core/localized_text.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/unum.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

namespace {

const QString sparkles = QStringLiteral("sparkles");

// Anything finer than a millisecond is dropped. The zone decides which calendar day the moment
// falls on, and resetText compares those days.
QDateTime toDateTime(WallTime time, const QTimeZone& zone)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

// The moment in the locale's best pattern for the fields of `skeleton`; nothing when the
// locale's data cannot say.
std::optional<QString> localizedMoment(const QDateTime& when, const QTimeZone& zone, const QLocale& locale,
                                       std::u16string_view skeleton)
{
    // One status runs through all the calls, and ICU functions do nothing once it holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toLatin1();
    UDateTimePatternGenerator* generator = udatpg_open(name.constData(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UChar pattern[128];
    const int32_t patternLength = udatpg_getBestPattern(generator, skeleton.data(), int32_t(skeleton.size()), pattern,
                                                        128, &status);
    // Closed before the status is looked at, so that a failed pattern does not leak the generator.
    // The formatter below is treated the same way.
    udatpg_close(generator);
    if (U_FAILURE(status) || patternLength > 128)
        return std::nullopt;
    const std::u16string zoneID = QString::fromLatin1(zone.id()).toStdU16String();
    // UDAT_PATTERN in both style places makes ICU use the given pattern. The zone is passed by
    // name because ICU would otherwise format in its default zone.
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(), zoneID.data(), int32_t(zoneID.size()),
                                    pattern, patternLength, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UChar text[128];
    const int32_t length = udat_format(format, UDate(when.toMSecsSinceEpoch()), text, 128, nullptr, &status);
    udat_close(format);
    // A text of exactly 128 units has no room for a terminator, which ICU reports as a warning and
    // not a failure. That is fine here, since the length is passed on explicitly.
    if (U_FAILURE(status) || length > 128)
        return std::nullopt;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

} // namespace

// At the normal level the arc has the label's own colour and stands out from the track only
// because draw paints the track at 30% opacity.
QColor PlanUsageGauge::arcColor(const QColor& labelColor) const
{
    // A light label is drawn on a dark panel: the system colours of the dark appearance then.
    const auto appearance = labelColor.lightness() >= 128 ? kit::Appearance::dark : kit::Appearance::light;
    switch (level) {
    case PlanUsage::Level::normal:
        break;
    case PlanUsage::Level::high:
        return kit::DesignTokens::systemOrange().resolve(appearance);
    case PlanUsage::Level::critical:
        return kit::DesignTokens::systemRed().resolve(appearance);
    }
    return labelColor;
}

// Without a target the default gauge results: a bare track around the sparkles symbol. A share of
// 120% fills the ring, as the fraction stops at 1, but the level is judged on the unclamped 120.
PlanUsageGauge PlanUsageGauge::forTarget(const std::optional<PlanUsagePin::Target>& target)
{
    if (!target)
        return {};
    const double percent = target->window.usedPercent;
    return {std::clamp(percent / 100, 0.0, 1.0), PlanUsage::level(percent), brandAssetName(target->provider)};
}

QString PlanUsageGauge::brandAssetName(PlanUsage::Provider provider)
{
    return provider == PlanUsage::Provider::claude ? QStringLiteral("AIBrandClaude") : QStringLiteral("AIBrandOpenAI");
}

void PlanUsageGauge::draw(QPainter& painter, const QRectF& bounds, const QColor& labelColor) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale comes from the width alone, so `bounds` has to be square. A width of 36 gives a
    // unit of 2.
    const qreal unit = bounds.width() / side;
    painter.translate(bounds.topLeft());
    painter.scale(unit, unit);
    // The pen is 2 wide and reaches 1 to each side of its path, so this inset keeps the ring's
    // outer edge inside the square.
    const QRectF path = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);

    QColor track = labelColor;
    track.setAlphaF(0.3f);
    painter.setPen(QPen(track, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(path);

    // At zero nothing may be drawn, because the round caps would leave a dot at the top.
    if (fraction > 0) {
        QPen arc(arcColor(labelColor), 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at 90 * 16, the top, and its negative span runs clockwise: a fraction of 0.25
        // gives -1440, a quarter turn. A full ring is a plain ellipse, without ends or caps.
        if (fraction >= 1)
            painter.drawEllipse(path);
        else
            painter.drawArc(path, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
    }

    // Ends the scaled coordinates; the mark below is placed in those of `bounds`, so its side is
    // multiplied by `unit` itself.
    painter.restore();

    // The mark is drawn at the target's own size, not scaled up from a small raster.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = bounds.center();
    const qreal markSide = 10 * unit;
    // The brand's mark takes the label colour and keeps its own shape and transparency.
    const QRectF markRect(centre.x() - markSide / 2, centre.y() - markSide / 2, markSide, markSide);
    if (!kit::drawSymbol(painter, brandAsset, markRect, labelColor))
        kit::drawSymbol(painter, sparkles, markRect, labelColor);
    painter.restore();
}

// `pixels` counts device pixels, while the drawing is in points: 36 pixels at a ratio of 2 give an
// 18-point square. The ratio has to be set before the painter is opened, and the fill is needed
// because a new QImage holds undefined pixels.
QImage PlanUsageGauge::image(int pixels, const QColor& labelColor, qreal devicePixelRatio) const
{
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&result);
    draw(painter, QRectF(0, 0, pixels / devicePixelRatio, pixels / devicePixelRatio), labelColor);
    return result;
}

QIcon PlanUsageGauge::trayIcon() const
{
    // The callback owns a copy, so it does not depend on this gauge still existing when it runs.
    const PlanUsageGauge gauge = *this;
    return kit::trayTileIcon(
        [gauge](QPainter& painter, const QRectF& rect, const QColor& color) { gauge.draw(painter, rect, color); });
}

namespace PlanUsageTexts {

QString percentText(double percent, const QLocale& locale)
{
    // The locale's own percent pattern: German reads 42 %, Turkish %42, not always 42%.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toLatin1();
    if (UNumberFormat* format = unum_open(UNUM_PERCENT, nullptr, 0, name.constData(), nullptr, &status);
        U_SUCCESS(status)) {
        unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, 0);
        unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        UChar text[64];
        // ICU's percent style multiplies by 100, hence the division: 42.4 goes in as 0.424 and
        // comes out as 42 with the sign.
        const int32_t length = unum_formatDouble(format, percent / 100, text, 64, nullptr, &status);
        unum_close(format);
        if (U_SUCCESS(status) && length <= 64)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
    }
    return locale.toString(percent, 'f', 0) + locale.percent();
}

QString remainingText(double seconds, const QLocale& locale)
{
    double whole = std::trunc(seconds);
    // Written as a negation so that NaN also ends up at one minute, along with zero and negative
    // values.
    if (!(whole >= 61))
        whole = 60;
    // The cap keeps huge or infinite values within qint64, where the conversion would otherwise be
    // undefined. For 192600 s the units are 2 days, 5 hours and 30 minutes, and the text is "2d
    // 5h": `add` takes no third part, so the calls must run from the largest unit down.
    const auto total = static_cast<qint64>(std::min(whole, 9.0e15));
    const qint64 days = total / 86400;
    const qint64 hours = total % 86400 / 3600;
    const qint64 minutes = total % 3600 / 60;
    QStringList parts;
    const auto add = [&](qint64 value, const char* pattern) {
        if (value > 0 && parts.size() < 2)
            parts << tr(pattern).arg(locale.toString(value));
    };
    // Units of zero are left out before the two are taken: two days and five minutes is 2d 5m.
    add(days, "%1d");
    add(hours, "%1h");
    add(minutes, "%1m");
    return parts.join(QLatin1Char(' '));
}

QString resetText(WallTime moment, WallTime now, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime when = toDateTime(moment, zone);
    const QDateTime current = toDateTime(now, zone);
    // The locale arranges the fields it is given (order, separators, its 12- or 24-hour clock).
    if (when.date() == current.date())
        return localizedMoment(when, zone, locale, u"jmm").value_or(locale.toString(when, locale.timeFormat(QLocale::ShortFormat)));
    // Past moments give a negative difference and also land here. The day is compared first, by
    // calendar: at 23:50 a reset 20 minutes away is already tomorrow and gets its weekday. Exactly
    // seven days ahead shows the date.
    if (moment - now < std::chrono::seconds(604800))
        return localizedMoment(when, zone, locale, u"EEEjmm")
            .value_or(locale.toString(when, QStringLiteral("ddd ") + locale.timeFormat(QLocale::ShortFormat)));
    return localizedMoment(when, zone, locale, u"dMMM").value_or(locale.toString(when, QStringLiteral("d MMM")));
}

} // namespace PlanUsageTexts

} // namespace kv
