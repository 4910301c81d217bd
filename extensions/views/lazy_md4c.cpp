// md4c, which reads the inline spans of an extension's markdown, is loaded at the first markdown
// read: a start maps it only when an extension's view shows text. Without the library the text
// shows as it is written, without its emphasis and links (the reader's answer to md4c's failure).
#include "platform/lazy/lazy_library.h"

#include <md4c.h>

namespace {
constexpr kv::lazy::Library kMd4cLibrary("libmd4c.so.0");
} // namespace

extern "C" {

KV_LAZY_FUNCTION(kMd4cLibrary, int, md_parse,
                 (const MD_CHAR* text, MD_SIZE size, const MD_PARSER* parser, void* userdata),
                 (text, size, parser, userdata), -1)

} // extern "C"
