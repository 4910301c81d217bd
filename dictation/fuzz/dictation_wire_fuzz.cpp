// Feeds arbitrary bytes to the speech worker link's frame reader with both message decoders:
// every stream must end in messages, a clean end or an error, and whatever decodes must encode
// to a body that decodes to the same message.
#include "dictation/dictation_wire.h"
#include "platform/fd_io.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

template <typename Read, typename Decode>
void readAll(const std::uint8_t* data, std::size_t size, Read read, Decode decode)
{
    auto [readFd, writeFd] = kv::makePipe();
    if (readFd < 0)
        return;
    std::thread writer([writeFd = writeFd, data, size] {
        kv::writeAll(writeFd, std::as_bytes(std::span(data, size)));
        kv::closeDescriptor(writeFd);
    });
    for (;;) {
        auto message = read(readFd);
        if (!message || !*message)
            break;
        const QByteArray again = kv::DictationWire::encode(**message);
        if (decode(again) != **message)
            std::abort();
    }
    kv::closeDescriptor(readFd);
    writer.join();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv::DictationWire;
    readAll(data, size, [](int fd) { return readRequest(fd); }, [](const QByteArray& body) { return decodeRequest(body); });
    readAll(data, size, [](int fd) { return readResponse(fd); }, [](const QByteArray& body) { return decodeResponse(body); });
    return 0;
}
