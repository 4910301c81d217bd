#pragma once
// Writes a small ZIP archive in memory (entries stored, not compressed) for tests that need an
// archive shaped exactly so: names with "..", absolute names, symbolic links. Header-only.

#include "core/zlib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv::testing {

struct ZipEntry {
    QString name;       // a folder ends with "/"
    QByteArray content; // a link: its target
    std::uint32_t mode = 0100644;
};

inline QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    const auto le16 = [](QByteArray& out, std::uint16_t v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray& out, std::uint32_t v) {
        le16(out, std::uint16_t(v & 0xffff));
        le16(out, std::uint16_t(v >> 16));
    };
    QByteArray archive;
    QByteArray central;
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const std::uint32_t crc = kv::Zlib::crc32(entry.content);
        const auto offset = std::uint32_t(archive.size());
        le32(archive, 0x04034b50);
        le16(archive, 20);
        le16(archive, 0x0800);
        le16(archive, 0); // stored
        le16(archive, 0);
        le16(archive, 0x21);
        le32(archive, crc);
        le32(archive, std::uint32_t(entry.content.size()));
        le32(archive, std::uint32_t(entry.content.size()));
        le16(archive, std::uint16_t(name.size()));
        le16(archive, 0);
        archive += name;
        archive += entry.content;
        le32(central, 0x02014b50);
        le16(central, (3 << 8) | 20); // made on Unix: the mode is in the external attributes
        le16(central, 20);
        le16(central, 0x0800);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0x21);
        le32(central, crc);
        le32(central, std::uint32_t(entry.content.size()));
        le32(central, std::uint32_t(entry.content.size()));
        le16(central, std::uint16_t(name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        const std::uint32_t mode = entry.name.endsWith(u'/') ? 040755 : entry.mode;
        le32(central, (mode << 16) | (entry.name.endsWith(u'/') ? 0x10 : 0));
        le32(central, offset);
        central += name;
    }
    const auto centralOffset = std::uint32_t(archive.size());
    archive += central;
    le32(archive, 0x06054b50);
    le16(archive, 0);
    le16(archive, 0);
    le16(archive, std::uint16_t(entries.size()));
    le16(archive, std::uint16_t(entries.size()));
    le32(archive, std::uint32_t(central.size()));
    le32(archive, centralOffset);
    le16(archive, 0);
    return archive;
}

} // namespace kv::testing
