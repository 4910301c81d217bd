#include "files/crawler_link.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace kv::files {
namespace {

TEST(CrawlerLinkTest, ProgressLines)
{
    ProgressLineReader reader;
    EXPECT_EQ(reader.feed("10\n20\n30\n"), 30);
    EXPECT_EQ(reader.feed("1"), std::nullopt);
    EXPECT_EQ(reader.feed("0\n2"), 10);
    EXPECT_EQ(reader.feed("0\n"), 20);
    EXPECT_EQ(reader.feed("+15\n"), 15);
    EXPECT_EQ(reader.feed("\n12a\n 7\n-\n"), std::nullopt);
    EXPECT_EQ(reader.feed("42"), std::nullopt); // never finished
}

TEST(CrawlerLinkTest, RefusedFoldersReportLine)
{
    ProgressLineReader reader;
    // The report is a line of its own between counts; the counts around it read as before.
    EXPECT_EQ(reader.feed("5\n{\"refused\":[{\"root\":\"/h\",\"count\":4,\"first\":[\"/h/a\",\"/h/b\\nc\"]},"
                          "{\"root\":\"/x\",\"count\":0},{\"count\":2},{\"root\":\"/y\",\"count\":\"2\"}]}\n7\n"),
              7);
    EXPECT_EQ(reader.refused(), (std::vector<RefusedScope> {{"/h", 4, {"/h/a", "/h/b\nc"}}}));

    // Names past the limit, or past the count, are dropped; a line longer than any report is
    // passed over whole and the count after it still reads.
    ProgressLineReader bounded;
    bounded.feed(R"({"refused":[{"root":"/h","count":9,"first":["/1","/2","/3","/4"]},{"root":"/g","count":1,"first":["/5","/6"]}]})"
                 "\n");
    EXPECT_EQ(bounded.refused(), (std::vector<RefusedScope> {{"/h", 9, {"/1", "/2", "/3"}}, {"/g", 1, {"/5"}}}));
    const std::string huge = "{\"refused\":[{\"root\":\"/" + std::string(3 << 20, 'a') + "\",\"count\":1}]}\n8\n";
    EXPECT_EQ(bounded.feed(huge), 8);
    EXPECT_EQ(bounded.refused().size(), 2u);
}

// A folder whose name is not UTF-8 keeps its bytes through the JSON, so it can be opened again;
// the texts a version before the URL form wrote read as they did.
TEST(CrawlerLinkTest, RefusedPathsKeepTheirBytes)
{
    const std::vector<RefusedScope> scopes {{"/srv/st\xFF" "ck", 2, {"/srv/st\xFF" "ck/a%20b\xE9", "/srv/st\xFF" "ck/\xC3\xA9t\xC3\xA9"}, "refused"},
                                            {"/home/u/caf\xC3\xA9 100%", 1, {"/home/u/caf\xC3\xA9 100%/x"}}};
    const QJsonValue json = refusedScopesToJson(scopes);
    EXPECT_EQ(refusedScopesFromJson(json), scopes);
    // A UTF-8 path stays the text it is, the form earlier versions read and wrote.
    EXPECT_EQ(json.toArray().at(1).toObject().value("root").toString(), QString::fromUtf8("/home/u/caf\xC3\xA9 100%"));
    ProgressLineReader reader;
    reader.feed("{\"refused\":[{\"root\":\"/h/\u00e9\",\"count\":1,\"first\":[\"/h/\u00e9/a\"]},"
                "{\"root\":\"file:///h/%FF\",\"count\":1,\"first\":[\"file:///h/%FF/%25\"]}]}\n");
    EXPECT_EQ(reader.refused(), (std::vector<RefusedScope> {{"/h/\xC3\xA9", 1, {"/h/\xC3\xA9/a"}}, {"/h/\xFF", 1, {"/h/\xFF/%"}}}));
}

TEST(CrawlerLinkTest, AFolderFoundRefusedLaterCountsUnderItsScope)
{
    std::vector<RefusedScope> refused {{"/h", 4, {"/h/a", "/h/c", "/h/d"}}};
    EXPECT_TRUE(addRefusedFolder(refused, "/h", "/h/b"));
    EXPECT_FALSE(addRefusedFolder(refused, "/h", "/h/b")); // named already
    EXPECT_TRUE(addRefusedFolder(refused, "/h/docs", "/h/docs/tax"));
    EXPECT_EQ(refused, (std::vector<RefusedScope> {{"/h", 5, {"/h/a", "/h/b", "/h/c"}}, {"/h/docs", 1, {"/h/docs/tax"}}}));

    // A folder removed or renamed takes what was told inside it; a scope left out whole stays.
    refused.push_back({"/srv", 0, {}, "failed", "Input/output error"});
    EXPECT_FALSE(forgetRefusedFolders(refused, {"/h/bb", "/srv"}));
    EXPECT_TRUE(forgetRefusedFolders(refused, {"/h/b", "/h/docs"}));
    EXPECT_EQ(refused, (std::vector<RefusedScope> {{"/h", 4, {"/h/a", "/h/c"}}, {"/srv", 0, {}, "failed", "Input/output error"}}));
}

class CrawlerRunTest : public ::testing::Test {
protected:
    // A stand-in worker written as a shell script.
    std::string script(const char* body)
    {
        const QString path = m_dir.path() + QStringLiteral("/worker%1.sh").arg(m_scripts++);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path.toStdString();
    }
    bool run(const std::string& executable, std::vector<std::int64_t>* counts = nullptr, CancellationToken token = {},
             Duration stall = std::chrono::seconds(20))
    {
        CrawlerRunOptions options {executable, stall, std::chrono::milliseconds(200)};
        return runCrawler(options, FileSearchPolicy::Request {{"~"}, {}, false, "/home/x"}, (m_dir.path() + "/index.bin").toStdString(),
                          [&](std::int64_t c) {
                              if (counts)
                                  counts->push_back(c);
                          },
                          token);
    }

    QTemporaryDir m_dir;
    int m_scripts = 0;
};

TEST_F(CrawlerRunTest, ExitStatusDecides)
{
    std::vector<std::int64_t> counts;
    EXPECT_TRUE(run(script("exit 0"), &counts));
    EXPECT_TRUE(counts.empty());
    EXPECT_FALSE(run(script("echo 5; exit 1"), &counts));
    EXPECT_FALSE(run(script("exit 2")));
    EXPECT_FALSE(run(script("kill -9 $$")));
    EXPECT_FALSE(run((m_dir.path() + "/missing").toStdString(), &counts));
    // The worker receives the output path and the request.
    EXPECT_TRUE(run(script("[ \"$#\" = 2 ] && [ \"$1\" = \"" + m_dir.path().toUtf8() + "/index.bin\" ] && case \"$2\" in *homeDirectory*) exit 0;; esac; exit 3")));
}

TEST_F(CrawlerRunTest, CancellingAndStallingStopTheWorker)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(script("trap '' TERM; while :; do sleep 0.05; done"), nullptr, {}, std::chrono::milliseconds(400)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "SIGKILL follows an ignored SIGTERM";

    // A worker held on a folder that never answers goes on printing the same count: that is no
    // progress, while a count that moves is, however long the crawl takes in all.
    EXPECT_FALSE(run(script("i=0; while [ $i -lt 600 ]; do echo 7; sleep 0.05; i=$((i+1)); done"), nullptr, {},
                     std::chrono::milliseconds(400)));
    EXPECT_TRUE(run(script("i=0; while [ $i -lt 40 ]; do echo $i; sleep 0.05; i=$((i+1)); done"), nullptr, {},
                    std::chrono::seconds(1)));

    CancellationSource source;
    source.cancel();
    EXPECT_FALSE(run(script("exit 0"), nullptr, source.token()));

    // Cancelled while it runs: the worker that would go on for ever is stopped and the run fails.
    CancellationSource running;
    std::vector<std::int64_t> counts;
    const std::string worker = script("echo 1; while :; do sleep 0.05; done");
    CrawlerRunOptions options {worker, std::chrono::seconds(60), std::chrono::milliseconds(200)};
    EXPECT_FALSE(runCrawler(options, FileSearchPolicy::Request {{"~"}, {}, false, "/home/x"}, (m_dir.path() + "/index.bin").toStdString(),
                            [&](std::int64_t c) {
                                counts.push_back(c);
                                running.cancel();
                            },
                            running.token()));
    EXPECT_EQ(counts, std::vector<std::int64_t> {1});
}

} // namespace
} // namespace kv::files
