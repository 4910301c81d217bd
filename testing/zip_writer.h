#pragma once
// Writes a small ZIP archive in memory for tests that need an archive shaped exactly so: names
// with "..", absolute names, symbolic links, and entries that unpack to far more than they take
// (stored unless deflated). Header-only.

#include "core/zlib.h"

#include <zlib.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <tuple>
#include <vector>

namespace kv::testing {

struct ZipEntry {
    QString name;       // a folder ends with "/"
    QByteArray content; // a link: its target
    std::uint32_t mode = 0100644;
    // Deflated, the content `repeat` times over: a few kilobytes that unpack to gigabytes.
    bool deflated = false;
    std::uint32_t repeat = 1;
};

// The entry's compressed bytes, its unpacked size and CRC-32. The content is deflated once and
// flushed whole, so the same bytes decode to it again wherever they stand; a final empty block
// ends the run.
inline std::tuple<QByteArray, std::uint32_t, std::uint32_t> zipEntryData(const ZipEntry& entry)
{
    if (!entry.deflated)
        return {entry.content, std::uint32_t(entry.content.size()), kv::Zlib::crc32(entry.content)};
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray block(int(deflateBound(&stream, uLong(entry.content.size())) + 64), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.content.constData()));
    stream.avail_in = uInt(entry.content.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = uInt(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    QByteArray data;
    data.reserve(block.size() * qsizetype(entry.repeat) + 2);
    const uLong once = ::crc32(0, reinterpret_cast<const Bytef*>(entry.content.constData()), uInt(entry.content.size()));
    uLong crc = 0;
    for (std::uint32_t i = 0; i < entry.repeat; ++i) {
        data += block;
        crc = i == 0 ? once : crc32_combine(crc, once, z_off_t(entry.content.size()));
    }
    data += QByteArray("\x03\x00", 2);
    return {data, std::uint32_t(std::uint64_t(entry.content.size()) * entry.repeat), std::uint32_t(crc)};
}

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
        const auto [data, size, crc] = zipEntryData(entry);
        const std::uint16_t method = entry.deflated ? 8 : 0;
        const auto offset = std::uint32_t(archive.size());
        le32(archive, 0x04034b50);
        le16(archive, 20);
        le16(archive, 0x0800);
        le16(archive, method);
        le16(archive, 0);
        le16(archive, 0x21);
        le32(archive, crc);
        le32(archive, std::uint32_t(data.size()));
        le32(archive, size);
        le16(archive, std::uint16_t(name.size()));
        le16(archive, 0);
        archive += name;
        archive += data;
        le32(central, 0x02014b50);
        le16(central, (3 << 8) | 20); // made on Unix: the mode is in the external attributes
        le16(central, 20);
        le16(central, 0x0800);
        le16(central, method);
        le16(central, 0);
        le16(central, 0x21);
        le32(central, crc);
        le32(central, std::uint32_t(data.size()));
        le32(central, size);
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
