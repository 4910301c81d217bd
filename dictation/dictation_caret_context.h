#pragma once
// The text around the caret of the field that will receive a transcript, for the formatter:
// one of the program's own text views directly, another program's field through the
// accessibility bus. None when the field cannot be read. Main thread.

#include "dictation/dictation_text_formatter.h"
#include "platform/accessible_text.h"
#include "snippets/injection/injection_target.h"

#include <optional>

namespace kv {

std::optional<DictationTextFormatter::Context> caretContext(const std::optional<InjectionTarget>& target, AccessibleText& accessibility);

} // namespace kv
