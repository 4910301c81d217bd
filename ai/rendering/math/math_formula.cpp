#include "ai/rendering/math/math_formula.h"

#include "ai/rendering/markdown/markdown_math.h"
#include "ai/rendering/math/tex_reader.h"

namespace kv {

std::optional<MathFormula> MathFormula::parse(QStringView tex, const QString& source, bool display)
{
    // Units bound the characters from above, so most texts need no cluster count.
    if (tex.size() > maximumLength && characterCount(tex) > maximumLength)
        return std::nullopt;
    auto root = TeXReader::parse(tex);
    if (!root)
        return std::nullopt;
    return MathFormula{source, shareNode(std::move(*root)), display};
}

} // namespace kv
