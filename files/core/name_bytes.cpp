#include "files/core/name_bytes.h"

namespace kv::files {

namespace {

struct ClassTable {
    std::uint64_t bits[256] {};
    constexpr ClassTable()
    {
        for (int c = 'a'; c <= 'z'; ++c) {
            bits[c] = std::uint64_t(1) << (c - 'a');
            bits[c - 32] = std::uint64_t(1) << (c - 'a');
        }
        for (int d = 0; d <= 9; ++d)
            bits['0' + d] = std::uint64_t(1) << (26 + d);
        bits['.'] = std::uint64_t(1) << 36;
        bits['_'] = std::uint64_t(1) << 37;
        bits['-'] = std::uint64_t(1) << 38;
        bits[' '] = std::uint64_t(1) << 39;
        for (int c = 0x80; c < 256; ++c)
            bits[c] = kNonAsciiBit;
    }
};

constexpr ClassTable kClasses;

} // namespace

std::uint64_t byteClassMask(std::string_view bytes)
{
    std::uint64_t mask = 0;
    for (unsigned char c : bytes)
        mask |= kClasses.bits[c];
    return mask;
}

std::uint64_t pairMask(std::string_view compared)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 1; i < compared.size(); ++i) {
        const std::uint32_t a = asciiLower(static_cast<unsigned char>(compared[i - 1]));
        const std::uint32_t b = asciiLower(static_cast<unsigned char>(compared[i]));
        mask |= std::uint64_t(1) << (((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u)) >> 26);
    }
    return mask;
}

} // namespace kv::files
