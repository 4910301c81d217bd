#pragma once
// The text around the caret of the field that will receive a transcript, for the formatter:
// one of the program's own text views directly, another program's field through the
// accessibility bus, answered later so the main thread never waits on that program. None when
// the field cannot be read or there is no bus to read it through. Main thread.

#include "dictation/dictation_text_formatter.h"
#include "platform/accessible_text.h"
#include "snippets/injection/injection_target.h"

#include <QCoroTask>

#include <optional>

namespace kv {

QCoro::Task<std::optional<DictationTextFormatter::Context>> caretContext(std::optional<InjectionTarget> target,
                                                                          AccessibleText* accessibility);

} // namespace kv
