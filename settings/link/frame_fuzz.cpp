// Feeds arbitrary bytes to the frame reader through a real pipe: it must end every stream with
// a frame, a clean end or an error, never crash, hang or take memory above the limit.
#include "platform/fd_io.h"
#include "settings/link/frame.h"

#include <QJsonDocument>

#include <cstdint>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto [readFd, writeFd] = kv::makePipe();
    if (readFd < 0)
        return 0;
    std::thread writer([writeFd, data, size] {
        kv::writeAll(writeFd, std::as_bytes(std::span(data, size)));
        kv::closeDescriptor(writeFd);
    });
    for (;;) {
        auto frame = kv::link::readFrame<QJsonDocument>(readFd, kv::link::kSpeechLinkFrameLimit, [](const QByteArray& body) {
            QJsonParseError error{};
            QJsonDocument doc = QJsonDocument::fromJson(body, &error);
            return error.error == QJsonParseError::NoError ? std::optional<QJsonDocument>(doc) : std::nullopt;
        });
        if (!frame || !*frame)
            break;
    }
    kv::closeDescriptor(readFd); // unblocks the writer if we stopped early
    writer.join();
    return 0;
}
