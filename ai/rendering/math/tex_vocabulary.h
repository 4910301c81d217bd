#pragma once
// The TeX reader's vocabulary: symbol commands with their spacing class, large operators,
// operator names, accents, delimiter names, negations, the classes of typed characters, the
// mathematical alphabets and the layouts of environments.

#include "ai/rendering/math/math_node.h"

#include <QString>

#include <optional>
#include <utility>

namespace kv::TeXVocabulary {

struct Symbol {
    QString text;
    MathNode::Kind kind;
};
struct Operator {
    QString text;
    bool limits;
};
struct Accent {
    QString mark;
    bool wide;
};
struct EnvironmentLayout {
    std::vector<MathNode::Table::Alignment> alignments;
    std::vector<double> gaps;
    MathNode::Style style;
};

std::optional<Symbol> symbolCommand(const QString& name);
std::optional<Operator> largeOperator(const QString& name);
std::optional<Operator> operatorName(const QString& name);
std::optional<Accent> accent(const QString& name);
std::optional<QString> delimiterName(const QString& name);
// The negated form of a symbol's text: from the table, else the text with U+0338 after it.
QString negation(const QString& text);
MathNode::Kind characterKind(QStringView character);
// The character in the alphabet's block of the Mathematical Alphanumeric Symbols, or unchanged.
QString styledCharacter(QStringView character, MathNode::Alphabet alphabet);
// None for an environment name that is not supported (or "array" without columns).
std::optional<EnvironmentLayout> environmentLayout(const QString& name, const std::optional<std::vector<MathNode::Table::Alignment>>& columns);
// The delimiters an environment is fenced with, when it is one of the fenced ones.
std::optional<std::pair<QString, QString>> environmentFence(const QString& name);

} // namespace kv::TeXVocabulary
