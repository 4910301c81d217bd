#pragma once
// A formula as it travels through the rendering of a reply: its node tree, the text that stands
// for it wherever text is needed (its label, what copying writes) and whether it is set on a
// line of its own.

#include "ai/rendering/math/math_node.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace kv {

struct MathFormula {
    QString source;
    MathNodePtr root;
    bool display = false;

    // The longest TeX text, in characters, that is typeset; longer formulas stay text.
    static constexpr qsizetype maximumLength = 4000;

    // None when the TeX is too long or not understood.
    static std::optional<MathFormula> parse(QStringView tex, const QString& source, bool display);

    bool operator==(const MathFormula& other) const
    {
        return source == other.source && display == other.display && (root == other.root || (root && other.root && *root == *other.root));
    }
};

} // namespace kv

Q_DECLARE_METATYPE(kv::MathFormula)
