// Untrusted compressed data (extension calls, imported export files) through every decoder:
// no crash, no output past the limit, and whatever gunzips must gzip and gunzip back intact.

#include "core/zlib.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t limit = 1 << 20;
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const auto& result : {kv::Zlib::gunzip(input, limit), kv::Zlib::inflate(input, limit),
                               kv::Zlib::rawStream(input, kv::Zlib::Direction::decode, limit)}) {
        if (result && result->size() > limit)
            std::abort();
    }
    if (auto plain = kv::Zlib::gunzip(input, limit)) {
        auto again = kv::Zlib::gzip(*plain);
        if (!again || kv::Zlib::gunzip(*again, limit) != *plain)
            std::abort();
    }
    return 0;
}
