#pragma once
// A read-only "model.safetensors": an 8-byte little-endian header length, a JSON header naming
// each tensor's element type, shape and byte range, then the tensor bytes. The file is
// memory-mapped; every range is checked against the file and against its shape before any
// tensor is handed out, so a broken or hostile file is refused instead of read out of bounds.

#include "workers/voxscribe/recognizer.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kv::voxscribe {

enum class TensorType { f32, f16, bf16, i32, i64 };

std::size_t elementSize(TensorType type);

struct TensorView {
    TensorType type = TensorType::f32;
    std::vector<std::int64_t> shape;
    std::span<const std::byte> bytes;
    std::int64_t elementCount() const;
};

class SafetensorsFile {
public:
    // Maps the file and checks its header.
    static std::expected<SafetensorsFile, LoadFailure> open(const QString& path);
    // Checks a header and tensor ranges over bytes held elsewhere (the caller keeps them alive).
    static std::expected<SafetensorsFile, LoadFailure> parse(std::span<const std::byte> bytes);

    const std::map<std::string, TensorView>& tensors() const { return m_tensors; }
    const TensorView* find(const std::string& name) const;

private:
    struct Mapping;
    std::shared_ptr<Mapping> m_mapping;
    std::map<std::string, TensorView> m_tensors;
};

} // namespace kv::voxscribe
