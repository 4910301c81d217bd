/*
 * Checks the version type through its public functions: the accepted grammar, the printed form,
 * order and hashing, JSON, and the version and identifier built into the program. Expected values
 * come from a helper that fills in the numbers directly, so a parser mistake cannot hide on both
 * sides of a comparison. The last test reads the running build instead of fixed input, so it
 * checks shape and not exact values.
 */
#include "core/app_version.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QSet>

namespace kv {
namespace {

AppVersion v(std::int64_t major, std::int64_t minor, std::int64_t patch, std::optional<std::int64_t> beta = {})
{
    return AppVersion {major, minor, patch, beta};
}

TEST(AppVersion, ParsesTheGrammar)
{
    // A row with nullopt must be refused. The two rows with long numbers lie on either side of the
    // 64-bit limit: 9223372036854775807 is the largest that fits.
    struct Case {
        const char* text;
        std::optional<AppVersion> version;
    } cases[] = {
        {"1.2.3", v(1, 2, 3)},
        {" v1.2.3\n", v(1, 2, 3)},
        {"1.2.3-beta.4", v(1, 2, 3, 4)},
        {"01.2.3", v(1, 2, 3)},
        {"9223372036854775807.0.0", v(INT64_MAX, 0, 0)},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"V1.2.3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-rc.1", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3-beta.x", std::nullopt},
        {"1.2.3-beta.4-2", std::nullopt},
        {"1.2.3-beta.2.1", std::nullopt},
        {"1.2. 3", std::nullopt},
        {"12345678901234567890.0.0", std::nullopt},
        {"1.2.\u0663", std::nullopt}, // a digit, but not an ASCII one
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppVersion::parse(QString::fromUtf8(c.text)), c.version) << c.text;
}

TEST(AppVersion, PrintsItsTextForm)
{
    EXPECT_EQ(v(1, 2, 3).description(), QStringLiteral("1.2.3"));
    EXPECT_EQ(v(1, 2, 3, 4).description(), QStringLiteral("1.2.3-beta.4"));
    // The leading zero is lost in parsing, so the printed text differs from the input.
    EXPECT_EQ(AppVersion::parse(u"01.2.3")->description(), QStringLiteral("1.2.3"));
}

TEST(AppVersion, OrdersNumbersAndPutsABetaBeforeItsRelease)
{
    const AppVersion ascending[] = {v(1, 9, 9), v(1, 10, 0), v(1, 10, 1, 1), v(1, 10, 1, 2), v(1, 10, 1),
                                    v(1, 10, 2, 1), v(2, 0, 0, 1), v(2, 0, 0)};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(ascending[i], ascending[i + 1]) << ascending[i].description().toStdString();
        EXPECT_GT(ascending[i + 1], ascending[i]);
        // This uses the defaulted equality, which is separate code from the ordering tested above.
        EXPECT_NE(ascending[i], ascending[i + 1]);
    }
    EXPECT_EQ(v(1, 2, 3), v(1, 2, 3));
    EXPECT_NE(v(1, 2, 3, 1), v(1, 2, 3));
    // The two equal versions collapse into one entry, while beta 0 stays apart from the release,
    // which leaves 2.
    EXPECT_EQ(QSet<AppVersion>({v(1, 2, 3), v(1, 2, 3), v(1, 2, 3, 0)}).size(), 2);
}

TEST(AppVersion, CodesAsAJsonString)
{
    EXPECT_EQ(v(1, 4, 0, 2).toJson(), QJsonValue(QStringLiteral("1.4.0-beta.2")));
    EXPECT_EQ(AppVersion::fromJson(QJsonValue(QStringLiteral("1.4.0"))), v(1, 4, 0));
    const auto bad = AppVersion::fromJson(QJsonValue(QStringLiteral(" soon")));
    ASSERT_FALSE(bad);
    // Two spaces after the colon, because the error quotes the text untrimmed.
    EXPECT_EQ(bad.error(), QStringLiteral("Not a version:  soon"));
    EXPECT_FALSE(AppVersion::fromJson(QJsonValue(3)));
}

TEST(AppVersion, CurrentIsTheBuiltVersion)
{
    const auto current = AppVersion::current();
    // A failure has to end the test here, because the next check dereferences the value.
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->beta && *current->beta < 0);
    // A commit of the tree ("3f2a9c1d", "+" for changes) or a build date: never empty or a dash.
    static const QRegularExpression identifier(QStringLiteral("^([0-9a-f]{7,40}\\+?|\\d{4}-\\d{2}-\\d{2})$"));
    EXPECT_TRUE(identifier.match(AppVersion::buildIdentifier()).hasMatch()) << AppVersion::buildIdentifier().toStdString();
}

} // namespace
} // namespace kv
