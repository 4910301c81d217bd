// Render text and host-call arguments come from extension scripts: reading them must never
// crash, whatever the bytes.

#include "extensions/runtime/extension_screen.h"
#include "extensions/runtime/render_tree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto tree = kv::extensions::RenderTree::fromJson(bytes)) {
        const auto screen = kv::extensions::ExtensionScreen::decode(*tree, QStringLiteral("a"));
        for (int i = 0; i < int(screen.items.size()); ++i)
            (void)screen.actionsNode(i);
    }
    for (const auto& value : kv::extensions::RenderValue::list(bytes))
        (void)value.jsonObject();
    return 0;
}
