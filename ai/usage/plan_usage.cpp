/*
 * Turns rate-limit readings into what the user sees: a level, a projected time of running out, an
 * alert, and the window the tray item shows. The functions keep no state; an alert comes from
 * comparing the previous reading with the new windows, matched by id. A pin is stored as text and
 * resolved against the current readings, and falls back to the most used window when its own is
 * absent.
 */
#include "ai/usage/plan_usage.h"

#include "core/localized_text.h"

#include <QLocale>

#include <cmath>

namespace kv {

namespace {

QString localeInteger(std::int64_t value)
{
    return QLocale().toString(static_cast<qlonglong>(value));
}

double seconds(WallTime time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace

// These strings are the first half of a stored pin. Changing one makes pins saved with it read as
// automatic, and a colon inside one would break the split in fromStoredValue().
QString PlanUsage::rawValue(Provider provider)
{
    return provider == Provider::claude ? QStringLiteral("claude") : QStringLiteral("chatGPT");
}

std::optional<PlanUsage::Provider> PlanUsage::providerFromRawValue(const QString& raw)
{
    for (Provider provider : allProviders)
        if (rawValue(provider) == raw)
            return provider;
    return std::nullopt;
}

QString PlanUsage::displayName(Provider provider)
{
    return provider == Provider::claude ? QStringLiteral("Claude") : QStringLiteral("ChatGPT");
}

// Works on the unrounded percentage: 94.6 is still high, although an alert would print it as 95 %.
PlanUsage::Level PlanUsage::level(double percent)
{
    if (percent >= 95)
        return Level::critical;
    if (percent >= 80)
        return Level::high;
    return Level::normal;
}

// Tests the largest unit first, because a whole number of days is also a whole number of hours:
// 2880 gives "2-day" and not "48-hour", while 1500 is no whole number of days and gives "25-hour".
QString PlanUsage::windowTitle(std::int64_t minutes)
{
    if (minutes == 10080)
        return tr("Weekly");
    if (minutes % 1440 == 0)
        return tr("%1-day").arg(localeInteger(minutes / 1440));
    if (minutes % 60 == 0)
        return tr("%1-hour").arg(localeInteger(minutes / 60));
    return tr("%1-minute").arg(localeInteger(minutes));
}

// Extends the average pace since the window began in a straight line. With 60 % used halfway
// through 18000 seconds, the pace is 60 / 9000 % a second, so the other 40 % takes 6000 seconds
// and ends before the reset 9000 seconds away. With 40 % used it would take 13500 seconds, so
// there is no date.
std::optional<WallTime> PlanUsage::Window::projectedLimitDate(WallTime now) const
{
    // Written as !(x > 0) and not x <= 0 so that a NaN is turned away as well.
    if (!duration || !(*duration > 0) || !resetsAt)
        return std::nullopt;
    const double left = seconds(*resetsAt) - seconds(now);
    double elapsed = (*duration - left) / *duration;
    if (!(elapsed > 0))
        return std::nullopt;
    // Past the reset time the share is held at 1; the projection then lies after the reset and is
    // dropped below. Under a tenth of the window, the first 30 minutes of 5 hours, the pace is not
    // used.
    if (elapsed > 1)
        elapsed = 1;
    else if (elapsed < 0.1)
        return std::nullopt;
    // Zero use would make the rate zero and the division below meaningless; at 100 the limit is
    // already reached.
    if (!(usedPercent > 0 && usedPercent < 100))
        return std::nullopt;
    const double rate = usedPercent / (*duration * elapsed);
    const double projected = seconds(now) + (100 - usedPercent) / rate;
    if (!(projected < seconds(*resetsAt)))
        return std::nullopt;
    return WallTime {} + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(projected));
}

std::optional<PlanUsage::ResetOutcome> PlanUsage::resetOutcome(const QString& raw)
{
    if (raw == QLatin1String("reset"))
        return ResetOutcome::reset;
    if (raw == QLatin1String("alreadyRedeemed"))
        return ResetOutcome::alreadyRedeemed;
    if (raw == QLatin1String("nothingToReset"))
        return ResetOutcome::nothingToReset;
    if (raw == QLatin1String("noCredit"))
        return ResetOutcome::noCredit;
    return std::nullopt;
}

QString PlanUsage::message(ResetOutcome outcome)
{
    switch (outcome) {
    case ResetOutcome::reset:
    case ResetOutcome::alreadyRedeemed:
        return tr("ChatGPT limits reset");
    case ResetOutcome::nothingToReset:
        return tr("Nothing to reset yet");
    // Leaves the switch for the return after it, which also covers a value outside the enum.
    case ResetOutcome::noCredit:
        break;
    }
    return tr("No resets available");
}

std::optional<PlanUsage::Alert> PlanUsage::alert(Provider provider, const std::optional<PlanUsage>& previous,
                                                 const std::vector<Window>& windows)
{
    // The first reading has nothing to compare with, so a window already at 96 % then raises no
    // alert.
    if (!previous)
        return std::nullopt;
    const Window* climbed = nullptr;
    Level climbedLevel = Level::normal;
    const Window* reset = nullptr;
    for (const Window& now : windows) {
        const Window* before = previous->window(now.id);
        if (!before)
            continue;
        const double oldPercent = before->usedPercent;
        const double newPercent = now.usedPercent;
        const Level newLevel = level(newPercent);
        // True when a threshold can still be crossed upwards: from below 80, or from 80 to 95 when
        // the new value reaches 95. So 70 to 85 is high, 85 to 96 critical, and 85 to 90 falls
        // through to the reset test and stays silent.
        if (oldPercent < 95 && (oldPercent < 80 || newPercent >= 95)) {
            if (newLevel == Level::normal)
                continue;
            // The comparison is strict, so the first window listed wins among equals and a
            // critical one replaces a high one.
            if (!climbed || climbedLevel < newLevel) {
                climbed = &now;
                climbedLevel = newLevel;
            }
        } else if (newPercent < oldPercent * 0.5 && !reset) {
            // Reached only from an old value of 80 or more, and the use must fall below half of
            // it: 85 to 40 counts, 85 to 45 doesn't, and 60 to 5 is never announced.
            reset = &now;
        }
    }
    if (climbed) {
        // Halves away from zero, as people round.
        const auto percent = static_cast<std::int64_t>(std::round(climbed->usedPercent));
        return Alert {climbedLevel, tr("%1 %2 limit at %3%")
                                        .arg(displayName(provider), climbed->title, localeInteger(percent))};
    }
    if (reset)
        return Alert {std::nullopt, tr("%1 %2 limit reset").arg(displayName(provider), reset->title)};
    return std::nullopt;
}

// The pointer leads into this reading's own vector, so it is valid only while the reading lives
// and its windows are unchanged.
const PlanUsage::Window* PlanUsage::window(const QString& id) const
{
    for (const Window& window : windows)
        if (window.id == id)
            return &window;
    return nullptr;
}

std::map<PlanUsage::Provider, PlanUsage>
PlanUsageEntry::usages(const std::map<PlanUsage::Provider, PlanUsageEntry>& entries)
{
    std::map<PlanUsage::Provider, PlanUsage> result;
    for (const auto& [provider, entry] : entries)
        if (entry.usage)
            result.emplace(provider, *entry.usage);
    return result;
}

PlanUsagePin PlanUsagePin::fromStoredValue(const std::optional<QString>& stored)
{
    if (!stored)
        return automatic();
    // Splits at the first colon, so an id may contain colons itself: "claude:a:b" gives the id
    // "a:b".
    const qsizetype colon = stored->indexOf(QLatin1Char(':'));
    if (colon < 0)
        return automatic();
    const std::optional<PlanUsage::Provider> provider = PlanUsage::providerFromRawValue(stored->left(colon));
    if (!provider)
        return automatic();
    return window(*provider, stored->mid(colon + 1));
}

std::optional<QString> PlanUsagePin::storedValue() const
{
    if (!provider)
        return std::nullopt;
    return PlanUsage::rawValue(*provider) + QLatin1Char(':') + id;
}

std::optional<PlanUsagePin::Target>
PlanUsagePin::target(const std::map<PlanUsage::Provider, PlanUsage>& usages) const
{
    if (provider) {
        if (auto usage = usages.find(*provider); usage != usages.end())
            if (const PlanUsage::Window* pinned = usage->second.window(id))
                return Target {*provider, *pinned};
    }
    std::optional<Target> most;
    for (PlanUsage::Provider candidate : PlanUsage::allProviders) {
        auto usage = usages.find(candidate);
        if (usage == usages.end())
            continue;
        // A tie keeps the earlier one: with both providers at 50 %, Claude's window is shown.
        for (const PlanUsage::Window& window : usage->second.windows)
            if (!most || window.usedPercent > most->window.usedPercent)
                most = Target {candidate, window};
    }
    return most;
}

// Tells which pin is really in force: automatic while the pinned window is absent, in step with
// the fallback in target(). The pin itself is left alone, so it applies again once its window
// returns.
PlanUsagePin PlanUsagePin::effective(const std::map<PlanUsage::Provider, PlanUsage>& usages) const
{
    if (provider) {
        if (auto usage = usages.find(*provider); usage != usages.end() && usage->second.window(id))
            return *this;
    }
    return automatic();
}

} // namespace kv
