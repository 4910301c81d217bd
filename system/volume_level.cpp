/*
 * Formats a level as per cent through the kit and parses text back into a level from 0 to 1,
 * returning none for text that is not wholly a number in range.
 */
#include "system/volume_level.h"

#include "palette/kit/volume_text.h"

#include <charconv>
#include <cmath>

namespace kv {
namespace {

bool isHorizontalSpace(QChar c)
{
    // Tab is a control character in Unicode, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString volumePercentText(const QLocale& locale, double level)
{
    return kit::volumePercentText(locale, level);
}

std::optional<double> parseVolumeLevel(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    QString rest = text.mid(begin, end - begin);
    // Only one sign goes, and no space before it: "50 %" leaves "50 ", which fails below at stop
    // != last.
    if (rest.endsWith(u'%'))
        rest.chop(1);
    const QByteArray bytes = rest.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // Plain decimal digits only: hexadecimal, "inf" and "nan" are not levels.
    const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error != std::errc() || stop != last || std::isnan(value) || value < 0 || value > 100)
        return std::nullopt;
    return value / 100;
}

} // namespace kv
