#pragma once
// Word-by-word differences between two texts: the pieces that stayed, were inserted or were
// deleted, for showing what a quick action changed. Texts are split into runs of letters and
// numbers and runs of everything else; beyond 4000 such tokens a text is answered as one
// deletion and one insertion. The alignment is the longest common subsequence of the tokens, one
// row of lengths and a bit per cell, ties going to insertions, so each changed stretch reads as
// its deletions, then its insertions.
// Pure functions.

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::TextDiffEngine {

struct Chunk {
    enum class Kind { equal, inserted, deleted };
    Kind kind = Kind::equal;
    QString text;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

inline constexpr int kTokenLimit = 4000;

std::vector<Chunk> diff(const QString& oldText, const QString& newText);
QStringList tokens(const QString& text);

} // namespace kv::TextDiffEngine
