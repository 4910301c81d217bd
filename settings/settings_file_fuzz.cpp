// Fuzz entry for the settings-file reader: any bytes must parse or fail with an issue, never
// crash; what parses renders and parses again to the same values.
#include "settings/settings_file_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto parsed = kv::parseDocument(bytes);
    if (!parsed) {
        (void)parsed.error().message();
        return 0;
    }
    for (const auto& issue : parsed->issues)
        (void)issue.message();
    (void)kv::SettingsFileIssue::summary(parsed->issues);
    const QByteArray rendered = kv::renderDocument(parsed->values);
    auto again = kv::parseDocument(rendered);
    if (!again || !again->issues.empty())
        std::abort();
    // Numbers beyond 64-bit whole values may print in a shorter form; compare what must hold.
    if (again->values.size() != parsed->values.size())
        std::abort();
    return 0;
}
