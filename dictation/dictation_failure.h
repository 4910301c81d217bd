#pragma once
// The errors the program's speech worker link and model store raise themselves. They never
// travel on the link.

#include <QString>

namespace kv::DictationWire {

enum class Failure { notInstalled, busy, unavailable };

QString description(Failure failure);

} // namespace kv::DictationWire
