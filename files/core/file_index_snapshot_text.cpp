// The snapshot's names and paths as text, for the Qt side of the program.
#include "files/core/file_index_snapshot.h"

#include <QString>

namespace kv::files {

QString FileIndexSnapshot::name(std::uint32_t entry) const
{
    const std::string_view bytes = entryNameBytes(entry);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FileIndexSnapshot::path(std::uint32_t entry) const
{
    const std::string bytes = pathBytes(entry);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace kv::files
