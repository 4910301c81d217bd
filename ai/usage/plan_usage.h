#pragma once
// How much of the user's AI subscription plans is used: one reading per plan (Claude through
// its command-line agent, ChatGPT through Codex), each with its rate-limit windows, and the
// rules the monitor, the alerts, the pin of the tray item and the gauge share. Immutable values
// and pure functions; main thread with their callers.

#include "platform/clock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv {

struct PlanUsage {
    // Declaration order is the order providers are walked everywhere.
    enum class Provider { claude, chatGPT };
    static constexpr std::array<Provider, 2> allProviders {Provider::claude, Provider::chatGPT};
    static QString rawValue(Provider provider);
    static std::optional<Provider> providerFromRawValue(const QString& raw);
    static QString displayName(Provider provider);

    enum class Level { normal, high, critical };
    static Level level(double percent);

    struct Window {
        // Unique within one provider's reading and stable between readings.
        QString id;
        QString title;
        // 0 to 100; readers clamp.
        double usedPercent = 0;
        // Seconds.
        std::optional<double> duration;
        std::optional<WallTime> resetsAt;

        bool operator==(const Window&) const = default;

        // When the window reaches 100 % at the pace seen so far, if that comes before it resets.
        std::optional<WallTime> projectedLimitDate(WallTime now) const;
    };

    // The title of a window of a positive whole number of minutes: "Weekly", "3-day", "5-hour",
    // "90-minute".
    static QString windowTitle(std::int64_t minutes);

    struct ResetCredit {
        QString id;
        std::int64_t availableCount = 1;
        bool operator==(const ResetCredit&) const = default;
    };

    enum class ResetOutcome { reset, alreadyRedeemed, nothingToReset, noCredit };
    static std::optional<ResetOutcome> resetOutcome(const QString& raw);
    static QString message(ResetOutcome outcome);

    struct Alert {
        // None for the "limit reset" notice.
        std::optional<Level> level;
        QString text;
        bool operator==(const Alert&) const = default;
    };
    static std::optional<Alert> alert(Provider provider, const std::optional<PlanUsage>& previous,
                                      const std::vector<Window>& windows);

    std::optional<QString> plan;
    std::vector<Window> windows;
    std::optional<ResetCredit> resetCredit;

    bool operator==(const PlanUsage&) const = default;

    // The first window with exactly this id.
    const Window* window(const QString& id) const;
};

// The outcome of one read.
struct PlanUsageReading {
    enum class Kind { usage, unavailable, failed };
    Kind kind = Kind::failed;
    // Only for `usage`.
    std::optional<PlanUsage> usage;

    static PlanUsageReading of(PlanUsage usage) { return {Kind::usage, std::move(usage)}; }
    static PlanUsageReading unavailable() { return {Kind::unavailable, std::nullopt}; }
    static PlanUsageReading failed() { return {Kind::failed, std::nullopt}; }
    bool operator==(const PlanUsageReading&) const = default;
};

// What the monitor keeps per provider and the views show.
struct PlanUsageEntry {
    std::optional<PlanUsage> usage;
    std::optional<WallTime> updatedAt;
    bool isRefreshing = false;
    bool failed = false;
    bool operator==(const PlanUsageEntry&) const = default;

    static std::map<PlanUsage::Provider, PlanUsage> usages(const std::map<PlanUsage::Provider, PlanUsageEntry>& entries);
};

// Which window the tray item shows: one pinned window, or the most used one.
struct PlanUsagePin {
    // The user-defaults key of the stored form.
    static constexpr char defaultsKey[] = "aiUsageMenuBarPin";

    struct Target {
        PlanUsage::Provider provider;
        PlanUsage::Window window;
        bool operator==(const Target&) const = default;
    };

    // Absent for the automatic pin.
    std::optional<PlanUsage::Provider> provider;
    QString id;

    static PlanUsagePin automatic() { return {}; }
    static PlanUsagePin window(PlanUsage::Provider provider, QString id) { return {provider, std::move(id)}; }
    bool isAutomatic() const { return !provider.has_value(); }
    bool operator==(const PlanUsagePin& other) const
    {
        return provider == other.provider && (isAutomatic() || id == other.id);
    }

    // Unreadable text reads as automatic.
    static PlanUsagePin fromStoredValue(const std::optional<QString>& stored);
    // None for automatic.
    std::optional<QString> storedValue() const;

    std::optional<Target> target(const std::map<PlanUsage::Provider, PlanUsage>& usages) const;
    PlanUsagePin effective(const std::map<PlanUsage::Provider, PlanUsage>& usages) const;
};

} // namespace kv
