// Fuzz entry for the mapping of a decrypted Raycast export: any bytes map or fail with
// `corrupt`, never crash; filtering never fails.
#include "backup/raycast/raycast_import.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = kv::RaycastImport::parse(bytes, [](const QString&) { return std::optional<QString>(); }, 0);
    if (parsed)
        (void)parsed->filtered({kv::RaycastImportOptions::shortcuts | kv::RaycastImportOptions::snippets});
    return 0;
}
