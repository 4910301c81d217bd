#pragma once
// Reads the TeX of one formula into a math node tree. Strict: anything it does not understand
// fails the whole formula, and the caller shows the source text instead.

#include "ai/rendering/math/math_node.h"

#include <QString>

#include <optional>

namespace kv::TeXReader {

// None when the TeX is not understood.
std::optional<MathNode> parse(QStringView tex);

} // namespace kv::TeXReader
