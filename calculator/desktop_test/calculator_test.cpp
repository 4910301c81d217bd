// The calculator in the launcher: answers, rates, history, colours and the number format.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// Walks one long session in order, since later steps lean on earlier ones: the rates fetched at
// the first start serve the offline start, and the "2+2" copied first is the history entry found
// at the end.
TEST_F(KestrovaCalculatorTest, AnswersCopyRatesStayOfflineHistoryListsAndColoursCopy)
{
    testing::LoopbackHttpServer feed;
    ASSERT_TRUE(feed.listen());
    const QByteArray fiat = R"({"success":true,"source":"USD","quotes":{"USDEUR":0.9,"USDGBP":0.8}})";
    feed.answers[QStringLiteral("/api/v1/currencies")] = {200, fiat};
    // The server matches on path and query together, so this symbol list has to equal what the
    // launcher requests, order included.
    const QString cryptoPath = QStringLiteral("/api/v1/currencies/crypto?symbols=ADA,AVAX,BCH,BNB,BSV,BTC,DASH,DOGE,DOT,"
                                              "EOS,ETC,ETH,LTC,LUNA,NEO,POL,SHIB,SOL,TRX,USDT,XLM,XMR,XRP");
    feed.answers[cryptoPath] = {200, R"({"success":true,"target":"USD","rates":{"BTC":50000}})"};
    // Set before the launcher starts, because a child process receives its environment at launch.
    qputenv("KESTROVA_CURRENCY_FEED_URL", feed.base().toString().toUtf8());
    // The same question through the engine with the fixture's rates.
    calc::CurrencyRates rates{"USD", {{"USD", 1}, {"EUR", 0.9}, {"GBP", 0.8}, {"BTC", 0.00002}}, 0};
    calc::CalcMemo memo(calc::systemDateEnvironment());
    // The expected text comes from the engine, not a literal, so the comparison covers the
    // formatting of the copied text too. The amount is 10 * 0.9 = 9 euros.
    const auto expected = memo.evaluate("10 usd to eur", &rates, CalcNumberFormat::english(), std::nullopt);
    ASSERT_TRUE(expected && expected->value());
    const QString converted = QString::fromStdString(expected->value()->copyText);

    QProcess kestrova;
    startKestrova(kestrova);
    // Waits for the stored file, as a currency question typed earlier could find no rates.
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(ratesFile()); }, 20s)) << "the rates were not fetched";

    typeQuery(kestrova, QStringLiteral("2+2"));
    press({kXReturn});
    // Polled rather than read once: the copy happens in another process.
    ASSERT_TRUE(clipboardBecomes(QStringLiteral("4"))) << clipboard().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    QFile history(supportFile(QStringLiteral("calculator-history.json")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray recorded = history.readAll();
    // Compared as raw bytes, so the order of the two keys and the compact spacing matter.
    EXPECT_TRUE(recorded.contains(R"("expression":"2+2","result":"4")")) << recorded.toStdString();

    // Ctrl+Return puts the answer back into the search field; Ctrl+Shift+Return copies the
    // whole calculation.
    typeQuery(kestrova, QStringLiteral("3*3"));
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}); }))
        << "the answer did not come back into the search field";
    // The field now holds the answer 9, so typing "+1" makes it 9+1. That is why the engine is
    // asked for "9+1" below.
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("+1")}); }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+Return")});
    const auto chained = memo.evaluate("9+1", nullptr, CalcNumberFormat::english(), std::nullopt);
    ASSERT_TRUE(chained && chained->value());
    EXPECT_TRUE(clipboardBecomes(QString::fromStdString(chained->expression + " = " + chained->value()->copyText)))
        << clipboard().toStdString();

    typeQuery(kestrova, QStringLiteral("10 usd to eur"));
    press({kXReturn});
    EXPECT_TRUE(clipboardBecomes(converted)) << clipboard().toStdString() << " instead of " << converted.toStdString();
    stop(kestrova);

    // Offline: the feed is gone, the stored rates still answer and the badge shows their date.
    feed.close();
    // Leaves only the second launcher's output for failure messages.
    m_output.clear();
    QProcess offline;
    startKestrova(offline);
    typeQuery(offline, QStringLiteral("10 usd to gbp"));
    EXPECT_TRUE(screenshot().save(shotPath(QStringLiteral("calculator-offline-rates.png"))));
    press({kXReturn});
    // 10 * 0.8 = 8 pounds, from the same rates the feed served before it closed.
    const auto gbp = memo.evaluate("10 usd to gbp", &rates, CalcNumberFormat::english(), std::nullopt);
    ASSERT_TRUE(gbp && gbp->value());
    EXPECT_TRUE(clipboardBecomes(QString::fromStdString(gbp->value()->copyText))) << clipboard().toStdString();

    // Calculator History lists what was taken; Ctrl+Return on an entry copies its expression.
    QProcess link;
    link.setProcessEnvironment(childEnvironment());
    // A second start of the program with a link ends by itself, and the window opens in the
    // launcher already running, which is why windowsOf is asked about offline.
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://command/calculator-history")});
    ASSERT_TRUE(link.waitForFinished(kSecondStart));
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(offline).empty(); })) << "the history did not open";
    ASSERT_TRUE(paletteSettles(offline));
    ASSERT_TRUE(paletteAfter(offline, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("2+2")}); }));
    EXPECT_TRUE(screenshot().save(shotPath(QStringLiteral("calculator-history-screen.png"))));
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("ctrl+Return")});
    EXPECT_TRUE(clipboardBecomes(QStringLiteral("2+2"))) << clipboard().toStdString();

    // A colour: Return copies its hexadecimal text.
    typeQuery(offline, QStringLiteral("#ff8800"));
    EXPECT_TRUE(screenshot().save(shotPath(QStringLiteral("calculator-colour-card.png"))));
    press({kXReturn});
    // Typed in small letters, copied in capitals.
    EXPECT_TRUE(clipboardBecomes(QStringLiteral("#FF8800"))) << clipboard().toStdString();
    stop(offline);
    // Cleared so that later tests in this process do not inherit the address of a closed server.
    qunsetenv("KESTROVA_CURRENCY_FEED_URL");
}
// The calculator's number format is chosen in the General pane of Settings: in a region that
// writes a decimal comma the launcher copies "0,25" for 1/4 until "English" is picked there,
// then "0.25".
TEST_F(KestrovaCalculatorTest, TheNumberFormatPickedInSettingsIsTheLaunchers)
{
    // Checked before the environment is touched, so a skipped test leaves nothing to restore.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xdotool and xclip are needed";
    const QByteArray savedAll = qgetenv("LC_ALL"), savedNumeric = qgetenv("LC_NUMERIC");
    // LC_ALL overrides LC_NUMERIC, so it must go before the German number format can take effect.
    qunsetenv("LC_ALL");
    qputenv("LC_NUMERIC", "de_DE.UTF-8");
    QProcess kestrova;
    startKestrova(kestrova);
    typeQuery(kestrova, QStringLiteral("1/4"));
    press({kXReturn});
    EXPECT_TRUE(clipboardBecomes(QStringLiteral("0,25"))) << clipboard().toStdString();

    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    // Ctrl+F, "number format", Return shows the row; Tab reaches its picker and Down picks English.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}); })) << "no settings search";
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("number format")}); }));
    for (const char* key : {"Return", "Tab"}) {
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QString::fromLatin1(key)}); })) << key;
    }
    saveShot(screenshot(), QStringLiteral("settings-calculator-number-format"));
    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    // Waits until the choice is stored where the launcher reads it; asking again at once could
    // still give the comma.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto value = mainDefault(home.paths(), QStringLiteral("calculatorNumberStyle"));
            return value && value->asString() && *value->asString() == QStringLiteral("english");
        },
        10s))
        << "the number style did not reach the main application\n" << m_output.toStdString();

    // The same launcher process is asked again, so this also shows that the change applies without
    // a restart.
    typeQuery(kestrova, QStringLiteral("1/4"));
    press({kXReturn});
    EXPECT_TRUE(clipboardBecomes(QStringLiteral("0.25"))) << clipboard().toStdString();
    stop(kestrova);
    // qgetenv returns an empty array for an unset variable. Writing it back would leave the
    // variable set but empty, so an empty saved value ends in qunsetenv, and LC_ALL is restored
    // just when it held something.
    qputenv("LC_NUMERIC", savedNumeric);
    if (!savedAll.isEmpty())
        qputenv("LC_ALL", savedAll);
    if (savedNumeric.isEmpty())
        qunsetenv("LC_NUMERIC");
}

} // namespace
} // namespace kv::desktop_test
