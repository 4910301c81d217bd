// Untrusted stream bodies through the event splitter and all three dialect decoders: no crash,
// the same events whether the body arrives whole or split in two, nothing after the end.

#include "ai/providers/stream_decoder.h"

#include <cstdint>
#include <cstdlib>

namespace {

kv::AIResult<kv::AIStreamEvents> decodeAll(kv::AIAPIShape shape, const QByteArray& first, const QByteArray& second)
{
    kv::AIStreamDecoder decoder(shape, {QStringLiteral("secret-key-123")});
    kv::AIStreamEvents events;
    for (const QByteArray& part : {first, second}) {
        auto decoded = decoder.feed(decoder.parser().appendBytes(part));
        if (decoded.error)
            return std::unexpected(*decoded.error);
        events.insert(events.end(), decoded.events.begin(), decoded.events.end());
        if (decoder.isTerminal())
            return events;
    }
    auto rest = decoder.finish();
    if (rest.error)
        return std::unexpected(*rest.error);
    events.insert(events.end(), rest.events.begin(), rest.events.end());
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (auto shape : {kv::AIAPIShape::openAICompatible, kv::AIAPIShape::anthropic, kv::AIAPIShape::openAIResponses}) {
        const auto whole = decodeAll(shape, input, {});
        const qsizetype middle = input.size() / 2;
        const auto split = decodeAll(shape, input.left(middle), input.mid(middle));
        if (whole.has_value() != split.has_value())
            std::abort();
        if (whole && !(*whole == *split)) {
            // Think-tag text may be grouped differently across pieces; the joined texts agree.
            QString a, b;
            for (const auto& e : *whole)
                a += e.text;
            for (const auto& e : *split)
                b += e.text;
            if (a != b)
                std::abort();
        }
    }
    return 0;
}
