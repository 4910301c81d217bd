// Opening a snapshot from arbitrary bytes must never crash, hang or read outside the input; a
// snapshot that opens must answer every accessor for every entry. A snapshot that only the
// one-shot query's offset checks let through must bear that query's searches as well.
#include "files/core/file_index_snapshot.h"
#include "files/core/quick_query.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint64_t> aligned((size + 7) / 8 + 1);
    if (size != 0)
        std::memcpy(aligned.data(), data, size);
    // The input's own block hashes and checksum are replaced by the right ones, so that the
    // field checks behind them, not the checksum, meet the arbitrary bytes.
    if (size % 8 == 0)
        kv::files::sealSnapshot(aligned.data(), size);
    if (auto quick = kv::files::FileIndexSnapshot::fromBytes(aligned.data(), size, kv::files::FileIndexSnapshot::Checks::offsetsOnly)) {
        for (const char* text : {"a", "e", "b c", "d.txt", "zz"})
            (void)kv::files::quickQuery(*quick, text);
        for (std::uint32_t e = 0; e < static_cast<std::uint64_t>(quick->entryCount); ++e)
            (void)quick->pathBytes(e);
    }
    auto snapshot = kv::files::FileIndexSnapshot::fromBytes(aligned.data(), size);
    if (!snapshot)
        return 0;
    for (std::uint32_t e = 0; e < static_cast<std::uint64_t>(snapshot->entryCount); ++e) {
        (void)snapshot->entry(snapshot->pathBytes(e));
        (void)snapshot->children(e);
    }
    return 0;
}
