/*
 * Maps a weights file into memory, turns its JSON header into a table of named views, and refuses
 * the whole file at the first entry that does not fit. Opening does the system calls and hands the
 * bytes to parse, which does the checking and copies no tensor data. The views point straight into
 * those bytes, so a file from open also holds the mapping, while a direct caller of parse holds
 * the bytes itself. Size and alignment are settled here because the weight loading in tensor.cpp
 * casts the bytes to number types without checking again.
 */
#include "workers/voxscribe/safetensors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::voxscribe {
namespace {

// Headers of real checkpoints are a few hundred kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxHeaderBytes = 64ull << 20;
// Integers a JSON number carries exactly.
constexpr double kMaxExactInteger = 9007199254740992.0;

// Accepts 3 or 3.0 and gives nullopt for 3.5, -1, a string or a missing value. The range test
// comes before the cast because converting a double that does not fit an int64 is undefined.
std::optional<std::int64_t> exactInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < 0 || number > kMaxExactInteger)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A missing dtype arrives as an empty string and ends in nullopt like an unknown name, which makes
// parse refuse the file. A new type needs an entry here and a size in elementSize.
std::optional<TensorType> typeOf(const QString& name)
{
    if (name == QLatin1String("F32"))
        return TensorType::f32;
    if (name == QLatin1String("F16"))
        return TensorType::f16;
    if (name == QLatin1String("BF16"))
        return TensorType::bf16;
    if (name == QLatin1String("I32"))
        return TensorType::i32;
    if (name == QLatin1String("I64"))
        return TensorType::i64;
    return std::nullopt;
}

} // namespace

struct SafetensorsFile::Mapping {
    // MAP_FAILED marks "nothing mapped", so the destructor skips munmap when the object dies
    // before or after an unsuccessful mmap.
    void* address = MAP_FAILED;
    std::size_t length = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            munmap(address, length);
    }
};

std::size_t elementSize(TensorType type)
{
    switch (type) {
    case TensorType::f32: return 4;
    case TensorType::f16: return 2;
    case TensorType::bf16: return 2;
    case TensorType::i32: return 4;
    case TensorType::i64: return 8;
    }
    // Reached only by a value outside the enum. parse divides by this result, so each enumerator
    // needs a nonzero size above.
    return 0;
}

// An empty shape counts as one element (a scalar) and a zero dimension gives zero. The product is
// not checked for overflow here; for views built by parse, the bound kept there covers it.
std::int64_t TensorView::elementCount() const
{
    std::int64_t count = 1;
    for (std::int64_t dimension : shape)
        count *= dimension;
    return count;
}

const TensorView* SafetensorsFile::find(const std::string& name) const
{
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : &it->second;
}

// The returned views refer to the given bytes and m_mapping stays empty; open fills it in
// afterwards.
std::expected<SafetensorsFile, LoadFailure> SafetensorsFile::parse(std::span<const std::byte> bytes)
{
    if (bytes.size() < 8)
        return std::unexpected(incompatible(QStringLiteral("shorter than its header length")));
    std::uint64_t headerLength = 0;
    // Starts at the last, most significant byte, so the result does not depend on the host's byte
    // order. Bytes 2C 01 followed by six zeros give 1 * 256 + 44 = 300.
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | std::to_integer<std::uint64_t>(bytes[static_cast<std::size_t>(i)]);
    // Two bytes is the shortest object, "{}". The size test above keeps the subtraction from
    // wrapping, and subtracting avoids an overflow that headerLength + 8 could have.
    if (headerLength < 2 || headerLength > kMaxHeaderBytes || headerLength > bytes.size() - 8)
        return std::unexpected(incompatible(QStringLiteral("header length outside the file")));
    const auto* header = reinterpret_cast<const char*>(bytes.data() + 8);
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(header, static_cast<qsizetype>(headerLength)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(incompatible(QStringLiteral("header is not a JSON object")));

    // data_offsets count from the first byte after the header, so all later bounds compare with
    // data.size(), not with the file size.
    const std::span<const std::byte> data = bytes.subspan(8 + headerLength);
    SafetensorsFile file;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__")) {
            if (!it.value().isObject())
                return std::unexpected(incompatible(QStringLiteral("metadata is not an object")));
            continue;
        }
        // Qt's conversions turn a value of the wrong kind into an empty object, string or array,
        // so one test below can catch all malformed entries together.
        const QJsonObject entry = it.value().toObject();
        const auto type = typeOf(entry.value(QLatin1String("dtype")).toString());
        const QJsonValue shapeValue = entry.value(QLatin1String("shape"));
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        if (!it.value().isObject() || !type || !shapeValue.isArray() || offsets.size() != 2)
            return std::unexpected(incompatible(QStringLiteral("tensor entry malformed: ") + it.key()));
        TensorView view;
        view.type = *type;
        // The element count is bounded by the file size, so it cannot overflow while it grows.
        std::uint64_t count = 1;
        for (const QJsonValue& dimensionValue : shapeValue.toArray()) {
            const auto dimension = exactInteger(dimensionValue);
            if (!dimension)
                return std::unexpected(incompatible(QStringLiteral("bad dimension in ") + it.key()));
            view.shape.push_back(*dimension);
            // Dividing first keeps the product within data.size(). With 1000 data bytes and shape
            // [50, 30], 50 > 1000 / 30 = 33 refuses the tensor before 1500 is computed. Zero is
            // left out because it cannot be a divisor.
            if (*dimension != 0 && count > data.size() / static_cast<std::uint64_t>(*dimension))
                return std::unexpected(incompatible(QStringLiteral("tensor larger than the file: ") + it.key()));
            count *= static_cast<std::uint64_t>(*dimension);
        }
        const auto begin = exactInteger(offsets[0]);
        const auto end = exactInteger(offsets[1]);
        if (!begin || !end || *begin > *end || static_cast<std::uint64_t>(*end) > data.size())
            return std::unexpected(incompatible(QStringLiteral("tensor bytes outside the file: ") + it.key()));
        // The first half keeps the multiplication in the second from overflowing. The second wants
        // an exact fit: F16 with shape [3, 4] needs 24 bytes.
        if (count > data.size() / elementSize(*type) ||
            static_cast<std::uint64_t>(*end - *begin) != count * elementSize(*type))
            return std::unexpected(incompatible(QStringLiteral("tensor size does not match its shape: ") + it.key()));
        // Tests the real address, so the header length matters too. In a page-aligned mapping, an
        // F32 tensor at offset 0 passes after a 100-byte header (108 is a multiple of 4) and fails
        // after a 101-byte one.
        if (reinterpret_cast<std::uintptr_t>(data.data() + *begin) % elementSize(*type) != 0)
            return std::unexpected(incompatible(QStringLiteral("tensor not aligned: ") + it.key()));
        view.bytes = data.subspan(static_cast<std::size_t>(*begin), static_cast<std::size_t>(*end - *begin));
        // Empty tensors occupy nothing and stay out of the overlap test; (8, 8) would otherwise
        // clash with (0, 16).
        if (*end > *begin)
            ranges.emplace_back(*begin, *end);
        file.m_tensors.emplace(it.key().toStdString(), std::move(view));
    }
    // Tensors never share bytes: an overlap means a crafted or damaged file.
    std::sort(ranges.begin(), ranges.end());
    // Once sorted by start, comparing neighbours is enough to find an overlap. Ranges that touch,
    // such as (0, 16) and (16, 24), pass, and so do gaps.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second)
            return std::unexpected(incompatible(QStringLiteral("tensors overlap")));
    }
    return file;
}

std::expected<SafetensorsFile, LoadFailure> SafetensorsFile::open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fileError(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))));
    struct stat status {};
    // The mapping length is taken from st_size, which describes the contents of a regular file but
    // not of a pipe or device.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(fileError(path + QStringLiteral(": not a regular file")));
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->length = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of zero, so an empty file gets its own message here.
    if (mapping->length == 0) {
        ::close(fd);
        return std::unexpected(incompatible(QStringLiteral("empty weights file")));
    }
    // The mapping outlives the descriptor, which can therefore be closed at once on both outcomes.
    mapping->address = mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping->address == MAP_FAILED)
        return std::unexpected(fileError(path + QStringLiteral(": cannot be mapped")));
    auto file = parse(std::span(static_cast<const std::byte*>(mapping->address), mapping->length));
    // On success the file takes over the mapping that its views point into. On failure the local
    // pointer is the last owner and unmaps on return.
    if (file)
        file->m_mapping = std::move(mapping);
    return file;
}

} // namespace kv::voxscribe
