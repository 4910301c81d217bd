// The calculator history file and list: recording, the limit, reloads from the other process,
// malformed files, restoring and searching.
#include "calculator/calculator_history_store.h"

#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kv::calc {
namespace {

// Each test gets its own temporary home and a clock it moves by hand, so stores see no file left
// by another test and times change only when told to.
struct History : ::testing::Test {
    QString file() const { return home.path() + "/support/calculator-history.json"; }
    // A missing file reads as empty content, so an assertion on the text fails plainly instead of
    // the helper having to signal an error.
    QByteArray contents() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray& json) const { home.writeFile("support/calculator-history.json", json); }
    std::vector<QString> expressions(const std::vector<CalcHistoryEntry>& entries) const
    {
        std::vector<QString> out;
        for (const auto& e : entries)
            out.push_back(e.expression);
        return out;
    }
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
};

TEST_F(History, RecordsNewestFirstSkippingARepeatOfTheNewest)
{
    CalculatorHistoryStore store(file(), clock);
    store.record("2+2", "4");
    const double first = store.entries().value().front().createdAt;
    clock.advanceBy(std::chrono::seconds(5));
    store.record("2+2", "4");
    // Five seconds later the same calculation comes again: the list stays at one entry, keeps the
    // first time, and the revision stays at 1 because nothing was saved.
    EXPECT_EQ(store.entries().value().size(), 1u);
    EXPECT_EQ(store.entries().value().front().createdAt, first);
    EXPECT_EQ(store.revision().value(), 1);
    store.record("3+3", "6");
    store.record("2+2", "4");
    // By now 3+3 is the newest, so 2+2 is recorded a second time. Only neighbouring repeats are
    // dropped.
    EXPECT_EQ(expressions(store.entries().value()), (std::vector<QString>{"2+2", "3+3", "2+2"}));

    // Members in their order, upper-case identifiers, private file.
    const QByteArray json = contents();
    EXPECT_TRUE(json.startsWith("[{\"id\":\"")) << json.toStdString();
    const QString id = store.entries().value().front().id.toString(QUuid::WithoutBraces);
    EXPECT_TRUE(json.contains(id.toUpper().toUtf8()));
    EXPECT_LT(json.indexOf("\"expression\""), json.indexOf("\"result\""));
    EXPECT_LT(json.indexOf("\"result\""), json.indexOf("\"createdAt\""));
    // The save narrows the file to its owner after the commit, so neither group nor others may
    // read it.
    EXPECT_EQ(QFileInfo(file()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(History, KeepsTheNewestTwoHundred)
{
    // The members are written in another order than the store uses and the identifiers in lower
    // case, so loading must not depend on either. Times fall from 1000 to 501, newest first.
    QByteArray json = "[";
    for (int i = 0; i < 500; ++i)
        json += QByteArray(i ? "," : "") + "{\"createdAt\":" + QByteArray::number(1000 - i) + ",\"id\":\""
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toUtf8() + "\",\"expression\":\"e"
                + QByteArray::number(i) + "\",\"result\":\"r\"}";
    write(json + "]");
    CalculatorHistoryStore store(file(), clock);
    EXPECT_EQ(store.entries().value().size(), 500u); // loaded as it is
    store.record("new", "1");
    // The new record plus e0 to e198 makes 200. The limit applies when something is recorded, not
    // when the file is loaded.
    ASSERT_EQ(store.entries().value().size(), 200u);
    EXPECT_EQ(store.entries().value()[1].expression, "e0");
    EXPECT_EQ(store.entries().value().back().expression, "e198");
    // A second store reads the file afresh, which shows that the shortened list was written and
    // not just kept in memory.
    CalculatorHistoryStore reread(file(), clock);
    EXPECT_EQ(reread.entries().value().size(), 200u);
}

TEST_F(History, MalformedFilesLoseNothing)
{
    // One bad entry is skipped, not the whole list.
    write(R"([{"id":"0F8B6A4E-1A53-4B5A-9C60-1C6A1B1D2E3F","expression":"1+1","result":"2","createdAt":5},
              {"id":"6C5B5E1C-2D1E-4C2B-8E0F-2B3A4C5D6E7F","expression":"2+2","result":"4"}])");
    {
        // The second entry has no createdAt, so it alone is left out. The inner scope ends this
        // store before the file is replaced for the next case.
        CalculatorHistoryStore store(file(), clock);
        EXPECT_EQ(expressions(store.entries().value()), (std::vector<QString>{"1+1"}));
    }
    // A file that does not parse is set aside before the first write replaces it.
    write("[{not json");
    CalculatorHistoryStore store(file(), clock);
    EXPECT_TRUE(store.entries().value().empty());
    store.record("3+3", "6");
    // The name ends in the clock's time, so the file is looked for by pattern. Exactly one must
    // exist, holding the bad bytes unchanged.
    const QStringList aside = QDir(QFileInfo(file()).absolutePath()).entryList({"calculator-history.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(file()).absolutePath() + "/" + aside.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[{not json");
    EXPECT_EQ(expressions(CalculatorHistoryStore(file(), clock).entries().value()), (std::vector<QString>{"3+3"}));
}

TEST_F(History, AFailedWriteIsReportedOnce)
{
    // A regular file stands where the store needs a folder, so both saves fail before anything is
    // written. No success comes between them, hence a single message.
    const QString blocked = home.path() + "/blocked";
    home.writeFile("blocked", "a file where a folder should be");
    CalculatorHistoryStore store(blocked + "/calculator-history.json", clock);
    std::vector<QString> messages;
    store.onWriteFailed = [&](const QString& m) { messages.push_back(m); };
    store.record("1+1", "2");
    store.record("2+2", "4");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().startsWith("Could not save the calculator history"));
    EXPECT_EQ(store.entries().value().size(), 2u); // memory keeps the change
}

TEST_F(History, TwoStoresOnOneFileReloadWithoutEcho)
{
    CalculatorHistoryStore main(file(), clock);
    // Both stores open before the file exists and start empty at revision 0. The record made in
    // one reaches the other only through its reload.
    CalculatorHistoryStore settings(file(), clock);
    main.record("2+2", "4");
    settings.reload();
    EXPECT_EQ(settings.entries().value(), main.entries().value());
    EXPECT_EQ(settings.revision().value(), 1);
    settings.reload(); // the same list: nothing moves
    // The writer reads its own list back. Identifier, texts and time must all survive the trip
    // through the file unchanged, or this reload would count as a change.
    main.reload();
    EXPECT_EQ(settings.revision().value(), 1);
    EXPECT_EQ(main.revision().value(), 1);
}

TEST_F(History, RestoreSortsNewestFirstAndKeepsTwoHundred)
{
    CalculatorHistoryStore store(file(), clock);
    std::vector<CalcHistoryEntry> restored;
    // 37 and 250 share no factor, so i * 37 mod 250 runs through 0 to 249 once each in mixed
    // order. Keeping the 200 latest leaves 249 down to 50.
    for (int i = 0; i < 250; ++i)
        restored.push_back({QUuid::createUuid(), QString::number((i * 37) % 250), "x", double((i * 37) % 250)});
    store.replaceAll(restored);
    ASSERT_EQ(store.entries().value().size(), 200u);
    EXPECT_EQ(store.entries().value().front().expression, "249");
    EXPECT_EQ(store.entries().value().back().expression, "50");
}

TEST_F(History, SearchesExpressionsAndAnswers)
{
    CalculatorHistoryStore store(file(), clock);
    store.record("SQRT(16)", "4");
    store.record("1000+234", "1,234");
    store.record("12", "12");
    store.record(QString::fromUtf8("caf\u00e9 price"), "3");
    using V = std::vector<QString>;
    EXPECT_EQ(expressions(store.search("  sqrt \t")), V{"SQRT(16)"});
    // The answer "1,234" is also searched as "1234", and that copy is what matches here; the
    // expression 1000+234 does not contain the query.
    EXPECT_EQ(expressions(store.search("1234")), (V{"1000+234"}));
    EXPECT_EQ(expressions(store.search("1,2")), (V{"1000+234"})); // not the answer 12
    EXPECT_EQ(expressions(store.search(QString::fromUtf8("cafe\u0301"))).size(), 1u); // canonically equal
    EXPECT_TRUE(store.search("cafe price").empty()); // accents count
    EXPECT_EQ(store.search("   ").size(), 4u);
    EXPECT_EQ(expressions(store.search(QString::fromUtf8("\u00a0\u2003sqrt\u3000"))), V{"SQRT(16)"});
    for (const char* lineBreak : {"\n", "\r", "\v", "\f", "\u0085", "\u2028"})
        EXPECT_TRUE(store.search(QString::fromUtf8(lineBreak) + "sqrt").empty()) << "line breaks are not trimmed";
}

// Texts whose characters differ from the query's but which collate alike at the search's
// strength (width, superscripts, ligatures), next to ones that must stay apart, so a shortcut
// over the texts never drops or adds an entry.
TEST_F(History, SearchComparesCollationNotCodeUnits)
{
    // The full-width letters, the superscript two and the fi ligature differ from plain characters
    // only below the strength the search uses, so they match. The accent in naïve is a secondary
    // difference, so "naive" finds nothing.
    CalculatorHistoryStore store(file(), clock);
    for (const char* expression : {"\uFF33\uFF31\uFF32\uFF34(9)", "x\u00B2", "na\u00EFve", "\uFB01le", "plain"})
        store.record(QString::fromUtf8(expression), "1");
    using V = std::vector<QString>;
    const struct {
        const char* query;
        V found;
    } cases[] = {
        {"sqrt", {QString::fromUtf8("\uFF33\uFF31\uFF32\uFF34(9)")}},
        {"x2", {QString::fromUtf8("x\u00B2")}},
        {"fiLE", {QString::fromUtf8("\uFB01le")}},
        {"NA\u00EF", {QString::fromUtf8("na\u00EFve")}},
        {"naive", {}},
        {"pla", {"plain"}},
        {"plains", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expressions(store.search(QString::fromUtf8(c.query))), c.found) << c.query;
}

// The search prepares the history once per change: every way the list changes must show in
// the next search.
TEST_F(History, SearchFollowsEveryChangeOfTheList)
{
    CalculatorHistoryStore store(file(), clock);
    CalculatorHistoryStore other(file(), clock);
    store.record("6*7", "42");
    using V = std::vector<QString>;
    EXPECT_EQ(expressions(store.search("42")), V{"6*7"});
    store.record("40+2", "42");
    EXPECT_EQ(expressions(store.search("4")), (V{"40+2", "6*7"}));
    // The newest entry is 40+2. A search still using the joined text from before the removal would
    // find it again.
    store.remove(store.entries().value().front().id);
    EXPECT_EQ(expressions(store.search("42")), V{"6*7"});
    // The other store must take in 6*7 before it records, because a save writes that store's whole
    // list; without the reload the file would hold only 50-8.
    other.reload();
    other.record("50-8", "42");
    store.reload();
    EXPECT_EQ(expressions(store.search("4")), (V{"50-8", "6*7"}));
    store.setEntries({});
    EXPECT_TRUE(store.search("7").empty());
}

} // namespace
} // namespace kv::calc
