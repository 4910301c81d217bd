/*
 * Turns written timestamps into seconds since the Unix epoch and supplies the factor for going
 * back from seconds to a Unix unit. The ISO reader passes text through a cheap shape test, then a
 * strict pattern, then range and calendar checks before doing arithmetic. The Unix reader splits a
 * short phrase into words and accepts a few fixed layouts. Both return an empty result for input
 * they do not accept, so a caller can try another reading. The one piece of lasting state is the
 * compiled pattern, which is built on first use.
 */
#include "calculator/timestamps.h"

#include "platform/numbers.h"

#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kv::calc::CalcTimestamps {

namespace {

const QRegularExpression* isoTimestampPattern()
{
    // Compiled once; a pattern that failed to compile stays empty and every reading fails.
    static const QRegularExpression* pattern = [] {
        auto* re = new QRegularExpression(
            QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[tT](\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?([zZ]|[+-]\d{2}:\d{2})$)"));
        if (!re->isValid()) {
            delete re;
            return static_cast<QRegularExpression*>(nullptr);
        }
        return re;
    }();
    return pattern;
}

// The words are views into `text`, so they must not outlive it. Runs of spaces yield no empty
// words.
std::vector<std::string_view> timestampWords(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop goes one step past the end so that the last word is closed like the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            if (i > start)
                out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool isTimestampWord(std::string_view w)
{
    return w == "unix" || w == "timestamp";
}

} // namespace

bool looksLikeISODate(std::string_view text)
{
    // The size is tested first, which keeps the read at offset 10 in bounds. Twenty bytes is the
    // shortest full form, such as "2024-03-05T14:30:00Z".
    return text.size() >= 20 && (text[10] == 'T' || text[10] == 't');
}

std::optional<double> isoDate(std::string_view text)
{
    if (!looksLikeISODate(text))
        return std::nullopt;
    const QRegularExpression* re = isoTimestampPattern();
    if (!re)
        return std::nullopt;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const auto m = re->match(s);
    // In this pattern language "$" also matches before a final newline, so the matched length is
    // compared with the whole text to refuse such input.
    if (!m.hasMatch() || m.capturedStart(0) != 0 || m.capturedLength(0) != s.size())
        return std::nullopt;
    int parts[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        parts[i] = m.captured(i + 1).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const int year = parts[0], month = parts[1], day = parts[2], hour = parts[3], minute = parts[4], second = parts[5];
    if (year < 1 || year > 9999 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    long long offset = 0;
    const QString zone = m.captured(8);
    // A lone "Z" is one character long and leaves the offset at zero. "+05:30" gives 19800
    // seconds.
    if (zone.size() > 1) {
        const QStringList pieces = zone.mid(1).split(u':', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            return std::nullopt;
        bool okH = false, okM = false;
        const int zh = pieces[0].toInt(&okH), zm = pieces[1].toInt(&okM);
        if (!okH || !okM || zh < 0 || zh > 23 || zm < 0 || zm > 59)
            return std::nullopt;
        offset = zh * 3600LL + zm * 60LL;
        if (zone[0] == u'-')
            offset = -offset;
    }
    // A date that does not exist (2023-02-30, month 13) is refused rather than rolled over.
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
    if (!ymd.ok())
        return std::nullopt;
    const long long days = std::chrono::sys_days{ymd}.time_since_epoch().count();
    // The offset is subtracted because local time runs ahead of UTC by that amount: 14:30 at
    // +05:30 is 09:00 UTC.
    double seconds = double(days * 86400LL + hour * 3600LL + minute * 60LL + second - offset);
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty()) {
        const std::string f = fraction.toStdString();
        if (const auto v = kv::parseDouble(f))
            seconds += *v;
    }
    return seconds;
}

std::optional<double> unixDate(std::string_view text)
{
    if (text.find("unix") == std::string_view::npos && text.find("timestamp") == std::string_view::npos)
        return std::nullopt;
    const auto words = timestampWords(text);
    if (words.size() != 2 && words.size() != 3)
        return std::nullopt;
    std::string_view number;
    // The keyword may come before or after the number, but a unit is accepted only as the third
    // word.
    if (isTimestampWord(words[0]))
        number = words[1];
    else if (isTimestampWord(words[1]))
        number = words[0];
    else
        return std::nullopt;
    bool millis = false;
    if (words.size() == 3) {
        if (words[2] == "ms" || words[2] == "milliseconds")
            millis = true;
        else if (!(words[2] == "s" || words[2] == "seconds"))
            return std::nullopt;
    }
    auto value = kv::parseDouble(number);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    double seconds = millis ? *value / 1000 : *value;
    // The range is tested after scaling, so milliseconds and seconds share the same limits. The
    // lower limit is accepted and the upper one is refused.
    if (seconds < -62135596800.0 || seconds >= 253402300800.0)
        return std::nullopt;
    return seconds;
}

// Phrases must match whole and in lower case. Multiply seconds by the result: 5 seconds in "unix
// ms" is 5000.
std::optional<double> unitFactor(std::string_view phrase)
{
    if (phrase == "unix" || phrase == "timestamp" || phrase == "unix timestamp" || phrase == "unix s" || phrase == "unix seconds")
        return 1.0;
    if (phrase == "unix ms" || phrase == "unix milliseconds" || phrase == "timestamp ms" || phrase == "timestamp milliseconds")
        return 1000.0;
    return std::nullopt;
}

} // namespace kv::calc::CalcTimestamps
