#pragma once
// One search over a snapshot without Qt, for the cold query command: the paths the program's
// search would list for the same text, in the same order, or none when this text or one of
// the paths ranked needs Unicode handling that only the program's search has (the folding of
// text beyond Latin, the order of paths beyond the scripts path_order.h knows). The command
// then hands the query to that search.

#include "files/core/file_index_snapshot.h"
#include "files/core/name_match.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

// The terms of the typed text, folded as the program folds them, when it can be answered here
// at all: ASCII and the letters of Latin-1 and Latin Extended-A only, neither a path nor a
// file URL, and at least one term.
std::optional<FileSearchQuery::MatchTerms> quickTerms(std::string_view text);
bool isQuickQuery(std::string_view text);

// The paths found, best first, with no filter and nothing changed on disk since the snapshot
// was built.
std::optional<std::vector<std::string>> quickQuery(const FileIndexSnapshot& snapshot, std::string_view text);

} // namespace kv::files
