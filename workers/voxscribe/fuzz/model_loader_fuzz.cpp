// Feeds arbitrary bytes to the model loader's readers: the weights file's header and tensor
// ranges (every tensor handed out must lie inside the input, which the sanitizer checks by
// touching its first and last byte), the configurations, the Parakeet vocabulary, and the Qwen
// vocabulary and merges that build the tokenizer.
#include "workers/voxscribe/dictation_tokenizer.h"
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/safetensors.h"

#include <QJsonDocument>
#include <QJsonObject>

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
    // As the vocabulary (with merges that touch the prompt's pieces), then as the merges.
    (void)DictationTokenizer::create(text, QStringLiteral("#v\ns y\nsy s\n"), {QStringLiteral("system\n")});
    static const QByteArray byteVocabulary = [] {
        QJsonObject vocabulary;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = byteCharacter(std::uint8_t(b));
            vocabulary.insert(QString::fromUcs4(&c, 1), b);
        }
        return QJsonDocument(vocabulary).toJson();
    }();
    (void)DictationTokenizer::create(byteVocabulary, QString::fromUtf8(text), {QStringLiteral("system\n"), QStringLiteral("language English")});
    return 0;
}
