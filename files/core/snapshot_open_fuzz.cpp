// Opening a snapshot from arbitrary bytes must never crash, hang or read outside the input; a
// snapshot that opens must answer every accessor for every entry.
#include "files/core/file_index_snapshot.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint64_t> aligned((size + 7) / 8 + 1);
    if (size != 0)
        std::memcpy(aligned.data(), data, size);
    // The input's own checksum word is replaced by the right one, so that the field checks
    // behind it, not the checksum, meet the arbitrary bytes.
    if (size >= kv::files::kSnapshotHeaderSize && size % 8 == 0) {
        const std::uint64_t checksum = kv::files::snapshotChecksum(aligned.data(), size);
        std::memcpy(reinterpret_cast<unsigned char*>(aligned.data()) + kv::files::kSnapshotChecksumOffset, &checksum, 8);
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
