/*
 * Turns two kinds of JSON answer into usage windows, a plan title and, for Codex, a reset credit.
 * Claude's text goes through claudeReading, which picks the line that answers the request, to
 * claudeUsage, which builds each window with claudeWindow. A Codex result goes through
 * codexRateLimits, which gathers and orders the snapshots and has codexWindows read them. Both
 * paths look fields up through the same typed helpers, where a missing field and one of the wrong
 * type look alike, so a bad entry is dropped without losing its neighbours.
 */
#include "ai/usage/plan_usage_readers.h"

#include "ai/agents/agent_json.h"
#include "ai/agents/installed_ai.h"
#include "core/localized_text.h"

#include <QDate>
#include <QtGlobal>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::PlanUsageReaders {

namespace {

constexpr double weekSeconds = 604800;

// The result points into `object`, which must outlive it. Null covers both a value that is no
// object and a missing key, and the helpers below accept null, so lookups can be nested without
// checks in between.
const JSONValue* member(const JSONValue& object, const char* name)
{
    if (object.kind() != JSONValue::Kind::object)
        return nullptr;
    const auto& members = object.toObject();
    auto found = members.find(QString::fromLatin1(name));
    return found == members.end() ? nullptr : &found->second;
}

bool isObject(const JSONValue* value)
{
    return value && value->kind() == JSONValue::Kind::object;
}

// Rejecting infinities and NaN here matters to the callers: std::clamp would pass NaN through, and
// the later casts to integers need a finite value.
std::optional<double> finiteNumber(const JSONValue* value)
{
    if (!value || value->kind() != JSONValue::Kind::number || !std::isfinite(value->toNumber()))
        return std::nullopt;
    return value->toNumber();
}

// Nothing is converted: a number or boolean in a text field gives no string rather than its
// printed form.
std::optional<QString> string(const JSONValue* value)
{
    if (!value || value->kind() != JSONValue::Kind::string)
        return std::nullopt;
    return value->toString();
}

// Keeps a share within what a meter can show: 140 becomes 100 and -3 becomes 0. The value must be
// finite already.
double clampPercent(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

// Only spaces and tabs go; other white space stays part of the text. For all-blank text `start`
// reaches `end`, the second loop does not run and the slice is empty.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto space = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && space(text.at(start)))
        ++start;
    while (end > start && space(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// A moment the clock can hold (about the years 1678 to 2261); a reset time beyond it is none
// rather than a date wrapped round to somewhere else.
std::optional<WallTime> epochTime(double seconds)
{
    // The largest tick count times the length of a tick gives the range in seconds; for 64-bit
    // nanoseconds that is about 9.2e9.
    constexpr double limit = static_cast<double>(std::numeric_limits<WallTime::rep>::max())
        * WallTime::period::num / WallTime::period::den;
    // The comparison is strict because a 64-bit maximum rounds up to 2^63 as a double, so a value
    // equal to the limit would already overflow the cast below.
    if (!std::isfinite(seconds) || !(std::abs(seconds) < limit))
        return std::nullopt;
    return WallTime {} + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
}

// The utilization is required and is already a percentage, so 42.4 stays 42.4. The reset time is
// optional: when it is missing, not a string or unreadable, the window is kept without one.
std::optional<PlanUsage::Window> claudeWindow(const JSONValue* limit, QString id, QString title, double duration)
{
    if (!isObject(limit))
        return std::nullopt;
    const std::optional<double> utilization = finiteNumber(member(*limit, "utilization"));
    if (!utilization)
        return std::nullopt;
    PlanUsage::Window window {std::move(id), std::move(title), clampPercent(*utilization), duration, std::nullopt};
    if (const std::optional<QString> resets = string(member(*limit, "resets_at")))
        window.resetsAt = parseResetTime(*resets);
    return window;
}

} // namespace

bool claudeUsageAnswered(const QString& output)
{
    // Text after the last line feed may still be arriving, so it is left out of the search. This
    // is a plain text search, not a parse: a line that merely mentions the id counts, and
    // claudeReading decides later what the output means.
    const qsizetype lastFeed = output.lastIndexOf(QLatin1Char('\n'));
    if (lastFeed < 0)
        return false;
    return QStringView(output).first(lastFeed).contains(QLatin1String(claudeUsageRequestID));
}

PlanUsageReading claudeReading(const QString& output)
{
    // Lines end at "\n" only: a JSON string may hold U+2028 and the like.
    for (const QString& line : agentOutputLines(output)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // Output can hold lines that are not JSON objects; they are passed over and do not spoil
        // the reading.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const JSONValue value = JSONValue::fromQJsonDocument(document);
        const std::optional<QString> type = string(member(value, "type"));
        const JSONValue* response = member(value, "response");
        // An absent type is an empty optional, which never equals the text, so it is skipped like
        // a wrong one.
        if (type != QLatin1String("control_response") || !isObject(response))
            continue;
        if (string(member(*response, "request_id")) != QLatin1String(claudeUsageRequestID))
            continue;
        const JSONValue* usage = member(*response, "response");
        // The first line with the right id settles the reading, even when its inner response is
        // unusable. Later answers are not looked at.
        return isObject(usage) ? claudeUsage(*usage) : PlanUsageReading::failed();
    }
    return PlanUsageReading::failed();
}

// The order of the checks separates the two outcomes without usage. An empty object or an
// availability flag that is not true means unavailable; a true flag with no readable window means
// failed.
PlanUsageReading claudeUsage(const JSONValue& usage)
{
    if (usage.kind() != JSONValue::Kind::object || usage.toObject().empty())
        return PlanUsageReading::unavailable();
    const JSONValue* available = member(usage, "rate_limits_available");
    // Only the JSON boolean true passes; the string "true" counts as unavailable.
    if (!available || available->kind() != JSONValue::Kind::boolean || !available->toBool())
        return PlanUsageReading::unavailable();
    const JSONValue* limits = member(usage, "rate_limits");
    if (!isObject(limits))
        return PlanUsageReading::failed();

    std::vector<PlanUsage::Window> windows;
    // Adds a window if there is one and tells whether it did. Moving the content out leaves the
    // optional engaged, so has_value() is still true after the push.
    const auto add = [&](std::optional<PlanUsage::Window> window) {
        if (window)
            windows.push_back(std::move(*window));
        return window.has_value();
    };
    // The same length in two units: the title takes 300 minutes, the duration 18000 seconds.
    add(claudeWindow(member(*limits, "five_hour"), QStringLiteral("five_hour"), PlanUsage::windowTitle(300), 18000));
    add(claudeWindow(member(*limits, "seven_day"), QStringLiteral("seven_day"), tr("Weekly"), weekSeconds));

    // Lower-case names of the scoped models that really gave a window. The fixed limits below
    // consult it to avoid showing a model twice.
    std::vector<QString> scopedNames;
    if (const JSONValue* scoped = member(*limits, "model_scoped"); scoped && scoped->kind() == JSONValue::Kind::array) {
        for (const JSONValue& entry : scoped->toArray()) {
            if (entry.kind() != JSONValue::Kind::object)
                continue;
            const QString name = trimSpacesAndTabs(string(member(entry, "display_name")).value_or(QString()));
            if (name.isEmpty())
                continue;
            const QString lower = name.toLower();
            // A name is noted only when its window was added, so a scoped entry without a
            // utilization does not hide the fixed limit. Two entries with the same name are both
            // kept and share an id such as "model:opus".
            if (add(claudeWindow(&entry, QStringLiteral("model:") + lower, tr("%1 weekly").arg(name), weekSeconds)))
                scopedNames.push_back(lower);
        }
    }
    const std::pair<const char*, const char*> fixed[] = {{"seven_day_opus", "Opus"}, {"seven_day_sonnet", "Sonnet"}};
    for (const auto& [key, name] : fixed) {
        const QString lowerName = QString::fromLatin1(name).toLower();
        // The whole name must match: a scoped "Opus" hides the fixed Opus limit, but a longer name
        // that merely contains it does not.
        if (std::find(scopedNames.begin(), scopedNames.end(), lowerName) != scopedNames.end())
            continue;
        add(claudeWindow(member(*limits, key), QString::fromLatin1(key), tr("%1 weekly").arg(QString::fromLatin1(name)),
                         weekSeconds));
    }
    if (windows.empty())
        return PlanUsageReading::failed();
    PlanUsage result;
    result.plan = InstalledAIAccount::planTitle(string(member(usage, "subscription_type")));
    result.windows = std::move(windows);
    return PlanUsageReading::of(std::move(result));
}

std::optional<WallTime> parseResetTime(const QString& text)
{
    // Group 7 is the Z, group 8 the sign, groups 9 and 10 the offset's hours and minutes. The
    // fraction has no group, so it is accepted and dropped.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.\\d+)?(?:(Z)|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks only digit counts; this turns away well-formed impossibilities such as 30
    // February or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    qint64 offset = 0;
    if (match.capturedView(7).isEmpty()) {
        if (number(9) > 23 || number(10) > 59)
            return std::nullopt;
        // The offset is how far local time runs ahead of UTC, so it is subtracted below: 01:00 at
        // +0100 is 3600 - 3600, midnight UTC.
        offset = (number(9) * 3600 + number(10) * 60) * (match.capturedView(8) == QLatin1String("-") ? -1 : 1);
    }
    // Counting whole days by Julian day keeps the machine's time zone out of the result.
    const qint64 epochSeconds = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400
        + time.msecsSinceStartOfDay() / 1000 - offset;
    return epochTime(static_cast<double>(epochSeconds));
}

std::vector<PlanUsage::Window> codexWindows(const QString& limitID, const JSONValue& snapshot)
{
    std::optional<QString> prefix;
    // Windows of the "codex" limit keep plain titles. Others are prefixed with their limit name
    // or, without one, their id, so equal windows can be told apart.
    if (limitID != QLatin1String("codex"))
        prefix = string(member(snapshot, "limitName")).value_or(limitID);
    std::vector<PlanUsage::Window> windows;
    // Marked for the catalogue: they reach tr() through a variable, where lupdate cannot see them.
    const std::pair<const char*, const char*> parts[] = {{"primary", QT_TRANSLATE_NOOP("Kestrova", "Primary window")},
                                                         {"secondary", QT_TRANSLATE_NOOP("Kestrova", "Secondary window")}};
    for (const auto& [name, fallbackTitle] : parts) {
        const JSONValue* part = member(snapshot, name);
        if (!isObject(part))
            continue;
        const std::optional<double> used = finiteNumber(member(*part, "usedPercent"));
        if (!used)
            continue;
        PlanUsage::Window window;
        window.id = limitID + QLatin1Char('/') + QString::fromLatin1(name);
        window.usedPercent = clampPercent(*used);
        window.title = tr(fallbackTitle);
        if (const std::optional<double> minutes = finiteNumber(member(*part, "windowDurationMins"))) {
            // Part minutes are cut off before use: 90.9 gives 90 minutes, so 5400 seconds, while
            // 0.5 gives 0 and the window keeps its fallback title and no duration.
            const double whole = std::trunc(*minutes);
            // Seconds that do not fit a 64-bit count are no duration at all.
            if (whole > 0 && whole * 60 < 9.2e18) {
                window.duration = whole * 60;
                window.title = PlanUsage::windowTitle(static_cast<std::int64_t>(whole));
            }
        }
        if (prefix)
            window.title = *prefix + QStringLiteral(" \u00b7 ") + window.title;
        // Zero and negative values count as no reset time, not as a moment in or before 1970.
        if (const std::optional<double> resets = finiteNumber(member(*part, "resetsAt")); resets && *resets > 0)
            window.resetsAt = epochTime(*resets);
        windows.push_back(std::move(window));
    }
    return windows;
}

// Windows decide whether there is a result at all; a plan or a credit alone gives nothing. The
// plan comes from the first snapshot after sorting, and the others are not asked when it names
// none.
std::optional<PlanUsage> codexRateLimits(const JSONValue& result, const ChatGPTPlanTitle& planTitle)
{
    std::vector<std::pair<QString, JSONValue>> snapshots;
    if (const JSONValue* byID = member(result, "rateLimitsByLimitId"); isObject(byID))
        for (const auto& [id, snapshot] : byID->toObject())
            if (snapshot.kind() == JSONValue::Kind::object)
                snapshots.emplace_back(id, snapshot);
    // The single snapshot is used only when the map gave no object. It takes the id "codex", so
    // its windows get the same ids and plain titles as that entry of the map.
    if (snapshots.empty())
        if (const JSONValue* single = member(result, "rateLimits"); isObject(single))
            snapshots.emplace_back(QStringLiteral("codex"), *single);
    // Puts "codex" first and the rest in id order: b, a, codex becomes codex, a, b.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
        const bool aCodex = a.first == QLatin1String("codex");
        const bool bCodex = b.first == QLatin1String("codex");
        if (aCodex != bCodex)
            return aCodex;
        return a.first < b.first;
    });
    PlanUsage usage;
    for (const auto& [id, snapshot] : snapshots)
        for (PlanUsage::Window& window : codexWindows(id, snapshot))
            usage.windows.push_back(std::move(window));
    if (usage.windows.empty())
        return std::nullopt;
    // After the sort the Codex snapshot, when there is one, is first.
    if (const std::optional<QString> planType = string(member(snapshots.front().second, "planType")); planType && planTitle)
        usage.plan = planTitle(*planType);
    usage.resetCredit = codexResetCredit(result);
    return usage;
}

// The count must be a positive whole number, and one listed credit must pass every test. The count
// returned is the total available, not a property of the chosen credit.
std::optional<PlanUsage::ResetCredit> codexResetCredit(const JSONValue& result, const std::optional<QString>& creditID)
{
    const JSONValue* credits = member(result, "rateLimitResetCredits");
    if (!isObject(credits) || credits->toObject().empty())
        return std::nullopt;
    const std::optional<double> count = finiteNumber(member(*credits, "availableCount"));
    // Exactly a 64-bit integer: 2^63 itself is already out of range.
    if (!count || std::trunc(*count) != *count || *count <= 0 || *count >= 9223372036854775808.0)
        return std::nullopt;
    const JSONValue* list = member(*credits, "credits");
    if (!list || list->kind() != JSONValue::Kind::array)
        return std::nullopt;
    for (const JSONValue& credit : list->toArray()) {
        if (credit.kind() != JSONValue::Kind::object)
            continue;
        const std::optional<QString> id = string(member(credit, "id"));
        if (string(member(credit, "status")) != QLatin1String("available")
            || string(member(credit, "resetType")) != QLatin1String("codexRateLimits") || !id || id->isEmpty())
            continue;
        // When a particular credit is asked for, another usable one is not offered in its place.
        if (creditID && *id != *creditID)
            continue;
        return PlanUsage::ResetCredit {*id, static_cast<std::int64_t>(*count)};
    }
    return std::nullopt;
}

} // namespace kv::PlanUsageReaders
