#pragma once
// Picks the backends of typed-keyword observation and synthetic typing once at start: the X11
// ones over the program's X session, else in-memory ones that refuse with the sentence the
// user sees (a Wayland session lets no program watch or type into other windows).

#include "platform/accessible_text.h"
#include "platform/key_synthesizer.h"
#include "platform/keyword_key_source.h"

#include <memory>

namespace kv {

class X11Session;

struct TextInputBackends {
    std::unique_ptr<KeywordKeySource> keywordKeys;
    std::unique_ptr<KeySynthesizer> keys;
    std::unique_ptr<AccessibleText> accessibleText;
};

// `session` is the program's X session, or null when none could be opened.
TextInputBackends makeTextInputBackends(X11Session* session);

} // namespace kv
