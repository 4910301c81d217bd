/*
 * Checks which format each region yields, which environment variable wins, and when observers are
 * told. Two tests overwrite the locale variables of the whole process and put them back at the
 * end, so they must not run beside other tests in the same process. The tests that send
 * QEvent::LocaleChange need a QCoreApplication to exist before the monitor is built, because its
 * constructor installs the event filter there.
 */
#include "core/region_number_format.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <vector>

namespace kv {
namespace {

TEST(RegionNumberFormat, FollowsTheRegionWhereTheCalculatorCanReadIt)
{
    struct Case {
        const char* locale;
        CalcNumberFormat format;
    } cases[] = {
        {"en_US", CalcNumberFormat::english()},
        {"de_DE", {U',', U'.', 3, std::nullopt}},
        {"de_CH", {U'.', U'\u2019', 3, std::nullopt}},
        {"en_IN", {U'.', U',', 3, 2}},
        {"fr_FR", {U',', U'\u202F', 3, std::nullopt}},
        // Arabic decimal separator U+066B: the calculator cannot read it.
        {"ar_EG", CalcNumberFormat::english()},
    };
    for (const Case& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        // QLocale falls back to the C locale for a name it does not know. That is reported as
        // missing data, and the other rows still run.
        if (locale.language() == QLocale::C) {
            ADD_FAILURE() << "no locale data for " << c.locale;
            continue;
        }
        const CalcNumberFormat format = RegionNumberFormatMonitor::formatFor(locale);
        EXPECT_EQ(format.decimalSeparator, c.format.decimalSeparator) << c.locale;
        EXPECT_EQ(format.groupingSeparator, c.format.groupingSeparator) << c.locale;
        EXPECT_EQ(format.primaryGrouping, c.format.primaryGrouping) << c.locale;
        EXPECT_EQ(format.secondaryGrouping, c.format.secondaryGrouping) << c.locale;
    }
    // These are the raw sizes, before formatFor() decides whether the punctuation allows them.
    EXPECT_EQ(RegionNumberFormatMonitor::groupingSizes(QLocale(QStringLiteral("en_IN"))),
              (std::pair<int, std::optional<int>>(3, 2)));
}

TEST(RegionNumberFormat, NumbersFollowLcNumericUnlessLcAllIsSet)
{
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_NUMERIC"), qgetenv("LANG")};
    // Each row makes a different variable decide: in the third LC_ALL is English and beats two
    // German values, in the first LC_NUMERIC beats LANG.
    struct Case {
        const char *all, *numeric, *lang;
        char32_t decimal;
    } cases[] = {
        {"", "de_DE.UTF-8", "C.UTF-8", U','},
        {"", "", "de_DE.UTF-8", U','},
        {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", U'.'},
        {"", "en_US.UTF-8", "de_DE.UTF-8", U'.'},
    };
    for (const Case& c : cases) {
        qputenv("LC_ALL", c.all);
        qputenv("LC_NUMERIC", c.numeric);
        qputenv("LANG", c.lang);
        EXPECT_EQ(RegionNumberFormatMonitor::currentFormat().decimalSeparator, c.decimal) << c.all << "|" << c.numeric << "|" << c.lang;
    }
    const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    for (int i = 0; i < 3; ++i) {
        // qgetenv() returns an empty array for an unset variable and for an empty one, so both are
        // restored as unset; numericLocale() treats them the same.
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

TEST(RegionNumberFormat, NotifiesOnlyWhenTheFormatChanges)
{
    RegionNumberFormatMonitor monitor;
    // This read has to come first. Without it refresh() would return early and the count of 0
    // below would prove nothing.
    EXPECT_EQ(monitor.system().value(), RegionNumberFormatMonitor::currentFormat());
    int notified = 0;
    const Subscription subscription = monitor.observe([&](const CalcNumberFormat&) { ++notified; });
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers before it returns, so the monitor's filter has already run refresh()
    // when the next line starts.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    monitor.refresh();
    EXPECT_EQ(notified, 0);
}

// The format is read when first asked for; a locale change before that tells nobody, and one
// after it tells the observers that were there before the read.
TEST(RegionNumberFormat, IsReadAtItsFirstUseAndChangesAfterItAreTold)
{
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", "en_US.UTF-8");
    RegionNumberFormatMonitor monitor;
    std::vector<char32_t> told;
    const Subscription subscription = monitor.observe([&](const CalcNumberFormat& f) { told.push_back(f.decimalSeparator); });
    qputenv("LC_ALL", "de_DE.UTF-8");
    monitor.refresh();
    EXPECT_TRUE(told.empty());
    // This first read finds the German format that the refresh above passed over, and still tells
    // nobody.
    EXPECT_EQ(monitor.system().value().decimalSeparator, U',');
    EXPECT_TRUE(told.empty());
    qputenv("LC_ALL", "en_US.UTF-8");
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    // Exactly one entry: the observer hears of the step from "," to "." and of nothing before the
    // first read.
    EXPECT_EQ(told, std::vector<char32_t>{U'.'});
    EXPECT_EQ(monitor.system().value(), CalcNumberFormat::english());
    if (saved.isEmpty())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

TEST(CalcNumberFormat, SingleScalar)
{
    EXPECT_EQ(singleScalar(QStringLiteral(",")), U',');
    // U+1F600 takes two UTF-16 units but is one scalar. The "e" with U+0301 below is the reverse,
    // one visible character made of two scalars, and gives nothing.
    EXPECT_EQ(singleScalar(QString::fromUcs4(U"\U0001F600", 1)), U'\U0001F600');
    EXPECT_EQ(singleScalar(QString()), std::nullopt);
    EXPECT_EQ(singleScalar(QStringLiteral("e\u0301")), std::nullopt);
    EXPECT_TRUE(CalcNumberFormat::isAllowedGroupingSeparator(U'\u2009'));
    EXPECT_FALSE(CalcNumberFormat::isAllowedGroupingSeparator(U' '));
}

} // namespace
} // namespace kv
