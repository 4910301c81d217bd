/*
 * Writes a volume level as a whole per cent through ICU's pattern for the locale, falling back on
 * Qt's digits and sign when ICU gives no format, and picks the speaker symbol for a level.
 */
#include "palette/kit/volume_text.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv::kit {

QString volumePercentText(const QLocale& locale, double level)
{
    const double percent = std::min(level, 1.0) * 100;
    // A level that is not a number passes through std::min unchanged and fails this comparison, so
    // it becomes 0. 0.125 gives 12.5, which rounds to 13.
    const long whole = percent > 0 ? std::lround(percent) : 0;
    // The locale's own per-cent pattern: where the sign goes and what stands between ("50 %",
    // "%50"), which Qt's locale data does not give.
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icu::Locale(name.constData()), status));
    if (format && U_SUCCESS(status)) {
        format->setMaximumFractionDigits(0);
        icu::UnicodeString text;
        // The format multiplies by 100 itself. It gets the rounded value because ICU by default
        // rounds halves to even, which would make 12.5 read as 12.
        format->format(double(whole) / 100.0, text);
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }
    return locale.toString(qlonglong(whole)) + locale.percent();
}

QString volumeSpeakerSymbol(double level)
{
    // Negated so that a level that is not a number also shows the slashed speaker.
    if (!(level > 0))
        return QStringLiteral("speaker.slash.fill");
    return level < 0.5 ? QStringLiteral("speaker.wave.1.fill") : QStringLiteral("speaker.wave.2.fill");
}

} // namespace kv::kit
