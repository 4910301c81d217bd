/*
 * Gives each package manager choice a text form through one RawEnum table.
 */
#pragma once
// The tool that installs the dependencies of extensions built from source.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class ExtensionPackageManager { automatic, pnpm, npm, yarn, bun };

template <>
struct RawEnum<ExtensionPackageManager> {
    using Raw = std::string_view;
    // The array takes its length from the pairs listed, so an enumerator added above without a
    // pair here still compiles but has no raw text.
    static constexpr std::array cases{
        std::pair{ExtensionPackageManager::automatic, Raw("automatic")},
        std::pair{ExtensionPackageManager::pnpm, Raw("pnpm")},
        std::pair{ExtensionPackageManager::npm, Raw("npm")},
        std::pair{ExtensionPackageManager::yarn, Raw("yarn")},
        std::pair{ExtensionPackageManager::bun, Raw("bun")},
    };
};
} // namespace kv
