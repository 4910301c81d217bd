// Fuzz entry for the backup archive reader: any bytes unpack or fail, never crash, and never
// write beyond small caps.
#include "backup/archive/backup_archive.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("in.kestrova"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    kv::BackupArchiveLimits limits;
    limits.maxBytes = 1 << 22;
    limits.maxEntries = 1000;
    (void)kv::BackupArchive::unpack(archive, dir.filePath(QStringLiteral("staging")), limits);
    return 0;
}
