/*
 * Exposes the included catalogue literal as a static view without its terminating null.
 */
#include "emoji/emoji_catalog.h"

namespace kv {

std::string_view builtInEmojiCatalog()
{
    static constexpr char text[] =
#include "emoji_catalog.inc"
        ;
    return std::string_view(text, sizeof text - 1);
}

} // namespace kv
