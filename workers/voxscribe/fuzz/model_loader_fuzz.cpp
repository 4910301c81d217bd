// Feeds arbitrary bytes to the model loader's readers: the weights file's header and tensor
// ranges (every tensor handed out must lie inside the input, which the sanitizer checks by
// touching its first and last byte), the configuration and the Parakeet vocabulary.
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/safetensors.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv::voxscribe;
    // A private copy, so reads past the input are reads past a heap block.
    std::vector<std::byte> bytes(size);
    if (size)
        std::memcpy(bytes.data(), data, size);
    if (auto file = SafetensorsFile::parse(bytes)) {
        volatile std::uint8_t sink = 0;
        for (const auto& [name, tensor] : file->tensors()) {
            if (tensor.bytes.size() != static_cast<std::size_t>(tensor.elementCount()) * elementSize(tensor.type))
                std::abort();
            if (!tensor.bytes.empty())
                sink = sink ^ std::to_integer<std::uint8_t>(tensor.bytes.front()) ^ std::to_integer<std::uint8_t>(tensor.bytes.back());
        }
    }
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isObject()) {
        (void)parakeetConfig(document.object(), true);
        (void)qwenConfig(document.object(), true);
    }
    (void)parakeetVocabulary(text);
    return 0;
}
