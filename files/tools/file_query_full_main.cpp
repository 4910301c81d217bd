// The cold query with the program's whole search (Qt): what file_query hands a query to when
// the query or its results need Unicode handling. Same arguments, output and exit status.
//
//   file_query_full INDEX POLICY-JSON QUERY
//
// POLICY-JSON is the search-policy request the snapshot was crawled with, as Treescan takes it.
// Exit status: 0 with results, 1 without, 2 when the arguments, snapshot or query are unusable.
#include "files/core/file_index_snapshot.h"
#include "files/core/search_policy.h"
#include "files/file_index.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace kv::files;
    if (argc != 4) {
        std::fputs("usage: file_query_full INDEX POLICY-JSON QUERY\n", stderr);
        return 2;
    }
    const auto request = FileSearchPolicy::Request::fromJson(QByteArray(argv[2]));
    if (!request) {
        std::fputs("file_query: the policy is not a valid request\n", stderr);
        return 2;
    }
    // Like plocate with its database, one query trusts the index it was given as far as its
    // checksum goes: a damaged file is refused, and so is one whose offsets would lead a search
    // outside it; the rest of the program's field-by-field check is left out.
    auto snapshot = FileIndexSnapshot::open(argv[1], FileIndexSnapshot::Checks::checksumOnly);
    if (!snapshot) {
        std::fprintf(stderr, "file_query: no usable index at %s\n", argv[1]);
        return 2;
    }
    const auto query = FileSearchQuery::parse(QString::fromUtf8(argv[3]));
    if (!query) {
        std::fputs("file_query: the query is empty\n", stderr);
        return 2;
    }
    FileIndex index;
    auto policy = std::make_shared<const FileSearchPolicy>(*request);
    index.withState([&](FileIndex::State& s) { s.install(snapshot, policy); });
    const auto results = index.search(*query, FileSearchFilter::all);
    std::string out;
    for (const auto& result : results)
        out.append(result.id.toStdString()).push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return results.empty() ? 1 : 0;
}
