/*
 * Drives the session with an operation that only records its calls, so each test picks when and in
 * which order the answers arrive, without threads or an index. Calls are numbered from 0 in the
 * order they start; their count shows whether a request is running or still waiting.
 */
#include "files/file_search_session.h"

#include <gtest/gtest.h>

namespace kv::files {
namespace {

// A search operation the test answers by hand.
struct ManualSearches {
    struct Call {
        QString query;
        FileSearchFilter filter;
        FileSearchSession::Done done;
    };
    std::vector<Call> calls;

    // The lambda keeps `this`, so the ManualSearches object must outlive the session; the tests
    // declare it first.
    FileSearchSession::SearchOperation operation()
    {
        return [this](const QString& q, FileSearchFilter f, FileSearchSession::Done done) { calls.push_back({q, f, std::move(done)}); };
    }
    void answer(std::size_t i, std::vector<QString> names)
    {
        FileSearchSession::Results results;
        for (const QString& name : names)
            results.push_back(FileSearchResult::derive("/x/" + name, false, "/h"));
        calls.at(i).done(std::move(results));
    }
};

QStringList names(const FileSearchSession::Results& results)
{
    QStringList out;
    for (const auto& r : results)
        out.append(r.name);
    return out;
}

TEST(FileSearchSessionTest, NewestRequestRunsNextAndOvertakenAnswersAreDropped)
{
    ManualSearches searches;
    FileSearchSession session(searches.operation(), nullptr);
    EXPECT_TRUE(session.search("a", FileSearchFilter::all));
    EXPECT_TRUE(session.search("ab", FileSearchFilter::all));
    // "a" is still running, so "abc" overwrites "ab" as the pending request and "ab" never starts.
    EXPECT_TRUE(session.search("abc", FileSearchFilter::all));
    EXPECT_FALSE(session.search("  abc ", FileSearchFilter::all));
    EXPECT_EQ(session.revision(), 3);
    ASSERT_EQ(searches.calls.size(), 1u);
    searches.answer(0, {"a-answer"});
    // The answer belongs to revision 1 while the session is at 3, so it is dropped, yet it starts
    // the pending search.
    EXPECT_TRUE(session.results().empty());
    ASSERT_EQ(searches.calls.size(), 2u);
    EXPECT_EQ(searches.calls[1].query, "abc");
    searches.answer(1, {"abc-answer"});
    EXPECT_EQ(names(session.results()), QStringList {"abc-answer"});
    EXPECT_EQ(session.state(), FileSearchSession::State::ready);

    EXPECT_TRUE(session.search("abc", FileSearchFilter::images)) << "another filter is another request";
    session.cancel();
    EXPECT_EQ(session.state(), FileSearchSession::State::idle);
    EXPECT_TRUE(session.results().empty());
    searches.answer(2, {"late"});
    EXPECT_TRUE(session.results().empty());
    const auto revision = session.revision();
    // With no request left, a second cancel() returns early and does not raise the revision.
    session.cancel();
    EXPECT_EQ(session.revision(), revision);
}

TEST(FileSearchSessionTest, RecentFilesShowAtOnceAndOnlyTheLatestRenewalIsKept)
{
    ManualSearches searches;
    FileSearchSession session(searches.operation(), nullptr);
    session.run("", FileSearchFilter::all);
    session.run("", FileSearchFilter::all);
    searches.answer(1, {"later"});
    // Stamp 0 is outdated once the second run has taken stamp 1, so this late answer does not
    // replace "later".
    searches.answer(0, {"earlier"});
    ASSERT_TRUE(session.recent());
    EXPECT_EQ(names(*session.recent()), QStringList {"later"});

    session.search("", FileSearchFilter::all);
    EXPECT_EQ(names(session.results()), QStringList {"later"});
    // Ready although call 2 is unanswered: the kept files are shown until it is.
    EXPECT_EQ(session.state(), FileSearchSession::State::ready);
    searches.answer(2, {"fresh", "later"});
    EXPECT_EQ(names(session.results()), (QStringList {"fresh", "later"}));

    session.remove(session.results()[1]);
    EXPECT_EQ(names(session.results()), QStringList {"fresh"});
    EXPECT_EQ(names(*session.recent()), QStringList {"fresh"});
}

TEST(FileSearchSessionTest, RefreshSearchesAgainAndRenewsRecentFiles)
{
    ManualSearches searches;
    FileSearchSession session(searches.operation(), nullptr);
    // No request is set, so only the recent files are renewed.
    session.refresh();
    ASSERT_EQ(searches.calls.size(), 1u);
    EXPECT_EQ(searches.calls[0].query, "");
    searches.answer(0, {});
    session.search("report", FileSearchFilter::documents);
    session.refresh();
    // The running search, then the renewal of the recent files beside it; the repeat waits.
    ASSERT_EQ(searches.calls.size(), 3u);
    EXPECT_EQ(searches.calls[2].query, "");
    // Call 1 carries revision 1 and the repeat raised it to 2, so "stale" is dropped and the
    // repeat starts as call 3.
    searches.answer(1, {"stale"});
    ASSERT_EQ(searches.calls.size(), 4u);
    EXPECT_EQ(searches.calls[3].query, "report");
    // Call 2 stays unanswered, which does not hold up the report.
    searches.answer(3, {"report.pdf"});
    EXPECT_EQ(names(session.results()), QStringList {"report.pdf"});
}

} // namespace
} // namespace kv::files
