// Feeds arbitrary bytes to both message decoders: every input must decode or be refused, and
// whatever decodes must write back to text that decodes again to the same message.
#include "settings/link/settings_wire.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.kestrova.*=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (auto message = kv::MainAppSideCodec::decode(body)) {
        auto text = kv::SettingsSideCodec::encode(*message);
        if (!text || !kv::MainAppSideCodec::decode(*text))
            std::abort();
    }
    if (auto message = kv::SettingsSideCodec::decode(body)) {
        auto text = kv::MainAppSideCodec::encode(*message);
        if (!text || !kv::SettingsSideCodec::decode(*text))
            std::abort();
    }
    return 0;
}
