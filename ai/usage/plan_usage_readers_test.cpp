/*
 * Checks both readers on JSON text: a recorded Claude output and small literals for Claude,
 * literals alone for Codex. The helpers turn text into JSONValue, seconds into WallTime and a
 * window list into one string, so that a single comparison covers the order, ids, titles and
 * percentages. Tables of rows cover the choice between usage, unavailable and failed, and the
 * limits of the number and date parsing.
 */
#include "ai/usage/plan_usage_readers.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace PlanUsageReaders;

// The text must be valid JSON: fromJson gives a null document for anything else, and no error is
// raised here.
JSONValue json(const char* text)
{
    return JSONValue::fromQJsonDocument(QJsonDocument::fromJson(QByteArray(text)));
}

// Builds the expected moment from whole seconds without going through the reader's own conversion,
// so the two can be compared.
WallTime utc(qint64 epochSeconds)
{
    return WallTime {} + std::chrono::seconds(epochSeconds);
}

// Gives "id=title@percent" for each window, joined by "|", for example "codex/primary=5-hour@12".
// A window that is missing, extra or out of order changes the string.
QString titlesAndIDs(const std::vector<PlanUsage::Window>& windows)
{
    QStringList parts;
    for (const PlanUsage::Window& window : windows)
        parts << window.id + QLatin1Char('=') + window.title + QLatin1Char('@') + QString::number(window.usedPercent);
    return parts.join(QLatin1Char('|'));
}

TEST(ClaudeUsageReader, GoldenOutput)
{
    // KV_USAGE_TESTDATA must be a macro that expands to a string literal, since it is joined to
    // the file name at compile time.
    QFile file(QStringLiteral(KV_USAGE_TESTDATA "/claude_usage_output.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(file.readAll());
    const PlanUsageReading reading = claudeReading(output);
    ASSERT_EQ(reading.kind, PlanUsageReading::Kind::usage);
    // The reference is taken only after the assertion on the kind, which ends the test before an
    // empty usage could be dereferenced.
    const PlanUsage& usage = *reading.usage;
    EXPECT_EQ(usage.plan, QStringLiteral("Max"));
    // The ids show where each window came from: "model:opus" from the scoped list,
    // "seven_day_sonnet" from the fixed key because no scoped entry had that name.
    EXPECT_EQ(titlesAndIDs(usage.windows),
              QStringLiteral("five_hour=5-hour@42.4|seven_day=Weekly@100|model:opus=Opus weekly@0|"
                             "seven_day_sonnet=Sonnet weekly@12.5"));
    EXPECT_EQ(usage.windows[0].resetsAt, utc(1760119200));
    EXPECT_EQ(usage.windows[0].duration, 18000);
    EXPECT_EQ(usage.windows[1].resetsAt, utc(1760427000));
    // The window itself survives; only its reset time is dropped, because the reader takes strings
    // there.
    EXPECT_EQ(usage.windows[2].resetsAt, std::nullopt) << "a number is no reset time";
    EXPECT_EQ(usage.windows[3].resetsAt, std::nullopt);
    EXPECT_EQ(usage.windows[3].duration, 604800);
    EXPECT_FALSE(usage.resetCredit);

    // The answer as the last line without its line feed is still read once the read ends.
    EXPECT_EQ(claudeReading(output.trimmed()).kind, PlanUsageReading::Kind::usage);
}

TEST(ClaudeUsageReader, StopTest)
{
    const QString answer =
        QStringLiteral(R"({"type":"control_response","response":{"request_id":"kestrova-usage","response":{}}})");
    EXPECT_FALSE(claudeUsageAnswered(QString()));
    // The answer is whole but has no line feed yet, so reading must go on; the next line adds the
    // feed and nothing else.
    EXPECT_FALSE(claudeUsageAnswered(QStringLiteral("{\"type\":\"system\"}\n") + answer));
    EXPECT_TRUE(claudeUsageAnswered(QStringLiteral("{\"type\":\"system\"}\n") + answer + QLatin1Char('\n')));
    // Any complete line with the id is enough to stop, even one that is not JSON.
    EXPECT_TRUE(claudeUsageAnswered(QStringLiteral("echo kestrova-usage\n")));
}

TEST(ClaudeUsageReader, Decisions)
{
    struct Row {
        const char* name;
        const char* output;
        PlanUsageReading::Kind kind;
    };
    using K = PlanUsageReading::Kind;
    // In the second row the control response has no request id, so it is passed over. In the
    // third, the first matching line fails the reading although the next one holds a usable
    // window.
    const Row rows[] = {
        {"nothing", "", K::failed},
        {"only other messages", "{\"type\":\"system\"}\n{\"type\":\"control_response\",\"response\":{}}\n", K::failed},
        {"inner response a string decides even with a later answer",
         "{\"type\":\"control_response\",\"response\":{\"request_id\":\"kestrova-usage\",\"response\":\"no\"}}\n"
         "{\"type\":\"control_response\",\"response\":{\"request_id\":\"kestrova-usage\",\"response\":"
         "{\"rate_limits_available\":true,\"rate_limits\":{\"five_hour\":{\"utilization\":1}}}}}\n",
         K::failed},
        {"empty usage object",
         "{\"type\":\"control_response\",\"response\":{\"request_id\":\"kestrova-usage\",\"response\":{}}}\n",
         K::unavailable},
        {"a JSON string holding U+2028 stays one line",
         "{\"type\":\"control_response\",\"response\":{\"request_id\":\"kestrova-usage\",\"response\":"
         "{\"subscription_type\":\"pro\u2028x\",\"rate_limits_available\":true,"
         "\"rate_limits\":{\"five_hour\":{\"utilization\":1}}}}}\r\n",
         K::usage},
    };
    // The row's name is printed on failure, since the kinds alone would not tell which output was
    // read. Decoding as UTF-8 is what turns the bytes of U+2028 into one character.
    for (const Row& row : rows)
        EXPECT_EQ(claudeReading(QString::fromUtf8(row.output)).kind, row.kind) << row.name;
}

TEST(ClaudeUsageReader, UsageObjects)
{
    using K = PlanUsageReading::Kind;
    // The flag wins over the data: a readable five-hour window is ignored when the limits are said
    // not to be available.
    EXPECT_EQ(claudeUsage(json(R"({"rate_limits_available":false,"rate_limits":{"five_hour":{"utilization":1}}})")).kind,
              K::unavailable);
    EXPECT_EQ(claudeUsage(json(R"({"rate_limits_available":"true","rate_limits":{}})")).kind, K::unavailable);
    // Available limits without a single window are a failure, not an absence, unlike the two cases
    // above.
    EXPECT_EQ(claudeUsage(json(R"({"rate_limits_available":true,"rate_limits":{}})")).kind, K::failed);
    EXPECT_EQ(claudeUsage(json(R"({"rate_limits_available":true})")).kind, K::failed);

    // Scoped entries keep array order and share ids when their names do; Opus from the scoped list
    // replaces the fixed Opus limit.
    const PlanUsageReading scoped = claudeUsage(json(R"({"rate_limits_available":true,"subscription_type":"  ",
        "rate_limits":{"model_scoped":[{"display_name":"Opus","utilization":1},{"display_name":"Opus","utilization":2}],
        "seven_day_opus":{"utilization":3},"seven_day":{"utilization":4}}})"));
    ASSERT_EQ(scoped.kind, K::usage);
    // A subscription type of blanks only gives no plan rather than an empty title.
    EXPECT_EQ(scoped.usage->plan, std::nullopt);
    // The weekly window comes first although it is last in the JSON, because the reader asks for
    // its keys in a set order. The fixed Opus value 3 is nowhere in the list.
    EXPECT_EQ(titlesAndIDs(scoped.usage->windows),
              QStringLiteral("seven_day=Weekly@4|model:opus=Opus weekly@1|model:opus=Opus weekly@2"));

    const PlanUsageReading pro = claudeUsage(
        json(R"({"rate_limits_available":true,"subscription_type":"claude pro","rate_limits":{"seven_day_opus":{"utilization":3}}})"));
    EXPECT_EQ(pro.usage->plan, QStringLiteral("Pro"));
    // With no scoped list the fixed key is read, and the window takes that key as its id.
    EXPECT_EQ(titlesAndIDs(pro.usage->windows), QStringLiteral("seven_day_opus=Opus weekly@3"));
}

TEST(ClaudeUsageReader, ResetTimes)
{
    EXPECT_EQ(parseResetTime(QStringLiteral("1970-01-02T00:00:00Z")), utc(86400));
    // One o'clock at an hour ahead of UTC is midnight UTC, so this and the next line name the same
    // moment as the first.
    EXPECT_EQ(parseResetTime(QStringLiteral("1970-01-02T01:00:00+0100")), utc(86400));
    EXPECT_EQ(parseResetTime(QStringLiteral("1970-01-01T23:00:00-01:00")), utc(86400));
    // The quarter second is dropped, not rounded or kept.
    EXPECT_EQ(parseResetTime(QStringLiteral("1970-01-02T00:00:00.250Z")), utc(86400));
    // The cases fail at different steps: the pattern refuses the first four, the date check 30
    // February, the time check hour 25, and the clock's range the year 9999.
    for (const char* bad : {"", "next week", "1970-01-02 00:00:00Z", "1970-01-02T00:00:00", "1970-02-30T00:00:00Z",
                            "1970-01-02T25:00:00Z", "9999-12-31T00:00:00Z"})
        EXPECT_EQ(parseResetTime(QString::fromLatin1(bad)), std::nullopt) << bad;
    // A far date that still fits: 7258118400 seconds is below the limit of about 9.2e9 for a
    // nanosecond clock.
    EXPECT_EQ(parseResetTime(QStringLiteral("2200-01-01T00:00:00Z")), utc(7258118400));
}

// Wrapping the plan id makes it visible that the title came through the callback and was not
// copied from the JSON.
QString planTitle(const QString& planType)
{
    return QStringLiteral("Title(") + planType + QLatin1Char(')');
}

TEST(CodexUsageReader, RateLimits)
{
    // The second window tests two limits at once: 140 percent is cut to 100, and a reset at 0
    // counts as none.
    const std::optional<PlanUsage> single = codexRateLimits(
        json(R"({"rateLimits":{"planType":"plus","primary":{"usedPercent":12,"windowDurationMins":300,"resetsAt":1760000000},
                 "secondary":{"usedPercent":140,"windowDurationMins":10080,"resetsAt":0}}})"),
        planTitle);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->plan, QStringLiteral("Title(plus)"));
    EXPECT_EQ(titlesAndIDs(single->windows), QStringLiteral("codex/primary=5-hour@12|codex/secondary=Weekly@100"));
    EXPECT_EQ(single->windows[0].resetsAt, utc(1760000000));
    EXPECT_EQ(single->windows[1].resetsAt, std::nullopt);
    // 10080 minutes times 60 is 604800 seconds.
    EXPECT_EQ(single->windows[1].duration, 604800);

    // The map is given out of order and with entries to drop: "c" has no used share and "junk" is
    // no object. The 99 percent outside the map must not appear, since the map already gave
    // snapshots.
    const std::optional<PlanUsage> many = codexRateLimits(json(R"({
        "rateLimitsByLimitId":{"b":{"primary":{"usedPercent":1}},"a":{"limitName":"Extra","planType":"pro",
            "primary":{"usedPercent":2,"windowDurationMins":300}},"codex":{"secondary":{"usedPercent":3,"windowDurationMins":90.9}},
            "c":{"primary":{"windowDurationMins":60}},"junk":4},
        "rateLimits":{"primary":{"usedPercent":99}}})"),
                                                           planTitle);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->plan, std::nullopt) << "the Codex snapshot names no plan";
    // Codex leads, then a and b. Only "a" has a limit name; "b" falls back to its id, and without
    // a duration it keeps the "Primary window" title.
    EXPECT_EQ(titlesAndIDs(many->windows),
              QStringLiteral("codex/secondary=90-minute@3|a/primary=Extra \u00b7 5-hour@2|b/primary=b \u00b7 Primary window@1"));

    // A used share given as text is not read, which leaves no window and so no usage.
    EXPECT_FALSE(codexRateLimits(json(R"({"rateLimits":{"primary":{"usedPercent":"5"}}})"), planTitle));
    EXPECT_FALSE(codexRateLimits(json(R"({})"), planTitle));
}

TEST(CodexUsageReader, WindowDurations)
{
    struct Row {
        const char* duration;
        const char* title;
        std::optional<double> seconds;
    };
    // Zero, negative, quoted and missing-after-truncation lengths all fall back to the same title.
    // 1e300 is finite but far past the limit on seconds, so it is refused before the cast to an
    // integer.
    const Row rows[] = {{"10080", "Weekly", 604800},       {"0", "Primary window", std::nullopt},
                        {"-5", "Primary window", std::nullopt}, {"\"60\"", "Primary window", std::nullopt},
                        {"0.5", "Primary window", std::nullopt}, {"1e300", "Primary window", std::nullopt},
                        {"90.9", "90-minute", 5400}};
    for (const Row& row : rows) {
        // The duration is pasted in as raw JSON, which lets a row hold a quoted string as well as
        // a number.
        const QByteArray text = QByteArray(R"({"primary":{"usedPercent":5,"windowDurationMins":)") + row.duration + "}}";
        const auto windows = codexWindows(QStringLiteral("codex"), json(text.constData()));
        // A bad duration must cost only the duration: the window is still there each time.
        ASSERT_EQ(windows.size(), 1u) << row.duration;
        EXPECT_EQ(windows[0].title, QString::fromLatin1(row.title)) << row.duration;
        EXPECT_EQ(windows[0].duration, row.seconds) << row.duration;
    }
    const auto noDuration = codexWindows(QStringLiteral("codex"), json(R"({"secondary":{"usedPercent":5}})"));
    ASSERT_EQ(noDuration.size(), 1u);
    EXPECT_EQ(noDuration[0].title, QStringLiteral("Secondary window"));

    // A reset moment past what the clock holds is no reset time, not one wrapped into the past.
    for (const char* resetsAt : {"1e300", "1e12"}) {
        // 1e12 is an ordinary number of seconds for a double, yet beyond the roughly 9.2e9 a
        // nanosecond clock can hold.
        const QByteArray text = QByteArray(R"({"primary":{"usedPercent":5,"resetsAt":)") + resetsAt + "}}";
        const auto windows = codexWindows(QStringLiteral("codex"), json(text.constData()));
        ASSERT_EQ(windows.size(), 1u) << resetsAt;
        EXPECT_EQ(windows[0].resetsAt, std::nullopt) << resetsAt;
    }
}

TEST(CodexUsageReader, ResetCredits)
{
    const auto credits = [](const char* count, const char* list) {
        // The temporary byte array lives until the end of the full expression, so the pointer is
        // valid while json() reads it.
        return json((QByteArray(R"({"rateLimitResetCredits":{"availableCount":)") + count + R"(,"credits":)" + list + "}}")
                        .constData());
    };
    // The first three entries each break one rule: the status, the type, then the empty id. The
    // last two are usable, which lets the order and the choice by id be tested.
    const char* list = R"([{"id":"used","status":"redeemed","resetType":"codexRateLimits"},
                          {"id":"other","status":"available","resetType":"somethingElse"},
                          {"id":"","status":"available","resetType":"codexRateLimits"},
                          {"id":"c1","status":"available","resetType":"codexRateLimits"},
                          {"id":"c2","status":"available","resetType":"codexRateLimits"}])";
    EXPECT_EQ(codexResetCredit(credits("2", list)), (PlanUsage::ResetCredit {QStringLiteral("c1"), 2}));
    EXPECT_EQ(codexResetCredit(credits("2", list), QStringLiteral("c2")), (PlanUsage::ResetCredit {QStringLiteral("c2"), 2}));
    // The credit exists but is redeemed, so nothing is returned, although c1 and c2 are usable.
    EXPECT_FALSE(codexResetCredit(credits("2", list), QStringLiteral("used")));
    // The count must be a whole positive JSON number within 64 bits; 1e19 is whole but above 2^63,
    // about 9.22e18.
    for (const char* count : {"2.5", "0", "-1", "\"2\"", "1e19"})
        EXPECT_FALSE(codexResetCredit(credits(count, list))) << count;
    EXPECT_FALSE(codexResetCredit(credits("2", "{}")));
    EXPECT_FALSE(codexResetCredit(json(R"({"rateLimitResetCredits":{}})")));

    // A malformed credit leaves the usage itself alone.
    const auto usage = codexRateLimits(
        json(R"({"rateLimits":{"primary":{"usedPercent":5}},"rateLimitResetCredits":{"availableCount":0,"credits":[]}})"),
        planTitle);
    ASSERT_TRUE(usage);
    EXPECT_FALSE(usage->resetCredit);
}

} // namespace
} // namespace kv
