// Untrusted formula text through the TeX reader: no crash, and the same tree on a second read.

#include "ai/rendering/math/tex_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4000)
        return 0;
    const QString tex = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto first = kv::TeXReader::parse(tex);
    if (kv::TeXReader::parse(tex) != first)
        std::abort();
    return 0;
}
